/*
 * Decides whether a text may be dialled and sorts it into a SIP address, a script of the simulated
 * line or a telephone number. parse trims the text and chooses by what stands before the first
 * colon; anything without a known scheme must pass as a telephone number. SIP addresses are taken
 * apart and rebuilt from the checked parts, while the other two kinds keep their trimmed text.
 * Refusals go through one helper that fills the caller's reason and returns nothing, so a result
 * and a new reason never come together.
 */
#include "numbercheck.h"

#include "error.h"

#include <QRegularExpression>

namespace NumberCheck {

namespace {

std::optional<Number> refuse(QString *why, const QString &text, const QString &reason)
{
    if (why)
        *why = QStringLiteral("%1 is not a number: %2").arg(quotedText(text), reason);
    return std::nullopt;
}

// Sets `dialable` for a digit, '*' or '#' and never clears it, so the caller starts with false and
// learns after the loop whether any such character occurred. Full-width forms count the same as
// ASCII ones.
bool isTelephoneCharacter(char16_t u, bool &dialable)
{
    if ((u >= u'0' && u <= u'9') || (u >= u'０' && u <= u'９') || u == u'*' || u == u'#' || u == u'＊' || u == u'＃') {
        dialable = true;
        return true;
    }
    switch (u) {
    case u'+': case u'＋':
    case u' ': case u'\u3000':
    case u'-': case u'.': case u'/': case u'(': case u')':
    case u'－': case u'‐': case u'‑': case u'‒': case u'–': case u'—': case u'−': case u'ー': case u'ｰ':
    case u'（': case u'）':
        return true;
    default:
        return false;
    }
}

// The user part's characters that stand for themselves; any other is percent-encoded.
bool isUserCharacter(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || QStringView(u"-_.!~*'()&=+$/").contains(QChar(u));
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

std::optional<Number> parseSip(const QString &text, qsizetype colon, QString *why)
{
    Number n;
    n.kind = Number::Sip;
    n.scheme = text.left(colon).toLower();
    const QString rest = text.mid(colon + 1);
    // Other characters can still appear in the user, but only percent-encoded as UTF-8.
    for (const QChar c : rest)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return refuse(why, text, QStringLiteral("a SIP address is written in printable ASCII without blanks"));
    if (rest.contains(u'?'))
        return refuse(why, text, QStringLiteral("URI headers ('?…') are not allowed in a SIP address"));
    // The last '@' divides user from host; an earlier one lands in the user and is refused there
    // as a character. Zero or less covers both an empty user and a missing '@'.
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at <= 0)
        return refuse(why, text, QStringLiteral("a SIP address needs a user: sip:user@host"));
    const QString user = rest.left(at);
    // Decoded, so that the rebuilt address encodes it in one way.
    QByteArray decoded;
    for (qsizetype i = 0; i < user.size(); ++i) {
        const QChar c = user.at(i);
        if (c == u'%') {
            // Both digits must lie inside the user: in "a%4" the '%' is at 1 and the size is 3, so
            // it is refused before at() could run past the end.
            if (i + 2 >= user.size() || !isHexDigit(user.at(i + 1)) || !isHexDigit(user.at(i + 2)))
                return refuse(why, text, QStringLiteral("a '%' in the user is not followed by two hex digits"));
            const int byte = user.mid(i + 1, 2).toInt(nullptr, 16);
            // Judges single bytes. Those from 0x80 up pass here as parts of UTF-8 sequences and
            // are judged after decoding.
            if (byte < 0x20 || byte == 0x7f)
                return refuse(why, text, QStringLiteral("the user holds an encoded control character (%%1)").arg(user.mid(i + 1, 2)));
            decoded += char(byte);
            i += 2;
        } else if (c == u':') {
            return refuse(why, text, QStringLiteral("a SIP address may not carry a password"));
        } else if (c == u';') {
            return refuse(why, text, QStringLiteral("parameters in the user part are not allowed"));
        } else if (!isUserCharacter(c.unicode())) {
            return refuse(why, text, QStringLiteral("the user holds the character '%1'").arg(c));
        } else {
            decoded += char(c.unicode());
        }
    }
    n.user = QString::fromUtf8(decoded);
    // Catches controls that take two bytes: %C2%85 passes the byte check but decodes to U+0085.
    for (const QChar c : n.user)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
            return refuse(why, text, QStringLiteral("the user holds an encoded control character"));

    QStringList params = rest.mid(at + 1).split(u';');
    QString hostPort = params.takeFirst();
    // Accepts a bracketed literal, checked for its characters and not its structure, or dotted
    // labels that neither begin nor end with a hyphen, with an optional final dot. Up to five port
    // digits may follow.
    static const QRegularExpression hostPortPattern(QStringLiteral(
        R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*\.?)(?::([0-9]{1,5}))?$)"));
    const QRegularExpressionMatch m = hostPortPattern.match(hostPort);
    if (!m.hasMatch())
        return refuse(why, text, QStringLiteral("'%1' is not a host[:port]").arg(hostPort));
    n.host = m.captured(1).toLower();
    if (m.hasCaptured(2)) {
        n.port = m.captured(2).toInt();
        // The pattern lets 0 and 99999 through, so the range is tested here. A port left at 0
        // means none was given, and the rebuilt address omits it.
        if (n.port < 1 || n.port > 65535)
            return refuse(why, text, QStringLiteral("port %1 is out of range: 1 to 65535").arg(m.captured(2)));
    }
    for (const QString &param : params) {
        const QString name = param.section(u'=', 0, 0).toLower();
        // Takes everything after the first '=', so "transport=udp=x" yields "udp=x" and is refused
        // by the list below.
        const QString value = param.section(u'=', 1).toLower();
        QString *field = name == u"transport" ? &n.transport : name == u"user" ? &n.userParam : nullptr;
        if (!field)
            return refuse(why, text, QStringLiteral("the parameter '%1' is not allowed: only transport and user are").arg(name));
        // A filled field proves a repeat, because an empty value is in neither list and is never
        // stored.
        if (!field->isEmpty())
            return refuse(why, text, QStringLiteral("the parameter '%1' is given twice").arg(name));
        const QStringList allowed = field == &n.transport ? QStringList{"udp", "tcp", "tls"} : QStringList{"phone", "ip"};
        if (!allowed.contains(value))
            return refuse(why, text, QStringLiteral("%1=%2 is not allowed: %3").arg(name, value, allowed.join(QStringLiteral(", "))));
        *field = value;
    }

    // Rebuilt from the parts: nothing of the given text passes that was not read.
    QString rebuilt = n.scheme + u':';
    // Goes byte by byte over the UTF-8 form, so 'é' becomes %C3%A9. The test for b < 0x80 comes
    // first because a byte of a longer sequence is not a character by itself.
    for (const char byte : n.user.toUtf8()) {
        const uchar b = uchar(byte);
        if (b < 0x80 && isUserCharacter(b))
            rebuilt += QChar(b);
        else
            rebuilt += QStringLiteral("%%1").arg(uint(b), 2, 16, QChar(u'0')).toUpper();
    }
    rebuilt += u'@' + n.host;
    if (n.port)
        rebuilt += u':' + QString::number(n.port);
    // The order is fixed, transport before user, so addresses differing only in parameter order
    // come out the same.
    if (!n.transport.isEmpty())
        rebuilt += QStringLiteral(";transport=") + n.transport;
    if (!n.userParam.isEmpty())
        rebuilt += QStringLiteral(";user=") + n.userParam;
    n.text = rebuilt;
    return n;
}

} // namespace

std::optional<Number> parse(const QString &given, QString *why)
{
    const QString text = given.trimmed();
    if (text.isEmpty())
        return refuse(why, given, QStringLiteral("it is empty"));
    const qsizetype colon = text.indexOf(u':');
    // A leading colon gives no scheme, so ":123" goes on to the telephone check, which refuses the
    // colon.
    const QString scheme = colon > 0 ? text.left(colon).toLower() : QString();
    if (scheme == u"sip" || scheme == u"sips")
        return parseSip(text, colon, why);
    if (scheme == u"sim") {
        // The line and paragraph separators U+2028 and U+2029 are barred along with the control
        // characters, so a script stays on one line. Its other content is not examined here.
        for (const QChar c : text)
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0) || c == u'\u2028' || c == u'\u2029')
                return refuse(why, text, QStringLiteral("a script of the simulated line holds a control character"));
        Number n;
        n.kind = Number::Script;
        n.text = text;
        return n;
    }
    bool dialable = false;
    for (const QChar c : text)
        if (!isTelephoneCharacter(c.unicode(), dialable))
            return refuse(why, text, QStringLiteral("a telephone number holds digits, '+', '*', '#' and separators only, "
                                                    "and a SIP address begins with sip: or sips:"));
    // Separators alone, such as "+-", are refused, while a lone '*' or '#' is enough.
    if (!dialable)
        return refuse(why, text, QStringLiteral("it has no digit"));
    Number n;
    n.kind = Number::Telephone;
    // Separators and full-width digits stay as typed; nothing is normalised here.
    n.text = text;
    return n;
}

// Stops at the first refused number and returns its reason. An empty result means that all passed,
// which is also the answer for an empty list.
QString problemOf(const QStringList &numbers)
{
    QString why;
    for (const QString &number : numbers)
        if (!parse(number, &why))
            return why;
    return {};
}

} // namespace NumberCheck
