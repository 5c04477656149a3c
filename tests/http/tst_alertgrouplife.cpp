// An alert group's whole life behind the real Alertmanager, the program
// running headless on the simulated line: an alert that joins during a call
// is said in the next message, repeats after the acknowledgement call nobody,
// an alert joining after it pages again; silences of a group without labels
// cover only the acknowledged alerts and end with them; a notification naming
// an Alertmanager the settings do not name, or coming from Grafana, gets none.
#include "error.h"
#include "httpclient.h"
#include "quorlinprocess.h"
#include "textcodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

const QString Token = QStringLiteral("group-life-token-0123456789");
const QString AlertmanagerProgram = QStringLiteral("/usr/bin/prometheus-alertmanager");
// Said by the first alert; the job file's code page holds none of the marks.
const QString Summary = QStringLiteral("db1 ディスク残量 5% 🔥 … émoji ©");

struct Answer
{
    int status = 0;
    QByteArray body;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

Answer call(QNetworkAccessManager &net, const QByteArray &method, const QString &url, const QByteArray &body = {},
            const QString &token = {})
{
    const HttpAnswer a = httpCall(net, method, url, body, token);
    return {a.status, a.body};
}

/** One alert for Alertmanager's API; resolved ones end a second ago. */
QJsonObject alert(const QJsonObject &labels, const QString &summary, bool resolved = false)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonObject a{{"labels", labels}, {"annotations", QJsonObject{{"summary", summary}}}};
    if (resolved)
        a.insert("endsAt", now.addSecs(-1).toString(Qt::ISODate));
    return a;
}

/** A callee who answers and acknowledges with 1, then 9 and # `stopAt` seconds after answering. */
QString acknowledging(double stopAt)
{
    return QStringLiteral("sim:answer=0.5;keys=1@1,9@%1,#@%2").arg(stopAt).arg(stopAt + 0.5);
}

/** The program headless on the simulated line, with its HTTP receiver, and Alertmanager beside it. */
struct Stage
{
    QuorlinHome home;
    QNetworkAccessManager net;
    quint16 httpPort = freePort();
    quint16 amPort = freePort();
    QString am = QStringLiteral("http://127.0.0.1:%1").arg(amPort);
    QString api = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(httpPort);
    QTemporaryDir amDir;
    QProcess alertmanager;
    std::unique_ptr<QuorlinProcess> quorlin;

    ~Stage()
    {
        if (alertmanager.state() != QProcess::NotRunning) {
            alertmanager.terminate();
            if (!alertmanager.waitForFinished(5000))
                alertmanager.kill();
        }
        if (quorlin && quorlin->state() != QProcess::NotRunning) {
            quorlin->terminate();
            quorlin->waitEnded();
        }
    }

