// Contours and layers of the engine: integer-micrometre polylines with their
// cached measures, layers of contours with a containment tree, and stacks of
// layers.
#pragma once

#include <clipper.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/tpoint.h"

// Bits of Contour::m_nContourFlag.
enum ContourFlag : int {
    CONTOUR_PROFILE = 0x1,     // path of the outermost shell
    CONTOUR_SHELL = 0x2,       // inner shell or infill path
    CONTOUR_SUPPORT = 0x4,     // support path
    CONTOUR_RAFT = 0x8,        // raft path
    CONTOUR_HATCH = 0x10,      // hatch or pattern path
    CONTOUR_INNER = 0x20,      // closed with negative area (a hole)
    CONTOUR_DENSE = 0x40,      // dense fill (with 0x2 or 0x4)
    CONTOUR_REGION = 0x80,     // region outline, not printed itself
    CONTOUR_UNCLOSED = 0x100,  // a profile that is not closed
    CONTOUR_CLIP_OPEN = 0x200,     // clip as an open path
    CONTOUR_CLIP_CLOSED = 0x400,   // clip as a closed path even with differing ends
    CONTOUR_SUBMODEL = 0x800,  // shell piece inside a surface sub-model
    CONTOUR_PURGE = 0x1000,    // purge-tower path
    // 0x2000 marks a spiral wall (pipeline/task/PathPlan.h).
    CONTOUR_BRIM = 0x4000,     // brim ring, marked where it is made: printed, but not the model
};

// Value of Contour::m_nDirection.
struct LoopDirection {
    enum : int { Unclosed = -1, Outer = 0, Inner = 1 };
};

// Index value of a tree root / "no contour".
constexpr std::size_t kTreeRootIdx = 2147483647;

// Correction of the offset distance at tight corners of holes and rods, handed
// to every layer offset. {0, 1, 0, 0} switches it off.
struct HoleShrinkParam {
    double dShrinkRadius = 0.0;  // mm; 0 = off
    double dShrinkRatio = 1.0;
    double dMaxShrink = 0.0;
    double dRodShrink = 0.0;
};

// A start point considered by the path planner.
struct CandidatePoint {
    std::size_t nContourIdx = kTreeRootIdx;  // 2147483647 = none
    std::size_t nPointIdx = kTreeRootIdx;    // 2147483647 = last point of an open contour
    double dPos = 0.0;                       // 0..1 along segment nPointIdx
    double dCornerAngle = 0.0;               // radians
    double score = -1.0;                     // lower is better; -1 = not scored
};

// True when a's score is smaller than b's.
bool CandiCompare(const CandidatePoint& a, const CandidatePoint& b);

// Squared distance from p to segment ab; t receives the foot parameter
// (0 before a, 1 at or beyond b).
double Dis2P2Line(const _Point2<long long>& p, const _Point2<long long>& a,
                  const _Point2<long long>& b, double& t);

// Intersection of the infinite lines a1a2 and b1b2; false (out unchanged) when
// they are parallel.
bool LineIntersect(const _Point2<long long>& a1, const _Point2<long long>& a2,
                   const _Point2<long long>& b1, const _Point2<long long>& b2,
                   _Point2<long long>& out);

// One polyline of integer micrometre points. Closed when it has at least 3
// points and the last equals the first.
class Contour : public std::vector<_Point2<long long>> {
public:
    using Point = _Point2<long long>;

    int m_nContourFlag = 0;
    int m_nContourID = 0;
    int m_nDirection = LoopDirection::Unclosed;
    double m_dPathWidth = 0.0;       // mm; 0 = the layer's thickness
    std::vector<int> m_JointPoints;  // {points before, points after} or empty
    mutable _BoundBox2 m_Box;        // cached box; stale when max.x < min.x
    double m_dArea = 0.0;            // mm^2, signed; 0 = not computed
    double m_dLength = 0.0;          // mm; 0 = not computed
    int m_nExtruder = 0;

    Contour() = default;

    // ---- state tests
    bool IsClosed() const { return size() >= 3 && front() == back(); }
    bool IsProfile() const { return (m_nContourFlag & CONTOUR_PROFILE) != 0; }
    bool IsOuterProfile() const { return (m_nContourFlag & 0x21) == 0x1; }

    // Copies flag, ID, joint points and extruder mark from src.
    void CopyData(const Contour& src);

    // ---- measures
    double GetArea_Double(bool bRecalc);
    double GetLen_Double(bool bRecalc);
    double Len();                      // micrometres; caches mm in m_dLength
    double Len_Quick(double limit) const;
    // Refreshes area (closed only), direction, 0x20 bit, length and box.
    void UpdateContourData();
    // The cached box as stored.
    const _BoundBox2& GetBoundBox() const { return m_Box; }
    // Recomputes the cached box from the points when it is stale (or always
    // with bForce) and returns it.
    const _BoundBox2& RefreshBoundBox(bool bForce = false) const;

    // ---- point tests
    bool IsInContour(const Point& p) const;
    double MinDisVertex2Point(const Point& p, double maxDist, std::size_t& idx) const;

