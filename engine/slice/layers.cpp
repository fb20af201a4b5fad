// Whole-stack operations of a layer stack: boxes, merging, offsetting and
// clipping layer by layer.
#include <cmath>
#include <limits>

#include "base/orvassert.h"
#include "slice/path.h"

namespace {

// Millimetre box of one layer's points; false when the layer has none.
struct LayerBox2 {
    long long minX = std::numeric_limits<long long>::max();
    long long minY = std::numeric_limits<long long>::max();
    long long maxX = std::numeric_limits<long long>::min();
    long long maxY = std::numeric_limits<long long>::min();
    bool any = false;
    void Add(long long x, long long y)
    {
        any = true;
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
    }
};

// Widens box by a layer's corners (micrometres) at height z. Coordinates
// outside +-100000 mm can only come from a broken file; the box then simply
// holds them, as computed.
void WidenBy(_BoundBox3& box, const LayerBox2& lb, double z)
{
    box.Add(_Point3<double>(lb.minX * 0.001, lb.minY * 0.001, z));
    box.Add(_Point3<double>(lb.maxX * 0.001, lb.maxY * 0.001, z));
}

// Truncates towards zero; values outside the 64-bit range (and NaN) become
// the most negative 64-bit value.
long long TruncToInt64(double v)
{
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

}  // namespace

_BoundBox3 CLayers::GetBoundBox(bool bRecalc) const
{
    _BoundBox3 box;
    for (const CLayer& layer : *this) {
        if (layer.m_Contours.empty()) continue;
        LayerBox2 lb;
        for (const Contour& c : layer.m_Contours) {
            // The contours' cached boxes are refreshed here although the stack
            // is only read.
            c.RefreshBoundBox(bRecalc);
            if (c.m_Box.max.x < c.m_Box.min.x) continue;
            lb.Add(c.m_Box.min.x, c.m_Box.min.y);
            lb.Add(c.m_Box.max.x, c.m_Box.max.y);
        }
        if (!lb.any) continue;
        WidenBy(box, lb, layer.m_dHeight);
    }
    m_Box = box;
    return box;
}

_BoundBox3 CLayers::GetTransformedBoundBox(const double* m) const
{
    _BoundBox3 box;
    for (const CLayer& layer : *this) {
        LayerBox2 lb;
        for (const Contour& c : layer.m_Contours)
            for (const auto& p : c) {
                double x = double(p.x), y = double(p.y);
                lb.Add(TruncToInt64(m[0] * x + m[3] * y + m[6]), TruncToInt64(m[1] * x + m[4] * y + m[7]));
            }
        if (!lb.any) continue;
        WidenBy(box, lb, layer.m_dHeight);
    }
    return box;
}

void CLayers::MergeLayers(const CLayers& other, int mode)
{
    PairByHeight(other, [&](size_t i, size_t j) { (*this)[i].MergeLayer(other[j], mode); });
}

void CLayers::ShrinkToFit()
{
    for (CLayer& l : *this) l.ShrinkToFit();
}

int CLayers::Offset(CLayers* out, double dOffset, bool bCleanResult, double dReduce)
{
    const HoleShrinkParam sp{0, 1.0, 0, 0};
    if (out == nullptr) out = this;
    if (out->empty()) out->resize(size());
    if (out->size() < size()) return 0;
    for (size_t i = 0; i < size(); ++i) (*this)[i].Offset_N((*out)[i], dOffset, bCleanResult, dReduce, sp);
    return static_cast<int>(size());
}

int CLayers::Clip(const CLayers& a, const CLayers& b, ClipperLib::ClipType type,
                  ClipperLib::PolyFillType fill, int offA, int offB, bool forward)
{
    if (empty()) resize(a.size());
    const CLayer none;
    auto at = [&none](const CLayers& s, long long k) -> const CLayer& {
        return (k >= 0 && k < static_cast<long long>(s.size())) ? s[static_cast<size_t>(k)] : none;
    };
    const long long n = static_cast<long long>(size());
    for (long long step = 0; step < n; ++step) {
        long long i = forward ? step : n - 1 - step;
        (*this)[i].Clip(at(a, i + offA), at(b, i + offB), type, fill);
    }
    return 1;
}

int CLayers::Clip_2(CLayers& out, int n, const CLayers* const* ops, const ClipperLib::ClipType* types,
                    const ClipperLib::PolyFillType* fills, const int* offs, bool forward) const
{
    if (out.empty()) out.resize(size());
    ORV_ASSERT(out.size() >= size());
    const CLayer none;
    const long long count = static_cast<long long>(size());
    CLayer work;
    for (long long step = 0; step < count; ++step) {
        long long i = forward ? step : count - 1 - step;
        work = (*this)[i];
        for (int k = 0; k < n; ++k) {
            long long j = i + offs[k];
            const CLayers& op = *ops[k];
            const CLayer& other = (j >= 0 && j < static_cast<long long>(op.size())) ? op[j] : none;
            work.Clip(work, other, types[k], fills[k]);
        }
        out[i] = work;
    }
    return 1;
}
