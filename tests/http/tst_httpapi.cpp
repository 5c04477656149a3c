// The HTTP receiver on loopback: what it refuses and why, the jobs it makes
// from requests and from Alertmanager's notifications, and its limits.
#include "httpclient.h"
#include "httpreceiver.h"
#include "jobfile.h"
#include "jobjournal.h"
#include "jobservice.h"
#include "jobsidecar.h"
#include "scheduler.h"
#include "simfixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>

namespace {

// The receiver's configured token, and the one send() puts into a request unless a test passes
// another. The constructor of Receiver turns it into a QString with fromLatin1, so it must stay
// within Latin-1. The "wrong token" row of refusals_data holds this text without its last
// character, so both have to be changed together for that row to stay a near miss.
const QByteArray Token = "s3cret-token-for-tests";
// The text the receiver writes into a job's log when its alert group is resolved.
// resolvedAlertStopsItsJob looks for it as a whole entry of logTexts(), not as a part of one, so
// it must match to the last character.
const QString TextAlertResolved = QStringLiteral("アラートが解決されました");

/** An Alertmanager notification of one group (alertname, instance) with one alert per summary. */
QByteArray notification(const QString &status, const QString &groupKey, const QStringList &summaries,
                        const QString &externalUrl = QStringLiteral("http://127.0.0.1:9/"))
{
    // Each alert has the same labels; only the annotations differ. The description is derived from
    // the summary, so "x" gives "details of x", and a test can work out the whole spoken message
    // from its summaries.
    QJsonArray alerts;
    for (const QString &s : summaries)
        alerts.append(QJsonObject{{"status", status},
                                  {"labels", QJsonObject{{"alertname", "DiskFull"}, {"instance", "db1"}}},
                                  {"annotations", QJsonObject{{"summary", s}, {"description", "details of " + s}}}});
    // The labels are fixed while the group key is the caller's: two notifications with different
    // keys carry equal labels, so a test that gets two jobs from them shows that the key alone
    // tells groups apart. "severity" is in the common labels only; alertGroupBecomesOneJob relies
    // on that to see that a job's comment and stored labels come from the group labels.
    const QJsonObject o{{"version", "4"},
                        {"status", status},
                        {"groupKey", groupKey},
                        {"receiver", "quorlin"},
                        {"externalURL", externalUrl},
                        {"groupLabels", QJsonObject{{"alertname", "DiskFull"}, {"instance", "db1"}}},
                        {"commonLabels", QJsonObject{{"alertname", "DiskFull"}, {"instance", "db1"}, {"severity", "page"}}},
                        {"alerts", alerts}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Returns the job's log without the first two space-separated fields of each line, so that tests
// can compare the texts alone. Spaces within the text survive: "A B disk is full" becomes "disk is
// full". Two spaces in a row would count as an empty field between them.
QStringList logTexts(const TJobItem *job)
{
    QStringList out;
    for (const QString &line : job->Log.toStringList())
        out << line.section(u' ', 2);
    return out;
}

/** The receiver of one run on a free loopback port, its scheduler's ticks a minute apart. */
struct Receiver : CallRig
{
    // The order of these members matters. The context and engine come from the base class and so
    // exist first; the receiver takes a reference to the service and must be declared after it.
    // Destruction runs the other way round, so the receiver goes before what it refers to.
    JobService service{ctx};
    Scheduler scheduler{ctx, engine};
    HttpReceiver http{ctx, service};
    quint16 port = 0;

    // Sets up the configuration, connects the service to the scheduler and the engine, and then
    // listens. With start = false it stops short of listening, for tests that must change the
    // address rules or the TLS files first, because those matter when start() is called. The job
    // limits can still be changed afterwards: several tests lower them on a running receiver.
    explicit Receiver(bool start = true)
    {
        ctx.Config.HttpToken = QString::fromLatin1(Token);
        // One named list, written as name=numbers. A notification posted to
        // /api/v1/alerts/prometheus/oncall is called out to these two numbers without any
        // ?numbers= in its address.
        ctx.Config.HttpNumberLists = {QStringLiteral("oncall=0311112222,0322223333")};
        // The two kinds of entry: a whole address, and a domain beginning with '@' that admits the
        // addresses directly in it. The mail rows of refusals_data are built around exactly these
        // two.
        ctx.Config.HttpMailAllowed = {QStringLiteral("ops@example.org"), QStringLiteral("@oncall.example.org")};
        // A job that the service leaves started is made known to the scheduler right away, instead
        // of waiting for its next tick. addedJobIsCalledAtOnce depends on this connection.
        service.setJobStarted([this](TJobItem *) { scheduler.dueNow(); });
        service.setRequestCancel([this] { engine.RequestCancel(); });
        if (start)
            listen();
    }
    // Listens on a port that was free a moment ago and keeps it for send(). QVERIFY2 returns from
    // this function only, so after a failure the calling test runs on with the failure already
    // recorded.
    void listen()
    {
        port = freePort();
        QString error;
        QVERIFY2(http.start(QStringLiteral("127.0.0.1:%1").arg(port), &error), qPrintable(error));
    }
    HttpAnswer send(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                    const QByteArray &token = Token)
    {
        return exchange(port, request(method, path, token, body));
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with a partner named ..._data once per row
// of it. Tests that need a receiver build their own, so jobs and IDs start afresh each time. What
// outlives a test is process-wide: the clock, the logging filter and the folder of certificates,
// of which the first two are put back by the test that changes them.
class TestHttpApi : public QObject
{
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
    void bodyOverTheLimitIsRefusedBeforeItIsRead();
    void listenAddress_data();
    void listenAddress();
    void addedJobHasTheRequestedFields();
    void addedJobIsCalledAtOnce();
    void jobsAreReadBack();
    void unstoredChangeIsAnsweredUnavailable();
    void serviceTellsOfStartedJobs();
    void jobsOverHttpAreLimitedWhateverTheirStatus();
    void finishedJobsOverHttpAreRemoved();
    void alertGroupBecomesOneJob();
    void resolvedAlertStopsItsJob();
    void untrustedTextIsQuotedInTheLog();
    void tokenComparison_data();
    void tokenComparison();
    void httpsWithCertificate();
    void certificateAndKeyChecked_data();
    void certificateAndKeyChecked();
    void silenceFailureGoesIntoTheJobLog();
};

// Each row is one request with the status it must get and a piece of the reason. Only a part of
// the error text is compared, so its wording may grow around that part. A row should be wrong in
// one way only; otherwise it no longer shows which check refused it.
void TestHttpApi::refusals_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    // The body is a complete, acceptable job, so the rows that use it can be refused for their
    // token and for nothing else.
    const QByteArray jobs = "/api/v1/jobs";
    const QByteArray good = R"({"numbers":["0311112222"]})";
    QTest::newRow("no token") << QByteArray("POST") << jobs << QByteArray() << good << 401 << "Authorization";
    // One character too short here and one too long in the next row: neither a prefix of the token
    // nor the token with something after it will do.
    QTest::newRow("wrong token") << QByteArray("POST") << jobs << QByteArray("s3cret-token-for-test") << good << 401 << "Authorization";
    QTest::newRow("token and more") << QByteArray("POST") << jobs << Token + "x" << good << 401 << "Authorization";
    // The token is checked before the path. Without one, an unknown path gets 401 like a known
    // one, so the answer does not reveal which resources exist; with the token, the row "no such
    // resource" gets 404.
    QTest::newRow("unknown resource, no token") << QByteArray("GET") << QByteArray("/etc/passwd") << QByteArray() << QByteArray() << 401 << "Authorization";
    QTest::newRow("malformed JSON") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":)") << 400 << "malformed JSON";
    QTest::newRow("not an object") << QByteArray("POST") << jobs << Token << QByteArray(R"(["0311112222"])") << 400 << "not a JSON object";
    QTest::newRow("unknown field") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":"03","colour":"red"})") << 400 << "'colour' is not a field";
    QTest::newRow("no numbers") << QByteArray("POST") << jobs << Token << QByteArray(R"({"message":"x"})") << 400 << "'numbers' is missing";
    QTest::newRow("number not a text") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":[3]})") << 400 << "'numbers' must hold texts";
    QTest::newRow("fractional interval") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":"03","interval":1.5})") << 400 << "'interval' must be a whole number";
    // A negative number fails the check for a whole number, before the range is looked at. Zero
    // passes that check and is refused by the range instead, as the row "no answer time-out"
    // shows.
    QTest::newRow("negative time-out") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":"03","answerTimeout":-1})") << 400 << "'answerTimeout' must be a whole number";
    // The interval is given in minutes but kept in seconds. 4294967295 minutes would be
    // 257698037700 seconds, far more than a 32-bit int holds, so it has to be refused before the
    // multiplication can wrap round to a small and plausible value.
    QTest::newRow("interval overflows") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":"03","interval":4294967295})") << 400 << "CallInterval of 4294967295 minutes is too large";
    QTest::newRow("start not a date") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":"03","start":"tomorrow"})") << 400 << "'start' must be an ISO 8601 date-time";
    QTest::newRow("status unknown") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":"03","status":"go"})") << 400 << "'status' must be";
    // 70000 characters are well below the limit of the whole body, so it is the comment's own
    // limit that answers, with 400 and not 413.
    QTest::newRow("comment too long") << QByteArray("POST") << jobs << Token
                                      << QByteArray(R"({"numbers":"03","comment":")") + QByteArray(70000, 'a') + "\"}" << 400 << "Comment is too long";
    // Bounds of a job that came over HTTP: none can hold the line, or keep calling, for long.
    const auto job = [](const QByteArray &fields) { return QByteArray(R"({"numbers":"03",)") + fields + '}'; };
    // Builds "01,02,…,21": 21 different numbers of two digits, one more than a job may have. The
    // same text serves the JSON row and, with its commas replaced, the webhook row.
    QByteArray numbers21 = "01";
    for (int i = 2; i <= 21; ++i)
        numbers21 += "," + QByteArray::number(i).rightJustified(2, '0');
    // One second over the bound of 120. The reason names the setting behind the bound, so the
    // sender or the operator can see what would have to be changed.
    QTest::newRow("answer time-out over the bound") << QByteArray("POST") << jobs << Token << job(R"("answerTimeout":121)") << 400 << "Config_HttpMaxAnswerTimeout";
    QTest::newRow("answer time-out of years") << QByteArray("POST") << jobs << Token << job(R"("answerTimeout":2147483647)") << 400 << "'answerTimeout' of 2147483647 seconds is out of range";
    QTest::newRow("no answer time-out") << QByteArray("POST") << jobs << Token << job(R"("answerTimeout":0)") << 400 << "1 to 120 seconds";
    QTest::newRow("message over the bound") << QByteArray("POST") << jobs << Token << job(R"("message":")" + QByteArray(2001, 'a') + '"') << 400 << "Config_HttpMaxMessageLength";
    QTest::newRow("too many numbers") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":")" + numbers21 + "\"}") << 400 << "'numbers' holds 21 numbers, at most 20";
    QTest::newRow("interval 0") << QByteArray("POST") << jobs << Token << job(R"("interval":0)") << 400 << "'interval' must be at least 1 minute";
    QTest::newRow("opening count without end") << QByteArray("POST") << jobs << Token << job(R"("openingCount":2147483647,"openingInterval":1)") << 400 << "'openingCount' of 2147483647 is out of range";
    // A count of opening calls needs an interval to go with it. With "openingInterval" left out,
    // five calls would follow one another with no pause, so the request is refused rather than
    // given some interval.
    QTest::newRow("opening calls without a pause") << QByteArray("POST") << jobs << Token << job(R"("openingCount":5)") << 400 << "'openingInterval' must be at least 1 minute";
    QTest::newRow("end in 9999") << QByteArray("POST") << jobs << Token << job(R"("end":"9999-12-31T00:00:00+09:00")") << 400 << "'end' must be at most a year ahead";
    // Each ?numbers= of the webhook is one number: 21 of them.
    QTest::newRow("alert with too many numbers") << QByteArray("POST") << QByteArray("/api/v1/alerts/prometheus?numbers=") + QByteArray(numbers21).replace(',', "&numbers=") << Token
                                                 << notification("firing", "{}:{a}", {"x"}) << 400 << "at most 20";
    // The notice mail goes only to whom the operator allows: the mail account is no relay.
    QByteArray recipients11;
    // p0 to p10, all in the allowed domain, so that only the number of recipients can be the
    // reason for refusing them.
    for (int i = 0; i < 11; ++i)
        recipients11 += (i ? "," : "") + QByteArray("p") + QByteArray::number(i) + "@oncall.example.org";
    // The first recipient is allowed and the second is not. One outside address refuses the whole
    // request, rather than being dropped from the list, and the reason names that address alone.
    QTest::newRow("mail to an outside address") << QByteArray("POST") << jobs << Token << job(R"("noticeMail":"ops@example.org, x@evil.example")")
                                                << 400 << "names \"x@evil.example\", to whom the receiver may not send mail";
    // The domain begins with an allowed one but goes on after it. A comparison that only looked
    // for the allowed text somewhere in the address would let it pass.
    QTest::newRow("mail to a look-alike domain") << QByteArray("POST") << jobs << Token << job(R"("noticeMail":"a@oncall.example.org.evil.example")")
                                                 << 400 << "Config_HttpMailAllowed";
    // The domain ends with the allowed one but has a label in front. The part after '@' must equal
    // the entry, so allowing a domain does not allow its sub-domains.
    QTest::newRow("mail to a sub-domain") << QByteArray("POST") << jobs << Token << job(R"("noticeMail":"a@x.oncall.example.org")")
                                          << 400 << "Config_HttpMailAllowed";
    QTest::newRow("mail to 11 recipients") << QByteArray("POST") << jobs << Token << job(R"("noticeMail":")" + recipients11 + '"')
                                           << 400 << "names 11 recipients, at most 10";
    // The raw string holds a real line break within the JSON text. It gets past the JSON parser,
    // as the expected reason is that of the field and not "malformed JSON", so the check of the
    // address itself has to catch it.
    QTest::newRow("mail address with a header") << QByteArray("POST") << jobs << Token << job(R"("noticeMail":"ops@example.org
Bcc: x@evil.example")")
                                                << 400 << "'noticeMail' cannot be read";
    // Numbers are numbers: nothing of a number becomes a header line of the INVITE.
    QTest::newRow("SIP headers in a number") << QByteArray("POST") << jobs << Token
                                             << QByteArray(R"({"numbers":["sip:x@host?Subject=a%0D%0AX-Injected:%20b&P-Asserted-Identity=sip:boss@corp"]})")
                                             << 400 << "URI headers ('?…') are not allowed";
    // In SIP, maddr gives the address to which the request is really sent, whatever the host part
    // says. The number shown to the operator would then not be the place that is called.
    QTest::newRow("SIP parameter in a number") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":"sip:x@host;maddr=192.0.2.1"})")
                                               << 400 << "the parameter 'maddr' is not allowed";
    // %0A is a line feed once the URI is decoded. Looking for plain control characters in the
    // undecoded text would miss it.
    QTest::newRow("encoded line break in a number") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":"sip:a%0Ab@host"})")
                                                    << 400 << "encoded control character (%0A)";
    // The text is split at the space, so the reason names "call", the first piece that is not a
    // number, and not the whole text.
    QTest::newRow("letters for a number") << QByteArray("POST") << jobs << Token << QByteArray(R"({"numbers":"call me"})") << 400 << "\"call\" is not a number";
    // The address is encoded twice. Decoding the query once turns %3F into '?', %250D%250A into
    // %0D%0A and %2520 into %20, which leaves the same kind of URI as in the JSON row above. The
    // numbers must therefore be checked after the query is decoded.
    QTest::newRow("SIP headers through the webhook") << QByteArray("POST")
                                                     << QByteArray("/api/v1/alerts/prometheus?numbers=sip:x@host%3FSubject%3Da%250D%250AX-Injected:%2520b")
                                                     << Token << notification("firing", "{}:{a}", {"x"}) << 400 << "URI headers ('?…') are not allowed";
    QTest::newRow("no such resource") << QByteArray("GET") << QByteArray("/api/v2/jobs") << Token << QByteArray() << 404 << "no such resource";
    QTest::newRow("stop of no job") << QByteArray("POST") << QByteArray("/api/v1/jobs/77/stop") << Token << QByteArray() << 404 << "no job 77";
    QTest::newRow("stop of no number") << QByteArray("POST") << QByteArray("/api/v1/jobs/x/stop") << Token << QByteArray() << 404 << "no job x";
    QTest::newRow("remove no job") << QByteArray("DELETE") << QByteArray("/api/v1/jobs/nothing") << Token << QByteArray() << 404 << "no job nothing";
    QTest::newRow("wrong method") << QByteArray("DELETE") << jobs << Token << QByteArray() << 405 << "takes GET, POST";
    QTest::newRow("no such folder") << QByteArray("GET") << QByteArray("/api/v1/jobs?folder=trash") << Token << QByteArray() << 400 << "no folder trash";
    QTest::newRow("page limit 0") << QByteArray("GET") << QByteArray("/api/v1/jobs?limit=0") << Token << QByteArray() << 400 << "'limit' must be a whole number from 1 to 1000";
    QTest::newRow("page limit not a number") << QByteArray("GET") << QByteArray("/api/v1/jobs?limit=ten") << Token << QByteArray() << 400 << "'limit' must be";
    // A cursor that names no job is an error. An empty page would look like the end of the
    // listing, and the reader would miss the rest without noticing.
    QTest::newRow("page after no job") << QByteArray("GET") << QByteArray("/api/v1/jobs?after=gone") << Token << QByteArray() << 400 << "no job gone in the listing";
    QTest::newRow("show no job") << QByteArray("GET") << QByteArray("/api/v1/jobs/nothing") << Token << QByteArray() << 404 << "no job nothing";
    // Replaces the quoted "4" of the version, the only such text in the notification, and leaves
    // everything else acceptable.
    QTest::newRow("alert of another version") << QByteArray("POST") << QByteArray("/api/v1/alerts/prometheus?numbers=03") << Token
                                              << notification("firing", "{}:{a}", {"x"}).replace("\"4\"", "\"3\"") << 400 << "payload version '3'";
    // The list of alerts holds an empty object rather than nothing, so that the missing key is
    // what the request is refused for.
    QTest::newRow("alert without group key") << QByteArray("POST") << QByteArray("/api/v1/alerts/prometheus?numbers=03") << Token
                                             << QByteArray(R"({"version":"4","status":"firing","alerts":[{}]})") << 400 << "'groupKey' is missing";
    QTest::newRow("alert labels not texts") << QByteArray("POST") << QByteArray("/api/v1/alerts/prometheus?numbers=03") << Token
                                            << QByteArray(R"({"version":"4","status":"firing","groupKey":"k","groupLabels":{"a":1},"alerts":[{}]})") << 400 << "is not a text";
    QTest::newRow("alert without numbers") << QByteArray("POST") << QByteArray("/api/v1/alerts/prometheus") << Token
                                           << notification("firing", "{}:{a}", {"x"}) << 400 << "no numbers to call";
    // The list's name is part of the path, so an unknown one is a missing resource, 404. The row
    // before names no list and gives no numbers either, which is a faulty request, 400.
    QTest::newRow("alert for an unknown list") << QByteArray("POST") << QByteArray("/api/v1/alerts/prometheus/nobody") << Token
                                               << notification("firing", "{}:{a}", {"x"}) << 404 << "no number list named 'nobody'";
}

