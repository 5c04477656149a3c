#include "httpserver.h"

#include "fdlimit.h"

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
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcHttp, "quorlin.http")

namespace {

// Longest head of a request (request line and headers) that is taken.
constexpr qsizetype MaxHeadBytes = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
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

class ConnectionGuard;

/**
 * The open connections of one server, so that none of them can hold more
 * than its share: at most `overall` at once and `perAddress` from one client
 * address. A connection beyond either cap makes room by closing the
 * connection of that address (or any, for the overall cap) that was quiet the
 * longest: a client that opens connections and sends nothing thus only ever
 * closes its own, and a new request always gets in.
 */
class ConnectionTable
{
public:
    int overall = 1024;
    int perAddress = 128;
    int requestMs = HttpServer::DefaultRequestTimeoutMs;
    int idleMs = HttpServer::DefaultIdleTimeoutMs;
    /** Told of every request the server refuses itself (HttpServer::refused). */
    std::function<void(int, const QString &, const QHostAddress &)> refused;

    void makeRoomFor(const QHostAddress &peer);
    void add(ConnectionGuard *guard) { m_guards.push_back(guard); }
    void remove(ConnectionGuard *guard) { m_guards.removeOne(guard); }
    ConnectionGuard *guardOf(const QTcpSocket *socket) const;
    int count() const { return int(m_guards.size()); }

private:
    QList<ConnectionGuard *> m_guards;
};

/**
 * Watches what arrives on one connection, ahead of the HTTP server (its slot
 * is connected first), and follows the requests' framing far enough to know
 * each request's version and body length. It answers itself, and closes the
 * connection, what the HTTP server underneath would take badly: a body over
 * the limit or without a length, a length given twice or not as plain
 * digits, a request that is not complete within the request time. A
 * connection quiet for the idle time between requests is closed.
 */
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket *socket, ConnectionTable &table)
        : QObject(socket), m_socket(socket), m_table(table), m_peer(socket->peerAddress())
    {
        m_table.add(this);
        m_quietSince.start();
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::timedOut);
        connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::inspect);
        // The first request is due as soon as the connection is there.
        m_timer.start(m_table.requestMs);
    }
    ~ConnectionGuard() override { m_table.remove(this); }

    const QHostAddress &peer() const { return m_peer; }
    QTcpSocket *socket() const { return m_socket; }
    qint64 quietMs() const { return m_quietSince.elapsed(); }
    /** The version of the next request to be answered (10 or 11). */
    int takeVersion() { return m_versions.isEmpty() ? 11 : m_versions.takeFirst(); }

    /** Closes the connection at once; it no longer counts. */
    void drop()
    {
        m_table.remove(this);
        m_refused = true;
        m_timer.stop();
        m_socket->abort();
    }

private:
    void inspect()
    {
        m_quietSince.restart();
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        // The HTTP server takes all that is there after this: what is there is new.
        QByteArray data = m_socket->peek(m_socket->bytesAvailable());
        while (!data.isEmpty() && !m_refused) {
            if (!m_inRequest) {
                // The first byte of a request: all of it must be there within the request time.
                m_inRequest = true;
                m_timer.start(m_table.requestMs);
            }
            if (m_bodyLeft > 0) {
                const qint64 taken = qMin<qint64>(m_bodyLeft, data.size());
                m_bodyLeft -= taken;
                data.remove(0, taken);
                if (m_bodyLeft == 0)
                    requestComplete();
                continue;
            }
            m_head += data;
            data.clear();
            qsizetype end = m_head.indexOf("\r\n\r\n");
            qsizetype sep = 4;
            if (const qsizetype lf = m_head.indexOf("\n\n"); lf >= 0 && (end < 0 || lf < end)) {
                end = lf;
                sep = 2;
            }
            if (end < 0) {
                if (m_head.size() > MaxHeadBytes)
                    refuse(431, QStringLiteral("the request's headers are longer than %1 bytes").arg(MaxHeadBytes));
                return;
            }
            data = m_head.mid(end + sep);
            const QByteArray head = m_head.left(end);
            m_head.clear();
            takeHead(head);
            if (!m_refused && m_bodyLeft == 0)
                requestComplete();
        }
    }

    void requestComplete()
    {
        m_inRequest = false;
        m_timer.start(m_table.idleMs);
    }

    void timedOut()
    {
        if (m_refused)
            return;
        if (m_inRequest) {
            qCDebug(lcHttp).noquote() << "a request from" << m_peer.toString() << "was not complete within"
                                      << m_table.requestMs << "ms; the connection is closed";
            refuse(408, QStringLiteral("the request was not complete within %1 ms").arg(m_table.requestMs));
        } else {
            drop();
        }
    }

    static bool plainDigits(const QByteArray &value)
    {
        if (value.isEmpty() || value.size() > 18)
            return false;
        return std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    void takeHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray requestLine = lines.value(0).trimmed();
        const QByteArray version = requestLine.mid(requestLine.lastIndexOf(' ') + 1);
        if (version == "HTTP/1.0") {
            m_versions << 10;
        } else if (version == "HTTP/1.1") {
            m_versions << 11;
        } else {
            refuse(400, QStringLiteral("the request line is not that of HTTP/1.0 or HTTP/1.1"));
            return;
        }
        qint64 length = 0;
        bool haveLength = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "transfer-encoding" && value.toLower() != "identity") {
                refuse(411, QStringLiteral("a body must come with its Content-Length"));
                return;
            }
            if (name == "content-length") {
                // One length, in plain digits: two lengths (or "+5", " 5, 6") are how a
                // request is smuggled past a proxy that reads another one.
                if (haveLength) {
                    refuse(400, QStringLiteral("Content-Length is given more than once"));
                    return;
                }
                haveLength = true;
                if (!plainDigits(value)) {
                    refuse(value.size() > 18 && plainDigits(value.left(18)) ? 413 : 400,
                           QStringLiteral("Content-Length is not a number"));
                    return;
                }
                length = value.toLongLong();
            }
        }
        if (length > HttpServer::MaxBodyBytes) {
            refuse(413, QStringLiteral("the body is %1 bytes long; at most %2 are taken").arg(length).arg(HttpServer::MaxBodyBytes));
            return;
        }
        m_bodyLeft = length;
    }

    void refuse(int status, const QString &why)
    {
        m_refused = true;
        m_timer.stop();
        if (m_table.refused)
            m_table.refused(status, why, m_peer);
        const QByteArray body = HttpReply::error(status, why).body;
        m_socket->readAll(); // nothing of it reaches the HTTP server
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                        + "\r\nContent-Type: " + QByteArray(HttpReply::Json) + "\r\nContent-Length: " + QByteArray::number(body.size())
                        + "\r\nConnection: close\r\n\r\n" + body);
        m_socket->disconnectFromHost();
        // A client that does not read its answer does not keep the connection.
        QTimer::singleShot(m_table.requestMs, m_socket, [socket = m_socket] { socket->abort(); });
    }

    QTcpSocket *m_socket;
    ConnectionTable &m_table;
    const QHostAddress m_peer;
    QTimer m_timer;
    QElapsedTimer m_quietSince;
    QByteArray m_head;
    QList<int> m_versions;
    qint64 m_bodyLeft = 0;
    bool m_inRequest = false;
    bool m_refused = false;
};

