// The run's health for machines, in one process: what /-/ready answers and
// why, the metrics and their format, the call outcomes they count, the line
// watching itself, heartbeat monitors across a restart, and the service
// manager's notifications.
#include "callengine.h"
#include "healthcontroller.h"
#include "httpapi.h"
#include "jobsaver.h"
#include "jobservice.h"
#include "lineselector.h"
#include "quorlinprocess.h"
#include "runhealth.h"
#include "simfixture.h"
#include "simline.h"
#include "simspeech.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The two tokens are not equal in reach: the rows of endpointsAndTheirTokens expect Token to open
// both the API and /metrics, and MetricsToken to open /metrics but neither the jobs nor the
// heartbeats. HealthRig puts both into the configuration, and its get() sends Token unless told
// otherwise.
const QString Token = QStringLiteral("main-token-for-tests");
const QString MetricsToken = QStringLiteral("metrics-token-for-tests");

/** A line whose registration the test sets, and that dials nothing. */
class RegistrarLine : public LineDevice
{
public:
    // Tests write this name into Config.Device to make the selector use this line instead of the
    // simulated one.
    static constexpr const char *Name = "SIP: alice@registrar";
    // Tests write state and reason directly. registrationStatus() reads them afresh at each call,
    // so a change shows at the next look at the line, with no signal sent.
    LineRegistration::State state = LineRegistration::State::Registered;
    QString reason;

    QStringList DeviceNames() const override { return {QString::fromLatin1(Name)}; }
    QString SelectedDevice() const override { return QString::fromLatin1(Name); }
    void SetSelectedDevice(const QString &) override {}
    // Dialling throws instead of doing nothing, so a call sent to this line by mistake cannot pass
    // for one that was made.
    void DialNumber(const QString &) override { throw ETapiError(QStringLiteral("no calls on this line")); }
    void AbortCall() override {}
    uint32_t CallProgress() const override { return LINECALLSTATE_IDLE; }
    void PlayWave(const QString &) override {}
    void StopWave() override {}
    TPlaybackState PlaybackState() const override { return psIdle; }
    int LineWaveOutId() const override { return 0; }
    QString StatusText(uint32_t, uint32_t, uint32_t) const override { return {}; }
    LineRegistration registrationStatus() const override { return {state, reason}; }
};

/** A run's engine and doors on the simulated line and a line with a registrar, with the run's health. */
struct HealthRig
{
    // The order of the members matters. They are built from top to bottom, and the engine, the job
    // service, the health and the API take references to members above them. They are destroyed in
    // reverse, so the temporary folder goes last, after whatever may still use it.
    QTemporaryDir dir;
    Context ctx;
    LineSelector line;
    // These two pointers own nothing. The devices belong to `line` once the constructor has moved
    // them in, and the pointers stay valid as long as the rig does.
    SimLine *sim = nullptr;
    RegistrarLine *registrar = nullptr;
    SimSpeech speech;
    CallEngine engine{ctx, line, speech};
    JobService jobs{ctx};
    RunHealth health{ctx, line, jobs};
    HttpApi api{ctx, jobs};
    QStringList notices;
    bool savePending = false;

    HealthRig()
    {
        // The engine, the health and the API are already built when these settings are written, so
        // the settings reach them through ctx and not through their constructors. Tests rely on
        // the same when they change Config on a finished rig.
        ctx.DataDir = dir.path();
        ctx.Config.HttpToken = Token;
        ctx.Config.HttpMetricsToken = MetricsToken;
        ctx.Config.Device = QString::fromLatin1(SimLine::DeviceName);
        auto simLine = std::make_unique<SimLine>();
        simLine->setTimeScale(TestTimeScale);
        simLine->setRetryWait(0.2);
        // The raw pointer has to be taken before the move, which leaves simLine empty.
        sim = simLine.get();
        line.addDevice(std::move(simLine));
        auto sipLine = std::make_unique<RegistrarLine>();
        registrar = sipLine.get();
        line.addDevice(std::move(sipLine));
        speech.setTimeScale(TestTimeScale);
        engine.setTimeScale(TestTimeScale);
        health.attachEngine(engine);
        // The first callback reads the flag at each look, so a test makes unsaved changes appear
        // or vanish by setting savePending.
        health.watchSaves([this] { return savePending; }, [] { return false; });
        // Collects what the line watch tells, one entry for each notice. Tests count the entries
        // to see that an episode of trouble is told once.
        health.lineWatch().setNotify([this](const QString &text) { notices << text; });
        api.setHealth(health.services());
    }

    // Hands a request straight to the API, with no socket between. Despite the name it sends any
    // method: the tests also use it for POST and DELETE. An empty token leaves the authorization
    // header out altogether, which is a different case from sending a wrong token.
    HttpReply get(const QByteArray &path, const QString &token = Token, const QByteArray &method = "GET",
                  const QByteArray &body = {})
    {
        HttpRequest r;
        r.method = method;
        // The path goes through QUrl so that a test can write the query into it:
        // "/api/v1/alerts/prometheus?numbers=0311112222" arrives as the path up to the question
        // mark and one query item.
        const QUrl url(QString::fromLatin1(path));
        r.path = url.path();
        r.query = QUrlQuery(url);
        if (!token.isEmpty())
            r.authorization = "Bearer " + token.toUtf8();
        r.body = body;
        return api.handle(r);
    }

