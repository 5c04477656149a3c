// How long the event loop stalls while the job file of N jobs is saved in
// the background: what a key or a playback event of a call can be delayed by
// a save. A 1 ms timer runs on the event loop while one job is edited every
// 50 ms (each edit is committed to the journal, and the saver writes the job
// file about a second after the first of a burst); the timer's lateness is
// noted, with and without saves.
//
//   bench_save_stall [JOBS] [SECONDS]     (default 50000 jobs, 10 s)
#include "context.h"
#include "jobjournal.h"
#include "jobsaver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

struct Stalls
{
    QList<double> lateMs;
    double percentile(double p) const
    {
        QList<double> v = lateMs;
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : v.at(qMin(v.size() - 1, qsizetype(p * double(v.size()))));
    }
};

Stalls measure(Context &ctx, int seconds, bool edit)
{
    Stalls stalls;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        stalls.lateMs << qMax(0.0, double(now - last) / 1e6 - 1.0);
        last = now;
    });
    QTimer editor;
    editor.setInterval(50);
    int n = 0;
    QObject::connect(&editor, &QTimer::timeout, [&] {
        TJobItem *job = ctx.OutboxJobs.Items(n++ % ctx.OutboxJobs.Count());
        job->Comment = AnsiString(QStringLiteral("edited %1").arg(n));
        QString error;
        ctx.Journal->commit({job}, &error);
        ctx.JobsChanged();
    });
    tick.start();
    if (edit)
        editor.start();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return stalls;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int jobs = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    QTemporaryDir dir;
    Context ctx;
    for (int i = 0; i < jobs; ++i) {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->Comment = AnsiString(QStringLiteral("job %1").arg(i));
        job->NumberList = QStringList{QStringLiteral("0311112222")};
        job->SpeechMessage = AnsiString(QStringLiteral("ディスクの空きが少なくなっています"));
    }
    JobSaver saver(ctx, dir.filePath(QStringLiteral("Quorlin.job")));
    saver.openJournal();
    saver.save(JobSaver::Report::Never);

    const Stalls idle = measure(ctx, seconds, false);
    const Stalls saving = measure(ctx, seconds, true);
    std::printf("%d jobs, event-loop lateness of a 1 ms timer (ms):\n", jobs);
    std::printf("  without saves       p50 %6.2f  p99 %6.2f  max %6.2f\n", idle.percentile(0.5), idle.percentile(0.99),
                idle.percentile(1.0));
    std::printf("  edits + saves       p50 %6.2f  p99 %6.2f  max %6.2f   (an edit committed every 50 ms, saves in the background)\n",
                saving.percentile(0.5), saving.percentile(0.99), saving.percentile(1.0));
    saver.stop();
    return 0;
}