    /** Starts both; `settings` are more lines of the program's [Main], `route` Alertmanager's route. */
    bool start(const QString &settings, const QString &route)
    {
        QFile ini(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write(toAnsi(QStringLiteral("[Main]\r\nConfig_HttpToken=%1\r\nConfig_OffHookTimeOut=60\r\nConfig_UseSAPI=1\r\n"
                                        "Config.WaveMessages.ReadyMessage.Text=１を押してください。#13#10\r\n"
                                        "Config.WaveMessages.MainMessage.Text=$0#13#10"
                                        "この電話は監視からの呼び出しです。止めるには９と＃を押してください。#13#10\r\n"
                                        "Config.WaveMessages.StoppedMessage.Text=停止しました。#13#10\r\n"
                                        "Config_HttpAlertmanagerUrls=%2\r\n")
                             .arg(Token, am)
                         + settings));
        ini.close();
        quorlin = std::make_unique<QuorlinProcess>(home.environment());
        quorlin->run({QStringLiteral("--headless"), QStringLiteral("--line"), QStringLiteral("sim"), QStringLiteral("--data-dir"),
                      home.dataDir(), QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(httpPort)});
        if (!quorlin->waitRunning())
            return false;
        QFile config(amDir.filePath(QStringLiteral("alertmanager.yml")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QString(route).replace(QStringLiteral("{PORT}"), QString::number(httpPort)).replace(QStringLiteral("{TOKEN}"), Token).toUtf8());
        config.close();
        alertmanager.setProcessChannelMode(QProcess::MergedChannels);
        alertmanager.start(AlertmanagerProgram,
                           {QStringLiteral("--config.file=") + amDir.filePath(QStringLiteral("alertmanager.yml")),
                            QStringLiteral("--storage.path=") + amDir.filePath(QStringLiteral("data")),
                            QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(amPort),
                            QStringLiteral("--web.external-url=") + am, QStringLiteral("--cluster.listen-address=")});
        if (!alertmanager.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return call(net, "GET", am + QStringLiteral("/-/ready")).status == 200; }, 20000);
    }

    bool fire(const QJsonArray &alerts)
    {
        return call(net, "POST", am + QStringLiteral("/api/v2/alerts"), QJsonDocument(alerts).toJson(QJsonDocument::Compact)).status
            == 200;
    }
    /** The program's jobs, outbox then sent, with their logs. */
    QList<QJsonObject> jobs()
    {
        QList<QJsonObject> out;
        for (const QJsonValue v : call(net, "GET", api + QStringLiteral("/jobs"), {}, Token).json()[QStringLiteral("jobs")].toArray())
            out.append(call(net, "GET", api + QStringLiteral("/jobs/") + v[QStringLiteral("reference")].toString(), {}, Token)
                           .json()
                           .object());
        return out;
    }
    /** The silences the program made, by state ("active", "expired"). */
    QList<QJsonObject> silences(const QString &state)
    {
        QList<QJsonObject> out;
        for (const QJsonValue v : call(net, "GET", am + QStringLiteral("/api/v2/silences")).json().array())
            if (v[QStringLiteral("createdBy")].toString() == u"quorlin" && v[QStringLiteral("status")][QStringLiteral("state")].toString() == state)
                out.append(v.toObject());
        return out;
    }
    /** The end of both logs, for a failure's message (QTest cuts long ones short). */
    QString log()
    {
        return quorlin->log().right(3000) + QStringLiteral("\n---- alertmanager\n") + QString::fromUtf8(alertmanager.readAll()).right(1000);
    }
};

QString logOf(const QJsonObject &job)
{
    QStringList lines;
    for (const QJsonValue v : job[QStringLiteral("log")].toArray())
        lines << v.toString();
    return lines.join(u'\n');
}

QVariantMap matchersOf(const QJsonObject &silence)
{
    QVariantMap m;
    for (const QJsonValue v : silence[QStringLiteral("matchers")].toArray())
        m.insert(v[QStringLiteral("name")].toString(), v[QStringLiteral("value")].toString());
    return m;
}

QString encoded(const QString &number)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(number));
}

} // namespace

class TestAlertGroupLife : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        if (!QFile::exists(AlertmanagerProgram))
            QSKIP("prometheus-alertmanager is not installed (scripts/install-deps.sh installs it)");
    }
    void updatesAcknowledgementAndRejoin();
    void silencesAsWideAndAsLongAsTheProblem();
};

