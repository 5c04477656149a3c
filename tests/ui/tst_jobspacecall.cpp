// The job manager window while a call is in progress on the simulated line:
// its boxes and dialogs never hold the call up, and its commands reach the
// call only through the engine's operations.
#include "windowfixture.h"

#include "filedialog.h"
#include "jobfile.h"
#include "messagebox.h"
#include "simwav.h"

#include <QFileDialog>
#include <QMessageBox>

using Folder = TFormJobSpace::Folder;

namespace {
// Simulated seconds last this many real seconds.
constexpr double TimeScale = 0.15;
const QString QueueDeleted = QStringLiteral("連絡者の操作により、キューから削除しました");
const QString Canceled = QStringLiteral("連絡者がキャンセルしました");

// The window over a call rig whose one job waits in the queue.
struct CallWindowRig : WindowRig
{
    QString ready, main, canceled;
    TJobItem *job = nullptr;

    explicit CallWindowRig(const QStringList &numbers, bool queued = true)
    {
        line.setTimeScale(TimeScale);
        line.setRetryWait(1.0);
        speech.setTimeScale(TimeScale);
        engine.setTimeScale(TimeScale);
        ready = dir.filePath("ready.wav");
        main = dir.filePath("main.wav");
        canceled = dir.filePath("canceled.wav");
        writeSilentWav(ready, 1.0);
        writeSilentWav(main, 1.5);
        writeSilentWav(canceled, 0.5);
        ctx.Config.CanceledMessage = canceled;
        ctx.Config.Device = QString::fromLatin1(SimLine::DeviceName);
        job = addJob(ctx.OutboxJobs, "called", jsStart);
        job->NumberList = numbers;
        job->WaveMessages.ReadyMessage = {ready};
        job->WaveMessages.MainMessage = {main};
        job->OffHookTimeOut = 60;
        if (queued)
            ctx.SendQueue.Enqueue(job);
        window.RefreshView();
    }

    /** Runs `act` from the event loop the first time the callee starts hearing `file`. */
    void onHeard(const QString &file, std::function<void()> act)
    {
        QObject::connect(&line, &SimLine::heardStarted, &window,
                         [this, file, act, done = false](const SimHeard &heard) mutable {
                             if (done || heard.what != file)
                                 return;
                             done = true;
                             QMetaObject::invokeMethod(&window, act, Qt::QueuedConnection);
                         });
    }

    bool heard(const QString &file) const
    {
        for (const SimCall &call : line.calls())
            for (const SimHeard &h : call.heard)
                if (h.what == file)
                    return true;
        return false;
    }
};

QStringList messages(const QStringList &log)
{
    QStringList out;
    for (const QString &line : log)
        out << line.mid(line.indexOf(u' ', line.indexOf(u' ') + 1) + 1);
    return out;
}
} // namespace

class TestJobSpaceCall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogDoesNotHoldTheCall_data();
    void dialogDoesNotHoldTheCall();
    void queueDeleteOfTheCallInProgress();
    void openIsRefusedDuringACall();
    void jobQueuedByTheOperatorIsCalledAfresh_data();
    void jobQueuedByTheOperatorIsCalledAfresh();
    void hangUpGoesOnWithTheNextNumber();
    void outboxJobShowsItsCallAsItRuns();
};

void TestJobSpaceCall::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*.info=false"));
}

void TestJobSpaceCall::dialogDoesNotHoldTheCall_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("warning box") << "warning";
    QTest::newRow("save dialog") << "save";
    QTest::newRow("log save dialog") << "logsave";
}

void TestJobSpaceCall::dialogDoesNotHoldTheCall()
{
    QFETCH(QString, dialog);
    // The callee acknowledges with 1 while the operator has a dialog open.
    CallWindowRig r({"sim:answer=0.2;keys=1@2"});
    QVERIFY(r.show());
    QPointer<QDialog> open;
    r.onHeard(r.ready, [&] {
        if (dialog == "warning") {
            r.window.selectFolder(Folder::Outbox);
            r.trigger("ActionJobDelete"); // refused: the job's copy is being called
            open = r.window.findChild<QMessageBox *>("messageBox");
        } else {
            r.trigger(dialog == "save" ? "ActionFileSave" : "ActionLogSave");
            open = r.window.findChild<QFileDialog *>("fileDialog");
        }
    });
    // A dialog that held the call up would be closed only by this.
    QTimer::singleShot(20000, &r.window, [&] {
        for (QDialog *d : r.window.findChildren<QDialog *>())
            d->reject();
    });
    bool openAtMain = false;
    r.onHeard(r.main, [&] { openAtMain = open && open->isVisible(); });

    r.scheduler.QueueTimerTimer();

    QVERIFY(open);
    QVERIFY(open->isVisible());
    QVERIFY(openAtMain);
    QVERIFY(r.heard(r.main));
    QCOMPARE(r.line.calls().first().keysPressed.size(), 1);
    open->reject();
    QTRY_VERIFY(!open); // freed once closed
    QCOMPARE(r.ctx.OutboxJobs.Count(), 1);
}