    /** Calls `number` once as a queued job's copy, as the dispatcher does. */
    void call(const QString &number)
    {
        // The job stays in the outbox after the call, while its copy in the queue is removed
        // below. This is why metricsPassPromtool finds one outbox job and a queue length of 0
        // after one call.
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->NumberList = QStringList{number};
        job->OffHookTimeOut = 20;
        job->Status = jsStart;
        const QString wav = dir.filePath(QStringLiteral("main.wav"));
        // The message is written at the first call and used again by the later ones, as in
        // failedCallsInARowAreTrouble, which calls five times on one rig.
        if (!QFile::exists(wav))
            writeWav(wav, 2);
        job->WaveMessages.MainMessage = QStringList{wav};
        ctx.SendQueue.Enqueue(job);
        // Enqueue puts the entry at the end, so the last item is the one to call. The engine gets
        // this item and not `job`.
        TJobItem *copy = ctx.SendQueue.Items(ctx.SendQueue.Count() - 1);
        // Returns after the call has ended: callers check the outcome, the notices and the
        // counters right after it without waiting.
        engine.CallQueueItem(copy);
        // The index is looked up again after the call instead of being kept from before it. `copy`
        // must not be used after this line.
        ctx.SendQueue.Delete(ctx.SendQueue.IndexOf(copy));
    }

    double metric(const QString &name, const MetricsRegistry::Labels &labels = {})
    {
        // Rendering runs the collectors, which bring the gauges up to date. Without it, value()
        // could return what an earlier render left behind. The rendered text itself is not needed
        // here.
        health.metrics().render();
        return health.metrics().value(name, labels);
    }
};

