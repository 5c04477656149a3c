#pragma once

// Small builders for hand-made job-file bytes in tests.

#include <QByteArray>
#include <QList>
#include <cstdint>

namespace rec {

/** Bytes from hex digits; blanks are ignored. */
inline QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(QByteArray(digits).replace(' ', ""));
}

inline QByteArray int32(int32_t v)
{
    const uint32_t u = uint32_t(v);
    const char b[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
    return QByteArray(b, 4);
}

inline QByteArray shortString(const QByteArray &s)
{
    return char(uint8_t(s.size())) + s;
}

inline QByteArray entry(const QByteArray &name, const QByteArray &value)
{
    return shortString(name) + value;
}

inline QByteArray int8(int v)
{
    return QByteArray(1, '\x02') + char(int8_t(v));
}

/** A text value: short text up to 255 bytes, long text above. */
inline QByteArray text(const QByteArray &s)
{
    if (s.size() > 255)
        return QByteArray(1, '\x0c') + int32(int32_t(s.size())) + s;
    return QByteArray(1, '\x06') + shortString(s);
}

inline QByteArray ident(const QByteArray &s)
{
    return QByteArray(1, '\x07') + shortString(s);
}

inline QByteArray strings(const QList<QByteArray> &lines)
{
    QByteArray out(1, '\x01');
    for (const QByteArray &line : lines)
        out += text(line);
    return out + '\0';
}

/** A complete item record around the given property entries. */
inline QByteArray record(const QByteArray &entries)
{
    return QByteArray("TPF0\x08TJobItem", 13) + '\0' + entries + QByteArray(2, '\0');
}

/** A record as the writer writes it, holding the given texts, at position 0. */
inline QByteArray recordWithTexts(const QByteArray &comment, const QList<QByteArray> &numbers,
                                  const QList<QByteArray> &log, const QByteArray &speech, const QByteArray &mail)
{
    const QByteArray noon = hex("05 00 00 00 00 00 00 00 A0 00 40");
    return record(entry("Comment", text(comment)) + entry("NumberList.Strings", strings(numbers))
                  + entry("StartTime", noon) + entry("EndTime", noon) + entry("CallInterval", hex("03 10 0E"))
                  + entry("OffHookTimeOut", int8(30)) + entry("NextTime", noon) + entry("CurrentNumberIndex", int8(0))
                  + entry("CallCount", int8(0)) + entry("Status", ident("jsStop")) + entry("Log.Strings", strings(log))
                  + entry("ExitCode", ident("jeNone")) + entry("SpeechMessage", text(speech))
                  + entry("SpecializeOpenning", hex("08")) + entry("OpenningInterval", int8(0))
                  + entry("OpenningCount", int8(0)) + entry("EnableEndingNotice", hex("08"))
                  + entry("EndingMailAddress", text(mail)) + entry("Index", int8(0)));
}

/** A job file: the count and records of each list. */
inline QByteArray file(const QList<QByteArray> &outbox, const QList<QByteArray> &sent = {})
{
    QByteArray out = int32(int32_t(outbox.size()));
    for (const QByteArray &r : outbox)
        out += r;
    out += int32(int32_t(sent.size()));
    for (const QByteArray &r : sent)
        out += r;
    return out;
}

} // namespace rec
