// Watching the program as it runs, end to end on loopback: the real
// Prometheus scraping /metrics with the shipped rules, a heartbeat monitor
// fed by a real Alertmanager's always-firing alert (across a restart of the
// program), and the service manager's notifications.
#include "httpsettings.h"
#include "httpclient.h"
#include "job.h"
#include "quorlinprocess.h"
#include "smtpfixture.h"
#include "textcodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrlQuery>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

// Goes into the settings file and is also what call() sends by default; requests to Prometheus and
// Alertmanager pass an empty string in its place.
const QString Token = QStringLiteral("watching-token-0123456789");
// Written both to the program's settings and to the scrape configuration, so the two always agree.
// It differs from Token, so a successful scrape shows that this one is enough for the metrics.
const QString MetricsToken = QStringLiteral("scrape-token-0123456789");
const QString Prometheus = QStringLiteral("/usr/bin/prometheus");
const QString Alertmanager = QStringLiteral("/usr/bin/prometheus-alertmanager");
// A heartbeat monitor of a few seconds.
constexpr int Interval = 3;
// A monitor turns late after interval plus grace without a ping, here 3 + 3 = 6 s. The waits and
// limits in the heartbeat test are computed from these two constants.
constexpr int Grace = 3;

struct Answer
{
    int status = 0;
    QByteArray body;
    // A body that is not a JSON object gives an empty object, and lookups chained on it give empty
    // values. A poll made before a server answers therefore just sees "not yet".
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

Answer call(QNetworkAccessManager &net, const QByteArray &method, const QString &url, const QByteArray &body = {},
            const QString &token = Token)
{
    const HttpAnswer a = httpCall(net, method, url, body, token);
    return {a.status, a.body};
}

// Replaces an existing file but does not create its directory. False means the file could not be
// opened or not every byte was accepted.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

/** A server program of the monitoring, on loopback, stopped with the test. */
class Server : public QProcess
{
public:
    // Runs when a failed check returns early from a test as well, so a server does not outlive it.
    // Declare a Server after its QTemporaryDir: locals are destroyed in reverse order, so the
    // process ends before its files are removed.
    ~Server() override { stop(); }
    // Asks for an orderly end, allows 10 s for it, then kills. The process has been waited for on
    // return, so the same object can be launched again, as the heartbeat test does with
    // Alertmanager. Does nothing if the process is not running.
    void stop()
    {
        if (state() == NotRunning)
            return;
        terminate();
        if (!waitForFinished(10000))
            kill();
        waitForFinished();
    }
    // readAll() empties the process's buffer, so the text is accumulated here and each call
    // returns everything since the object was created, across relaunches too.
    QString output() { return m_output += QString::fromUtf8(readAll()); }
    void launch(const QString &program, const QStringList &args)
    {
        // Puts standard error into the same stream, so that output() shows a server's log
        // whichever channel it uses.
        setProcessChannelMode(MergedChannels);
        start(program, args);
    }

private:
    QString m_output;
};

/** The results of an instant query of Prometheus's HTTP API. */
QJsonArray query(QNetworkAccessManager &net, quint16 port, const QString &promql)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("query"), promql);
    // The expression holds braces, quotes and equals signs, hence the full encoding.
    const Answer a = call(net, "GET", QStringLiteral("http://127.0.0.1:%1/api/v1/query?").arg(port) + q.toString(QUrl::FullyEncoded),
                          {}, QString());
    // A PromQL comparison such as "up == 1" drops the series that do not match, so callers test
    // the number of results: size 1 means one series has that value. An error answer gives an
    // empty array, like no match.
    return a.json().value("data").toObject().value("result").toArray();
}

/** The program's settings file for these tests. */
QByteArray settings(const QString &extra = {}, int answerTimeout = 20)
{
    // The extra lines are appended after the placeholders are filled in, so a percent sign in them
    // is left alone. They land in [Main], the last section open, and need their own line ends.
    return toAnsi(QStringLiteral("[Main]\r\nConfig_HttpToken=%1\r\nConfig_HttpMetricsToken=%2\r\n"
                                 "Config_OffHookTimeOut=%3\r\nConfig_UseSAPI=1\r\n"
                                 "Config.WaveMessages.ReadyMessage.Text=１を押してください。#13#10\r\n"
                                 "Config.WaveMessages.MainMessage.Text=$0#13#10止めるには９と＃です。#13#10\r\n")
                      .arg(Token, MetricsToken)
                      .arg(answerTimeout)
                  + extra);
}