void TestHttpApi::refusals()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, reason);
    // A new receiver for each row: the counts compared at the end are then those this one request
    // left behind.
    Receiver r;
    const HttpAnswer a = r.send(method, path, body, token);
    QCOMPARE(a.status, status);
    QVERIFY2(a.error().contains(reason), qPrintable(a.error()));
    // HTTP requires these headers with their statuses: a 401 must say which scheme to use, and a
    // 405 which methods the resource takes.
    if (status == 401)
        QVERIFY(a.head.contains("WWW-Authenticate: Bearer"));
    if (status == 405)
        QVERIFY(a.head.contains("Allow: GET, POST"));
    // A refused request changes nothing, and uses up no ID.
    QCOMPARE(r.ctx.OutboxJobs.Count(), 0);
    QCOMPARE(r.ctx.OutboxJobs.NextID(), 0);
}

void TestHttpApi::bodyOverTheLimitIsRefusedBeforeItIsRead()
{
    Receiver r;
    // Refused before the API sees them, and logged all the same, once a minute per status and address.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^refused a request from 127\\.0\\.0\\.1: 413 the body is 1048577 bytes")));
    // ignoreMessage() also fails the test if the message does not come. Three requests below are
    // refused with 413 and one with 411, yet one line of each is expected: the later 413s come
    // from the same address within the minute and are not logged again. The pattern above
    // therefore has to fit the first of them, with its 1048577 bytes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^refused a request from 127\\.0\\.0\\.1: 411 ")));
    // Only the head is sent: the answer comes without waiting for the body.
    const QByteArray head = "POST /api/v1/jobs HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + Token
        + "\r\nContent-Length: 1048577\r\n\r\n";
    HttpAnswer a = exchange(r.port, head);
    QCOMPARE(a.status, 413);
    // The connection must be closed after such an answer. If it were kept, bytes of the unread
    // body could be taken for the start of the next request.
    QVERIFY(a.closed);
    // Even without the token: the size is refused before anything else.
    a = exchange(r.port, "POST /x HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n");
    QCOMPARE(a.status, 413);
    // A body without a length could grow without end.
    a = exchange(r.port, "POST /api/v1/jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
    QCOMPARE(a.status, 411);
    // A body just over the limit, sent whole in one go.
    a = exchange(r.port, request("POST", "/api/v1/jobs", Token, QByteArray(HttpServer::MaxBodyBytes + 1, ' ')));
    // Here the whole body is on its way while the server refuses it, so the client must still get
    // the answer although it was sending until then.
    QCOMPARE(a.status, 413);
    // One at the limit is read, and answered on its own merits.
    QByteArray full = R"({"numbers":"0311112222"})";
    // Spaces after the closing brace are valid JSON, so the text can be padded to an exact length:
    // its own 24 bytes and MaxBodyBytes - 24 spaces. Together with the request one byte longer,
    // this pins down the limit from both sides.
    full += QByteArray(HttpServer::MaxBodyBytes - full.size(), ' ');
    a = exchange(r.port, request("POST", "/api/v1/jobs", Token, full));
    QCOMPARE(a.status, 201);
    // The server goes on serving.
    QCOMPARE(r.send("POST", "/api/v1/jobs", R"({"numbers":"03"})").status, 201);
}

// "%1" stands for the port, which listenAddress() fills in for each attempt. The row without a
// port has no such mark.
void TestHttpApi::listenAddress_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<bool>("allowPlain");
    QTest::addColumn<QString>("problem"); // empty: it listens

    QTest::newRow("loopback") << "127.0.0.1:%1" << false << "";
    QTest::newRow("loopback by name") << "localhost:%1" << false << "";
    QTest::newRow("IPv6 loopback") << "[::1]:%1" << false << "";
    QTest::newRow("every address without TLS") << "0.0.0.0:%1" << false << "needs TLS";
    QTest::newRow("every address, plain allowed") << "0.0.0.0:%1" << true << "";
    QTest::newRow("no port") << "127.0.0.1" << false << "no port";
    QTest::newRow("host name") << "example.org:%1" << false << "must be an IP address";
    QTest::newRow("path") << "127.0.0.1:%1/api" << false << "malformed";
}

