// The HTTP server wrapper on its own: what no client can do to it.
#include "fdlimit.h"
#include "httpclient.h"
#include "httpserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

HttpReply created(const HttpRequest &r)
{
    HttpReply reply;
    reply.status = r.method == "POST" ? 201 : 200;
    reply.body = "{\"ok\":true}";
    if (r.path == u"/text") {
        reply.body = "text\n";
        reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
    }
    return reply;
}

QByteArray contentTypeOf(const QByteArray &head)
{
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith("content-type:"))
            return line.mid(13).trimmed();
    return {};
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/** Opens `count` connections from the loopback addresses 127.0.0.2 ... and waits until all are connected. */
std::vector<std::unique_ptr<QTcpSocket>> openIdle(quint16 port, int count, int perAddress)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i / perAddress)));
        s->connectToHost(QHostAddress::LocalHost, port);
        sockets.push_back(std::move(s));
    }
    // The server's loop runs meanwhile: it accepts as they come.
    auto connected = [&] {
        return std::all_of(sockets.begin(), sockets.end(),
                           [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
    };
    for (int i = 0; i < 200 && !connected(); ++i)
        QTest::qWait(50);
    return sockets;
}

} // namespace

class TestHttpServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_descriptors = Descriptors::raiseLimit(); }
    void strictFraming_data();
    void strictFraming();
    void http10IsAnsweredAs10AndClosed();
    void contentTypeIsTheReplys_data();
    void contentTypeIsTheReplys();
    void incompleteAndIdleConnectionsAreClosed();
    void thousandIdleConnectionsDoNotStallAPost();
    void capsCloseTheQuietestConnection();

private:
    long m_descriptors = 0;
};

void TestHttpServer::strictFraming_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    const QByteArray head = "POST /api/v1/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QTest::newRow("one length") << QByteArray(head + "Content-Length: 2\r\n\r\n{}") << 201;
    QTest::newRow("two lengths") << QByteArray(head + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}") << 400;
    QTest::newRow("two lengths that differ") << QByteArray(head + "Content-Length: 2\r\nContent-length: 30\r\n\r\n{}") << 400;
    QTest::newRow("signed length") << QByteArray(head + "Content-Length: +2\r\n\r\n{}") << 400;
    QTest::newRow("list of lengths") << QByteArray(head + "Content-Length: 2, 2\r\n\r\n{}") << 400;
    QTest::newRow("hex length") << QByteArray(head + "Content-Length: 0x2\r\n\r\n{}") << 400;
    QTest::newRow("length over the limit") << QByteArray(head + "Content-Length: 1048577\r\n\r\n") << 413;
    QTest::newRow("chunked") << QByteArray(head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n") << 411;
    QTest::newRow("not HTTP/1") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 400;
}

void TestHttpServer::strictFraming()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    HttpServer server(created);
    QSignalSpy refused(&server, &HttpServer::refused);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const HttpAnswer a = exchange(server.port(), bytes);
    QCOMPARE(a.status, status);
    if (status < 400) {
        QCOMPARE(refused.count(), 0);
        return;
    }
    QVERIFY(a.closed);
    // Every refusal of the server's own is told, for the log of refused requests.
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).toInt(), status);
    QCOMPARE(refused.at(0).at(1).toString(), a.error());
    QCOMPARE(refused.at(0).at(2).value<QHostAddress>(), QHostAddress(QHostAddress::LocalHost));
}

void TestHttpServer::http10IsAnsweredAs10AndClosed()
{
    HttpServer server(created);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const HttpAnswer a = exchange(server.port(), "POST /x HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}");
    QCOMPARE(a.status, 201);
    QVERIFY2(a.head.startsWith("HTTP/1.0 201 "), a.head.constData());
    QCOMPARE(a.body, QByteArray("{\"ok\":true}"));
    QVERIFY(a.closed);
    // HTTP/1.1 stays open for the next request.
    const HttpAnswer b = exchange(server.port(), "GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
    QVERIFY(b.head.startsWith("HTTP/1.1 200 "));
    QVERIFY(!b.closed);
}

void TestHttpServer::contentTypeIsTheReplys_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("contentType");
    const QByteArray text = "text/plain; version=0.0.4; charset=utf-8";
    QTest::newRow("JSON by default") << QByteArray("GET /x HTTP/1.1\r\nHost: a\r\n\r\n") << QByteArray(HttpReply::Json);
    QTest::newRow("text") << QByteArray("GET /text HTTP/1.1\r\nHost: a\r\n\r\n") << text;
    QTest::newRow("text as HTTP/1.0") << QByteArray("GET /text HTTP/1.0\r\n\r\n") << text;
}

