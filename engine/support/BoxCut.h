// Boxes of contours and the cut of a closed contour to an axis-parallel box
// that keeps the winding number of every point inside the box.
#pragma once

#include <vector>

#include "slice/path.h"
#include "base/tpoint.h"

// The box of a contour: the cached one when it is current, else computed
// without touching the cache (the layers may be shared between threads).
_BoundBox2 ContourBoxOf(const Contour& c);

inline bool BoxesMeet(const _BoundBox2& a, const _BoundBox2& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

inline bool BoxInside(const _BoundBox2& a, const _BoundBox2& b)
{
    return a.min.x >= b.min.x && a.max.x <= b.max.x && a.min.y >= b.min.y && a.max.y <= b.max.y;
}

// The box grown by d on every side (an empty box stays empty).
_BoundBox2 GrownBox(_BoundBox2 box, long long d);

// Cuts the closed contour c (first point repeated) to the box: a ends as the
// ring of the part inside (without a repeated point; runs outside the box
// become runs along its border), fewer than three points when nothing is
// left. b is scratch.
void CutRingToBox(const Contour& c, const _BoundBox2& box, std::vector<_Point2<long long>>& a,
                  std::vector<_Point2<long long>>& b);
