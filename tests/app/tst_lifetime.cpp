// The program's lifetime, driven as a user would: start, second start, kill,
// signals, a damaged job file, lock problems and the toolkit's options.
#include "busfixture.h"
#include "context.h"
#include "jobfile.h"
#include "lifetime.h"
#include "quorlinprocess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString AlreadyRunning = QStringLiteral("すでに起動中です。タスクトレイを確認してください");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

class TestLifetime : public QObject
{
    Q_OBJECT

private:
    QuorlinProcess *startQuorlin(const QuorlinHome &home, const QStringList &extra = {},
                                 const QStringList &options = {QStringLiteral("--headless"), QStringLiteral("--line"),
                                                               QStringLiteral("sim")})
    {
        auto *p = new QuorlinProcess(home.environment(), this);
        p->run(options + QStringList{QStringLiteral("--data-dir"), home.dataDir()} + extra);
        return p;
    }

private slots:
    void secondInstanceShowsMessageAndLeavesFirstAlone()
    {
        QuorlinHome home;
        QuorlinProcess *first = startQuorlin(home);
        QVERIFY(first->waitRunning());

        QuorlinProcess *second = startQuorlin(home);
        QVERIFY(second->waitEnded(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(second->log().contains(AlreadyRunning));
        QCOMPARE(first->state(), QProcess::Running);

        // A killed instance must not block the next start.
        first->kill();
        QVERIFY(first->waitEnded());
        QuorlinProcess *third = startQuorlin(home);
        QVERIFY(third->waitRunning());
        third->terminate();
        QVERIFY(third->waitEnded(10000));
    }

    void terminationSignalsSaveTheJobFile_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void terminationSignalsSaveTheJobFile()
    {
        QFETCH(int, signalNumber);
        QuorlinHome home;
        QuorlinProcess *p = startQuorlin(home);
        QVERIFY(p->waitRunning());
        QVERIFY(!QFile::exists(home.jobFile()));
        ::kill(pid_t(p->processId()), signalNumber);
        QVERIFY(p->waitEnded(10000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        // Two empty lists: eight zero bytes.
        QCOMPARE(readFile(home.jobFile()), QByteArray(8, '\0'));
    }

    void damagedJobFileEndsWithErrorAndIsKept()
    {
        QuorlinHome home;
        const QByteArray damaged("\x01\x00\x00\x00TPF1", 8);
        QVERIFY(writeFile(home.jobFile(), damaged));
        for (int run = 0; run < 2; ++run) {
            QuorlinProcess *p = startQuorlin(home);
            QVERIFY(p->waitEnded(10000));
            QCOMPARE(p->exitCode(), 1);
            QVERIFY(p->log().contains(QStringLiteral("不正なストリーム フォーマット")));
            QCOMPARE(readFile(home.jobFile()), damaged);
        }
    }

    void damagedJobFileInAWindowedRunStartsNothing()
    {
        // The first job reads well and is due, the second is cut off. While
        // the error is shown, nothing may call that job, serve the bus or save.
        QuorlinHome home;
        QByteArray damaged;
        {
            Context ctx;
            for (int i = 0; i < 2; ++i) {
                TJobItem *job = ctx.OutboxJobs.NewItem();
                job->NumberList = QStringList{QStringLiteral("sim:refuse")};
                job->StartTime = job->NextTime = Now() - 1;
                job->EndTime = Now() + 1;
                job->Status = jsStart;
            }
            const QByteArray whole = JobFile::Serialize(ctx.OutboxJobs, ctx.SentJobs);
            damaged = whole.left(whole.size() - 40);
        }
        QVERIFY(writeFile(home.jobFile(), damaged));
        PrivateBus bus;
        QVERIFY(bus.start(home.dataHome()));
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QuorlinProcess p(env);
        p.run({QStringLiteral("--line"), QStringLiteral("sim"), QStringLiteral("--data-dir"), home.dataDir()});
        QTRY_VERIFY_WITH_TIMEOUT(p.log().contains(QStringLiteral("ストリームからの読み込みエラー")), 30000);

        // Three scheduler seconds with the message box open.
        QTest::qWait(3000);
        QCOMPARE(p.state(), QProcess::Running);
        QVERIFY2(!QFile::exists(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.his"))), "a job was dialled");
        QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("lifetime-check"));
        QVERIFY(client.isConnected());
        QVERIFY(!client.interface()->isServiceRegistered(QStringLiteral("org.quorlin.Quorlin")).value());
        QDBusConnection::disconnectFromBus(QStringLiteral("lifetime-check"));

        // A signal now ends the run without writing over the file.
        p.terminate();
        QVERIFY(p.waitEnded(10000));
        QCOMPARE(readFile(home.jobFile()), damaged);
        QVERIFY(!QFile::exists(home.activationFile()));
    }

    void lockProblemsAreErrorsNotAnotherInstance_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("lock file is a link") << QStringLiteral("link");
        QTest::newRow("lock file is a folder") << QStringLiteral("folder");
    }

    void lockProblemsAreErrorsNotAnotherInstance()
    {
        QFETCH(QString, kind);
        QuorlinHome home;
        const QString lock = QDir(home.runtimeDir()).filePath(QStringLiteral("QuorlinSemaphore"));
        if (kind == u"link") {
            const QString target = home.path(QStringLiteral("target"));
            QVERIFY(writeFile(target, "keep"));
            QVERIFY(QFile::link(target, lock));
        } else {
            QVERIFY(QDir().mkpath(lock));
        }
        QuorlinProcess *p = startQuorlin(home);
        QVERIFY(p->waitEnded(10000));
        QCOMPARE(p->exitCode(), 1);
        const QString log = p->log();
        QVERIFY2(!log.contains(AlreadyRunning), qPrintable(log));
        QVERIFY2(log.contains(lock), qPrintable(log));
        QVERIFY(!QFile::exists(home.jobFile()));
    }

    void fallbackLockFolderMustBeOurOwn()
    {
        QTemporaryDir dir;
        QString error;
        // Missing: made, closed to others.
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        QCOMPARE(SingleInstance::lockPathInPrivateFolder(fresh, &error), fresh + QStringLiteral("/QuorlinSemaphore"));
        QCOMPARE(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

        // A link to a folder, even our own, is refused.
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(fresh, link));
        QVERIFY(SingleInstance::lockPathInPrivateFolder(link, &error).isEmpty());
        QVERIFY(error.contains(link));

        // Open to others.
        const QString open = dir.filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkpath(open));
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        QVERIFY(SingleInstance::lockPathInPrivateFolder(open, &error).isEmpty());

        // Another user's folder (only root can make one here).
        if (::getuid() == 0) {
            const QString foreign = dir.filePath(QStringLiteral("foreign"));
            QVERIFY(QDir().mkpath(foreign));
            QVERIFY(::chmod(QFile::encodeName(foreign).constData(), 0700) == 0);
            QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
            QVERIFY(SingleInstance::lockPathInPrivateFolder(foreign, &error).isEmpty());
            QVERIFY(error.contains(QStringLiteral("another user")));
        }
    }

    void toolkitOptionsArePassedOn_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("-style") << QStringList{QStringLiteral("-style"), QStringLiteral("fusion")};
        QTest::newRow("-session") << QStringList{QStringLiteral("-session"), QStringLiteral("10d0a1b2c3_1700000000")};
        QTest::newRow("--platform=") << QStringList{QStringLiteral("--platform=offscreen")};
        QTest::newRow("-reverse") << QStringList{QStringLiteral("-reverse")};
    }

    void toolkitOptionsArePassedOn()
    {
        QFETCH(QStringList, options);
        QuorlinHome home;
        QuorlinProcess *p = startQuorlin(home, options);
        QVERIFY2(p->waitRunning(), qPrintable(p->log()));
        p->terminate();
        QVERIFY(p->waitEnded(10000));
        QCOMPARE(p->exitCode(), 0);
    }

    void badCommandLineIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown line") << QStringList{QStringLiteral("--line"), QStringLiteral("modem")}
                                      << QStringLiteral("--line takes sim or sip");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("-bogus")} << QStringLiteral("unknown argument '-bogus'");
        QTest::newRow("toolkit option without its value") << QStringList{QStringLiteral("-style")}
                                                          << QStringLiteral("unknown argument '-style'");
    }

