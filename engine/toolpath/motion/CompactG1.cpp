/*
 * Recognises G1 moves with X, Y and E or B and packs their values into short binary records, with
 * decoders for the single values. IsG1XYEB fills a four-value array and marks a missing word with
 * COMPACT_ABSENT, and EncodeCompactMove takes an array of that layout. IsChar2Range decides the
 * form for the whole record, so one large value widens all of them. The encoders call the matching
 * decoders in their asserts to check the rounding error. Nothing is kept between calls.
 */
#include "toolpath/motion/CompactG1.h"

#include <cmath>
#include <cstring>

#include "toolpath/motion/MotionNumbers.h"
#include "base/orvassert.h"

namespace {

// Digits 0..8 become bytes 1..9, 9..56 become 11..58 and 57..252 become 60..255, which steps over
// 0, 10 and 59. ByteToDigit253 must mirror these bounds.
inline unsigned char Digit253ToByte(int d) { return (unsigned char)(d <= 8 ? d + 1 : (d <= 56 ? d + 2 : d + 3)); }
inline int ByteToDigit253(unsigned char b) { return b < 10 ? b - 1 : (b <= 58 ? b - 2 : b - 3); }
inline bool BadShortByte(unsigned char b) { return b == 0 || b == 10 || b == 59; }

void Encode2(float scaled, unsigned char out[2])
{
    const float hundred = 100.0f * scaled;
    // The offset makes n positive, so truncation after adding 0.5 rounds negative values correctly
    // too. For 1.5, n is 32150, giving digits 127 and 19 and bytes 130 and 21.
    const int n = int(double(hundred) + 0.5 + 32000.0);
    out[0] = Digit253ToByte(n / 253);
    out[1] = Digit253ToByte(n % 253);
}

// A threshold far above COMPACT_ABSENT avoids an exact floating-point comparison.
inline bool Present(double v) { return v > -1e10; }

}  // namespace

void FloatToChar2(float v, unsigned char out[2])
{
    Encode2(v, out);
    ORV_ASSERT(std::fabs(Char2ToFloat(out) - v) <= 0.011f && !BadShortByte(out[0]) && !BadShortByte(out[1]));
}

void FloatToChar2E(float v, unsigned char out[2])
{
    Encode2(10.0f * v, out);
    ORV_ASSERT(std::fabs(Char2ToFloatE(out) - v) <= 0.0011f && !BadShortByte(out[0]) && !BadShortByte(out[1]));
}

void FloatToChar3(float v, unsigned char out[3])
{
    const float thousand = 1000.0f * v;
    // The offset is 96 * 36864, half the range of three base-192 digits. For 400, n is 3938944,
    // giving bytes 170, 227 and 128.
    const int n = int(double(thousand) + 0.5 + 3538944.0);
    out[0] = (unsigned char)(n / 36864 + 64);
    out[1] = (unsigned char)((n / 192) % 192 + 64);
    out[2] = (unsigned char)(n % 192 + 64);
    ORV_ASSERT(std::fabs(Char3ToFloat(out) - v) <= 0.0011f);
}

float Char2ToFloat(const unsigned char in[2])
{
    return float((ByteToDigit253(in[0]) * 253 + ByteToDigit253(in[1]) - 32000) * 0.01);
}

float Char2ToFloatE(const unsigned char in[2]) { return Char2ToFloat(in) * 0.1f; }

float Char3ToFloat(const unsigned char in[3])
{
    // The constant removes the encoder's offset and the 64 added to each byte in one step: 3538944
    // + 64 * 37057.
    return float((int(in[0]) * 36864 + int(in[1]) * 192 + int(in[2]) - 5910592) * 0.001);
}

bool IsChar2Range(const double v[4])
{
    // Written as a negated "less than" so that NaN fails the test as well.
    if (!(std::fabs(v[0]) < 319.9) || !(std::fabs(v[1]) < 319.9)) return false;
    if (Present(v[2]) && !(std::fabs(v[2]) < 31.9)) return false;
    if (Present(v[3]) && !(std::fabs(v[3]) < 31.9)) return false;
    return true;
}

int IsG1XYEB(const char* line, double vals[4]) { return IsG1XYEB(line, line + std::strlen(line), vals); }

int IsG1XYEB(const char* b, const char* e, double vals[4])
{
    if (e - b < 3 || b[0] != 'G' || b[1] != '1' || b[2] != ' ') return 0;
    char letters[4];
    double values[4];
    int n = 0;
    for (const char* p = b + 3; p < e && *p != ';' && *p != '\0'; ++p) {
        // Anything but a capital letter is passed over here, since each number is read from just
        // after its letter. An F word counts as a word, so "G1 X10 Y5 E0.2 F1200" ends as kind 0.
        if (*p < 'A' || *p > 'Z') continue;
        if (n == 4) return 0;  // more than four words
        letters[n] = *p;
        const char* ve = p + 1;
        while (ve < e && *ve != ';' && *ve != '\0') ++ve;
        values[n] = motion::ParseDouble(p + 1, ve);
        ++n;
    }
    if (n < 3 || letters[0] != 'X' || letters[1] != 'Y') return 0;
    int kind = 0;
    if (n == 3 && letters[2] == 'E') kind = 1;
    else if (n == 3 && letters[2] == 'B') kind = 2;
    else if (n == 4 && letters[2] == 'E' && letters[3] == 'B') kind = 3;
    if (kind == 0) return 0;
    vals[0] = values[0];
    vals[1] = values[1];
    vals[2] = (kind & 1) ? values[2] : COMPACT_ABSENT;
    vals[3] = kind == 2 ? values[2] : (kind == 3 ? values[3] : COMPACT_ABSENT);
    return kind;
}

size_t EncodeCompactMove(const double v[4], unsigned char out[14])
{
    const bool hasE = Present(v[2]), hasB = Present(v[3]);
    const bool shortForm = IsChar2Range(v);
    size_t k = 0;
    // A short record with E starts with 0x32, a wide one with E and B with 0x37. Their lengths are
    // 8 and 14, the latter filling out completely.
    out[k++] = (unsigned char)(0x30 + (shortForm ? 0 : 1) + (hasE ? 2 : 0) + (hasB ? 4 : 0));
    if (shortForm) {
        FloatToChar2(float(v[0]), out + k), k += 2;
        FloatToChar2(float(v[1]), out + k), k += 2;
        if (hasE) FloatToChar2E(float(v[2]), out + k), k += 2;
        if (hasB) FloatToChar2E(float(v[3]), out + k), k += 2;
    } else {
        FloatToChar3(float(v[0]), out + k), k += 3;
        FloatToChar3(float(v[1]), out + k), k += 3;
        if (hasE) FloatToChar3(float(v[2]), out + k), k += 3;
        if (hasB) FloatToChar3(float(v[3]), out + k), k += 3;
    }
    out[k++] = '\n';
    return k;
}
