#include "scheduler.h"
#include "simfixture.h"

namespace {
const QString Queued = QStringLiteral("送信キューに追加しました");
const QString Refused = QStringLiteral("ジョブが残っている為、キューに追加できませんでした。");
const QString TimedOut = QStringLiteral("終了時刻を超過した為、送信済みアイテムに移動しました");
const QString CallStarted = QStringLiteral("コールを開始します");
const QString CallEnded = QStringLiteral("コールが終了しました");
// In seconds; the scheduler's times are in days, so it is divided by SecondsPerDay wherever it is
// added to one.
constexpr int Interval = 600;

// Records the status line and the refreshes; can fail a refresh on request.
struct RecordingView : JobView
{
    QStringList status;
    int refreshes = 0;
    // Counted from 1, since the counter is raised before the comparison: 1 fails the first refresh
    // and lets later ones pass. The default of -1 is never reached.
    int failAtRefresh = -1;
    void ShowStatus(const QString &text) override { status.append(text); }
    void RefreshView() override
    {
        if (++refreshes == failAtRefresh)
            throw QuorlinError(QStringLiteral("view failed"));
    }
};

// A call rig with the scheduler on top.
struct SchedulerRig : CallRig
{
    // Built from ctx and engine, which belong to the base class and so exist before this member.
    Scheduler scheduler{ctx, engine};
    RecordingView view;
    SchedulerRig() { ctx.setView(&view); }
    // The view is destroyed before the base class and its ctx, so the context must let go of the
    // pointer here.
    ~SchedulerRig() { ctx.setView(nullptr); }

    // The offsets are seconds from now, negative for the past. The outbox list creates the job,
    // and the pointer returned is for the test to look at; it goes stale when the list is cleared.
    TJobItem *addJob(TDateTime now, double startOffset, double nextOffset, double endOffset,
                     TJobStatus status = jsStart, const QStringList &numbers = {})
    {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->StartTime = now + startOffset / SecondsPerDay;
        job->NextTime = now + nextOffset / SecondsPerDay;
        job->EndTime = now + endOffset / SecondsPerDay;
        job->CallInterval = Interval;
        job->Status = status;
        job->NumberList = numbers;
        job->OffHookTimeOut = 30;
        return job;
    }
};
} // namespace

class TestScheduler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void jobTick_data();
    void jobTick();
    void emptyOutboxChangesNothing();
    void behindJobCalledOnce_data();
    void behindJobCalledOnce();
    void clockGoingBackIsNoticed();
    void dueJobsQueuedInListOrder();
    void tickErrorGoesToStatusLine();
    void emptyQueueTick();
    void pausedCopyLeavesUncalled();
    void callsQueueInOrderAndCopiesLogs();
    void failingCallStaysAtHead();
    void jobFreedDuringItsCall();
    void ticksDuringACall();
    void expiresDuringItsOwnCall();
    void idleWhenNothingIsLeft();
    void runsOnItsTimersUntilIdle();
    void timersInStepAfterACall();
    // These run last: a terminated application stops all event loops for good.
    void terminationStopsEverything();
    void quitDuringACallStartsNothingNew();

private:
    // The clock counts in days, so 3600 seconds add 1/24. This moves the program's time and not
    // that of the Qt timers.
    void advance(double seconds) { m_now += seconds / SecondsPerDay; }
    TDateTime m_now = 0;
};

void TestScheduler::initTestCase()
{
    setClock([this] { return m_now; });
}

void TestScheduler::init()
{
    // Tests move the clock, so each one starts again from the same moment.
    m_now = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0)));
}

void TestScheduler::cleanupTestCase()
{
    setClock({});
}

