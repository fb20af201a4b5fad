// Centre lines of narrow regions: the lines along the middle of walls, fins
// and pins too thin for a loop of one line width, as a single pass prints
// them.
#pragma once

#include <vector>

#include <clipper.hpp>

namespace centrelines {

struct Line {
    ClipperLib::Path points;  // um
    bool closed = false;      // a loop: its last point equals its first
};

// The centre lines of the region (outlines and holes in um, any
// orientation, read with the non-zero rule): its medial axis, where it is
// at least minWidth um wide, without the short branches that run into its
// convex corners; where such a branch is cut off, the line goes on to the
// region's edge. A piece whose medial axis is all such branches (a square
// pin, a round one) gets its longest line across. Empty for coordinates
// beyond 2^30 um.
std::vector<Line> CentreLines(const ClipperLib::Paths& region, double minWidth);

}  // namespace centrelines
