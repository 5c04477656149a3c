// The answer timer: exact at any length, and faster than real time only on a
// simulated line that runs faster.
#include "linerig.h"
#include "simline.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <time.h>

namespace {

// Milliseconds since the monotonic clock's last whole second (the clock Qt's timers run on).
long msIntoSecond()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_nsec / 1000000;
}

/** The program's line devices and an engine calling one item; the line is chosen by each test. */
struct Rig : LineRig
{
    TJobItem *item = nullptr;

    Rig()
    {
        makeLine();
        makeEngine();
        item = ctx.OutboxJobs.NewItem();
        ctx.CurrentItem = item;
    }
    ~Rig() { ctx.CurrentItem = nullptr; }
};

} // namespace

class TestAnswerTimer : public QObject
{
    Q_OBJECT
private slots:
    void neverEarlyAtLength();
    void scaledOnTheSimulatedLineOnly();
};

void TestAnswerTimer::neverEarlyAtLength()
{
    // From 20 s on, a coarse timer counts whole seconds of the monotonic clock:
    // armed 150 to 450 ms into a second, it fires that much before its time,
    // and a callee pressing 1 just inside the limit is cut off.
    Rig rig;
    rig.item->OffHookTimeOut = 21;
    QSignalSpy expired(&rig.engine->ConnectTimer(), &QTimer::timeout);
    while (msIntoSecond() < 150 || msIntoSecond() > 450)
        QThread::msleep(5);
    QElapsedTimer clock;
    clock.start();
    rig.engine->StartConnectTimer();
    QVERIFY(expired.wait(30000));
    QVERIFY2(clock.elapsed() >= 21000, qPrintable(QStringLiteral("expired after %1 ms").arg(clock.elapsed())));
    QCOMPARE(rig.engine->CallState(), csTimeover);
}

void TestAnswerTimer::scaledOnTheSimulatedLineOnly()
{
    // The environment speeds up the simulated line of this run; a SIP call
    // still gets its full answer time.
    qputenv("QUORLIN_SIM_TIMESCALE", "0.01");
    Rig rig;
    qunsetenv("QUORLIN_SIM_TIMESCALE");
    rig.item->OffHookTimeOut = 30;

    rig.line->SetSelectedDevice(QString::fromLatin1(SimLine::DeviceName));
    rig.engine->StartConnectTimer();
    QCOMPARE(rig.engine->ConnectTimer().interval(), 300);

    rig.line->SetSelectedDevice(sipDeviceName(*rig.line));
    rig.engine->StartConnectTimer();
    QCOMPARE(rig.engine->ConnectTimer().interval(), 30000);
    rig.engine->StopConnectTimer();
}

QTEST_GUILESS_MAIN(TestAnswerTimer)
#include "tst_answertimer.moc"