void TestScheduler::jobTick_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("next");
    QTest::addColumn<double>("end");
    QTest::addColumn<TJobStatus>("status");
    QTest::addColumn<TJobExitCode>("exitCode");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<TJobExitCode>("exitAfter");
    QTest::addColumn<bool>("movedToSent");
    QTest::addColumn<QString>("lastLog");

    QTest::newRow("due") << -10.0 << -10.0 << 3600.0 << jsStart << jeNone << true << jeNone << false << Queued;
    QTest::newRow("now equals start and next time") << 0.0 << 0.0 << 3600.0 << jsStart << jeNone << true << jeNone << false << Queued;
    // The end time itself still counts as inside the job's life; the next row is one second later
    // and times out.
    QTest::newRow("now equals end time: still live") << -10.0 << -10.0 << 0.0 << jsStart << jeNone << true << jeNone << false << Queued;
    QTest::newRow("past end time") << -10.0 << -10.0 << -1.0 << jsStart << jeNone << false << jeTimeout << true << TimedOut;
    QTest::newRow("paused: not queued") << -10.0 << -10.0 << 3600.0 << jsPause << jeNone << false << jeNone << false << QString();
    QTest::newRow("stopped: not queued") << -10.0 << -10.0 << 3600.0 << jsStop << jeNone << false << jeNone << false << QString();
    // Being paused keeps a job from being queued but not from expiring.
    QTest::newRow("paused past end: times out") << -10.0 << -10.0 << -1.0 << jsPause << jeNone << false << jeTimeout << true << TimedOut;
    QTest::newRow("start in the future") << 10.0 << -10.0 << 3600.0 << jsStart << jeNone << false << jeNone << false << QString();
    QTest::newRow("next time in the future") << -10.0 << 10.0 << 3600.0 << jsStart << jeNone << false << jeNone << false << QString();
    // The exit code is already set, so the job goes to the sent list with that code unchanged and
    // no new line in its log.
    QTest::newRow("finished job pasted back: moved") << -10.0 << -10.0 << 3600.0 << jsStart << jeReceiver << false << jeReceiver << true << QString();
}

void TestScheduler::jobTick()
{
    QFETCH(double, start);
    QFETCH(double, next);
    QFETCH(double, end);
    QFETCH(TJobStatus, status);
    QFETCH(TJobExitCode, exitCode);
    QFETCH(bool, queued);
    QFETCH(TJobExitCode, exitAfter);
    QFETCH(bool, movedToSent);
    QFETCH(QString, lastLog);

    SchedulerRig rig;
    TJobItem *job = rig.addJob(m_now, start, next, end, status);
    job->ExitCode = exitCode;
    const TDateTime nextBefore = job->NextTime;
    rig.scheduler.start();
    rig.scheduler.JobTimerTimer();

    QCOMPARE(rig.ctx.SendQueue.Count(), queued ? 1 : 0);
    if (queued) {
        // The queue holds a copy whose Parent() is the job in the outbox. The line about queuing
        // goes into the job's log, and the copy starts with an empty one.
        QCOMPARE(rig.ctx.SendQueue.Items(0)->Parent(), job);
        QVERIFY(rig.ctx.SendQueue.Items(0)->Log.isEmpty());
        // The interval is added to the old next time and not to the present. In the "due" row that
        // gives -10 + 600, so 590 seconds from now.
        QCOMPARE(job->NextTime, nextBefore + double(Interval) / SecondsPerDay);
    } else {
        QCOMPARE(job->NextTime, nextBefore);
    }
    QCOMPARE(job->ExitCode, exitAfter);
    QCOMPARE(job->Job(), movedToSent ? &rig.ctx.SentJobs : &rig.ctx.OutboxJobs);
    // An empty lastLog stands for no line at all, not for an empty line.
    QCOMPARE(logMessages(job->Log, m_now), lastLog.isEmpty() ? QStringList() : QStringList{lastLog});
    QVERIFY(rig.scheduler.JobTimer().isActive());
}

void TestScheduler::emptyOutboxChangesNothing()
{
    SchedulerRig rig;
    rig.scheduler.JobTimerTimer();
    // A tick that changes nothing must not redraw the view either.
    QCOMPARE(rig.view.refreshes, 0);
    QVERIFY(rig.view.status.isEmpty());
    QCOMPARE(rig.ctx.SendQueue.Count(), 0);
}