void TestAlertGroupLife::updatesAcknowledgementAndRejoin()
{
    Stage s;
    // Repeats every 2 s: an acknowledged group is notified again and again.
    const QString route = QStringLiteral(
        "route:\n  receiver: oncall\n  group_by: [alertname]\n  group_wait: 1s\n  group_interval: 2s\n  repeat_interval: 2s\n"
        "receivers:\n- name: oncall\n  webhook_configs:\n"
        "  - url: 'http://127.0.0.1:{PORT}/api/v1/alerts/prometheus?numbers={NUMBER}'\n    send_resolved: true\n"
        "    http_config:\n      authorization:\n        credentials: {TOKEN}\n")
                              .replace(QStringLiteral("{NUMBER}"), encoded(acknowledging(9.5)));
    QVERIFY2(s.start(QStringLiteral("Config_HttpSilence=0\r\n"), route), qPrintable(s.log()));

    const QJsonObject db1{{"alertname", "DiskFull"}, {"instance", "db1"}};
    const QJsonObject db2{{"alertname", "DiskFull"}, {"instance", "db2"}};
    const QJsonObject db3{{"alertname", "DiskFull"}, {"instance", "db3"}};
    QVERIFY(s.fire({alert(db1, Summary)}));
    QTRY_VERIFY2_WITH_TIMEOUT(!s.jobs().isEmpty(), qPrintable(s.log()), 20000);
    // db2 joins while the first call goes on: the next message says it.
    QVERIFY(s.fire({alert(db1, Summary), alert(db2, QStringLiteral("db2 full"))}));
    QJsonObject first;
    QTRY_VERIFY2_WITH_TIMEOUT((first = s.jobs().value(0))[QStringLiteral("exitCodeName")].toString() == QStringLiteral("jeReceiver"), qPrintable(s.log()), 60000);
    const QString both = Summary + QStringLiteral("\r\ndb2 full");
    QCOMPARE(first[QStringLiteral("message")].toString(), both);
    // The speech engine got the words as sent (the status lines, in the program's log output, are UTF-8).
    const QString out = s.quorlin->log();
    const qsizetype once = out.indexOf(QStringLiteral("'%1'を再生しています").arg(Summary));
    QVERIFY2(once >= 0, qPrintable(out));
    // The program's log writes a line break of a client's text escaped, on one line.
    QVERIFY2(out.indexOf(QStringLiteral("'%1'を再生しています").arg(escapedText(both)), once) > once, qPrintable(out));

    // Acknowledged: the repeats come and call nobody.
    QTRY_VERIFY2_WITH_TIMEOUT(s.quorlin->log().count(QStringLiteral("- nobody is called")) >= 2, qPrintable(s.log()), 30000);
    QCOMPARE(s.jobs().size(), 1);
    QCOMPARE(s.jobs().value(0)[QStringLiteral("callCount")].toInt(), 1);

    // db3 joins after it: a new page that says db3 first.
    QVERIFY(s.fire({alert(db1, Summary), alert(db2, QStringLiteral("db2 full")), alert(db3, QStringLiteral("db3 full"))}));
    QTRY_VERIFY2_WITH_TIMEOUT(s.jobs().size() == 2, qPrintable(s.log()), 30000);
    QJsonObject second;
    for (const QJsonObject &j : s.jobs())
        if (j[QStringLiteral("reference")].toString() != first[QStringLiteral("reference")].toString())
            second = j;
    QVERIFY2(second[QStringLiteral("message")].toString().startsWith(QStringLiteral("db3 full\r\n")),
             qPrintable(second[QStringLiteral("message")].toString()));

    // Resolved: the group's job ends with jeCaller and says so.
    QVERIFY(s.fire({alert(db1, Summary, true), alert(db2, QStringLiteral("db2 full"), true), alert(db3, QStringLiteral("db3 full"), true)}));
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            for (const QJsonObject &j : s.jobs())
                if (j[QStringLiteral("reference")].toString() == second[QStringLiteral("reference")].toString())
                    return j[QStringLiteral("exitCodeName")].toString() == QStringLiteral("jeCaller") && logOf(j).contains(QStringLiteral("アラートが解決されました"));
            return false;
        }(),
        qPrintable(s.log()), 30000);
}

