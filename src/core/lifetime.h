#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

/**
 * The single-instance guard: a lock file held with flock. The kernel releases
 * the lock when the process ends, however it ends, so a killed instance never
 * blocks the next start.
 */
class SingleInstance
{
public:
    /** The lock file "QuorlinSemaphore" in $XDG_RUNTIME_DIR, or in a per-user folder under /tmp. */
    static QString defaultLockPath();

    explicit SingleInstance(QString lockPath = defaultLockPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    /** Takes the lock; false when another process holds it. `error` gets the reason of any other failure. */
    bool acquire(QString *error = nullptr);
    bool held() const { return m_fd >= 0; }

private:
    QString m_path;
    int m_fd = -1;
};

/**
 * The data folder: `override` when given, else the executable's folder when it
 * is writable, else $XDG_CONFIG_HOME/quorlin (created).
 */
QString resolveDataDir(const QString &override, const QString &executableDir);

/**
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal delivered on the thread of
 * the event loop (self-pipe), so the program can save and end cleanly.
 */
class UnixSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier *m_notifier = nullptr;
};
