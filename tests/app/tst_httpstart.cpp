// The HTTP receiver of a headless run that cannot start from its settings:
// the run ends with exit 2 and says why, and a stored token is never replaced.
#include "passwordvault.h"
#include "quorlinprocess.h"
#include "textcodec.h"

#include <QTcpServer>

// Checks both ends of the stored HTTP token: the receiver that reads it when a headless run
// starts, and the command line tool that prints it. Each test writes its own Quorlin.ini into a
// fresh home, starts the real program or tool there, and judges it by exit code and output. The
// start test is table-driven, its rows saying what to store and what must come out; the printing
// test seals one token under two key directories and expects only the one in the home's
// configuration to open.
class TestHttpStart : public QObject
{
    Q_OBJECT
private slots:
    void receiverThatCannotStart_data();
    void receiverThatCannotStart();
    void tokenPrintedForItsUser();
};

void TestHttpStart::receiverThatCannotStart_data()
{
    // The settings' address ({BUSY}: a port in use, {FREE}: a free one) and
    // token; the exit code (0: it runs) and what its log must say.
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    // The only row with the "QPW1:" prefix, which also turns on the check at the end of the test
    // that the stored token is unchanged.
    QTest::newRow("a token of another machine's key") << "127.0.0.1:{FREE}" << "QPW1:c2VhbGVkLWVsc2V3aGVyZQ" << 2
                                                       << "cannot be opened with the key file";
    QTest::newRow("the address in use") << "127.0.0.1:{BUSY}" << "plain-token-0123456789" << 2 << "127.0.0.1";
    QTest::newRow("no address") << "nowhere" << "plain-token-0123456789" << 2 << "is not an address to listen on";
    QTest::newRow("all well") << "127.0.0.1:{FREE}" << "plain-token-0123456789" << 0 << "listening on http://127.0.0.1:";
}

void TestHttpStart::receiverThatCannotStart()
{
    QFETCH(QString, listen);
    QFETCH(QString, token);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    // `busy` listens until the test returns, so its port stays taken while the program runs.
    // `probe` only obtains a port number from the system and must be closed before the program
    // starts.
    QTcpServer busy, probe;
    QVERIFY(busy.listen(QHostAddress::LocalHost, 0));
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 free = probe.serverPort();
    probe.close();
    listen.replace(QStringLiteral("{BUSY}"), QString::number(busy.serverPort())).replace(QStringLiteral("{FREE}"), QString::number(free));

    QuorlinHome home;
    const QString iniPath = QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini"));
    {
        // The block closes the file, so the settings are on disk before the program is started.
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(toAnsi(QStringLiteral("[Main]\r\nConfig_HttpListen=%1\r\nConfig_HttpToken=%2\r\n").arg(listen, token)));
    }
    QuorlinProcess quorlin(home.environment());
    quorlin.run({QStringLiteral("--headless"), QStringLiteral("--line"), QStringLiteral("sim"), QStringLiteral("--data-dir"), home.dataDir()});
    // A receiver that starts keeps running, so this row has to end the program itself before the
    // wait below; the other rows end by themselves with 2.
    if (exitCode == 0) {
        QVERIFY2(quorlin.waitRunning(), qPrintable(quorlin.log()));
        QVERIFY2(quorlin.log().contains(said), qPrintable(quorlin.log()));
        quorlin.terminate();
    }
    QVERIFY2(quorlin.waitEnded(), qPrintable(quorlin.log()));
    QCOMPARE(quorlin.exitCode(), exitCode);
    QVERIFY2(quorlin.log().contains(said), qPrintable(quorlin.log()));
    if (token.startsWith(QStringLiteral("QPW1:"))) {
        // Kept as it was: no new token behind the operator's back.
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains(toAnsi(QStringLiteral("Config_HttpToken=") + token)));
        QVERIFY(!quorlin.log().contains(QStringLiteral("a new HTTP token was created")));
    }
}

void TestHttpStart::tokenPrintedForItsUser()
{
    QuorlinHome home;
    const QString token = QStringLiteral("token-sealed-for-this-user");
    PasswordVault mine(QDir(home.path(QStringLiteral("config"))).filePath(QStringLiteral("quorlin")));
    // The result may be empty, so it is checked before `*sealed` is used.
    const auto sealed = mine.protect(token);
    QVERIFY(sealed);
    QTemporaryDir otherKeys;
    const auto sealedElsewhere = PasswordVault(otherKeys.path()).protect(token);
    QVERIFY(sealedElsewhere);

    // Stores the given token, runs the tool to its end and returns exit code, standard output and
    // standard error. Truncating drops the previous call's settings.
    const auto ctl = [&](const QString &stored) {
        QFile ini(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write(toAnsi(QStringLiteral("[Main]\r\nConfig_HttpToken=%1\r\n").arg(stored)));
        ini.close();
        QProcess p;
        p.setProcessEnvironment(home.environment());
        p.start(qEnvironmentVariable("QUORLINCTL"), {QStringLiteral("http-token"), QStringLiteral("--data-dir"), home.dataDir()});
        p.waitForFinished(30000);
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    auto [code, out, err] = ctl(*sealed);
    QCOMPARE(code, 0);
    QCOMPARE(out, token + u'\n');
    std::tie(code, out, err) = ctl(*sealedElsewhere);
    QCOMPARE(code, 3);
    // Nothing may reach standard output on failure; the message naming the key file goes to
    // standard error.
    QVERIFY(out.isEmpty());
    QVERIFY2(err.contains(mine.keyFilePath()), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestHttpStart)
#include "tst_httpstart.moc"
