/*
 * Keeps two instances from running on one lock file, picks the data folder, and turns termination
 * signals into a Qt signal. acquire settles the lock path, opens the file and takes a flock on it;
 * the descriptor it keeps is what announce later writes through, while holder reads the same file
 * by path. The folder functions build on mkdir with mode 0700, so new folders start out private.
 * The signal handler and the watcher share one process-wide socket pair, which has to exist before
 * the handlers are installed.
 */
#include "lifetime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char *const LockName = "QuorlinSemaphore";
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it does no more than write one byte, the signal number (15 for
// SIGTERM). errno is put back because the interrupted code may be about to read it.
void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[0], &b, 1);
    errno = saved;
}
} // namespace

QString SingleInstance::defaultLockPath(QString *error)
{
    // A value that names no existing folder counts as unset, and the folder in /tmp is used
    // instead.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QString::fromLatin1(LockName));

    // A folder in /tmp that anybody could have made first.
    return lockPathInPrivateFolder(QStringLiteral("/tmp/quorlin-%1").arg(::getuid()), error);
}

QString SingleInstance::lockPathInPrivateFolder(const QString &folder, QString *error)
{
    const QByteArray path = QFile::encodeName(folder);
    auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("%1 %2").arg(folder, why);
        return QString();
    };
    // Creating first and inspecting afterwards leaves no gap between a test and the creation.
    // EEXIST is no failure here: the checks below decide whether the existing folder will do.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test; stat would have
    // followed it.
    if (::lstat(path.constData(), &st) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return refuse(QStringLiteral("is not a folder (a link or a file); remove it"));
    if (st.st_uid != ::getuid())
        return refuse(QStringLiteral("belongs to another user"));
    // Any group or other bit refuses the folder: 0750 & 077 leaves 050, and the message shows the
    // mode in octal as 0750.
    if ((st.st_mode & 077) != 0)
        return refuse(QStringLiteral("is open to other users (mode %1); it must be 0700").arg(st.st_mode & 0777, 4, 8, QLatin1Char('0')));
    return QDir(folder).filePath(QString::fromLatin1(LockName));
}

SingleInstance::SingleInstance(QString lockPath)
    : m_path(std::move(lockPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock; the file stays for the next run
}

namespace {
// Indexed by Place, so the order must follow that enum. The words are also the file's format,
// which holder compares against.
const char *const PlaceNames[] = {"unknown", "window", "tray", "headless"};
}

void SingleInstance::announce(Place place)
{
    if (m_fd < 0)
        return;
    // "PID place\n": short enough to be written in one go, read whole by the next start.
    const QByteArray text = QByteArray::number(qint64(::getpid())) + ' ' + PlaceNames[place] + '\n';
    // Emptied first, since a shorter text would leave the tail of a longer one: "1234 tray" over
    // "1234 headless" would be followed by "ess", and holder would know no such place.
    if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) != text.size())
        qWarning("The lock file could not say where this instance runs: %s", std::strerror(errno));
}

// Meaningful once acquire has returned HeldByAnother: the file and its text outlive the process
// that wrote them, and without a given path m_path is empty until acquire fills it.
SingleInstance::Holder SingleInstance::holder() const
{
    QFile f(m_path);
    if (m_path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = f.read(64).trimmed().split(' ');
    bool ok = false;
    const qint64 pid = words.value(0).toLongLong(&ok);
    if (!ok || pid <= 0 || words.size() != 2)
        return {};
    // Starts after Unknown, so an unrecognised word, or "unknown" itself, gives the empty Holder
    // with pid 0. "4321 tray" gives Tray and 4321.
    for (int p = Window; p <= Headless; ++p)
        if (words[1] == PlaceNames[p])
            return {Place(p), pid};
    return {};
}

SingleInstance::Result SingleInstance::acquire(QString *error)
{
    // A second open of the file would have a flock of its own and collide with the one already
    // held, reporting this process as another instance.
    if (m_fd >= 0)
        return Acquired;
    if (m_path.isEmpty()) {
        QString why;
        m_path = defaultLockPath(&why);
        if (m_path.isEmpty()) {
            if (error)
                *error = QStringLiteral("the lock file cannot be made: %1").arg(why);
            return Failed;
        }
    }
    auto failed = [&](int err) {
        if (error)
            *error = QStringLiteral("the lock file %1 cannot be used: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(err)));
        return Failed;
    };
    // O_CLOEXEC keeps started programs from inheriting the descriptor and holding the lock after
    // this process ends. There is no O_TRUNC, because a second start must not erase what the
    // holder announced.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return failed(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close, which may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return HeldByAnother;
        return failed(err);
    }
    m_fd = fd;
    return Acquired;
}

bool inSystemPrefix(const QString &folder)
{
    // The folder as it really is: /bin is often a link to /usr/bin.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist; the cleaned absolute path is
    // compared then.
    const QString path = canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
    for (const char *prefix : {"/usr", "/opt", "/bin", "/sbin"}) {
        const QString p = QString::fromLatin1(prefix);
        // The added slash keeps "/optional" from matching "/opt".
        if (path == p || path.startsWith(p + u'/'))
            return true;
    }
    return false;
}

bool makePrivateFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    QString at = path;
    // Walks up to the nearest existing folder. Prepending puts parents first: with only /home/a
    // present, /home/a/.config/quorlin gives .config, then .config/quorlin.
    while (!QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    // Folders that already exist keep their mode. EEXIST covers one that another process made
    // since the walk.
    for (const QString &dir : std::as_const(missing))
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    return QFileInfo(path).isDir();
}

QString openToOthers(const QString &folder)
{
    struct stat st {};
    // Follows links, unlike lockPathInPrivateFolder, because the mode of the folder finally
    // reached is what matters.
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || (st.st_mode & 077) == 0)
        return {};
    return QStringLiteral("%1 is open to other users (mode %2): they can read the numbers, logs and sealed passwords in it; "
                          "chmod 700 it")
        .arg(folder)
        .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
}

QString resolveDataDir(const QString &override, const QString &executableDir)
{
    if (!override.isEmpty()) {
        makePrivateFolder(override);
        // Made absolute, so a later change of the working directory does not move the data.
        return QDir(override).absolutePath();
    }
    if (!executableDir.isEmpty() && !inSystemPrefix(executableDir)
        && ::access(QFile::encodeName(executableDir).constData(), W_OK) == 0)
        return executableDir;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::home().filePath(QStringLiteral(".config"));
    const QString dir = QDir(config).filePath(QStringLiteral("quorlin"));
    makePrivateFolder(dir);
    return dir;
}

UnixSignalWatcher::UnixSignalWatcher(QObject *parent)
    : QObject(parent)
{
    // The pair is made once and reused by later watchers. If it cannot be made, no handler is
    // installed and the signals keep their previous action.
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readSignal);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Lets many interrupted system calls resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

// Signal actions belong to the whole process: from here on these signals end it at once, even if
// another watcher exists.
UnixSignalWatcher::~UnixSignalWatcher()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

// Takes one byte per activation; the notifier fires again while bytes remain, so each signal byte
// gets its own emission.
void UnixSignalWatcher::readSignal()
{
    unsigned char b = 0;
    if (::read(g_signalPipe[1], &b, 1) == 1)
        emit terminationRequested(int(b));
}
