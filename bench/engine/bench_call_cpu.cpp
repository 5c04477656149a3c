// CPU time of the whole program during one simulated call whose callee
// answers and never presses a key, so the ready message (a WAV file) repeats
// until the callee hangs up. Real time by default.
//   bench_call_cpu [seconds=60] [timescale=1]
#include "callengine.h"
#include "context.h"
#include "simline.h"
#include "simspeech.h"
#include "simwav.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*.info=false"));
    const QStringList args = app.arguments();
    const double seconds = args.size() > 1 ? args.at(1).toDouble() : 60.0;
    const double scale = args.size() > 2 ? args.at(2).toDouble() : 1.0;

    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready.wav"));
    if (!writeSilentWav(ready, 3.0))
        return 1;
    Context ctx;
    ctx.DataDir = dir.path();
    SimLine line(ctx.dataFile(QString::fromLatin1(CallHistory::FileName)));
    SimSpeech speech;
    CallEngine engine(ctx, line, speech);
    line.setTimeScale(scale);
    speech.setTimeScale(scale);
    engine.setTimeScale(scale);

    TJobItem *job = ctx.OutboxJobs.NewItem();
    job->NumberList = {QStringLiteral("sim:answer=0;hangup=%1").arg(seconds)};
    job->OffHookTimeOut = 0; // the callee's hang-up ends the call, not the answer timer
    job->WaveMessages.ReadyMessage = {ready};
    job->Status = jsStart;
    ctx.SendQueue.Enqueue(job);

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuSeconds();
    engine.CallQueueItem(ctx.SendQueue.Items(0));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double elapsed = wall.nsecsElapsed() / 1e9;

    const int plays = int(line.calls().first().heard.size());
    std::printf("call of %.1f s (wall %.2f s), ready message played %d times\n", seconds * scale, elapsed, plays);
    std::printf("CPU time %.4f s = %.3f%% of one core (target: at most 1%%)\n", cpu, 100.0 * cpu / elapsed);
    return 0;
}