QByteArray watchdogNotification(const QString &status)
{
    // The shape of an Alertmanager webhook message, version 4, with one alert. `status` goes into
    // both the group and its alert, so the two cannot contradict each other.
    const QJsonObject o{{"version", "4"},
                        {"status", status},
                        {"groupKey", "{}:{alertname=\"Watchdog\"}"},
                        {"receiver", "quorlin-heartbeat"},
                        {"externalURL", "http://127.0.0.1:9/"},
                        {"groupLabels", QJsonObject{{"alertname", "Watchdog"}}},
                        {"commonLabels", QJsonObject{{"alertname", "Watchdog"}}},
                        {"alerts", QJsonArray{QJsonObject{{"status", status}, {"labels", QJsonObject{{"alertname", "Watchdog"}}}}}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

/** Runs promtool with `args` on `input`; its exit code, with its output in `output`. */
int promtool(const QStringList &args, const QByteArray &input, QString *output)
{
    QProcess p;
    // Complaints written to standard error land in the same output, which lets the caller ask for
    // an empty output and so for no complaint at all.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("promtool"), args);
    p.write(input);
    // `promtool check metrics` reads its input to the end, so the channel has to be closed or it
    // would go on waiting for more.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    *output = QString::fromUtf8(p.readAll());
    // The -1 sets a crash apart from the exit codes that promtool gives itself.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

/** A datagram socket at `path` that collects what the service manager would be told. */
class NotifyListener
{
public:
    explicit NotifyListener(const QString &path)
    {
        // Non-blocking, because messages() reads until nothing is left: on a blocking socket its
        // last recv would hang the test.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
        // A constructor has no result to return, so success is kept for bound(), which the test
        // checks before it relies on the socket.
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~NotifyListener() { ::close(m_fd); }
    bool bound() const { return m_bound; }
    /** The messages received so far. */
    QList<QByteArray> messages()
    {
        char buffer[4096];
        ssize_t n;
        // One recv takes one datagram, so each list entry is one message as it was sent. With
        // nothing waiting, recv returns -1 and the loop ends.
        while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            m_messages << QByteArray(buffer, n);
        // The list grows over the listener's life: a message read by an earlier call is still in
        // it. So at(0) is the first message ever received, and counts can only rise.
        return m_messages;
    }
    // Counts the messages that hold `line` as a whole line. One message may carry several lines,
    // such as READY=1 together with a STATUS= line, so the message is split first. A line that
    // stands twice in one message counts once.
    int count(const QByteArray &line)
    {
        int c = 0;
        for (const QByteArray &m : messages())
            c += m.split('\n').contains(line) ? 1 : 0;
        return c;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    QList<QByteArray> m_messages;
};

} // namespace

// QtTest calls a slot once for each row that its _data slot adds. Where a test uses a rig, it
// builds its own, so counters start at zero and the outbox is empty for each row. The environment
// variables set in serviceManagerIsTold are shared by the whole process and have to be cleared
// there.
class TestHealth : public QObject
{
    Q_OBJECT
private slots:
    void metricsTextFormat();
    void readyNamesWhatIsWrong_data();
    void readyNamesWhatIsWrong();
    void readyFailsWhileTheJobFileCannotBeSaved();
    void endpointsAndTheirTokens_data();
    void endpointsAndTheirTokens();
    void metricsPassPromtool();
    void callsAreCountedByOutcome_data();
    void callsAreCountedByOutcome();
    void notificationsAreCountedByReason();
    void lineTroubleIsToldOncePerEpisode();
    void failedCallsInARowAreTrouble();
    void heartbeatSettingsLines_data();
    void heartbeatSettingsLines();
    void lateHeartbeatPagesAndPingEndsThePage();
    void heartbeatStateSurvivesRestart();
    void watchdogAlertIsAPing();
    void serviceManagerIsTold();
};

void TestHealth::metricsTextFormat()
{
    MetricsRegistry m;
    // The help text holds a backslash and a line break, the two characters that the text format
    // escapes there. In a label's value the double quote is escaped as well, which the label below
    // covers.
    m.declare(QStringLiteral("x_total"), MetricsRegistry::Type::Counter, QStringLiteral("Help with \\ and\nbreak."));
    m.declare(QStringLiteral("y"), MetricsRegistry::Type::Gauge, QStringLiteral("A gauge."));
    m.add(QStringLiteral("x_total"), {{QStringLiteral("reason"), QStringLiteral("a \"quoted\" \\ text\nwith a break")}});
    // The same label set as the line above, so both go into one sample: 1 by default and then 2
    // make the 3 in the expected text.
    m.add(QStringLiteral("x_total"), {{QStringLiteral("reason"), QStringLiteral("a \"quoted\" \\ text\nwith a break")}}, 2);
    m.add(QStringLiteral("x_total"), {}, -5); // counters never go down
    m.set(QStringLiteral("y"), 0.25);
    int collected = 0;
    // The collector runs inside render(), before the text is written. The 0.25 set above is
    // therefore gone, and y shows 1, which also proves that one render runs the collector once.
    m.addCollector([&collected](MetricsRegistry &r) { r.set(QStringLiteral("y"), ++collected); });
    const QByteArray text = m.render();
    QCOMPARE(text, QByteArray("# HELP x_total Help with \\\\ and\\nbreak.\n"
                              "# TYPE x_total counter\n"
                              "x_total 0\n"
                              "x_total{reason=\"a \\\"quoted\\\" \\\\ text\\nwith a break\"} 3\n"
                              "# HELP y A gauge.\n"
                              "# TYPE y gauge\n"
                              "y 1\n"));
    // The text format has its own spelling for these values, unlike the "nan" and "inf" that C's
    // printf writes.
    QCOMPARE(MetricsRegistry::formatValue(qQNaN()), QByteArray("NaN"));
    QCOMPARE(MetricsRegistry::formatValue(qInf()), QByteArray("+Inf"));
    QCOMPARE(MetricsRegistry::formatValue(1.5), QByteArray("1.5"));
}

void TestHealth::readyNamesWhatIsWrong_data()
{
    QTest::addColumn<QString>("device");
    // The state travels as an int, a type that QtTest can store without a registration of its own.
    // The test casts it back.
    QTest::addColumn<int>("registration");
    QTest::addColumn<bool>("savePending");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    const QString sim = QString::fromLatin1(SimLine::DeviceName);
    const QString sip = QString::fromLatin1(RegistrarLine::Name);
    using R = LineRegistration::State;
    QTest::newRow("ready") << sim << int(R::Registered) << false << 200 << "Quorlin is Ready.";
    QTest::newRow("ready on SIP") << sip << int(R::Registered) << false << 200 << "Quorlin is Ready.";
    QTest::newRow("no line") << QString() << int(R::Registered) << false << 503 << "no line device is set";
    QTest::newRow("unknown line") << QStringLiteral("Modem 3") << int(R::Registered) << false << 503
                                  << "the line device 'Modem 3' does not exist";
    QTest::newRow("registration refused") << sip << int(R::Refused) << false << 503
                                          << "the SIP registration was refused: 403 Forbidden";
    QTest::newRow("registration pending") << sip << int(R::Registering) << false << 503 << "the SIP registration is pending";
    // The registrar has refused, but the chosen device is the simulated line. Trouble on a line
    // that is not in use must not make the run unready.
    QTest::newRow("another line's registration") << sim << int(R::Refused) << false << 200 << "Quorlin is Ready.";
    QTest::newRow("save failing") << sim << int(R::Registered) << true << 503 << "the job file has not been saved since";
}

void TestHealth::readyNamesWhatIsWrong()
{
    QFETCH(QString, device);
    QFETCH(int, registration);
    QFETCH(bool, savePending);
    QFETCH(int, status);
    QFETCH(QString, reason);
    HealthRig rig;
    rig.ctx.Config.Device = device;
    rig.registrar->state = LineRegistration::State(registration);
    rig.registrar->reason = QStringLiteral("403 Forbidden");
    // Has to come after the device and the registration are set: the check takes the line's
    // condition as it is at this moment, and health.start() is not called here.
    rig.health.lineWatch().check();
    rig.savePending = savePending;
    // Unsaved changes count as failing only once they are overdue.
    rig.health.watchSaves([&rig] { return rig.savePending; }, [] { return false; });
    if (savePending) {
        // Unsaved changes alone are normal between two saves, so the answer must still be 200
        // here. It turns to 503 after the wait below, which is one second longer than the limit.
        QCOMPARE(rig.get("/-/ready", QString()).status, 200);
        QTest::qWait((SaveWatch::OverdueSeconds + 1) * 1000);
        rig.health.metrics().render(); // looks again, as every second in a run
    }
    const HttpReply r = rig.get("/-/ready", QString());
    QCOMPARE(r.status, status);
    QVERIFY2(r.body.contains(reason.toUtf8()), r.body.constData());
    // The reason has to fit on one line, ending in the only line break of the body.
    QVERIFY(r.body.endsWith('\n') && r.body.count('\n') == 1);
    // The gauge and the endpoint must agree, or an alert on the metric would contradict the probe.
    QCOMPARE(rig.metric(QStringLiteral("quorlin_ready")), status == 200 ? 1.0 : 0.0);
}

void TestHealth::readyFailsWhileTheJobFileCannotBeSaved()
{
    // The saver's own failure, on a folder that takes no new file.
    QString why;
    if (!SmallTmpfs::privateNamespace(&why))
        QSKIP(qPrintable(QStringLiteral("no mount namespace: ") + why));
    HealthRig rig;
    // Declared after the rig and before the saver, so on leaving the test the saver goes first,
    // then this file system, and last the folder it is mounted in.
    SmallTmpfs full;
    const QString folder = rig.dir.filePath(QStringLiteral("full"));
    // Of the two inodes the root folder takes one and the job file the other. A save that needs a
    // new file then fails although the 64 KiB are far from used up.
    QVERIFY(full.mount(folder, QStringLiteral("size=64k,nr_inodes=2")));
    JobSaver saver(rig.ctx, folder + QStringLiteral("/Quorlin.job"));
    saver.setDelayMs(10);
    QVERIFY(saver.save(JobSaver::Report::Never)); // the file takes the last inode; a new version needs another
    saver.noteRead();
    // Replaces the rig's savePending flag with the saver's own state, so the 503 below comes from
    // a real failed save.
    rig.health.watchSaves([&saver] { return saver.dirty(); }, [] { return false; });
    rig.health.start();
    rig.ctx.errorReporter = [](const QString &) {};
    QCOMPARE(rig.get("/-/ready", QString()).status, 200);
    // A new job and the change notice leave the saver with something to write, which it cannot do
    // on the full file system.
    rig.ctx.OutboxJobs.NewItem();
    rig.ctx.JobsChanged();
    // The answer cannot change before the unsaved state is overdue, so the time-out is that limit
    // plus a margin of 15 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(rig.get("/-/ready", QString()).status, 503, (SaveWatch::OverdueSeconds + 15) * 1000);
    QVERIFY(rig.get("/-/ready", QString()).body.contains("the job file has not been saved since"));
    QCOMPARE(rig.metric(QStringLiteral("quorlin_save_failing")), 1.0);
    QCOMPARE(rig.metric(QStringLiteral("quorlin_save_failures_total")), 1.0);
    // Room again: the next retry saves, and the run is ready once more.
    QVERIFY(full.remount(QStringLiteral("nr_inodes=64")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.get("/-/ready", QString()).status, 200, 10000);
    QCOMPARE(rig.metric(QStringLiteral("quorlin_save_failing")), 0.0);
}

void TestHealth::endpointsAndTheirTokens_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    // The two probes answer without a token, and the next row shows that a wrong one does no harm
    // there either.
    QTest::newRow("healthy without token") << QByteArray("/-/healthy") << QString() << 200 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("ready with a wrong token") << QByteArray("/-/ready") << QStringLiteral("nonsense") << 200 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("metrics without token") << QByteArray("/metrics") << QString() << 401 << QByteArray(HttpReply::Json);
    QTest::newRow("metrics, wrong token") << QByteArray("/metrics") << QStringLiteral("nonsense") << 401 << QByteArray(HttpReply::Json);
    QTest::newRow("metrics, metrics token") << QByteArray("/metrics") << MetricsToken << 200 << QByteArray("text/plain; version=0.0.4; charset=utf-8");
    QTest::newRow("metrics, main token") << QByteArray("/metrics") << Token << 200 << QByteArray("text/plain; version=0.0.4; charset=utf-8");
    QTest::newRow("jobs, metrics token") << QByteArray("/api/v1/jobs") << MetricsToken << 401 << QByteArray(HttpReply::Json);
    QTest::newRow("heartbeats, metrics token") << QByteArray("/api/v1/heartbeats") << MetricsToken << 401 << QByteArray(HttpReply::Json);
    QTest::newRow("heartbeats") << QByteArray("/api/v1/heartbeats") << Token << 200 << QByteArray(HttpReply::Json);
    // The token is checked before the path is looked up: the metrics token gets 401 for an unknown
    // path, and only the main token learns, with 404, that it does not exist.
    QTest::newRow("unknown, metrics token") << QByteArray("/-/other") << MetricsToken << 401 << QByteArray(HttpReply::Json);
    QTest::newRow("unknown, main token") << QByteArray("/-/other") << Token << 404 << QByteArray(HttpReply::Json);
}

void TestHealth::endpointsAndTheirTokens()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, token);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    HealthRig rig;
    const HttpReply r = rig.get(path, token);
    QCOMPARE(r.status, status);
    QCOMPARE(r.contentType, contentType);
    // A wrong method is reported as 405 only where GET would have succeeded. Otherwise the first
    // refusal stands: /metrics without a token stays 401, and an unknown path with the main token
    // stays 404.
    QCOMPARE(rig.get(path, token, "DELETE").status, status == 200 ? 405 : status);
}

void TestHealth::metricsPassPromtool()
{
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        QSKIP("promtool is not installed (Debian's prometheus; scripts/install-deps.sh installs it)");
    HealthRig rig;
    // Set before start(), so that the monitor exists when the ping below names it.
    rig.ctx.Config.HeartbeatMonitors = {QStringLiteral("watchdog=60,30,0311112222")};
    rig.health.start();
    rig.health.heartbeats().ping(QStringLiteral("watchdog"), QStringLiteral("test"));
    rig.call(QStringLiteral("sim:answer=0.5;keys=1@1,9@2,#@2.5"));
    // The body is cut-off JSON and the list "nobody" does not exist either. The sample expected
    // below is reason="malformed", so the body is judged before the name.
    rig.get("/api/v1/alerts/prometheus/nobody", Token, "POST", "{");
    const HttpReply r = rig.get("/metrics", MetricsToken);
    QCOMPARE(r.status, 200);
    QString output;
    QCOMPARE(promtool({QStringLiteral("check"), QStringLiteral("metrics")}, r.body, &output), 0);
    QVERIFY2(output.trimmed().isEmpty(), qPrintable(output)); // no lint complaint either
    // One sample for each kind of source: the call, the monitor, the refused notification, the
    // line, the job folders, the queue and the build. The last one stops at the brace because its
    // labels change from build to build.
    for (const char *sample : {"quorlin_calls_total{outcome=\"acknowledged\"} 1", "quorlin_calls_started_total 1",
                               "quorlin_heartbeat_late{monitor=\"watchdog\"} 0", "quorlin_heartbeat_pings_total{monitor=\"watchdog\"} 1",
                               "quorlin_alert_notifications_refused_total{reason=\"malformed\"} 1", "quorlin_line_registered 1",
                               "quorlin_jobs{folder=\"outbox\"} 1", "quorlin_queue_length 0", "quorlin_build_info{"})
        QVERIFY2(r.body.contains(sample), sample);
}

void TestHealth::callsAreCountedByOutcome_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("acknowledged") << "sim:answer=0.5;keys=1@1,9@2,#@2.5" << "acknowledged";
    // Someone answered, but hung up without keying the acknowledgement. For the count that is the
    // same as nobody answering.
    QTest::newRow("answered, never acknowledged") << "sim:answer=0.5;hangup=2" << "no_answer";
    // call() sets OffHookTimeOut to 20, so 60 outlasts it and the engine gives up first. In the
    // next row, with 1, the ringing ends long before the limit. Both must count as no_answer.
    QTest::newRow("rings until the answer time-out") << "sim:noanswer=60" << "no_answer";
    QTest::newRow("the network gives up ringing") << "sim:noanswer=1" << "no_answer";
    QTest::newRow("busy") << "sim:busy" << "busy";
    QTest::newRow("declined") << "sim:refuse" << "busy";
    QTest::newRow("not a number the line can dial") << "sim:bogus" << "failed";
}

void TestHealth::callsAreCountedByOutcome()
{
    QFETCH(QString, number);
    QFETCH(QString, outcome);
    HealthRig rig;
    // The spy has to exist before the call, since the signal is sent while call() runs.
    QSignalSpy ended(&rig.engine, &CallEngine::callEnded);
    rig.call(number);
    QCOMPARE(ended.size(), 1);
    // The second argument of callEnded is the outcome. Its name is also the label's value in the
    // metric below, so both are compared with the same column.
    QCOMPARE(callOutcomeName(ended.at(0).at(1).value<CallOutcome>()), outcome);
    QCOMPARE(rig.metric(QStringLiteral("quorlin_calls_total"), {{QStringLiteral("outcome"), outcome}}), 1.0);
    QCOMPARE(rig.metric(QStringLiteral("quorlin_calls_started_total")), 1.0);
}

void TestHealth::notificationsAreCountedByReason()
{
    HealthRig rig;
    const QByteArray firing = watchdogNotification(QStringLiteral("firing"));
    // The query names the number to call, so this notification makes a job: 201 and not 200.
    QCOMPARE(rig.get("/api/v1/alerts/prometheus?numbers=0311112222", Token, "POST", firing).status, 201);
    QCOMPARE(rig.get("/api/v1/alerts/prometheus/nobody", Token, "POST", firing).status, 404);
    QCOMPARE(rig.get("/api/v1/alerts/prometheus", Token, "POST", "not json").status, 400);
    QCOMPARE(rig.get("/api/v1/alerts/prometheus", QString(), "POST", firing).status, 401);
    QCOMPARE(rig.get("/api/v1/jobs", Token).status, 200); // not a notification
    const auto refused = [&rig](const char *reason) {
        return rig.metric(MetricNames::NotificationsRefused, {{QStringLiteral("reason"), QString::fromLatin1(reason)}});
    };
    // Four notifications were posted and one was taken. The three refused ones appear under their
    // reasons and are not part of this count.
    QCOMPARE(rig.metric(MetricNames::NotificationsReceived), 1.0);
    QCOMPARE(refused("not_found"), 1.0);
    QCOMPARE(refused("malformed"), 1.0);
    QCOMPARE(refused("unauthorized"), 1.0);
}

void TestHealth::lineTroubleIsToldOncePerEpisode()
{
    HealthRig rig;
    rig.ctx.Config.Device = QString::fromLatin1(RegistrarLine::Name);
    rig.health.lineWatch().check();
    // A first check that finds the line well says nothing: there was no trouble that could have
    // ended.
    QVERIFY(rig.notices.isEmpty());
    rig.registrar->state = LineRegistration::State::Refused;
    rig.registrar->reason = QStringLiteral("401 Unauthorized");
    // One expected message for three checks. QtTest fails the test if it never comes; that it is
    // not told three times is shown by the number of notices below.
    QTest::ignoreMessage(QtWarningMsg, "the line is in trouble: the SIP registration was refused: 401 Unauthorized");
    for (int i = 0; i < 3; ++i)
        rig.health.lineWatch().check();
    QCOMPARE(rig.notices.size(), 1);
    QVERIFY(rig.notices.at(0).contains(u"401 Unauthorized"));
    QVERIFY(rig.ctx.view()); // the status line got it too (headless: the log)
    QCOMPARE(rig.metric(QStringLiteral("quorlin_line_registered")), 0.0);
    QCOMPARE(rig.metric(QStringLiteral("quorlin_line_ready")), 0.0);
    // Lost and refused again with another reason: the same episode.
    rig.registrar->reason = QStringLiteral("503 Service Unavailable");
    rig.health.lineWatch().check();
    QCOMPARE(rig.notices.size(), 1);
    rig.registrar->state = LineRegistration::State::Registered;
    rig.health.lineWatch().check();
    // The second check after the recovery adds nothing: one notice opens the episode and one
    // closes it.
    rig.health.lineWatch().check();
    QCOMPARE(rig.notices.size(), 2);
    QVERIFY(rig.notices.at(1) != rig.notices.at(0));
    QCOMPARE(rig.get("/-/ready", QString()).status, 200);
}

void TestHealth::failedCallsInARowAreTrouble()
{
    HealthRig rig;
    // With a limit of 2, the count goes 1, 0, 1 over the first three calls: busy sets it back, or
    // the third call would already have raised the trouble. The fourth call brings it to 2.
    rig.ctx.Config.LineFailureLimit = 2;
    rig.call(QStringLiteral("sim:bogus"));
    rig.call(QStringLiteral("sim:busy")); // a busy callee says nothing against the line
    rig.call(QStringLiteral("sim:bogus"));
    QVERIFY(rig.notices.isEmpty());
    QTest::ignoreMessage(QtWarningMsg, "the line is in trouble: the last 2 calls failed on the line");
    rig.call(QStringLiteral("sim:bogus"));
    QCOMPARE(rig.notices.size(), 1);
    QCOMPARE(rig.metric(QStringLiteral("quorlin_line_failed_calls_in_row")), 2.0);
    QVERIFY(rig.get("/-/ready", QString()).body.contains("the last 2 calls failed on the line"));
    rig.call(QStringLiteral("sim:bogus"));
    QCOMPARE(rig.notices.size(), 1);
    // The callee hangs up without acknowledging, so the call counts as no_answer. It was answered,
    // though, which shows that the line works and ends the trouble.
    rig.call(QStringLiteral("sim:answer=0.5;hangup=1"));
    QCOMPARE(rig.notices.size(), 2);
    QCOMPARE(rig.get("/-/ready", QString()).status, 200);
}

void TestHealth::heartbeatSettingsLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("numbers"); // empty: refused
    QTest::addColumn<int>("interval");
    // The form is name=interval,grace,numbers, with both times in whole seconds. What follows the
    // grace is the list of numbers and may itself contain commas.
    QTest::newRow("numbers") << "wd=60,30,0311112222,0322223333" << "0311112222,0322223333" << 60;
    // Blanks around the parts are dropped, and "oncall" is replaced by the number of the list
    // handed to parse(). A grace of 0 is allowed, while an interval of 0 is refused below.
    QTest::newRow("a number list") << " wd = 5 , 0 , oncall " << "0399998888" << 5;
    // The phone number stands where the grace belongs, and nothing is left to call.
    QTest::newRow("no grace") << "wd=60,0311112222" << QString() << 0;
    QTest::newRow("no numbers") << "wd=60,30," << QString() << 0;
    QTest::newRow("interval 0") << "wd=0,30,0311112222" << QString() << 0;
    QTest::newRow("interval not a number") << "wd=1m,30,0311112222" << QString() << 0;
    // The name becomes one segment of the path that pings the monitor, and a slash would split it
    // in two.
    QTest::newRow("name with a slash") << "w/d=60,30,0311112222" << QString() << 0;
    QTest::newRow("no name") << "=60,30,0311112222" << QString() << 0;
}

void TestHealth::heartbeatSettingsLines()
{
    QFETCH(QString, line);
    QFETCH(QString, numbers);
    QFETCH(int, interval);
    QString error;
    const auto m = HeartbeatMonitor::parse(line, {QStringLiteral("oncall=0399998888")}, &error);
    // A row with no expected numbers stands for a refused line, so an empty column means that
    // parse() must return nothing. It must then also give an error text.
    QCOMPARE(m.has_value(), !numbers.isEmpty());
    if (!m) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(m->name, QStringLiteral("wd"));
    QCOMPARE(m->numbers, numbers);
    QCOMPARE(m->intervalSeconds, interval);
}

void TestHealth::lateHeartbeatPagesAndPingEndsThePage()
{
    HealthRig rig;
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
    HeartbeatMonitors &hb = rig.health.heartbeats();
    // The monitors see the test's own time. `now` is captured by reference, so adding seconds
    // moves their clock and the test need not wait. It is set before start(), so the first moment
    // they know is 9:00 too.
    hb.setClock([&now] { return now; });
    rig.ctx.Config.HeartbeatMonitors = {QStringLiteral("watchdog=60,30,0311112222"), QStringLiteral("backup=600,0,0322223333")};
    hb.start();
    QVERIFY(hb.ping(QStringLiteral("watchdog"), QStringLiteral("test")));
    QVERIFY(!hb.ping(QStringLiteral("nobody"), QStringLiteral("test")));
    // The watchdog may be silent for 60 + 30 = 90 seconds after its ping. At 89 nothing happens;
    // one second later, at exactly 90, it is late, so the limit itself already counts.
    now = now.addSecs(89);
    hb.check();
    QCOMPARE(rig.ctx.OutboxJobs.Count(), 0);
    now = now.addSecs(1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("heartbeat monitor watchdog has had no ping since .* paging 0311112222"));
    hb.check();
    hb.check();
    QCOMPARE(rig.ctx.OutboxJobs.Count(), 1); // paged once
    TJobItem *page = rig.ctx.OutboxJobs.Items(0);
    QCOMPARE(page->NumberList.toStringList(), QStringList{"0311112222"});
    QCOMPARE(page->Status, jsStart);
    // Which monitor went quiet, and since its last ping (shown in local time).
    const QString since = DateTimeText(toTDateTime(QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC).toLocalTime()));
    QVERIFY2(page->SpeechMessage.toString().contains(u"watchdog") && page->SpeechMessage.toString().contains(since),
             qPrintable(page->SpeechMessage.toString()));
    QCOMPARE(rig.metric(QStringLiteral("quorlin_heartbeat_late"), {{QStringLiteral("monitor"), QStringLiteral("watchdog")}}), 1.0);
    const QJsonArray listed = QJsonDocument::fromJson(rig.get("/api/v1/heartbeats").body).object().value("heartbeats").toArray();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed.at(0)["state"].toString(), QStringLiteral("late"));
    QCOMPARE(listed.at(0)["job"].toString(), page->Reference);
    // The second monitor has never had a ping, but its 600 seconds since the start are not over:
    // it is waiting, neither late nor fine.
    QCOMPARE(listed.at(1)["state"].toString(), QStringLiteral("waiting"));

    // The recovery ends the page that nobody acknowledged.
    now = now.addSecs(5);
    QCOMPARE(rig.get("/api/v1/heartbeats/watchdog", Token, "POST").status, 200);
    // The ping closes the page as if the caller had ended it, and jsStop keeps it from being
    // called again.
    QCOMPARE(page->ExitCode, jeCaller);
    QCOMPARE(page->Status, jsStop);
    QVERIFY(page->Log.toStringList().last().contains(u"watchdog"));
    QCOMPARE(hb.monitors().at(0).state, HeartbeatMonitors::State::Fine);
    QCOMPARE(rig.get("/api/v1/heartbeats/nobody", Token, "POST").status, 404);

    // Late again: a new page; this time the callee acknowledges before the ping, which leaves it alone.
    now = now.addSecs(91);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("heartbeat monitor watchdog has had no ping since"));
    hb.check();
    QCOMPARE(rig.ctx.OutboxJobs.Count(), 2);
    TJobItem *second = rig.ctx.OutboxJobs.Items(1);
    // Stands in for the callee's acknowledgement, with no call made. The ping must then leave both
    // the exit code and the status of this page as they are.
    second->ExitCode = jeReceiver;
    hb.ping(QStringLiteral("watchdog"), QStringLiteral("test"));
    QCOMPARE(second->ExitCode, jeReceiver);
    QCOMPARE(second->Status, jsStart);
}

