/*
 * Sends state messages to the service manager's socket, whose address and watchdog interval are
 * read once at construction. notify() opens and closes a socket for each message, so no descriptor
 * is kept.
 */
#include "sdnotify.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcLineWatch)

SystemdNotifier::SystemdNotifier()
{
    m_socket = qgetenv("NOTIFY_SOCKET");
    // Only a path or an abstract name ('@') is a socket of the service manager's.
    if (!m_socket.isEmpty() && m_socket.front() != '/' && m_socket.front() != '@')
        m_socket.clear();
    bool ok = false;
    const qint64 usec = qEnvironmentVariable("WATCHDOG_USEC").toLongLong(&ok);
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    // WATCHDOG_USEC is in microseconds: 30000000 gives 15000 ms, half of the 30 seconds. The lower
    // bound keeps a tiny value from becoming 0, which means no watchdog.
    if (ok && usec > 0 && (pid.isEmpty() || pid.toLongLong() == qint64(::getpid())))
        m_watchdogMs = int(qBound<qint64>(1, usec / 2000, qint64(24) * 3600 * 1000));
}

bool SystemdNotifier::notify(const QByteArray &state) const
{
    if (m_socket.isEmpty())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(m_socket.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, m_socket.constData(), size_t(m_socket.size()));
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    // The exact length matters for an abstract name, where trailing zero bytes would count as part
    // of the name.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(m_socket.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr *>(&address), length);
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (sent < 0) {
        qCWarning(lcLineWatch).noquote() << "the service manager cannot be told" << state.left(state.indexOf('=')) << ":"
                                         << std::strerror(error);
        return false;
    }
    return true;
}
