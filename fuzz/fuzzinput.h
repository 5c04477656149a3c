#pragma once

// Draws typed values from the bytes of one fuzz input, front to back. When the
// bytes run out every value is zero or empty, so any input is a valid program.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstring>

class FuzzInput
{
public:
    explicit FuzzInput(QByteArrayView data) : m_data(data) {}

    bool empty() const { return m_pos >= m_data.size(); }
    qsizetype remaining() const { return m_data.size() - m_pos; }

    uint8_t byte() { return empty() ? 0 : uint8_t(m_data[m_pos++]); }

    template <typename T>
    T value()
    {
        T v{};
        const qsizetype n = qMin<qsizetype>(sizeof(T), remaining());
        if (n > 0)
            std::memcpy(&v, m_data.data() + m_pos, size_t(n));
        m_pos += n;
        return v;
    }

    /** Up to `max` bytes, the count taken from the input. */
    QByteArray bytes(qsizetype max = 255)
    {
        const qsizetype n = qMin<qsizetype>(qMin<qsizetype>(byte(), max), remaining());
        const QByteArray out(m_data.data() + m_pos, n);
        m_pos += n;
        return out;
    }

    /** Everything not read yet. */
    QByteArray rest()
    {
        const QByteArray out(m_data.data() + m_pos, remaining());
        m_pos = m_data.size();
        return out;
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

/**
 * A text from raw bytes in one of the forms a reader meets: the job file's
 * code page (bytes that do not decode kept as escapes), UTF-8 as it comes
 * over the bus, or UTF-16 code units as they are (lone surrogates included).
 * The first byte chooses the form.
 */
QString fuzzText(QByteArrayView bytes);
