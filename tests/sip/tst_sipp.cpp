// A whole call against SIPp as an independent callee: it answers and sends
// the keys 1, 9 and # as RFC 4733 events from its own captures.
#include "callengine.h"
#include "context.h"
#include "lineselector.h"
#include "simspeech.h"
#include "siptestkit.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestSipp : public QObject
{
    Q_OBJECT
private slots:
    void stopWithSippKeys();
};

void TestSipp::stopWithSippKeys()
{
    const QString sipp = QStandardPaths::findExecutable(QStringLiteral("sipp"));
    QVERIFY2(!sipp.isEmpty(), "sipp (Debian package sip-tester) is not installed");
    const QString scenario = qEnvironmentVariable("QUORLIN_SOURCE_DIR") + QStringLiteral("/tests/sip/data/sipp-dtmf-callee.xml");
    const TDateTime now = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0)));
    setClock([now] { return now; });

    QTemporaryDir dir;
    const quint16 port = freeUdpPort();
    const quint16 mediaPort = freeUdpPort();
    QProcess callee;
    callee.setWorkingDirectory(dir.path());
    callee.start(sipp, {QStringLiteral("-sf"), scenario, QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("-p"), QString::number(port), QStringLiteral("-mi"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("-mp"), QString::number(mediaPort), QStringLiteral("-m"), QStringLiteral("1"),
                        QStringLiteral("-nostdin"), QStringLiteral("-timeout"), QStringLiteral("40s")});
    QVERIFY(callee.waitForStarted(5000));
    QTest::qWait(300); // SIPp binds its sockets right after the start

    Context ctx;
    ctx.DataDir = dir.path();
    auto line = createLineSelector(ctx.Config, dir.path());
    SimSpeech speech;
    CallEngine engine(ctx, *line, speech);
    ctx.Config.Device = sipDeviceName(*line);
    const QString ready = dir.filePath(QStringLiteral("ready.wav"));
    const QString main = dir.filePath(QStringLiteral("main.wav"));
    writeTone(ready, 8000, 1, 1.0);
    writeTone(main, 8000, 1, 2.0, 700);

    TJobItem *job = ctx.OutboxJobs.NewItem();
    const QString number = QStringLiteral("sip:service@127.0.0.1:%1").arg(port);
    job->NumberList = {number};
    job->OffHookTimeOut = 20;
    job->Status = jsStart;
    job->WaveMessages.ReadyMessage = {ready};
    job->WaveMessages.MainMessage = {main};
    ctx.SendQueue.Enqueue(job);
    TJobItem *item = ctx.SendQueue.Items(0);
    engine.CallQueueItem(item);

    QStringList keys;
    for (const QString &l : item->Log.toStringList())
        if (l.contains(QStringLiteral("'が押されました")))
            keys << l.section(u'\'', -2, -2);
    QCOMPARE(keys, (QStringList{QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("#")}));
    QCOMPARE(item->ExitCode, jeReceiver);
    QVERIFY2(item->Log.last().toString().endsWith(QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(number)),
             qPrintable(item->Log.toStringList().join(u'\n')));

    // SIPp ends after the caller's BYE; its exit status tells whether its scenario passed.
    QTRY_COMPARE_WITH_TIMEOUT(callee.state(), QProcess::NotRunning, 10000);
    QCOMPARE(callee.exitCode(), 0);
    setClock({});
}

QTEST_GUILESS_MAIN(TestSipp)
#include "tst_sipp.moc"