void TestJobSpaceCall::queueDeleteOfTheCallInProgress()
{
    CallWindowRig r({"sim:answer=0.2"});
    r.onHeard(r.ready, [&] {
        r.window.selectFolder(Folder::Queue);
        r.window.updateActions();
        QVERIFY(r.action("ActionQueueDelete")->isEnabled());
        r.trigger("ActionQueueDelete");
        // The copy being called stays until its call has ended.
        QCOMPARE(r.ctx.SendQueue.Count(), 1);
        QCOMPARE(r.rows(), QStringList({"called"}));
    });

    r.scheduler.QueueTimerTimer();

    QVERIFY(r.heard(r.canceled));
    QCOMPARE(r.ctx.SendQueue.Count(), 0);
    QCOMPARE(int(r.job->ExitCode), int(jeCaller));
    // The job's log in the order things happened: the call's lines up to the
    // removal, the removal, then the call's end.
    const QStringList log = messages(r.job->Log.toStringList());
    const qsizetype dialled = log.indexOf("[sim:answer=0.2]にダイヤルしています。");
    const qsizetype deleted = log.indexOf(QueueDeleted);
    const qsizetype canceled = log.indexOf(Canceled);
    QVERIFY2(dialled >= 0 && deleted > dialled && canceled > deleted, qPrintable(log.join(u'\n')));
    QCOMPARE(log.last(), "コールが終了しました");
    QCOMPARE(log.count(QueueDeleted), 1);
    QCOMPARE(r.model()->rowCount(), 0);

    // The next scheduler tick finishes the job.
    r.scheduler.JobTimerTimer();
    QCOMPARE(r.job->Job(), &r.ctx.SentJobs);
    r.window.selectFolder(Folder::Sent);
    QCOMPARE(r.cell(0, JobListModel::ColExitCode), "2");
}

void TestJobSpaceCall::openIsRefusedDuringACall()
{
    // Opening another job file while a job's copy is being called would take
    // the call's job away and queue it again: it is refused, and the call
    // goes on to the callee's answer.
    CallWindowRig r({"sim:answer=0.2;keys=1@1.5,9@2,#@2.3"});
    const QString other = r.dir.filePath("other.job");
    {
        TJob outbox(&r.ctx.Config), sent(&r.ctx.Config);
        outbox.NewItem()->Comment = "X";
        JobFile::Write(outbox, sent, other);
    }
    const int boxes = MessageBox::count();
    r.onHeard(r.ready, [&] {
        FileDialog::setNextFileNames({other});
        MessageBox::setNextAnswer(MessageBox::Answer::Ok);
        r.trigger("ActionFileOpen");
    });

    r.scheduler.QueueTimerTimer();

    QCOMPARE(MessageBox::count(), boxes + 1);
    QVERIFY(MessageBox::lastText().contains("ジョブファイルを開けません"));
    FileDialog::getOpenFileName(nullptr, {}, {}, [](const QString &) {}); // takes the answer nobody asked for
    QCOMPARE(r.line.calls().size(), 1);
    QCOMPARE(int(r.job->ExitCode), int(jeReceiver));
    QCOMPARE(r.job->Job(), &r.ctx.OutboxJobs);
    QCOMPARE(r.ctx.SendQueue.Count(), 0);
    QVERIFY(messages(r.job->Log.toStringList()).contains("コールが終了しました"));
    QCOMPARE(r.ctx.OutboxJobs.Count(), 1);
    QCOMPARE(r.ctx.OutboxJobs.Items(0)->Comment, "called");
}

