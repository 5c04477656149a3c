// An accepted job is on disk: the real program is killed with SIGKILL at
// chosen moments after each kind of success (a job over HTTP, an alert over
// the webhook, a job added with quorlinctl, and a job accepted while a call is
// under way), and the run started after it has every job accepted so far,
// with its reference and alert data.
#include "busfixture.h"
#include "httpclient.h"
#include "quorlinprocess.h"
#include "textcodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include <csignal>

namespace {

const QByteArray Token = "kill-test-token-0123456789";
// A callee that rings until the answer time-out: the line stays busy.
const QString Ringing = QStringLiteral("sim:noanswer=60");

QByteArray authorized(const QByteArray &method, const QByteArray &target, const QByteArray &body = {})
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + Token
           + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray firing(const QString &groupKey)
{
    const QJsonObject labels{{"alertname", "DiskFull"}, {"instance", groupKey}};
    const QJsonObject o{{"version", "4"},
                        {"status", "firing"},
                        {"groupKey", groupKey},
                        {"receiver", "quorlin"},
                        {"externalURL", "http://127.0.0.1:9/"},
                        {"groupLabels", labels},
                        {"commonLabels", labels},
                        {"alerts", QJsonArray{QJsonObject{{"status", "firing"},
                                                          {"labels", labels},
                                                          {"annotations", QJsonObject{{"summary", "disk full"}}}}}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// One accepted job as the client knows it: by its comment, or by its reference and group.
struct Accepted
{
    QString what;      // for the failure message
    QString comment;   // quorlinctl: the comment given
    QString reference; // HTTP: the reference answered
    QString groupKey;  // the webhook: the alert's group
};

} // namespace

class TestKillAfterAccept : public QObject
{
    Q_OBJECT
private slots:
    void acceptedJobsSurviveAKill();
};

void TestKillAfterAccept::acceptedJobsSurviveAKill()
{
    QuorlinHome home;
    PrivateBus bus;
    QVERIFY(bus.start(home.dataHome()));
    const quint16 port = freePort();
    {
        QFile ini(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Main]\r\nConfig_HttpToken=" + Token + "\r\nConfig_OffHookTimeOut=60\r\n");
    }
    const QStringList arguments{QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port)};

    QList<Accepted> accepted;
    // Everything accepted so far is there, as the restarted run tells it.
    const auto check = [&](QuorlinProcess &run) {
        QJsonArray jobs;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                const HttpAnswer a = exchange(port, authorized("GET", "/api/v1/jobs"));
                jobs = a.json().value(QStringLiteral("jobs")).toArray();
                return a.status == 200;
            }(),
            qPrintable(run.log()), 20000);
        for (const Accepted &job : std::as_const(accepted)) {
            QJsonObject found;
            for (const QJsonValue v : std::as_const(jobs))
                if ((!job.reference.isEmpty() && v[QStringLiteral("reference")].toString() == job.reference)
                    || (!job.comment.isEmpty() && v[QStringLiteral("comment")].toString() == job.comment))
                    found = v.toObject();
            QVERIFY2(!found.isEmpty(), qPrintable(job.what + QStringLiteral(" is lost\n") + run.log()));
            QVERIFY2(!found[QStringLiteral("reference")].toString().isEmpty(), qPrintable(job.what));
            if (!job.groupKey.isEmpty())
                QCOMPARE(found[QStringLiteral("extra")][QStringLiteral("alertGroupKey")].toString(), job.groupKey);
        }
    };

    enum Kind { HttpJob, Webhook, BusAdd, DuringCall };
    const char *const kindNames[] = {"HTTP job", "webhook alert", "quorlinctl add", "HTTP job during a call"};
    int n = 0;
    for (const Kind kind : {HttpJob, Webhook, BusAdd, DuringCall}) {
        for (const int delayMs : {0, 100, 300, 1000}) {
            QuorlinProcess run(home.environment(bus.address));
            run.startHeadless(home.dataDir(), arguments);
            QVERIFY2(run.waitRunning(), qPrintable(run.log()));
            check(run);
            if (QTest::currentTestFailed())
                return;

            const QString name = QStringLiteral("%1 killed %2 ms after").arg(QLatin1String(kindNames[kind])).arg(delayMs);
            Accepted job{name, {}, {}, {}};
            ++n;
            if (kind == DuringCall) {
                // A job due now, accepted as well, whose call is under way.
                const QJsonObject body{{"comment", QStringLiteral("called %1").arg(n)}, {"numbers", QJsonArray{Ringing}}};
                const HttpAnswer a = exchange(port, authorized("POST", "/api/v1/jobs", QJsonDocument(body).toJson()));
                QVERIFY2(a.status == 201, a.body.constData());
                accepted << Accepted{QStringLiteral("the job called while ") + name, {}, a.json().value(QStringLiteral("reference")).toString(), {}};
                QTRY_VERIFY2_WITH_TIMEOUT(run.log().contains(QStringLiteral("[%1]にダイヤルしています").arg(Ringing)), qPrintable(run.log()), 20000);
            }
            if (kind == HttpJob || kind == DuringCall) {
                const QJsonObject body{{"comment", QStringLiteral("http %1").arg(n)}, {"numbers", QJsonArray{Ringing}}};
                const HttpAnswer a = exchange(port, authorized("POST", "/api/v1/jobs", QJsonDocument(body).toJson()));
                QVERIFY2(a.status == 201, a.body.constData());
                job.reference = a.json().value(QStringLiteral("reference")).toString();
            } else if (kind == Webhook) {
                job.groupKey = QStringLiteral("{}:{instance=\"db%1\"}").arg(n);
                const HttpAnswer a = exchange(port, authorized("POST", "/api/v1/alerts/prometheus?numbers=" + QUrl::toPercentEncoding(Ringing),
                                                            firing(job.groupKey)));
                QVERIFY2(a.status == 201, a.body.constData());
                job.reference = a.json().value(QStringLiteral("reference")).toString();
            } else {
                job.comment = QStringLiteral("ctl %1").arg(n);
                const CtlResult r = runQuorlinctl(bus.address, {QStringLiteral("add"), QStringLiteral("--numbers"), Ringing,
                                                                QStringLiteral("--comment"), job.comment});
                QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            }
            accepted << job;
            if (delayMs > 0)
                QTest::qWait(delayMs);
            ::kill(pid_t(run.processId()), SIGKILL);
            QVERIFY(run.waitEnded());
        }
    }
    QuorlinProcess last(home.environment(bus.address));
    last.startHeadless(home.dataDir(), arguments);
    QVERIFY2(last.waitRunning(), qPrintable(last.log()));
    check(last);
}

QTEST_GUILESS_MAIN(TestKillAfterAccept)
#include "tst_killafteraccept.moc"
