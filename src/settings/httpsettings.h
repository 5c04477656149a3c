#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

class TJobProp;

/** An address and port to listen on, from "ADDR:PORT" ("127.0.0.1:8642", "[::1]:8642", "localhost:8642"). */
struct ListenAddress
{
    QHostAddress address;
    quint16 port = 0;

    /** None, with the reason in `why`, when `text` is not such an address. */
    static std::optional<ListenAddress> parse(const QString &text, QString *why = nullptr);
};

/**
 * The rules of the HTTP receiver's settings (Config.Http*), shared by the
 * receiver, the command line and the settings dialog.
 */
namespace HttpSettings {

/** A new random token: 32 bytes in base64url, 43 characters. */
QString newToken();

/**
 * Why the receiver may not listen on `address` with these settings: an
 * address other than loopback needs TLS or Config.HttpAllowPlain. Empty when it may.
 */
QString exposureProblem(const QHostAddress &address, const TJobProp &config);

/** True for an address that listens on every interface (0.0.0.0, ::). */
bool isWildcard(const QHostAddress &address);

/** The host part of a URL that reaches this program's receiver on `address`: a wildcard address is reached on loopback. */
QString reachableHost(const QHostAddress &address);

/** How Alertmanager reaches the receiver of `config`: "http://127.0.0.1:8642" (another machine's name for a wildcard address). */
QString receiverBase(const TJobProp &config);

/**
 * Alertmanager's `route:` and `receivers:` entries that send the always-firing
 * "Watchdog" alert to the first heartbeat monitor of `config`
 * (Config.HeartbeatMonitors; "NAME" without one), repeated once per its
 * interval: to be merged into Alertmanager's configuration.
 */
QString watchdogSnippet(const TJobProp &config);

} // namespace HttpSettings
