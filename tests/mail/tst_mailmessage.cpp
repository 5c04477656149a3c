/*
 * Checks the mail code from both ends: table rows drive parseAddressList() through address lists
 * it must accept or refuse, and two further tests take apart the bytes that composeMessage()
 * returns. Nothing is sent, so no server is needed. The parser rows pair an input with the
 * expected mailboxes or with the text its error must show. The composer tests share no state and
 * build their own MailContent with awkward texts, then check line ends, line lengths and header
 * names.
 */
#include "mailmessage.h"

#include <QTest>

// Qt Test runs the private slots as tests; a slot named with _data fills the table for its
// namesake, which then runs once per row.
class TestMailMessage : public QObject
{
    Q_OBJECT
private slots:
    void parseValid_data();
    void parseValid();
    void parseInvalid_data();
    void parseInvalid();
    void composedLinesStayShort();
    void longPlainWordsAreEncoded();
};

using Mailboxes = QList<MailAddress>;
// Table cells travel as QVariant, so addColumn() and QFETCH need this list type declared as a
// metatype.
Q_DECLARE_METATYPE(Mailboxes)

void TestMailMessage::parseValid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Mailboxes>("expected");
    QTest::newRow("bare") << "a@example.com" << Mailboxes{{"", "a@example.com"}};
    QTest::newRow("japanese name") << "山田 太郎 <yamada@example.com>" << Mailboxes{{"山田 太郎", "yamada@example.com"}};
    QTest::newRow("quoted comma") << "\"Yamada, T\" <a@b.jp>, c@d.jp"
                                  << Mailboxes{{"Yamada, T", "a@b.jp"}, {"", "c@d.jp"}};
    // Blank entries, here between two commas and after the last one, are skipped and not refused.
    QTest::newRow("escapes and empty entries") << "  a@b.jp ,  , \"x \\\"q\\\"\"  <c@d.jp>,"
                                               << Mailboxes{{"", "a@b.jp"}, {"x \"q\"", "c@d.jp"}};
    QTest::newRow("angle only") << "<a@b.jp>" << Mailboxes{{"", "a@b.jp"}};
    // Dots at the end of the local part are accepted, while an empty label in the domain is
    // refused in parseInvalid_data().
    QTest::newRow("carrier dots") << "taro..@docomo.ne.jp" << Mailboxes{{"", "taro..@docomo.ne.jp"}};
    QTest::newRow("tab as blank") << "Ab\tCd <a+tag@[192.0.2.1]>" << Mailboxes{{"Ab Cd", "a+tag@[192.0.2.1]"}};
    // An empty text is a success with no mailboxes, not an error.
    QTest::newRow("nothing") << "" << Mailboxes{};
}

void TestMailMessage::parseValid()
{
    QFETCH(QString, text);
    QFETCH(Mailboxes, expected);
    Mailboxes out;
    QString error;
    QVERIFY2(parseAddressList(text, out, error), qPrintable(error));
    QCOMPARE(out, expected);
}

void TestMailMessage::parseInvalid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // how the bad entry appears in the error
    // Control characters in the error must appear as visible escapes, hence the doubled
    // backslashes.
    QTest::newRow("header injection") << "a@b.jp\r\nBcc: evil@example.net" << "a@b.jp\\r\\nBcc: evil@example.net";
    QTest::newRow("lone LF in name") << "x\ny <a@b.jp>" << "x\\ny <a@b.jp>";
    QTest::newRow("no closing angle") << "山田 <a@b.jp" << "山田 <a@b.jp";
    QTest::newRow("open quote") << "\"Yamada <a@b.jp>" << "\"Yamada <a@b.jp>";
    QTest::newRow("no at") << "ok@b.jp, yamada" << "yamada";
    QTest::newRow("two at") << "a@b@c.jp" << "a@b@c.jp";
    QTest::newRow("empty local") << "@b.jp" << "@b.jp";
    QTest::newRow("empty domain") << "a@" << "a@";
    QTest::newRow("empty label") << "a@b..jp" << "a@b..jp";
    QTest::newRow("blank in address") << "<a b@c.jp>" << "<a b@c.jp>";
    QTest::newRow("angle in address") << "x <a<b@c.jp>" << "x <a<b@c.jp>";
    QTest::newRow("non-ascii address") << "山田@example.jp" << "山田@example.jp";
    QTest::newRow("text after angle") << "<a@b.jp> x" << "<a@b.jp> x";
    QTest::newRow("empty angle") << "x <>" << "x <>";
    QTest::newRow("tab in address") << "<a\tb@c.jp>" << "<a\\x09b@c.jp>";
    // 250 letters plus the 5 of "@b.jp" make 255, one over the limit.
    QTest::newRow("address over 254 characters") << QString(250, u'a') + "@b.jp" << QString(250, u'a') + "@b.jp";
}

