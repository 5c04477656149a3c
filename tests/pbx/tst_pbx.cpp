// The program's SIP line through a real PBX: Kamailio on 127.0.0.1 as a
// registrar with digest authentication that issues GRUUs, and a proxy that
// records its route; the test callee is a phone registered behind it.
#include "callengine.h"
#include "context.h"
#include "linebackends.h"
#include "pbxkit.h"
#include "simspeech.h"
#include "sipcore.h"
#include "callhistory.h"
#include "sipline.h"
#include "siptestkit.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

/** The engine on the program's SIP line with the account alice at the PBX. */
struct PbxRig
{
    QTemporaryDir dir;
    Context ctx;
    std::unique_ptr<LineSelector> line;
    SimSpeech speech;
    std::unique_ptr<CallEngine> engine;

    PbxRig(const PbxProcess &pbx, const QString &transport, const QString &password = QStringLiteral("secret"),
           const QString &caFile = QString())
    {
        ctx.DataDir = dir.path();
        ctx.Config.SIPServer = pbx.server(transport);
        ctx.Config.SIPCaFile = caFile;
        ctx.Config.SIPUser = QStringLiteral("alice");
        ctx.Config.SIPPassword = password;
        ctx.Config.SIPTransport = transport;
        line = createLineSelector(ctx.Config, dir.path());
        engine = std::make_unique<CallEngine>(ctx, *line, speech);
        ctx.Config.Device = sipDeviceName(*line);
        writeTone(dir.filePath(QStringLiteral("ready.wav")), 8000, 1, 1.0);
        writeTone(dir.filePath(QStringLiteral("main.wav")), 8000, 1, 8.0, 700);
    }

    TJobItem *queueJob(const QStringList &numbers, int offHookTimeOut = 15)
    {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->NumberList = numbers;
        job->OffHookTimeOut = offHookTimeOut;
        job->Status = jsStart;
        job->WaveMessages.ReadyMessage = {dir.filePath(QStringLiteral("ready.wav"))};
        job->WaveMessages.MainMessage = {dir.filePath(QStringLiteral("main.wav"))};
        ctx.SendQueue.Enqueue(job);
        return ctx.SendQueue.Items(ctx.SendQueue.Count() - 1);
    }
};

/** The job's log without its time stamps. */
QStringList messages(const TJobItem *item)
{
    QStringList out;
    for (const QString &l : item->Log.toStringList())
        out << l.section(u' ', 2);
    return out;
}

QStringList keysLogged(const TJobItem *item)
{
    QStringList keys;
    for (const QString &l : item->Log.toStringList())
        if (l.contains(QStringLiteral("'が押されました")))
            keys << l.section(u'\'', -2, -2);
    return keys;
}

/** The outcome column of the call history, one entry per attempt. */
QStringList historyOutcomes(const PbxRig &rig)
{
    QFile file(rig.dir.filePath(QString::fromLatin1(CallHistory::FileName)));
    QStringList out;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                out << QString::fromUtf8(line.split('\t').value(2));
    return out;
}

/** The test callee registered as 100 at the PBX over `transport`. */
std::unique_ptr<CalleeProcess> registeredCallee(const PbxProcess &pbx, const QString &transport, const QStringList &script)
{
    auto callee = std::make_unique<CalleeProcess>(
        QStringList{QStringLiteral("--transport"), transport.toLower(), QStringLiteral("--register"),
                    QStringLiteral("100:calleepw@") + pbx.server(), QStringLiteral("--answer-after"), QStringLiteral("0.2")}
        + script);
    if (!callee->port() || !callee->waitForOutput(QStringLiteral("registration ok")))
        return {};
    return callee;
}

} // namespace

class TestPbx : public QObject
{
    Q_OBJECT
private slots:
    void requestsFromTheCalleeArrive_data();
    void requestsFromTheCalleeArrive();
    void pbxDownIsALineFault_data();
    void pbxDownIsALineFault();
    void wrongPasswordIsALineFault();
    void registrationFollowsTheRegistrar_data();
    void registrationFollowsTheRegistrar();
    void notRegisteredIsALineFault();
    void tlsWithAPrivateCa_data();
    void tlsWithAPrivateCa();
};

