// Silences of acknowledged alerts against stand-in Alertmanagers on loopback
// (the program's own HTTP server with a scripted handler): where they go, how
// wide they are, what counts as made, and that they end with their alerts.
#include "alertsilencer.h"
#include "context.h"
#include "httpapi.h"
#include "httpserver.h"
#include "jobservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <functional>
#include <memory>

namespace {

const QByteArray Token = "silencer-token";

/** A stand-in Alertmanager: records every request and answers through `answer`. */
struct FakeAlertmanager
{
    QList<HttpRequest> requests;
    std::function<HttpReply(const HttpRequest &)> answer = [](const HttpRequest &r) {
        HttpReply reply;
        if (r.path == u"/api/v2/silences")
            reply.body = R"({"silenceID":"sil-1"})";
        else if (r.path == u"/api/v2/alerts")
            reply.body = "[]";
        return reply;
    };
    // Calls through answer at each request, so a test may replace answer after construction. The
    // lambda holds this, so the object must stay where it was built; requests and answer are
    // declared first so that they exist before the server and outlast it.
    HttpServer server{[this](const HttpRequest &r) {
        requests.append(r);
        return answer(r);
    }};

    FakeAlertmanager() { server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }
    QList<HttpRequest> of(const QByteArray &method) const
    {
        QList<HttpRequest> out;
        for (const HttpRequest &r : requests)
            if (r.method == method)
                out.append(r);
        return out;
    }
};

/** The label sets of the matchers of each silence posted to `am`. */
QList<QVariantMap> silencedLabels(const FakeAlertmanager &am)
{
    QList<QVariantMap> out;
    // A body that isn't JSON still adds an empty map, so the list's length remains the number of
    // posts and its order the order of arrival.
    for (const HttpRequest &r : am.of("POST")) {
        QVariantMap m;
        for (const QJsonValue v : QJsonDocument::fromJson(r.body).object().value("matchers").toArray())
            m.insert(v["name"].toString(), v["value"].toString());
        out.append(m);
    }
    return out;
}

QByteArray notification(const QString &version, const QString &externalUrl, const QJsonObject &groupLabels,
                        const QList<QJsonObject> &alertLabels)
{
    QJsonArray alerts;
    for (const QJsonObject &labels : alertLabels)
        alerts.append(QJsonObject{{"status", "firing"},
                                  {"labels", labels},
                                  {"annotations", QJsonObject{{"summary", "s"}}},
                                  {"startsAt", "2026-05-15T00:00:00Z"}});
    // Stays team=blue whatever the alerts carry, so a silence built from the common labels would
    // show up as a label set no test expects.
    QJsonObject common{{"team", "blue"}};
    return QJsonDocument(QJsonObject{{"version", version},
                                     {"status", "firing"},
                                     {"groupKey", "{}:{}"},
                                     {"externalURL", externalUrl},
                                     {"groupLabels", groupLabels},
                                     {"commonLabels", common},
                                     {"alerts", alerts}})
        .toJson(QJsonDocument::Compact);
}

const QJsonObject DiskDb1{{"alertname", "DiskFull"}, {"instance", "db1"}, {"team", "blue"}};
const QJsonObject DiskDb2{{"alertname", "DiskFull"}, {"instance", "db2"}, {"team", "blue"}};

/** A run with silences on: the job of one notification, acknowledged through the silencer. */
struct Rig
{
    // Declared first because the service, the API and the silencer are built on it, and members
    // are destroyed in reverse order.
    Context ctx;
    JobService service{ctx};
    HttpApi api{ctx, service};
    AlertSilencer silencer{ctx};
    // Null until receive sets it to an entry of ctx.OutboxJobs; acknowledge and lastLog use it
    // unchecked, so receive comes first.
    TJobItem *job = nullptr;

