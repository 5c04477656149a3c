#include "textcodec.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace {

constexpr char16_t EscapeBase = 0xDC00;

bool isAscii(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}

// One converter per direction, opened once; iconv descriptors are not thread-safe.
struct Converter
{
    iconv_t cd;
    std::mutex lock;
    Converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
};

Converter &decoder()
{
    static Converter c("UTF-16LE", "CP932");
    return c;
}

Converter &encoder()
{
    static Converter c("CP932", "UTF-16LE");
    return c;
}

// Converts the text in one pass; at a character CP932 cannot hold, `unmappable`
// is written (an escaped byte is written back as itself) and the pass goes on.
QByteArray encode(const QString &text, char unmappable)
{
    const qsizetype n = text.size();
    QByteArray out(n * 2 + 4, Qt::Uninitialized);
    Converter &c = encoder();
    std::lock_guard guard(c.lock);
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    char *in = reinterpret_cast<char *>(const_cast<char16_t *>(units));
    size_t inLeft = size_t(n) * 2;
    char *o = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(c.cd, &in, &inLeft, &o, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG) { // cannot happen with two bytes per unit; guard anyway
            const qsizetype used = o - out.data();
            out.resize(out.size() * 2);
            o = out.data() + used;
            outLeft = size_t(out.size() - used);
            continue;
        }
        const qsizetype pos = (in - reinterpret_cast<const char *>(units)) / 2;
        const char16_t ch = units[pos];
        int len = 1;
        if (QChar::isHighSurrogate(ch) && pos + 1 < n && QChar::isLowSurrogate(units[pos + 1]))
            len = 2;
        *o++ = (ch >= EscapeBase + 0x80 && ch <= EscapeBase + 0xFF) ? char(ch - EscapeBase) : unmappable;
        --outLeft;
        in += len * 2;
        inLeft -= size_t(len) * 2;
        iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate(o - out.data());
    return out;
}

} // namespace

QString fromAnsi(const char *data, qsizetype size)
{
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    // CP932 never yields more UTF-16 units than it had bytes.
    QString result(size + 2, Qt::Uninitialized);
    char16_t *begin = reinterpret_cast<char16_t *>(result.data());
    Converter &c = decoder();
    std::lock_guard guard(c.lock);
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(data);
    size_t inLeft = size_t(size);
    char *o = reinterpret_cast<char *>(begin);
    size_t outLeft = size_t(result.size()) * 2;
    while (inLeft > 0) {
        if (iconv(c.cd, &in, &inLeft, &o, &outLeft) != size_t(-1))
            break;
        // An undecodable byte (or a lead byte cut off at the end) is kept, escaped.
        const char16_t escaped = char16_t(EscapeBase + static_cast<unsigned char>(*in));
        std::memcpy(o, &escaped, 2);
        o += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
        iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    }
    result.truncate((o - reinterpret_cast<char *>(begin)) / 2);
    return result;
}

QString fromAnsi(const QByteArray &bytes)
{
    return fromAnsi(bytes.constData(), bytes.size());
}

QByteArray toAnsi(const QString &text)
{
    bool ascii = true;
    for (QChar ch : text)
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return text.toLatin1();
    return encode(text, '?');
}

QString reduceToAnsi(const QString &text)
{
    return fromAnsi(toAnsi(text));
}

qsizetype ansiLength(const QString &text)
{
    return toAnsi(text).size();
}
