#include "ansistring.h"

#include "textcodec.h"

AnsiString::AnsiString(const QString &text)
    : m_bytes(toAnsi(text))
{
}

AnsiString AnsiString::fromBytes(const QByteArray &bytes)
{
    AnsiString s;
    s.m_bytes = bytes;
    return s;
}

AnsiString AnsiString::fromSlice(const QByteArray &buffer, const char *data, qsizetype size)
{
    if (size == 0)
        return {};
    QByteArray::DataPointer shared = const_cast<QByteArray &>(buffer).data_ptr();
    // Bytes that no header owns (raw data) could go away under the slice: copy them.
    if (!shared.d_ptr())
        return AnsiString(QByteArray(data, size));
    Q_ASSERT(data >= buffer.constData() && data + size <= buffer.constData() + buffer.size());
    // The copy of the data pointer holds a reference on the buffer; pointing it
    // at the slice makes a byte array that shares the buffer. Changing it later
    // detaches as for any shared byte array.
    shared.ptr = const_cast<char *>(data);
    shared.size = size;
    return AnsiString(QByteArray(std::move(shared)));
}

QString AnsiString::toString() const
{
    return fromAnsi(m_bytes);
}

QString AnsiString::toDisplayString() const
{
    QString text = toString();
    for (QChar &c : text)
        if (c.isLowSurrogate() || c.isHighSurrogate()) {
            // Pairs stand for real characters; only a lone half is a byte kept undecoded.
            const qsizetype i = &c - text.data();
            const bool paired = c.isHighSurrogate() ? i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                                                    : i > 0 && text.at(i - 1).isHighSurrogate();
            if (!paired)
                c = QChar(u'〓');
        }
    return text;
}

AnsiString &AnsiString::operator+=(const AnsiString &other)
{
    m_bytes += other.m_bytes;
    return *this;
}

AnsiStringList::AnsiStringList(const QStringList &lines)
{
    reserve(lines.size());
    for (const QString &line : lines)
        append(AnsiString(line));
}

QStringList AnsiStringList::toStringList() const
{
    QStringList lines;
    lines.reserve(size());
    for (const AnsiString &line : *this)
        lines.append(line.toString());
    return lines;
}

QStringList AnsiStringList::toDisplayStringList() const
{
    QStringList lines;
    lines.reserve(size());
    for (const AnsiString &line : *this)
        lines.append(line.toDisplayString());
    return lines;
}
