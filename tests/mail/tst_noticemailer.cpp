/*
 * Sends notices through CurlNoticeMailer to a local SMTP server run by the fixture and checks both
 * ends: the text the mailer hands back and what the server received. An empty result means
 * success, and other text is the reason for a failure. Most tests build a job configuration, pass
 * it to the send() helper, which keeps the event loop turning until the callback has run, and then
 * read the server's messages or its transcript. The transcript shows how far an exchange got when
 * no mail was delivered. The last two tests call SendEndingNotice directly, because they check
 * what happens while a mail is still on its way.
 */
#include "curlnoticemailer.h"
#include "datetime.h"
#include "job.h"
#include "smtpfixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The non-ASCII characters make the encoding matter: the login has to match on both sides, and the
// transcripts are searched for the UTF-8 bytes.
const QString Password = QStringLiteral("s3cret-パス");

// Sends as the program does and runs the event loop until the outcome is
// handed over (at most 60 s); "<no outcome>" when it never was.
QString send(CurlNoticeMailer &mailer, const TJobProp &config, const QString &recipients, const QString &text)
{
    // An empty string already means success, so the optional is needed to tell "no outcome yet"
    // from "sent without error".
    std::optional<QString> result;
    mailer.SendEndingNotice(config, recipients, text, [&result](const QString &error) { result = error; });
    const QDeadlineTimer deadline(60000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    return result.value_or(QStringLiteral("<no outcome>"));
}

} // namespace

class TestNoticeMailer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void deliversNotice();
    void refusalGivesReply_data();
    void refusalGivesReply();
    void emptyHostSendsNothing();
    void authenticatesOverStartTls();
    void untrustedCertificate_data();
    void untrustedCertificate();
    void emptySenderIsNullPath();
    void wrongPasswordIsNotShown();
    void noPasswordWithoutTls();
    void lineBreaksCannotAddHeaders_data();
    void lineBreaksCannotAddHeaders();
    void unreachableServer_data();
    void unreachableServer();
    void slowServerHoldsNothingUp();
    void goingGivesUpWithinItsWait();

private:
    TJobProp config(int port) const;
    TJobProp authConfig(int port) const;

    QTemporaryDir m_certDir;
};

void TestNoticeMailer::initTestCase()
{
    if (!QFile::exists(Python))
        QSKIP("/usr/bin/python3 with aiosmtpd is needed");
    QVERIFY(m_certDir.isValid());
    // Blanked before a mailer exists; untrustedCertificate depends on a new mailer starting with
    // an empty caFile().
    qputenv("QUORLIN_SMTP_CAFILE", "");
    QVERIFY(makeCertificate(m_certDir.path()));
}

void TestNoticeMailer::cleanup()
{
    // Runs after each test function, so the fixed clock of deliversNotice does not leak into the
    // tests after it, even when that test fails half way.
    setClock({});
}

// Returns a fresh copy for a plain delivery without login, so a test can change single fields
// without touching another test.
TJobProp TestNoticeMailer::config(int port) const
{
    TJobProp c;
    c.SMTPHost = "127.0.0.1";
    c.SMTPPort = port;
    c.MailFrom = "自動架電 <quorlin@example.com>";
    c.MailSubject = "【Quorlin】繰り返しが停止されました";
    return c;
}

// Adds the login to config(). User and password must equal the "notice:" pair given to the server
// with --auth; wrongPasswordIsNotShown starts its server with another password on purpose.
TJobProp TestNoticeMailer::authConfig(int port) const
{
    TJobProp c = config(port);
    c.SMTPAuth = true;
    c.SMTPUser = "notice";
    c.SMTPPassword = Password;
    return c;
}