    Rig()
    {
        ctx.Config.HttpToken = QString::fromLatin1(Token);
        ctx.Config.HttpSilence = true;
        ctx.Config.HttpSilenceMinutes = 30;
    }
    // Hands the request straight to HttpApi, without a socket, and finds the job it made by the ID
    // in the reply. A reply without an ID looks up -1, and the result is checked.
    void receive(const QByteArray &body)
    {
        HttpRequest r;
        r.method = "POST";
        r.path = QStringLiteral("/api/v1/alerts/prometheus");
        r.query = QUrlQuery(QStringLiteral("numbers=0311112222"));
        r.authorization = "Bearer " + Token;
        r.body = body;
        const HttpReply reply = api.handle(r);
        QCOMPARE(reply.status, 201);
        job = ctx.OutboxJobs.FindByID(QJsonDocument::fromJson(reply.body).object().value("id").toInt(-1));
        QVERIFY(job);
    }
    /** The callee's 9 #; true once every silence request has ended. */
    bool acknowledge(int requests = 1)
    {
        // The spy has to exist before jobFinished is called: a case that sends nothing may report
        // finished at once, inside that call.
        QSignalSpy done(&silencer, &AlertSilencer::finished);
        job->ExitCode = jeReceiver;
        silencer.jobFinished(job, jeReceiver, QStringLiteral("0311112222"));
        // wait returns at the next signal, so two silences may need two rounds, each with its own
        // 10 seconds; signals that already came are counted by the size.
        while (done.size() < requests)
            if (!done.wait(10000))
                return false;
        return true;
    }
    QString lastLog() const { return job->Log.toStringList().constLast().section(u' ', 2); }
};

// The system hands out a free port and the probe gives it up on return, so a connection to it is
// refused instead of hanging until a timeout.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestAlertSilencer : public QObject
{
    Q_OBJECT
private slots:
    void silencesGoOnlyWhereConfigured_data();
    void silencesGoOnlyWhereConfigured();
    void silencesAreAsWideAsTheAcknowledgement_data();
    void silencesAreAsWideAsTheAcknowledgement();
    void answersThatMakeNoSilence_data();
    void answersThatMakeNoSilence();
    void credentialsGoWithEachRequest_data();
    void credentialsGoWithEachRequest();
    void silenceEndsWithItsAlerts();
};

void TestAlertSilencer::silencesGoOnlyWhereConfigured_data()
{
    // The configured URLs and the payload's externalURL, as templates:
    // %1 the first stand-in, %2 the second, %3 a port where nothing listens.
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("external");
    QTest::addColumn<int>("toFirst");
    QTest::addColumn<int>("toSecond");
    QTest::addColumn<QString>("log");

    const QString created = QStringLiteral("アラートのサイレンスを作成しました");
    const QString notConfigured = QStringLiteral("は設定のAlertmanagerのどれでもありません");
    // Both are configured, but only the one the payload names gets the silence; the slash at the
    // end of its externalURL makes no difference.
    QTest::newRow("named one") << "%1 %2" << "%2/" << 0 << 1 << created;
    // The list may be split by a comma too, and the match ignores a trailing slash and the case of
    // the scheme.
    QTest::newRow("named one, other spelling") << "%1/, %2" << "HTTP://127.0.0.1:%1_PORT" << 1 << 0 << created;
    QTest::newRow("named one does not answer: the next of the cluster")
        << "%3 %2" << "%3" << 0 << 1 << created;
    QTest::newRow("not configured") << "%1" << "%2" << 0 << 0 << notConfigured;
    QTest::newRow("nothing configured") << "" << "%1" << 0 << 0 << notConfigured;
    // Host and port agree and only the path differs, so the path is part of the match.
    QTest::newRow("another path") << "%1/am" << "%1/other" << 0 << 0 << notConfigured;
}

void TestAlertSilencer::silencesGoOnlyWhereConfigured()
{
    QFETCH(QString, configured);
    QFETCH(QString, external);
    QFETCH(int, toFirst);
    QFETCH(int, toSecond);
    QFETCH(QString, log);

    FakeAlertmanager first, second;
    const QString nobody = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    const auto fill = [&](QString t) {
        return t.replace(QStringLiteral("%1_PORT"), QString::number(first.server.port()))
            .replace(QStringLiteral("%1"), first.url())
            .replace(QStringLiteral("%2"), second.url())
            .replace(QStringLiteral("%3"), nobody);
    };
    Rig rig;
    rig.ctx.Config.HttpAlertmanagerUrls = fill(configured);
    rig.receive(notification("4", fill(external), QJsonObject{{"alertname", "DiskFull"}}, {DiskDb1}));
    QVERIFY(rig.acknowledge());
    QVERIFY2(rig.lastLog().contains(log), qPrintable(rig.lastLog()));
    QCOMPARE(first.requests.size(), toFirst);
    QCOMPARE(second.requests.size(), toSecond);
}

void TestAlertSilencer::silencesAreAsWideAsTheAcknowledgement_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QJsonObject>("groupLabels");
    QTest::addColumn<QList<QVariantMap>>("silenced");
    QTest::addColumn<QString>("log");

