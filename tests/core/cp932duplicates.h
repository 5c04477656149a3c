#pragma once

// The codes of CP932 that share their character with another code (NEC row 13
// and the NEC and IBM extensions hold copies of each other and of JIS rows),
// found by asking iconv to decode every code of the code page.

#include <QByteArray>
#include <QList>
#include <QMap>

#include <iconv.h>

namespace cp932 {

/** Every group of two or more codes that decode to the same character, in code order. */
inline QList<QList<QByteArray>> duplicateGroups()
{
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == iconv_t(-1))
        return {};
    // The character a code decodes to alone, or 0 when it is no complete code.
    auto decode = [cd](const QByteArray &code) -> char32_t {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(code.constData());
        size_t inLeft = size_t(code.size());
        char32_t out[2] = {0, 0};
        char *op = reinterpret_cast<char *>(out);
        size_t outLeft = sizeof out;
        if (iconv(cd, &in, &inLeft, &op, &outLeft) == size_t(-1) || inLeft != 0 || outLeft != sizeof out - 4)
            return 0;
        return out[0];
    };
    QMap<char32_t, QList<QByteArray>> codes;
    for (int b = 0; b < 256; ++b) {
        const QByteArray code(1, char(b));
        if (const char32_t c = decode(code))
            codes[c].append(code);
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead)
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            const QByteArray code(pair, 2);
            // A lead byte that is a character of its own starts no pair.
            if (decode(code.left(1)))
                break;
            if (const char32_t c = decode(code))
                codes[c].append(code);
        }
    iconv_close(cd);
    QList<QList<QByteArray>> groups;
    for (const QList<QByteArray> &group : codes)
        if (group.size() > 1)
            groups.append(group);
    return groups;
}

/** All the codes of all the groups, one after the other. */
inline QByteArray allDuplicateCodes(const QList<QList<QByteArray>> &groups)
{
    QByteArray out;
    for (const QList<QByteArray> &group : groups)
        for (const QByteArray &code : group)
            out += code;
    return out;
}

} // namespace cp932