void TestScheduler::behindJobCalledOnce_data()
{
    QTest::addColumn<double>("next");          // seconds from now
    QTest::addColumn<double>("jump");          // the clock jumps ahead by this before the ticks
    QTest::addColumn<int>("openingInterval");  // 0: none
    QTest::addColumn<double>("nextAfter");     // seconds from the moment of the call

    QTest::newRow("on time") << 0.0 << 0.0 << 0 << double(Interval);
    // The next slot would fall exactly on the present, which is being used by this call, so the
    // job moves on to the slot after it.
    QTest::newRow("exactly one slot behind") << -double(Interval) << 0.0 << 0 << double(Interval);
    QTest::newRow("24 h behind") << -86400.0 << 0.0 << 0 << double(Interval);
    // The slots lie at -86650 + 600 n seconds. The first one after now is n = 145, at 350 seconds,
    // which is the 600 - 250 given here.
    QTest::newRow("behind, off the grid") << -86400.0 - 250 << 0.0 << 0 << double(Interval) - 250;
    // After the jump the slot is 21300 seconds in the past; 36 intervals later it is 300 seconds
    // ahead.
    QTest::newRow("clock jumps 6 h ahead") << 300.0 << 6 * 3600.0 << 0 << 300.0;
    // The interval of 60 seconds applies here instead of 600: from -3600, the 61st step is the
    // first one after now.
    QTest::newRow("opening interval kept") << -3600.0 << 0.0 << 60 << 60.0;
}

void TestScheduler::behindJobCalledOnce()
{
    // A minute of ticks, each call taking less than a second: a job that is
    // behind gets one call, not one per missed slot, and then keeps its
    // rhythm from its own slots.
    QFETCH(double, next);
    QFETCH(double, jump);
    QFETCH(int, openingInterval);
    QFETCH(double, nextAfter);
    SchedulerRig rig;
    // The life of the job, from two days back to three days ahead, is wide enough that no row runs
    // into its start or end.
    TJobItem *job = rig.addJob(m_now, -2 * 86400.0, next, 3 * 86400.0);
    job->SpecializeOpenning = openingInterval > 0;
    job->OpenningInterval = openingInterval;
    job->OpenningCount = 5;
    advance(jump);
    // Taken after the jump, since nextAfter counts from the moment of the call.
    const TDateTime calledAt = m_now;
    int calls = 0;
    // The ticks fall at 0 to 59 seconds. In the row with the opening interval the next call is due
    // at 60, so a longer loop would count a second one there.
    for (int tick = 0; tick < 60; ++tick) {
        rig.scheduler.JobTimerTimer();
        if (rig.ctx.SendQueue.Count() > 0) {
            ++calls;
            ++job->CallCount; // as the dispatcher does
            // Stands for a call that has ended. If the copy stayed, the job would be refused when
            // it came due again.
            rig.ctx.SendQueue.Clear();
        }
        advance(1);
    }
    QCOMPARE(calls, 1);
    QCOMPARE(job->Log.size(), 1); // queued once, never refused
    // Rounded to whole seconds, because times held as fractions of a day do not give exact
    // seconds.
    QCOMPARE(qRound64((job->NextTime - calledAt) * SecondsPerDay), qRound64(nextAfter));
}

void TestScheduler::clockGoingBackIsNoticed()
{
    SchedulerRig rig;
    TJobItem *job = rig.addJob(m_now, -2 * 86400.0, 300, 86400);
    TJobItem *later = rig.addJob(m_now, 4 * 3600, 4 * 3600, 86400); // not yet started: left alone
    // This tick lets the scheduler see the time before the clock is put back; nothing is due yet.
    rig.scheduler.JobTimerTimer();
    QCOMPARE(rig.ctx.SendQueue.Count(), 0);
    const TDateTime laterNext = later->NextTime;

    advance(-18 * 3600);
    // The message must come, or QTest fails the test. 18 hours are 64800 seconds, and the count of
    // one job shows that the second job was not touched.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("clock went back by 64800 s .* for 1 job")));
    rig.scheduler.JobTimerTimer();
    // Without a correction the next time would now be 300 + 64800 = 65100 seconds away. Going back
    // by 108 intervals of 600 leaves 300.
    QVERIFY(job->NextTime > m_now);
    QVERIFY(job->NextTime <= m_now + double(Interval) / SecondsPerDay);
    // Still on its slots.
    QCOMPARE(qRound64((job->NextTime - m_now) * SecondsPerDay), 300);
    QCOMPARE(later->NextTime, laterNext);

    // Called when that time comes, and a tick later the clock is trusted again.
    advance(300);
    rig.scheduler.JobTimerTimer();
    QCOMPARE(rig.ctx.SendQueue.Count(), 1);
}

