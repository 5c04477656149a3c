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
    /**
     * The lock file "QuorlinSemaphore" in $XDG_RUNTIME_DIR, or, without one, in
     * the folder /tmp/quorlin-UID (created with mode 0700). Empty, with the
     * reason in `error`, when that folder is a link, belongs to another user
     * or is open to others.
     */
    static QString defaultLockPath(QString *error = nullptr);
    /**
     * The lock file in `folder`, a folder of this user's own that nobody else
     * may enter: created with mode 0700 when missing, refused (empty, with the
     * reason in `error`) when it is a link, belongs to another user or is open
     * to others.
     */
    static QString lockPathInPrivateFolder(const QString &folder, QString *error = nullptr);

    /** Without a path, the default lock path is used. */
    explicit SingleInstance(QString lockPath = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    enum Result {
        Acquired,      ///< this process holds the lock now
        HeldByAnother, ///< another instance runs
        Failed,        ///< the lock could not be taken at all; `error` says why
    };
    /** Takes the lock (opened without following a link). */
    Result acquire(QString *error = nullptr);
    bool held() const { return m_fd >= 0; }

    /** Where the instance that holds the lock can be found by its user. */
    enum Place {
        Unknown,  ///< not said (an instance of an older version)
        Window,   ///< its window shows on the desktop
        Tray,     ///< its icon is in the desktop's tray
        Headless, ///< it runs without any window
    };
    struct Holder
    {
        Place place = Unknown;
        qint64 pid = 0;
    };
    /**
     * Writes this process's ID and `place` into the held lock file, for a
     * second start to say where the running instance is. Does nothing
     * without the lock.
     */
    void announce(Place place);
    /** What the holder of the lock announced; Unknown when it said nothing readable. */
    Holder holder() const;

private:
    QString m_path;
    int m_fd = -1;
};

/** True for a folder in /usr (also /usr/local), /opt, /bin or /sbin, where installed programs live. */
bool inSystemPrefix(const QString &folder);
/**
 * The data folder: `override` when given, else the executable's folder when it
 * is writable and not in a system prefix (a build tree or a portable copy keeps
 * its data beside itself), else $XDG_CONFIG_HOME/quorlin. A folder it creates
 * (each missing part of the path) is open to this user only (0700): it holds
 * numbers, logs and alert addresses.
 */
QString resolveDataDir(const QString &override, const QString &executableDir);
/** Creates `folder` and each missing folder above it with mode 0700; true when it exists afterwards. */
bool makePrivateFolder(const QString &folder);
/**
 * Why `folder` is open to other users (its mode lets them read or enter it),
 * for a warning; empty when it is this user's alone or cannot be looked at.
 */
QString openToOthers(const QString &folder);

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
