// Layer offsets: the engine's own per-contour offset with its corner rules
// and hole-shrink correction followed by a union in the polygon library, the
// plain per-contour offset, and the offset through the raw offsetter.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "slice/layerclip.h"
#include "base/orvassert.h"
#include "slice/path.h"

using namespace ClipperLib;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Angular step of the layer offset's corner arcs (20 degrees).
constexpr double kOffsetStep = kPi / 9;

struct DPoint {
    double x, y;
    DPoint operator+(const DPoint& o) const { return {x + o.x, y + o.y}; }
    DPoint operator-(const DPoint& o) const { return {x - o.x, y - o.y}; }
    DPoint operator*(double s) const { return {x * s, y * s}; }
    double Len() const { return std::sqrt(x * x + y * y); }
};

// Right-hand unit normal of direction d.
DPoint RightNormal(const DPoint& d)
{
    double l = d.Len();
    return {d.y / l, -d.x / l};
}

DPoint Rotate(const DPoint& v, double ca, double sa) { return {v.x * ca - v.y * sa, v.x * sa + v.y * ca}; }

// The contour's points as doubles, backwards when reverse is set, without
// points that repeat their predecessor.
void WorkingPoints(const Contour& c, bool reverse, std::vector<DPoint>& w)
{
    w.clear();
    w.reserve(c.size());
    auto add = [&w](const _Point2<long long>& p) {
        DPoint d{double(p.x), double(p.y)};
        if (!w.empty() && std::fabs(d.x - w.back().x) < 0.001 && std::fabs(d.y - w.back().y) < 0.001)
            return;
        w.push_back(d);
    };
    if (reverse)
        for (auto it = c.rbegin(); it != c.rend(); ++it) add(*it);
    else
        for (const auto& p : c) add(p);
}

bool Coincide(const DPoint& a, const DPoint& b)
{
    return std::fabs(a.x - b.x) < 0.001 && std::fabs(a.y - b.y) < 0.001;
}

// Truncates towards zero; values beyond the 64-bit range (only from broken
// input) become the most negative value instead of overflowing.
long long ToCoord(double v)
{
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

template <class Out>
void Emit(Out& out, const DPoint& p)
{
    out.emplace_back(ToCoord(p.x), ToCoord(p.y));
}

// Appends the arc around P from normal n0, turned counter-clockwise by phi
// in n steps; the last point lies on the outgoing normal.
template <class Out>
void EmitArc(Out& out, const DPoint& P, const DPoint& n0, double dist, double c, double step)
{
    double phi = c <= -1 ? kPi : std::acos(c);
    int n = static_cast<int>((phi + 0.001) / step);
    ORV_ASSERT(n > 1);
    double a = phi / n, ca = std::cos(a), sa = std::sin(a);
    DPoint v = n0;
    for (int i = 0; i < n; ++i) {
        v = Rotate(v, ca, sa);
        Emit(out, P + v * dist);
    }
}

// Working storage of the offsets, one set per thread: an offset of every
// layer's contours would otherwise allocate and free it again for each
// contour and each distance.
struct OffsetScratch {
    std::vector<DPoint> w, ring;
    Paths paths;
    Clipper clipper;
};

OffsetScratch& Scratch()
{
    static thread_local OffsetScratch s;
    return s;
}

// Whether every point of the first count paths lies within -limit..limit
// in both coordinates.
bool OutlinesWithin(const Paths& paths, size_t count, long long limit)
{
    for (size_t i = 0; i < count; ++i)
        for (const IntPoint& p : paths[i])
            if (p.X > limit || p.X < -limit || p.Y > limit || p.Y < -limit) return false;
    return true;
}

}  // namespace