void ConnectionTable::makeRoomFor(const QHostAddress &peer)
{
    auto quietest = [&](bool sameAddress) -> ConnectionGuard * {
        ConnectionGuard *found = nullptr;
        for (ConnectionGuard *g : std::as_const(m_guards))
            if ((!sameAddress || g->peer().isEqual(peer)) && (!found || g->quietMs() > found->quietMs()))
                found = g;
        return found;
    };
    int fromPeer = 0;
    for (const ConnectionGuard *g : std::as_const(m_guards))
        fromPeer += g->peer().isEqual(peer) ? 1 : 0;
    if (fromPeer >= perAddress) {
        if (ConnectionGuard *g = quietest(true)) {
            qCDebug(lcHttp).noquote() << peer.toString() << "has" << fromPeer << "connections open; the quietest is closed";
            g->drop();
        }
    }
    while (count() >= overall) {
        ConnectionGuard *g = quietest(false);
        if (!g)
            break;
        qCDebug(lcHttp).noquote() << count() << "connections are open; the quietest is closed";
        g->drop();
    }
}

ConnectionGuard *ConnectionTable::guardOf(const QTcpSocket *socket) const
{
    for (ConnectionGuard *g : m_guards)
        if (g->socket() == socket)
            return g;
    return nullptr;
}

/** Accepting goes on after a failed accept (no descriptor left): it is tried again shortly. */
void resumeAfterAcceptError(QTcpServer *server)
{
    QObject::connect(server, &QTcpServer::acceptError, server, [server](QAbstractSocket::SocketError error) {
        qCWarning(lcHttp).noquote() << "a connection could not be accepted:" << error << "- trying again in 200 ms";
        server->pauseAccepting();
        QTimer::singleShot(200, server, [server] { server->resumeAccepting(); });
    });
}

class PlainServer : public QTcpServer
{
public:
    PlainServer(ConnectionTable &table, QObject *parent)
        : QTcpServer(parent), m_table(table)
    {
        resumeAfterAcceptError(this);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(int(descriptor));
            return;
        }
        m_table.makeRoomFor(socket->peerAddress());
        new ConnectionGuard(socket, m_table);
        addPendingConnection(socket);
    }

private:
    ConnectionTable &m_table;
};

