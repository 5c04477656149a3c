// bench_soak_jobfile: one large job file opened again and again in one run, as
// the Open command does (the lists replaced, queue copies of destroyed jobs
// dropped), with the resident memory after each open.
//   bench_jobfile --generate 100000 FILE && bench_soak_jobfile FILE [OPENS]
// Target: after the last of 20 opens the memory is back to where it was after
// the first one (within 1 MB), whatever the opens in between held: the heap in
// use (mallinfo2) as the measure of what the program holds, the resident
// memory (/proc/self/status) beside it, which also counts what the allocator
// keeps for reuse.
#include "context.h"
#include "jobfile.h"
#include "procstat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || !QFileInfo::exists(args[1])) {
        std::fprintf(stderr, "usage: bench_soak_jobfile FILE [OPENS]   (make FILE with bench_jobfile --generate)\n");
        return 2;
    }
    const QString file = args[1];
    const int opens = args.value(2, QStringLiteral("20")).toInt();
    const qint64 pid = ::getpid();

    Context ctx;
    std::printf("job file %s, %.1f MB\n", qPrintable(file), QFileInfo(file).size() / 1048576.0);
    std::printf("before the first open: RSS %.1f MB\n", residentKiB(pid) / 1024.0);
    long first = 0, last = 0, most = 0;
    qint64 heapFirst = 0, heapLast = 0;
    for (int i = 1; i <= opens; ++i) {
        // A job of the old lists is being waited for in the queue, as during a run.
        if (ctx.OutboxJobs.Count() > 0)
            ctx.SendQueue.Enqueue(ctx.OutboxJobs.Items(0));
        QElapsedTimer t;
        t.start();
        JobFile::Read(ctx, file);
        const long rss = residentKiB(pid);
        const struct mallinfo2 mi = mallinfo2();
        const qint64 heap = qint64(mi.uordblks + mi.hblkhd); // small blocks and mapped large ones
        std::printf("open %2d: %d + %d jobs, %4lld ms, heap in use %.2f MB, RSS %.1f MB\n", i, ctx.OutboxJobs.Count(),
                    ctx.SentJobs.Count(), t.elapsed(), heap / 1048576.0, rss / 1024.0);
        if (i == 1) {
            first = rss;
            heapFirst = heap;
        }
        last = rss;
        heapLast = heap;
        most = qMax(most, rss);
    }
    const double grownMB = (heapLast - heapFirst) / 1048576.0;
    std::printf("heap in use after open 1 %.2f MB, after open %d %.2f MB: %+.2f MB (target < 1 MB)\n",
                heapFirst / 1048576.0, opens, heapLast / 1048576.0, grownMB);
    std::printf("RSS after open 1 %.1f MB, after open %d %.1f MB (most %.1f MB): %+.2f MB\n", first / 1024.0, opens,
                last / 1024.0, most / 1024.0, (last - first) / 1024.0);
    std::printf("%s\n", grownMB < 1.0 ? "PASS" : "FAIL");
    return grownMB < 1.0 ? 0 : 1;
}
