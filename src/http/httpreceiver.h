#pragma once

#include "alertsilencer.h"
#include "httpapi.h"
#include "httpserver.h"

#include <QHostAddress>
#include <QObject>
#include <optional>

class Context;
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
 * The program's HTTP receiver: the API on its jobs behind the HTTP server,
 * set up from the settings (Config.HttpListen or the run's --http, the token,
 * the TLS files), and the silencer of acknowledged alerts.
 */
class HttpReceiver : public QObject
{
    Q_OBJECT
public:
    HttpReceiver(Context &ctx, JobService &jobs, QObject *parent = nullptr);
    ~HttpReceiver() override;

    /** A new random token: 32 bytes in base64url, 43 characters. */
    static QString newToken();

    /**
     * Why the receiver may not listen on `address` with these settings: an
     * address other than loopback needs TLS or Config.HttpAllowPlain. Empty when it may.
     */
    static QString exposureProblem(const QHostAddress &address, const TJobProp &config);

    /**
     * Starts listening on `listen` ("ADDR:PORT"). False, with the reason in
     * `error`, when the address is wrong, needs TLS, the TLS files cannot be
     * read, there is no token, or the port cannot be bound.
     */
    bool start(const QString &listen, QString *error = nullptr);
    void stop();
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.port(); }

    HttpApi &api() { return m_api; }
    AlertSilencer &silencer() { return m_silencer; }

private:
    Context &m_ctx;
    HttpApi m_api;
    HttpServer m_server;
    AlertSilencer m_silencer;
};
