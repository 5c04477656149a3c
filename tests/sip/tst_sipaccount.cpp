// The SIP line with an account, as users with a provider or a PBX run it:
// SIPp on 127.0.0.1 is registrar and proxy, challenges REGISTER (401) and
// INVITE (407), and lets only the right credentials through.
#include "linerig.h"
#include "sipcore.h"
#include "sipline.h"
#include "siptestkit.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Scenario = QStringLiteral("sipp-account.xml");
const QString Number = QStringLiteral("0312345678");

/** The engine on the program's SIP line, set up for the account alice@127.0.0.1:port. */
struct AccountRig : LineRig
{
    AccountRig(quint16 port, const QString &password, const QString &transport)
    {
        ctx.Config.SIPServer = QStringLiteral("127.0.0.1:%1").arg(port);
        ctx.Config.SIPUser = QStringLiteral("alice");
        ctx.Config.SIPPassword = password;
        ctx.Config.SIPTransport = transport;
        makeLine();
        makeEngine();
        ctx.Config.Device = sipDeviceName(*line);
        writeTone(dir.filePath(QStringLiteral("ready.wav")), 8000, 1, 1.0);
        writeTone(dir.filePath(QStringLiteral("main.wav")), 8000, 1, 2.0, 700);
    }

    TJobItem *queueJob(int offHookTimeOut)
    {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->NumberList = {Number};
        job->OffHookTimeOut = offHookTimeOut;
        job->Status = jsStart;
        job->WaveMessages.ReadyMessage = {dir.filePath(QStringLiteral("ready.wav"))};
        job->WaveMessages.MainMessage = {dir.filePath(QStringLiteral("main.wav"))};
        ctx.SendQueue.Enqueue(job);
        return ctx.SendQueue.Items(ctx.SendQueue.Count() - 1);
    }
};

/**
 * The provider on a free port of 127.0.0.1. It takes only the one right answer
 * to its proxy challenge: the digest of alice's password "secret" for the
 * INVITE to 0312345678 (no qop), handed to it in its injection file.
 */
std::unique_ptr<SippProcess> startProvider(const QString &workDir, SippProcess::Transport transport)
{
    const bool tcp = transport == SippProcess::Tcp;
    const quint16 port = tcp ? freeTcpPort() : freeUdpPort();
    auto md5 = [](const QByteArray &text) { return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex(); };
    const QByteArray uri = "sip:" + Number.toLatin1() + "@127.0.0.1:" + QByteArray::number(port);
    const QByteArray response = md5(md5("alice:quorlin.test:secret") + ":quorlin-proxy:" + md5("INVITE:" + uri));
    QFile credentials(QDir(workDir).filePath(QStringLiteral("credentials.csv")));
    if (!credentials.open(QIODevice::WriteOnly) || credentials.write("SEQUENTIAL\n" + response + ";\n") < 0)
        return {};
    credentials.close();
    return std::make_unique<SippProcess>(Scenario, workDir, 2, transport, port,
                                         QStringList{QStringLiteral("-inf"), QStringLiteral("credentials.csv"),
                                                     QStringLiteral("-infindex"), QStringLiteral("credentials.csv"),
                                                     QStringLiteral("0")});
}

QStringList keysLogged(const TJobItem *item)
{
    QStringList keys;
    for (const QString &l : item->Log.toStringList())
        if (l.contains(QStringLiteral("'が押されました")))
            keys << l.section(u'\'', -2, -2);
    return keys;
}

} // namespace

class TestSipAccount : public QObject
{
    Q_OBJECT
private slots:
    void dialThroughAccount_data();
    void dialThroughAccount();
    void wrongPassword();
    void staysRegisteredWhileIdle();
};

void TestSipAccount::dialThroughAccount_data()
{
    QTest::addColumn<int>("transport");
    QTest::newRow("UDP") << int(SippProcess::Udp);
    QTest::newRow("TCP") << int(SippProcess::Tcp);
}

