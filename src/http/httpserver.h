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

/** The answer to one request: a status and a body, JSON unless its content type says otherwise. */
struct HttpReply
{
    static constexpr const char *Json = "application/json; charset=utf-8";

    int status = 200;
    QByteArray body;                               ///< UTF-8
    QByteArray contentType = Json;                 ///< the Content-Type header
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
 * length (chunked) is refused with 411, one with two lengths or a length
 * that is not plain digits with 400.
 *
 * No client can hold the server up or run it out of descriptors:
 * - a request must be complete within the request time (from the connection's
 *   start, or from its first byte on a kept connection), else it is answered
 *   408 and closed; a connection quiet between requests for the idle time is
 *   closed;
 * - at most MaxConnections connections are open (fewer when the descriptor
 *   limit less the descriptors kept for saves and calls leaves fewer), and at
 *   most MaxConnectionsPerAddress from one address; a new connection beyond a
 *   cap closes the one that was quiet longest (of its address for the second);
 * - a failed accept (no descriptor left) pauses accepting for a moment
 *   instead of spinning.
 * An HTTP/1.0 request is answered as HTTP/1.0 and its connection closed.
 * What the server refuses itself (framing, size, time) is told by refused(),
 * a failed TLS handshake by handshakeFailed(): the log that watches clients
 * hears of every request that did not get through.
 *
 * The server underneath is Qt's HTTP
 * server, whose interface may still change: nothing else in the program sees it.
 */
class HttpServer : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxBodyBytes = 1024 * 1024;
    static constexpr int DefaultRequestTimeoutMs = 5000;
    static constexpr int DefaultIdleTimeoutMs = 30000;
    static constexpr int MaxConnections = 4096;
    static constexpr int MaxConnectionsPerAddress = 256;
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

    /** The request time and the idle time (tests shorten them); takes effect for new connections. */
    void setTimeouts(int requestMs, int idleMs);
    /** Overrides the caps that listen() sets from the descriptor limit (tests). */
    void setConnectionCaps(int overall, int perAddress);
    /** Connections open now. */
    int openConnections() const;

signals:
    /** The server answered a request from `peer` with `status` (400, 408, 411, 413, 431) for `reason`, and closed it. */
    void refused(int status, const QString &reason, const QHostAddress &peer);
    /** A TLS connection from `peer` failed before it was encrypted, for `reason`. */
    void handshakeFailed(const QString &reason, const QHostAddress &peer);

private:
    class Backend;
    std::unique_ptr<Backend> m_backend;
    bool m_encrypted = false;
};
