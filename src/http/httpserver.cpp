/*
 * Runs Qt's HTTP server behind a watcher that can turn a request away before its body is read. The
 * plain or TLS listener attaches the watcher to each new socket; it peeks at the incoming bytes,
 * follows the framing and answers a refused request itself. What passes is parsed by Qt and
 * reaches the backend, which converts it for the handler and writes the handler's reply. The
 * server object owns the backend and the backend the listener, of which there is one at a time.
 */
#include "httpserver.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcHttp, "quorlin.http")

namespace {

// Longest head of a request (request line and headers) that is taken.
constexpr qsizetype MaxHeadBytes = 64 * 1024;

// Used for the replies that refuse() writes by hand; those sent from handleRequest get their
// phrase from Qt's responder.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Internal Server Error" : "Error";
    }
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

/**
 * Watches what arrives on one connection, ahead of the HTTP server (its slot
 * is connected first), and follows the requests' framing far enough to know
 * each body's announced length. A body over the limit, or one without a
 * length, is answered at once and the connection closed: the HTTP server
 * underneath would otherwise keep reading it into memory.
 */
class BodyLimit : public QObject
{
public:
    // The socket is the parent, so the watcher lives exactly as long as its connection and nobody
    // else has to keep or delete it.
    explicit BodyLimit(QTcpSocket *socket)
        : QObject(socket), m_socket(socket)
    {
        connect(socket, &QIODevice::readyRead, this, &BodyLimit::inspect);
    }

private:
    // Runs at each readyRead and carries its place in the stream from call to call in m_head and
    // m_bodyLeft. It takes all waiting bytes as new ones, so it relies on the HTTP server emptying
    // the socket after each signal; bytes left there would be counted twice.
    void inspect()
    {
        // Whatever still arrives after a refusal is thrown away, so that the HTTP server finds
        // nothing to read.
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        // Peeking leaves the bytes in place for the HTTP server, whose slot runs next.
        QByteArray data = m_socket->peek(m_socket->bytesAvailable());
        while (!data.isEmpty() && !m_refused) {
            // Body bytes are counted, not kept. With 10 left and 25 arriving, 10 are dropped and
            // the other 15 begin the next request's head.
            if (m_bodyLeft > 0) {
                const qint64 taken = qMin<qint64>(m_bodyLeft, data.size());
                m_bodyLeft -= taken;
                data.remove(0, taken);
                continue;
            }
            // A head may come in pieces, even split inside its closing blank line, so the pieces
            // are joined before the search.
            m_head += data;
            data.clear();
            qsizetype end = m_head.indexOf("\r\n\r\n");
            qsizetype sep = 4;
            // Bare line feeds also end a head, and the earlier of the two endings counts. A CRLF
            // ending never matches here, as a carriage return stands between its line feeds.
            if (const qsizetype lf = m_head.indexOf("\n\n"); lf >= 0 && (end < 0 || lf < end)) {
                end = lf;
                sep = 2;
            }
            if (end < 0) {
                // This bounds m_head: a head that does not end is refused at the first read that
                // takes it past 65536 bytes.
                if (m_head.size() > MaxHeadBytes)
                    refuse(431, QStringLiteral("the request's headers are longer than %1 bytes").arg(MaxHeadBytes));
                return;
            }
            // The rest goes round the loop again, after takeHead has set how much of it is body.
            data = m_head.mid(end + sep);
            const QByteArray head = m_head.left(end);
            m_head.clear();
            takeHead(head);
        }
    }

    void takeHead(const QByteArray &head)
    {
        // Without a Content-Length there is no body, and the next byte starts a new head.
        qint64 length = 0;
        for (const QByteArray &rawLine : head.split('\n')) {
            const QByteArray line = rawLine.trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips the usual request line, which has no colon. One with a colon in its path
            // yields a name such as "get /a", which matches neither header below.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "transfer-encoding" && value.toLower() != "identity") {
                refuse(411, QStringLiteral("a body must come with its Content-Length"));
                return;
            }
            if (name == "content-length") {
                bool ok = false;
                length = value.toLongLong(&ok);
                // The conversion also fails on overflow, so a length beyond 64 bits gets 400, not
                // 413.
                if (!ok || length < 0) {
                    refuse(400, QStringLiteral("Content-Length is not a number"));
                    return;
                }
            }
        }
        // The limit itself is allowed: 1048576 bytes pass, 1048577 are refused.
        if (length > HttpServer::MaxBodyBytes) {
            refuse(413, QStringLiteral("the body is %1 bytes long; at most %2 are taken").arg(length).arg(HttpServer::MaxBodyBytes));
            return;
        }
        m_bodyLeft = length;
    }

    // Answers in place of the HTTP server, in the same JSON form as other errors. The flag is
    // never reset, so a refusal ends the connection's use for good.
    void refuse(int status, const QString &why)
    {
        m_refused = true;
        const QByteArray body = HttpReply::error(status, why).body;
        m_socket->readAll(); // nothing of it reaches the HTTP server
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                        + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the pending reply has been written out.
        m_socket->disconnectFromHost();
    }

    QTcpSocket *m_socket;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    bool m_refused = false;
};

class PlainServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    // The socket is created here, not by QTcpServer, so that the watcher is attached before the
    // HTTP server can pick up the connection and connect its own slot.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        new BodyLimit(socket);
        addPendingConnection(socket);
    }
};

class TlsServer : public QSslServer
{
public:
    explicit TlsServer(QObject *parent)
        : QSslServer(parent)
    {
        // The watch is set before any decrypted byte can arrive.
        connect(this, &QSslServer::startedEncryptionHandshake, this, [](QSslSocket *socket) { new BodyLimit(socket); });
        connect(this, &QSslServer::errorOccurred, this, [](QSslSocket *socket, QAbstractSocket::SocketError) {
            qCDebug(lcHttp).noquote() << "TLS connection from" << socket->peerAddress().toString() << "failed:" << socket->errorString();
        });
    }
};

} // namespace

HttpReply HttpReply::error(int status, const QString &text)
{
    HttpReply r;
    r.status = status;
    r.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
    return r;
}

class HttpServer::Backend : public QAbstractHttpServer
{
public:
    Backend(Handler handler, QObject *parent)
        : QAbstractHttpServer(parent), m_handler(std::move(handler))
    {
    }

    // Becomes null by itself when the listener is deleted; close(), isListening() and port() rely
    // on that.
    QPointer<QTcpServer> listener;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        HttpReply reply;
        const QByteArray body = request.body();
        // Measured again on the body as received, so the size promised to the handler does not
        // rest on the announced length.
        if (body.size() > MaxBodyBytes) {
            reply = HttpReply::error(413, QStringLiteral("the body is %1 bytes long; at most %2 are taken").arg(body.size()).arg(MaxBodyBytes));
        } else {
            HttpRequest r;
            r.method = methodName(request.method());
            r.path = request.url().path();
            r.query = request.query();
            r.authorization = request.value("authorization");
            r.contentType = request.value("content-type");
            r.body = body;
            r.peer = request.remoteAddress();
            // An exception must not escape into Qt's event loop. The client gets a bare 500; the
            // details go to the log only.
            try {
                reply = m_handler(r);
            } catch (const std::exception &e) {
                qCWarning(lcHttp) << "request" << r.method << r.path << "failed:" << e.what();
                reply = HttpReply::error(500, QStringLiteral("internal error"));
            }
        }
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder.writeHeader("Content-Type", "application/json; charset=utf-8");
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        // These come on top of the two headers above, so a handler should not supply its own
        // Content-Type or Content-Length.
        for (const auto &[name, value] : std::as_const(reply.headers))
            responder.writeHeader(name, value);
        responder.writeBody(reply.body);
        // True tells Qt that the request was answered, so missingHandler, which must exist, has
        // nothing to do.
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Handler m_handler;
};

// The backend has both a parent and a unique_ptr. The pointer is destroyed first and takes the
// backend off the parent's list, so it is deleted once.
HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_backend(std::make_unique<Backend>(std::move(handler), this))
{
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(const QHostAddress &address, quint16 port, const QSslConfiguration &ssl, QString *error)
{
    // The old listener goes first, which frees its port for reuse; if the new one then fails,
    // nothing is listening.
    close();
    QTcpServer *server = nullptr;
    m_encrypted = !ssl.isNull();
    if (m_encrypted) {
        auto *tls = new TlsServer(m_backend.get());
        tls->setSslConfiguration(ssl);
        server = tls;
    } else {
        server = new PlainServer(m_backend.get());
    }
    if (!server->listen(address, port)) {
        if (error)
            *error = server->errorString();
        delete server;
        return false;
    }
    // Reached only by a server that is already listening, as bind expects; a failed one never
    // becomes the listener.
    m_backend->bind(server);
    m_backend->listener = server;
    return true;
}

// May be called repeatedly: after the delete the pointer is null and a second call does nothing.
void HttpServer::close()
{
    if (m_backend->listener) {
        m_backend->listener->close();
        delete m_backend->listener.data();
    }
}

bool HttpServer::isListening() const
{
    return m_backend->listener && m_backend->listener->isListening();
}

quint16 HttpServer::port() const
{
    // After listening on port 0 this is the port the system chose; 0 means there is no listener.
    return m_backend->listener ? m_backend->listener->serverPort() : 0;
}
