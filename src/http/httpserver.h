#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>

/** One request as the handler sees it: the body is complete and at most HttpServer::MaxBodyBytes long. */
struct HttpRequest
{
    QByteArray method;       ///< "GET", "POST" ...
    QString path;            ///< decoded path, "/api/v1/jobs"
    QUrlQuery query;
    QByteArray authorization; ///< the Authorization header as sent
    QByteArray contentType;
    QByteArray body;
    QHostAddress peer;
};

/** The answer to one request: a status and a JSON body. */
struct HttpReply
{
    int status = 200;
    QByteArray body;                               ///< JSON, UTF-8
    QList<QPair<QByteArray, QByteArray>> headers; ///< added to Content-Type

    /** `{"error": text}` with `status`. */
    static HttpReply error(int status, const QString &text);
};

/**
 * A small HTTP/1.1 server on one address: every request goes to one handler,
 * which answers synchronously on the event loop's thread. With an SSL
 * configuration it speaks HTTPS only.
 *
 * Bodies longer than MaxBodyBytes are refused with 413 as soon as the
 * request's headers announce them, before the body is read; a body without a
 * length (chunked) is refused with 411. The server underneath is Qt's HTTP
 * server, whose interface may still change: nothing else in the program sees it.
 */
class HttpServer : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxBodyBytes = 1024 * 1024;
    using Handler = std::function<HttpReply(const HttpRequest &)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    /**
     * Starts listening; `port` 0 takes a free one. With a null configuration
     * the server speaks plain HTTP. False, with the reason in `error`, when the
     * address cannot be bound.
     */
    bool listen(const QHostAddress &address, quint16 port, const QSslConfiguration &ssl = QSslConfiguration(),
                QString *error = nullptr);
    /** Stops listening and drops the open connections. */
    void close();
    bool isListening() const;
    quint16 port() const;
    bool isEncrypted() const { return m_encrypted; }

private:
    class Backend;
    std::unique_ptr<Backend> m_backend;
    bool m_encrypted = false;
};