void TestHttpApi::listenAddress()
{
    QFETCH(QString, listen);
    QFETCH(bool, allowPlain);
    QFETCH(QString, problem);
    // Built without listening, since whether plain HTTP is allowed has to be set before start()
    // judges the address.
    Receiver r(false);
    r.ctx.Config.HttpAllowPlain = allowPlain;
    quint16 port = 0;
    QString error;
    bool listening = false;
    // Tests run side by side: another may take the free port before this one
    // binds it (here on every address), so a row that should listen tries a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freePort();
        error.clear();
        // arg() is called only if there is a place for the port; on a text without one, Qt would
        // print a warning and return it unchanged.
        listening = r.http.start(listen.contains(u'%') ? listen.arg(port) : listen, &error);
        // A row that expects a refusal is decided by its first attempt: trying again could only
        // hide the error it is about. The other rows end at the first success or after five ports.
        if (listening || !problem.isEmpty())
            break;
    }
    QCOMPARE(listening, problem.isEmpty());
    QVERIFY2(error.contains(problem), qPrintable(error));
    if (listening)
        QCOMPARE(r.http.port(), port);
}

void TestHttpApi::addedJobHasTheRequestedFields()
{
    Receiver r;
    // Within the bounds of a job that came over HTTP: an end less than a year ahead.
    const QDateTime start = QDateTime::currentDateTime().addDays(1).toOffsetFromUtc(9 * 3600);
    // The ISO format drops the milliseconds. The job's times are therefore compared below with
    // these texts read back, and not with start itself, which may lie up to a second later.
    const QString startText = start.toString(Qt::ISODate), endText = start.addDays(1).toString(Qt::ISODate);
    // Both times are given to arg() in one call, which fills %1 and %2 in a single pass, so
    // nothing within the first text can be mistaken for a place mark.
    const HttpAnswer a = r.send("POST", "/api/v1/jobs",
                                QStringLiteral(R"({"comment":"サーバー室","numbers":["0311112222","0322223333"],"message":"温度が高すぎます",
                                   "start":"%1","end":"%2","interval":15,
                                   "answerTimeout":40,"noticeMail":"ops@example.org","status":"pause"})").arg(startText, endText).toUtf8());
    QCOMPARE(a.status, 201);
    // The fallback is -1 because IDs start at 0: with the usual fallback of 0, an answer without
    // an "id" would look like the first job.
    const TJobItem *job = r.ctx.OutboxJobs.FindByID(a.json().value("id").toInt(-1));
    QVERIFY(job);
    QCOMPARE(job->Comment.toString(), QStringLiteral("サーバー室"));
    QCOMPARE(job->NumberList.toStringList(), (QStringList{"0311112222", "0322223333"}));
    QCOMPARE(job->SpeechMessage.toString(), QStringLiteral("温度が高すぎます"));
    QCOMPARE(fromTDateTime(job->StartTime), QDateTime::fromString(startText, Qt::ISODate));
    QCOMPARE(fromTDateTime(job->EndTime), QDateTime::fromString(endText, Qt::ISODate));
    // Minutes in the request, seconds in the job: 15 becomes 900. The answer time-out below is in
    // seconds on both sides.
    QCOMPARE(job->CallInterval, 15 * 60);
    QCOMPARE(job->OffHookTimeOut, 40);
    // No field of the request switches the notice on; giving an address for it does.
    QVERIFY(job->EnableEndingNotice);
    QCOMPARE(job->Status, jsPause);
    QCOMPARE(job->Extra.value("origin").toString(), QStringLiteral("http"));

    // Left out: started now, with the window's defaults for a new job.
    const HttpAnswer b = r.send("POST", "/api/v1/jobs", R"({"numbers":"0311112222"})");
    QCOMPARE(b.status, 201);
    const TJobItem *plain = r.ctx.OutboxJobs.FindByID(b.json().value("id").toInt(-1));
    QVERIFY(plain);
    QCOMPARE(plain->Status, jsStart);
    // A domain of the allowed list takes any address of its own, in any case.
    QCOMPARE(r.send("POST", "/api/v1/jobs", R"({"numbers":"03","noticeMail":"Ops@Example.org, b@ONCALL.example.org"})").status, 201);
    // Compared with the configuration rather than with fixed numbers, so the test holds whatever
    // the defaults are.
    QCOMPARE(plain->CallInterval, r.ctx.Config.CallInterval);
    QCOMPARE(plain->OffHookTimeOut, r.ctx.Config.OffHookTimeOut);
    // These times count in days, so a difference times SecondsPerDay gives seconds. The start may
    // be up to a minute old, which leaves room for a slow machine.
    QVERIFY(qAbs(plain->StartTime - Now()) * SecondsPerDay < 60);
    // ElapsedLimit is in hours, so dividing by 24 gives days: a limit of 12 would put the end 0.5
    // after the start. The difference is allowed to be under a second, as fractions of a day are
    // not exact.
    QVERIFY(qAbs(plain->EndTime - plain->StartTime - r.ctx.Config.ElapsedLimit / 24.0) * SecondsPerDay < 1);
}

