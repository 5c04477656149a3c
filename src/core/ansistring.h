#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

/**
 * A text held as its bytes in the code page of the job file (CP932).
 *
 * The bytes are kept exactly as they were read or set: CP932 has characters
 * with more than one code, so decoding and encoding again would change the
 * bytes of a text that nobody edited. Decode with toString() where the text is
 * shown, spoken, mailed or sent to a client; assign a QString where a person or
 * a client sets it (a character CP932 cannot hold becomes "?").
 *
 * Copies share their bytes. A text read from a job file may share the memory
 * of the whole file's content, which it keeps alive; its bytes() are then not
 * followed by a NUL.
 */
class AnsiString
{
public:
    AnsiString() = default;
    /** Encodes `text` in CP932; a character without a code becomes "?". */
    AnsiString(const QString &text);
    /** Encodes the UTF-8 text `text`, as for a QString. */
    AnsiString(const char *text) : AnsiString(QString::fromUtf8(text)) {}

    /** The text whose bytes are exactly `bytes`. */
    static AnsiString fromBytes(const QByteArray &bytes);
    /**
     * The text of `size` bytes at `data`, which lies inside `buffer`: it shares
     * the buffer's memory instead of copying it, and keeps the buffer alive.
     */
    static AnsiString fromSlice(const QByteArray &buffer, const char *data, qsizetype size);

    const QByteArray &bytes() const { return m_bytes; }
    /** The text decoded from CP932; a byte that does not decode is kept as U+DC00 + byte. */
    QString toString() const;
    /**
     * The text as a person sees it: decoded, each byte that does not decode
     * shown as "〓" (a lone surrogate would show as nothing readable and
     * leave the text without a name for a screen reader).
     */
    QString toDisplayString() const;

    /** Length in bytes. */
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    void clear() { m_bytes.clear(); }

    AnsiString &operator+=(const AnsiString &other);
    friend AnsiString operator+(AnsiString a, const AnsiString &b) { return a += b; }

    /** Texts are equal when their bytes are. */
    friend bool operator==(const AnsiString &a, const AnsiString &b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const AnsiString &a, const AnsiString &b) { return !(a == b); }

private:
    explicit AnsiString(QByteArray &&bytes) : m_bytes(std::move(bytes)) {}
    QByteArray m_bytes;
};

/** A list of texts in CP932 (the numbers and the log of a job). */
class AnsiStringList : public QList<AnsiString>
{
public:
    using QList<AnsiString>::QList;
    AnsiStringList() = default;
    AnsiStringList(const QList<AnsiString> &lines) : QList<AnsiString>(lines) {}
    /** Encodes every line. */
    AnsiStringList(const QStringList &lines);

    /** Every line decoded. */
    QStringList toStringList() const;
    /** Every line as a person sees it (see AnsiString::toDisplayString). */
    QStringList toDisplayStringList() const;

    /** Lists are equal when their lines' bytes are (a QStringList is encoded first). */
    friend bool operator==(const AnsiStringList &a, const AnsiStringList &b)
    {
        return static_cast<const QList<AnsiString> &>(a) == static_cast<const QList<AnsiString> &>(b);
    }
    friend bool operator!=(const AnsiStringList &a, const AnsiStringList &b) { return !(a == b); }
};

/** The decoded text, for test failure messages (the caller frees it with delete[]). */
inline char *toString(const AnsiString &text)
{
    return qstrdup(('"' + text.toString() + '"').toUtf8().constData());
}

inline char *toString(const AnsiStringList &lines)
{
    QString out = QStringLiteral("(");
    for (const AnsiString &line : lines)
        out += (out.size() > 1 ? QStringLiteral(", \"") : QStringLiteral("\"")) + line.toString() + u'"';
    return qstrdup((out + u')').toUtf8().constData());
}