void TestSipAccount::dialThroughAccount()
{
    // The line registers with digest authentication, and a plain number goes
    // to sip:0312345678@127.0.0.1 through the proxy, with credentials after
    // the 407; the provider's callee then stops the job with 1, 9, #. SIPp
    // checks the credentials, the request URI and the order of it all: its two
    // scenario runs (REGISTER, INVITE) must both pass.
    QFETCH(int, transport);
    QTemporaryDir work;
    const auto provider = startProvider(work.path(), SippProcess::Transport(transport));
    QVERIFY2(provider && provider->port(), "sipp (Debian package sip-tester) did not start");
    AccountRig rig(provider->port(), QStringLiteral("secret"), transport == SippProcess::Tcp ? QStringLiteral("TCP") : QStringLiteral("UDP"));
    QCOMPARE(rig.ctx.Config.Device, QStringLiteral("SIP: alice@127.0.0.1:%1").arg(provider->port()));

    TJobItem *item = rig.queueJob(20);
    rig.engine->CallQueueItem(item);

    QCOMPARE(keysLogged(item), (QStringList{QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("#")}));
    QCOMPARE(item->ExitCode, jeReceiver);
    QCOMPARE(provider->finish(), 0);
    QCOMPARE(provider->received(QStringLiteral("REGISTER")), 2);
    QCOMPARE(provider->received(QStringLiteral("INVITE")), 2);
}

void TestSipAccount::wrongPassword()
{
    // The provider refuses the credentials; the call fails at once as a fault
    // of the program's own account, named in the job's log and the history,
    // and neither the registration nor the call is tried again and again.
    QTemporaryDir work;
    const auto provider = startProvider(work.path(), SippProcess::Udp);
    QVERIFY2(provider && provider->port(), "sipp (Debian package sip-tester) did not start");
    AccountRig rig(provider->port(), QStringLiteral("wrong"), QStringLiteral("UDP"));

    TJobItem *item = rig.queueJob(3);
    rig.engine->CallQueueItem(item);

    QStringList log;
    for (const QString &l : item->Log.toStringList())
        log << l.section(u' ', 2);
    QVERIFY2(log.contains(QStringLiteral("Disconnected (PBX がこのプログラムのアカウントを拒否しました: 407 Proxy Authentication Required)")),
             qPrintable(log.join(u'\n')));
    QCOMPARE(log.count(QStringLiteral("First Status Message")), 1);
    QCOMPARE(log.count(QStringLiteral("TAPI failed")), 1);
    QVERIFY(log.contains(QStringLiteral("'%1'と連絡がとれませんでした").arg(Number)));
    QCOMPARE(item->ExitCode, jeNone);

    // The stack tries each challenge with the credentials it has and then
    // gives up: the INVITE three times in all (the second answer once more),
    // the REGISTER twice; nothing follows during the answer time.
    provider->stop();
    QCOMPARE(provider->received(QStringLiteral("INVITE")), 3);
    QCOMPARE(provider->received(QStringLiteral("REGISTER")), 2);
}

void TestSipAccount::staysRegisteredWhileIdle()
{
    // The registrar grants 30 s and fails its scenario when the refresh comes
    // later than that (the stack refreshes at about nine tenths of the grant).
    // A line with nothing to do iterates its stack only slowly, yet refreshes
    // in time and falls back to its slow pace.
    QTemporaryDir work;
    SippProcess registrar(QStringLiteral("sipp-registrar-refresh.xml"), work.path(), 1, SippProcess::Udp);
    QVERIFY2(registrar.port(), "sipp (Debian package sip-tester) did not start");
    SipAccount account;
    account.server = QStringLiteral("127.0.0.1:%1").arg(registrar.port());
    account.user = QStringLiteral("alice");
    SipLine line(account, work.path());
    QVERIFY(line.start());
    int registered = 0;
    connect(line.sipCore(), &SipCore::registrationChanged, this, [&](bool ok, const QString &) { registered += ok; });
    QTRY_COMPARE_WITH_TIMEOUT(registered, 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(line.sipCore()->iterateIntervalMs(), SipCore::IdleIterateMs, 5000);
    QCOMPARE(registrar.finish(55000), 0);
    QTRY_COMPARE_WITH_TIMEOUT(registered, 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(line.sipCore()->iterateIntervalMs(), SipCore::IdleIterateMs, 5000);
}

QTEST_GUILESS_MAIN(TestSipAccount)
#include "tst_sipaccount.moc"