void TestHttpServer::contentTypeIsTheReplys()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, contentType);
    HttpServer server(created);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const HttpAnswer a = exchange(server.port(), bytes);
    QCOMPARE(a.status, 200);
    QCOMPARE(contentTypeOf(a.head), contentType);
    QCOMPARE(a.head.count("Content-Type:"), 1);
}

// A connection that sends nothing, one that sends half a request (slowly or
// not), and one quiet after its request: all are closed in their time.
void TestHttpServer::incompleteAndIdleConnectionsAreClosed()
{
    HttpServer server(created);
    QSignalSpy refused(&server, &HttpServer::refused);
    server.setTimeouts(300, 600);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket silent, half, trickle, kept;
    for (QTcpSocket *s : {&silent, &half, &trickle, &kept})
        s->connectToHost(QHostAddress::LocalHost, server.port());
    for (QTcpSocket *s : {&silent, &half, &trickle, &kept})
        QVERIFY(s->waitForConnected(2000));
    half.write("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}");
    kept.write("GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
    QTRY_VERIFY(kept.bytesAvailable() > 0);
    QElapsedTimer clock;
    clock.start();
    // One byte every 100 ms keeps the connection busy but never completes the request.
    const QByteArray slow = "GET /x HTTP/1.1\r\nHost: a\r\nX: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    int sent = 0;
    while (trickle.state() == QAbstractSocket::ConnectedState && sent < slow.size() && clock.elapsed() < 5000) {
        trickle.write(slow.mid(sent++, 1));
        QTest::qWait(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(half.state(), QAbstractSocket::UnconnectedState, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(trickle.state(), QAbstractSocket::UnconnectedState, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(kept.state(), QAbstractSocket::UnconnectedState, 3000);
    QVERIFY(sent < slow.size()); // closed while it was still trickling
    QVERIFY(half.readAll().startsWith("HTTP/1.1 408 "));
    QTRY_COMPARE(server.openConnections(), 0);
    // The two caught inside a request were refused; the quiet ones were only closed.
    QCOMPARE(refused.count(), 2);
    for (const QList<QVariant> &r : std::as_const(refused))
        QCOMPARE(r.at(0).toInt(), 408);
}

// 1,000 connections that send nothing: a request on a new one is answered at
// once, and the server spends almost no time on the idle ones.
void TestHttpServer::thousandIdleConnectionsDoNotStallAPost()
{
    if (m_descriptors < 2300)
        QSKIP("both ends of 1,000 connections need more descriptors than the hard limit allows");
    HttpServer server(created);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    auto idle = openIdle(server.port(), 1000, 100);
    QTRY_COMPARE(server.openConnections(), 1000);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // From the connection's start to the whole answer.
    QElapsedTimer clock;
    clock.start();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    client.write(request("POST", "/api/v1/jobs", "t", "{}"));
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += client.readAll()).endsWith("{\"ok\":true}"), 5000);
    const qint64 answerMs = clock.elapsed();
    QVERIFY(answer.startsWith("HTTP/1.1 201 "));
    QVERIFY2(answerMs < 1000, qPrintable(QString::number(answerMs)));
    QTest::qWait(1000); // the loop runs with the idle connections open
    const double cpuShare = (cpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
    QVERIFY2(cpuShare < 0.5, qPrintable(QString::number(cpuShare)));
    qInfo("with 1000 idle connections: POST answered in %lld ms, CPU %.1f %%", answerMs, cpuShare * 100);
    int open = 0;
    for (auto &s : idle)
        open += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    QCOMPARE(open, 1000); // within their time, none was closed for the others
}

// Beyond a cap, the connection that was quiet longest (of the same address
// for the cap per address) makes room: the new one is always served.
void TestHttpServer::capsCloseTheQuietestConnection()
{
    HttpServer server(created);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    server.setConnectionCaps(30, 10);
    auto first = openIdle(server.port(), 10, 10); // 127.0.0.2
    QTRY_COMPARE(server.openConnections(), 10);
    QTest::qWait(20);
    QTcpSocket more;
    more.bind(QHostAddress(QStringLiteral("127.0.0.2")));
    more.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(more.waitForConnected(2000));
    QTRY_COMPARE(first[0]->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(server.openConnections(), 10);
    for (size_t i = 1; i < first.size(); ++i)
        QCOMPARE(first[i]->state(), QAbstractSocket::ConnectedState);

    auto others = openIdle(server.port(), 30, 10); // 127.0.0.2 ... 127.0.0.4
    const HttpAnswer a = exchange(server.port(), request("POST", "/api/v1/jobs", "t", "{}"), false, 5000);
    QCOMPARE(a.status, 201);
    QTRY_VERIFY(server.openConnections() <= 30);
}

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
