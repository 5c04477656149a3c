// What the file beside the job file adds to a save and a start: for JOBS jobs
// (3 numbers, a 10-line log, a 200-byte message each, every one with a
// reference), the time of writing the job file alone and with the sidecar, and
// of reading it with and without the sidecar's matching. Median of 5 runs.
//   bench_jobsidecar [JOBS...]     (default 100 and 10000)
// Target: at 10,000 jobs the sidecar adds less than 100 ms to a save and to a start.

#include "context.h"
#include "jobfile.h"
#include "jobsidecar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Runs = 5;

double medianMs(const std::function<void()> &work)
{
    std::vector<double> times;
    for (int r = 0; r < Runs; ++r) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void fill(Context &ctx, int count)
{
    for (int i = 0; i < count; ++i) {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->Comment = QStringLiteral("監視 %1").arg(i);
        job->NumberList = QStringList{QStringLiteral("03-1234-%1").arg(i % 10000, 4, 10, QChar(u'0')),
                                      QStringLiteral("sip:oncall%1@pbx.example.org").arg(i), QStringLiteral("110")};
        job->SpeechMessage = QString(100, QChar(u'警'));
        for (int l = 0; l < 10; ++l)
            job->Log.append(QStringLiteral("2026/05/15 09:%1 呼出を開始しました").arg(l, 2, 10, QChar(u'0')));
        JobSidecar::ensureReference(*job);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100, 10000};
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quorlin.job"));
    std::printf("%8s %14s %14s %14s %14s %12s\n", "jobs", "write file ms", "+ sidecar ms", "read file ms",
                "+ sidecar ms", "sidecar KiB");
    for (const int count : sizes) {
        Context ctx;
        fill(ctx, count);
        const double writeFile = medianMs([&] { JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, file); });
        const double writeBoth = medianMs([&] { JobFile::Write(ctx, file); });
        const double readFile = medianMs([&] {
            Context in;
            JobFile::Read(in.OutboxJobs, in.SentJobs, file);
        });
        const double readBoth = medianMs([&] {
            Context in;
            JobFile::Read(in, file);
        });
        std::printf("%8d %14.1f %14.1f %14.1f %14.1f %12lld\n", count, writeFile, writeBoth - writeFile, readFile,
                    readBoth - readFile, QFile(JobSidecar::path(file)).size() / 1024);
    }
    return 0;
}
