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

inline QByteArray text(const QByteArray &s)
{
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
