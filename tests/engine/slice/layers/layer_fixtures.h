// Small contour builders shared by the layer tests (micrometres).
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "slice/path.h"

namespace fixtures {

// Hole shrinking that leaves every hole as it is.
const HoleShrinkParam kNeutral{0, 1, 0, 0};

using P = _Point2<long long>;

// Closed contour through the given points (the first point is repeated).
inline Contour Closed(std::initializer_list<P> pts)
{
    Contour c;
    for (const P& p : pts) c.push_back(p);
    c.push_back(c.front());
    return c;
}

inline Contour Open(std::initializer_list<P> pts)
{
    Contour c;
    for (const P& p : pts) c.push_back(p);
    return c;
}

// Axis-aligned closed square with corner (x, y) and side s; counter-clockwise
// unless cw.
inline Contour Square(long long x, long long y, long long s, bool cw = false)
{
    Contour c = Closed({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}});
    if (cw) std::reverse(c.begin(), c.end());
    return c;
}

// Closed regular polygon approximating a circle.
inline Contour Circle(long long cx, long long cy, double r, int n, bool cw = false)
{
    Contour c;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n * (cw ? -1 : 1);
        c.push_back(P(cx + std::llround(r * std::cos(a)), cy + std::llround(r * std::sin(a))));
    }
    c.push_back(c.front());
    return c;
}

inline CLayer LayerOf(std::initializer_list<Contour> cs, double height = 0)
{
    CLayer l;
    for (const Contour& c : cs) l.m_Contours.push_back(c);
    l.m_dHeight = height;
    return l;
}

inline double Dist(const P& a, const P& b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

inline double NearestDist(const P& p, std::initializer_list<P> corners)
{
    double best = 1e300;
    for (const P& c : corners) best = std::min(best, Dist(p, c));
    return best;
}

}  // namespace fixtures
