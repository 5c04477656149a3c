#include "sipportcheck.h"

#include <QDir>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The local port of a socket of `type` (SOCK_DGRAM, SOCK_STREAM) that listens
// for SIP, -1 for any other descriptor.
int listeningPortOf(int fd, int type)
{
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return -1;
    int actual = 0;
    socklen_t length = sizeof actual;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &actual, &length) != 0 || actual != type)
        return -1;
    if (type == SOCK_STREAM) {
        int listening = 0;
        length = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
            return -1;
    }
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressLength) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// The socket of `type` listening on `port` in this process, -1 if none is found.
int findSocket(int port, int type)
{
    if (port <= 0)
        return -1;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (ok && listeningPortOf(fd, type) == port)
            return fd;
    }
    return -1;
}

// Why `port` cannot be bound for `type` on `address` (empty: all), in the
// system's words; empty when it can be bound now.
QString bindFailure(int port, int type, const QString &address)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    in.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.isEmpty())
        inet_pton(AF_INET, address.toLatin1().constData(), &in.sin_addr);
    QString reason;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    close(fd);
    return reason;
}
