// The log of refused requests: each status and address once a minute, with
// the number left out in between.
#include "context.h"
#include "httpapi.h"
#include "jobservice.h"
#include "refusallog.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Where capture() appends, or null to drop. A message handler is a plain function with no state of
// its own, so the list of the running test has to be reached through this pointer.
QStringList *captured = nullptr;

void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Null or another message type falls through, so debug output of the code under test does not
    // get into the exact list comparison.
    if (captured && type == QtWarningMsg)
        captured->append(message);
}

struct Refusal
{
    qint64 atMs;
    int status;
    const char *peer;
};

} // namespace

Q_DECLARE_METATYPE(QList<Refusal>)

class TestRefusalLog : public QObject
{
    Q_OBJECT
private slots:
    void onceAMinutePerStatusAndAddress_data();
    void onceAMinutePerStatusAndAddress();
    void handshakeFailuresOnceAMinutePerAddress();
    void theApiLogsItsRefusals();
};

void TestRefusalLog::onceAMinutePerStatusAndAddress_data()
{
    QTest::addColumn<QList<Refusal>>("refusals");
    QTest::addColumn<QStringList>("logged");

    const QString from1 = QStringLiteral("refused a request from 10.0.0.1: ");
    const QString from2 = QStringLiteral("refused a request from 10.0.0.2: ");
    QTest::newRow("one") << QList<Refusal>{{0, 401, "10.0.0.1"}} << QStringList{from1 + "401 why"};
    // The minute runs from the logged line: 59999 - 0 is still inside it, 60000 - 0 is not. The
    // refusals at 1000 and 59999 are the 2 that the next line counts.
    QTest::newRow("a burst is one line, the next minute tells how many were left out")
        << QList<Refusal>{{0, 401, "10.0.0.1"}, {1000, 401, "10.0.0.1"}, {59999, 401, "10.0.0.1"}, {60000, 401, "10.0.0.1"}}
        << QStringList{from1 + "401 why", from1 + "401 why (and 2 more like it from this address in the last minute)"};
    // The refusal at 30 repeats the status and address of the one at 0, so four refusals give
    // three lines.
    QTest::newRow("other addresses and other reasons each have their own line")
        << QList<Refusal>{{0, 401, "10.0.0.1"}, {10, 401, "10.0.0.2"}, {20, 429, "10.0.0.1"}, {30, 401, "10.0.0.1"}}
        << QStringList{from1 + "401 why", from2 + "401 why", from1 + "429 why"};
    // Nothing was left out between the two, so the second line has no count.
    QTest::newRow("a quiet address starts afresh")
        << QList<Refusal>{{0, 400, "10.0.0.1"}, {120000, 400, "10.0.0.1"}} << QStringList{from1 + "400 why", from1 + "400 why"};
}

void TestRefusalLog::onceAMinutePerStatusAndAddress()
{
    QFETCH(QList<Refusal>, refusals);
    QFETCH(QStringList, logged);
    qint64 now = 0;
    // The log reads the time through a reference to now, so setting the variable moves the minute
    // on without waiting.
    RefusalLog log([&now] { return now; });
    QStringList lines;
    captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    for (const Refusal &r : refusals) {
        now = r.atMs;
        log.refused(r.status, QStringLiteral("why"), QHostAddress(QString::fromLatin1(r.peer)));
    }
    // Restored before the comparison: a failing QCOMPARE returns at once and would leave the
    // handler writing to a list that no longer exists.
    qInstallMessageHandler(previous);
    captured = nullptr;
    QCOMPARE(lines, logged);
}

void TestRefusalLog::handshakeFailuresOnceAMinutePerAddress()
{
    qint64 now = 0;
    RefusalLog log([&now] { return now; });
    QStringList lines;
    captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    const QHostAddress a(QStringLiteral("10.0.0.1"));
    log.handshakeFailed(QStringLiteral("wrong version number"), a);
    log.refused(400, QStringLiteral("why"), a); // a refusal of the same address has its own line
    now = 1000;
    log.handshakeFailed(QStringLiteral("wrong version number"), a);
    log.handshakeFailed(QStringLiteral("wrong version number"), QHostAddress(QStringLiteral("10.0.0.2")));
    now = 60000;
    // Another reason than before, yet the failure left out at 1000 is counted here: handshake
    // failures are told apart by address, not by their text.
    log.handshakeFailed(QStringLiteral("unknown ca"), a);
    qInstallMessageHandler(previous);
    captured = nullptr;
    QCOMPARE(lines, (QStringList{QStringLiteral("TLS handshake with 10.0.0.1 failed: wrong version number"),
                                 QStringLiteral("refused a request from 10.0.0.1: 400 why"),
                                 QStringLiteral("TLS handshake with 10.0.0.2 failed: wrong version number"),
                                 QStringLiteral("TLS handshake with 10.0.0.1 failed: unknown ca (and 1 more like it from this address in the last minute)")}));
}

void TestRefusalLog::theApiLogsItsRefusals()
{
    Context ctx;
    ctx.Config.HttpToken = QStringLiteral("right-token");
    JobService service(ctx);
    HttpApi api(ctx, service);
    HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/api/v1/jobs");
    r.peer = QHostAddress(QStringLiteral("192.0.2.7"));
    r.authorization = "Bearer wrong-token";
    // Has to stand before the call: the test fails if no such warning arrives. The 401 and the 400
    // below come right after one another, and both are logged because their statuses differ.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^refused a request from 192\\.0\\.2\\.7: 401 ")));
    QCOMPARE(api.handle(r).status, 401);
    r.authorization = "Bearer right-token";
    r.body = "{";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^refused a request from 192\\.0\\.2\\.7: 400 .*malformed JSON")));
    QCOMPARE(api.handle(r).status, 400);
    // What succeeds is not a refusal.
    r.body = R"({"numbers":["0311112222"]})";
    QCOMPARE(api.handle(r).status, 201);
}

QTEST_GUILESS_MAIN(TestRefusalLog)
#include "tst_refusallog.moc"