void Contour::PreOffset(double offset, double step, Path& out, bool bClosed,
                        const HoleShrinkParam& sp) const
{
    OffsetScratch& scratch = Scratch();
    std::vector<DPoint>& w = scratch.w;
    WorkingPoints(*this, offset < 0, w);
    if (w.empty()) return;
    const bool repeats = w.size() > 1 && Coincide(w.front(), w.back());
    const size_t minCount = bClosed ? (repeats ? 4 : 3) : 2;
    if (w.size() < minCount) return;

    // The ring of distinct corners: the working points of a closed contour
    // without a repeated first point. An open polyline is walked there and
    // back, so its offset is the outline of one side swept around both ends.
    const std::vector<DPoint>* corners = &w;
    size_t K = repeats ? w.size() - 1 : w.size();
    if (!bClosed) {
        std::vector<DPoint>& back = scratch.ring;
        back.assign(w.begin(), w.end());
        for (size_t i = w.size() - 1; i-- > 1;) back.push_back(w[i]);
        corners = &back;
        K = back.size();
    }
    const std::vector<DPoint>& ring = *corners;

    out.reserve(out.size() + 3 * (w.size() - 1));
    const double r = std::fabs(offset);
    const double R0 = sp.dShrinkRadius * 1000;
    const double cosA = std::cos(step), cos2A = std::cos(2 * step);

    DPoint d = ring[0] - ring[K - 1];
    double prevLen = d.Len();
    ORV_ASSERT(prevLen > 0.5);
    DPoint nPrev = RightNormal(d);
    double limit = (1 - 0.8) * prevLen;

    for (size_t i = 0; i < K; ++i) {
        const DPoint& P = ring[i];
        const DPoint& Q = ring[(i + 1) % K];
        DPoint e = Q - P;
        double curLen = e.Len();
        DPoint nCur = RightNormal(e);
        double c = nPrev.x * nCur.x + nPrev.y * nCur.y;
        double s = nPrev.x * nCur.y - nPrev.y * nCur.x;

        // Hole shrink: around tight corners of small radius the distance
        // grows at left turns and may shrink at right turns.
        double offH = r;
        if (R0 > 0 && c > 0.5 && std::fabs(s) > 1e-4) {
            double rho = prevLen * curLen *
                         std::sqrt(prevLen * prevLen + curLen * curLen + 2 * prevLen * curLen * c) /
                         (4 * 0.5 * prevLen * curLen * std::fabs(s));
            if (rho < R0) {
                double q = rho / R0;
                double y = q * sp.dShrinkRatio + (1 - sp.dShrinkRatio) * std::sqrt(q);
                // A ratio outside [0, 1] (from the settings) would push y out
                // of range; keep the scale within its meaning.
                y = std::min(1.0, std::max(0.0, y));
                double k = 1 - y;
                if (s > 0)
                    offH = (1 + k * sp.dMaxShrink) * r;
                else if (sp.dRodShrink > 0)
                    offH = (1 - sp.dRodShrink * k * sp.dMaxShrink) * r;
            }
        }

        // Where the two offset lines cross: P + offH * b / sqrt((1 + c) / 2)
        // with b the unit bisector, which is (nPrev + nCur) * offH / (1 + c)
        // (|nPrev + nCur| = 2 sqrt((1 + c) / 2)); this form keeps right angles
        // exact in double.
        auto miter = [&]() { return P + (nPrev + nCur) * (offH / (1 + c)); };

        if (c > 0.9999) {
            Emit(out, P + nCur * offH);
            limit = curLen;
        } else if (s < 0) {
            double den = s > -1e-10 ? 1e-20 : -s;
            double tanHalf = (1 - c) / den;
            ORV_ASSERT(tanHalf > 0);
            double t = tanHalf * offH;
            if (t >= limit || t > 0.8 * curLen) {
                Emit(out, P + nPrev * offH);
                Emit(out, P);
                Emit(out, P + nCur * offH);
                limit = curLen;
            } else {
                Emit(out, miter());
                limit = curLen - 1.1 * t;
            }
        } else {
            if (c >= cosA) {
                Emit(out, miter());
            } else if (c >= cos2A) {
                Emit(out, P + nPrev * offH);
                Emit(out, P + nCur * offH);
            } else {
                Emit(out, P + nPrev * offH);
                EmitArc(out, P, nPrev, offH, c, step);
            }
            limit = curLen;
        }
        nPrev = nCur;
        prevLen = curLen;
    }
}

void Contour::SimpleOffset(double offset, double step, Contour& out) const
{
    if (size() < 2) return;
    const bool closed = size() > 2 && front() == back();
    std::vector<DPoint> w;
    WorkingPoints(*this, offset < 0, w);
    // A contour whose points all coincide has no direction to offset along.
    if (w.size() < 2) return;
    const double cosA = std::cos(step), cos2A = std::cos(2 * step);

    size_t corners;
    DPoint nPrev;
    if (closed) {
        corners = w.size() - 1;
        DPoint d = w[0] - w[corners - 1];
        ORV_ASSERT(d.Len() > 0.5);
        nPrev = RightNormal(d);
    } else {
        w.push_back(w.back() * 2 - w[w.size() - 2]);
        corners = w.size() - 1;
        DPoint d = w[1] - w[0];
        ORV_ASSERT(d.Len() > 0.5);
        nPrev = RightNormal(d);
    }

    out.reserve(out.size() + 2 * corners);
    const double r = std::fabs(offset);
    for (size_t i = 0; i < corners; ++i) {
        const DPoint& P = w[i];
        const DPoint& Q = closed ? w[(i + 1) % corners] : w[i + 1];
        DPoint e = Q - P;
        if (std::fabs(e.x) < 0.001 && std::fabs(e.y) < 0.001) continue;
        DPoint nCur = RightNormal(e);
        double c = nPrev.x * nCur.x + nPrev.y * nCur.y;
        double s = nPrev.x * nCur.y - nPrev.y * nCur.x;
        // Miter point at distance r / sqrt((1 + c) / 2) along the bisector,
        // written as in PreOffset.
        auto miter = [&]() { return P + (nPrev + nCur) * (r / (1 + c)); };

        if (c > 0.9) {
            Emit(out, P + nCur * r);
        } else if (s < 0) {
            // Miter limited to three times the distance.
            double m = r / std::sqrt((1 + c) / 2);
            if (m > 3 * r) {
                DPoint b = nPrev + nCur;
                double bl = b.Len();
                if (bl > 0) b = b * (1 / bl);
                Emit(out, P + b * (3 * r));
            } else {
                Emit(out, miter());
            }
        } else if (c >= cosA) {
            Emit(out, miter());
        } else if (c >= cos2A) {
            Emit(out, P + nPrev * r);
            Emit(out, P + nCur * r);
        } else {
            Emit(out, P + nPrev * r);
            EmitArc(out, P, nPrev, r, c, step);
        }
        nPrev = nCur;
    }
    ORV_ASSERT(!out.empty());
    if (closed) out.push_back(out.front());
    if (offset < 0) std::reverse(out.begin(), out.end());
}