void TestAlertGroupLife::silencesAsWideAndAsLongAsTheProblem()
{
    Stage s;
    // No grouping at all: the group has no labels, its alerts share team="blue".
    const QString route = QStringLiteral(
        "route:\n  receiver: oncall\n  group_by: []\n  group_wait: 1s\n  group_interval: 2s\n  repeat_interval: 1h\n"
        "receivers:\n- name: oncall\n  webhook_configs:\n"
        "  - url: 'http://127.0.0.1:{PORT}/api/v1/alerts/prometheus?numbers={NUMBER}'\n    send_resolved: true\n"
        "    http_config:\n      authorization:\n        credentials: {TOKEN}\n")
                              .replace(QStringLiteral("{NUMBER}"), encoded(acknowledging(3)));
    QVERIFY2(s.start(QStringLiteral("Config_HttpSilence=1\r\nConfig_HttpSilenceMinutes=30\r\nConfig_HttpSilencePollSeconds=2\r\n"), route),
             qPrintable(s.log()));

    const QJsonObject a1{{"alertname", "DiskFull"}, {"instance", "db1"}, {"team", "blue"}};
    const QJsonObject a2{{"alertname", "LoadHigh"}, {"instance", "web1"}, {"team", "blue"}};
    QVERIFY(s.fire({alert(a1, QStringLiteral("disk")), alert(a2, QStringLiteral("load"))}));
    // Acknowledged: one silence per alert, each by all of its labels, none by team="blue" alone.
    QList<QJsonObject> active;
    QTRY_VERIFY2_WITH_TIMEOUT((active = s.silences(QStringLiteral("active"))).size() == 2, qPrintable(s.log()), 60000);
    QList<QVariantMap> matched{matchersOf(active.at(0)), matchersOf(active.at(1))};
    QVERIFY2(matched.contains(a1.toVariantMap()) && matched.contains(a2.toVariantMap()), qPrintable(s.log()));
    // Resolved: the program expires its silences within about a minute (here its poll is 2 s).
    QElapsedTimer resolvedFor;
    resolvedFor.start();
    QVERIFY(s.fire({alert(a1, QStringLiteral("disk"), true), alert(a2, QStringLiteral("load"), true)}));
    QTRY_VERIFY2_WITH_TIMEOUT(s.silences(QStringLiteral("expired")).size() == 2, qPrintable(s.log()), 60000);
    QVERIFY(resolvedFor.elapsed() < 60000);
    QVERIFY(s.silences(QStringLiteral("active")).isEmpty());
    // The same alert firing again pages again.
    const qsizetype before = s.jobs().size();
    QVERIFY(s.fire({alert(a1, QStringLiteral("disk again"))}));
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            for (const QJsonObject &j : s.jobs())
                if (j[QStringLiteral("message")].toString().contains(QStringLiteral("disk again")) && j[QStringLiteral("callCount")].toInt() >= 1)
                    return true;
            return false;
        }(),
        qPrintable(s.log()), 60000);
    QVERIFY(s.jobs().size() > before);
    // Acknowledged in its turn, it is silenced anew.
    QTRY_VERIFY2_WITH_TIMEOUT(s.silences(QStringLiteral("active")).size() == 1, qPrintable(s.log()), 60000);

    // A notification naming an Alertmanager the settings do not name, and one
    // from Grafana: acknowledged, and no silence request goes anywhere.
    QTcpServer elsewhere;
    QVERIFY(elsewhere.listen(QHostAddress::LocalHost, 0));
    const qsizetype silencesBefore = s.silences(QStringLiteral("active")).size() + s.silences(QStringLiteral("expired")).size();
    const auto payload = [&](const QString &version, const QString &key, const QString &externalUrl) {
        return QJsonDocument(QJsonObject{{"version", version},
                                         {"status", "firing"},
                                         {"groupKey", key},
                                         {"externalURL", externalUrl},
                                         {"groupLabels", QJsonObject{{"alertname", key}}},
                                         {"alerts", QJsonArray{QJsonObject{{"status", "firing"},
                                                                           {"labels", QJsonObject{{"alertname", key}}},
                                                                           {"annotations", QJsonObject{{"summary", key}}}}}}})
            .toJson(QJsonDocument::Compact);
    };
    const QString webhook = s.api + QStringLiteral("/alerts/prometheus?numbers=") + encoded(acknowledging(3));
    QCOMPARE(call(s.net, "POST", webhook, payload("4", "Elsewhere", QStringLiteral("http://127.0.0.1:%1/").arg(elsewhere.serverPort())), Token).status, 201);
    QCOMPARE(call(s.net, "POST", webhook, payload("1", "FromGrafana", s.am), Token).status, 201);
    const auto logFor = [&](const QString &summary) {
        for (const QJsonObject &j : s.jobs())
            if (j[QStringLiteral("message")].toString() == summary)
                return logOf(j);
        return QString();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(logFor("Elsewhere").contains(QStringLiteral("は設定のAlertmanagerのどれでもありません"))
                                  && logFor("FromGrafana").contains(QStringLiteral("Grafanaからのアラートです")),
                              qPrintable(s.log()), 60000);
    QVERIFY(!elsewhere.hasPendingConnections());
    QCOMPARE(s.silences(QStringLiteral("active")).size() + s.silences(QStringLiteral("expired")).size(), silencesBefore);
}

QTEST_GUILESS_MAIN(TestAlertGroupLife)
#include "tst_alertgrouplife.moc"