void TestHttpApi::addedJobIsCalledAtOnce()
{
    // The ticks are a minute apart: only the job's arrival can start its call now.
    Receiver r;
    // Both timers are set to 60 seconds, far beyond the 10 seconds waited for the call below. If
    // the arrival of the job did not wake the scheduler, the test would time out instead of
    // passing by way of a tick.
    r.scheduler.JobTimer().setInterval(60000);
    r.scheduler.QueueTimer().setInterval(60000);
    r.scheduler.start();
    const HttpAnswer a = r.send("POST", "/api/v1/jobs", R"({"numbers":"0311112222"})");
    QCOMPARE(a.status, 201);
    const TJobItem *job = r.ctx.OutboxJobs.FindByID(a.json().value("id").toInt(-1));
    QVERIFY(job);
    // The waiting runs the event loop, in which the scheduler and the engine do their work; a
    // plain sleep would see no call at all.
    QTRY_COMPARE_WITH_TIMEOUT(job->CallCount, 1, 10000);
    // The call may still be under way, so the run is told to end before the receiver and its
    // context are destroyed.
    r.ctx.RequestTerminate();
}

void TestHttpApi::jobsAreReadBack()
{
    Receiver r;
    const HttpAnswer added = r.send("POST", "/api/v1/jobs", R"({"comment":"読む","numbers":"0311112222","status":"pause"})");
    QCOMPARE(added.status, 201);
    const int id = added.json().value("id").toInt(-1);
    r.ctx.WriteLog(r.ctx.OutboxJobs.FindByID(id), QStringLiteral("一行目"));
    r.ctx.OutboxJobs.NewItem(); // one of the window's

    HttpAnswer a = r.send("GET", "/api/v1/jobs?folder=outbox");
    QCOMPARE(a.status, 200);
    const QJsonArray jobs = a.json().value("jobs").toArray();
    // Jobs of the window are listed too, not only those that came over HTTP.
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs.at(0)["comment"].toString(), QStringLiteral("読む"));
    QCOMPARE(r.send("GET", "/api/v1/jobs?folder=queue").json().value("jobs").toArray().size(), 0);
    QVERIFY(a.json().value("next").isNull());
    // One job a page: the first page's cursor leads to the second, the last.
    const HttpAnswer first = r.send("GET", "/api/v1/jobs?folder=outbox&limit=1");
    // "next" is the reference of the last job on the page, and "after" continues behind it. It is
    // null when nothing follows, so a reader can go on until then without fetching an empty page.
    // The cursor is percent-encoded because it goes into a query.
    QCOMPARE(first.json().value("jobs").toArray().size(), 1);
    const QString next = first.json().value("next").toString();
    QCOMPARE(next, jobs.at(0)["reference"].toString());
    const HttpAnswer second = r.send("GET", "/api/v1/jobs?folder=outbox&limit=1&after=" + QUrl::toPercentEncoding(next));
    QCOMPARE(second.json().value("jobs").toArray(), QJsonArray{jobs.at(1)});
    QVERIFY(second.json().value("next").isNull());

    a = r.send("GET", "/api/v1/jobs/" + QByteArray::number(id));
    QCOMPARE(a.status, 200);
    const QJsonObject job = a.json();
    QCOMPARE(job["id"].toInt(), id);
    QCOMPARE(job["statusName"].toString(), QStringLiteral("jsPause"));
    QCOMPARE(job["exitCodeName"].toString(), QStringLiteral("jeNone"));
    // Only the end of the line is compared, since the log puts other fields in front of the text.
    QVERIFY2(job["log"].toArray().first().toString().endsWith(QStringLiteral("一行目")), a.body.constData());
    // Named by its reference, when it has one, the same job.
    if (const QString reference = added.json().value("reference").toString(); !reference.isEmpty())
        QCOMPARE(r.send("GET", "/api/v1/jobs/" + reference.toUtf8()).json()["id"].toInt(), id);
}

