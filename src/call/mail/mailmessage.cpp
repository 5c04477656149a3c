#include "mailmessage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace {

const char *const AddressErrorFormat = QT_TRANSLATE_NOOP("MailMessage", "メールアドレス「%1」を読み取れません: %2");
const char *const ReasonControl = QT_TRANSLATE_NOOP("MailMessage", "改行または制御文字を含んでいます");
const char *const ReasonOpenQuote = QT_TRANSLATE_NOOP("MailMessage", "引用符が閉じていません");
const char *const ReasonNoClose = QT_TRANSLATE_NOOP("MailMessage", "「<」に対応する「>」がありません");
const char *const ReasonTrailing = QT_TRANSLATE_NOOP("MailMessage", "「>」の後に余分な文字があります");
const char *const ReasonStray = QT_TRANSLATE_NOOP("MailMessage", "表示名に「>」または「\"」が余分にあります");
const char *const ReasonEmpty = QT_TRANSLATE_NOOP("MailMessage", "アドレスが空です");
const char *const ReasonAt = QT_TRANSLATE_NOOP("MailMessage", "「@」がないか、複数あります");
const char *const ReasonLocal = QT_TRANSLATE_NOOP("MailMessage", "「@」の前が空です");
const char *const ReasonDomain = QT_TRANSLATE_NOOP("MailMessage", "「@」の後のドメインが正しくありません");
const char *const ReasonNonAscii = QT_TRANSLATE_NOOP("MailMessage", "ASCII 以外の文字を含むアドレスには送信できません");
const char *const ReasonChar = QT_TRANSLATE_NOOP("MailMessage", "アドレスに使えない文字「%1」があります");
const char *const ReasonLong = QT_TRANSLATE_NOOP("MailMessage", "アドレスが長すぎます (%1 文字、最大 %2 文字)");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(MailMessage)
};


// The longest address SMTP carries: a path of 256 characters with its angle brackets.
constexpr qsizetype MaxAddressLength = 254;

// Encoded words must stay within 75 characters and their header lines within
// 76: 36 bytes of UTF-8 give 48 base64 characters, a 60-character word.
constexpr qsizetype EncodedChunkBytes = 36;
constexpr qsizetype FoldColumn = 76;
// A multiple of 4, so a full line holds whole base64 groups: 76 characters carry 57 bytes.
constexpr qsizetype Base64LineLength = 76;
// An encoded word is at most 60 characters; a plain word may be as long.
constexpr qsizetype MaxPlainWord = 60;

// Tab counts as a control character here; parseAddressList, which accepts one inside an entry,
// exempts it itself.
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// Shows control characters in an error text as escapes, so that the job's log
// line stays one line.
QString visible(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (isControl(c))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

// Characters of a local part: RFC 5322 atext and dots. Dots may stand anywhere
// and repeat, because mobile carriers in Japan have handed out such addresses.
bool isLocalChar(QChar c)
{
    // The ASCII limits come first because isLetterOrNumber() also accepts letters of other
    // scripts.
    if (c.unicode() > 0x7e || c.unicode() <= 0x20)
        return false;
    return c.isLetterOrNumber() || QStringLiteral("!#$%&'*+-/=?^_`{|}~.").contains(c);
}

// Takes either a bracketed literal, of which only the characters are checked, or labels separated
// by dots. split() keeps empty parts, so "a..b" and a trailing dot fail on an empty label, while a
// single label without a dot passes.
bool isDomainValid(const QString &domain)
{
    if (domain.size() > 2 && domain.startsWith(u'[') && domain.endsWith(u']')) {
        for (QChar c : domain.mid(1, domain.size() - 2))
            if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'.' || c == u':')))
                return false;
        return true;
    }
    const QStringList labels = domain.split(u'.');
    for (const QString &label : labels) {
        if (label.isEmpty() || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (QChar c : label)
            if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-')))
                return false;
    }
    return true;
}

bool checkAddress(const QString &address, QString &reason)
{
    if (address.isEmpty()) {
        reason = Texts::tr(ReasonEmpty);
        return false;
    }
    if (address.size() > MaxAddressLength) {
        reason = Texts::tr(ReasonLong).arg(address.size()).arg(MaxAddressLength);
        return false;
    }
    for (QChar c : address) {
        if (c.unicode() > 0x7e) {
            reason = Texts::tr(ReasonNonAscii);
            return false;
        }
    }
    const qsizetype at = address.indexOf(u'@');
    if (at < 0 || address.indexOf(u'@', at + 1) >= 0) {
        reason = Texts::tr(ReasonAt);
        return false;
    }
    const QString local = address.left(at);
    if (local.isEmpty()) {
        reason = Texts::tr(ReasonLocal);
        return false;
    }
    for (QChar c : local) {
        if (!isLocalChar(c)) {
            reason = Texts::tr(ReasonChar).arg(visible(QString(c)));
            return false;
        }
    }
    if (!isDomainValid(address.mid(at + 1))) {
        reason = Texts::tr(ReasonDomain);
        return false;
    }
    return true;
}

