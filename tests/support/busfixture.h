#pragma once
// A private session bus for the automation tests, and quorlinctl run against it.

#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

/** A session bus of the test's own: dbus-daemon on a socket in /tmp, stopped with the test. */
class PrivateBus
{
public:
    ~PrivateBus() { stop(); }

    /**
     * `env` is what the programs that the bus starts by activation inherit;
     * `listen`, when given, the D-Bus address it listens on.
     */
    bool start(const QString &dataHome, QProcessEnvironment env = QProcessEnvironment::systemEnvironment(),
               const QString &listen = QString())
    {
        // The daemon finds activation files under this folder.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        m_daemon.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")};
        if (!listen.isEmpty())
            args << QStringLiteral("--address=") + listen;
        m_daemon.start(QStringLiteral("dbus-daemon"), args);
        if (!m_daemon.waitForStarted())
            return false;
        while (!m_daemon.canReadLine())
            if (!m_daemon.waitForReadyRead(10000))
                return false;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }

    /** Ends the bus at once, as a crash would: no client hears that another has left. */
    void kill()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QString address;

private:
    QProcess m_daemon;
};

struct CtlResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

/** Runs quorlinctl (path in $QUORLINCTL) on `busAddress`, with the event loop running meanwhile. */
inline CtlResult runQuorlinctl(const QString &busAddress, const QStringList &args)
{
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    ctl.setProcessEnvironment(env);
    QSignalSpy finished(&ctl, &QProcess::finished);
    ctl.start(qEnvironmentVariable("QUORLINCTL"), args);
    if (!finished.wait(30000))
        ctl.kill();
    ctl.waitForFinished();
    return {ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1,
            QString::fromUtf8(ctl.readAllStandardOutput()), QString::fromUtf8(ctl.readAllStandardError())};
}