// A job that cannot be made durable is not accepted: 503 with the reason, and no job.
void TestHttpApi::unstoredChangeIsAnsweredUnavailable()
{
    Receiver r;
    QTemporaryDir dir;
    // The folder "missing" is not created, so no journal can be written there. replay() already
    // warns of it, which shows that the set-up fails as intended before any request is sent.
    const QString jobFile = dir.filePath(QStringLiteral("missing/Quorlin.job"));
    JobJournal journal(r.ctx, jobFile);
    QVERIFY(!journal.replay().warning.isEmpty());
    r.ctx.Journal = &journal;
    for (const auto &[target, body] : {std::pair<QByteArray, QByteArray>{"/api/v1/jobs", R"({"numbers":"03"})"},
                                       {"/api/v1/alerts/prometheus?numbers=03", notification("firing", "{}:{a}", {"x"})}}) {
        // Both ways of making a job are tried, the API and the webhook, as either must wait for
        // the journal before it answers. The reason names the journal's file, so the operator
        // knows where to look.
        const HttpAnswer a = r.send("POST", target, body);
        QCOMPARE(a.status, 503);
        QVERIFY2(a.error().contains(JobJournal::path(jobFile)), a.body.constData());
    }
    QCOMPARE(r.ctx.OutboxJobs.Count(), 0);
    // The journal was declared after the receiver and is destroyed before it. Without this line
    // the context would be left with a pointer to an object that is gone.
    r.ctx.Journal = nullptr;
}

void TestHttpApi::serviceTellsOfStartedJobs()
{
    // Both doors go through the service: a job it leaves started is handed on, whichever door it came through.
    Context ctx;
    JobService service(ctx);
    QList<int> started;
    service.setJobStarted([&started](TJobItem *job) { started << job->ID(); });
    JobItemParams p;
    p.NumberList = QStringLiteral("0311112222");
    p.StartTime = Now();
    // Times count in days, so the job ends one day after its start.
    p.EndTime = p.StartTime + 1;
    p.Status = jsPause;
    const int paused = service.addJob(p)->ID();
    // A paused job is stored but not announced. Announcing depends on the status the change leaves
    // behind, which is why editing the same job to jsStart does announce it.
    QVERIFY(started.isEmpty());
    p.Status = jsStart;
    QVERIFY(service.editJob(paused, p));
    const int added = service.addJob(p)->ID();
    // One entry for each change, in the order of the changes: an edit that starts the job counts
    // just like a new job, and neither is announced twice.
    QCOMPARE(started, (QList<int>{paused, added}));
}