void TestPbx::requestsFromTheCalleeArrive_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("UDP") << QStringLiteral("UDP");
    QTest::newRow("TCP") << QStringLiteral("TCP");
}

void TestPbx::requestsFromTheCalleeArrive()
{
    // The callee's requests in the dialog (keys sent as SIP INFO, its BYE)
    // come through the proxy to the program's Contact: they must reach the
    // program, whatever the registrar offered it as its address.
    QFETCH(QString, transport);
    PbxProcess pbx;
    QVERIFY2(pbx.start(), "kamailio (Debian package kamailio) did not start");
    PbxRig rig(pbx, transport);

    {
        const auto callee = registeredCallee(pbx, transport, {QStringLiteral("--dtmf"), QStringLiteral("info"), QStringLiteral("--keys"),
                                                              QStringLiteral("1@1,9@1.5,#@2"), QStringLiteral("--hangup-after"),
                                                              QStringLiteral("30")});
        QVERIFY2(callee, qPrintable(pbx.output()));
        TJobItem *item = rig.queueJob({QStringLiteral("100")});
        rig.engine->CallQueueItem(item);
        QVERIFY2(keysLogged(item) == (QStringList{QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("#")}),
                 qPrintable(messages(item).join(u'\n')));
        QCOMPARE(item->ExitCode, jeReceiver);
        QCOMPARE(callee->finish()[QStringLiteral("digitsSent")].toString(), QStringLiteral("19#"));
    }
    {
        // The callee hangs up during the 8 s main message: the program sees it
        // at once instead of playing on into a dead call.
        const auto callee = registeredCallee(pbx, transport, {QStringLiteral("--hangup-after"), QStringLiteral("2")});
        QVERIFY2(callee, qPrintable(pbx.output()));
        TJobItem *item = rig.queueJob({QStringLiteral("100")});
        rig.engine->CallQueueItem(item);
        const double endedAt = monotonicMs();
        const double hungUpAt = callee->hungUpAtMs();
        QVERIFY2(hungUpAt > 0, qPrintable(callee->errors()));
        qInfo("%s: the end of the call seen %.0f ms after the callee's hang-up", qPrintable(transport), endedAt - hungUpAt);
        QVERIFY2(endedAt - hungUpAt < 1000, qPrintable(messages(item).join(u'\n')));
        QVERIFY(messages(item).contains(QStringLiteral("Disconnected")));
        QCOMPARE(callee->finish()[QStringLiteral("hungUpBy")].toString(), QStringLiteral("callee"));
    }
}

void TestPbx::pbxDownIsALineFault_data()
{
    requestsFromTheCalleeArrive_data();
}

void TestPbx::pbxDownIsALineFault()
{
    // The PBX has stopped: every number fails as a fault of the line, in
    // words, without retries and without waiting out the answer time, and the
    // next number follows at once.
    QFETCH(QString, transport);
    PbxProcess pbx;
    QVERIFY2(pbx.start(), "kamailio (Debian package kamailio) did not start");
    pbx.stop();
    PbxRig rig(pbx, transport);
    TJobItem *item = rig.queueJob({QStringLiteral("100"), QStringLiteral("200")}, 60);
    QElapsedTimer clock;
    clock.start();
    rig.engine->CallQueueItem(item);
    const qint64 elapsed = clock.elapsed();

    const QStringList log = messages(item);
    const QString fault = QStringLiteral("Disconnected (%1 の PBX に接続できません)").arg(pbx.server());
    QVERIFY2(log.count(fault) == 2, qPrintable(log.join(u'\n')));
    QVERIFY2(!log.contains(QStringLiteral("制限時間内に、受話が確認できませんでした。")), qPrintable(log.join(u'\n')));
    QCOMPARE(historyOutcomes(rig), (QStringList{QStringLiteral("line failed"), QStringLiteral("line failed")}));
    QVERIFY2(elapsed < 2 * (SipLine::PbxSilenceMs + 2000), qPrintable(QString::number(elapsed)));
}

