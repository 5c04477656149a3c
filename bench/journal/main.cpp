// bench_journal [folder] [commits]
//
// What it costs to accept one job durably (written and synced before the
// answer), with 100 and with 50,000 jobs in the lists, in one run and on one
// folder (default: the current one; it must be on the disk of the data
// folder, not in memory, for the syncs to mean anything):
//
//   journal 1-by-1   JobJournal::commit of one new job, one after the other
//   journal burst    JobJournal::commitLater of 100 jobs at once (group commit)
//   sqlite 1-by-1    INSERT of the same record + COMMIT (WAL, synchronous=FULL)
//   sqlite burst     the 100 in one transaction
//   full rewrite     JobFile::Write of all the jobs (the old cost of a change)
//   save snapshot    what a background save holds the event loop for: the
//                    job file's and sidecar's content built in memory
//
// Latencies are per accepted job (p50, p99, ms); rates are jobs per second.
#include "context.h"
#include "jobfile.h"
#include "jobjournal.h"
#include "jobsaver.h"
#include "jobsidecar.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

struct Figures
{
    double p50 = 0, p99 = 0, perSecond = 0;
};

Figures figures(std::vector<double> ms, double totalMs, int jobs)
{
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.p50 = ms[ms.size() / 2];
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    f.perSecond = jobs / (totalMs / 1000.0);
    return f;
}

void print(const char *what, int jobs, const Figures &f)
{
    std::printf("%-16s %6d jobs   p50 %8.3f ms   p99 %8.3f ms   %9.0f jobs/s\n", what, jobs, f.p50, f.p99, f.perSecond);
}

TJobItem *newJob(Context &ctx, int i)
{
    TJobItem *job = ctx.OutboxJobs.NewItem();
    job->Comment = QStringLiteral("アラート %1 ディスク残量").arg(i);
    job->NumberList = QStringList{QStringLiteral("sip:%1@127.0.0.1").arg(1000 + i % 100)};
    job->SpeechMessage = QStringLiteral("サーバー %1 のディスクが残りわずかです").arg(i);
    job->Status = jsStart;
    job->Extra.insert(QStringLiteral("origin"), QStringLiteral("alertmanager"));
    job->Extra.insert(QStringLiteral("alertGroupKey"), QStringLiteral("{}:{alertname=\"DiskFull\",instance=\"db%1\"}").arg(i));
    return job;
}

bool exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql, err);
        sqlite3_free(err);
        return false;
    }
    return true;
}

