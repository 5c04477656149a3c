#pragma once
// The real quorlin executable run as a user would, in folders of the test's own.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

/** The folders of one user: runtime (the lock), config, data home and a data folder. */
class QuorlinHome
{
public:
    QuorlinHome() { QDir().mkpath(dataDir()); QDir().mkpath(runtimeDir()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString runtimeDir() const { return path(QStringLiteral("runtime")); }
    QString dataDir() const { return path(QStringLiteral("data")); }
    QString dataHome() const { return path(QStringLiteral("share")); }
    QString jobFile() const { return QDir(dataDir()).filePath(QStringLiteral("Quorlin.job")); }
    QString activationFile() const { return dataHome() + QStringLiteral("/dbus-1/services/org.quorlin.Quorlin.service"); }

    /** The environment of a run without a display and without a session bus. */
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("QUORLIN_SPEECH"), QStringLiteral("sim"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    /** The same on the session bus at `busAddress` (a PrivateBus of the test's own). */
    QProcessEnvironment environment(const QString &busAddress) const
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        return env;
    }

private:
    QTemporaryDir m_dir;
};

/** One run of the program; collects what it writes on standard error. */
class QuorlinProcess : public QProcess
{
public:
    static QString program() { return qEnvironmentVariable("QUORLIN_BINARY_DIR") + QStringLiteral("/app/quorlin"); }

    explicit QuorlinProcess(const QProcessEnvironment &env, QObject *parent = nullptr)
        : QProcess(parent)
    {
        setProcessEnvironment(env);
        connect(this, &QProcess::readyReadStandardError, this, [this] { m_log += QString::fromLocal8Bit(readAllStandardError()); });
    }
    ~QuorlinProcess() override
    {
        if (state() != NotRunning) {
            kill();
            waitForFinished();
        }
    }

    void run(const QStringList &arguments) { start(program(), arguments); }

    /**
     * Starts a headless run on `line` ("sim" or "sip") with the data folder
     * `dataDir`; `more` (switches, REGSERVER, ...) follows. The program reads
     * its arguments in any order.
     */
    void startHeadless(const QString &dataDir, const QStringList &more = {}, const QString &line = QStringLiteral("sim"))
    {
        run(QStringList{QStringLiteral("--headless"), QStringLiteral("--line"), line, QStringLiteral("--data-dir"), dataDir}
            + more);
    }

    /** Everything written on standard error so far. */
    QString log()
    {
        m_log += QString::fromLocal8Bit(readAllStandardError());
        return m_log;
    }

    /**
     * Waits until the program says that its event loop runs (it takes signals
     * and calls from then on). False when it ended or never said so.
     */
    bool waitRunning(int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!log().contains(QStringLiteral("quorlin.main: running"))) {
            if (state() == NotRunning || clock.elapsed() > timeoutMs)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    /** Waits for the end of the run; false when it did not end within the time. */
    bool waitEnded(int timeoutMs = 60000)
    {
        const bool ended = state() == NotRunning || waitForFinished(timeoutMs);
        log();
        return ended;
    }

private:
    QString m_log;
};

/**
 * A small tmpfs of the test's own, mounted in a mount namespace that only this
 * test's main thread and the programs it starts see. With its inodes used up,
 * its folder refuses every new file, to root as well, while the files in it
 * stay writable; with its size used up, writes fail part way.
 */
class SmallTmpfs
{
public:
    /** Moves the test into a mount namespace of its own; false, with the reason, where that is not allowed. */
    static bool privateNamespace(QString *why)
    {
        static int state = -1;
        static QString reason;
        if (state < 0) {
            state = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
            if (!state)
                reason = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (why)
            *why = reason;
        return state == 1;
    }

    ~SmallTmpfs()
    {
        if (!m_dir.isEmpty())
            ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
    }

    /** Mounts it on `dir` with tmpfs options such as "size=64k,nr_inodes=3". */
    bool mount(const QString &dir, const QString &options)
    {
        QDir().mkpath(dir);
        if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.toLatin1().constData()) != 0)
            return false;
        m_dir = dir;
        return true;
    }

    /** Changes its limits, e.g. "nr_inodes=64" to make room again. */
    bool remount(const QString &options)
    {
        return ::mount("tmpfs", QFile::encodeName(m_dir).constData(), "tmpfs", MS_REMOUNT,
                       options.toLatin1().constData())
            == 0;
    }

private:
    QString m_dir;
};
