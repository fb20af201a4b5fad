// Scanline hatching of a layer's closed contours (rows of crossings linked
// into zig-zag paths) and the clipping and linking of pattern lines.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "slice/path.h"
#include "base/tpoint.h"

class CPatternFill;

// A row of crossings: its Y (um) and its values, ascending.
using HatchRow = std::pair<long long, std::vector<long long>>;
using HatchRows = std::vector<HatchRow>;

// Fields of a hatch value X * 2^40 + loop * 2^24 + point.
inline long long HL_GetX(long long v) { return v >> 40; }
inline std::size_t HL_GetContourIdx(long long v) { return std::size_t((v >> 24) & 0xFFFF); }
inline std::size_t HL_GetPointIdx(long long v) { return std::size_t(v & 0xFFFFFF); }

constexpr int kHatchPathEnd = 2147483647;

class Filler {
public:
    HatchRows m_ScanLines;
    std::vector<std::pair<_Point2<long long>, _Point2<long long>>> m_Edges;
    std::vector<long long> m_EdgeOrder;
    std::vector<std::vector<_Point2<long long>>> m_Loops;
    HatchRows m_HatchLines;

    // Rebuilds m_Loops and m_HatchLines from the closed contours of the
    // layer (spacing and minimum piece length in mm). Returns 0, or -1 when
    // the spacing is below one micrometre (no rows).
    int GenAllContours(const CLayer& layer, double spacing, double minLen);
    // Links m_HatchLines into zig-zag paths (flag 0x10) appended to out;
    // the rows end empty.
    void FindHatchPath(CLayer& out);
    // One linking step from value idx of row *row; returns the next value's
    // index (row updated) or kHatchPathEnd.
    int AddPoints(std::size_t& row, int idx, Contour& path);
    // Appends one open contour (flag 0x1) through the rightmost crossing of
    // every row, x mm on empty rows.
    void FindMaxXCoutour(CLayer& out, double x);
    // Rebuilds m_ScanLines with the plain X crossings per row.
    Filler& FillLayer_Quick(const CLayer& layer, double spacing, double minLen);
    // Clips the pattern lines to the region; without linking out becomes the
    // clipped lines, with linking the joined paths are appended to out.
    void GenFillPath(CLayer& out, const CLayer& region, CLayer& pattern, bool bLink);
    void GenFillPath(CLayer& out, const CLayer& region, CPatternFill& pattern, bool bLink);
    // Sorts each row of m_HatchLines and drops pieces and gaps no longer
    // than minLen (um).
    void Sort_RemoveShortLine(int minLen);

    // Edge-table variant of FillLayer_Quick. Returns 0, or -1 without rows
    // for an empty layer or a spacing below one micrometre.
    int FillLayer(const CLayer& layer, double spacing, double minLen);
    // One open two-point contour (flag 0x10) per hatch piece of every row.
    void FindHatchLine(CLayer& out) const;
    // Index of the first value of row `row` whose X equals x, else
    // kHatchPathEnd.
    int FindConnectHatch(std::size_t row, long long x) const;
    // Checks that every row holds an even number of values.
    void VerifyContours() const;
};

// Joins hatch pieces through link pieces (both read) into paths appended to
// out: the linking step of Filler::GenFillPath.
void LinkHatchPieces(const std::vector<Contour>& hatches, const std::vector<Contour>& links,
                     CLayer& out);

// The crossing of row `row` + 1 that continues a zig-zag path ending at
// crossing x of row `row`, or INT_MIN when there is none (also when x is not
// a crossing of the row). Moving forward (towards +X) the path enters the
// next row at the right end of a piece, the highest crossing below x's right
// neighbour; moving backward at the left end of a piece, the lowest crossing
// above x's left neighbour. Either must also lie beyond the other neighbour.
long long FindConnectPoint(const HatchRows& rows, std::size_t row, bool forward, long long x);

// Index of the layer of the stack at that height (within 1e-5 mm), or -1.
int GetLayerIdxAtHeight(const CLayers& layers, double height);
