/*
 * Turns the fuzz bytes into one text, gives it to the address list parser and then to the mail
 * composer, and returns the first broken property as a sentence, or an empty string when all held.
 * Addresses that the parser accepted become the recipients of a mail whose display name, subject
 * and body are that same text. A small reader written here then takes the composed bytes apart and
 * compares them with the content that went in. It works from the outside in (bytes, line ends,
 * header lines, field order, values, body), and the later steps rely on the earlier ones having
 * passed.
 */
#include "entries.h"
#include "fuzzinput.h"

#include "mailmessage.h"

#include <QStringDecoder>
#include <QTimeZone>

namespace {

// RFC 5322: lines should stay within 78 characters and must within 998. Only
// a single word that cannot be cut (an address) may pass the first.
constexpr qsizetype ShortLine = 78;
constexpr qsizetype LongestLine = 998;

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

QString checkAddress(const MailAddress &m)
{
    // Together the three tests demand something on both sides of a single @: "a@b" passes, while
    // "@b", "a@", "a@b@c" and an empty address fail.
    if (m.address.count(u'@') != 1 || m.address.startsWith(u'@') || m.address.endsWith(u'@'))
        return QStringLiteral("address \"%1\" without one @ between two parts").arg(m.address);
    // What remains is printable ASCII without the blank, 0x21 to 0x7e. That is why checkMessage
    // can search for the address with toLatin1() and lose nothing.
    for (QChar c : m.address)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || QStringLiteral("<>\"(),;\\").contains(c))
            return QStringLiteral("address \"%1\" with the character %2").arg(m.address).arg(c.unicode());
    for (QChar c : m.name)
        if (isControl(c))
            return QStringLiteral("display name with the control character %1").arg(c.unicode());
    return {};
}

// The subject as the header must carry it: line breaks and control characters become blanks.
QString expectedSubject(const QString &subject)
{
    QString out = subject;
    // The pair has to go first so that it becomes one blank: "a\r\nb" gives "a b", where the loop
    // alone would give two blanks. Lone CR and LF are left to the loop.
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : out)
        if (isControl(c))
            c = u' ';
    return out;
}

// The text of a header field's value, unfolded; encoded words decoded.
QString decodeValue(const QByteArray &value)
{
    const QList<QByteArray> words = value.trimmed().split(' ');
    if (!words.isEmpty() && words.first().startsWith("=?UTF-8?B?")) {
        QByteArray utf8;
        for (const QByteArray &w : words) {
            if (!w.startsWith("=?UTF-8?B?") || !w.endsWith("?="))
                return QStringLiteral("<not an encoded word: %1>").arg(QString::fromLatin1(w));
            // The prefix has 10 characters and "?=" has 2, so a word of 24 characters leaves the
            // 12 between them, which are at most 9 bytes of text.
            const QByteArray part = QByteArray::fromBase64(w.mid(10, w.size() - 12));
            // Each word must hold whole characters: readers decode the words one by one.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            (void)decoder.decode(part);
            if (decoder.hasError())
                return QStringLiteral("<an encoded word cut inside a character: %1>").arg(QString::fromLatin1(w));
            utf8 += part;
        }
        return QString::fromUtf8(utf8);
    }
    // Unlike the encoded case nothing is trimmed, so further blanks at either end of a plain
    // subject take part in the comparison.
    return QString::fromLatin1(value.mid(1)); // after the one blank behind the colon
}

