#include "textcodec.h"

#include <cstdint>
#include <iconv.h>
#include <vector>

namespace {

constexpr char16_t EscapeBase = 0xDC00;
constexpr char16_t NoChar = 0xFFFF;

// CP932 as two lookup tables, filled once from iconv so that every mapping
// (including the code page's choice among duplicate codes) is the system's own.
// Converting through tables is stateless and thread-safe, and avoids a
// converter call per text, which dominated loading a large job file.
struct Cp932Tables
{
    char16_t single[256];              // byte -> character, NoChar when undefined
    bool lead[256];                    // byte that starts a two-byte character
    std::vector<char16_t> pair;        // (lead - 0x80) * 256 + trail -> character, 0 when undefined
    std::vector<uint16_t> encode;      // character -> code (< 0x100: one byte), 0 when unmappable

    Cp932Tables() : pair(128 * 256, 0), encode(0x10000, 0)
    {
        iconv_t dec = iconv_open("UTF-16LE", "CP932");
        iconv_t enc = iconv_open("CP932", "UTF-16LE");
        auto convert = [](iconv_t cd, const char *in, size_t inLen, char *out, size_t outCap) -> size_t {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char *ip = const_cast<char *>(in);
            char *op = out;
            size_t outLeft = outCap;
            if (iconv(cd, &ip, &inLen, &op, &outLeft) == size_t(-1) || inLen != 0)
                return 0;
            return outCap - outLeft;
        };
        for (int b = 0; b < 256; ++b) {
            single[b] = b < 0x80 ? char16_t(b) : NoChar;
            lead[b] = false;
        }
        if (dec != iconv_t(-1)) {
            for (int b = 0x80; b < 256; ++b) {
                const char in[1] = {char(b)};
                char16_t out[2];
                if (convert(dec, in, 1, reinterpret_cast<char *>(out), sizeof out) == 2)
                    single[b] = out[0];
            }
            for (int l = 0x80; l < 256; ++l) {
                if (single[l] != NoChar)
                    continue;
                for (int t = 0x40; t < 256; ++t) {
                    const char in[2] = {char(l), char(t)};
                    char16_t out[2];
                    if (convert(dec, in, 2, reinterpret_cast<char *>(out), sizeof out) == 2) {
                        pair[size_t((l - 0x80) * 256 + t)] = out[0];
                        lead[l] = true;
                    }
                }
            }
            iconv_close(dec);
        }
        for (int c = 0; c < 0x80; ++c)
            encode[size_t(c)] = uint16_t(c);
        if (enc != iconv_t(-1)) {
            for (int c = 0x80; c < 0x10000; ++c) {
                if (QChar::isSurrogate(char32_t(c)))
                    continue;
                const char16_t in[1] = {char16_t(c)};
                unsigned char out[4];
                const size_t n = convert(enc, reinterpret_cast<const char *>(in), 2, reinterpret_cast<char *>(out), sizeof out);
                if (n == 1)
                    encode[size_t(c)] = out[0];
                else if (n == 2)
                    encode[size_t(c)] = uint16_t(out[0] << 8 | out[1]);
            }
            iconv_close(enc);
        }
    }
};

const Cp932Tables &tables()
{
    static const Cp932Tables t;
    return t;
}

bool isAscii(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}

// Decodes into `out` (room for `size` units) and returns the number of units.
qsizetype decode(const char *data, qsizetype size, char16_t *out)
{
    const Cp932Tables &t = tables();
    const unsigned char *in = reinterpret_cast<const unsigned char *>(data);
    qsizetype o = 0;
    for (qsizetype i = 0; i < size;) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            out[o++] = b;
            ++i;
            continue;
        }
        if (t.lead[b] && i + 1 < size) {
            if (const char16_t c = t.pair[size_t((b - 0x80) * 256 + in[i + 1])]) {
                out[o++] = c;
                i += 2;
                continue;
            }
        }
        // An undecodable byte (or a lead byte cut off at the end) is kept, escaped.
        out[o++] = t.single[b] != NoChar ? t.single[b] : char16_t(EscapeBase + b);
        ++i;
    }
    return o;
}

// Encodes the text into `out` (room for two bytes per unit); at a character
// CP932 cannot hold `unmappable` is written (an escaped byte is written back
// as itself).
qsizetype encode(QStringView text, char *out, char unmappable)
{
    const Cp932Tables &t = tables();
    const qsizetype n = text.size();
    const char16_t *u = text.utf16();
    char *o = out;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ch = u[i];
        if (ch < 0x80) {
            *o++ = char(ch);
        } else if (const uint16_t code = t.encode[ch]) {
            if (code >= 0x100)
                *o++ = char(code >> 8);
            *o++ = char(code);
        } else if (ch >= EscapeBase + 0x80 && ch <= EscapeBase + 0xFF) {
            *o++ = char(ch - EscapeBase);
        } else {
            // A pair of surrogates is one character and becomes one default character.
            if (QChar::isHighSurrogate(ch) && i + 1 < n && QChar::isLowSurrogate(u[i + 1]))
                ++i;
            *o++ = unmappable;
        }
    }
    return o - out;
}

} // namespace

QString fromAnsi(const char *data, qsizetype size)
{
    if (isAscii(data, size))
        return QString::fromLatin1(data, size);
    // CP932 never yields more UTF-16 units than it had bytes; short texts are
    // decoded on the stack so that the result is allocated at its exact size.
    constexpr qsizetype StackUnits = 1024;
    if (size <= StackUnits) {
        char16_t buffer[StackUnits];
        const qsizetype n = decode(data, size, buffer);
        return QString(reinterpret_cast<const QChar *>(buffer), n);
    }
    QString result(size, Qt::Uninitialized);
    result.truncate(decode(data, size, reinterpret_cast<char16_t *>(result.data())));
    result.squeeze();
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
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    out.truncate(encode(text, out.data(), '?'));
    return out;
}

qsizetype writeAnsi(QStringView text, char *out)
{
    return encode(text, out, '?');
}

QString reduceToAnsi(const QString &text)
{
    return fromAnsi(toAnsi(text));
}

QString charactersNotKept(const QString &text)
{
    QString lost;
    if (reduceToAnsi(text) == text)
        return lost;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString ch = text.mid(i, n);
        if (reduceToAnsi(ch) != ch && !lost.contains(ch))
            lost += ch;
        i += n;
    }
    return lost;
}

qsizetype ansiLength(const QString &text)
{
    return toAnsi(text).size();
}