    // ---- simplifiers (caches are not refreshed)
    void ReducePoints(double tol);
    void SmoothConcave(const double (&err)[3]);
    void SmoothPoints(double tol, double factor);

    // ---- editing
    bool AdjustHead(std::size_t nIdx, double dPos, double dMinDist);
    bool AdjustHeadByNearestP(const Point& p, double maxDist);
    Contour Cut(long long cutDis, bool bHead);
    Contour SplitAt(std::size_t nIdx, double dPos, double dMinDist);
    bool FuseWithContour(Contour& other, double ratio);
    bool FindNearestPoint(const Point& p, double& dist, std::size_t& idx, double& t) const;
    bool PointAtRay(const Point& p, double angle, Point& out) const;
    bool AdjustHeadByRad(const Point& p, double angle);
    void Convert2Polor(Contour& result, Point& centre) const;

    // ==== Offsetting (owned by the offset/clip module) ====================
    // Appends the offset outline of this contour (offset and step in
    // micrometres / radians) to out.
    void PreOffset(double offset, double step, ClipperLib::Path& out, bool bClosed,
                   const HoleShrinkParam& sp) const;
    // Fills out with the offset of this contour, open or closed.
    void SimpleOffset(double offset, double step, Contour& out) const;
    // ==== end of offsetting section =======================================

private:
    // Whether the points strictly between i and j may be replaced by the
    // chord p_i -> p_j; cands holds those points or a subset with the same
    // convex hull.
    bool IsEliminable(std::size_t i, std::size_t j, long long e0, long long e1, long long e2,
                      const std::vector<Point>& cands) const;
    // Makes the closed contour start at point k (the closing point moves).
    void RotateClosedTo(std::size_t k);
};

// Node of a containment tree or region list. A tree is its root node.
struct LevelTree {
    std::size_t nIdx = kTreeRootIdx;  // contour index; 2147483647 at a root
    int nLevel = 0;
    std::vector<LevelTree> childs;

    LevelTree() = default;
    LevelTree(std::size_t idx, int level) : nIdx(idx), nLevel(level) {}

    bool IsRoot() const { return nIdx == kTreeRootIdx; }
    void Reset() { nIdx = kTreeRootIdx; nLevel = 0; childs.clear(); }
    int GetNodeSize() const;
    // The child list of the first node (depth first) that has a child naming
    // idx; null when none.
    std::vector<LevelTree>* FindListofNode(std::size_t idx);
};

using LevelTreeList = std::vector<LevelTree>;

// A joint of two contour ends: end 2k is the head of contour k, 2k+1 its tail.
using ContourJoint = std::pair<long long, long long>;

// One slice: its contours, their containment tree and its height.
class CLayer {
public:
    // Rows of contour ends for gap closing: row -> (x << 32) + end number ->
    // partner end (-1 = none).
    using EndRowMap = std::map<long long, std::map<long long, long long>>;

    std::vector<Contour> m_Contours;
    LevelTree m_Tree;
    double m_dHeight = 0.0;   // mm
    double m_dThick = 0.0;    // mm
    long long m_nJoinGap = 0;
    long long m_nJoinGap2 = 0;

    // ---- queries
    bool IsEmptyLayer() const;
    bool IsInLayer(const _Point2<long long>& p) const;
    void UpdateContourData();
    unsigned MergeLayer(const CLayer& other, int id);
    // Gives back the room that the contour list holds beyond its size (room
    // reserved ahead), and that of point lists with a quarter or more spare
    // (growth by doubling).
    void ShrinkToFit();

    // ---- gap closing
    unsigned ClosedAllContour(int nMaxGap);
    // Nearest end to end number endNo at p over rows row-1..row+1; -1 when
    // none is closer than the join gap.
    long long FindNearestPoint(const EndRowMap& ends, long long row,
                               const _Point2<long long>& p, long long endNo) const;
    // The same search in one row; best/bestD2 are updated in place.
    void FindNearestInRow(const std::map<long long, long long>& row,
                          const _Point2<long long>& p, long long endNo, long long& best,
                          long long& bestD2) const;
    void ApplyJoints(std::vector<ContourJoint>& joints);

    // ---- containment tree
    unsigned MakeTopology(LevelTree& tree, int mask);
    bool GenContourVec(std::vector<std::size_t>& out, int mask);
    bool Insert2TreeNode(std::size_t idx, LevelTree& node);

    // ---- region lists
    bool GenContourVec_BoxSize(std::vector<std::size_t>& out, int mask);
    unsigned BuildRegionList(LevelTree& regions, LevelTree& others, int mask);
    void FindOuterProfile(const LevelTree& node, LevelTreeList& out) const;
    void FindClosedOuterProfile(const LevelTree& node, LevelTreeList& out) const;
    void FindSubContours(const LevelTree& node, LevelTreeList& inner,
                         LevelTreeList& other) const;
    void FindInnerProfile(const LevelTree& node, LevelTreeList& out) const;
    void FindFillProfile(const LevelTree& node, LevelTreeList& out) const;
    unsigned MakeContourList(LevelTreeList& out, int mask) const;
    void RemoveLargeRegion(const LevelTree& node, double maxArea);

