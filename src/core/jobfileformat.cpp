#include "jobfileformat.h"

#include "error.h"
#include "jobfile.h"

#include <QCoreApplication>

#include <bit>
#include <cmath>
#include <limits>

namespace JobFileFormat {

QString failureText(const char *source)
{
    return QCoreApplication::translate("JobFile", source);
}

[[noreturn]] void fail(const char *source)
{
    throw QuorlinError(failureText(source));
}

bool equalsIgnoreAsciiCase(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

} // namespace JobFileFormat

// ---- 80-bit extended real ------------------------------------------------------

namespace JobFile {

std::array<uint8_t, 10> toExtended(double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const bool negative = bits >> 63;
    const int exp = int((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    uint64_t mant = 0;
    int e = 0; // biased 15-bit exponent
    if (exp == 0x7FF) {
        e = 0x7FFF;
        mant = (uint64_t(1) << 63) | (fraction << 11);
    } else if (exp == 0) {
        if (fraction != 0) {
            // A subnormal double is a normal extended real.
            const int shift = std::countl_zero(fraction);
            mant = fraction << shift;
            e = 16383 - 1022 - (shift - 11);
        }
    } else {
        mant = (uint64_t(1) << 63) | (fraction << 11);
        e = exp - 1023 + 16383;
    }
    std::array<uint8_t, 10> out{};
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = uint8_t(mant >> (8 * i));
    const unsigned top = unsigned(e) | (negative ? 0x8000u : 0u);
    out[8] = uint8_t(top);
    out[9] = uint8_t(top >> 8);
    return out;
}

double fromExtended(const uint8_t *bytes)
{
    uint64_t mant = 0;
    for (int i = 7; i >= 0; --i)
        mant = (mant << 8) | bytes[i];
    const unsigned top = unsigned(bytes[8]) | (unsigned(bytes[9]) << 8);
    const bool negative = top & 0x8000;
    const int e = int(top & 0x7FFF);
    const double sign = negative ? -1.0 : 1.0;
    if (e == 0x7FFF) {
        if ((mant << 1) == 0)
            return sign * std::numeric_limits<double>::infinity();
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    }
    if (mant == 0)
        return sign * 0.0;
    // value = mant * 2^(exp2), with the integer bit counted as part of mant.
    int exp2 = (e == 0 ? 1 : e) - 16383 - 63;
    const int lead = std::countl_zero(mant);
    mant <<= lead;
    exp2 -= lead;
    // mant now has its top bit set: value = 1.xxx * 2^(exp2 + 63).
    const int unbiased = exp2 + 63;
    // Bits to drop so that 53 remain (more for a subnormal result).
    int drop = 11;
    if (unbiased < -1022)
        drop += -1022 - unbiased;
    uint64_t kept;
    if (drop >= 65) {
        kept = 0;
    } else if (drop == 64) {
        const uint64_t half = uint64_t(1) << 63;
        kept = mant > half ? 1 : 0; // a tie rounds to the even 0
    } else {
        kept = mant >> drop;
        const uint64_t rest = mant & ((uint64_t(1) << drop) - 1);
        const uint64_t half = uint64_t(1) << (drop - 1);
        if (rest > half || (rest == half && (kept & 1)))
            ++kept;
    }
    // ldexp is exact here: kept has at most 54 bits and the result is representable
    // or overflows to infinity, which is the correctly rounded result.
    return sign * std::ldexp(double(kept), exp2 + drop);
}

} // namespace JobFile
