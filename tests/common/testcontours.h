// Contours and layers in micrometres for the tests: from points, closed
// rectangles and squares.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "slice/path.h"

namespace contourtest {

using Pt = _Point2<long long>;
using Pts = std::vector<Pt>;

inline Contour Make(const Pts& pts, int flag = 0)
{
    Contour c;
    c.assign(pts.begin(), pts.end());
    c.m_nContourFlag = flag;
    return c;
}

// The contour's points, to compare with a list of points.
inline const Pts& P(const Contour& c) { return c; }

// Closed rectangle, counter-clockwise unless asked otherwise (a hole).
inline Contour Rect(long long x0, long long y0, long long x1, long long y1, bool ccw = true)
{
    if (ccw) return Make({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    return Make({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
}

// Closed square of side s at (x0, y0), counter-clockwise unless cw.
inline Contour Square(long long x0, long long y0, long long s, int flag = 0, bool cw = false)
{
    Contour c = Make({{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}, {x0, y0}}, flag);
    if (cw) std::reverse(c.begin(), c.end());
    return c;
}

inline CLayer Layer(std::vector<Contour> cs)
{
    CLayer l;
    l.m_Contours = std::move(cs);
    return l;
}

}  // namespace contourtest
