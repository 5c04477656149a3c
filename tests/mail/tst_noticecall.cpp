// A stop by the callee on the simulated line mails the notice through the
// real mailer to a real SMTP server.
#include "curlnoticemailer.h"
#include "simfixture.h"
#include "smtpfixture.h"

namespace {
// The same text goes to the server's --auth option and to the job's SMTP settings, and both logs
// are later searched for it.
const QString Password = QStringLiteral("call-s3cret");
const QString Subject = QStringLiteral("【Quorlin】連絡相手が繰り返しを停止しました");
} // namespace

class TestNoticeCall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void stopMailsNotice_data();
    void stopMailsNotice();

private:
    // One certificate, made in initTestCase(), serves both rows.
    QTemporaryDir m_certDir;
    // The callback given to setClock() reads this member, so the stamps in the log and the mail
    // can be predicted.
    TDateTime m_now = 0;
};

void TestNoticeCall::initTestCase()
{
    // A skip here leaves out the test functions of the whole class.
    if (!QFile::exists(Python))
        QSKIP("/usr/bin/python3 with aiosmtpd is needed");
    QVERIFY(makeCertificate(m_certDir.path()));
    m_now = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0)));
    setClock([this] { return m_now; });
}

void TestNoticeCall::cleanupTestCase()
{
    // The clock's callback captured `this`, so it is replaced before the test object goes.
    setClock({});
}

void TestNoticeCall::stopMailsNotice_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("authenticated over STARTTLS") << true;
    QTest::newRow("server without TLS: not sent") << false;
}

void TestNoticeCall::stopMailsNotice()
{
    QFETCH(bool, tls);
    // Both rows demand the login; only the certificate options differ.
    SmtpServer server((tls ? tlsOptions(m_certDir.path()) : QStringList()) + QStringList{"--auth", "call:" + Password});
    // The port stays 0 when the server printed nothing within its 15 s start time.
    QVERIFY(server.port() > 0);

    CallRig rig;
    QVERIFY(writeWav(rig.file("ready.wav"), 1.0));
    QVERIFY(writeWav(rig.file("main.wav"), 1.5));
    CurlNoticeMailer mailer;
    // The certificate is self-signed, so it stands as its own authority.
    mailer.setCaFile(m_certDir.filePath("cert.pem"));
    rig.engine.setMailer(&mailer);
    TJobProp &config = rig.ctx.Config;
    config.SMTPHost = "127.0.0.1";
    config.SMTPPort = server.port();
    config.SMTPAuth = true;
    config.SMTPUser = "call";
    config.SMTPPassword = Password;
    config.MailFrom = "自動架電 <quorlin@example.com>";
    config.MailSubject = Subject;

    // The keys 1, 9 and # are the callee's stop, which must give jeReceiver below.
    const QString number = "sim:answer=0.2;keys=1@0.3,9@0.6,#@0.9";
    TJobItem *item = rig.queueJob({number});
    item->Comment = "サーバー室 温度異常";
    item->SpeechMessage = "本日の点検は午後三時からです";
    item->EnableEndingNotice = true;
    // The comma inside the quoted "Yamada, T" must not split the list: the envelope has to hold
    // just two addresses.
    item->EndingMailAddress = "当番 <duty@example.com>, \"Yamada, T\" <yamada@example.org>";
    item->WaveMessages.ReadyMessage = {rig.file("ready.wav")};
    item->WaveMessages.MainMessage = {rig.file("main.wav")};
    // Taken before the call, as the end of the expected mail body.
    const QString summary = item->SummaryText();
    TJobItem *job = item->Parent();
    rig.engine.CallQueueItem(item);
    QCOMPARE(job->ExitCode, jeReceiver);
    QVERIFY2(item->Log.last().toString().endsWith("連絡相手'" + number + "'が繰り返しを停止しました"),
             qPrintable(item->Log.last().toString()));
    // The mail goes out after the call; a failure is then written in the job's log.
    QTRY_COMPARE_WITH_TIMEOUT(mailer.inFlight(), 0, 30000);

    const QString log = (item->Log.toStringList() + job->Log.toStringList()).join(u'\n');
    QVERIFY(!log.contains(Password));
    const QList<QJsonObject> messages = server.messages();
    if (!tls) {
        QCOMPARE(messages.size(), 0);
        QVERIFY2(job->Log.last().toString().contains("STARTTLS"), qPrintable(log));
        QVERIFY(!server.transcript().contains(Password.toUtf8()));
        return;
    }
    // The call's lines reached the job as they were written; no failure follows them.
    QCOMPARE(job->Log, item->Log);
    QCOMPARE(messages.size(), 1);
    const QJsonObject m = messages.first();
    QCOMPARE(m["login"].toString(), "call");
    QCOMPARE(strings(m["rcpt_tos"]), QStringList({"duty@example.com", "yamada@example.org"}));
    const QJsonObject d = m["decoded"].toObject();
    QCOMPARE(d["subject"].toString(), Subject);
    // The body is the log line of the stop with its stamp, a "--" line, then the summary.
    QString expected = DateTimeText(m_now) + " 連絡相手'" + number + "'が繰り返しを停止しました\r\n--\r\n" + summary;
    if (!expected.endsWith("\r\n"))
        expected += "\r\n";
    QCOMPARE(d["body"].toString(), expected);
    // Checked apart, since the comparison above would also hold if the summary lacked the comment.
    QVERIFY(d["body"].toString().contains("サーバー室 温度異常"));
}

QTEST_GUILESS_MAIN(TestNoticeCall)
#include "tst_noticecall.moc"
