// The one routine that turns a region of a layer into tool-path lines
// (skins, infill, support bodies, raft layers) in one of seven fill modes,
// and the choice of a layer's hatch angle.
#pragma once

#include <climits>
#include <cstdint>

#include "settings/paramtree.h"
#include "slice/path.h"

enum FillMode : int32_t {
    FM_Line = 0,         // parallel lines in one direction
    FM_ZigZag = 1,       // scanlines joined into zig-zag paths
    FM_Cross = 2,        // lines in several directions within one layer
    FM_Concentric = 3,   // rings moving inwards
    FM_Hexagon = 4,
    FM_Gyroid = 5,
    FM_3DHoneycomb = 6,
};

// Parameters of FillRegion. INT_MIN marks a field as unset; a new record
// has mode 0, both flags false and every other field unset.
struct FillParam {
    int32_t nFillMode = FM_Line;
    bool bWithBorder = false;            // emit the border loop first
    int32_t nEntityID = INT_MIN;         // m_nContourID of every path
    bool bNoInset = false;               // the region already gives path centres
    double dTurnOverlap = double(INT_MIN);   // fraction of dPathWidth
    double dPathWidth = double(INT_MIN);     // mm
    double dHatchSpace = double(INT_MIN);    // mm
    double dHatchOffset = double(INT_MIN);   // mm
    double dAngle = double(INT_MIN);         // degrees
    double dAngleInc = double(INT_MIN);      // degrees, FM_Cross only
    double dChordErr = double(INT_MIN);      // mm
    double dMinHatchLen = double(INT_MIN);   // mm
};

// Appends the border loop (when asked) and the fill paths of region to
// result; returns 1.
int FillRegion(const CLayer& region, CLayer& result, const FillParam& param, int32_t flag);
// Hatch angle (degrees) of layer nLayer in the given mode.
double GetHatchAngle(const ParamTree& tree, int32_t nLayer, FillMode mode);