// Restarting with the same home and port gives the new process the data directory of the one
// before and the address that the monitoring already knows.
QStringList runArguments(const QuorlinHome &home, quint16 httpPort)
{
    return {QStringLiteral("--headless"), QStringLiteral("--line"), QStringLiteral("sim"), QStringLiteral("--data-dir"),
            home.dataDir(), QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(httpPort)};
}

/** The shipped rules with their waits taken out, so that a test sees them fire at once. */
QByteArray shippedRulesAtOnce()
{
    QFile f(qEnvironmentVariable("QUORLIN_SOURCE_DIR") + QStringLiteral("/packaging/prometheus/quorlin-rules.yml"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Only waits written exactly as "for: 2m" are shortened; a rule with another wait keeps it.
    return f.readAll().replace("for: 2m", "for: 0s");
}

/** Prometheus on loopback: scrapes the program every second, evaluates the rules, alerts to `alertmanagerPort` (0: none). */
bool startPrometheus(Server &prometheus, const QTemporaryDir &dir, quint16 port, quint16 httpPort, quint16 alertmanagerPort)
{
    const QString rules = dir.filePath(QStringLiteral("quorlin-rules.yml"));
    // The indentation is part of the YAML. The scrape sends MetricsToken as its credentials, and
    // the job name is what the "up" query selects on.
    QString config = QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                    "rule_files: ['%1']\n"
                                    "scrape_configs:\n- job_name: quorlin\n  authorization:\n    credentials: %2\n"
                                    "  static_configs:\n  - targets: ['127.0.0.1:%3']\n")
                         .arg(rules, MetricsToken)
                         .arg(httpPort);
    // Without this block the rules are still evaluated, and firing alerts can be read from the
    // ALERTS series, which is how the scrape test sees them.
    if (alertmanagerPort)
        config += QStringLiteral("alerting:\n  alertmanagers:\n  - static_configs:\n    - targets: ['127.0.0.1:%1']\n").arg(alertmanagerPort);
    if (!writeFile(rules, shippedRulesAtOnce()) || !writeFile(dir.filePath(QStringLiteral("prometheus.yml")), config.toUtf8()))
        return false;
    // The short resend delay matters when Alertmanager is restarted: it learns of a firing alert
    // only when Prometheus sends it again, which by default can take a minute.
    prometheus.launch(Prometheus, {QStringLiteral("--config.file=") + dir.filePath(QStringLiteral("prometheus.yml")),
                                   QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("tsdb")),
                                   QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                                   QStringLiteral("--rules.alert.resend-delay=1s")});
    // True means the process was started, not that it is listening yet, so callers poll for the
    // first result.
    return prometheus.waitForStarted();
}

// The caller must have written alertmanager.yml to the directory first, and waits for the start
// itself. A second launch finds the same configuration and storage. The empty cluster address
// turns off clustering, which a single instance does not need.
void startAlertmanager(Server &alertmanager, const QTemporaryDir &dir, quint16 port)
{
    alertmanager.launch(Alertmanager, {QStringLiteral("--config.file=") + dir.filePath(QStringLiteral("alertmanager.yml")),
                                       QStringLiteral("--storage.path=") + dir.filePath(QStringLiteral("am")),
                                       QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                                       QStringLiteral("--cluster.listen-address=")});
}

/** The heartbeat jobs of the program, from its job API. */
QJsonArray heartbeatJobs(QNetworkAccessManager &net, quint16 httpPort)
{
    QJsonArray out;
    // A job without an origin reads as an empty string and is left out. A request that fails gives
    // an empty list as well, so a check for "no jobs" is best paired with one that needs a real
    // answer, such as monitorState().
    for (const QJsonValue job : call(net, "GET", QStringLiteral("http://127.0.0.1:%1/api/v1/jobs").arg(httpPort)).json()["jobs"].toArray())
        if (job["extra"]["origin"].toString() == u"heartbeat")
            out.append(job);
    return out;
}

