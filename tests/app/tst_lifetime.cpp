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
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

        // The second start says where the first runs: here without a window, with its PID.
        const qint64 pid = first->processId();
        QuorlinProcess *second = startQuorlin(home);
        QVERIFY(second->waitEnded(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(second->log().contains(QStringLiteral("すでにウィンドウなしで起動中です (PID %1)").arg(pid)),
                 qPrintable(second->log()));
        QCOMPARE(first->state(), QProcess::Running);
        // Said before any settings are read: in the language asked for on the command line.
        QuorlinProcess *english = startQuorlin(home, {QStringLiteral("--lang"), QStringLiteral("en")});
        QVERIFY(english->waitEnded(10000));
        QCOMPARE(english->exitCode(), 0);
        QVERIFY2(english->log().contains(QStringLiteral("Quorlin is already running without a window (PID %1).").arg(pid)),
                 qPrintable(english->log()));
        QCOMPARE(first->state(), QProcess::Running);
        // A second start with a window shows it in a box and ends without anyone answering.
        QuorlinProcess *windowed = startQuorlin(home, {}, {QStringLiteral("--line"), QStringLiteral("sim")});
        QVERIFY(windowed->waitEnded(10000));
        QCOMPARE(windowed->exitCode(), 0);
        QVERIFY2(windowed->log().contains(QStringLiteral("(PID %1)").arg(pid)), qPrintable(windowed->log()));
        QCOMPARE(first->state(), QProcess::Running);

        // A killed instance must not block the next start.
        first->kill();
        QVERIFY(first->waitEnded());
        // A windowed run (no tray here) is named by its window.
        QuorlinProcess *third = startQuorlin(home, {}, {QStringLiteral("--line"), QStringLiteral("sim")});
        QVERIFY(third->waitRunning());
        QuorlinProcess *fourth = startQuorlin(home);
        QVERIFY(fourth->waitEnded(10000));
        QVERIFY2(fourth->log().contains(
                     QStringLiteral("すでに起動中です (PID %1)。そのウィンドウを確認してください").arg(third->processId())),
                 qPrintable(fourth->log()));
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

    void dataFolderIsTheUsersAlone()
    {
        // A folder the run makes is 0700 and its files 0600; one open to others is warned of at each start.
        QuorlinHome home;
        const QString fresh = home.path(QStringLiteral("made/by/run"));
        ::chmod(QFile::encodeName(home.path(QString())).constData(), 0755);
        auto *p = new QuorlinProcess(home.environment(), this);
        p->run({QStringLiteral("--headless"), QStringLiteral("--line"), QStringLiteral("sim"), QStringLiteral("--data-dir"), fresh});
        QVERIFY(p->waitRunning());
        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitEnded(10000));
        const auto mode = [](const QString &path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        for (const QString &dir : {home.path(QStringLiteral("made")), home.path(QStringLiteral("made/by")), fresh})
            QCOMPARE(mode(dir), 0700);
        QCOMPARE(mode(home.path(QString())), 0755); // a folder that was there is left as it is
        const QStringList files = QDir(fresh).entryList(QDir::Files);
        QVERIFY2(files.contains(QStringLiteral("Quorlin.job")) && files.contains(QStringLiteral("Quorlin.ini")),
                 qPrintable(files.join(u' ')));
        for (const QString &file : files)
            QVERIFY2(mode(QDir(fresh).filePath(file)) == 0600, qPrintable(file));
        QVERIFY2(!p->log().contains(QStringLiteral("open to other users")), qPrintable(p->log()));

        ::chmod(QFile::encodeName(fresh).constData(), 0755);
        auto *again = new QuorlinProcess(home.environment(), this);
        again->run({QStringLiteral("--headless"), QStringLiteral("--line"), QStringLiteral("sim"), QStringLiteral("--data-dir"), fresh});
        QVERIFY(again->waitRunning());
        ::kill(pid_t(again->processId()), SIGTERM);
        QVERIFY(again->waitEnded(10000));
        QVERIFY2(again->log().contains(fresh + QStringLiteral(" is open to other users (mode 0755)")), qPrintable(again->log()));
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
        QProcessEnvironment env = home.environment(bus.address);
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
        QVERIFY2(!log.contains(QStringLiteral("すでに")), qPrintable(log));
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

    void lineOptionIsForTheRunOnly_data()
    {
        QTest::addColumn<QByteArray>("before"); // Quorlin.ini before the run; empty: none
        QTest::newRow("fresh folder") << QByteArray();
        QTest::newRow("no device stored") << QByteArray("[Main]\r\nConfig_CallInterval=600\r\n");
        QTest::newRow("another device stored") << QByteArray("[Main]\r\nConfig_Device=Other line\r\n");
    }

    void lineOptionIsForTheRunOnly()
    {
        // The systemd unit starts without --line: a run's --line sim before it
        // must not leave it calling nobody on the simulated line.
        QFETCH(QByteArray, before);
        QuorlinHome home;
        const QString ini = QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini"));
        if (!before.isEmpty())
            QVERIFY(writeFile(ini, before));
        QuorlinProcess *p = startQuorlin(home);
        QVERIFY(p->waitRunning());
        p->terminate();
        QVERIFY(p->waitEnded(10000));
        QCOMPARE(p->exitCode(), 0);
        const QByteArray after = readFile(ini);
        QVERIFY2(!after.contains("Simulated line"), after.constData());
        if (before.contains("Other line"))
            QVERIFY2(after.contains("Config_Device=Other line\r\n"), after.constData());

        // The next run without --line still has no device it could call on.
        QuorlinProcess *next = new QuorlinProcess(home.environment(), this);
        next->run({QStringLiteral("--headless"), QStringLiteral("--data-dir"), home.dataDir()});
        QVERIFY(next->waitEnded(20000));
        QCOMPARE(next->exitCode(), 2);
    }

    void settingsEditedWhileRunningAreKept()
    {
        // An editor changes Quorlin.ini while the program runs; the program
        // changed nothing, so it writes nothing over it at its end.
        QuorlinHome home;
        const QString ini = QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini"));
        QVERIFY(writeFile(ini, "[Main]\r\nConfig_CallInterval=600\r\n"));
        QuorlinProcess *p = startQuorlin(home);
        QVERIFY(p->waitRunning());
        QByteArray edited = readFile(ini);
        QVERIFY(edited.contains("Config_CallInterval=600\r\n"));
        edited.replace("Config_CallInterval=600", "Config_CallInterval=900");
        edited.prepend("; edited by hand\r\n");
        QVERIFY(writeFile(ini + QStringLiteral(".new"), edited));
        QVERIFY(::rename(QFile::encodeName(ini + QStringLiteral(".new")).constData(), QFile::encodeName(ini).constData()) == 0);
        p->terminate();
        QVERIFY(p->waitEnded(10000));
        QCOMPARE(p->exitCode(), 0);
        QCOMPARE(readFile(ini), edited);
    }

    void passwordInTheClearIsSealedAtStart()
    {
        // Written when the settings change, not at the end: a password found
        // in the clear is sealed and written as the run starts.
        QuorlinHome home;
        const QString ini = QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini"));
        QVERIFY(writeFile(ini, "[Main]\r\nConfig_SMTPPassword=secret\r\n"));
        QuorlinProcess *p = startQuorlin(home);
        QVERIFY(p->waitRunning());
        const QByteArray during = readFile(ini);
        QVERIFY2(!during.contains("secret") && during.contains("Config_SMTPPassword="), during.constData());
        p->terminate();
        QVERIFY(p->waitEnded(10000));
        QCOMPARE(readFile(ini), during);
    }

    void jobFileReplacedWhileRunningIsKeptBeside()
    {
        // Another program puts its own job file in place while this one runs:
        // this run saves its jobs, and the other file is kept under a dated name.
        QuorlinHome home;
        auto jobFile = [](const QString &comment) {
            Context ctx;
            TJobItem *job = ctx.OutboxJobs.NewItem();
            job->Comment = comment;
            job->NumberList = QStringList{QStringLiteral("sim:refuse")};
            job->Status = jsPause;
            return JobFile::Serialize(ctx.OutboxJobs, ctx.SentJobs);
        };
        const QByteArray ours = jobFile(QStringLiteral("ours")), theirs = jobFile(QStringLiteral("theirs"));
        QVERIFY(writeFile(home.jobFile(), ours));
        QuorlinProcess *p = startQuorlin(home);
        QVERIFY(p->waitRunning());
        QVERIFY(writeFile(home.jobFile() + QStringLiteral(".tmp"), theirs));
        QVERIFY(::rename(QFile::encodeName(home.jobFile() + QStringLiteral(".tmp")).constData(),
                         QFile::encodeName(home.jobFile()).constData()) == 0);
        p->terminate();
        QVERIFY(p->waitEnded(10000));
        QCOMPARE(readFile(home.jobFile()), ours);
        const QStringList kept = QDir(home.dataDir()).entryList({QStringLiteral("Quorlin.*.job")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().contains(QRegularExpression(QStringLiteral("^Quorlin\\.\\d{8}-\\d{6}\\.job$"))), qPrintable(kept.first()));
        QCOMPARE(readFile(QDir(home.dataDir()).filePath(kept.first())), theirs);
        QVERIFY2(p->log().contains(kept.first()), qPrintable(p->log()));
    }

    void refusingFolderOnAFullDiskLeavesTheJobFileWhole()
    {
        // The data folder refuses new files while Quorlin.job itself is
        // writable, and the disk is nearly full. The program runs as root in a
        // user namespace of its own, where the folder's owner is not mapped, so
        // that even root is refused (EACCES). Its jobs have expired, so the
        // content to save is larger than the room left: written in place, the
        // file would be cut short and lost.
        QString why;
        if (!SmallTmpfs::privateNamespace(&why))
            QSKIP(qPrintable(QStringLiteral("no mount namespace of the test's own: %1").arg(why)));
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-r"), QStringLiteral("true")}) != 0)
            QSKIP("no user namespace can be made here");
        QuorlinHome home;
        SmallTmpfs tmpfs;
        QVERIFY(tmpfs.mount(home.dataDir(), QStringLiteral("size=104k")));
        QByteArray old;
        {
            Context ctx;
            for (int i = 0; i < 200; ++i) {
                TJobItem *job = ctx.OutboxJobs.NewItem();
                job->Comment = QStringLiteral("expired %1").arg(i);
                job->NumberList = QStringList{QStringLiteral("sim:refuse")};
                job->SpeechMessage = QString(150, u'x');
                job->EndTime = Now() - 1;
                job->Status = jsStart;
            }
            old = JobFile::Serialize(ctx.OutboxJobs, ctx.SentJobs);
        }
        QVERIFY2(old.size() > 80 * 1024 && old.size() < 100 * 1024, qPrintable(QString::number(old.size())));
        QVERIFY(writeFile(home.jobFile(), old));
        const QByteArray job = QFile::encodeName(home.jobFile()), folder = QFile::encodeName(home.dataDir());
        QVERIFY(::chown(job.constData(), 65534, 65534) == 0 && ::chmod(job.constData(), 0666) == 0);
        QVERIFY(::chown(folder.constData(), 65534, 65534) == 0 && ::chmod(folder.constData(), 0555) == 0);

        QuorlinProcess p(home.environment());
        p.start(QStringLiteral("unshare"), {QStringLiteral("-r"), QuorlinProcess::program(), QStringLiteral("--headless"),
                                            QStringLiteral("--line"), QStringLiteral("sim"), QStringLiteral("--data-dir"),
                                            home.dataDir()});
        QVERIFY(p.waitRunning());
        // The jobs move to the sent folder; the saves that follow fail.
        QTRY_VERIFY_WITH_TIMEOUT(p.log().contains(QStringLiteral("終了時刻を超過した為、送信済みアイテムに移動しました")), 20000);
        QTest::qWait(2000);
        p.terminate();
        QVERIFY(p.waitEnded(10000));
        const QString log = p.log();
        QCOMPARE(readFile(home.jobFile()), old);
        QCOMPARE(QDir(home.dataDir()).entryList(QDir::Files), QStringList{QStringLiteral("Quorlin.job")});
        // The log has the system's reason (in the run's language) and says what
        // was not saved; the user's text is the fixed one.
        QVERIFY2(log.contains(QStringLiteral("許可されていません")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("without this run's changes")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("ファイル %1 を作成できません").arg(home.jobFile())), qPrintable(log));
    }

    void installedProgramKeepsItsDataInTheUsersFolder_data()
    {
        QTest::addColumn<QString>("executableDir");
        QTest::addColumn<bool>("beside");
        QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin") << false;
        QTest::newRow("/usr/local/bin") << QStringLiteral("/usr/local/bin") << false;
        QTest::newRow("/opt") << QStringLiteral("/opt") << false;
        QTest::newRow("/bin") << QStringLiteral("/bin") << false;
        QTest::newRow("a build tree") << QString() << true;
    }

    void installedProgramKeepsItsDataInTheUsersFolder()
    {
        // Root may write to /usr/bin: being writable does not make a folder a portable copy's.
        QFETCH(QString, executableDir);
        QFETCH(bool, beside);
        QTemporaryDir home;
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        const QString folder = executableDir.isEmpty() ? home.filePath(QStringLiteral("build/app")) : executableDir;
        QVERIFY(QDir().mkpath(folder));
        const QString dataDir = resolveDataDir(QString(), folder);
        if (savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
        QCOMPARE(dataDir, beside ? folder : home.filePath(QStringLiteral("config/quorlin")));
        QVERIFY(QFileInfo(dataDir).isDir());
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

    void windowToolkitOnlyInARunWithWindows_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("toolkit");
        QTest::newRow("windowed") << QStringList{} << true;
        QTest::newRow("headless") << QStringList{QStringLiteral("--headless")} << false;
        QTest::newRow("activated") << QStringList{QStringLiteral("AUTOMATION")} << false;
    }

    void windowToolkitOnlyInARunWithWindows()
    {
        // On a display: only the run with windows maps Qt Widgets and Qt Gui,
        // and it is the same process that was started.
        QFETCH(QStringList, options);
        QFETCH(bool, toolkit);
        QuorlinHome home;
        PrivateBus bus;
        QVERIFY(bus.start(home.dataHome()));
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QuorlinProcess p(env);
        p.run(options + QStringList{QStringLiteral("--line"), QStringLiteral("sim"), QStringLiteral("--data-dir"), home.dataDir()});
        QVERIFY2(p.waitRunning(), qPrintable(p.log()));
        const QString maps = QString::fromLatin1(readFile(QStringLiteral("/proc/%1/maps").arg(p.processId())));
        QVERIFY(maps.contains(QStringLiteral("libQt6Core.so")));
        QCOMPARE(maps.contains(QStringLiteral("libQt6Widgets.so")), toolkit);
        QCOMPARE(maps.contains(QStringLiteral("libQt6Gui.so")), toolkit);
        p.terminate();
        QVERIFY(p.waitEnded(10000));
        QCOMPARE(p.exitCode(), 0);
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