void TestHealth::heartbeatStateSurvivesRestart()
{
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
    const QStringList monitors{QStringLiteral("late=60,0,0311112222"), QStringLiteral("fine=60,0,0322223333")};
    {
        // The block is the first run. Its context, jobs and monitors are gone at the closing
        // brace, so what the second run knows must have come through the files in `dir`.
        Context ctx;
        ctx.DataDir = dir.path();
        ctx.Config.HeartbeatMonitors = monitors;
        JobService jobs(ctx);
        HeartbeatMonitors hb(ctx, jobs);
        hb.setClock([&now] { return now; });
        hb.start();
        now = now.addSecs(30);
        hb.ping(QStringLiteral("fine"), QStringLiteral("test"));
        // Now 61 seconds after the start: `late`, which allows 60, pages. `fine` had its ping at
        // 30, only 31 seconds ago, and stays quiet.
        now = now.addSecs(31);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("heartbeat monitor late has had no ping since"));
        hb.check();
        QCOMPARE(ctx.OutboxJobs.Count(), 1);
    }
    // Down for an hour: both monitors had no ping for longer than they allow.
    now = now.addSecs(3600);
    Context ctx;
    ctx.DataDir = dir.path();
    ctx.Config.HeartbeatMonitors = monitors;
    JobService jobs(ctx);
    HeartbeatMonitors hb(ctx, jobs);
    hb.setClock([&now] { return now; });
    QTest::ignoreMessage(QtWarningMsg, "heartbeat monitor late is still late from the last run");
    hb.start();
    // The new context does not load the first run's job, so the count starts at 0 and shows just
    // what this run adds.
    QCOMPARE(ctx.OutboxJobs.Count(), 0); // neither pages at once
    QCOMPARE(hb.monitors().at(0).state, HeartbeatMonitors::State::Late);
    QCOMPARE(hb.monitors().at(1).state, HeartbeatMonitors::State::Fine);
    // `fine` was last pinged over an hour ago, but the time the program was down is not held
    // against it: its 60 seconds run from this start. Nothing at 59, a page at 60. `late` stays
    // late and does not page a second time.
    now = now.addSecs(59);
    hb.check();
    QCOMPARE(ctx.OutboxJobs.Count(), 0);
    now = now.addSecs(1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("heartbeat monitor fine has had no ping since"));
    hb.check();
    QCOMPARE(ctx.OutboxJobs.Count(), 1); // the fine one, a full interval after the start
    QCOMPARE(ctx.OutboxJobs.Items(0)->NumberList.toStringList(), QStringList{"0322223333"});
}