void TestScheduler::dueJobsQueuedInListOrder()
{
    SchedulerRig rig;
    TJobItem *first = rig.addJob(m_now, -5, -5, 3600);
    rig.addJob(m_now, -5, 5, 3600);
    TJobItem *third = rig.addJob(m_now, -5, -5, 3600);
    rig.scheduler.JobTimerTimer();
    QCOMPARE(rig.ctx.SendQueue.Count(), 2);
    QCOMPARE(rig.ctx.SendQueue.Items(0)->Parent(), first);
    QCOMPARE(rig.ctx.SendQueue.Items(1)->Parent(), third);
    // One refresh for each job that was queued, and none for the one not yet due.
    QCOMPARE(rig.view.refreshes, 2);
}

void TestScheduler::tickErrorGoesToStatusLine()
{
    SchedulerRig rig;
    TJobItem *first = rig.addJob(m_now, -5, -5, 3600);
    TJobItem *expired = rig.addJob(m_now, -5, 5, -1);
    // The first refresh comes with the queuing of the first job, so the error strikes before the
    // tick reaches the expired one.
    rig.view.failAtRefresh = 1;
    rig.scheduler.start();
    rig.scheduler.JobTimerTimer();
    // The first job stays queued; the rest of the tick is skipped and done later.
    QCOMPARE(rig.view.status.last(), QStringLiteral("view failed"));
    QCOMPARE(rig.ctx.SendQueue.Count(), 1);
    QCOMPARE(expired->ExitCode, jeNone);
    QVERIFY(rig.scheduler.JobTimer().isActive());
    // The counter has passed the failing number, so this tick gets through and moves the expired
    // job.
    rig.scheduler.JobTimerTimer();
    QCOMPARE(expired->Job(), &rig.ctx.SentJobs);
    QCOMPARE(first->Job(), &rig.ctx.OutboxJobs);
}

void TestScheduler::emptyQueueTick()
{
    SchedulerRig rig;
    rig.scheduler.start();
    rig.scheduler.QueueTimerTimer();
    QVERIFY(rig.scheduler.QueueTimer().isActive());
    QCOMPARE(rig.view.refreshes, 0);
    QVERIFY(rig.line.calls().isEmpty());
}

void TestScheduler::pausedCopyLeavesUncalled()
{
    SchedulerRig rig;
    TJobItem *job = rig.addJob(m_now, -5, -5, 3600, jsStart, {"sim:answer=0.2"});
    rig.scheduler.AddToQueue(job);
    // The pause is set on the copy in the queue; the job itself stays on jsStart.
    rig.ctx.SendQueue.Items(0)->Status = jsPause;
    rig.scheduler.QueueTimerTimer();
    QCOMPARE(rig.ctx.SendQueue.Count(), 0);
    QCOMPARE(job->CallCount, 0);
    // The copy is dropped silently: the job's log has the line about queuing and nothing about a
    // call.
    QCOMPARE(logMessages(job->Log, m_now), QStringList{Queued});
    QVERIFY(rig.line.calls().isEmpty());
}

