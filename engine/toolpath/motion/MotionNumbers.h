// Number helpers of the machine-command compiler and the job writer: prefix
// parsers with the semantics of atof/atoi that never read past their range
// and never depend on the C locale, and saturating float-to-integer
// conversions (NaN gives 0).
#pragma once

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace motion {

inline int32_t TruncI32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Clamped to +-4e18, so that the difference of two results never overflows.
inline int64_t TruncI64(double v)
{
    if (!(v == v)) return 0;
    if (v >= 4.0e18) return int64_t(4000000000000000000LL);
    if (v <= -4.0e18) return -int64_t(4000000000000000000LL);
    return int64_t(v);
}

// Reads the number at the start of [b, e) the way atof does in the C locale
// (leading blanks, optional sign, digits, fraction, exponent, "inf", "nan",
// "0x" hexadecimal); 0 when there is none. Overflow gives +-infinity,
// underflow 0.
inline double ParseDouble(const char* b, const char* e)
{
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\n' || *b == '\r' || *b == '\v' || *b == '\f')) ++b;
    if (b >= e) return 0.0;
    bool neg = false;
    if (*b == '+' || *b == '-') {
        neg = (*b == '-');
        ++b;
        // "+-5" and "--5" are not numbers.
        if (b >= e || *b == '+' || *b == '-') return 0.0;
    }
    double v = 0.0;
    std::chars_format fmt = std::chars_format::general;
    if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
        const char c = b[2];
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                              (c == '.' && e - b > 3 && std::isxdigit((unsigned char)b[3]));
        // "0x" without hex digits reads as the 0 before the x.
        if (!hexDigit) return 0.0;
        b += 2;
        fmt = std::chars_format::hex;
    }
    if (fmt == std::chars_format::general) {
        // Plain decimals ("123", "-4.50", ".5") with at most 15 digits: the
        // digits as an integer divided by a power of ten is one correctly
        // rounded division, the same double from_chars gives.
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* p = b;
        uint64_t q = 0;
        int digits = 0, frac = 0;
        for (; p < e && *p >= '0' && *p <= '9'; ++p, ++digits) q = q * 10 + uint64_t(*p - '0');
        if (p < e && *p == '.') {
            for (++p; p < e && *p >= '0' && *p <= '9'; ++p, ++digits, ++frac) q = q * 10 + uint64_t(*p - '0');
        }
        if (digits > 0 && digits <= 15 && (p >= e || (*p != 'e' && *p != 'E'))) {
            v = double(q) / kPow10[frac];
            return neg ? -v : v;
        }
    }
    auto r = std::from_chars(b, e, v, fmt);
    if (r.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow by the exponent's sign.
        bool negExp = false;
        for (const char* p = b; p < r.ptr; ++p)
            if ((*p == 'e' || *p == 'E') && p + 1 < r.ptr && p[1] == '-') negExp = true;
        v = negExp ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    return neg ? -v : v;
}

// The same as a 32-bit float; values beyond the float range become
// +-infinity.
inline float ParseFloat(const char* b, const char* e)
{
    double d = ParseDouble(b, e);
    if (d > 3.4028234663852886e38) return std::numeric_limits<float>::infinity();
    if (d < -3.4028234663852886e38) return -std::numeric_limits<float>::infinity();
    return float(d);
}

// Reads a decimal integer at the start of [b, e) the way atoi does; values
// beyond 32 bits saturate.
inline int32_t ParseInt(const char* b, const char* e)
{
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\n' || *b == '\r' || *b == '\v' || *b == '\f')) ++b;
    bool neg = false;
    if (b < e && (*b == '+' || *b == '-')) {
        neg = (*b == '-');
        ++b;
    }
    int64_t v = 0;
    for (; b < e && *b >= '0' && *b <= '9'; ++b) {
        if (v < 10000000000LL) v = v * 10 + (*b - '0');
    }
    if (neg) v = -v;
    if (v > 2147483647LL) return std::numeric_limits<int32_t>::max();
    if (v < -2147483648LL) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

}  // namespace motion
