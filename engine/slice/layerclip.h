// Adapters between layers of contours and the polygon library: adding a
// layer's contours to a clipper or an offsetter and storing results back as
// contours.
#pragma once

#include <clipper.hpp>

#include "slice/path.h"
#include "slice/rawoffset.h"
#include "base/tpoint.h"

// Corners of the frame that a negative layer offset adds around the
// reversed outlines.
constexpr long long kOffsetFrameMin = -2147483647LL - 1;
constexpr long long kOffsetFrameMax = 2147483647LL;
// Half side of the frame used instead when every outline lies inside it:
// the largest coordinate the polygon library handles in 64-bit products.
constexpr long long kOffsetInnerFrame = 0x3FFFFFFF;

// Copies a contour's points into a polygon-library path (identical layout).
void ContourToPath(const Contour& c, ClipperLib::Path& out);

// Adds every non-empty contour of the layer as one path of the given kind.
// A contour goes in closed when bAllClosed is set or it is closed itself;
// flag 0x200 forces it open, otherwise flag 0x400 forces it closed.
// Returns true when any path was added open.
bool AddLayerToClip(ClipperLib::Clipper& clipper, const CLayer& layer,
                    ClipperLib::PolyType kind, bool bAllClosed);

// Adds every contour of the layer with the given join and end type.
void AddLayerToClipOffset(ClipperLib::ClipperOffset& offsetter, const CLayer& layer,
                          ClipperLib::JoinType join, ClipperLib::EndType end);
void AddLayerToClipOffset(CRawOffsetter& offsetter, const CLayer& layer,
                          ClipperLib::JoinType join, ClipperLib::EndType end);

// Appends every path as a new closed contour (first point repeated). With
// bReverse the frame outline of a negative offset (the path that spans the
// box of all paths) is left out and the other paths are reversed. dReduce > 0 runs ReducePoints(dReduce); contours of at
// most 3 points are dropped.
void SaveClipResult(CLayer& layer, const ClipperLib::Paths& paths, bool bReverse,
                    double dReduce);
// The same for the nodes of a polygon tree in first-next order; open nodes
// stay open.
void SaveTreeResult(CLayer& layer, const ClipperLib::PolyTree& tree, bool bReverse,
                    double dReduce);

// Boxes of paths; the empty box for no points.
_BoundBox2 GetPathBox(const ClipperLib::Path& path);
_BoundBox2 GetPathsBox(const ClipperLib::Paths& paths);

// Circumradius of the triangle whose sides a and b follow each other with a
// turn of the given cosine and sine.
double calculateCircumcircleRadius(double a, double b, double cosine, double sine);