// The display name before "<": quoted parts lose their quotes and escapes,
// and runs of blanks become one blank.
bool unquotePhrase(const QString &phrase, QString &name, QString &reason)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < phrase.size(); ++i) {
        const QChar c = phrase.at(i);
        if (quoted) {
            if (c == u'\\' && i + 1 < phrase.size())
                out += phrase.at(++i);
            else if (c == u'"')
                quoted = false;
            else
                out += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'>') {
            reason = Texts::tr(ReasonStray);
            return false;
        } else {
            out += c;
        }
    }
    name = out.simplified();
    return true;
}

bool parseMailbox(const QString &entry, MailAddress &out, QString &reason)
{
    // The first "<" outside a quoted part starts the address.
    qsizetype open = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < entry.size() && open < 0; ++i) {
        const QChar c = entry.at(i);
        if (quoted) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                quoted = false;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'<') {
            open = i;
        }
    }
    if (open < 0) {
        if (entry.contains(u'"') || entry.contains(u'>')) {
            reason = Texts::tr(ReasonStray);
            return false;
        }
        out = MailAddress{QString(), entry};
        return checkAddress(entry, reason);
    }
    const qsizetype close = entry.indexOf(u'>', open);
    if (close < 0) {
        reason = Texts::tr(ReasonNoClose);
        return false;
    }
    if (!entry.mid(close + 1).trimmed().isEmpty()) {
        reason = Texts::tr(ReasonTrailing);
        return false;
    }
    MailAddress result;
    result.address = entry.mid(open + 1, close - open - 1).trimmed();
    if (!unquotePhrase(entry.left(open), result.name, reason) || !checkAddress(result.address, reason))
        return false;
    out = result;
    return true;
}

// Each line ends with CRLF, the last one too; empty data gives no line at all.
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += Base64LineLength) {
        out += encoded.mid(i, Base64LineLength);
        out += "\r\n";
    }
    return out;
}

// RFC 2047 "B" words in UTF-8, cut between characters, never inside one.
QList<QByteArray> encodedWords(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QList<QByteArray> words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        // `end` is the first byte after the chunk. If that is a UTF-8 continuation byte
        // (10xxxxxx), the cut falls inside a character, so it moves back to the character's first
        // byte. For one ASCII letter followed by three-byte characters, the cut at 36 moves back
        // to 34, and the next word starts there.
        qsizetype end = qMin(start + EncodedChunkBytes, utf8.size());
        while (end < utf8.size() && end > start && (uchar(utf8.at(end)) & 0xc0) == 0x80)
            --end;
        words << "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return words;
}

bool isPrintableAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// Plain ASCII words that a reader shows unchanged: no encoded-word look-alike
// and no blanks that folding would lose.
bool isPlainWords(const QString &text)
{
    // Callers split the text at blanks; with single blanks and none at the ends, no word comes out
    // empty.
    return !text.isEmpty() && isPrintableAscii(text) && !text.contains(QStringLiteral("=?"))
        && !text.contains(QStringLiteral("  ")) && text == text.trimmed();
}

// A dot is allowed in an address but not in an unquoted name, so a name such as "No. 1" goes in
// quotes.
bool isAtomText(const QString &text)
{
    for (QChar c : text)
        if (!(c == u' ' || (isLocalChar(c) && c != u'.')))
            return false;
    return true;
}

// Plain words that all fit on a header line behind the field's name; a longer
// one could not be folded and goes as encoded words, which are cut to size.
bool fitsOnALine(const QList<QByteArray> &words)
{
    return std::all_of(words.cbegin(), words.cend(), [](const QByteArray &w) { return w.size() <= MaxPlainWord; });
}

// Picks the plainest form that can carry the name: separate words, which can be folded, then one
// quoted string, then encoded words. A name with a comma is quoted, since the comma would
// otherwise end the mailbox.
QList<QByteArray> phraseWords(const QString &name)
{
    if (!isPrintableAscii(name))
        return encodedWords(name);
    if (isPlainWords(name) && isAtomText(name)) {
        const QList<QByteArray> words = name.toLatin1().split(' ');
        return fitsOnALine(words) ? words : encodedWords(name);
    }
    QByteArray quoted = name.toLatin1();
    // Backslashes must be doubled first; the other way round, those just added before the quotes
    // would be doubled as well.
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    quoted = '"' + quoted + '"';
    // The limit counts the quotes and the added backslashes, because the quoted string is one word
    // and cannot be folded.
    return fitsOnALine({quoted}) ? QList<QByteArray>{quoted} : encodedWords(name);
}

/** Writes one header field, folding between words so that lines stay short. */
class HeaderWriter
{
public:
    // Keeps a reference to the buffer, which must outlive the writer.
    explicit HeaderWriter(QByteArray &out) : m_out(out) {}