QString checkMessage(const QByteArray &message, const MailContent &content)
{
    // Other characters have to arrive encoded. With this settled, the fromLatin1() conversions
    // below are exact.
    for (char c : message)
        if (uchar(c) >= 0x80 || c == '\0')
            return QStringLiteral("a byte 0x%1 in the message").arg(uchar(c), 2, 16, QChar(u'0'));
    if (!message.endsWith("\r\n"))
        return QStringLiteral("the message does not end with a line break");
    // The final CR LF is cut off before the split, so "a\r\nb\r\n" gives "a\r" and "b" with no
    // empty piece behind them. This is why the last piece is excused from ending with CR.
    const QList<QByteArray> lines = message.left(message.size() - 2).split('\n');
    // Every line ended by CR LF: split at LF, each piece but the last must end with CR.
    QList<QByteArray> clean;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r'))
                return QStringLiteral("a bare LF in line %1").arg(i + 1);
            line.chop(1);
        }
        if (line.contains('\r'))
            return QStringLiteral("a bare CR in line %1").arg(i + 1);
        clean << line;
    }
    // A line chopped to nothing equals QByteArray(), and the first such line ends the headers.
    // Later empty lines belong to the body.
    const qsizetype blank = clean.indexOf(QByteArray());
    if (blank < 0)
        return QStringLiteral("no blank line after the headers");

    static const QList<QByteArray> order = {"Date", "From", "To", "Subject", "Message-ID", "MIME-Version",
                                            "Content-Type", "Content-Transfer-Encoding", "Auto-Submitted"};
    QList<QByteArray> names;
    QList<QByteArray> values;
    for (qsizetype i = 0; i < blank; ++i) {
        const QByteArray &line = clean[i];
        // The value of the line (after the field's name, or the fold) is one word that cannot be cut.
        const QByteArray value = line.startsWith(' ') ? line.trimmed() : line.mid(line.indexOf(':') + 1).trimmed();
        const bool oneWord = !value.contains(' ');
        // A line of 120 characters passes if its value is a single word and fails if the value
        // holds a blank; one of 999 fails either way. A line without a colon is measured whole
        // here and reported further down.
        if (line.size() > LongestLine || (line.size() > ShortLine && !oneWord))
            return QStringLiteral("header line %1 of %2 characters").arg(i + 1).arg(line.size());
        if (line.startsWith(' ')) {
            if (values.isEmpty())
                return QStringLiteral("the headers begin with a folded line");
            // The blank that begins the fold is kept, because decodeValue splits the joined
            // encoded words at it.
            values.last() += line;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return QStringLiteral("header line %1 is neither a field nor folded").arg(i + 1);
        names << line.left(colon);
        values << line.mid(colon + 1);
    }
    QList<QByteArray> expected = order;
    if (content.from.address.isEmpty())
        expected.removeOne("From");
    // Comparing whole lists catches a missing, extra, doubled or misplaced field at once. It also
    // guarantees that the lookups of "Subject" and "To" below find an index.
    if (names != expected)
        return QStringLiteral("header fields %1").arg(QString::fromLatin1(names.join(',')));

    const QString subject = expectedSubject(content.subject);
    const QString decoded = decodeValue(values[names.indexOf("Subject")]);
    // The expected subject makes the trip through UTF-8 as well, since a lone surrogate from the
    // input cannot survive it and would otherwise count as a difference.
    if (decoded != QString::fromUtf8(subject.toUtf8()) && !(subject.isEmpty() && decoded.isEmpty()))
        return QStringLiteral("the subject \"%1\" reads as \"%2\"").arg(subject, decoded);
    const QByteArray to = values[names.indexOf("To")];
    // Searching onward from the last hit makes the order count too: recipients a, b written as b,
    // a are reported.
    qsizetype at = 0;
    for (const MailAddress &m : content.to) {
        at = to.indexOf('<' + m.address.toLatin1() + '>', at);
        if (at < 0)
            return QStringLiteral("the address %1 is not in the To field").arg(m.address);
    }
    QByteArray base64;
    for (qsizetype i = blank + 1; i < clean.size(); ++i) {
        if (clean[i].size() > 76)
            return QStringLiteral("body line of %1 characters").arg(clean[i].size());
        base64 += clean[i];
    }
    // The text is brought to the form the composer must send: "a\r\nb\rc" becomes "a\nb\nc", gets
    // a final "\n", and ends as "a\r\nb\r\nc\r\n". Expanding to CR LF has to come last, or the
    // lone CR replacement would break the pairs up again. An empty body stays empty.
    QString body = content.body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (!body.isEmpty() && !body.endsWith(u'\n'))
        body += u'\n';
    body.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if (QByteArray::fromBase64(base64) != body.toUtf8())
        return QStringLiteral("the body does not decode to the text");
    return {};
}

} // namespace

namespace FuzzEntry {

QString mail(QByteArrayView data)
{
    const QString text = fuzzText(data);
    QList<MailAddress> to;
    QString error;
    if (!parseAddressList(text, to, error)) {
        // A refusal must give a reason and leave the list empty, so the address loop below has
        // nothing to look at in that case.
        if (error.isEmpty() || !to.isEmpty())
            return QStringLiteral("refused without a reason, or with addresses left");
        for (QChar c : error)
            if (isControl(c))
                return QStringLiteral("a reason with the control character %1").arg(c.unicode());
    }
    for (const MailAddress &m : to)
        if (const QString bad = checkAddress(m); !bad.isEmpty())
            return bad;

    // The same text as display name, subject and body of a mail to what was read.
    MailContent content;
    content.from = {text, QStringLiteral("quorlin@example.jp")};
    // When no address was read, the unfiltered text serves as the display name of a fixed
    // recipient, so the composer is exercised for refused input as well.
    content.to = to.isEmpty() ? QList<MailAddress>{{text, QStringLiteral("oncall@example.jp")}} : to;
    content.subject = text;
    content.body = text;
    // A fixed date and message ID let the mail depend on the input alone, so a finding can be
    // repeated.
    content.date = QDateTime(QDate(2026, 5, 1), QTime(9, 30), QTimeZone(9 * 3600));
    content.messageId = QStringLiteral("fuzz@example.jp");
    return checkMessage(composeMessage(content), content);
}

} // namespace FuzzEntry