    // ---- cutting and linking
    void SplitByPoint(std::vector<_Point2<long long>> points, CLayer& result) const;
    int LinkLayer(const CLayer& other, int gap);
    void Convert2PolorLayer(CLayer& result, _Point2<long long> centre) const;

    // ---- zig-zag paths through rows of plain crossings (a row is its Y and
    // its ascending X values, um, as Filler::FillLayer_Quick makes them)
    // Appends paths (flag 0x10) drawing every piece of the rows whose
    // trunc(Y / spacing) is a multiple of n; the other rows lend their
    // crossings to the links between drawn pieces. Returns the number of
    // paths appended, or -1 for a spacing below one micrometre or n below 1.
    int GenFillPath(const std::vector<std::pair<long long, std::vector<long long>>>& rows,
                    double spacing, int n);
    // The same, stepping into the next row only when its crossing lies within
    // link mm of the path's end.
    int GenFillPath_Quick(const std::vector<std::pair<long long, std::vector<long long>>>& rows,
                          double spacing, double link, int n);

    // ==== Offsetting and clipping (owned by the offset/clip module) =======
    // Offsets in mm (positive grows counter-clockwise outlines) through the
    // own per-contour offset and a union; 0 for a layer without contours, 1
    // after offsetting, -1 when the polygon library refused the coordinates.
    // The result may be this layer itself (with bCleanResult).
    int Offset(CLayer& result, double dOffset, bool bCleanResult, double dReduce,
               const HoleShrinkParam& sp = HoleShrinkParam()) const;
    int Offset_N(CLayer& result, double dOffset, bool bCleanResult, double dReduce,
                 const HoleShrinkParam& sp = HoleShrinkParam()) const;
    int Offset_Simple(CLayer& result, double dOffset, bool bCleanResult, double dAngle,
                      bool bCopyData) const;
    // Offset through the raw offsetter: the raw polygons without a union.
    int Offset_O(CLayer& result, double dOffset, bool bCleanResult, double dReduce);
    // This layer receives a op b (it may be a or b); 1, or -1 when the polygon
    // library refused the input (an open clip path, coordinates out of range),
    // leaving this layer without contours.
    int Clip(const CLayer& a, const CLayer& b, ClipperLib::ClipType type,
             ClipperLib::PolyFillType fill);
    // ==== end of offsetting and clipping section ===========================
};

// ==== Layer stacks (owned by the layer-stack module) =========================
// A stack of layers in ascending height, used directly as the array of its
// layers.
class CLayers : public std::vector<CLayer> {
public:
    int m_nEntityID = -1;      // layer-model entity that the stack is, or -1
    std::string m_strPath;     // file the stack was loaded from or saved to
    mutable _BoundBox3 m_Box;  // mm; written by GetBoundBox

    // Box of the whole stack in mm, also stored in m_Box. Contour boxes are
    // recomputed when bRecalc is set or they are stale.
    _BoundBox3 GetBoundBox(bool bRecalc) const;
    // Box in mm after the 2D affine transform m (3 x 3, column-major,
    // translation m[6], m[7] in micrometres); m_Box is not touched.
    _BoundBox3 GetTransformedBoundBox(const double* m) const;
    // Calls pair(i, j) for layer i of this stack and layer j of other of the
    // same height (within 1e-4 mm), upwards; each layer is paired once.
    template <class Pair>
    void PairByHeight(const CLayers& other, Pair pair) const;
    // Merges into each layer the layer of other with the same height (within
    // 1e-4 mm) through CLayer::MergeLayer(other layer, mode).
    void MergeLayers(const CLayers& other, int mode);
    // CLayer::ShrinkToFit on every layer.
    void ShrinkToFit();
    // Offsets layer i into layer i of out (null: in place). An empty out gets
    // as many layers; an out with fewer layers gives 0 and stays unchanged.
    // Returns the layer count.
    int Offset(CLayers* out, double dOffset, bool bCleanResult, double dReduce);
    // Layer i becomes a[i + offA] op b[i + offB]; indices outside a stack
    // stand for empty layers. Visits upwards when forward is set. Returns 1.
    int Clip(const CLayers& a, const CLayers& b, ClipperLib::ClipType type,
             ClipperLib::PolyFillType fill, int offA, int offB, bool forward);
    // Layer i of out becomes layer i of this stack clipped in turn by
    // ops[k][i + offs[k]] with types[k] and fills[k], k = 0 .. n - 1.
    // Returns 1.
    int Clip_2(CLayers& out, int n, const CLayers* const* ops,
               const ClipperLib::ClipType* types, const ClipperLib::PolyFillType* fills,
               const int* offs, bool forward) const;
};

template <class Pair>
void CLayers::PairByHeight(const CLayers& other, Pair pair) const
{
    size_t i = 0, j = 0;
    while (i < size() && j < other.size()) {
        const double h = (*this)[i].m_dHeight, ho = other[j].m_dHeight;
        if (std::fabs(h - ho) < 1e-4) {
            pair(i, j);
            ++i;
            ++j;
        } else if (h < ho) {
            ++i;
        } else {
            ++j;
        }
    }
}
// ==== end of layer stacks section ===========================================