void run(const QString &folder, int base, int commits)
{
    QTemporaryDir dir(QDir(folder).filePath(QStringLiteral("bench-journal-XXXXXX")));
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    Context ctx;
    for (int i = 0; i < base; ++i)
        newJob(ctx, i);
    JobFile::Write(ctx, jobFile);

    // Journal, one commit after the other.
    {
        JobJournal journal(ctx, jobFile);
        journal.replay();
        std::vector<double> ms;
        QElapsedTimer total;
        total.start();
        for (int i = 0; i < commits; ++i) {
            TJobItem *job = newJob(ctx, base + i);
            QElapsedTimer t;
            t.start();
            QString error;
            if (!journal.commit({job}, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return;
            }
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        print("journal 1-by-1", base, figures(ms, double(total.nsecsElapsed()) / 1e6, commits));

        // A burst: every job waits for the one write that holds them all.
        std::vector<double> burstMs;
        total.restart();
        const int burst = 100;
        for (int round = 0; round < std::max(1, commits / burst); ++round) {
            QElapsedTimer t;
            t.start();
            int done = 0;
            for (int i = 0; i < burst; ++i) {
                TJobItem *job = newJob(ctx, base + commits + round * burst + i);
                journal.commitLater({job}, {}, [&](bool, const QString &) {
                    ++done;
                    burstMs.push_back(double(t.nsecsElapsed()) / 1e6);
                });
            }
            while (done < burst)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        print("journal burst", base, figures(burstMs, double(total.nsecsElapsed()) / 1e6, int(burstMs.size())));
        // The next runs start from the same lists.
        while (ctx.OutboxJobs.Count() > base)
            ctx.OutboxJobs.Delete(ctx.OutboxJobs.Count() - 1);
    }

    // SQLite on the same folder, the same record bytes.
    {
        JobJournal recorder(ctx, dir.filePath(QStringLiteral("unused.job")));
        sqlite3 *db = nullptr;
        sqlite3_open(qPrintable(dir.filePath(QStringLiteral("bench.sqlite"))), &db);
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA synchronous=FULL");
        exec(db, "CREATE TABLE jobs (reference TEXT PRIMARY KEY, record BLOB NOT NULL)");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO jobs (reference, record) VALUES (?, ?)", -1, &insert, nullptr);
        auto put = [&](TJobItem *job) {
            const QByteArray reference = JobSidecar::ensureReference(*job).toUtf8();
            const QByteArray record = recorder.recordFor(*job, 1);
            sqlite3_bind_text(insert, 1, reference.constData(), int(reference.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 2, record.constData(), int(record.size()), SQLITE_TRANSIENT);
            const int rc = sqlite3_step(insert);
            sqlite3_reset(insert);
            return rc == SQLITE_DONE;
        };
        exec(db, "BEGIN");
        for (TJobItem *job : ctx.OutboxJobs)
            put(job);
        exec(db, "COMMIT");
        std::vector<double> ms;
        QElapsedTimer total;
        total.start();
        for (int i = 0; i < commits; ++i) {
            TJobItem *job = newJob(ctx, base + i);
            QElapsedTimer t;
            t.start();
            exec(db, "BEGIN");
            put(job);
            exec(db, "COMMIT");
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        print("sqlite 1-by-1", base, figures(ms, double(total.nsecsElapsed()) / 1e6, commits));
        std::vector<double> burstMs;
        total.restart();
        const int burst = 100;
        for (int round = 0; round < std::max(1, commits / burst); ++round) {
            QElapsedTimer t;
            t.start();
            exec(db, "BEGIN");
            for (int i = 0; i < burst; ++i)
                put(newJob(ctx, base + commits + round * burst + i));
            exec(db, "COMMIT");
            // Every job of the burst is durable at the commit.
            for (int i = 0; i < burst; ++i)
                burstMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        print("sqlite burst", base, figures(burstMs, double(total.nsecsElapsed()) / 1e6, int(burstMs.size())));
        sqlite3_finalize(insert);
        sqlite3_close(db);
        while (ctx.OutboxJobs.Count() > base)
            ctx.OutboxJobs.Delete(ctx.OutboxJobs.Count() - 1);
    }

    // The old cost of a change, and what a background save holds the loop for now.
    {
        std::vector<double> writeMs, snapshotMs;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            JobFile::Write(ctx, jobFile);
            writeMs.push_back(double(t.nsecsElapsed()) / 1e6);
            // The background save: only its snapshot runs here.
            JobSaver saver(ctx, jobFile);
            saver.noteRead();
            ctx.JobsChanged();
            t.restart();
            saver.saveInBackground();
            snapshotMs.push_back(double(t.nsecsElapsed()) / 1e6);
            while (saver.saving())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        double sum = 0;
        for (double v : writeMs)
            sum += v;
        print("full rewrite", base, figures(writeMs, sum, int(writeMs.size())));
        sum = 0;
        for (double v : snapshotMs)
            sum += v;
        print("save snapshot", base, figures(snapshotMs, sum, int(snapshotMs.size())));

    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const int commits = argc > 2 ? std::max(100, atoi(argv[2])) : 500;
    std::printf("folder %s, %d accepted jobs per case\n", qPrintable(folder), commits);
    for (int base : {100, 50000})
        run(folder, base, commits);
    return 0;
}
