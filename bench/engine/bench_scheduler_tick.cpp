// Time of one scheduler tick over 10,000 jobs in the outbox.
//   bench_scheduler_tick [jobs=10000] [rounds=200]
#include "callengine.h"
#include "context.h"
#include "scheduler.h"
#include "simline.h"
#include "simspeech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
struct Rig
{
    Context ctx;
    SimLine line;
    SimSpeech speech;
    CallEngine engine{ctx, line, speech};
    Scheduler scheduler{ctx, engine};
};

// Median and worst of `rounds` ticks, in milliseconds; `prepare` runs untimed before each.
template<typename Prepare>
void measure(const char *what, Rig &rig, int rounds, Prepare prepare)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        rig.scheduler.JobTimerTimer();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %8.3f ms, max %8.3f ms\n", what, ms[ms.size() / 2], ms.back());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*.info=false"));
    const QStringList args = app.arguments();
    const int jobs = args.size() > 1 ? args.at(1).toInt() : 10000;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 200;
    const TDateTime now = Now();
    setClock([now] { return now; });

    Rig rig;
    for (int i = 0; i < jobs; ++i) {
        TJobItem *job = rig.ctx.OutboxJobs.NewItem();
        job->NumberList = {QStringLiteral("sim:answer=1")};
        job->StartTime = now - 1;
        job->NextTime = now + 1; // waiting for tomorrow
        job->EndTime = now + 2;
        job->Status = i % 3 == 0 ? jsPause : jsStart;
    }
    std::printf("%d jobs in the outbox\n", jobs);
    measure("none due (the usual tick)", rig, rounds, [] {});

    // Every job due at once, with an empty queue: each gets a copy.
    measure("all due, queue empty (worst case)", rig, std::max(1, rounds / 20), [&] {
        rig.ctx.SendQueue.Clear();
        for (TJobItem *job : rig.ctx.OutboxJobs)
            job->NextTime = now;
    });
    setClock({});
    return 0;
}
