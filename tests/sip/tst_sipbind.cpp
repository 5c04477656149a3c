// The SIP line opens only the port it is given: never the protocol's default
// ports (5060, 5061), not even for a moment while its stack starts.
#include "sipline.h"
#include "siptestkit.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QMutex g_boundLock;
QList<int> g_boundPorts; // every port asked of bind() in this process
} // namespace

// Every bind() of this process, the SIP stack's included, passes here and is
// recorded before it goes on to the system's.
extern "C" int bind(int fd, const struct sockaddr *addr, socklen_t len)
{
    using Bind = int (*)(int, const struct sockaddr *, socklen_t);
    static const auto real = reinterpret_cast<Bind>(dlsym(RTLD_NEXT, "bind"));
    if (addr && addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
        QMutexLocker lock(&g_boundLock);
        g_boundPorts << ntohs(reinterpret_cast<const sockaddr_in *>(addr)->sin_port);
    } else if (addr && addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
        QMutexLocker lock(&g_boundLock);
        g_boundPorts << ntohs(reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_port);
    }
    return real(fd, addr, len);
}

namespace {

QList<int> boundPorts()
{
    QMutexLocker lock(&g_boundLock);
    return g_boundPorts;
}

/** Holds `port` of `address` for UDP and TCP while it lives, when it can (another program may hold it already). */
struct PortHolder
{
    QList<int> fds;
    PortHolder(quint16 port, in_addr_t address)
    {
        for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
            const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(port);
            in.sin_addr.s_addr = htonl(address);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) == 0)
                fds << fd;
            else if (fd >= 0)
                close(fd);
        }
    }
    ~PortHolder()
    {
        for (const int fd : fds)
            close(fd);
    }
};

} // namespace

class TestSipBind : public QObject
{
    Q_OBJECT
private slots:
    void onlyTheConfiguredPort_data();
    void onlyTheConfiguredPort();
};

void TestSipBind::onlyTheConfiguredPort_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("UDP") << QStringLiteral("UDP");
    QTest::newRow("TCP") << QStringLiteral("TCP");
    QTest::newRow("TLS") << QStringLiteral("TLS");
}

void TestSipBind::onlyTheConfiguredPort()
{
    // The default ports are held here, on every address and on loopback: a
    // line that needed them for a moment would not start or not call.
    QFETCH(QString, transport);
    const PortHolder anyAddress(5060, INADDR_ANY), anyAddressTls(5061, INADDR_ANY);
    const PortHolder loopback(5060, INADDR_LOOPBACK), loopbackTls(5061, INADDR_LOOPBACK);
    {
        QMutexLocker lock(&g_boundLock);
        g_boundPorts.clear();
    }
    QTemporaryDir dir;
    SipAccount account;
    account.localPort = freeUdpPort();
    account.transport = transport;
    account.bindAddress = QStringLiteral("127.0.0.1");
    SipLine line(account, dir.path());
    QVERIFY2(line.start(), qPrintable(line.startError()));
    QCOMPARE(line.sipPort(), account.localPort);

    if (transport != QLatin1String("TLS")) {
        CalleeProcess callee({QStringLiteral("--transport"), transport.toLower(), QStringLiteral("--hangup-after"), QStringLiteral("1")});
        QVERIFY2(callee.port(), qPrintable(callee.errors()));
        QSignalSpy connected(&line, &SipLine::inviteSent);
        line.DialNumber(callee.uri() + QStringLiteral(";transport=") + transport.toLower());
        QVERIFY(connected.wait(5000));
        QTRY_VERIFY_WITH_TIMEOUT(line.CallAborted(), 10000); // the callee's hang-up: the call was up
        QCOMPARE(callee.finish()[QStringLiteral("hungUpBy")].toString(), QStringLiteral("callee"));
    }
    const QList<int> ports = boundPorts();
    QVERIFY2(!ports.contains(5060) && !ports.contains(5061),
             qPrintable(QStringLiteral("bound: %1").arg([&] { QStringList l; for (int p : ports) l << QString::number(p); return l.join(u' '); }())));
    QVERIFY(ports.contains(account.localPort));
}

QTEST_GUILESS_MAIN(TestSipBind)
#include "tst_sipbind.moc"