void TestNoticeMailer::deliversNotice()
{
    SmtpServer server;
    QVERIFY(server.port() > 0);
    // With a fixed time the Date header can be compared as a whole: 13:05:09 on 15 December 2026
    // must come out as "Tue, 15 Dec 2026 13:05:09 +0900".
    setClock([] { return toTDateTime(QDateTime(QDate(2026, 12, 15), QTime(13, 5, 9))); });
    // The text has no line break at its end; the body is expected back with one CRLF added.
    const QString notice = "2026/12/15 13:05:09 連絡相手'0312345678'が繰り返しを停止しました\r\n--\r\n"
                           "コメント: サーバー室 温度異常\r\n通話回数: 3";

    CurlNoticeMailer mailer;
    // One name is Japanese and has to be encoded for the header, the other has a comma inside
    // quotes and must not be split there.
    const QString result = send(mailer, 
        config(server.port()), "山田 太郎 <yamada@example.com>, \"Suzuki, T\" <suzuki@example.org>", notice);
    QVERIFY2(result.isEmpty(), qPrintable(result));

    const QList<QJsonObject> messages = server.messages();
    QCOMPARE(messages.size(), 1);
    const QJsonObject m = messages.first();
    QCOMPARE(m["mail_from"].toString(), "quorlin@example.com");
    // The envelope carries the bare addresses; the display names are checked in the decoded To
    // header below, as name and address joined by a bar.
    QCOMPARE(strings(m["rcpt_tos"]), QStringList({"yamada@example.com", "suzuki@example.org"}));
    const QJsonObject d = m["decoded"].toObject();
    QCOMPARE(d["subject"].toString(), "【Quorlin】繰り返しが停止されました");
    QCOMPARE(strings(d["from"]), QStringList({"自動架電|quorlin@example.com"}));
    QCOMPARE(strings(d["to"]), QStringList({"山田 太郎|yamada@example.com", "Suzuki, T|suzuki@example.org"}));
    QCOMPARE(d["charset"].toString(), "utf-8");
    QCOMPARE(d["body"].toString(), notice + "\r\n");
    QCOMPARE(strings(d["defects"]), QStringList());
    // Comparing lists also checks the order, and the positions used below rest on it: Date is at 0
    // and Message-ID at 4.
    QCOMPARE(headerNames(m), QStringList({"Date", "From", "To", "Subject", "Message-ID", "MIME-Version",
                                          "Content-Type", "Content-Transfer-Encoding", "Auto-Submitted"}));
    // Each entry is a pair of name and value, hence the at(1) after the header's own position.
    const QJsonArray headers = d["headers"].toArray();
    QCOMPARE(headers.at(0).toArray().at(1).toString(), "Tue, 15 Dec 2026 13:05:09 +0900");
    QVERIFY(headers.at(4).toArray().at(1).toString().endsWith("@example.com>"));
    // The server offered no STARTTLS and no password was set: plain delivery.
    QCOMPARE(m["tls"].toBool(), false);
}

void TestNoticeMailer::refusalGivesReply_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("reply");
    QTest::newRow("sender") << "quorlin@example.com" << "550 5.7.1 <quorlin@example.com>: sender refused";
    // The refused address is the second one in the list that the test sends to, so a good first
    // recipient does not save the mail.
    QTest::newRow("second recipient") << "gone@example.com" << "550 5.1.1 <gone@example.com>: recipient unknown";
}

// A refusal fails the whole mail, and its reply is the result.
void TestNoticeMailer::refusalGivesReply()
{
    QFETCH(QString, refused);
    QFETCH(QString, reply);
    SmtpServer server({"--refuse", refused});
    QVERIFY(server.port() > 0);
    CurlNoticeMailer mailer;
    // Both rows send the same mail; the "sender" row refuses the address that config() puts into
    // MailFrom.
    const QString result = send(mailer, config(server.port()), "a@example.com, gone@example.com", "本文");
    QVERIFY2(result.contains(reply), qPrintable(result));
    QCOMPARE(server.messages().size(), 0);
}

// No server set: nothing is checked, sent or reported, even when everything
// else would fail.
void TestNoticeMailer::emptyHostSendsNothing()
{
    CurlNoticeMailer mailer;
    // A host of blanks counts as not set, just like an empty one.
    for (const QString &host : {QString(), QStringLiteral("  ")}) {
        TJobProp c = config(1);
        c.SMTPHost = host;
        c.SMTPAuth = true;
        c.MailFrom.clear();
        // The helper would return "<no outcome>" if the callback had not run, so this also checks
        // that the outcome is reported when nothing is sent.
        QCOMPARE(send(mailer, c, "no address here", "本文"), QString());
    }
}

void TestNoticeMailer::authenticatesOverStartTls()
{
    SmtpServer server(tlsOptions(m_certDir.path()) + QStringList{"--auth", "notice:" + Password});
    QVERIFY(server.port() > 0);
    CurlNoticeMailer mailer;
    // The server's own certificate serves as the CA file, which makes the connection verifiable;
    // without that the login would not be sent, as untrustedCertificate shows.
    mailer.setCaFile(m_certDir.filePath("cert.pem"));
    const QString result = send(mailer, authConfig(server.port()), "yamada@example.com", "停止しました");
    QVERIFY2(result.isEmpty(), qPrintable(result));
    const QList<QJsonObject> messages = server.messages();
    QCOMPARE(messages.size(), 1);
    // The server notes for each message whether it came over TLS and which user had logged in, so
    // both are checked from the receiving side.
    QCOMPARE(messages.first()["tls"].toBool(), true);
    QCOMPARE(messages.first()["login"].toString(), "notice");
    QCOMPARE(messages.first()["decoded"].toObject()["body"].toString(), "停止しました\r\n");
}