void TestPbx::wrongPasswordIsALineFault()
{
    // The PBX refuses this program's own credentials: the account's fault is
    // named with the server's status, not written as the callee's refusal.
    PbxProcess pbx;
    QVERIFY2(pbx.start(), "kamailio (Debian package kamailio) did not start");
    PbxRig rig(pbx, QStringLiteral("UDP"), QStringLiteral("wrong"));
    TJobItem *item = rig.queueJob({QStringLiteral("100")});
    rig.engine->CallQueueItem(item);
    const QStringList log = messages(item);
    QVERIFY2(log.contains(QStringLiteral("Disconnected (PBX がこのプログラムのアカウントを拒否しました: 407 Proxy Authentication Required)")),
             qPrintable(log.join(u'\n')));
    QCOMPARE(historyOutcomes(rig), QStringList{QStringLiteral("line failed")});
}

void TestPbx::registrationFollowsTheRegistrar_data()
{
    requestsFromTheCalleeArrive_data();
    QTest::newRow("TLS") << QStringLiteral("TLS");
}

namespace {
/** Times every registration that the registrar grants the line, refreshes of one that stands included. */
struct RegistrationClock
{
    double lastAt = 0;
    RegistrationClock(QObject *owner, SipLine &sip)
    {
        QObject::connect(sip.sipCore(), &SipCore::registrationChanged, owner, [this](bool registered, const QString &) {
            if (registered)
                lastAt = monotonicMs();
        });
    }
};
} // namespace

void TestPbx::registrationFollowsTheRegistrar()
{
    // The registrar restarts and forgets every registration while the line
    // is idle. The line registers again on its own within 30 s: over TCP and
    // TLS the connection that broke tells it, over UDP nothing does and its
    // regular renewal must.
    QFETCH(QString, transport);
    PbxProcess::Options options;
    if (transport == QLatin1String("TLS"))
        options.tlsNames = QStringLiteral("IP:127.0.0.1");
    PbxProcess pbx(options);
    QVERIFY2(pbx.start(), "kamailio (Debian packages kamailio, kamailio-tls-modules) did not start");
    PbxRig rig(pbx, transport, QStringLiteral("secret"), options.tlsNames.isEmpty() ? QString() : pbx.caFile());
    auto *sip = qobject_cast<SipLine *>(rig.line->deviceNamed(sipDeviceName(*rig.line)));
    QVERIFY(sip && sip->start());
    using State = LineRegistration::State;
    QTRY_COMPARE_WITH_TIMEOUT(rig.line->registrationStatus().state, State::Registered, 10000);
    const RegistrationClock clock(this, *sip);

    pbx.stop();
    QVERIFY(pbx.start());
    const double returnedAt = monotonicMs();
    QTRY_VERIFY2_WITH_TIMEOUT(clock.lastAt > returnedAt, qPrintable(pbx.output()), 30000);
    QCOMPARE(rig.line->registrationStatus().state, State::Registered);
    qInfo("%s: registered again %.0f ms after the registrar's return", qPrintable(transport), clock.lastAt - returnedAt);
}

