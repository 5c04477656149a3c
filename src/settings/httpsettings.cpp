#include "httpsettings.h"

#include "job.h"

#include <QRandomGenerator>
#include <QSysInfo>
#include <QUrl>

std::optional<ListenAddress> ListenAddress::parse(const QString &text, QString *why)
{
    auto fail = [&](const QString &reason) -> std::optional<ListenAddress> {
        if (why)
            *why = QStringLiteral("'%1' is not an address to listen on (ADDR:PORT, such as 127.0.0.1:8642): %2").arg(text, reason);
        return std::nullopt;
    };
    const QUrl url(QStringLiteral("http://") + text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return fail(QStringLiteral("malformed"));
    if (url.port() <= 0)
        return fail(QStringLiteral("no port"));
    ListenAddress a;
    a.port = quint16(url.port());
    if (url.host() == u"localhost")
        a.address = QHostAddress(QHostAddress::LocalHost);
    else if (!a.address.setAddress(url.host()))
        return fail(QStringLiteral("the host must be an IP address or localhost"));
    return a;
}

QString HttpSettings::newToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString HttpSettings::exposureProblem(const QHostAddress &address, const TJobProp &config)
{
    const bool tls = !config.HttpCertificate.isEmpty() && !config.HttpKey.isEmpty();
    if (address.isLoopback() || tls || config.HttpAllowPlain)
        return {};
    return QStringLiteral("listening on %1 needs TLS (Config_HttpCertificate and Config_HttpKey): the token would cross the network "
                          "in the clear (Config_HttpAllowPlain=1 allows it)")
        .arg(address.toString());
}

bool HttpSettings::isWildcard(const QHostAddress &address)
{
    return address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any;
}

QString HttpSettings::reachableHost(const QHostAddress &address)
{
    if (address == QHostAddress::AnyIPv4)
        return QStringLiteral("127.0.0.1");
    if (isWildcard(address))
        return QStringLiteral("[::1]");
    return address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']' : address.toString();
}

QString HttpSettings::receiverBase(const TJobProp &c)
{
    const bool tls = !c.HttpCertificate.isEmpty() && !c.HttpKey.isEmpty();
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8642;
    if (const auto where = ListenAddress::parse(c.HttpListen)) {
        // Alertmanager on another machine reaches a wildcard address by this machine's name.
        host = isWildcard(where->address) ? QSysInfo::machineHostName() : reachableHost(where->address);
        port = where->port;
    }
    return QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port);
}

QString HttpSettings::watchdogSnippet(const TJobProp &c)
{
    QString name = QStringLiteral("NAME");
    int interval = 60;
    for (const QString &line : c.HeartbeatMonitors) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        name = line.left(eq).trimmed();
        interval = qMax(1, line.mid(eq + 1).section(u',', 0, 0).trimmed().toInt());
        break;
    }
    // Alertmanager repeats a notification only at a flush of its group, and
    // only once the repeat interval has fully passed since the last one: half
    // the monitor's interval for both sends a ping at least once per interval.
    const int half = qMax(1, interval / 2);
    return QStringLiteral("route:\n"
                          "  routes:\n"
                          "  - receiver: quorlin-heartbeat\n"
                          "    matchers: ['alertname=\"Watchdog\"']\n"
                          "    group_wait: 0s\n"
                          "    group_interval: %1s\n"
                          "    repeat_interval: %1s\n"
                          "receivers:\n"
                          "- name: quorlin-heartbeat\n"
                          "  webhook_configs:\n"
                          "  - url: %2/api/v1/alerts/prometheus/heartbeat/%3\n"
                          "    send_resolved: false\n"
                          "    http_config:\n"
                          "      authorization:\n"
                          "        credentials: %4\n")
        .arg(half)
        .arg(receiverBase(c), name, c.HttpToken);
}
