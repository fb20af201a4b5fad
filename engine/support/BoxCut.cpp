// Boxes of contours and the cut of a closed contour to a box.
#include "support/BoxCut.h"

#include <cmath>

namespace {

using IP = _Point2<long long>;

// One pass of polygon clipping against the half plane of an axis line:
// axis 0 keeps x on the given side of v, axis 1 y; keepAbove selects >=.
void ClipRingToHalfPlane(const std::vector<IP>& in, std::vector<IP>& out, int axis, long long v,
                         bool keepAbove)
{
    out.clear();
    const size_t n = in.size();
    if (n == 0) return;
    auto coord = [axis](const IP& p) { return axis == 0 ? p.x : p.y; };
    auto inside = [&](const IP& p) { return keepAbove ? coord(p) >= v : coord(p) <= v; };
    auto cross = [&](const IP& a, const IP& b) {
        const double ca = double(coord(a)), cb = double(coord(b));
        const double t = (double(v) - ca) / (cb - ca);
        if (axis == 0) return IP(v, std::llround(double(a.y) + t * double(b.y - a.y)));
        return IP(std::llround(double(a.x) + t * double(b.x - a.x)), v);
    };
    IP prev = in[n - 1];
    bool prevIn = inside(prev);
    for (size_t i = 0; i < n; ++i) {
        const IP& cur = in[i];
        const bool curIn = inside(cur);
        if (curIn != prevIn) out.push_back(cross(prev, cur));
        if (curIn) out.push_back(cur);
        prev = cur;
        prevIn = curIn;
    }
}

}  // namespace

_BoundBox2 ContourBoxOf(const Contour& c)
{
    const _BoundBox2& cached = c.GetBoundBox();
    if (!(cached.max.x < cached.min.x)) return cached;
    _BoundBox2 b;
    for (const IP& p : c) b.Add(p);
    return b;
}

_BoundBox2 GrownBox(_BoundBox2 box, long long d)
{
    if (box.IsEmpty()) return box;
    box.min.x -= d;
    box.min.y -= d;
    box.max.x += d;
    box.max.y += d;
    return box;
}

void CutRingToBox(const Contour& c, const _BoundBox2& box, std::vector<IP>& a, std::vector<IP>& b)
{
    a.assign(c.begin(), c.end() - 1);  // closed: drop the repeated first point
    ClipRingToHalfPlane(a, b, 0, box.min.x, true);
    ClipRingToHalfPlane(b, a, 0, box.max.x, false);
    ClipRingToHalfPlane(a, b, 1, box.min.y, true);
    ClipRingToHalfPlane(b, a, 1, box.max.y, false);
}
