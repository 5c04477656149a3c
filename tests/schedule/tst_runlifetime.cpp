#include "jobfile.h"
#include "runlifetime.h"
#include "scheduler.h"
#include "simfixture.h"

#include <QDir>

#include <csignal>

namespace {
const QString NotCalledAtEnd = QStringLiteral("プログラムの終了により、コールしませんでした");

// A run on the simulated line with a job file, a door that records how it is
// used, and a clock that moves only when told.
struct RunRig : CallRig
{
    Scheduler scheduler{ctx, engine};
    JobSaver saver{ctx, file(QStringLiteral("Quorlin.job"))};
    RunLifetime lifetime;
    qint64 clockMs = 0;
    bool doorOpen = true;
    int doorReopened = 0;
    bool busConnected = true;
    bool hasClients = false;
    QStringList reported;

    static RunLifetime::Rules rulesOf(bool exitWhenIdle, bool activated)
    {
        RunLifetime::Rules rules;
        rules.exitWhenIdle = exitWhenIdle;
        rules.activated = activated;
        rules.activationIdleLimitMs = 60000;
        return rules;
    }

    explicit RunRig(bool exitWhenIdle = false, bool activated = false)
        : lifetime(ctx, scheduler, engine, rulesOf(exitWhenIdle, activated))
    {
        ctx.errorReporter = [this](const QString &text) { reported.append(text); };
        lifetime.setClock([this] { return clockMs; });
        lifetime.setSaver(&saver);
        lifetime.addDoor({[this] { return doorOpen; }, [this] { doorOpen = false; },
                          [this] {
                              doorOpen = true;
                              ++doorReopened;
                          }});
        lifetime.setClients({[this] { return busConnected; }, [this] { return hasClients; }});
    }

    // The job file's place is taken by a folder: every save fails until unblockSaves().
    bool blockSaves() { return QDir().mkpath(file(QStringLiteral("Quorlin.job/blocker"))); }
    bool unblockSaves() { return QDir(file(QStringLiteral("Quorlin.job"))).removeRecursively(); }

    TJobItem *waitingJob()
    {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->NumberList = QStringList{QStringLiteral("sim:refuse")};
        job->Status = jsStart;
        job->StartTime = job->NextTime = Now();
        job->EndTime = Now() + 1;
        ctx.SendQueue.Enqueue(job);
        return job;
    }
};
} // namespace

