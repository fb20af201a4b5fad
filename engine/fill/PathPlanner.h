// Ordering of one layer's contours into print paths: the nearest contour
// next, seams of closed loops chosen by score and opened by a gap, loops
// joined with neighbouring loops or fill lines through short joint pieces.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "slice/path.h"
#include "base/tpoint.h"

// Bits of CPathPlanner::m_nPlanFlag.
enum PlanFlag : uint32_t {
    PLAN_SEAM_NEAR = 0x1,      // seam near the current position
    PLAN_SEAM_FAR = 0x2,       // seam far from it (without 0x1)
    PLAN_SEAM_LEFT = 0x4,      // seam at left turns
    PLAN_SEAM_RIGHT = 0x8,     // seam at right turns (without 0x4)
    PLAN_SEAM_ALIGN = 0x10,    // seam near the seams of earlier layers
    PLAN_SEAM_SCATTER = 0x20,  // seam away from them, with a random spread
    PLAN_SUPPORT_FIRST = 0x40,
    PLAN_JOINT_CROSS = 0x80,
    PLAN_INFILL_FIRST = 0x200,
};

// Kind of joint between a closed profile and a neighbouring contour.
enum JointType { Joint_None = 0, Joint_InnerProfileType, Joint_CloseProfileType, Joint_HatchType };

// Nearest-contour search over the contours of a planning list: the vertices
// of closed contours and the usable ends of open ones, in a uniform grid.
// Gives exactly the answer of the plain scan of the list: the smallest
// distance, the earlier list position on a tie.
class CNearContourIndex {
public:
    // Indexes the contours that list (positions into it) names in layer.
    CNearContourIndex(const CLayer& layer, const LevelTreeList& list);
    // Drops list position pos from later answers.
    void Remove(std::size_t pos) { m_Removed[pos] = 1; }
    // List position of the contour nearest to p and its distance; false when
    // every remaining contour is empty or beyond 2147483647 um.
    bool Find(const _Point2<long long>& p, std::size_t& pos, double& dist);

private:
    struct Entry {
        long long x, y;
        std::size_t pos;
    };
    const CLayer& m_Layer;
    const LevelTreeList& m_List;
    std::vector<char> m_Removed;
    std::vector<std::vector<Entry>> m_Cells;
    long long m_MinX = 0, m_MinY = 0, m_CellW = 1, m_CellH = 1;
    long long m_Nx = 0, m_Ny = 0;
};

class CPathPlanner {
public:
    using Point = _Point2<long long>;

    CLayer m_Layer;
    CLayer m_PathLayer;
    long long m_nSnapDis = 10;
    long long m_nCutDis = 500;
    long long m_nJointExtend = 5000;
    long long m_nJointSearch = 500;
    Point m_CurPos;
    Point m_StartPos{-2147483647LL - 1, -2147483647LL - 1};  // x below -2^31 + 10: none
    std::vector<Point> m_PrevSeams;  // seams of the two previous layers (CSeamHistory)
    std::vector<Point> m_Seams;
    std::vector<CandidatePoint> m_Candidates;
    uint32_t m_nPlanFlag = 0;
    LevelTree m_CurOuterTree;
    std::set<std::size_t> m_AddedIdx;
    // Scans every listed contour for the nearest one instead of using the
    // index (same result; kept for comparison).
    bool m_bLinearSearch = false;
    // Lists shorter than this are scanned: the index pays off only on longer
    // ones (same result either way).
    std::size_t m_nIndexMinList = 24;

    CPathPlanner();

    // Plans the whole layer into m_PathLayer. Return values are not used.
    int Plan_V3();
    int Plan_V2();
    int Plan();
    // Plans the listed contours greedily while the budget (mm) is positive.
    void PlanList(LevelTreeList& list, double& budget);
    // Turns the contour of the candidate into a path; returns its points.
    int AddPath(CandidatePoint p);
    // Seam score of a vertex of a closed profile.
    void CalCandiWeight(CandidatePoint& p);
    // Distance score of the candidate's point from m_CurPos.
    void CalCandiDisWeight(CandidatePoint& p);
    // The listed contour nearest to p (plain scan of the list).
    CandidatePoint FindNearestContour(const LevelTreeList& list, const Point& p);
    // Nearest point to p on the segments of the listed contours within maxDis.
    bool FindNearestPoint(const LevelTreeList& list, const Point& p, CandidatePoint& out,
                          double maxDis);
    // Appends every child of node (with its subtree) to out.
    void FindSubContours(LevelTree* node, LevelTreeList& out);
    // The contours directly inside the current outer profile, without c.
    LevelTreeList BuildJointContourList(const Contour& c, std::size_t idx);
    // Joint pieces towards the target contour of the candidate.
    void Joint_InnerProfile(CandidatePoint& target, Contour& head, Contour& tail);
    void Joint_CloseProfile(CandidatePoint& target, Contour& head, Contour& tail);
    void Joint_Hatch(CandidatePoint& target, Contour& head, Contour& tail);
    // Removes the node of contour idx from the list and returns a copy.
    LevelTree RemoveContourFromList(LevelTreeList& list, std::size_t idx);

    // Seeds the generator of the random seam spread.
    void SetRandomSeed(uint32_t seed) { m_Random.seed(seed); }

private:
    bool HasStartPos() const { return m_StartPos.x >= -2147483638LL; }
    double DisScore(const Point& p, const Point& q) const;
    void ChooseCandidate(const Contour& c, std::size_t idx);
    void Finish();
    LevelTreeList FlagList(int mask) const;
    // The cut of a closed joint target after re-heading it; 0 when no
    // pieces are made.
    long long PrepareClosedTarget(CandidatePoint& target);

    std::minstd_rand m_Random;
};

// Records idx as planned; a contour planned twice breaks the check.
void AssertNoRepeatPath(CPathPlanner& planner, std::size_t idx);

// The seams of the last two layers, which the seam scoring of the next
// layer reads.
class CSeamHistory {
public:
    void AddLayer(const std::vector<_Point2<long long>>& seams);
    const std::vector<_Point2<long long>>& Points() const { return m_Points; }

private:
    std::vector<_Point2<long long>> m_Last, m_Before, m_Points;
};