void TestScheduler::callsQueueInOrderAndCopiesLogs()
{
    SchedulerRig rig;
    const QString a = "sim:answer=0.2;hangup=0.3", b = "sim:answer=0.1;hangup=0.2";
    TJobItem *first = rig.addJob(m_now, -5, -5, 3600, jsStart, {a});
    TJobItem *second = rig.addJob(m_now, -5, -5, 3600, jsStart, {b});
    rig.scheduler.JobTimerTimer();
    rig.scheduler.start();
    // One dispatcher tick works through the whole queue, so both calls are over when it returns.
    rig.scheduler.QueueTimerTimer();

    QCOMPARE(rig.ctx.SendQueue.Count(), 0);
    QCOMPARE(rig.line.calls().size(), 2);
    QCOMPARE(rig.line.calls().at(0).number, a);
    QCOMPARE(rig.line.calls().at(1).number, b);
    // The lines of one call in the order expected in the log, for a callee who answers and hangs
    // up before any key is pressed.
    const auto callLines = [](const QString &n) {
        return QStringList{"==== " + n + " ====", "[" + n + "]にダイヤルしています。", "First Status Message",
                           "通話状態: dialing", "通話状態: ringing", "Last Status Message",
                           "通話状態: disconnected (連絡相手が電話を切りました)", "'" + n + "'と連絡がとれませんでした"};
    };
    QCOMPARE(logMessages(first->Log, m_now), (QStringList{Queued, CallStarted} + callLines(a) + QStringList{CallEnded}));
    QCOMPARE(logMessages(second->Log, m_now), (QStringList{Queued, CallStarted} + callLines(b) + QStringList{CallEnded}));
    QCOMPARE(first->CallCount, 1);
    QCOMPARE(second->CallCount, 1);
    QVERIFY(rig.scheduler.QueueTimer().isActive());
}

void TestScheduler::failingCallStaysAtHead()
{
    SchedulerRig rig;
    rig.line.DialNumber("sim:answer=60"); // a call is up: every dial fails
    TJobItem *job = rig.addJob(m_now, -5, -5, 3600, jsStart, {"sim:answer=0.2"});
    rig.scheduler.AddToQueue(job);
    rig.scheduler.start();
    rig.scheduler.QueueTimerTimer();
    rig.scheduler.QueueTimerTimer();
    QCOMPARE(rig.ctx.SendQueue.Count(), 1);
    QCOMPARE(job->CallCount, 2);
    // What each failed attempt wrote reached the job as it happened.
    const QStringList failed = logMessages(job->Log, m_now);
    QCOMPARE(failed.mid(0, 2), (QStringList{Queued, CallStarted}));
    QCOMPARE(failed.count(CallStarted), 2);
    QVERIFY2(failed.size() > 3 && failed.indexOf(CallStarted, 2) > 2, qPrintable(failed.join(u'\n')));
    QVERIFY(rig.scheduler.QueueTimer().isActive());
    QVERIFY(!rig.ctx.CurrentItem);
    rig.line.AbortCall();
}

void TestScheduler::jobFreedDuringItsCall()
{
    SchedulerRig rig;
    TJobItem *job = rig.addJob(m_now, -5, -5, 3600, jsStart, {"sim:answer=0.2;keys=1@0.3,9@0.4,#@0.5"});
    rig.scheduler.AddToQueue(job);
    // As a job file read during the call would: the job goes, its copy stays.
    connect(&rig.line, &SimLine::heardStarted, &rig.engine, [&rig] {
        if (rig.ctx.OutboxJobs.Count() > 0)
            rig.ctx.OutboxJobs.Clear();
    });
    rig.ctx.Config.OnHookMessage = rig.file("x.wav");
    QVERIFY(writeWav(rig.file("x.wav"), 0.5));
    rig.scheduler.QueueTimerTimer();
    // The job pointer is no longer valid here, since the list was cleared during the call. The
    // checks therefore look at the queue and the status line.
    QCOMPARE(rig.ctx.SendQueue.Count(), 0);
    QCOMPARE(rig.view.status.last(), CallEnded);
}

