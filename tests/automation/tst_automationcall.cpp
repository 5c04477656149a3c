// Stopping a job over the bus while its copy is being called on the simulated line.

#include "automationserver.h"
#include "jobreader.h"
#include "jobservice.h"
#include "busfixture.h"
#include "scheduler.h"
#include "simfixture.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestAutomationCall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stopWhileCalled();

private:
    QTemporaryDir m_tmp;
    PrivateBus m_bus;
};

void TestAutomationCall::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY(m_bus.start(m_tmp.filePath(QStringLiteral("data home"))));
}

void TestAutomationCall::cleanupTestCase()
{
    m_bus.stop();
}

void TestAutomationCall::stopWhileCalled()
{
    CallRig rig;
    const QString ready = rig.file(QStringLiteral("ready.wav"));
    const QString cancel = rig.file(QStringLiteral("cancel.wav"));
    QVERIFY(writeWav(ready, 1.0));
    QVERIFY(writeWav(cancel, 0.5));
    rig.ctx.Config.WaveMessages.ReadyMessage = {ready};
    rig.ctx.Config.CanceledMessage = cancel;

    const QString serverName = QStringLiteral("server");
    JobService jobs(rig.ctx);
    AutomationServer server(rig.ctx, jobs, QDBusConnection::connectToBus(m_bus.address, serverName));
    installJobReader(server);
    jobs.setRequestCancel([&rig] { rig.engine.RequestCancel(); });
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    Scheduler scheduler(rig.ctx, rig.engine);
    scheduler.start();

    // The callee answers and never acknowledges: the ready message repeats until the stop arrives.
    CtlResult r = runQuorlinctl(m_bus.address, {"add", "--numbers", "sim:answer=0.2", "--answer-timeout", "120"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("0\n"));
    TJobItem *job = rig.ctx.OutboxJobs.FindByID(0);
    QVERIFY(job);

    // The stop comes from another process, handled inside the call's waits.
    QProcess stop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address);
    stop.setProcessEnvironment(env);
    bool stopSent = false;
    connect(&rig.line, &SimLine::heardStarted, this, [&](const SimHeard &heard) {
        if (heard.what != ready || stopSent)
            return;
        stopSent = true;
        stop.start(qEnvironmentVariable("QUORLINCTL"), {"stop", "0"});
    });

    // At the next scheduler tick after the call, the job has a result and leaves the outbox.
    QTRY_COMPARE_WITH_TIMEOUT(rig.ctx.SentJobs.Count(), 1, 60000);
    QVERIFY(stopSent);
    QTRY_COMPARE(stop.state(), QProcess::NotRunning);
    QCOMPARE(stop.exitStatus(), QProcess::NormalExit);
    QCOMPARE(stop.exitCode(), 0);
    QCOMPARE(rig.ctx.OutboxJobs.Count(), 0);
    QCOMPARE(rig.ctx.SendQueue.Count(), 0);
    const TJobItem *sent = rig.ctx.SentJobs.Items(0);
    QCOMPARE(sent->ExitCode, jeCaller);
    QCOMPARE(sent->Status, jsStop);
    const QStringList log = sent->Log.toStringList();
    const qsizetype stopped = log.indexOf(QRegularExpression(QStringLiteral(".* 状態を「停止」に変更しました$")));
    QVERIFY2(stopped >= 0, qPrintable(log.join(u'\n')));
    QVERIFY(log.value(stopped + 1).endsWith(QStringLiteral(" 通話中の電話を切断しました")));

    // The callee heard the cancel message to its end, after the ready message.
    QCOMPARE(rig.line.calls().size(), 1);
    const QList<SimHeard> &heard = rig.line.calls().first().heard;
    QVERIFY(!heard.isEmpty());
    QCOMPARE(heard.first().what, ready);
    QCOMPARE(heard.last().what, cancel);
    QVERIFY(!heard.last().cut);

    // The method searches only the outbox; quorlinctl tells how the finished job ended.
    QCOMPARE(server.reflector().GetStatus(0), -1);
    r = runQuorlinctl(m_bus.address, {"status", "0"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("2 stop ended jeCaller: stopped by the operator\n"));

    scheduler.stop();
    server.stop();
    QDBusConnection::disconnectFromBus(serverName);
}

QTEST_GUILESS_MAIN(TestAutomationCall)
#include "tst_automationcall.moc"