void TestMailMessage::parseInvalid()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    Mailboxes out{{"stale", "stale@example.com"}};
    QString error;
    QVERIFY(!parseAddressList(text, out, error));
    QVERIFY(out.isEmpty());
    QVERIFY2(error.contains(shown), qPrintable(error));
    for (QChar c : error)
        QVERIFY2(c.unicode() >= 0x20, qPrintable(error));
}

// Whatever the texts, the message keeps to the line rules of mail: CR LF
// everywhere, encoded-word lines within 76 characters, and the subject cannot
// open a header of its own.
void TestMailMessage::composedLinesStayShort()
{
    MailContent content;
    content.from = {"自動架電システム（夜間当番用）のお知らせ送信元", "quorlin@example.com"};
    // arg() replaces both copies of %1, so each name is long and needs folding.
    for (int i = 0; i < 5; ++i)
        content.to << MailAddress{QStringLiteral("担当者%1 山田太郎").repeated(2).arg(i), QStringLiteral("user%1@example.com").arg(i)};
    content.subject = QStringLiteral("【緊急】サーバー室の温度異常について、連絡相手が繰り返しを停止しました。").repeated(3)
        + "\r\nBcc: evil@example.net";
    // Mixes LF, CR and CR LF as line ends, then adds a line of 900 bytes in UTF-8.
    content.body = "一行目\n二行目\r三行目\r\n" + QString(300, u'長');
    content.date = QDateTime(QDate(2026, 12, 15), QTime(13, 0));
    content.messageId = "id@example.com";

    const QByteArray message = composeMessage(content);
    QVERIFY(message.endsWith("\r\n"));
    // Dropping the final LF avoids an empty last element; each piece must still end in CR. A bare
    // LF would yield a piece without it, and a bare CR is caught inside the line.
    const QList<QByteArray> lines = message.chopped(1).split('\n');
    QStringList headerNames;
    bool inHeader = true;
    for (const QByteArray &lineEnd : lines) {
        QVERIFY2(lineEnd.endsWith('\r'), lineEnd.constData());
        const QByteArray line = lineEnd.chopped(1);
        QVERIFY(!line.contains('\r'));
        QVERIFY2(line.size() <= 76, line.constData());
        if (line.isEmpty())
            inHeader = false;
        else if (inHeader && line.at(0) != ' ')
            headerNames << QString::fromLatin1(line.left(line.indexOf(':')));
    }
    // The exact list also catches the subject's Bcc text, which would show up as an extra name if
    // it began a line.
    QCOMPARE(headerNames, QStringList({"Date", "From", "To", "Subject", "Message-ID", "MIME-Version",
                                       "Content-Type", "Content-Transfer-Encoding", "Auto-Submitted"}));
    QVERIFY(!inHeader);
    QVERIFY2(message.startsWith("Date: Tue, 15 Dec 2026 13:00:00 +0900\r\n"), message.left(40).constData());
}

// ASCII too long for a header line (a word without blanks, a quoted name)
// goes as encoded words, which are cut to size; only an address alone may
// stand on a longer line.
void TestMailMessage::longPlainWordsAreEncoded()
{
    MailContent content;
    content.from = {QStringLiteral("\"Night duty\" ") + QString(70, u'n'), "quorlin@example.com"};
    // An address cannot become an encoded word, so this one of 92 characters has to exceed the
    // limit.
    content.to = {{QString(), QString(80, u'u') + "@example.com"}};
    content.subject = "Disk-full-on-" + QString(90, u's');
    content.date = QDateTime(QDate(2026, 12, 15), QTime(13, 0));
    content.messageId = "id@example.com";
    const QByteArray message = composeMessage(content);
    const QByteArray header = message.left(message.indexOf("\r\n\r\n"));
    for (const QByteArray &line : header.split('\n')) {
        const QByteArray text = line.chopped(1);
        // A continuation line is all value; on a first line the value follows the colon, so "To:
        // <u...>" gives "<u...>".
        const QByteArray value = text.startsWith(' ') ? text.trimmed() : text.mid(text.indexOf(':') + 1).trimmed();
        const bool addressAlone = value.startsWith('<') && !value.contains(' ');
        QVERIFY2(text.size() <= 78 || addressAlone, text.constData());
    }
    QVERIFY(header.contains("Subject: =?UTF-8?B?"));
    QVERIFY(header.contains("From: =?UTF-8?B?"));
}

QTEST_GUILESS_MAIN(TestMailMessage)
#include "tst_mailmessage.moc"