void TestNoticeMailer::untrustedCertificate_data()
{
    QTest::addColumn<bool>("auth");
    QTest::newRow("no login: delivered over TLS") << false;
    QTest::newRow("login: nothing sent") << true;
}

// A server whose certificate cannot be verified (self-signed, the usual relay
// on a LAN): without a login the mail is delivered over TLS all the same; a
// password goes only over a verified connection.
void TestNoticeMailer::untrustedCertificate()
{
    QFETCH(bool, auth);
    SmtpServer server(tlsOptions(m_certDir.path()) + (auth ? QStringList{"--auth", "notice:" + Password} : QStringList()));
    QVERIFY(server.port() > 0);
    CurlNoticeMailer mailer;
    // The test means nothing if the mailer already knows the certificate, so this condition is
    // checked first.
    QCOMPARE(mailer.caFile(), QString());
    const QString result = send(mailer, auth ? authConfig(server.port()) : config(server.port()),
                                                   "yamada@example.com", "本文");
    const QList<QJsonObject> messages = server.messages();
    if (!auth) {
        QVERIFY2(result.isEmpty(), qPrintable(result));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first()["tls"].toBool(), true);
        QCOMPARE(messages.first()["decoded"].toObject()["body"].toString(), "本文\r\n");
        return;
    }
    QVERIFY2(result.contains("certificate", Qt::CaseInsensitive), qPrintable(result));
    QCOMPARE(messages.size(), 0);
    const QByteArray transcript = server.transcript();
    // This check gives the three below their meaning: the client did connect and asked for TLS,
    // then stopped before AUTH and MAIL FROM. Without it, they would also pass if no connection
    // had been made.
    QVERIFY2(transcript.contains("STARTTLS"), transcript.constData());
    QVERIFY(!transcript.contains("AUTH"));
    QVERIFY(!transcript.contains("MAIL FROM"));
    QVERIFY(!transcript.contains(Password.toUtf8()));
}

// No sender set: the notice goes with the null sender and no From header.
void TestNoticeMailer::emptySenderIsNullPath()
{
    SmtpServer server;
    QVERIFY(server.port() > 0);
    TJobProp c = config(server.port());
    // A single blank, to show that a sender of white space is treated as not set.
    c.MailFrom = " ";
    CurlNoticeMailer mailer;
    const QString result = send(mailer, c, "yamada@example.com", "本文");
    QVERIFY2(result.isEmpty(), qPrintable(result));
    const QList<QJsonObject> messages = server.messages();
    QCOMPARE(messages.size(), 1);
    const QByteArray transcript = server.transcript();
    // The leading line break ties the command to the start of a line in the transcript.
    QVERIFY2(transcript.contains("\r\nMAIL FROM:<>"), transcript.constData());
    QCOMPARE(messages.first()["mail_from"].toString(), "<>");
    QCOMPARE(strings(messages.first()["rcpt_tos"]), QStringList({"yamada@example.com"}));
    // The same names in the same order as for a mail with a sender, less From.
    QCOMPARE(headerNames(messages.first()), QStringList({"Date", "To", "Subject", "Message-ID", "MIME-Version",
                                                         "Content-Type", "Content-Transfer-Encoding", "Auto-Submitted"}));
    const QJsonObject d = messages.first()["decoded"].toObject();
    QCOMPARE(strings(d["defects"]), QStringList());
    QCOMPARE(d["body"].toString(), "本文\r\n");
}

void TestNoticeMailer::wrongPasswordIsNotShown()
{
    // The server expects the password "other" while authConfig() sends Password, so the login goes
    // over a verified connection and is refused.
    SmtpServer server(tlsOptions(m_certDir.path()) + QStringList{"--auth", "notice:other"});
    QVERIFY(server.port() > 0);
    CurlNoticeMailer mailer;
    mailer.setCaFile(m_certDir.filePath("cert.pem"));
    const QString result = send(mailer, authConfig(server.port()), "yamada@example.com", "本文");
    // 535 is the SMTP reply code for failed authentication; it shows that the server's answer
    // reaches the result while the password stays out of it.
    QVERIFY2(result.contains("535"), qPrintable(result));
    QVERIFY(!result.contains(Password));
    QCOMPARE(server.messages().size(), 0);
}