class TlsServer : public QSslServer
{
public:
    TlsServer(ConnectionTable &table, HttpServer *owner, QObject *parent)
        : QSslServer(parent), m_owner(owner)
    {
        resumeAfterAcceptError(this);
        setHandshakeTimeout(table.requestMs);
        // The watch is set before any decrypted byte can arrive.
        connect(this, &QSslServer::startedEncryptionHandshake, this, [&table](QSslSocket *socket) {
            table.makeRoomFor(socket->peerAddress());
            new ConnectionGuard(socket, table);
        });
    }

protected:
    /**
     * A failed handshake is told with the client's address, taken here while
     * the socket still knows it. Until the connection is encrypted, an error
     * ends it without an answer: a client that speaks plain HTTP here, or
     * takes the certificate badly, learns nothing, so the operator must. A
     * client that merely closes before its hello has nothing to say.
     */
    void incomingConnection(qintptr descriptor) override
    {
        QSslServer::incomingConnection(descriptor);
        // The socket made for this connection is the server's newest child.
        QSslSocket *socket = children().isEmpty() ? nullptr : qobject_cast<QSslSocket *>(children().constLast());
        if (!socket || socket->socketDescriptor() != descriptor)
            return;
        const QHostAddress peer = socket->peerAddress();
        HttpServer *owner = m_owner;
        connect(socket, &QAbstractSocket::errorOccurred, this, [owner, socket, peer](QAbstractSocket::SocketError error) {
            if (socket->isEncrypted())
                return;
            if (error == QAbstractSocket::RemoteHostClosedError) {
                qCDebug(lcHttp).noquote() << "TLS connection from" << peer.toString() << "closed before its handshake";
                return;
            }
            emit owner->handshakeFailed(socket->errorString(), peer);
        });
        // What does not begin with a TLS record of the handshake is closed
        // unanswered, without an error: its bytes are still there to tell.
        connect(socket, &QAbstractSocket::disconnected, this, [owner, socket, peer] {
            if (socket->isEncrypted() || socket->bytesAvailable() == 0 || socket->peek(1) == QByteArray(1, '\x16'))
                return;
            emit owner->handshakeFailed(QStringLiteral("the client sent something other than a TLS handshake (plain HTTP?)"), peer);
        });
    }

public:
    ~TlsServer() override
    {
        // The sockets closed with the server say nothing of a handshake.
        for (QObject *child : children())
            disconnect(child, nullptr, this, nullptr);
    }

private:
    HttpServer *m_owner;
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

    QPointer<QTcpServer> listener;
    ConnectionTable table;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        HttpReply reply;
        const QByteArray body = request.body();
        if (body.size() > MaxBodyBytes) {
            const QString why = QStringLiteral("the body is %1 bytes long; at most %2 are taken").arg(body.size()).arg(MaxBodyBytes);
            reply = HttpReply::error(413, why);
            if (table.refused)
                table.refused(413, why, request.remoteAddress());
        } else {
            HttpRequest r;
            r.method = methodName(request.method());
            r.path = request.url().path();
            r.query = request.query();
            r.authorization = request.value("authorization");
            r.contentType = request.value("content-type");
            r.body = body;
            r.peer = request.remoteAddress();
            try {
                reply = m_handler(r);
            } catch (const std::exception &e) {
                qCWarning(lcHttp) << "request" << r.method << r.path << "failed:" << e.what();
                reply = HttpReply::error(500, QStringLiteral("internal error"));
            }
        }
        if (ConnectionGuard *guard = table.guardOf(socket); guard && guard->takeVersion() == 10) {
            // Answered as HTTP/1.0, which has no persistent connection: closed after the answer.
            QByteArray out = "HTTP/1.0 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
                + "\r\nContent-Type: " + reply.contentType + "\r\nContent-Length: "
                + QByteArray::number(reply.body.size()) + "\r\n";
            for (const auto &[name, value] : std::as_const(reply.headers))
                out += name + ": " + value + "\r\n";
            socket->write(out + "Connection: close\r\n\r\n" + reply.body);
            socket->disconnectFromHost();
            return true;
        }
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder.writeHeader("Content-Type", reply.contentType);
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        for (const auto &[name, value] : std::as_const(reply.headers))
            responder.writeHeader(name, value);
        responder.writeBody(reply.body);
        return true;
    }

    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Handler m_handler;
};

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_backend(std::make_unique<Backend>(std::move(handler), this))
{
    m_backend->table.refused = [this](int status, const QString &reason, const QHostAddress &peer) {
        emit refused(status, reason, peer);
    };
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(const QHostAddress &address, quint16 port, const QSslConfiguration &ssl, QString *error)
{
    close();
    QTcpServer *server = nullptr;
    m_encrypted = !ssl.isNull();
    m_backend->table.overall = int(Descriptors::connectionBudget(MaxConnections));
    m_backend->table.perAddress = qMin(MaxConnectionsPerAddress, m_backend->table.overall);
    if (m_encrypted) {
        auto *tls = new TlsServer(m_backend->table, this, m_backend.get());
        tls->setSslConfiguration(ssl);
        server = tls;
    } else {
        server = new PlainServer(m_backend->table, m_backend.get());
    }
    // A burst of connections waits in the kernel until the loop accepts it.
    server->setListenBacklogSize(1024);
    if (!server->listen(address, port)) {
        if (error)
            *error = server->errorString();
        delete server;
        return false;
    }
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

void HttpServer::setTimeouts(int requestMs, int idleMs)
{
    m_backend->table.requestMs = requestMs;
    m_backend->table.idleMs = idleMs;
}

void HttpServer::setConnectionCaps(int overall, int perAddress)
{
    m_backend->table.overall = overall;
    m_backend->table.perAddress = perAddress;
}

int HttpServer::openConnections() const
{
    return m_backend->table.count();
}
