// A whole call against SIPp as an independent callee: it answers and sends
// the keys 1, 9 and # as RFC 4733 events from its own captures.
#include "callengine.h"
#include "context.h"
#include "linebackends.h"
#include "simspeech.h"
#include "siptestkit.h"

#include <QTemporaryDir>
#include <QtTest>

// Places one job's call through the engine inside the test process and judges it from both ends:
// the job's log and exit code here, the exit status of the callee process there.
class TestSipp : public QObject
{
    Q_OBJECT
private slots:
    void stopWithSippKeys();
};

void TestSipp::stopWithSippKeys()
{
    const TDateTime now = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0)));
    setClock([now] { return now; });

    // Locals are destroyed in reverse order, so the engine goes before the speech, line and
    // context it was given, and this folder goes last.
    QTemporaryDir dir;
    SippProcess callee(QStringLiteral("sipp-dtmf-callee.xml"), dir.path(), 1);
    QVERIFY2(callee.port(), "sipp (Debian package sip-tester) did not start");

    Context ctx;
    ctx.DataDir = dir.path();
    auto line = createLineSelector(ctx.Config, dir.path());
    SimSpeech speech;
    CallEngine engine(ctx, *line, speech);
    // The device name is asked of the line, so the line has to exist first.
    ctx.Config.Device = sipDeviceName(*line);
    const QString ready = dir.filePath(QStringLiteral("ready.wav"));
    const QString main = dir.filePath(QStringLiteral("main.wav"));
    writeTone(ready, 8000, 1, 1.0);
    writeTone(main, 8000, 1, 2.0, 700);

    TJobItem *job = ctx.OutboxJobs.NewItem();
    const QString number = QStringLiteral("sip:service@127.0.0.1:%1").arg(callee.port());
    job->NumberList = {number};
    job->OffHookTimeOut = 20;
    job->Status = jsStart;
    job->WaveMessages.ReadyMessage = {ready};
    job->WaveMessages.MainMessage = {main};
    ctx.SendQueue.Enqueue(job);
    TJobItem *item = ctx.SendQueue.Items(0);
    engine.CallQueueItem(item);

    QStringList keys;
    // Counting fields from the right keeps earlier quotes in the line harmless: "'9'が押されました"
    // splits into an empty field, 9 and the tail, and -2 picks 9.
    for (const QString &l : item->Log.toStringList())
        if (l.contains(QStringLiteral("'が押されました")))
            keys << l.section(u'\'', -2, -2);
    // Compares the whole list, so a repeated, missing or reordered key fails.
    QCOMPARE(keys, (QStringList{QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("#")}));
    QCOMPARE(item->ExitCode, jeReceiver);
    QVERIFY2(item->Log.last().toString().endsWith(QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(number)),
             qPrintable(item->Log.toStringList().join(u'\n')));

    // SIPp ends after the caller's BYE; its exit status tells whether its scenario passed.
    QCOMPARE(callee.finish(10000), 0);
    setClock({});
}

QTEST_GUILESS_MAIN(TestSipp)
#include "tst_sipp.moc"
