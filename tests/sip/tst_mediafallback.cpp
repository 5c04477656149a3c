// The SIP line when the media library does not reach this program's media
// ticker and RTP sessions (a library linked with -Bsymbolic-functions, or
// without interposition): run with QUORLIN_NO_MEDIA_OVERRIDE=1 (see
// tests/sip/CMakeLists.txt), which leaves them as the stack makes them. Keys
// then wake nothing; the line says so once and runs the stack fast enough
// during calls that keys are still taken at once.
#include "sipcore.h"
#include "sipline.h"
#include "siptestkit.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {
// An RFC 4733 key ends some 100 ms after the callee starts to send it (its
// duration and the end packets); its last packet is taken within a media tick
// (10 ms) and the stack's pause. A pause of 200 ms or more lets this pass.
constexpr double KeyEndToEndMs = 150;
} // namespace

class TestMediaFallback : public QObject
{
    Q_OBJECT
private slots:
    void keysTakenWithoutTheOverride();
};

void TestMediaFallback::keysTakenWithoutTheOverride()
{
    QVERIFY2(qEnvironmentVariableIsSet("QUORLIN_NO_MEDIA_OVERRIDE"), "run through ctest");
    CalleeProcess callee({QStringLiteral("--answer-after"), QStringLiteral("0.3"), QStringLiteral("--keys"),
                          QStringLiteral("1@0.5,9@1,#@1.5,*@2,5@2.5,0@3"), QStringLiteral("--hangup-after"), QStringLiteral("60")});
    QVERIFY2(callee.port(), qPrintable(callee.errors()));
    QTemporaryDir dir;
    SipLine line(SipAccount{}, dir.path());
    EventLog log(&line);
    line.setEvents(&log);
    QList<double> reportedAtMs;
    QList<SipCore::KeyMethod> methods;
    connect(&line, &SipLine::keyArrived, this, [&](QChar, SipCore::KeyMethod method) {
        reportedAtMs << monotonicMs();
        methods << method;
    });
    // The pause asked for during the call is an hour, as in
    // tst_sipline::keysWakeTheStack: only the fallback takes the keys.
    connect(&log, &EventLog::connectedNow, this, [&] { line.sipCore()->setCallIterateMs(3600 * 1000); });
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^the media library made 0 media tickers and 0 RTP sessions "
                                                           "through this program's definitions: .*QUORLIN_NO_MEDIA_OVERRIDE.* "
                                                           "every 20 ms")));
    line.DialNumber(callee.uri());
    QTRY_VERIFY_WITH_TIMEOUT(log.connected, 10000);
    QVERIFY(!line.sipCore()->mediaOverrideReached());
    QCOMPARE(SipCore::mediaTickersMade(), 0);
    QCOMPARE(SipCore::rtpSessionsMade(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(line.sipCore()->iterateIntervalMs(), SipCore::FallbackCallIterateMs, 2000);

    QTRY_COMPARE_WITH_TIMEOUT(log.digits, QStringLiteral("19#*50"), 10000);
    QVERIFY(std::all_of(methods.cbegin(), methods.cend(), [](SipCore::KeyMethod m) { return m == SipCore::KeyMethod::Unknown; }));
    line.AbortCall();
    callee.finish();
    const QList<double> sentAtMs = callee.keysSentAtMs();
    QCOMPARE(sentAtMs.size(), reportedAtMs.size());
    QStringList delays;
    double worst = 0;
    for (qsizetype i = 0; i < sentAtMs.size(); ++i) {
        const double ms = reportedAtMs.at(i) - sentAtMs.at(i);
        delays << QString::number(ms, 'f', 1);
        worst = std::max(worst, ms);
    }
    qInfo().noquote() << "from the callee's key to the line's report, ms:" << delays.join(QStringLiteral(", "));
    QVERIFY2(worst < KeyEndToEndMs, qPrintable(delays.join(QStringLiteral(", "))));

    // The warning is given once a run, not at every call.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^the media library made")));
    CalleeProcess again({QStringLiteral("--answer-after"), QStringLiteral("0.2"), QStringLiteral("--hangup-after"),
                         QStringLiteral("0.5")});
    QVERIFY2(again.port(), qPrintable(again.errors()));
    const qsizetype before = log.events.size();
    line.DialNumber(again.uri());
    QTRY_VERIFY_WITH_TIMEOUT(log.events.size() > before && line.CallAborted(), 10000);
    QCOMPARE(again.finish()[QStringLiteral("answered")].toBool(), true);
}

QTEST_GUILESS_MAIN(TestMediaFallback)
#include "tst_mediafallback.moc"
