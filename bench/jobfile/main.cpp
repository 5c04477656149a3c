// Reads and writes a job file of 100,000 jobs (3 numbers, a 10-line log and a
// 200-byte message each) in one process and prints the times of each and the
// peak memory.
//   bench_jobfile [JOBS] [FOLDER]
//   bench_jobfile --generate JOBS FILE; bench_jobfile --measure FILE
//   bench_jobfile --saves [FOLDER]
// Targets: read < 300 ms, write < 450 ms, peak RSS < 2 x file size.
// --saves times the save that follows a change of the jobs while the program
// runs (JobSaver: the stamp check, the atomic write and its fsync) for 100 and
// for 10,000 jobs. It runs on the event loop between calls, never during one,
// so its time is how long a due call or a bus request can wait behind it.
// convert-vs-reference.sh beside this file measures `quorlin-jobs convert` as
// a whole process against the reference implementation of the same streaming.

#include "context.h"
#include "datetime.h"
#include "job.h"
#include "jobfile.h"
#include "jobsaver.h"
#include "textcodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int Runs = 5;

// The peak of this process's own memory. Not getrusage(): its maximum survives
// exec, so a child started by a large parent would report the parent's peak.
long maxRssKiB()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    long peak = 0;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
                break;
        std::fclose(f);
    }
    return peak;
}

long currentRssKiB()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A spoken message of exactly 200 CP932 bytes (100 full-width characters).
QString message200(int i)
{
    QString m = QStringLiteral("本日%1時より定期点検を実施します。担当者は至急、制御室へ連絡してください。").arg(QChar(u'０' + i % 10));
    while (ansiLength(m) < 200)
        m += QStringLiteral("繰り返します。").left((200 - ansiLength(m)) / 2);
    return m;
}

void fill(TJob &jobs, int count)
{
    const TDateTime base = 46000.5;
    const char *const logTexts[] = {"送信キューに追加しました", "コールを開始します", "呼出中です", "接続しました",
                                    "応答がありません", "コールが終了しました"};
    for (int i = 0; i < count; ++i) {
        TJobItem *it = jobs.NewItem();
        it->Comment = QStringLiteral("定期連絡 %1").arg(i, 6, 10, QChar(u'0'));
        it->NumberList = {QStringLiteral("03-1234-%1").arg(i % 10000, 4, 10, QChar(u'0')),
                          QStringLiteral("090 1111 %1").arg(i % 10000, 4, 10, QChar(u'0')),
                          QStringLiteral("sip:oncall%1@example.org").arg(i % 100)};
        it->StartTime = base + i / 1440.0;
        it->EndTime = it->StartTime + 0.5;
        it->NextTime = it->StartTime + 1.0 / 24;
        it->CallCount = i % 5;
        it->Status = TJobStatus(i % 3);
        for (int l = 0; l < 10; ++l)
            it->Log.append(DateTimeText(it->StartTime + l / 86400.0) + u' ' + QString::fromUtf8(logTexts[l % 6]));
        it->SpeechMessage = message200(i);
        it->EndingMailAddress = QStringLiteral("duty@example.org");
        it->EnableEndingNotice = i % 2;
    }
}

// CPU time of this process in ms: steadier than wall time on a shared machine.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Timing
{
    std::vector<double> wall, cpu;
};

template<typename F>
void timed(Timing &t, F f)
{
    QElapsedTimer w;
    const double c0 = cpuMs();
    w.start();
    f();
    t.wall.push_back(w.nsecsElapsed() / 1e6);
    t.cpu.push_back(cpuMs() - c0);
}

void generate(int count, const QString &file)
{
    TJobProp prop = TJobProp::ConfigDefaults();
    TJob outbox(&prop);
    TJob sent(&prop);
    fill(outbox, count);
    JobFile::Write(outbox, sent, file);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The measured run, in a fresh process so that its peak memory is its own:
// what the program does at start-up (read) and at Quit (write).
int measure(const QString &file)
{
    TJobProp prop = TJobProp::ConfigDefaults();
    TJob outbox(&prop);
    TJob sent(&prop);
    const qint64 size = QFileInfo(file).size();
    Timing read, write;
    // Read as at start-up: into empty lists.
    for (int r = 0; r < Runs; ++r) {
        outbox.Clear();
        timed(read, [&] { JobFile::Read(outbox, sent, file); });
    }
    const long rssLists = currentRssKiB();
    for (int r = 0; r < Runs; ++r)
        timed(write, [&] { JobFile::Write(outbox, sent, file); });
    const long peak = maxRssKiB();
    auto line = [](const char *what, const Timing &t, const char *target) {
        std::printf("%-15s %5.0f ms wall, %5.0f ms CPU (medians of %d)%s\n", what, median(t.wall), median(t.cpu), Runs, target);
    };
    std::printf("jobs read       %d\n", outbox.Count() + sent.Count());
    std::printf("file size       %.1f MB\n", size / 1e6);
    line("read", read, "; target < 300");
    line("write", write, " with fsync; target < 450");
    std::printf("RSS, lists held %.1f MB (%.2f x file)\n", rssLists / 1024.0, rssLists * 1024.0 / double(size));
    std::printf("peak RSS        %.1f MB (%.2f x file; target < 2)\n", peak / 1024.0, peak * 1024.0 / double(size));
    return 0;
}

int measureSaves(const QString &folder)
{
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.save.debug=false"));
    for (int count : {100, 10000}) {
        QTemporaryDir tmp(folder.isEmpty() ? QString() : folder + QStringLiteral("/bench-XXXXXX"));
        Context ctx;
        fill(ctx.OutboxJobs, count);
        const QString file = tmp.filePath(QStringLiteral("Quorlin.job"));
        JobSaver saver(ctx, file);
        saver.noteRead();
        Timing t;
        for (int r = 0; r < Runs; ++r) {
            ctx.OutboxJobs.Items(r)->Status = jsStop; // a change, as a client makes one
            ctx.JobsChanged();
            bool ok = false;
            timed(t, [&] { ok = saver.save(JobSaver::Report::Never); });
            if (!ok)
                return 1;
        }
        std::printf("save of %5d jobs (%.1f MB): %5.1f ms wall, %5.1f ms CPU (medians of %d, with fsync)\n", count,
                    QFileInfo(file).size() / 1e6, median(t.wall), median(t.cpu), Runs);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan)); // log lines as the program writes them
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args.at(1) == u"--saves")
        return measureSaves(args.size() > 2 ? args.at(2) : QString());
    if (args.size() == 3 && args.at(1) == u"--measure")
        return measure(args.at(2));
    if (args.size() == 4 && args.at(1) == u"--generate") {
        generate(args.at(2).toInt(), args.at(3));
        return 0;
    }

    const int count = args.size() > 1 ? args.at(1).toInt() : 100000;
    QTemporaryDir tmp(args.size() > 2 ? args.at(2) + QStringLiteral("/bench-XXXXXX") : QString());
    const QString file = tmp.filePath(QStringLiteral("Quorlin.job"));
    generate(count, file);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), file});
    child.waitForFinished(-1);
    return child.exitCode();
}
