#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/**
 * What a job may call, checked by one set of rules wherever a number enters
 * (the job dialog, the bus, HTTP, the webhook's number lists) and again just
 * before it is dialled:
 *
 * - a telephone number: digits, "+", "*", "#" and the separators blank, "-",
 *   ".", "/", "(", ")" (also in their full-width forms), with at least one
 *   digit, "*" or "#";
 * - a SIP address "sip:user@host[:port]" or "sips:…", with at most the
 *   parameters "transport" (udp, tcp, tls) and "user" (phone, ip). URI headers
 *   ("?…"), any other parameter, a password, and percent-encoded control
 *   characters are refused: they would become header lines or change where
 *   and how the call goes;
 * - a script of the simulated line ("sim:…") in printable characters.
 *
 * Nothing else is a number. The SIP address that reaches the SIP stack is the
 * one rebuilt here from its parsed parts, never the text as it was given.
 */
namespace NumberCheck {

struct Number
{
    enum Kind { Telephone, Sip, Script };
    Kind kind = Telephone;
    /** Telephone and script: as given, trimmed. SIP: rebuilt from the parts below. */
    QString text;
    QString scheme;    ///< "sip" or "sips"
    QString user;      ///< decoded
    QString host;      ///< a name, an IPv4 address, or an IPv6 address in brackets
    int port = 0;      ///< 0: none given
    QString transport; ///< lower case; empty: none given
    QString userParam; ///< lower case; empty: none given
};

/** The number `text` stands for; none, with the reason in `why`, when it is not one. */
std::optional<Number> parse(const QString &text, QString *why = nullptr);

/** Empty when every one of `numbers` is a number; else the first one that is not and why. */
QString problemOf(const QStringList &numbers);

} // namespace NumberCheck