void TestPbx::notRegisteredIsALineFault()
{
    // A proxy that lets only registered callers call has lost the
    // registration (a restart, over UDP: the line cannot know yet). Its 403 to
    // a call is the account's fault, with the proxy's own words; the line
    // registers again at once, well before its regular renewal.
    PbxProcess::Options options;
    options.registeredOnly = true;
    PbxProcess pbx(options);
    QVERIFY2(pbx.start(), "kamailio (Debian package kamailio) did not start");
    PbxRig rig(pbx, QStringLiteral("UDP"));
    auto *sip = qobject_cast<SipLine *>(rig.line->deviceNamed(sipDeviceName(*rig.line)));
    QVERIFY(sip && sip->start());
    using State = LineRegistration::State;
    QTRY_COMPARE_WITH_TIMEOUT(rig.line->registrationStatus().state, State::Registered, 10000);
    QList<LineRegistration> states;
    connect(rig.line.get(), &LineDevice::registrationChanged, this, [&](const LineRegistration &r) { states << r; });
    const RegistrationClock clock(this, *sip);

    pbx.stop();
    QVERIFY(pbx.start());
    TJobItem *item = rig.queueJob({QStringLiteral("100")}, 5);
    rig.engine->CallQueueItem(item);
    const double refusedAt = monotonicMs();
    QVERIFY2(messages(item).contains(QStringLiteral("Disconnected (PBX がこのプログラムのアカウントを拒否しました: 403 Not registered)")),
             qPrintable(messages(item).join(u'\n')));
    QCOMPARE(historyOutcomes(rig), QStringList{QStringLiteral("line failed")});
    QCOMPARE(states.value(0), (LineRegistration{State::Registering, QStringLiteral("403 Not registered")}));
    QTRY_VERIFY_WITH_TIMEOUT(clock.lastAt > 0, SipLine::UdpRenewMs / 2);
    QCOMPARE(rig.line->registrationStatus().state, State::Registered);
    qInfo("UDP: registered again %.0f ms after the proxy's 403", clock.lastAt - refusedAt);
}

void TestPbx::tlsWithAPrivateCa_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<QString>("fault"); // empty: the call goes through
    QTest::newRow("its address, CA file") << QStringLiteral("IP:127.0.0.1") << true << QString();
    QTest::newRow("its address, no CA file") << QStringLiteral("IP:127.0.0.1") << false << QStringLiteral("信頼された認証局の署名がありません");
    QTest::newRow("another address") << QStringLiteral("IP:127.0.0.2,DNS:pbx.test") << true << QStringLiteral("127.0.0.1 のための証明書ではありません");
}

void TestPbx::tlsWithAPrivateCa()
{
    // A private PBX over TLS with a certificate of its own CA for its IP
    // address: trusted through the CA file and verified by the address in
    // its subject-alternative names. A certificate that fails is named as the
    // line's fault, not as the callee's outcome or an unreachable PBX.
    QFETCH(QString, names);
    QFETCH(bool, withCa);
    QFETCH(QString, fault);
    PbxProcess::Options options;
    options.tlsNames = names;
    PbxProcess pbx(options);
    QVERIFY2(pbx.start(), qPrintable(QStringLiteral("kamailio with kamailio-tls-modules did not start: ") + pbx.output()));
    PbxRig rig(pbx, QStringLiteral("TLS"), QStringLiteral("secret"), withCa ? pbx.caFile() : QString());
    using State = LineRegistration::State;
    const auto callee = registeredCallee(pbx, QStringLiteral("UDP"), {QStringLiteral("--hangup-after"), QStringLiteral("1")});
    QVERIFY2(callee, qPrintable(pbx.output()));
    TJobItem *item = rig.queueJob({QStringLiteral("100")}, 10);
    rig.engine->CallQueueItem(item);
    const QStringList log = messages(item);
    if (fault.isEmpty()) {
        QVERIFY2(log.contains(QStringLiteral("Last Status Message")), qPrintable(log.join(u'\n'))); // connected
        QCOMPARE(callee->finish()[QStringLiteral("hungUpBy")].toString(), QStringLiteral("callee"));
        QCOMPARE(rig.line->registrationStatus().state, State::Registered);
        return;
    }
    QVERIFY2(log.filter(QStringLiteral("Disconnected (PBX の証明書が受け入れられませんでした: ")).size() == 1, qPrintable(log.join(u'\n')));
    QVERIFY2(log.filter(fault).size() == 1, qPrintable(log.join(u'\n')));
    QCOMPARE(historyOutcomes(rig), QStringList{QStringLiteral("line failed")});
}

QTEST_GUILESS_MAIN(TestPbx)
#include "tst_pbx.moc"