void TestJobSpaceCall::jobQueuedByTheOperatorIsCalledAfresh_data()
{
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("finished, stopped by the callee") << Folder::Sent << int(jsStart) << int(jeReceiver);
    QTest::newRow("finished, cancelled by the caller") << Folder::Sent << int(jsStop) << int(jeCaller);
    QTest::newRow("stopped") << Folder::Outbox << int(jsStop) << int(jeNone);
    QTest::newRow("paused") << Folder::Outbox << int(jsPause) << int(jeNone);
}

void TestJobSpaceCall::jobQueuedByTheOperatorIsCalledAfresh()
{
    // "送信キューへ追加" calls the job now: every number, whatever the job's
    // state and whatever its earlier calls ended with.
    QFETCH(Folder, folder);
    QFETCH(int, status);
    QFETCH(int, exitCode);
    CallWindowRig r({"sim:refuse", "sim:refuse"}, false);
    r.job->Status = TJobStatus(status);
    r.job->ExitCode = TJobExitCode(exitCode);
    r.job->CurrentNumberIndex = 1;
    if (folder == Folder::Sent)
        r.job->SetJob(&r.ctx.SentJobs);
    r.window.selectFolder(folder);
    QCOMPARE(r.window.SelectedItem(), r.job);
    r.trigger("ActionJobToQueue");
    QCOMPARE(r.ctx.SendQueue.Count(), 1);

    r.scheduler.QueueTimerTimer();

    QCOMPARE(r.line.calls().size(), 2);
    const QStringList log = messages(r.job->Log.toStringList());
    QVERIFY(log.contains("コールを開始します"));
    QVERIFY(log.contains("'sim:refuse'と連絡がとれませんでした"));
    for (const QString &line : log) {
        QVERIFY2(!line.contains("繰り返しを停止しました"), qPrintable(line));
        QVERIFY2(!line.contains(Canceled), qPrintable(line));
    }
    QCOMPARE(int(r.job->ExitCode), exitCode);
    QCOMPARE(int(r.job->Status), status);
}

void TestJobSpaceCall::hangUpGoesOnWithTheNextNumber()
{
    CallWindowRig r({"sim:answer=0.2", "sim:answer=0.2;keys=1@0.5"});
    r.onHeard(r.ready, [&] {
        r.window.updateActions();
        QVERIFY(r.action("ActionCancelCall")->isEnabled());
        r.trigger("ActionCancelCall");
    });
    r.scheduler.QueueTimerTimer();
    QCOMPARE(r.line.calls().size(), 2);
    const QStringList log = messages(r.job->Log.toStringList());
    QVERIFY(log.contains("'sim:answer=0.2'と連絡がとれませんでした"));
    QVERIFY(r.heard(r.main));
    QCOMPARE(int(r.job->ExitCode), int(jeNone));
    r.window.updateActions();
    QVERIFY(!r.action("ActionCancelCall")->isEnabled());
}

void TestJobSpaceCall::outboxJobShowsItsCallAsItRuns()
{
    // The log pane of a job selected in the outbox follows the call of its
    // copy while it runs; once the call has ended it reads the job's own log,
    // the call's lines once.
    CallWindowRig r({"sim:answer=0.2;keys=1@2"});
    QVERIFY(r.show());
    r.window.selectFolder(Folder::Outbox);
    QCOMPARE(r.window.SelectedItem(), r.job);
    QString shownDuringCall;
    QStringList jobLog, callLog;
    r.onHeard(r.main, [&] {
        QVERIFY(r.ctx.CurrentItem);
        shownDuringCall = r.console()->toPlainText();
        jobLog = r.job->Log.toStringList();
        callLog = r.ctx.CurrentItem->Log.toStringList();
    });

    r.scheduler.QueueTimerTimer();

    // The call's lines are in the job's log as they come, and the pane shows it.
    QVERIFY(!callLog.isEmpty());
    QVERIFY2(messages(jobLog).contains("コールを開始します"), qPrintable(jobLog.join(u'\n')));
    QCOMPARE(jobLog.mid(jobLog.size() - callLog.size()), callLog);
    QCOMPARE(shownDuringCall, jobLog.join(u'\n'));
    QVERIFY(messages(r.job->Log.toStringList()).contains("コールが終了しました"));
    QString ended = r.job->Log.toStringList().join(u'\n');
    ended.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(r.console()->toPlainText(), ended);
    QCOMPARE(r.console()->toPlainText().count(callLog.first()), 1);
}

QTEST_MAIN(TestJobSpaceCall)
#include "tst_jobspacecall.moc"
