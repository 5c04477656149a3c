#pragma once
// HTTP clients for tests. A raw HTTP/1.1 one sends bytes as they are, so that
// a test can send what no ordinary client would (headers without their body, a
// huge length); an ordinary one talks to a real server (Alertmanager). Both
// read one answer while the event loop runs.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

struct HttpAnswer
{
    int status = 0; ///< 0: no answer
    QByteArray head;
    QByteArray body;
    bool closed = false; ///< the server closed the connection after it

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString error() const { return json().value(QStringLiteral("error")).toString(); }
};

/** A TCP port on 127.0.0.1 that nothing listens on just now, for a server the test starts. */
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

/** Sends `bytes` to 127.0.0.1:`port` and reads one answer (TLS when `tls`, without checking the certificate). */
inline HttpAnswer exchange(quint16 port, const QByteArray &bytes, bool tls = false, int timeoutMs = 10000)
{
    QSslSocket socket;
    HttpAnswer a;
    if (tls) {
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    QElapsedTimer clock;
    clock.start();
    bool sent = false;
    QByteArray in;
    qsizetype headEnd = -1;
    qint64 length = -1;
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(5);
        const bool ready = tls ? socket.isEncrypted() : socket.state() == QAbstractSocket::ConnectedState;
        if (!sent && ready) {
            socket.write(bytes);
            sent = true;
        }
        in += socket.readAll();
        if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
            a.head = in.left(headEnd);
            a.status = a.head.mid(9, 3).toInt();
            for (const QByteArray &line : a.head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
        }
        if (headEnd >= 0 && length >= 0 && in.size() - headEnd - 4 >= length) {
            a.body = in.mid(headEnd + 4, length);
            break;
        }
        if (socket.state() == QAbstractSocket::UnconnectedState)
            break;
    }
    // A closing server says so at once; give it a moment.
    for (int i = 0; i < 50 && socket.state() != QAbstractSocket::UnconnectedState; ++i)
        QTest::qWait(5);
    a.closed = socket.state() == QAbstractSocket::UnconnectedState;
    return a;
}

/**
 * Sends `method` to `url` with a JSON `body` through `net` and waits for the
 * answer (head left empty); with `token`, as "Authorization: Bearer <token>".
 */
inline HttpAnswer httpCall(QNetworkAccessManager &net, const QByteArray &method, const QString &url, const QByteArray &body = {},
                           const QString &token = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setTransferTimeout(10000);
    QNetworkReply *reply = net.sendCustomRequest(request, method, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(15000);
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    reply->deleteLater();
    return a;
}

/** A request with a body of its own length. */
inline QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &token, const QByteArray &body = {})
{
    QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.isNull())
        r += "Authorization: Bearer " + token + "\r\n";
    if (!body.isNull())
        r += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}
