// Raw infill pattern lines: open polylines that cover a box generously, on a
// grid anchored at the coordinate origin, to be clipped to a region and
// linked afterwards (Filler::GenFillPath).
#pragma once

#include <vector>

#include "slice/path.h"
#include "base/tpoint.h"

class CPatternFill {
public:
    // Same leading members as a CLayer: the contour list and a tree root.
    std::vector<Contour> m_Contours;
    LevelTree m_Tree;

    CPatternFill();
    ~CPatternFill();

    // Parallel line sets: one direction per angle step below 179.9 degrees
    // (one only when step < 1), lines size mm apart, each later direction
    // shifted by one more offsetStep mm. Appends; returns 0, or -1 without
    // lines when size is not a positive number of micrometres.
    int GenCrossLines(double size, double angleStep, double offsetStep, _BoundBox2 box);
    // Flat-topped honeycomb of the given cell (mm) and line width (mm).
    // Replaces the contour list; returns 0, or -1 for a cell or width that
    // gives no usable grid.
    int GenHexagonLines(double cell, double lineWidth, _BoundBox2 box);
    // Gyroid section at height z (mm) with the period parameter a (mm).
    // Appends; returns 0, or -1 for a period below one micrometre.
    int GenGroidLines(double period, _BoundBox2 box, double z);
    // 3D honeycomb section at height z (mm). Appends; returns 0, or -1 for a
    // cell below one micrometre.
    int Gen3DHoneycombLines(double cell, double ratio, _BoundBox2 box, double z);
};