// Reads the first monitor only, which suffices as the test configures just one. Without a usable
// answer the result is empty and equals neither "fine" nor "late".
QString monitorState(QNetworkAccessManager &net, quint16 httpPort)
{
    return call(net, "GET", QStringLiteral("http://127.0.0.1:%1/api/v1/heartbeats").arg(httpPort)).json()["heartbeats"][0]["state"].toString();
}

} // namespace

// Qt Test runs the private slots in the order declared. Each test makes its own home, ports and
// processes, so none depends on another. A failed QVERIFY or QCOMPARE returns from the slot, and
// cleanup is left to destructors.
class TestWatching : public QObject
{
    Q_OBJECT
private slots:
    void prometheusScrapesTheRun();
    void watchdogAlertFeedsAHeartbeat();
    void serviceManagerIsToldOfTheRun();
};

// Follows one run through Prometheus's eyes: ready, one busy call, a line in trouble and its
// recovery, checking the alerts, the readiness page and the operator's mail against each other.
void TestWatching::prometheusScrapesTheRun()
{
    if (!QFile::exists(Prometheus))
        QSKIP("prometheus is not installed (scripts/install-deps.sh installs it)");
    QuorlinHome home;
    QNetworkAccessManager net;
    // The line's notices go to the operator through the notice mail's server.
    SmtpServer smtp;
    QVERIFY(smtp.port());
    const QString mail = QStringLiteral("Config_SMTPHost=127.0.0.1\r\nConfig_SMTPPort=%1\r\nConfig_MailFrom=quorlin@example.org\r\n"
                                        "Config_OperatorMailAddress=ops@example.org\r\n")
                             .arg(smtp.port());
    // A call that fails on the line waits for the answer time-out before the next number.
    QVERIFY(writeFile(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")), settings(mail, 3)));
    // Chosen before anything starts, because the program's arguments and the scrape target must
    // both name it.
    const quint16 httpPort = freePort();
    QuorlinProcess quorlin(home.environment());
    quorlin.run(runArguments(home, httpPort));
    QVERIFY2(quorlin.waitRunning(), qPrintable(quorlin.log()));

    QTemporaryDir promDir;
    Server prometheus;
    const quint16 promPort = freePort();
    QVERIFY(startPrometheus(prometheus, promDir, promPort, httpPort, 0));
    // The scrape succeeds with the metrics token.
    QTRY_VERIFY2_WITH_TIMEOUT(query(net, promPort, QStringLiteral("up{job=\"quorlin\"} == 1")).size() == 1,
                              qPrintable(prometheus.output()), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(query(net, promPort, QStringLiteral("quorlin_ready == 1")).size() == 1, 10000);

    // A call, declined by its callee: the counter of its outcome goes up.
    QCOMPARE(query(net, promPort, QStringLiteral("quorlin_calls_total{outcome=\"busy\"} == 0")).size(), 1);
    const QByteArray job = R"({"comment":"e2e","numbers":["sim:refuse"],"message":"テストです"})";
    QCOMPARE(call(net, "POST", QStringLiteral("http://127.0.0.1:%1/api/v1/jobs").arg(httpPort), job).status, 201);
    // Polled, as the call takes time and its result shows up only with a later scrape. The query
    // itself is repeated on each try.
    QTRY_VERIFY2_WITH_TIMEOUT(query(net, promPort, QStringLiteral("quorlin_calls_total{outcome=\"busy\"} == 1")).size() == 1,
                              qPrintable(quorlin.log()), 30000);
    QCOMPARE(query(net, promPort, QStringLiteral("quorlin_calls_started_total == 1")).size(), 1);

    // Three calls in a row fail on the line: the line is not ready, and the shipped rule fires.
    const QByteArray failing = R"({"comment":"bad line","numbers":["sim:x1","sim:x2","sim:x3"]})";
    QCOMPARE(call(net, "POST", QStringLiteral("http://127.0.0.1:%1/api/v1/jobs").arg(httpPort), failing).status, 201);
    // The short answer time-out set above makes this fit in 30 s: two waits of 3 s between the
    // three numbers are 6 s, while the default of 20 s would make 40 s.
    QTRY_VERIFY2_WITH_TIMEOUT(
        query(net, promPort, QStringLiteral("ALERTS{alertname=\"QuorlinLineFailing\",alertstate=\"firing\"}")).size() == 1,
        qPrintable(quorlin.log()), 30000);
    QVERIFY(!query(net, promPort, QStringLiteral("ALERTS{alertname=\"QuorlinNotReady\",alertstate=\"firing\"}")).isEmpty());
    // Asked without a token, so the 503 and its text also show that the readiness page answers
    // without one.
    const Answer ready = call(net, "GET", QStringLiteral("http://127.0.0.1:%1/-/ready").arg(httpPort), {}, QString());
    QCOMPARE(ready.status, 503);
    QCOMPARE(ready.body, QByteArray("Quorlin is Not Ready: the last 3 calls failed on the line.\n"));
    QVERIFY(quorlin.log().contains(QStringLiteral("the line is in trouble: the last 3 calls failed on the line")));
    QTRY_COMPARE_WITH_TIMEOUT(smtp.messages().size(), 1, 20000);
    QCOMPARE(strings(smtp.messages().at(0)["rcpt_tos"]), QStringList{"ops@example.org"});
    QVERIFY(smtp.messages().at(0)["decoded"].toObject()["body"].toString().contains(u"the last 3 calls failed on the line"));

    // A call that reaches its callee ends the episode: ready again, and a second notice.
    QCOMPARE(call(net, "POST", QStringLiteral("http://127.0.0.1:%1/api/v1/jobs").arg(httpPort), job).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(call(net, "GET", QStringLiteral("http://127.0.0.1:%1/-/ready").arg(httpPort), {}, QString()).status, 200,
                              30000);
    QTRY_COMPARE_WITH_TIMEOUT(smtp.messages().size(), 2, 20000);
    QVERIFY(smtp.messages().at(0)["decoded"].toObject()["body"].toString().contains(u"回線に異常があります"));
    QVERIFY(smtp.messages().at(1)["decoded"].toObject()["body"].toString().contains(u"回線が復旧しました"));
    // Leaves time for a surplus notice to arrive; without the pause the count below could pass too
    // early.
    QTest::qWait(1500);
    QCOMPARE(smtp.messages().size(), 2); // once per episode

    quorlin.terminate();
    QVERIFY2(quorlin.waitEnded(), qPrintable(quorlin.log()));
    QCOMPARE(quorlin.exitCode(), 0);
}

// Takes one monitor through its states: fine while pings come, late once Alertmanager stops, still
// late over a restart, recovered, and fine over another restart. One job must be the total of all
// pages.
void TestWatching::watchdogAlertFeedsAHeartbeat()
{
    if (!QFile::exists(Prometheus) || !QFile::exists(Alertmanager))
        QSKIP("prometheus and prometheus-alertmanager are needed (scripts/install-deps.sh installs them)");
    QuorlinHome home;
    QNetworkAccessManager net;
    // Gives "wd=3,3,sim:noanswer=600": name, interval, grace and the number to call. The name is
    // looked for later in the job's comment and in the log.
    const QString monitor = QStringLiteral("wd=%1,%2,sim:noanswer=600").arg(Interval).arg(Grace);
    QVERIFY(writeFile(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")),
                      settings(QStringLiteral("Config_HeartbeatMonitors=%1#13#10\r\n").arg(monitor))));
    // Kept for the whole test, since Alertmanager's route and the scrape target both point at it
    // while the program is restarted.
    const quint16 httpPort = freePort();

    // The monitoring runs first, as it does where the program is restarted:
    // Alertmanager sends the Watchdog alert to the monitor, with the settings dialog's own route.
    QTemporaryDir dir;
    const quint16 amPort = freePort();
    // Filled only to generate the route, and never run. Its address, token and monitor must match
    // the settings file and arguments, or the pings would not reach the monitor.
    TJobProp c;
    c.HttpListen = QStringLiteral("127.0.0.1:%1").arg(httpPort);
    c.HttpToken = Token;
    c.HeartbeatMonitors = {monitor};
    QString amConfig = HttpSettings::watchdogSnippet(c);
    // Alertmanager refuses a top route without a receiver, and a receiver that is not defined. So
    // "default" is named here and defined by the line appended below, which relies on the snippet
    // ending in its list of receivers. Having no targets, it swallows the alerts not routed to the
    // monitor.
    amConfig.replace(QStringLiteral("route:\n"), QStringLiteral("route:\n  receiver: default\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("alertmanager.yml")), (amConfig + QStringLiteral("- name: default\n")).toUtf8()));
    Server alertmanager;
    startAlertmanager(alertmanager, dir, amPort);
    QVERIFY(alertmanager.waitForStarted());
    Server prometheus;
    const quint16 promPort = freePort();
    QVERIFY(startPrometheus(prometheus, dir, promPort, httpPort, amPort));
    // Waits until Alertmanager holds an alert, so that the program comes up with the monitoring
    // already at work.
    QTRY_VERIFY2_WITH_TIMEOUT(
        !QJsonDocument::fromJson(call(net, "GET", QStringLiteral("http://127.0.0.1:%1/api/v2/alerts").arg(amPort), {}, QString()).body)
             .array()
             .isEmpty(),
        qPrintable(alertmanager.output() + prometheus.output()), 60000);

    // Held by pointer so that each restart can replace it with a new process on the same home.
    auto quorlin = std::make_unique<QuorlinProcess>(home.environment());
    quorlin->run(runArguments(home, httpPort));
    QVERIFY2(quorlin->waitRunning(), qPrintable(quorlin->log()));
    QTRY_VERIFY2_WITH_TIMEOUT(monitorState(net, httpPort) == u"fine",
                              qPrintable(alertmanager.output() + prometheus.output() + quorlin->log()), 60000);
    // Pings keep it fine for longer than it may wait.
    QTest::qWait((Interval + Grace + 2) * 1000);
    // The wait was 3 + 3 + 2 = 8 s, longer than the 6 s the monitor tolerates, so it can only be
    // fine if pings kept arriving.
    QVERIFY2(monitorState(net, httpPort) == u"fine" && heartbeatJobs(net, httpPort).isEmpty(),
             qPrintable(alertmanager.output() + prometheus.output() + quorlin->log()));

    // Alertmanager stops: the monitor's numbers are called within interval + grace + 2 s.
    alertmanager.stop();
    // Started after stop() has returned, so the time Alertmanager takes to shut down is not
    // counted.
    QElapsedTimer quiet;
    quiet.start();
    // A call count of at least 1 shows that the page was dialled and not merely queued. Polling
    // goes on well past the allowed 8 s, so that a late page is reported below with its measured
    // time.
    QTRY_VERIFY2_WITH_TIMEOUT(!heartbeatJobs(net, httpPort).isEmpty() && heartbeatJobs(net, httpPort).at(0).toObject().value("callCount").toInt() >= 1,
                              qPrintable(quorlin->log()), 30000);
    QVERIFY2(quiet.elapsed() <= (Interval + Grace + 2) * 1000, qPrintable(QString::number(quiet.elapsed())));
    QVERIFY(heartbeatJobs(net, httpPort).at(0).toObject().value("comment").toString().contains(u"wd"));
    QVERIFY(quorlin->log().contains(QStringLiteral("heartbeat monitor wd has had no ping since")));

    // The program restarts meanwhile: the monitor stays late, and pages no second time.
    quorlin->terminate();
    // The old process must be gone before the next starts, as both use the same port and data
    // directory.
    QVERIFY2(quorlin->waitEnded(), qPrintable(quorlin->log()));
    quorlin = std::make_unique<QuorlinProcess>(home.environment());
    quorlin->run(runArguments(home, httpPort));
    QVERIFY2(quorlin->waitRunning(), qPrintable(quorlin->log()));
    QVERIFY(quorlin->log().contains(QStringLiteral("heartbeat monitor wd is still late from the last run")));
    QCOMPARE(monitorState(net, httpPort), QStringLiteral("late"));
    QTest::qWait((Interval + Grace + 1) * 1000);
    // After 7 s, more than a full interval and grace, a second page would be listed. The one job
    // is that of the previous run, which the restarted program still lists.
    QCOMPARE(heartbeatJobs(net, httpPort).size(), 1);

    // Alertmanager is back: the recovery is logged, and the page nobody acknowledged ends.
    startAlertmanager(alertmanager, dir, amPort);
    QVERIFY(alertmanager.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(quorlin->log().contains(QStringLiteral("heartbeat monitor wd has recovered")),
                              qPrintable(alertmanager.output() + quorlin->log()), 30000);
    QCOMPARE(monitorState(net, httpPort), QStringLiteral("fine"));
    // The monitor's recovery ends the job: jeCaller is the exit code expected for a page that was
    // called off rather than answered.
    QTRY_COMPARE(heartbeatJobs(net, httpPort).at(0).toObject().value("exitCodeName").toString(), QStringLiteral("jeCaller"));
    QCOMPARE(heartbeatJobs(net, httpPort).at(0).toObject().value("ended").toBool(), true);

    // After a restart while fine, it does not page at once.
    quorlin->terminate();
    QVERIFY2(quorlin->waitEnded(), qPrintable(quorlin->log()));
    quorlin = std::make_unique<QuorlinProcess>(home.environment());
    quorlin->run(runArguments(home, httpPort));
    QVERIFY2(quorlin->waitRunning(), qPrintable(quorlin->log()));
    QTest::qWait((Interval + Grace + 1) * 1000);
    QCOMPARE(monitorState(net, httpPort), QStringLiteral("fine"));
    // Still the one job from the outage; neither restart added another.
    QCOMPARE(heartbeatJobs(net, httpPort).size(), 1);
    quorlin->terminate();
    QVERIFY2(quorlin->waitEnded(), qPrintable(quorlin->log()));
}

// Plays the service manager's side of the systemd notification protocol: binds a datagram socket,
// names it in the program's environment and reads what arrives during start, run and stop.
void TestWatching::serviceManagerIsToldOfTheRun()
{
    QuorlinHome home;
    QVERIFY(writeFile(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")), settings()));
    const QString socketPath = home.path(QStringLiteral("notify"));
    // Datagrams keep each notification whole. Non-blocking lets the reading loop end when nothing
    // is waiting, and close-on-exec keeps the program from inheriting this end.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Closes the socket also when a failed check returns early.
    auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(socketPath);
    std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
    // Done before the program starts, because the socket must exist by the time the first
    // notification is sent.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    QList<QByteArray> received;
    // Drains the socket and returns everything received so far, not just the new part, so counts
    // and positions cover the whole run. One datagram can carry several assignments separated by
    // newlines, hence the split.
    const auto lines = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            received += QByteArray(buffer, n).split('\n');
        return received;
    };

    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), socketPath);
    // In microseconds, so 1 s. Notifying at half that time, four WATCHDOG=1 messages need about 2
    // s, inside the 5 s allowed below.
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
    QuorlinProcess quorlin(env);
    quorlin.run(runArguments(home, freePort()));
    QVERIFY2(quorlin.waitRunning(), qPrintable(quorlin.log()));
    QTRY_VERIFY(lines().contains("READY=1"));
    QVERIFY(lines().contains("STATUS=ready: Simulated line"));
    QVERIFY(!lines().contains("STOPPING=1"));
    // Every half second from the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(lines().count("WATCHDOG=1") >= 4, 5000);
    quorlin.terminate();
    QVERIFY2(quorlin.waitEnded(), qPrintable(quorlin.log()));
    // Read after the process has ended, so no further message can follow and the count is final.
    QCOMPARE(lines().count("STOPPING=1"), 1);
    QVERIFY(lines().indexOf("READY=1") < lines().indexOf("STOPPING=1"));
}

// Runs without a GUI application, but with the event loop that the network requests and processes
// need.
QTEST_GUILESS_MAIN(TestWatching)
#include "tst_watching.moc"
