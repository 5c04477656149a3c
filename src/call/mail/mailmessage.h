#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

/** One mailbox of an address list: an optional display name and the address itself. */
struct MailAddress
{
    QString name;    ///< display name without quotes or escapes; may be empty
    QString address; ///< local-part@domain, printable ASCII only

    bool operator==(const MailAddress &) const = default;
};

/**
 * Parses a list of mailboxes separated by commas, as they stand in a mail
 * header: "a@example.com", "山田 <a@example.com>", "\"Yamada, T\" <a@b>".
 * Empty entries (a trailing comma, ", ,") are skipped.
 *
 * Only what can be sent safely is accepted: an address is printable ASCII
 * without blanks, quotes, angle brackets or other specials, with one "@", a
 * non-empty local part and domain, and at most 254 characters; no part may hold a control character (a CR
 * or LF could otherwise add a header line or an SMTP command).
 *
 * Returns false and sets `error` to a readable reason when any entry cannot be
 * read; `out` then holds nothing.
 */
bool parseAddressList(const QString &text, QList<MailAddress> &out, QString &error);

/** The parts of one plain-text notice mail. */
struct MailContent
{
    MailAddress from;   ///< an empty address: no From header (the null sender)
    QList<MailAddress> to;
    QString subject;
    QString body;
    QDateTime date;     ///< the Date header (with its offset from UTC)
    QString messageId;  ///< without the angle brackets
};

/**
 * The whole message as it goes after DATA: headers and a UTF-8 body in
 * base64, every line ended by CR LF and no line longer than 78 characters
 * (an address too long for that stands on a line of its own).
 * Non-ASCII display names and subjects become RFC 2047 encoded words. Control
 * characters in the subject (a CR or LF above all) are replaced by blanks, so
 * the subject can never start a header line of its own.
 */
QByteArray composeMessage(const MailContent &content);
