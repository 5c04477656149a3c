// From alert to answer with the real Alertmanager: an alert posted to it
// reaches the program over its webhook, the program calls the test callee on
// the SIP line, the callee acknowledges with 1, 9, #, and the program silences
// the group in Alertmanager. A group resolved before anybody acknowledged it
// stops its job.
#include "context.h"
#include "httpclient.h"
#include "jobfile.h"
#include "quorlinprocess.h"
#include "siptestkit.h"
#include "textcodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The program's ini, the credentials Alertmanager sends and the search in the saved ini all use
// this one string.
const QString Token = QStringLiteral("e2e-token-0123456789");
const QString Alertmanager = QStringLiteral("/usr/bin/prometheus-alertmanager");

// Builds the body of a POST to /api/v2/alerts: an array of one alert. Alertmanager tells alerts
// apart by their labels, so a second call with the same name and resolved set updates the earlier
// alert instead of adding another.
QByteArray alert(const QString &name, bool resolved)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonObject a{{"labels", QJsonObject{{"alertname", name}, {"instance", "db1"}, {"severity", "page"}}},
                  {"annotations", QJsonObject{{"summary", name + QStringLiteral(" です")}}},
                  {"startsAt", now.addSecs(-60).toString(Qt::ISODate)}};
    // An end in the past is what makes an alert resolved to Alertmanager; without endsAt it counts
    // as still firing.
    if (resolved)
        a.insert("endsAt", now.addSecs(-1).toString(Qt::ISODate));
    return QJsonDocument(QJsonArray{a}).toJson(QJsonDocument::Compact);
}

// Looks through the outbox first, then the sent jobs, and returns the first exact match or null.
// The job belongs to ctx's lists, so keep ctx while using it.
const TJobItem *jobWithComment(const Context &ctx, const QString &comment)
{
    for (const TJob *list : {&ctx.OutboxJobs, &ctx.SentJobs})
        for (const TJobItem *job : *list)
            if (job->Comment.toString() == comment)
                return job;
    return nullptr;
}

// Keeps each log line from its third space-separated field on: "a b c d" gives "c d", so texts
// compare without what stands before them.
QStringList logTexts(const TJobItem *job)
{
    QStringList out;
    for (const QString &line : job->Log.toStringList())
        out << line.section(u' ', 2);
    return out;
}

} // namespace

class TestAlertmanager : public QObject
{
    Q_OBJECT
private slots:
    void alertToCallToSilence();
};

