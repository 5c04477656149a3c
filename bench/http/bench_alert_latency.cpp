// From a job's arrival to the INVITE at the callee: the program runs headless
// on the SIP line with its HTTP receiver, on a private session bus; a small
// SIP endpoint on 127.0.0.1 notes when each INVITE arrives and answers it
// "603 Decline" so that the call ends at once (and is not tried again). Each sample is one new job
// that is due now, added by an HTTP POST or by `quorlinctl add` (whose time
// includes starting quorlinctl). Prints the median and the spread of each.
//
//   bench_alert_latency [SAMPLES]     (default 20)
#include "busfixture.h"
#include "httpclient.h"
#include "quorlinprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>

namespace {

const QByteArray Token = "bench-token";
// The job log line that ends a call sequence (logged on standard error too).
const QString CallEnded = QStringLiteral("コールが終了しました");

/** A SIP endpoint that declines every INVITE at once, noting when it came. */
class DecliningCallee : public QObject
{
public:
    DecliningCallee()
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] { read(); });
        m_clock.start();
    }
    quint16 port() const { return m_socket.localPort(); }
    QString uri() const { return QStringLiteral("sip:100@127.0.0.1:%1").arg(port()); }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    QList<qint64> invites; ///< arrival of each new INVITE, on now()'s clock

private:
    void read()
    {
        while (m_socket.hasPendingDatagrams()) {
            const qint64 at = now();
            QHostAddress from;
            quint16 fromPort = 0;
            QByteArray d(int(m_socket.pendingDatagramSize()), Qt::Uninitialized);
            m_socket.readDatagram(d.data(), d.size(), &from, &fromPort);
            if (!d.startsWith("INVITE "))
                continue;
            QByteArray answer = "SIP/2.0 603 Decline\r\n";
            QByteArray callId;
            for (const QByteArray &raw : d.split('\n')) {
                const QByteArray line = raw.trimmed();
                const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
                if (name == "via" || name == "v" || name == "from" || name == "f" || name == "call-id" || name == "i"
                    || name == "cseq")
                    answer += line + "\r\n";
                else if (name == "to" || name == "t")
                    answer += line + ";tag=declined\r\n";
                if (name == "call-id" || name == "i")
                    callId = line;
                if (line.isEmpty())
                    break;
            }
            answer += "Content-Length: 0\r\n\r\n";
            m_socket.writeDatagram(answer, from, fromPort);
            // A retransmission is the same INVITE.
            if (!m_seen.contains(callId)) {
                m_seen.insert(callId);
                invites.append(at);
            }
        }
    }

    QUdpSocket m_socket;
    QElapsedTimer m_clock;
    QSet<QByteArray> m_seen;
};

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : (v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2);
}

void print(const char *what, const QList<double> &ms)
{
    QList<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-22s median %7.1f ms   min %7.1f   max %7.1f   (%lld samples)\n", what, median(ms),
                sorted.value(0), sorted.value(sorted.size() - 1), static_cast<long long>(ms.size()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    qputenv("QUORLIN_BINARY_DIR", QByteArray(QUORLIN_BINARY_DIR));

    QuorlinHome home;
    PrivateBus bus;
    if (!bus.start(home.dataHome())) {
        std::fprintf(stderr, "no private session bus (dbus-daemon)\n");
        return 1;
    }
    DecliningCallee callee;
    const quint16 httpPort = freePort();
    {
        QFile ini(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Main]\r\nConfig_HttpToken=" + Token + "\r\nConfig_HttpMaxJobs=1000\r\n");
    }
    QProcessEnvironment env = home.environment(bus.address);
    QuorlinProcess quorlin(env);
    quorlin.startHeadless(home.dataDir(), {QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(httpPort)}, QStringLiteral("sip"));
    if (!waitFor([&] { return quorlin.log().contains(QStringLiteral("quorlin.main: running")) || quorlin.state() == QProcess::NotRunning; }, 60000)
        || quorlin.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "the program did not start:\n%s\n", qPrintable(quorlin.log()));
        return 1;
    }

    QNetworkAccessManager net;
    const QByteArray job = "{\"numbers\":\"" + callee.uri().toUtf8() + "\",\"answerTimeout\":5}";
    auto sample = [&](const std::function<void()> &add) -> double {
        const qsizetype before = callee.invites.size();
        const qint64 start = callee.now();
        add();
        if (!waitFor([&] { return callee.invites.size() > before; }, 10000))
            return -1;
        const double ms = double(callee.invites.at(before) - start) / 1e6;
        // The next job comes once this one's call sequence has ended, so that it never waits behind it.
        waitFor([&] { return quorlin.log().count(CallEnded) >= callee.invites.size(); }, 30000);
        return ms;
    };
    auto post = [&] {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/jobs").arg(httpPort)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + Token);
        QNetworkReply *reply = net.post(request, job);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    };
    auto ctl = [&] {
        auto *p = new QProcess(&app);
        QProcessEnvironment ctlEnv = QProcessEnvironment::systemEnvironment();
        ctlEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        p->setProcessEnvironment(ctlEnv);
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        p->start(QStringLiteral(QUORLINCTL), {QStringLiteral("add"), QStringLiteral("--numbers"), callee.uri(),
                                              QStringLiteral("--answer-timeout"), QStringLiteral("5")});
    };

    QList<double> http, dbus;
    for (int i = 0; i < samples; ++i) {
        const double h = sample(post);
        const double d = sample(ctl);
        if (h < 0 || d < 0) {
            std::fprintf(stderr, "no INVITE came within 10 s:\n%s\n", qPrintable(quorlin.log()));
            return 1;
        }
        http << h;
        dbus << d;
    }
    std::printf("job added -> INVITE at the callee, 127.0.0.1, SIP line:\n");
    print("HTTP POST", http);
    print("quorlinctl add", dbus);
    quorlin.terminate();
    quorlin.waitEnded();
    return 0;
}
