// Zig-zag lines of a raft region in Clipper's integer geometry.
//
// The region's polygons are cut by scanlines at a fixed spacing; every other
// stretch inside the region becomes a line, connectors along the boundary
// join neighbouring lines end to end, and the resulting two-point segments
// are chained into polylines.
#pragma once

#include <clipper.hpp>
#include <cstdint>
#include <vector>

// Appends the segment a -> b to out.
void AddLine(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, ClipperLib::Paths& out);
// qsort comparison of two 64-bit integers: -1, 0 or 1.
int Compare_int64_t(const void* a, const void* b);

class CCreateRaft {
public:
    CCreateRaft() = default;
    ~CCreateRaft() = default;

    // Scanlines X = k * spacing (lines along Y). Appends segments to out.
    void AddZigZagX(const ClipperLib::Paths& polys, const ClipperLib::IntRect& bounds, int minLength, int spacing,
                    bool connect, ClipperLib::Paths& out);
    // Scanlines Y = k * spacing (lines along X).
    void AddZigZagY(const ClipperLib::Paths& polys, const ClipperLib::IntRect& bounds, int minLength, int spacing,
                    bool connect, ClipperLib::Paths& out);
    // Offsets closed polygons in place (round joins); negative shrinks.
    void Offset(ClipperLib::Paths& paths, float distance);
    // Chains segments that share an endpoint into polylines; consecutive
    // polylines closer than joinDistance in X and in Y are merged.
    void OptimizedPath(const ClipperLib::Paths& segments, ClipperLib::Paths& out, int joinDistance);
    // Grows a chain from pt: repeatedly takes the lowest-index unvisited path
    // starting (forward) or else ending (backward) exactly at pt. This is the
    // plain scan; OptimizedPath produces the identical chain through an
    // endpoint index.
    void FindPath(std::vector<bool>& visited, int current, ClipperLib::IntPoint pt, const ClipperLib::Paths& paths,
                  ClipperLib::Path& chain);

private:
    void AddZigZag(const ClipperLib::Paths& polys, int64_t lo, int64_t hi, int minLength, int spacing, bool connect,
                   bool alongX, ClipperLib::Paths& out);
};