void TestScheduler::ticksDuringACall()
{
    SchedulerRig rig;
    const QString ready = rig.file("ready.wav"), main = rig.file("main.wav");
    QVERIFY(writeWav(ready, 1.0));
    QVERIFY(writeWav(main, 1.5));
    const QString numberA = "sim:answer=0.2;keys=1@0.5,9@1,#@1.2", numberC = "sim:answer=0.1;hangup=0.2";
    TJobItem *a = rig.addJob(m_now, -5, -5, 3600, jsStart, {numberA});
    a->WaveMessages.ReadyMessage = {ready};
    a->WaveMessages.MainMessage = {main};
    TJobItem *b = rig.addJob(m_now, -5, 5, 60, jsPause);       // expires during the call
    TJobItem *c = rig.addJob(m_now, -5, 30, 3600, jsStart, {numberC}); // becomes due during the call
    rig.scheduler.JobTimerTimer();
    QCOMPARE(rig.ctx.SendQueue.Count(), 1);
    const TDateTime start = m_now;

    // When the main message starts, an hour has passed: A is due again, B has
    // expired, C is due. The scheduler keeps ticking inside the call.
    bool movedDuringCall = false, queuedDuringCall = false, idleDuringCall = true;
    connect(&rig.line, &SimLine::heardStarted, &rig.engine, [&, main](const SimHeard &heard) {
        if (heard.what != main || m_now > a->StartTime + 1.0 / 24)
            return;
        advance(3600);
        idleDuringCall = rig.scheduler.idle();
        QTRY_VERIFY_WITH_TIMEOUT(b->Job() == &rig.ctx.SentJobs, 2000);
        movedDuringCall = true;
        queuedDuringCall = rig.ctx.SendQueue.Count() == 2;
    });
    rig.scheduler.JobTimer().setInterval(20);
    rig.scheduler.JobTimer().start();
    rig.scheduler.QueueTimerTimer();
    rig.scheduler.stop();

    QVERIFY(movedDuringCall);
    QVERIFY(queuedDuringCall);
    QVERIFY(!idleDuringCall);
    QCOMPARE(b->ExitCode, jeTimeout);
    // C was appended during A's call and called in the same dispatcher tick.
    QCOMPARE(rig.ctx.SendQueue.Count(), 0);
    QCOMPARE(rig.line.calls().size(), 2);
    QCOMPARE(rig.line.calls().at(1).number, numberC);
    QCOMPARE(c->CallCount, 1);
    // A: its log is in the order things happened: the call's lines as they
    // came, the refusals written during the call among them; nothing is lost.
    const QStringList logA = logMessages(a->Log, {start, m_now});
    QCOMPARE(logA.mid(0, 3), (QStringList{Queued, CallStarted, "==== " + numberA + " ===="}));
    const qsizetype refused = logA.indexOf(Refused);
    QVERIFY2(refused > 3 && refused < logA.size() - 2, qPrintable(logA.join(u'\n')));
    QCOMPARE(logA.last(), CallEnded);
    QCOMPARE(logA.at(logA.size() - 2), "連絡相手'" + numberA + "'が繰り返しを停止しました");
    QCOMPARE(a->ExitCode, jeReceiver);
    // A's result moves it at the next tick.
    rig.scheduler.JobTimerTimer();
    QCOMPARE(a->Job(), &rig.ctx.SentJobs);
    QCOMPARE(c->Job(), &rig.ctx.OutboxJobs);
}

void TestScheduler::expiresDuringItsOwnCall()
{
    SchedulerRig rig;
    const QString ready = rig.file("ready.wav");
    QVERIFY(writeWav(ready, 1.0));
    const QString number = "sim:answer=0.2;hangup=1.5";
    TJobItem *job = rig.addJob(m_now, -5, 30, 60, jsStart, {number});
    job->WaveMessages.ReadyMessage = {ready};
    rig.scheduler.AddToQueue(job);
    const TDateTime start = m_now;
    bool movedDuringCall = false;
    connect(&rig.line, &SimLine::heardStarted, &rig.engine, [&] {
        if (m_now != start)
            return;
        advance(120);
        QTRY_VERIFY_WITH_TIMEOUT(job->Job() == &rig.ctx.SentJobs, 2000);
        movedDuringCall = true;
    });
    rig.scheduler.JobTimer().setInterval(20);
    rig.scheduler.JobTimer().start();
    rig.scheduler.QueueTimerTimer();
    rig.scheduler.stop();

    // The call went on to its end, and its lines reached the moved job.
    QVERIFY(movedDuringCall);
    QCOMPARE(job->ExitCode, jeTimeout);
    // The move is written where it happened: among the call's lines.
    const QStringList log = logMessages(job->Log, {start, m_now});
    QCOMPARE(log.mid(0, 3), (QStringList{Queued, CallStarted, "==== " + number + " ===="}));
    const qsizetype moved = log.indexOf(TimedOut);
    QVERIFY2(moved > 3 && moved < log.size() - 2, qPrintable(log.join(u'\n')));
    QCOMPARE(log.at(log.size() - 2), "'" + number + "'と連絡がとれませんでした");
    QCOMPARE(log.last(), CallEnded);
    QCOMPARE(rig.ctx.SendQueue.Count(), 0);
}