// The server asks for AUTH but offers no TLS: the password must not leave.
void TestNoticeMailer::noPasswordWithoutTls()
{
    SmtpServer server({"--auth", "notice:" + Password});
    QVERIFY(server.port() > 0);
    CurlNoticeMailer mailer;
    const QString result = send(mailer, authConfig(server.port()), "yamada@example.com", "本文");
    QVERIFY2(result.contains("STARTTLS"), qPrintable(result));
    QVERIFY(!result.contains(Password));
    QCOMPARE(server.messages().size(), 0);
    const QByteArray transcript = server.transcript();
    // The transcript begins with the greeting, so the client was connected and gave up after
    // learning what the server offers.
    QVERIFY2(transcript.startsWith("EHLO "), transcript.constData());
    QVERIFY(!transcript.contains("AUTH"));
    QVERIFY(!transcript.contains("MAIL FROM"));
    QVERIFY(!transcript.contains(Password.toUtf8()));
}

void TestNoticeMailer::lineBreaksCannotAddHeaders_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("sentSubject"); // empty: nothing may be sent
    const QString from = "quorlin@example.com";
    const QString to = "yamada@example.com";
    // The line break in a subject is replaced and the mail still goes out: CR LF becomes one
    // space, so the would-be Bcc line stays part of the subject.
    QTest::newRow("subject") << "停止\r\nBcc: evil@example.net" << from << to << "停止 Bcc: evil@example.net";
    // A lone LF also gives one space, and the two CR LF pairs give two, which is why "1" and
    // "body" are two spaces apart in the expected subject.
    QTest::newRow("ascii subject") << "Stop\nX-Evil: 1\r\n\r\nbody" << from << to << "Stop X-Evil: 1  body";
    // Addresses are treated more strictly than the subject: a line break in sender or recipient
    // refuses the mail, here and in the rows below.
    QTest::newRow("sender") << "件名" << "quorlin@example.com\r\nBcc: evil@example.net" << to << "";
    QTest::newRow("sender name") << "件名" << "Q\r\nBcc: evil@example.net <quorlin@example.com>" << to << "";
    QTest::newRow("recipient") << "件名" << from << "yamada@example.com\r\nRCPT TO:<evil@example.net>" << "";
    // The address itself is fine in this row; a line break in the display name is enough for a
    // refusal.
    QTest::newRow("recipient name") << "件名" << from << "山田\n <yamada@example.com>" << "";
}

void TestNoticeMailer::lineBreaksCannotAddHeaders()
{
    QFETCH(QString, subject);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, sentSubject);
    SmtpServer server;
    QVERIFY(server.port() > 0);
    TJobProp c = config(server.port());
    c.MailSubject = subject;
    c.MailFrom = from;
    CurlNoticeMailer mailer;
    const QString result = send(mailer, c, to, "本文");
    const QList<QJsonObject> messages = server.messages();
    if (sentSubject.isEmpty()) {
        QVERIFY(!result.isEmpty());
        // The message must stay on one line, so the offending text may not be quoted in it with
        // its line breaks.
        QVERIFY(!result.contains(u'\n') && !result.contains(u'\r'));
        QCOMPARE(messages.size(), 0);
        QCOMPARE(server.transcript(), QByteArray()); // refused before connecting
        return;
    }
    QVERIFY2(result.isEmpty(), qPrintable(result));
    QCOMPARE(messages.size(), 1);
    // Shows that the Bcc text in the subject added no recipient; the header list below shows that
    // it added no header either.
    QCOMPARE(strings(messages.first()["rcpt_tos"]), QStringList({"yamada@example.com"}));
    QCOMPARE(headerNames(messages.first()), QStringList({"Date", "From", "To", "Subject", "Message-ID", "MIME-Version",
                                                         "Content-Type", "Content-Transfer-Encoding", "Auto-Submitted"}));
    QCOMPARE(messages.first()["decoded"].toObject()["subject"].toString(), sentSubject);
    QCOMPARE(messages.first()["decoded"].toObject()["body"].toString(), "本文\r\n");
}

void TestNoticeMailer::unreachableServer_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("port closed") << false;
    QTest::newRow("server never greets") << true;
}