void TestHttpApi::jobsOverHttpAreLimitedWhateverTheirStatus()
{
    Receiver r;
    r.ctx.Config.HttpMaxJobs = 2;
    // Posted stopped, it takes room all the same.
    const HttpAnswer first = r.send("POST", "/api/v1/jobs", R"({"numbers":"01","status":"stop"})");
    QCOMPARE(first.status, 201);
    const HttpAnswer second = r.send("POST", "/api/v1/jobs", R"({"numbers":"02","status":"pause"})");
    QCOMPARE(second.status, 201);
    // Jobs made in the window do not count.
    r.ctx.OutboxJobs.NewItem()->Status = jsStart;
    HttpAnswer a = r.send("POST", "/api/v1/jobs", R"({"numbers":"03"})");
    QCOMPARE(a.status, 429);
    QVERIFY2(a.error().contains("Config_HttpMaxJobs"), qPrintable(a.error()));
    // The webhook shares the limit with the API: alerts cannot make more jobs than requests can.
    QCOMPARE(r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("firing", "{}:{a}", {"x"})).status, 429);
    QCOMPARE(r.ctx.OutboxJobs.Count(), 3);

    // Stopping makes no room; removing does. An open job is not removed.
    const QByteArray paused = "/api/v1/jobs/" + second.json().value("reference").toString().toUtf8();
    a = r.send("DELETE", paused);
    // A paused job is still open. Deleting it is refused with 409 and leaves it as it was, so the
    // two steps of stopping and removing have to come in this order.
    QCOMPARE(a.status, 409);
    QVERIFY2(a.error().contains("stop it first"), qPrintable(a.error()));
    a = r.send("POST", paused + "/stop");
    QCOMPARE(a.json().value("stopped").toBool(), true);
    QCOMPARE(a.json().value("reference").toString(), second.json().value("reference").toString());
    QCOMPARE(r.send("POST", "/api/v1/jobs", R"({"numbers":"04"})").status, 429);
    a = r.send("DELETE", paused);
    QCOMPARE(a.status, 200);
    QCOMPARE(a.json().value("removed").toBool(), true);
    QCOMPARE(r.send("GET", paused).status, 404);
    // Now there is room again. The outbox holds the first posted job at 0, the window's at 1 and
    // this new one at 2, and that is why Items(1) below is the window's.
    QCOMPARE(r.send("POST", "/api/v1/jobs", R"({"numbers":"04"})").status, 201);
    // The window's job is the operator's to remove.
    TJobItem *windows = r.ctx.OutboxJobs.Items(1);
    // Stopped beforehand, so that being open cannot be the reason for the refusal; only where the
    // job came from is left.
    windows->Status = jsStop;
    a = r.send("DELETE", "/api/v1/jobs/" + QByteArray::number(windows->ID()));
    QCOMPARE(a.status, 409);
    QVERIFY2(a.error().contains("was not created over HTTP"), qPrintable(a.error()));
    QCOMPARE(r.ctx.OutboxJobs.Count(), 3);
}

void TestHttpApi::finishedJobsOverHttpAreRemoved()
{
    Receiver r;
    r.ctx.Config.HttpMaxFinished = 3;
    r.ctx.Config.HttpKeepDays = 30;
    QStringList references;
    for (int i = 0; i < 5; ++i) {
        const HttpAnswer a = r.send("POST", "/api/v1/jobs", R"({"numbers":"01","status":"pause"})");
        QCOMPARE(a.status, 201);
        references << a.json().value("reference").toString();
    }
    TJobItem *window = r.ctx.SentJobs.NewItem(); // the window's: never removed here
    // Finished, in the order they were posted.
    for (const QString &reference : std::as_const(references)) {
        TJobItem *job = JobSidecar::findByReference(r.ctx, reference);
        // Does what the end of a call would do: gives the job a result and moves it to the sent
        // folder. The order of these moves decides which jobs count as finished first.
        job->ExitCode = jeReceiver;
        job->SetJob(&r.ctx.SentJobs);
    }
    // Beyond the cap, the first finished go at the next request.
    QCOMPARE(r.send("GET", "/api/v1/jobs?folder=sent").json().value("jobs").toArray().size(), 4);
    // Five finished jobs and a cap of three: 0 and 1 are gone, 2 to 4 remain. With the window's
    // job, which the cap does not count, that makes the four listed above.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(JobSidecar::findByReference(r.ctx, references.at(i)) != nullptr, i >= 2);
    // After the days kept, the rest go too.
    const TDateTime later = Now() + 31;
    // The clock is set to 31 days ahead, one more than is kept. It belongs to the whole process,
    // so it is put back straight after the request and before anything is compared: a failed
    // comparison leaves the function, and later tests would run in the future.
    setClock([later] { return later; });
    const HttpAnswer a = r.send("GET", "/api/v1/jobs?folder=sent");
    setClock({});
    QCOMPARE(a.json().value("jobs").toArray().size(), 1);
    QCOMPARE(r.ctx.SentJobs.Items(0), window);
    // A finished job is removed on request.
    r.ctx.Config.HttpMaxFinished = 10;
    // With the cap raised to 10, neither it nor the age can take this job away, so it is the
    // DELETE that removes it.
    const HttpAnswer b = r.send("POST", "/api/v1/jobs", R"({"numbers":"01","status":"stop"})");
    TJobItem *job = r.ctx.OutboxJobs.FindByID(b.json().value("id").toInt());
    job->ExitCode = jeCaller;
    job->SetJob(&r.ctx.SentJobs);
    QCOMPARE(r.send("DELETE", "/api/v1/jobs/" + b.json().value("reference").toString().toUtf8()).status, 200);
    QCOMPARE(r.ctx.SentJobs.Count(), 1);
}