    const QString created = QStringLiteral("アラートのサイレンスを作成しました");
    QTest::newRow("group labels") << "4" << QJsonObject{{"alertname", "DiskFull"}}
                                  << QList<QVariantMap>{{{"alertname", "DiskFull"}}} << created;
    // group_by: [] — the labels all alerts share (team=blue) silence nothing alone.
    QTest::newRow("no group labels: each alert by all its labels")
        << "4" << QJsonObject() << QList<QVariantMap>{DiskDb1.toVariantMap(), DiskDb2.toVariantMap()} << created;
    // Version 1 makes no silence even though the payload's externalURL is configured; the log
    // gives the reason.
    QTest::newRow("Grafana") << "1" << QJsonObject() << QList<QVariantMap>() << QStringLiteral("Grafanaからのアラートです");
}

void TestAlertSilencer::silencesAreAsWideAsTheAcknowledgement()
{
    QFETCH(QString, version);
    QFETCH(QJsonObject, groupLabels);
    QFETCH(QList<QVariantMap>, silenced);
    QFETCH(QString, log);

    FakeAlertmanager am;
    Rig rig;
    rig.ctx.Config.HttpAlertmanagerUrls = am.url();
    rig.receive(notification(version, am.url(), groupLabels, {DiskDb1, DiskDb2}));
    // Two label sets need two finished signals; for Grafana's empty list qMax still asks for one,
    // since the silencer reports that case as well.
    QVERIFY(rig.acknowledge(qMax(1, int(silenced.size()))));
    QCOMPARE(silencedLabels(am), silenced);
    QVERIFY2(rig.lastLog().contains(log), qPrintable(rig.lastLog()));
    QCOMPARE(AlertLink::of(*rig.job)->silences.size(), silenced.size());
}

void TestAlertSilencer::answersThatMakeNoSilence_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");

    // A 200 isn't enough: a silence is ended by its ID, so one without an ID counts as not made.
    QTest::newRow("200 without an ID") << 200 << QByteArray("{}") << QStringLiteral("応答にサイレンスのIDがありません");
    QTest::newRow("200 that is no JSON") << 200 << QByteArray("ok") << QStringLiteral("応答にサイレンスのIDがありません");
    QTest::newRow("refused") << 400 << QByteArray(R"({"error":"SECRET-DETAIL"})") << QStringLiteral("HTTP 400");
    QTest::newRow("failed") << 500 << QByteArray("SECRET-DETAIL") << QStringLiteral("HTTP 500");
    // A client that followed a 307 would repeat the POST, body included, at the new place.
    QTest::newRow("redirected") << 307 << QByteArray("SECRET-DETAIL") << QStringLiteral("HTTP 307 の転送には従いません");
}

void TestAlertSilencer::answersThatMakeNoSilence()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);

    // elsewhere is where the Location header points. The header goes out with each row's answer,
    // and a single request arriving there would mean that it was followed.
    FakeAlertmanager am, elsewhere;
    am.answer = [&](const HttpRequest &) {
        HttpReply r;
        r.status = status;
        r.body = body;
        r.headers.append({"Location", (elsewhere.url() + QStringLiteral("/api/v2/silences")).toLatin1()});
        return r;
    };
    Rig rig;
    rig.ctx.Config.HttpAlertmanagerUrls = am.url();
    rig.receive(notification("4", am.url(), QJsonObject{{"alertname", "DiskFull"}}, {DiskDb1}));
    QSignalSpy done(&rig.silencer, &AlertSilencer::finished);
    QVERIFY(rig.acknowledge());
    QCOMPARE(elsewhere.requests.size(), 0);
    const QString log = rig.lastLog();
    QVERIFY2(log.startsWith(QStringLiteral("アラートのサイレンスを作成できませんでした: ") + reason), qPrintable(log));
    // The answer's body never reaches the job's log, which clients read back.
    QVERIFY2(!log.contains(QStringLiteral("SECRET")), qPrintable(log));
    QVERIFY(AlertLink::of(*rig.job)->silences.isEmpty());
}