    void badCommandLineIsRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess p;
        p.start(QuorlinProcess::program(), arguments);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains(message));
    }

    void sipDeviceFollowsTheAccount_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("configured line") << QStringList{QStringLiteral("--headless")};
        QTest::newRow("line from the command line")
            << QStringList{QStringLiteral("--headless"), QStringLiteral("--line"), QStringLiteral("sip")};
    }

    void sipDeviceFollowsTheAccount()
    {
        // The device is stored under the name of an earlier SIP account: it
        // still means the SIP line, the run starts, and the settings file
        // gets the name of the account it has now.
        QFETCH(QStringList, options);
        QuorlinHome home;
        const QString ini = QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini"));
        QVERIFY(writeFile(ini, "[Main]\r\nConfig_Device=SIP: alice@old.example.org\r\n"
                               "Config_SIPServer=127.0.0.1:9\r\nConfig_SIPUser=bob\r\n"));
        QuorlinProcess *p = startQuorlin(home, {}, options);
        QVERIFY2(p->waitRunning(), qPrintable(p->log()));
        p->terminate();
        QVERIFY(p->waitEnded(10000));
        QCOMPARE(p->exitCode(), 0);
        const QByteArray saved = readFile(ini);
        QVERIFY2(saved.contains("Config_Device=SIP: bob@127.0.0.1:9\r\n"), saved.constData());
    }

    void runWithoutALineDeviceDoesNotStart()
    {
        // Nobody can be asked to choose a device: every due call would fail
        // again each second, so the run ends at once and says what to set.
        QuorlinHome home;
        QuorlinProcess *p = new QuorlinProcess(home.environment(), this);
        p->run({QStringLiteral("--headless"), QStringLiteral("--data-dir"), home.dataDir()});
        QVERIFY(p->waitEnded(20000));
        QCOMPARE(p->exitCode(), 2);
        const QString log = p->log();
        QVERIFY2(log.contains(QStringLiteral("--line sim|sip")) && log.contains(QStringLiteral("Config_Device")), qPrintable(log));
        QVERIFY(!QFile::exists(home.jobFile()));
    }
};

QTEST_GUILESS_MAIN(TestLifetime)
#include "tst_lifetime.moc"