void TestHttpApi::alertGroupBecomesOneJob()
{
    Receiver r;
    const QByteArray firing = notification("firing", "{}:{alertname=\"DiskFull\"}", {"ディスクがいっぱいです", "ログが書けません"});
    HttpAnswer a = r.send("POST", "/api/v1/alerts/prometheus?numbers=sip:100@127.0.0.1&numbers=0311112222", firing);
    QCOMPARE(a.status, 201);
    const int id = a.json().value("id").toInt(-1);
    const TJobItem *job = r.ctx.OutboxJobs.FindByID(id);
    QVERIFY(job);
    // The labels of the group, without the "severity" that only the common labels have.
    QCOMPARE(job->Comment.toString(), QStringLiteral("alertname=DiskFull, instance=db1"));
    // One line per alert, the summary and then the description, joined by CR LF in the order of
    // the notification.
    QCOMPARE(job->SpeechMessage.toString(),
             QStringLiteral("ディスクがいっぱいです details of ディスクがいっぱいです\r\nログが書けません details of ログが書けません"));
    QCOMPARE(job->NumberList.toStringList(), (QStringList{"sip:100@127.0.0.1", "0311112222"}));
    QCOMPARE(job->Status, jsStart);
    // Key, source and labels are kept with the job. A later notification has to be matched to it
    // by its key, and the silence needs to know where the alert came from.
    QCOMPARE(job->Extra.value("alertGroupKey").toString(), QStringLiteral("{}:{alertname=\"DiskFull\"}"));
    QCOMPARE(job->Extra.value("alertSource").toString(), QStringLiteral("http://127.0.0.1:9/"));
    QCOMPARE(job->Extra.value("alertLabels").toMap(), (QVariantMap{{"alertname", "DiskFull"}, {"instance", "db1"}}));

    // Repeated while it fires, also for the named list: nothing changes.
    const QByteArray before = JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs);
    // The repetition names other numbers than the first notification. The job keeps those it has:
    // both folders are compared in their stored form, so a change to any stored field would show,
    // not just a second job.
    a = r.send("POST", "/api/v1/alerts/prometheus/oncall", firing);
    QCOMPARE(a.status, 200);
    QCOMPARE(a.json().value("id").toInt(), id);
    // The fallback is true, so an answer without "created" fails here instead of passing for
    // false.
    QCOMPARE(a.json().value("created").toBool(true), false);
    QCOMPARE(JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs), before);

    // Another group is another job; a named list gives its numbers.
    a = r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("firing", "{}:{alertname=\"Other\"}", {"x"}));
    QCOMPARE(a.status, 201);
    QCOMPARE(r.ctx.OutboxJobs.FindByID(a.json().value("id").toInt())->NumberList.toStringList(),
             (QStringList{"0311112222", "0322223333"}));

    // A group of many alerts is read out in part.
    QStringList many;
    for (int i = 0; i < 25; ++i)
        many << QStringLiteral("alert %1").arg(i);
    a = r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("firing", "{}:{alertname=\"Many\"}", many));
    QCOMPARE(a.status, 201);
    const QString speech = r.ctx.OutboxJobs.FindByID(a.json().value("id").toInt())->SpeechMessage.toString();
    // 25 alerts, of which 10 are read out. These 10 lines and the closing sentence make 11 lines
    // with 10 breaks between them, and the sentence gives the remaining 25 - 10 = 15.
    QCOMPARE(speech.count(QStringLiteral("\r\n")), 10);
    QVERIFY2(speech.endsWith(QStringLiteral("ほか15件のアラートがあります。")), qPrintable(speech));
}

void TestHttpApi::resolvedAlertStopsItsJob()
{
    Receiver r;
    const QString key = QStringLiteral("{}:{alertname=\"DiskFull\"}");
    HttpAnswer a = r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("firing", key, {"x"}));
    QCOMPARE(a.status, 201);
    TJobItem *job = r.ctx.OutboxJobs.FindByID(a.json().value("id").toInt(-1));
    QVERIFY(job);
    // Its copy is in the queue, not yet called.
    r.ctx.SendQueue.Enqueue(job);
    // Another group stays as it is.
    a = r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("firing", key + "x", {"y"}));
    // This group's key begins with the whole of the first one's. If keys were compared by their
    // beginning, resolving the first group would stop this job as well.
    TJobItem *other = r.ctx.OutboxJobs.FindByID(a.json().value("id").toInt(-1));

    a = r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("resolved", key, {"x"}));
    QCOMPARE(a.status, 200);
    QCOMPARE(a.json().value("stopped").toArray(), QJsonArray{job->ID()});
    QCOMPARE(job->Status, jsStop);
    QCOMPARE(job->ExitCode, jeCaller);
    QVERIFY2(logTexts(job).contains(TextAlertResolved), qPrintable(logTexts(job).join(u'\n')));
    // The queue holds a copy of its own. Stopping only the job in the outbox would leave the copy
    // waiting, and it would still be called.
    QCOMPARE(r.ctx.SendQueue.Items(0)->Status, jsStop);
    QCOMPARE(other->Status, jsStart);
    QCOMPARE(other->ExitCode, jeNone);

    // Resolved again (Alertmanager may repeat it): nothing more happens.
    const int lines = job->Log.size();
    a = r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("resolved", key, {"x"}));
    QCOMPARE(a.status, 200);
    QCOMPARE(a.json().value("stopped").toArray().size(), 0);
    // The job is already stopped, so the repetition finds nothing to do and writes no second line
    // into its log.
    QCOMPARE(job->Log.size(), lines);

    // The group firing again later is a new job.
    a = r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("firing", key, {"x"}));
    QCOMPARE(a.status, 201);
    // A stopped job keeps its group key but no longer answers for the group. Otherwise an alert
    // that comes back would be taken for a repetition, and nobody would be called.
    QVERIFY(a.json().value("id").toInt() != job->ID());
}

void TestHttpApi::untrustedTextIsQuotedInTheLog()
{
    // A group key with a line break cannot forge a line of the program's log.
    // The receiver's info lines are on for this test only.
    // The filter runs at once on every category: the one it follows must be known before.
    static QLoggingCategory::CategoryFilter previous = nullptr;
    // Passing nullptr brings back Qt's own filter and returns the one that was in place. The
    // variable is static because the filter is a plain function pointer: the lambda cannot capture
    // anything, yet has to reach it.
    previous = QLoggingCategory::installFilter(nullptr);
    QLoggingCategory::installFilter([](QLoggingCategory *category) {
        previous(category);
        if (qstrcmp(category->categoryName(), "quorlin.http") == 0)
            category->setEnabled(QtInfoMsg, true);
    });
    // Runs however the test is left, including by a failed comparison, so the extra lines do not
    // turn up in later tests.
    const auto restore = qScopeGuard([] { QLoggingCategory::installFilter(previous); });
    Receiver r;
    const QString key = QStringLiteral("{}:{a}\nquorlin.http: job 7 stopped by the operator");
    QTest::ignoreMessage(QtInfoMsg, "alert group \"{}:{a}\\nquorlin.http: job 7 stopped by the operator\" became job 0");
    QCOMPARE(r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("firing", key, {"x"})).status, 201);
    // In the expected text "\\n" is a backslash and an 'n': the line break of the key is written
    // out as two characters and the message stays on one line. The job is number 0 because it is
    // the first of a new receiver.
    QTest::ignoreMessage(QtInfoMsg, "alert group \"{}:{a}\\nquorlin.http: job 7 stopped by the operator\" resolved; jobs stopped: [0]");
    QCOMPARE(r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("resolved", key, {"x"})).status, 200);
}

// Calls the comparison directly with the header's value, without a server in between. The scheme's
// name may be in any case, as HTTP has it; the token must match exactly, neither shorter nor
// longer.
void TestHttpApi::tokenComparison_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exact") << QByteArray("Bearer abc") << "abc" << true;
    QTest::newRow("scheme in any case") << QByteArray("bEARER abc") << "abc" << true;
    QTest::newRow("prefix") << QByteArray("Bearer ab") << "abc" << false;
    QTest::newRow("longer") << QByteArray("Bearer abcd") << "abc" << false;
    QTest::newRow("another scheme") << QByteArray("Basic abc") << "abc" << false;
    QTest::newRow("no token set") << QByteArray("Bearer ") << "" << false;
    QTest::newRow("empty header") << QByteArray() << "abc" << false;
}