void TestAlertSilencer::credentialsGoWithEachRequest_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QByteArray>("authorization");

    QTest::newRow("none") << QString() << QString() << QByteArray();
    QTest::newRow("bearer") << QString() << "am-token" << QByteArray("Bearer am-token");
    // The ä tells the encodings apart: ops:pässword is 13 bytes in UTF-8 but 12 in Latin-1, and
    // their Base64 differs.
    QTest::newRow("basic") << "ops" << "pässword" << "Basic " + QByteArray("ops:pässword").toBase64();
}

void TestAlertSilencer::credentialsGoWithEachRequest()
{
    QFETCH(QString, user);
    QFETCH(QString, secret);
    QFETCH(QByteArray, authorization);

    FakeAlertmanager am;
    Rig rig;
    rig.ctx.Config.HttpAlertmanagerUrls = am.url();
    rig.ctx.Config.HttpAlertmanagerUser = user;
    rig.ctx.Config.HttpAlertmanagerSecret = secret;
    rig.receive(notification("4", am.url(), QJsonObject{{"alertname", "DiskFull"}}, {DiskDb1}));
    QVERIFY(rig.acknowledge());
    QSignalSpy expired(&rig.silencer, &AlertSilencer::expired);
    // Looks at once instead of waiting for the timer. The default answer lists no alerts, so this
    // one look also expires the silence.
    rig.silencer.poll();
    QVERIFY(expired.wait(10000));
    QCOMPARE(am.requests.size(), 3); // the silence, the look at its alerts, its expiry
    for (const HttpRequest &r : std::as_const(am.requests))
        QCOMPARE(r.authorization, authorization);
}

void TestAlertSilencer::silenceEndsWithItsAlerts()
{
    FakeAlertmanager am;
    bool firing = true;
    // While firing, the alert is listed as suppressed, the state that the silence itself causes,
    // so suppressed must not be taken for resolved. firing is captured by reference, and changing
    // it changes the next answer.
    am.answer = [&](const HttpRequest &r) {
        HttpReply reply;
        if (r.method == "POST")
            reply.body = R"({"silenceID":"sil-7"})";
        else if (r.method == "GET")
            reply.body = firing ? R"([{"labels":{"alertname":"DiskFull"},"status":{"state":"suppressed"}}])" : "[]";
        return reply;
    };
    Rig rig;
    rig.ctx.Config.HttpAlertmanagerUrls = am.url();
    rig.silencer.setPollInterval(50);
    rig.receive(notification("4", am.url(), QJsonObject{{"alertname", "DiskFull"}, {"instance", "db \"1\""}}, {DiskDb1}));
    QVERIFY(rig.acknowledge());

    // While it fires, the silence stays.
    QTRY_VERIFY(am.of("GET").size() >= 2);
    QCOMPARE(am.of("DELETE").size(), 0);
    const HttpRequest look = am.of("GET").constFirst();
    QCOMPARE(look.path, QStringLiteral("/api/v2/alerts"));
    // One filter goes out per matcher. The value stands in quotes, so the quotes inside db "1"
    // have to be escaped, giving instance="db \"1\"".
    QCOMPARE(look.query.allQueryItemValues("filter", QUrl::FullyDecoded),
             (QStringList{"alertname=\"DiskFull\"", "instance=\"db \\\"1\\\"\""}));
    // The program's own silence covers the alert; a list that left silenced alerts out would be
    // empty and end the silence while the alert still fires.
    QCOMPARE(look.query.queryItemValue("silenced"), QStringLiteral("true"));

    // Resolved: expired at the next look, and not looked at again.
    QSignalSpy expired(&rig.silencer, &AlertSilencer::expired);
    firing = false;
    QVERIFY(expired.wait(10000));
    QCOMPARE(expired.at(0).at(0).toString(), QStringLiteral("sil-7"));
    QCOMPARE(am.of("DELETE").size(), 1);
    QCOMPARE(am.of("DELETE").constFirst().path, QStringLiteral("/api/v2/silence/sil-7"));
    QVERIFY2(rig.lastLog().contains(QStringLiteral("サイレンス (ID sil-7) を終了しました")), qPrintable(rig.lastLog()));
    QVERIFY(!AlertLink::of(*rig.job)->silences.constFirst().active);
    const qsizetype looks = am.requests.size();
    // 300 ms at an interval of 50 leave room for about six more looks; none may come, so qWaitFor
    // has to time out.
    QVERIFY(!QTest::qWaitFor([&] { return am.requests.size() > looks; }, 300));
}

QTEST_GUILESS_MAIN(TestAlertSilencer)
#include "tst_alertsilencer.moc"