int CLayer::Offset(CLayer& result, double dOffset, bool bCleanResult, double dReduce,
                   const HoleShrinkParam& sp) const
{
    return Offset_N(result, dOffset, bCleanResult, dReduce, sp);
}

int CLayer::Offset_N(CLayer& result, double dOffset, bool bCleanResult, double dReduce,
                     const HoleShrinkParam& sp) const
{
    ORV_ASSERT(this != &result || bCleanResult);
    result.m_dHeight = m_dHeight;
    if (m_Contours.empty()) {
        if (bCleanResult) result.m_Contours.clear();
        return 0;
    }

    const bool inward = dOffset < 0;
    // The outlines go into this thread's reused paths and clipper; the
    // union is the same as with fresh ones.
    OffsetScratch& scratch = Scratch();
    Paths& paths = scratch.paths;
    const size_t count = m_Contours.size() + (inward ? 1 : 0);
    if (paths.size() < count) paths.resize(count);
    for (size_t i = 0; i < count; ++i) paths[i].clear();
    for (size_t i = 0; i < m_Contours.size(); ++i)
        m_Contours[i].PreOffset(dOffset * 1000, kOffsetStep, paths[i], true, sp);
    if (inward) {
        // The reversed outlines cut the wanted region out of this frame.
        // Where they all lie well inside the polygon library's 64-bit range,
        // a frame at the edge of that range keeps the whole union in it:
        // the library then tests slopes with plain products instead of
        // 128-bit ones, which decide alike, so the paths come out the same
        // as around the wider frame that any outline fits into.
        long long lo = kOffsetFrameMin, hi = kOffsetFrameMax;
        if (OutlinesWithin(paths, count - 1, kOffsetInnerFrame - 1)) {
            lo = -kOffsetInnerFrame;
            hi = kOffsetInnerFrame;
        }
        paths[count - 1] = {IntPoint(lo, lo), IntPoint(hi, lo), IntPoint(hi, hi), IntPoint(lo, hi)};
    }

    Paths solution;
    int ret = 1;
    Clipper& clipper = scratch.clipper;
    try {
        clipper.Clear();
        for (size_t i = 0; i < count; ++i) clipper.AddPath(paths[i], ptSubject, true);
        clipper.Execute(ctUnion, solution, pftPositive, pftPositive);
    } catch (const std::exception&) {
        // Coordinates beyond the polygon library's range.
        solution.clear();
        ret = -1;
    }
    clipper.Clear();
    // Outlines of an unusually large layer are not kept for the next one.
    if (paths.size() > 4096) Paths().swap(paths);
    if (bCleanResult) result.m_Contours.clear();
    SaveClipResult(result, solution, inward, dReduce);
    return ret;
}

int CLayer::Offset_Simple(CLayer& result, double dOffset, bool bCleanResult, double dAngle,
                          bool bCopyData) const
{
    ORV_ASSERT(this != &result && "Can't save simple offset result to origin layer");
    result.m_dHeight = m_dHeight;
    if (bCleanResult) result.m_Contours.clear();
    if (m_Contours.empty()) return 0;
    const double step = dAngle * kPi / 180;
    for (const Contour& c : m_Contours) {
        if (c.empty()) continue;
        result.m_Contours.emplace_back();
        Contour& o = result.m_Contours.back();
        c.SimpleOffset(dOffset * 1000, step, o);
        if (o.empty()) {
            result.m_Contours.pop_back();
            continue;
        }
        if (bCopyData) o.CopyData(c);
    }
    return 1;
}

int CLayer::Offset_O(CLayer& result, double dOffset, bool bCleanResult, double dReduce)
{
    ORV_ASSERT(this != &result || bCleanResult);
    result.m_dHeight = m_dHeight;
    if (m_Contours.empty()) {
        if (bCleanResult) result.m_Contours.clear();
        return 0;
    }
    const double delta = dOffset * 1000;
    CRawOffsetter offsetter(2.0, std::max(1.0, std::fabs(delta) / 20));
    AddLayerToClipOffset(offsetter, *this, jtRound, etClosedPolygon);
    Paths solution;
    offsetter.Execute_O(solution, delta);
    if (bCleanResult) result.m_Contours.clear();
    SaveClipResult(result, solution, false, dReduce);
    return 1;
}