void TestHttpApi::tokenComparison()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, token);
    QFETCH(bool, accepted);
    QCOMPARE(HttpApi::authorized(header, token), accepted);
}

void TestHttpApi::httpsWithCertificate()
{
    Receiver r(false);
    QTemporaryDir dir;
    QProcess openssl;
    // Makes a self-signed certificate and its key. -nodes leaves the key without a passphrase, as
    // there is nobody to type one. The test needs the openssl program in the search path and fails
    // at the next check without it.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
                   "-days", "2", "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    r.ctx.Config.HttpCertificate = dir.filePath("cert.pem");
    r.ctx.Config.HttpKey = dir.filePath("key.pem");
    // With TLS, every address may be used; loopback is enough for the test.
    QVERIFY(HttpSettings::exposureProblem(QHostAddress(QStringLiteral("192.0.2.1")), r.ctx.Config).isEmpty());
    // Only now, since the certificate and key have to be in the configuration when the receiver
    // starts.
    r.listen();
    QVERIFY(r.http.isListening());
    const HttpAnswer a = exchange(r.port, request("POST", "/api/v1/jobs", Token, R"({"numbers":"0311112222"})"), true);
    QCOMPARE(a.status, 201);
    // Plain HTTP gets no answer from it, and the operator hears of it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TLS handshake with 127\\.0\\.0\\.1 failed: ")));
    // Status 0 means that no answer came within the three seconds. The count below then shows that
    // the request was not carried out silently either.
    QCOMPARE(exchange(r.port, request("POST", "/api/v1/jobs", Token, R"({"numbers":"03"})"), false, 3000).status, 0);
    QCOMPARE(r.ctx.OutboxJobs.Count(), 1);

    // A key that cannot be read keeps it from listening at all, rather than in the clear.
    Receiver broken(false);
    broken.ctx.Config.HttpCertificate = dir.filePath("cert.pem");
    // The file exists and can be read, but holds a certificate and no key. The refusal is thus
    // about its contents and not about a missing file.
    broken.ctx.Config.HttpKey = dir.filePath("cert.pem");
    QString error;
    QVERIFY(!broken.http.start(QStringLiteral("127.0.0.1:%1").arg(freePort()), &error));
    QVERIFY2(error.contains("no private key"), qPrintable(error));
}

namespace {

/** Two certificates with their keys (EC "a", RSA "b") in a folder of the test run. */
const QTemporaryDir &tlsPairs()
{
    // Both are static: the pairs are made at the first call, shared by all rows and deleted with
    // the folder when the program ends. Making keys anew for each row would only take time.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        // Set before the work is done, so a failed openssl is not started again for each row.
        made = true;
        for (const auto &[name, key] : {std::pair{"a", QStringList{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"}},
                                        std::pair{"b", QStringList{"-newkey", "rsa:2048"}}}) {
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          QStringList{"req", "-x509"} + key
                              + QStringList{"-nodes", "-subj", "/CN=127.0.0.1", "-days", "2", "-keyout",
                                            dir.filePath(QStringLiteral("%1-key.pem").arg(name)), "-out",
                                            dir.filePath(QStringLiteral("%1-cert.pem").arg(name))});
            openssl.waitForFinished(30000);
        }
    }
    return dir;
}

} // namespace

void TestHttpApi::certificateAndKeyChecked_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("refusal"); // empty: it listens

    QTest::newRow("a pair") << "a-cert.pem" << "a-key.pem" << QString();
    QTest::newRow("another pair") << "b-cert.pem" << "b-key.pem" << QString();
    // Each file is readable and valid by itself. Only comparing the two shows the mistake, which
    // would otherwise come to light at the first TLS handshake.
    QTest::newRow("the key of another certificate") << "a-cert.pem" << "b-key.pem" << "is not the key of the certificate";
    QTest::newRow("another key of the same kind") << "b-cert.pem" << "a-key.pem" << "is not the key of the certificate";
    QTest::newRow("the certificate as its key") << "a-cert.pem" << "a-cert.pem" << "no private key";
    QTest::newRow("no certificate") << "missing.pem" << "a-key.pem" << "no certificate can be read";
}

void TestHttpApi::certificateAndKeyChecked()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(QString, refusal);
    const QTemporaryDir &dir = tlsPairs();
    // The last file to be made. If openssl did not deliver it, the test ends here with a plain
    // cause, rather than with a puzzling refusal from the receiver.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("b-key.pem"))));
    Receiver r(false);
    r.ctx.Config.HttpCertificate = dir.filePath(certificate);
    r.ctx.Config.HttpKey = dir.filePath(key);
    QString error;
    const bool started = r.http.start(QStringLiteral("127.0.0.1:%1").arg(freePort()), &error);
    QCOMPARE(started, refusal.isEmpty());
    QVERIFY2(error.contains(refusal), qPrintable(error));
    // A failed start must leave nothing listening, so the return value and the state have to
    // agree.
    QCOMPARE(r.http.isListening(), started);
}

void TestHttpApi::silenceFailureGoesIntoTheJobLog()
{
    Receiver r;
    r.ctx.Config.HttpSilence = true;
    // Nothing listens at the alert's source, which the settings name.
    const QString source = QStringLiteral("http://127.0.0.1:%1/am/").arg(freePort());
    // The source is both the notification's external URL and the address in the settings, so the
    // attempt gets as far as connecting, and it is the connection that fails.
    r.ctx.Config.HttpAlertmanagerUrls = source;
    HttpAnswer a = r.send("POST", "/api/v1/alerts/prometheus/oncall", notification("firing", "k", {"x"}, source));
    TJobItem *job = r.ctx.OutboxJobs.FindByID(a.json().value("id").toInt(-1));
    QVERIFY(job);
    // Must exist before jobFinished() is called, as a spy records only the signals sent after it
    // was made.
    QSignalSpy done(&r.http.silencer(), &AlertSilencer::finished);
    // The operator's stop is no acknowledgement.
    r.http.silencer().jobFinished(job, jeCaller, QStringLiteral("0311112222"));
    // wait() returns false when half a second passes without the signal. That the next call,
    // differing only in its exit code, does send it shows that the code makes the difference.
    QVERIFY(!done.wait(500));
    r.http.silencer().jobFinished(job, jeReceiver, QStringLiteral("0311112222"));
    QVERIFY(done.wait(20000));
    QCOMPARE(done.at(0).at(0).toBool(), false);
    // The failure is written into the log of the job whose call was acknowledged. Only the
    // beginning is compared, because the rest is the network's error text and may vary.
    const QString last = logTexts(job).constLast();
    QVERIFY2(last.startsWith(QStringLiteral("アラートのサイレンスを作成できませんでした: ")), qPrintable(last));
}

// Runs the tests with an event loop, which sockets and timers need, but without a display. The
// .moc file is included below because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestHttpApi)
#include "tst_httpapi.moc"
