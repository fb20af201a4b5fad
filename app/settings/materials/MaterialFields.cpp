/*
 * Maps descriptor IDs to byte offsets in the print-set struct and converts values between their
 * stored and their shown form. A caller takes a Field from the table, by walking it or by ID, and
 * passes it with a set to ReadShown or WriteShown, which copy four bytes at that offset. Nothing
 * checks a row's kind against the member's real type, so the two must be kept in step by hand.
 */
#include "settings/materials/MaterialFields.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace matfield {

namespace {

#define SET_FIELD(member) offsetof(QM_tagMateriPrintSet, member)
// Float arrays use this macro too, as their elements have the same four-byte step: element 2 of
// p12 lies 8 bytes after its start.
#define SET_ELEM(member, i) (offsetof(QM_tagMateriPrintSet, member) + (i) * sizeof(int32_t))

const std::vector<Field> kFields = {
    {9, Int, SET_FIELD(p6)},
    {10, Int, SET_FIELD(p8)},
    {12, Int, SET_ELEM(p14, 0)},
    {13, Int, SET_ELEM(p14, 1)},
    {14, Int, SET_ELEM(p14, 2)},
    {15, Float, SET_ELEM(p12, 0)},
    {16, Float, SET_ELEM(p12, 1)},
    {17, Float, SET_ELEM(p12, 2)},
    {46, Float, SET_FIELD(p29)},
    {47, Float, SET_FIELD(p30)},
    {48, Float, SET_FIELD(p31)},
    {49, Float, SET_FIELD(p32)},
    {50, Float, SET_FIELD(p33)},
    {44, Float, SET_FIELD(p17)},
    {18, Float, SET_ELEM(p15, 0)},
    {19, Float, SET_ELEM(p15, 1)},
    {20, Float, SET_ELEM(p15, 2)},
    {21, Percent, SET_ELEM(p13, 0)},
    {22, Percent, SET_ELEM(p13, 1)},
    {23, Percent, SET_ELEM(p13, 2)},
    {24, Float, SET_ELEM(p11, 0)},
    {25, Float, SET_ELEM(p11, 1)},
    {26, Float, SET_ELEM(p11, 2)},
    {52, Float, SET_FIELD(p34)},
    {53, Float, SET_FIELD(p35)},
    {31, PercentNudged, SET_FIELD(p21)},
    {54, Float, SET_FIELD(p24)},
    {27, Float, SET_FIELD(p28)},
    {28, Int, SET_FIELD(p7)},
    {55, Float, SET_FIELD(p37)},
    {56, Float, SET_FIELD(p36)},
    {57, Float, SET_FIELD(p38)},
    {33, PercentNudged, SET_FIELD(p16)},
    {34, PercentNudged, SET_FIELD(p22)},
    {36, Int, SET_FIELD(p26)},
    {37, Float, SET_FIELD(p27)},
    {39, Float, SET_FIELD(p18)},
    {40, Float, SET_FIELD(p19)},
    {42, Int, SET_FIELD(p9)},
    {43, Int, SET_FIELD(p10)},
};

#undef SET_FIELD
#undef SET_ELEM

} // namespace

const std::vector<Field>& PrintSetFields()
{
    return kFields;
}

const Field* FindField(int id)
{
    for (const Field& f : kFields)
        if (f.id == id)
            return &f;
    return nullptr;
}

double ReadShown(const QM_tagMateriPrintSet& s, const Field& f)
{
    const char* base = reinterpret_cast<const char*>(&s) + f.offset;
    if (f.kind == Int) {
        int32_t v;
        std::memcpy(&v, base, sizeof v);
        return static_cast<double>(v);
    }
    // The bytes are copied out rather than read through a cast pointer, which would break the
    // aliasing rules.
    float v;
    std::memcpy(&v, base, sizeof v);
    switch (f.kind) {
    case Percent:
        return static_cast<double>(v * 100.0f);
    case PercentNudged:
        // A stored 0.5 shows as 50.0001 here and as 50 for Percent.
        return static_cast<double>(v * 100.0f) + 0.0001;
    default:
        return static_cast<double>(v);
    }
}

void WriteShown(QM_tagMateriPrintSet& s, const Field& f, double value)
{
    char* base = reinterpret_cast<char*>(&s) + f.offset;
    if (f.kind == Int) {
        // Truncated toward zero and held to the int range.
        double t = std::isnan(value) ? 0.0 : std::trunc(value);
        // Converting an out-of-range double to an integer is undefined, so the limits must be
        // applied before the cast.
        if (t > INT_MAX)
            t = INT_MAX;
        if (t < INT_MIN)
            t = INT_MIN;
        const int32_t v = static_cast<int32_t>(t);
        std::memcpy(base, &v, sizeof v);
        return;
    }
    // An edited 105 is stored as 1.05.
    const double shown = (f.kind == Percent || f.kind == PercentNudged) ? value / 100 : value;
    const float v = static_cast<float>(shown);
    std::memcpy(base, &v, sizeof v);
}

}  // namespace matfield
