#pragma once

#include "alertsilencer.h"
#include "httpapi.h"
#include "httpserver.h"
#include "httpsettings.h"

#include <QObject>

class Context;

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

    /**
     * Starts listening on `listen` ("ADDR:PORT"). False, with the reason in
     * `error`, when the address is wrong, needs TLS (HttpSettings::exposureProblem), the TLS files cannot be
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
