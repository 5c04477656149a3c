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

    explicit CallWindowRig(const QStringList &numbers)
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
    void openDuringACall();
    void hangUpGoesOnWithTheNextNumber();
};

void TestJobSpaceCall::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*.info=false"));
}

void TestJobSpaceCall::dialogDoesNotHoldTheCall_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("warning box") << "warning";
    QTest::newRow("open dialog") << "open";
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
            r.trigger(dialog == "open" ? "ActionFileOpen" : "ActionLogSave");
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
    const QStringList log = messages(r.job->Log.toStringList());
    QVERIFY(log.contains(QueueDeleted));
    QVERIFY(log.contains(Canceled));
    QCOMPARE(r.model()->rowCount(), 0);

    // The next scheduler tick finishes the job.
    r.scheduler.JobTimerTimer();
    QCOMPARE(r.job->Job(), &r.ctx.SentJobs);
    r.window.selectFolder(Folder::Sent);
    QCOMPARE(r.cell(0, JobListModel::ColExitCode), "2");
}

void TestJobSpaceCall::openDuringACall()
{
    // Another job file is opened while the first job's copy is being called:
    // the call goes on without its job, and the lists are the opened file's.
    CallWindowRig r({"sim:answer=0.2;keys=1@1.5"});
    const QString other = r.dir.filePath("other.job");
    QByteArray otherBytes;
    {
        TJob outbox(&r.ctx.Config), sent(&r.ctx.Config);
        outbox.NewItem()->Comment = "X";
        sent.NewItem()->Comment = "Y";
        JobFile::Write(outbox, sent, other);
        otherBytes = JobFile::Serialize(outbox, sent);
    }
    r.onHeard(r.ready, [&] {
        r.window.selectFolder(Folder::Queue);
        FileDialog::setNextFileNames({other});
        r.trigger("ActionFileOpen");
    });
    QStringList queueRowsAfterOpen;
    r.onHeard(r.main, [&] {
        r.window.RefreshView();
        queueRowsAfterOpen = r.rows();
        r.window.selectFolder(Folder::Outbox);
    });

    r.scheduler.QueueTimerTimer();

    QCOMPARE(queueRowsAfterOpen, QStringList({"called"}));
    QCOMPARE(r.ctx.SendQueue.Count(), 0);
    QCOMPARE(r.rows(), QStringList({"X"}));
    QCOMPARE(r.ctx.SentJobs.Items(0)->Comment, "Y");
    QVERIFY(!r.window.SelectedItem()->Log.toStringList().join("").contains("コールが終了しました"));
    // What quitting now writes is what was opened.
    QCOMPARE(JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs), otherBytes);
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

QTEST_MAIN(TestJobSpaceCall)
#include "tst_jobspacecall.moc"