void TestScheduler::idleWhenNothingIsLeft()
{
    SchedulerRig rig;
    QVERIFY(rig.scheduler.idle());
    TJobItem *job = rig.addJob(m_now, -5, 3600, 7200);
    QVERIFY(!rig.scheduler.idle()); // started and unfinished, even if not due yet
    job->Status = jsPause;
    QVERIFY(rig.scheduler.idle());
    // The job is still paused, so it is the copy in the queue that keeps the scheduler from being
    // idle.
    rig.scheduler.AddToQueue(job);
    QVERIFY(!rig.scheduler.idle());
    rig.ctx.SendQueue.Clear();
    job->Status = jsStart;
    job->ExitCode = jeReceiver;
    QVERIFY(!rig.scheduler.idle()); // finished, but still in the outbox until the next tick
    rig.scheduler.JobTimerTimer();
    QCOMPARE(job->Job(), &rig.ctx.SentJobs);
    QVERIFY(rig.scheduler.idle());
}

void TestScheduler::timersInStepAfterACall()
{
    // At rest the two timers tick together, one wake-up a second; a call
    // (a long dispatcher tick) must not leave them apart.
    SchedulerRig rig;
    rig.addJob(m_now, -5, -5, 3600, jsStart, {"sim:answer=0.1;hangup=0.4"});
    rig.scheduler.JobTimerTimer();
    QCOMPARE(rig.ctx.SendQueue.Count(), 1);
    rig.scheduler.start();
    rig.scheduler.QueueTimer().stop(); // the tick is run by hand, as its timer would
    // The dispatch begins a while into the scheduler's second, as after a call.
    QTest::qWait(300);
    rig.scheduler.QueueTimerTimer();
    QCOMPARE(rig.line.calls().size(), 1);
    QVERIFY(rig.scheduler.JobTimer().isActive());
    QVERIFY(rig.scheduler.QueueTimer().isActive());
    // The job timer had been running for 300 ms before the call began, so without bringing the
    // timers together their remaining times would differ. The 50 ms allow for the delay between
    // the two readings.
    QVERIFY2(qAbs(rig.scheduler.JobTimer().remainingTime() - rig.scheduler.QueueTimer().remainingTime()) <= 50,
             qPrintable(QStringLiteral("%1 ms / %2 ms").arg(rig.scheduler.JobTimer().remainingTime())
                            .arg(rig.scheduler.QueueTimer().remainingTime())));
    // An idle dispatcher tick leaves the scheduler's timer alone.
    QTest::qWait(200);
    // If the tick below restarted the job timer, its remaining time would jump back up above this
    // value, after the 200 ms that have just gone by.
    const int jobRemaining = rig.scheduler.JobTimer().remainingTime();
    rig.scheduler.QueueTimerTimer();
    QVERIFY(rig.scheduler.JobTimer().remainingTime() <= jobRemaining);
    rig.scheduler.stop();
}