// The exchange is bounded and a failure comes back as text.
void TestNoticeMailer::unreachableServer()
{
    QFETCH(bool, listening);
    // A bare socket takes the place of the SMTP server, since the fixture's server would answer.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // The port stays zero, so bind() lets the kernel pick a free one. getsockname() then writes
    // the chosen port into the same structure, in network byte order, which is why ntohs() is
    // needed below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0);
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    // A bound socket that does not listen refuses connections; a listening one
    // completes them in the kernel but never says a word.
    if (listening)
        QVERIFY(::listen(fd, 4) == 0);

    CurlNoticeMailer mailer;
    // Short limits keep the test brief: in the "server never greets" row nothing but a timeout
    // ends the exchange.
    mailer.setTimeouts(1000, 1500);
    const QString result = send(mailer, config(ntohs(address.sin_port)), "yamada@example.com", "本文");
    ::close(fd);
    QVERIFY(!result.isEmpty());
    // The two rows must fail for different reasons: the silent server by a timeout, the closed
    // port by a failed connection.
    if (listening)
        QVERIFY2(result.contains("timed out", Qt::CaseInsensitive) || result.contains("timeout", Qt::CaseInsensitive),
                 qPrintable(result));
    else
        QVERIFY2(result.contains("connect", Qt::CaseInsensitive), qPrintable(result));
}

// A server that takes its time: the event loop goes on meanwhile, and the
// outcome comes when the server is done.
void TestNoticeMailer::slowServerHoldsNothingUp()
{
    // The delay is given in seconds. The 2000 ms checked at the end is more than three times 0.6
    // s, so a single delay would not be enough to pass.
    SmtpServer server({"--slow", "0.6"});
    QVERIFY(server.port() > 0);
    CurlNoticeMailer mailer;
    std::optional<QString> result;
    QElapsedTimer sending;
    sending.start();
    mailer.SendEndingNotice(config(server.port()), "yamada@example.com", "本文",
                            [&result](const QString &error) { result = error; });
    // The call has to return while the mail is still under way; 500 ms is less than even one delay
    // of the server.
    QVERIFY(sending.elapsed() < 500);
    QCOMPARE(mailer.inFlight(), 1);
    // A timer of the event loop keeps its pace while the server dawdles.
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(20);
    // Every tick restarts the stopwatch and keeps the largest value so far. With a tick due each
    // 20 ms, a loop blocked for one 0.6 s delay would show up as a gap above the 400 ms allowed
    // below.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
    ticker.start();
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QCOMPARE(*result, QString());
    QVERIFY2(sending.elapsed() > 2000, "the server was not slow");
    QVERIFY2(longestGap < 400, qPrintable(QString::number(longestGap)));
    QCOMPARE(server.messages().size(), 1);
    // The mail no longer counts as in flight once its outcome has been handed over.
    QCOMPARE(mailer.inFlight(), 0);
}

// A mailer that goes while a mail is still on its way to a silent server
// waits a short while, then gives the mail up and says so.
void TestNoticeMailer::goingGivesUpWithinItsWait()
{
    SmtpServer server({"--slow", "30"});
    QVERIFY(server.port() > 0);
    // Declared outside the inner block because the callbacks refer to it and it is read after the
    // mailer is gone.
    bool called = false;
    QElapsedTimer going;
    {
        // The inner block ends the mailer's life at a known point; its destructor is what the test
        // measures.
        CurlNoticeMailer mailer;
        mailer.setShutdownWait(1000);
        mailer.SendEndingNotice(config(server.port()), "yamada@example.com", "本文", [&called](const QString &) { called = true; });
        mailer.SendEndingNotice(config(server.port()), "tanaka@example.com", "本文", [&called](const QString &) { called = true; });
        // Lets the event loop run so that both mails can get under way before the mailer goes.
        QTest::qWait(300);
        // These two lines are checks as well: QTest fails the test when an announced message does
        // not come. Each mail needs its own warning, with its recipient in it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("通知メールを送信できませんでした: .*中断.*yamada@example.com")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("通知メールを送信できませんでした: .*中断.*tanaka@example.com")));
        // Started last in the block, so the time measured is that of the mailer's destruction.
        going.start();
    }
    QVERIFY2(going.elapsed() < 3000, qPrintable(QString::number(going.elapsed())));
    // The lower bound proves that the mailer did wait for its mails; 900 instead of 1000 leaves
    // room for timer inaccuracy.
    QVERIFY(going.elapsed() >= 900);
    // Gives a callback that might still be queued the chance to run, so that the next check would
    // notice it.
    QCoreApplication::processEvents();
    QVERIFY(!called);
    QCOMPARE(server.messages().size(), 0);
}

QTEST_GUILESS_MAIN(TestNoticeMailer)
#include "tst_noticemailer.moc"
