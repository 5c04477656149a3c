#include "simfixture.h"

class TestCallEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stopByCallee();

private:
    TDateTime m_now = 0;
};

void TestCallEngine::initTestCase()
{
    m_now = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0)));
    setClock([this] { return m_now; });
}

void TestCallEngine::cleanupTestCase()
{
    setClock({});
}

void TestCallEngine::stopByCallee()
{
    CallRig rig;
    const QString ready = rig.file("ready.wav"), main = rig.file("main.wav"), stop = rig.file("stop.wav");
    QVERIFY(writeWav(ready, 1.0));
    QVERIFY(writeWav(main, 1.5));
    QVERIFY(writeWav(stop, 0.5));
    const QString number = "sim:answer=0.2;keys=1@1.5,9@2.5,#@3.5";
    TJobItem *item = rig.queueJob({number});
    item->WaveMessages.ReadyMessage = {ready};
    item->WaveMessages.MainMessage = {main};
    item->WaveMessages.StoppedMessage = {stop};
    rig.engine.CallQueueItem(item);
    const QStringList expected = {
        "==== " + number + " ====",
        "[" + number + "]にダイヤルしています。",
        "First Status Message",
        "Call state: dialing",
        "Call state: ringing",
        "Last Status Message",
        "'" + ready + "'を再生しています",
        "'" + ready + "'を再生しています",
        keyLine('1'),
        "'" + main + "'を再生しています",
        keyLine('9'),
        "'" + main + "'を再生しています",
        keyLine('#'),
        "'" + stop + "'を再生しています",
        "連絡相手'" + number + "'が繰り返しを停止しました",
    };
    QCOMPARE(logMessages(item->Log, m_now), expected);
    QCOMPARE(item->ExitCode, jeReceiver);
    QCOMPARE(item->Parent()->ExitCode, jeReceiver);
    QVERIFY(!rig.ctx.CurrentItem);
    QCOMPARE(rig.engine.CallState(), csIdle);
}

QTEST_GUILESS_MAIN(TestCallEngine)
#include "tst_callengine.moc"