void TestScheduler::runsOnItsTimersUntilIdle()
{
    // The headless run: start the timers and wait for idle().
    SchedulerRig rig;
    const QString main = rig.file("main.wav");
    QVERIFY(writeWav(main, 1.0));
    TJobItem *job = rig.addJob(m_now, -5, -5, 3600, jsStart, {"sim:answer=0.1;keys=1@0.2,9@0.5,#@0.6"});
    job->WaveMessages.MainMessage = {main};
    rig.scheduler.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.scheduler.idle(), 10000);
    QCOMPARE(job->ExitCode, jeReceiver);
    QTRY_COMPARE_WITH_TIMEOUT(job->Job(), &rig.ctx.SentJobs, 3000);
    // The clock stands still while the timers run in real time, so the next time stays ahead of it
    // and the job is not called again.
    QCOMPARE(job->CallCount, 1);
    QCOMPARE(logMessages(job->Log, m_now).last(), CallEnded);
}

void TestScheduler::terminationStopsEverything()
{
    SchedulerRig rig;
    const QString ready = rig.file("ready.wav");
    QVERIFY(writeWav(ready, 1.0));
    TJobItem *job = rig.addJob(m_now, -5, -5, 3600, jsStart, {"sim:answer=0.2", "sim:answer=0.2"});
    job->WaveMessages.ReadyMessage = {ready};
    rig.scheduler.AddToQueue(job);
    connect(&rig.line, &SimLine::heardStarted, &rig.ctx, [&rig] { rig.ctx.RequestTerminate(); });
    rig.scheduler.start();
    rig.scheduler.QueueTimerTimer();

    QVERIFY(rig.ctx.Terminated());
    QCOMPARE(rig.line.calls().size(), 1); // no further number once terminating
    QCOMPARE(rig.ctx.SendQueue.Count(), 1);
    // The job holds the call's lines so far; nothing after the termination.
    const QStringList log = logMessages(job->Log, m_now);
    QCOMPARE(log.mid(0, 3), (QStringList{Queued, CallStarted, "==== sim:answer=0.2 ===="}));
    QVERIFY(!log.contains(CallEnded));
    QVERIFY(!rig.scheduler.QueueTimer().isActive());
    rig.scheduler.JobTimerTimer();
    QVERIFY(!rig.scheduler.JobTimer().isActive());
}

void TestScheduler::quitDuringACallStartsNothingNew()
{
    // Quit hangs up, writes the job file, then asks the run to end; the call
    // sequence and the dispatcher return in between and must start nothing.
    SchedulerRig rig;
    const QString main = rig.file("main.wav");
    QVERIFY(writeWav(main, 3.0));
    TJobItem *first = rig.addJob(m_now, -5, -5, 3600, jsStart, {"sim:answer=0.1;keys=1@0.2", "sim:answer=0.1"});
    first->WaveMessages.MainMessage = {main};
    TJobItem *second = rig.addJob(m_now, -5, -5, 3600, jsStart, {"sim:answer=0.1"});
    rig.scheduler.AddToQueue(first);
    rig.scheduler.AddToQueue(second);
    QCOMPARE(rig.ctx.SendQueue.Count(), 2);
    rig.scheduler.start();
    // The handler runs inside the call. Hanging up comes first, so the call is already ending when
    // termination is asked for; the test of Terminated() keeps a later sound from doing it twice.
    connect(&rig.line, &SimLine::heardStarted, &rig.ctx, [&rig, main](const SimHeard &heard) {
        if (heard.what == main && !rig.ctx.Terminated()) {
            rig.engine.HangUp();
            rig.ctx.RequestTerminate();
        }
    });
    rig.scheduler.QueueTimerTimer();

    QCOMPARE(rig.line.calls().size(), 1); // neither the second number nor the second job
    // Both copies are still there: the first because its call was cut short, the second because it
    // was never started.
    QCOMPARE(rig.ctx.SendQueue.Count(), 2);
    QVERIFY(!logMessages(first->Log, m_now).contains(CallEnded));
    // The second job shows no sign of a call, neither a line about its start nor a raised call
    // count.
    QCOMPARE(logMessages(second->Log, m_now), QStringList{Queued});
    QCOMPARE(second->CallCount, 0);
    QVERIFY(!rig.scheduler.QueueTimer().isActive());
}

QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