    void field(const char *name, const QList<QByteArray> &words)
    {
        m_out += name;
        m_out += ':';
        const qsizetype nameEnd = qstrlen(name) + 1;
        qsizetype column = nameEnd;
        for (const QByteArray &word : words) {
            // The first word stays on the line of the field's name. With "Subject:" (8) and two
            // words of 60, the column is 69 after the first, and 69 + 1 + 60 exceeds 76, so the
            // second goes to a new line.
            if (column > nameEnd && column + 1 + word.size() > FoldColumn) {
                m_out += "\r\n";
                column = 0;
            }
            // The blank written before each word also starts the line after a fold, which marks it
            // as a continuation of the field.
            m_out += ' ';
            m_out += word;
            column += 1 + word.size();
        }
        m_out += "\r\n";
    }

private:
    QByteArray &m_out;
};

QList<QByteArray> mailboxWords(const MailAddress &mailbox)
{
    QList<QByteArray> words;
    if (!mailbox.name.isEmpty())
        words = phraseWords(mailbox.name);
    words << '<' + mailbox.address.toLatin1() + '>';
    return words;
}

// A line break left in the subject would end its field and start another header line. A CRLF pair
// is replaced first so that it gives one blank and not two.
QString foldControls(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : out)
        if (isControl(c))
            c = u' ';
    return out;
}

// "Tue, 15 Dec 2026 13:05:09 +0900": English names whatever the user's locale.
QByteArray rfc5322Date(const QDateTime &date)
{
    // The offset in minutes, with the sign written apart from the digits: -210 gives "-", 3 and
    // 30, so "-0330".
    const int offset = date.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QChar(u'-') : QChar(u'+'))
                             .arg(qAbs(offset) / 60, 2, 10, QChar(u'0'))
                             .arg(qAbs(offset) % 60, 2, 10, QChar(u'0'));
    return (QLocale::c().toString(date, QStringLiteral("ddd, d MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

} // namespace

bool parseAddressList(const QString &text, QList<MailAddress> &out, QString &error)
{
    out.clear();
    QStringList entries;
    QString current;
    bool quoted = false;
    bool inAngle = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            current += c;
            if (c == u'\\' && i + 1 < text.size())
                current += text.at(++i);
            else if (c == u'"')
                quoted = false;
            continue;
        }
        if (c == u',' && !inAngle) {
            entries << current;
            current.clear();
            continue;
        }
        if (c == u'"')
            quoted = true;
        else if (c == u'<')
            inAngle = true;
        else if (c == u'>')
            inAngle = false;
        current += c;
    }
    entries << current;

    QList<MailAddress> result;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString entry = entries.at(i).trimmed();
        if (entry.isEmpty())
            continue;
        QString reason;
        MailAddress mailbox;
        bool ok;
        if (std::any_of(entry.cbegin(), entry.cend(), [](QChar c) { return isControl(c) && c != u'\t'; })) {
            reason = Texts::tr(ReasonControl);
            ok = false;
        } else if (quoted && i == entries.size() - 1) {
            reason = Texts::tr(ReasonOpenQuote);
            ok = false;
        } else {
            ok = parseMailbox(entry, mailbox, reason);
        }
        if (!ok) {
            error = Texts::tr(AddressErrorFormat).arg(visible(entry), reason);
            return false;
        }
        result << mailbox;
    }
    out = result;
    return true;
}

QByteArray composeMessage(const MailContent &content)
{
    QByteArray out;
    HeaderWriter header(out);
    header.field("Date", rfc5322Date(content.date).split(' '));
    if (!content.from.address.isEmpty())
        header.field("From", mailboxWords(content.from));
    // The comma is attached to the address word before it, so a fold falls after the comma and not
    // in front of it.
    QList<QByteArray> to;
    for (qsizetype i = 0; i < content.to.size(); ++i) {
        QList<QByteArray> words = mailboxWords(content.to.at(i));
        if (i + 1 < content.to.size())
            words.last() += ',';
        to << words;
    }
    header.field("To", to);
    const QString subject = foldControls(content.subject);
    if (subject.isEmpty())
        header.field("Subject", {});
    else if (isPlainWords(subject) && fitsOnALine(subject.toLatin1().split(' ')))
        header.field("Subject", subject.toLatin1().split(' '));
    else
        header.field("Subject", encodedWords(subject));
    header.field("Message-ID", {'<' + content.messageId.toLatin1() + '>'});
    header.field("MIME-Version", {"1.0"});
    header.field("Content-Type", {"text/plain;", "charset=UTF-8"});
    header.field("Content-Transfer-Encoding", {"base64"});
    // A notice sent by a program: mail systems must not answer it automatically.
    header.field("Auto-Submitted", {"auto-generated"});
    // The empty line that ends the header.
    out += "\r\n";

    QString body = content.body;
    // All line breaks become LF first, the CRLF pair before the single CR so that it counts once,
    // and then CRLF: "a\r\nb\rc" ends as three lines. An empty body stays empty.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (!body.isEmpty() && !body.endsWith(u'\n'))
        body += u'\n';
    body.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    out += base64Lines(body.toUtf8());
    return out;
}