void TestHealth::watchdogAlertIsAPing()
{
    HealthRig rig;
    rig.ctx.Config.HeartbeatMonitors = {QStringLiteral("watchdog=60,30,0311112222")};
    // The monitor has to be started before the notification, or its name would not be found.
    rig.health.heartbeats().start();
    const QByteArray path = "/api/v1/alerts/prometheus/heartbeat/watchdog";
    HttpReply r = rig.get(path, Token, "POST", watchdogNotification(QStringLiteral("firing")));
    QCOMPARE(r.status, 200);
    QCOMPARE(QJsonDocument::fromJson(r.body)["pinged"].toBool(), true);
    QCOMPARE(rig.health.heartbeats().monitors().at(0).state, HeartbeatMonitors::State::Fine);
    // The always-firing alert resolved: no sign of life, and no job either.
    r = rig.get(path, Token, "POST", watchdogNotification(QStringLiteral("resolved")));
    QCOMPARE(QJsonDocument::fromJson(r.body)["pinged"].toBool(), false);
    QCOMPARE(rig.get("/api/v1/alerts/prometheus/heartbeat/nobody", Token, "POST", watchdogNotification(QStringLiteral("firing"))).status, 404);
    // Valid JSON, but an array where an object is needed, so it is refused as malformed.
    QCOMPARE(rig.get(path, Token, "POST", "[]").status, 400);
    QCOMPARE(rig.ctx.OutboxJobs.Count(), 0);
    // The firing and the resolved notification both count as received, though only the first was a
    // ping. The ones answered with 404 and 400 do not.
    QCOMPARE(rig.metric(MetricNames::NotificationsReceived), 2.0);
}