// No test spins the event loop once a run has ended: the context's end would
// then stop every event loop of the test program.
class TestRunLifetime : public QObject
{
    Q_OBJECT

private slots:
    void endSavesClosesTheDoorsAndEnds()
    {
        RunRig rig;
        TJobItem *job = rig.waitingJob();
        QVERIFY(rig.lifetime.endRun());
        QVERIFY(rig.lifetime.quitting());
        QVERIFY(rig.ctx.Terminated());
        QVERIFY(!rig.doorOpen);
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, rig.file(QStringLiteral("Quorlin.job")));
        QCOMPARE(after.OutboxJobs.Count(), 1);
        QVERIFY(after.OutboxJobs.Items(0)->Log.toStringList().join(u'\n').contains(NotCalledAtEnd));
        QVERIFY(job->Log.toStringList().join(u'\n').contains(NotCalledAtEnd));
        // A second end changes nothing.
        QVERIFY(rig.lifetime.endRun());
        QCOMPARE(rig.doorReopened, 0);
    }

    void failedSaveUndoesTheEnd()
    {
        RunRig rig;
        TJobItem *job = rig.waitingJob();
        QVERIFY(rig.blockSaves());
        QVERIFY(!rig.lifetime.endRun());
        QVERIFY(!rig.lifetime.quitting());
        QVERIFY(!rig.ctx.Terminated());
        QVERIFY(rig.doorOpen);
        QCOMPARE(rig.doorReopened, 1);
        QCOMPARE(rig.reported.size(), 1);
        // The waiting job will be called after all: it is not told otherwise.
        QVERIFY(!job->Log.toStringList().join(u'\n').contains(NotCalledAtEnd));

        // A door that was closed already stays closed when the end is undone.
        rig.doorOpen = false;
        QVERIFY(!rig.lifetime.endRun(false));
        QVERIFY(!rig.doorOpen);
        QCOMPARE(rig.reported.size(), 1);

        QVERIFY(rig.unblockSaves());
        QVERIFY(rig.lifetime.endRun());
        QVERIFY(rig.lifetime.quitting());
    }

    void idleRule_data()
    {
        QTest::addColumn<bool>("exitWhenIdle");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<bool>("busConnected");
        QTest::addColumn<bool>("hasClients");
        QTest::addColumn<bool>("lastClientGone");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("ends");
        // Runs that the operator started stay up, also when a script called and left.
        QTest::newRow("windowed or headless") << false << false << true << false << false << qint64(600000) << false;
        QTest::newRow("windowed or headless, client left") << false << false << true << false << true << qint64(0) << false;
        QTest::newRow("exit when idle") << true << false << true << false << false << qint64(0) << true;
        QTest::newRow("exit when idle, with clients") << true << true << true << true << false << qint64(0) << true;
        // An activated run lives for its clients, and waits a while for the first.
        QTest::newRow("activated, client left") << false << true << true << false << true << qint64(0) << true;
        QTest::newRow("activated, client there") << false << true << true << true << true << qint64(600000) << false;
        QTest::newRow("activated, no client yet") << false << true << true << false << false << qint64(59999) << false;
        QTest::newRow("activated, nobody called") << false << true << true << false << false << qint64(60000) << true;
        QTest::newRow("activated, bus gone") << false << true << false << true << false << qint64(0) << true;
    }

    void idleRule()
    {
        QFETCH(bool, exitWhenIdle);
        QFETCH(bool, activated);
        QFETCH(bool, busConnected);
        QFETCH(bool, hasClients);
        QFETCH(bool, lastClientGone);
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, ends);
        RunRig rig(exitWhenIdle, activated);
        rig.busConnected = busConnected;
        rig.hasClients = hasClients;
        rig.clockMs = elapsedMs;
        if (lastClientGone)
            rig.lifetime.lastClientGone();
        rig.lifetime.checkIdle();
        QCOMPARE(rig.lifetime.quitting(), ends);
    }

    void busyRunDoesNotEndByItself()
    {
        RunRig rig(true, false);
        rig.waitingJob();
        rig.lifetime.checkIdle();
        QVERIFY(!rig.lifetime.quitting());
        QVERIFY(rig.doorOpen);
    }

    void failedFinalSaveIsRetriedWithBackOff()
    {
        RunRig rig(true, false);
        QVERIFY(rig.blockSaves());
        QList<int> pauses;
        for (int attempt = 0; attempt < 9; ++attempt) {
            rig.lifetime.checkIdle();
            QVERIFY(!rig.lifetime.quitting());
            pauses.append(rig.lifetime.saveRetryMs());
            // Before the pause is over nothing is tried.
            rig.clockMs += rig.lifetime.saveRetryMs() - 1;
            rig.lifetime.checkIdle();
            QCOMPARE(rig.lifetime.saveRetryMs(), pauses.last());
            rig.clockMs += 1;
        }
        QCOMPARE(pauses, (QList<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
        // Reported once; the run goes on working meanwhile.
        QCOMPARE(rig.reported.size(), 1);
        QVERIFY(rig.doorOpen);

        QVERIFY(rig.unblockSaves());
        rig.lifetime.checkIdle();
        QVERIFY(rig.lifetime.quitting());
        QVERIFY(!rig.doorOpen);
    }

    void quitAsksOnlyWithJobsQueued_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("withQuestion");
        QTest::newRow("empty queue") << false << true;
        QTest::newRow("no window to ask in") << true << false;
    }

    void quitAsksOnlyWithJobsQueued()
    {
        QFETCH(bool, queued);
        QFETCH(bool, withQuestion);
        RunRig rig;
        if (queued)
            rig.waitingJob();
        int asked = 0;
        if (withQuestion)
            rig.lifetime.setQuitQuestion([&asked](auto) { ++asked; });
        rig.lifetime.quit();
        QCOMPARE(asked, 0);
        QVERIFY(rig.lifetime.quitting());
    }

    void quitQuestionRestsTheScheduler()
    {
        RunRig rig;
        rig.waitingJob();
        std::function<void(bool)> answer;
        rig.lifetime.setQuitQuestion([&answer](std::function<void(bool)> done) { answer = std::move(done); });
        rig.scheduler.start();
        rig.lifetime.quit();
        QVERIFY(answer);
        // While the question is open no tick runs and the dispatcher starts no call.
        QVERIFY(!rig.scheduler.JobTimer().isActive());
        QVERIFY(!rig.scheduler.QueueTimer().isActive());
        rig.scheduler.QueueTimerTimer();
        QVERIFY(!rig.engine.IsCalling());
        QCOMPARE(rig.ctx.SendQueue.Count(), 1);

        // "No": the run goes on as it was.
        answer(false);
        QVERIFY(!rig.lifetime.quitting());
        QVERIFY(rig.scheduler.JobTimer().isActive());
        QVERIFY(rig.scheduler.QueueTimer().isActive());

        // "Yes" with a save that fails: the same.
        answer = nullptr;
        QVERIFY(rig.blockSaves());
        rig.lifetime.quit();
        answer(true);
        QVERIFY(!rig.lifetime.quitting());
        QVERIFY(rig.scheduler.JobTimer().isActive());
        QVERIFY(rig.doorOpen);

        // "Yes": the run ends.
        QVERIFY(rig.unblockSaves());
        rig.lifetime.quit();
        answer(true);
        QVERIFY(rig.lifetime.quitting());
        QVERIFY(!rig.scheduler.JobTimer().isActive());
    }

    void terminationEndsAlsoWhenTheSaveFails()
    {
        RunRig rig;
        QVERIFY(rig.blockSaves());
        rig.lifetime.terminationRequested(SIGTERM);
        QVERIFY(rig.lifetime.quitting());
        QVERIFY(rig.ctx.Terminated());
    }
};

QTEST_GUILESS_MAIN(TestRunLifetime)
#include "tst_runlifetime.moc"