void TestAlertmanager::alertToCallToSilence()
{
    if (!QFile::exists(Alertmanager))
        QSKIP("prometheus-alertmanager is not installed (scripts/install-deps.sh installs it)");
    QuorlinHome home;
    QNetworkAccessManager net;

    // The callee that acknowledges, and one that never answers.
    CalleeProcess acknowledging({QStringLiteral("--answer-after"), QStringLiteral("0.5"), QStringLiteral("--keys"),
                                 QStringLiteral("1@1.5,9@3,#@3.5"), QStringLiteral("--hangup-after"), QStringLiteral("30")});
    // A port of 0 stops the test here with the callee's own messages; otherwise a callee that
    // failed to start would show up only as a call that never came.
    QVERIFY2(acknowledging.port(), qPrintable(acknowledging.errors()));
    CalleeProcess silent({QStringLiteral("--no-answer"), QStringLiteral("--exit-after"), QStringLiteral("90")});
    QVERIFY2(silent.port(), qPrintable(silent.errors()));

    // The program: its token in the clear as an administrator writes it, two
    // number lists, and the Alertmanager that silences go to.
    const quint16 httpPort = freeTcpPort();
    // Both ports are chosen before anything starts, because the program's ini names Alertmanager's
    // address and Alertmanager's configuration names the program's.
    const quint16 amPort = freeTcpPort();
    // The same string goes into the ini and into --web.external-url, which Alertmanager repeats as
    // externalURL in its notifications; the program silences only where the two agree.
    const QString am = QStringLiteral("http://127.0.0.1:%1").arg(amPort);
    {
        // The block closes the file at its end, so its contents are written out before the program
        // starts.
        QFile ini(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The list names oncall and nobody are the last path segments of the webhook URLs below,
        // which is how a receiver picks its callee. One arg call fills in all four values, so a
        // percent sign inside a URI isn't taken for another marker.
        ini.write(toAnsi(QStringLiteral("[Main]\r\nConfig_HttpToken=%1\r\nConfig_HttpSilence=1\r\nConfig_HttpSilenceMinutes=30\r\n"
                                        "Config_OffHookTimeOut=60\r\nConfig_UseSAPI=1\r\n"
                                        "Config.WaveMessages.ReadyMessage.Text=１を押してください。#13#10\r\n"
                                        "Config.WaveMessages.MainMessage.Text=$0#13#10止めるには９と＃です。#13#10\r\n"
                                        "Config.WaveMessages.StoppedMessage.Text=停止しました。#13#10\r\n"
                                        "Config_HttpNumberLists=oncall=%2#13#10nobody=%3#13#10\r\n"
                                        "Config_HttpAlertmanagerUrls=%4\r\n")
                             .arg(Token, acknowledging.uri(), silent.uri(), am)));
    }
    QuorlinProcess quorlin(home.environment());
    quorlin.startHeadless(home.dataDir(), {QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(httpPort)}, QStringLiteral("sip"));
    QVERIFY2(quorlin.waitRunning(), qPrintable(quorlin.log()));

    // Alertmanager, alone on loopback, sending to the program with the token.
    QTemporaryDir amDir;
    {
        QFile config(amDir.filePath(QStringLiteral("alertmanager.yml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Grouping by alertname and instance makes these two the group's labels, which the
        // silence's matchers and the job's comment are checked against later. The short group_wait
        // and group_interval bring the first and the resolved notification within seconds, and
        // repeat_interval keeps repeats out of the run. Webhooks send resolved notices by default,
        // which the last stage needs.
        config.write(QStringLiteral("route:\n"
                                    "  receiver: oncall\n"
                                    "  group_by: [alertname, instance]\n"
                                    "  group_wait: 1s\n"
                                    "  group_interval: 2s\n"
                                    "  repeat_interval: 1h\n"
                                    "  routes:\n"
                                    "  - matchers: [alertname=\"Unwatched\"]\n"
                                    "    receiver: nobody\n"
                                    "receivers:\n"
                                    "- name: oncall\n"
                                    "  webhook_configs:\n"
                                    "  - url: http://127.0.0.1:%1/api/v1/alerts/prometheus/oncall\n"
                                    "    http_config:\n"
                                    "      authorization:\n"
                                    "        credentials: %2\n"
                                    "- name: nobody\n"
                                    "  webhook_configs:\n"
                                    "  - url: http://127.0.0.1:%1/api/v1/alerts/prometheus/nobody\n"
                                    "    http_config:\n"
                                    "      authorization:\n"
                                    "        credentials: %2\n")
                         .arg(httpPort)
                         .arg(Token)
                         .toUtf8());
    }
    QProcess alertmanager;
    // Alertmanager logs to stderr; merging the channels lets readAll below return those lines when
    // it doesn't get ready.
    alertmanager.setProcessChannelMode(QProcess::MergedChannels);
    alertmanager.start(Alertmanager, {QStringLiteral("--config.file=") + amDir.filePath(QStringLiteral("alertmanager.yml")),
                                      QStringLiteral("--storage.path=") + amDir.filePath(QStringLiteral("data")),
                                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(amPort),
                                      QStringLiteral("--web.external-url=") + am, QStringLiteral("--cluster.listen-address=")});
    QVERIFY(alertmanager.waitForStarted());
    // Runs on each way out, a failed check included, and before the QProcess and its directory are
    // destroyed, because it is declared after them. Alertmanager gets five seconds for an orderly
    // end before kill.
    auto stopAlertmanager = qScopeGuard([&alertmanager] {
        alertmanager.terminate();
        if (!alertmanager.waitForFinished(5000))
            alertmanager.kill();
    });
    QTRY_VERIFY2_WITH_TIMEOUT(httpCall(net, "GET", am + QStringLiteral("/-/ready")).status == 200,
                              qPrintable(QString::fromUtf8(alertmanager.readAll())), 20000);

    // An alert fires: the callee is called and acknowledges.
    QCOMPARE(httpCall(net, "POST", am + QStringLiteral("/api/v2/alerts"), alert(QStringLiteral("DiskFull"), false)).status, 200);
    const QJsonObject heard = acknowledging.finish(60000);
    QVERIFY2(!heard.isEmpty(), qPrintable(quorlin.log()));

    // The group is silenced at its source, by the program, for the set time.
    QJsonObject silence;
    // The silence is made on its own time after the call, so the lambda is called inside the
    // macro's expression and fetches the list anew on each try. It leaves its find in silence for
    // the checks below.
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            for (const QJsonValue v : QJsonDocument::fromJson(httpCall(net, "GET", am + QStringLiteral("/api/v2/silences")).body).array())
                if (v[QStringLiteral("createdBy")].toString() == u"quorlin")
                    silence = v.toObject();
            return !silence.isEmpty();
        }(),
        qPrintable(quorlin.log()), 20000);
    QMap<QString, QString> matched;
    for (const QJsonValue m : silence[QStringLiteral("matchers")].toArray())
        matched.insert(m[QStringLiteral("name")].toString(), m[QStringLiteral("value")].toString());
    QCOMPARE(matched, (QMap<QString, QString>{{"alertname", "DiskFull"}, {"instance", "db1"}}));
    QVERIFY2(silence[QStringLiteral("comment")].toString().contains(acknowledging.uri()), qPrintable(silence[QStringLiteral("comment")].toString()));
    // Alertmanager starts the silence when it takes it, a moment after the program asked.
    const qint64 seconds = QDateTime::fromString(silence[QStringLiteral("startsAt")].toString(), Qt::ISODateWithMs)
                               .secsTo(QDateTime::fromString(silence[QStringLiteral("endsAt")].toString(), Qt::ISODateWithMs));
    // 30 minutes are 1800 seconds, less the delay: a start set 2 seconds late gives 1798. A date
    // that doesn't parse gives 0 and fails the lower bound of 1740.
    QVERIFY2(seconds > 29 * 60 && seconds <= 30 * 60, qPrintable(QString::number(seconds)));

    // Another alert fires and is resolved before anybody answers: its call stops.
    QCOMPARE(httpCall(net, "POST", am + QStringLiteral("/api/v2/alerts"), alert(QStringLiteral("Unwatched"), false)).status, 200);
    // The alert must have reached the program before it is resolved, or there would be no call to
    // stop. Either the dialling line or the alert's name in the log is taken as proof.
    QTRY_VERIFY2_WITH_TIMEOUT(quorlin.log().contains(QStringLiteral("[%1]にダイヤルしています").arg(silent.uri()))
                                  || quorlin.log().contains(QStringLiteral("Unwatched")),
                              qPrintable(quorlin.log()), 20000);
    QCOMPARE(httpCall(net, "POST", am + QStringLiteral("/api/v2/alerts"), alert(QStringLiteral("Unwatched"), true)).status, 200);
    QTRY_VERIFY2_WITH_TIMEOUT(quorlin.log().contains(QStringLiteral("resolved")), qPrintable(quorlin.log()), 30000);

    // The run ends as the session's end ends it, and saves.
    quorlin.terminate();
    QVERIFY2(quorlin.waitEnded(), qPrintable(quorlin.log()));
    Context after;
    JobFile::Read(after.OutboxJobs, after.SentJobs, home.jobFile());
    const TJobItem *acknowledged = jobWithComment(after, QStringLiteral("alertname=DiskFull, instance=db1"));
    QVERIFY(acknowledged);
    QCOMPARE(acknowledged->ExitCode, jeReceiver);
    const QStringList log1 = logTexts(acknowledged);
    // contains on a string list wants a whole entry to be equal, while the filter in the next
    // check accepts the text anywhere in an entry.
    QVERIFY2(log1.contains(QStringLiteral("連絡相手'%1'が繰り返しを停止しました").arg(acknowledging.uri())), qPrintable(log1.join(u'\n')));
    QVERIFY2(!log1.filter(QStringLiteral("アラートのサイレンスを作成しました")).isEmpty(), qPrintable(log1.join(u'\n')));
    const TJobItem *resolved = jobWithComment(after, QStringLiteral("alertname=Unwatched, instance=db1"));
    QVERIFY(resolved);
    // jeReceiver above and jeCaller here keep the two endings apart in the saved file:
    // acknowledged by the callee, or stopped from the program's side by the resolution.
    QCOMPARE(resolved->ExitCode, jeCaller);
    QCOMPARE(resolved->Status, jsStop);
    QVERIFY2(logTexts(resolved).contains(QStringLiteral("アラートが解決されました")), qPrintable(logTexts(resolved).join(u'\n')));

    // The token written in the clear is stored sealed from the first save on.
    QFile ini(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray saved = ini.readAll();
    QVERIFY(saved.contains("Config_HttpToken=QPW1:"));
    // Searching the raw bytes of the whole file also covers a copy under another key, not only the
    // sealed entry.
    QVERIFY(!saved.contains(Token.toLatin1()));
}

QTEST_GUILESS_MAIN(TestAlertmanager)
#include "tst_alertmanager.moc"