void TestHealth::serviceManagerIsTold()
{
    QTemporaryDir dir;
    const QString socketPath = dir.filePath(QStringLiteral("notify"));
    NotifyListener listener(socketPath);
    QVERIFY(listener.bound());
    {
        // Not under the service manager: nothing is sent, and nothing fails.
        qunsetenv("NOTIFY_SOCKET");
        HealthRig rig;
        QVERIFY(!rig.health.notifier().active());
        rig.health.ready();
        rig.health.stopping();
    }
    qputenv("NOTIFY_SOCKET", QFile::encodeName(socketPath));
    qputenv("WATCHDOG_USEC", "400000");
    // The service manager names the process that its watchdog is meant for. With another process's
    // id here, the notifier would have no reason to send anything.
    qputenv("WATCHDOG_PID", QByteArray::number(qint64(::getpid())));
    // Runs on each way out, also when a failed check returns early, so the variables cannot leak
    // into another test. As it is declared before the rig, the rig is destroyed first.
    auto unset = qScopeGuard([] {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
    });
    HealthRig rig;
    // The limit is 400000 microseconds, or 400 ms, and the notifier reports at half of it: one
    // report may come late without the limit being missed.
    QCOMPARE(rig.health.notifier().watchdogIntervalMs(), 200);
    rig.health.start();
    rig.health.ready();
    QTRY_VERIFY(listener.count("READY=1") == 1);
    QVERIFY(listener.messages().at(0).contains("STATUS=ready: Simulated line"));
    QTRY_VERIFY_WITH_TIMEOUT(listener.count("WATCHDOG=1") >= 4, 3000);
    // The line's state changes: so does the status.
    rig.ctx.Config.Device.clear();
    QTest::ignoreMessage(QtWarningMsg, "the line is in trouble: no line device is set");
    QTRY_VERIFY(listener.count("STATUS=not ready: no line device is set") == 1);
    rig.health.stopping();
    // Called twice on purpose, since the service manager must be told of the stop just once.
    rig.health.stopping();
    QTRY_COMPARE(listener.count("STOPPING=1"), 1);
    const int watchdogs = listener.count("WATCHDOG=1");
    // 500 ms is two and a half intervals of 200 ms, so a timer still running after stopping()
    // would raise the count.
    QTest::qWait(500);
    QCOMPARE(listener.count("WATCHDOG=1"), watchdogs);
}

// Runs the tests with an event loop but no display, which the timers and the QTRY_ waits need.
QTEST_GUILESS_MAIN(TestHealth)
#include "tst_health.moc"
