// A quick test that one region lies well inside another, so that a
// difference of the two can be known to be empty without running it.
#pragma once

#include "slice/path.h"

// True when cover's area (winding above zero, the polygon library's positive
// fill) holds all of region's outlines and no outline of cover comes within
// margin micrometres of an outline of region, none crossing it either, and
// no outline of cover lies inside region. Then the polygon library's
// difference region - cover (positive fill, as CLayer::Clip makes it) is
// empty: no outline of region is outside cover and no outline of cover is
// inside region, and at least margin apart the library's rounding cannot
// bring them together. An empty region is covered.
//
// False whenever that cannot be shown cheaply: open outlines in region
// (open by their ends or by CONTOUR_CLIP_OPEN) or in cover (by the flag),
// coordinates beyond 2^30 - 1, a margin below 2, or too many close pairs.
// So false does not mean the difference is not empty.
//
// Reads both layers only (cached boxes are not refreshed), so layers that
// other threads read at the same time may be passed.
bool CoversWithMargin(const CLayer& cover, const CLayer& region, long long margin);
