/*
 * Puts the contours of one layer into printing order and writes them as paths to m_PathLayer. The
 * Plan variants differ in how they group contours into lists; PlanList then repeatedly takes the
 * contour nearest to m_CurPos, ChooseCandidate selects its start point and AddPath writes it,
 * possibly joined to a neighbour. Planning consumes m_Layer: an emptied contour counts as planned,
 * while its index stays valid because nothing is erased. m_CurOuterTree holds the island being
 * worked on and must be set before joints are searched, and m_CurPos carries the end of one path
 * into the next choice.
 */
#include "fill/PathPlanner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "base/orvassert.h"

namespace {

using Pt = _Point2<long long>;

constexpr double kPi = 3.14159265358979323846;
// Starting value of the nearest searches. Comparisons are strict, so a distance this large or
// larger counts as not found.
constexpr double kNoDistance = 2147483647.0;

double Dist(const Pt& a, const Pt& b) { return (a - b).Length(); }

// Cuts d um off the head or tail of c and returns the piece; nothing is cut
// (empty piece) when d is below 10 um or c has fewer than two points.
Contour CutOff(Contour& c, long long d, bool head) {
    if (d <= 9 || c.size() < 2) return Contour();
    return c.Cut(d, head);
}

// Sign of the cross product (b - a) x (p - a), exact for 64-bit points.
int Side(const Pt& a, const Pt& b, const Pt& p) {
    // Positive when p lies to the left of the direction a to b: a = (0,0), b = (10,0), p = (0,5)
    // gives 50 and so 1. The 128-bit product prevents overflow for large coordinates.
    const __int128 v = (__int128)(b.x - a.x) * (p.y - a.y) - (__int128)(b.y - a.y) * (p.x - a.x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

uint32_t ProcessSeed() {
    // The counter gives planners created within the same clock tick different seeds. The seed
    // depends on the clock, so scattered seams differ from run to run.
    static std::atomic<uint32_t> counter{0};
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    return uint32_t(t) ^ (uint32_t(t >> 32) * 2654435761u) ^ (counter++ * 40503u);
}

}  // namespace

// ---- nearest-contour index ------------------------------------------------

CNearContourIndex::CNearContourIndex(const CLayer& layer, const LevelTreeList& list)
    : m_Layer(layer), m_List(list), m_Removed(list.size(), 0) {
    std::vector<Entry> entries;
    for (std::size_t pos = 0; pos < list.size(); ++pos) {
        const Contour& c = layer.m_Contours[list[pos].nIdx];
        if (c.empty()) continue;
        // The entries are the points at which FindNearestContour measures too: the vertices of a
        // closed contour, both ends of an open one, and only the first point of an open profile.
        // Both searches have to agree for the index to be a mere speed-up.
        if (c.IsClosed()) {
            for (const Pt& p : c) entries.push_back({p.x, p.y, pos});
        } else {
            entries.push_back({c.front().x, c.front().y, pos});
            if (!(c.m_nContourFlag & CONTOUR_PROFILE))
                entries.push_back({c.back().x, c.back().y, pos});
        }
    }
    if (entries.empty()) return;
    long long minX = entries[0].x, maxX = minX, minY = entries[0].y, maxY = minY;
    for (const Entry& e : entries) {
        minX = std::min(minX, e.x);
        maxX = std::max(maxX, e.x);
        minY = std::min(minY, e.y);
        maxY = std::max(maxY, e.y);
    }
    const double n = double(entries.size());
    const double w = double(maxX - minX) + 1, h = double(maxY - minY) + 1;
    // Aims at about one entry per cell: 100 entries over 1000 x 1000 give a side of 100. Thin
    // boxes would still get too many cells, so the side doubles until the limit holds: 100 entries
    // over 100000 x 1 start at 32 and stop at 256, with 391 cells against a limit of 416.
    double s = std::max(1.0, std::ceil(std::sqrt(w * h / n)));
    while ((std::floor(w / s) + 1) * (std::floor(h / s) + 1) > 4 * n + 16) s *= 2;
    m_MinX = minX;
    m_MinY = minY;
    m_CellW = m_CellH = (long long)s;
    m_Nx = (long long)(w / s) + 1;
    m_Ny = (long long)(h / s) + 1;
    m_Cells.resize(std::size_t(m_Nx * m_Ny));
    for (const Entry& e : entries)
        m_Cells[std::size_t((e.y - minY) / m_CellH * m_Nx + (e.x - minX) / m_CellW)].push_back(e);
}

// Visits square rings of cells around p, from the inside out, and drops entries of removed or
// already emptied contours on the way. The result is a position in the list given to the
// constructor, so that list must keep its order while the index lives.
bool CNearContourIndex::Find(const Pt& p, std::size_t& pos, double& dist) {
    if (m_Cells.empty()) return false;
    auto cellOf = [](long long v, long long lo, long long size, long long n) {
        // A point outside the box starts from the nearest border cell.
        if (v < lo) return 0LL;
        const long long k = (v - lo) / size;
        return k >= n ? n - 1 : k;
    };
    const long long cx = cellOf(p.x, m_MinX, m_CellW, m_Nx);
    const long long cy = cellOf(p.y, m_MinY, m_CellH, m_Ny);
    std::size_t bestPos = SIZE_MAX;
    double best = kNoDistance;
    auto visit = [&](long long i, long long j) {
        std::vector<Entry>& cell = m_Cells[std::size_t(j * m_Nx + i)];
        std::size_t w = 0;
        for (const Entry& e : cell) {
            if (m_Removed[e.pos]) continue;
            if (m_Layer.m_Contours[m_List[e.pos].nIdx].empty()) {
                m_Removed[e.pos] = 1;  // planned as part of another path
                continue;
            }
            cell[w++] = e;
            const double dx = double(e.x - p.x), dy = double(e.y - p.y);
            const double d = std::sqrt(dx * dx + dy * dy);
            // Equal distances go to the lower list position, which is also what the linear search
            // returns.
            if (d < best || (d == best && e.pos < bestPos)) {
                best = d;
                bestPos = e.pos;
            }
        }
        cell.resize(w);
    };
    const long long rMax = std::max(m_Nx, m_Ny);
    for (long long r = 0; r <= rMax; ++r) {
        for (long long j = cy - r; j <= cy + r; ++j) {
            if (j < 0 || j >= m_Ny) continue;
            // The top and bottom rows of the ring are visited in full, corners included; the rows
            // between add just their two outer cells, so no cell is seen twice.
            if (j == cy - r || j == cy + r) {
                for (long long i = std::max(0LL, cx - r); i <= std::min(m_Nx - 1, cx + r); ++i)
                    visit(i, j);
            } else {
                if (cx - r >= 0) visit(cx - r, j);
                if (r > 0 && cx + r < m_Nx) visit(cx + r, j);
            }
        }
        // Entries in farther rings lie at least r cells away.
        if (bestPos != SIZE_MAX && double(r) * double(std::min(m_CellW, m_CellH)) > best) break;
    }
    if (bestPos == SIZE_MAX) return false;
    pos = bestPos;
    dist = best;
    return true;
}

// ---- planner -----------------------------------------------------------------

CPathPlanner::CPathPlanner() : m_Random(ProcessSeed()) {}

// Records a contour as used up. Both AddPath and the joint methods call it, so a contour written
// as its own path and also absorbed whole by another trips the assertion.
void AssertNoRepeatPath(CPathPlanner& planner, std::size_t nContourIdx) {
    ORV_ASSERT(planner.m_AddedIdx.find(nContourIdx) == planner.m_AddedIdx.end());
    planner.m_AddedIdx.insert(nContourIdx);
}

// Keeps the seams of the last two layers. The older set must be moved aside before the new one
// replaces it.
void CSeamHistory::AddLayer(const std::vector<_Point2<long long>>& seams) {
    m_Before = std::move(m_Last);
    m_Last = seams;
    m_Points = m_Before;
    m_Points.insert(m_Points.end(), m_Last.begin(), m_Last.end());
}

// Maps a distance in micrometres to a score that grows with its square root: 2000 gives 0.1 and
// 200000 gives 1. Differences close to the point therefore weigh more than equal ones far away.
double CPathPlanner::DisScore(const Point& p, const Point& q) const {
    return std::sqrt(Dist(p, q) * 5e-6);
}

// Empty contours are left out, so a list built late no longer contains what was planned before.
// The nodes have no children.
LevelTreeList CPathPlanner::FlagList(int mask) const {
    LevelTreeList out;
    for (std::size_t i = 0; i < m_Layer.m_Contours.size(); ++i) {
        const Contour& c = m_Layer.m_Contours[i];
        if (!c.empty() && (c.m_nContourFlag & mask)) out.emplace_back(i, 1);
    }
    return out;
}

// Has to run after the last path is written, because the boxes depend on the finished points.
void CPathPlanner::Finish() {
    m_PathLayer.m_dHeight = m_Layer.m_dHeight;
    m_PathLayer.m_dThick = m_Layer.m_dThick;
    for (const Contour& c : m_PathLayer.m_Contours) c.RefreshBoundBox(true);
}

// Plans outer profiles with their contents first and the remaining contours after them, with
// supports before or after that block. PLAN_INFILL_FIRST brings forward a little infill rather
// than the whole of it.
int CPathPlanner::Plan_V3() {
    m_AddedIdx.clear();
    for (Contour& c : m_Layer.m_Contours) c.UpdateContourData();
    LevelTreeList S = FlagList(CONTOUR_SUPPORT | CONTOUR_RAFT);
    // PlanList lowers a budget only when it is below 1e6, so this value means no limit.
    double budget = 1e10;
    auto mainPart = [&] {
        if (m_nPlanFlag & PLAN_INFILL_FIRST) {
            LevelTreeList F = FlagList(CONTOUR_SHELL);
            // A small budget lets PlanList stop once the shell contours written add up to 20. A
            // contour is never cut short, so a single long one is written whole and ends the run.
            double first = 20;
            PlanList(F, first);
        }
        LevelTree regions, others;
        // The regions are built after the early infill, when the contours it used are already
        // empty.
        m_Layer.BuildRegionList(regions, others, 3);
        LevelTreeList O;
        m_Layer.FindOuterProfile(regions, O);
        LevelTreeList R = std::move(others.childs);
        // Returns to the given start so that the first profile is chosen from there and not from
        // where the infill ended.
        if (HasStartPos()) m_CurPos = m_StartPos;
        PlanList(O, budget);
        PlanList(R, budget);
    };
    if (m_nPlanFlag & PLAN_SUPPORT_FIRST) {
        PlanList(S, budget);
        mainPart();
    } else {
        mainPart();
        PlanList(S, budget);
    }
    Finish();
    return 0;
}

// Unlike Plan_V3, the infill-first orders plan the shell contours completely before the profiles.
// Each list is built when its turn comes, so it reflects what earlier steps have used up.
int CPathPlanner::Plan_V2() {
    m_AddedIdx.clear();
    for (Contour& c : m_Layer.m_Contours) c.UpdateContourData();
    double budget = 1e10;
    auto reset = [&] {
        if (HasStartPos()) m_CurPos = m_StartPos;
    };
    auto planS = [&] {
        LevelTreeList S = FlagList(CONTOUR_SUPPORT | CONTOUR_RAFT);
        PlanList(S, budget);
    };
    auto planFlag = [&](int mask) {
        LevelTreeList L = FlagList(mask);
        PlanList(L, budget);
    };
    auto planOR = [&] {
        LevelTree regions, others;
        m_Layer.BuildRegionList(regions, others, 3);
        LevelTreeList O;
        m_Layer.FindOuterProfile(regions, O);
        LevelTreeList R = std::move(others.childs);
        PlanList(O, budget);
        PlanList(R, budget);
    };
    const bool supportFirst = (m_nPlanFlag & PLAN_SUPPORT_FIRST) != 0;
    const bool infillFirst = (m_nPlanFlag & PLAN_INFILL_FIRST) != 0;
    if (supportFirst && infillFirst) {
        planS();
        planFlag(CONTOUR_SHELL);
        reset();
        // These nodes come without children, so PlanList does not descend into islands here: outer
        // profiles and holes are taken by distance alone.
        planFlag(CONTOUR_PROFILE);
    } else if (supportFirst) {
        planS();
        reset();
        planOR();
    } else if (infillFirst) {
        planFlag(CONTOUR_SHELL);
        reset();
        planFlag(CONTOUR_PROFILE);
        planS();
    } else {
        reset();
        planOR();
        planS();
    }
    Finish();
    return 0;
}

// Works from the full contour tree, with supports before or after the outer profiles. Neither the
// start position nor PLAN_INFILL_FIRST is consulted, so planning goes on from the current
// position.
int CPathPlanner::Plan() {
    m_AddedIdx.clear();
    for (Contour& c : m_Layer.m_Contours) c.UpdateContourData();
    LevelTree tree;
    m_Layer.MakeTopology(tree, 3);
    LevelTreeList O;
    m_Layer.FindOuterProfile(tree, O);
    LevelTreeList S = FlagList(CONTOUR_SUPPORT | CONTOUR_RAFT);
    double budget = 1e10;
    if (m_nPlanFlag & PLAN_SUPPORT_FIRST) {
        PlanList(S, budget);
        PlanList(O, budget);
    } else {
        PlanList(O, budget);
        PlanList(S, budget);
    }
    Finish();
    return 0;
}

// Hands the node over with its children. Erasing keeps the order of the rest, on which the choice
// between equal distances depends.
LevelTree CPathPlanner::RemoveContourFromList(LevelTreeList& list, std::size_t idx) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].nIdx != idx) continue;
        LevelTree node = std::move(list[i]);
        list.erase(list.begin() + std::ptrdiff_t(i));
        return node;
    }
    ORV_ASSERT(0 && "Can't find the coutour in the child list");
    return LevelTree();
}

// In the result, kTreeRootIdx as the contour means nothing was found, while as the point it stands
// for the last point of an open contour. An open profile offers its first point only, since it may
// not be run backwards.
CandidatePoint CPathPlanner::FindNearestContour(const LevelTreeList& list, const Point& p) {
    CandidatePoint best;
    double bestDis = kNoDistance;
    for (const LevelTree& node : list) {
        const Contour& c = m_Layer.m_Contours[node.nIdx];
        if (c.empty()) continue;
        double d;
        std::size_t idx = 0;
        if (c.IsClosed()) {
            d = c.MinDisVertex2Point(p, kNoDistance, idx);
        } else {
            d = Dist(c.front(), p);
            if (!(c.m_nContourFlag & CONTOUR_PROFILE)) {
                const double dl = Dist(c.back(), p);
                if (dl < d) {
                    d = dl;
                    idx = kTreeRootIdx;
                }
            }
        }
        if (d < bestDis) {
            bestDis = d;
            best.nContourIdx = node.nIdx;
            best.nPointIdx = idx;
            best.dPos = 0;
            best.score = d;
        }
    }
    return best;
}

void CPathPlanner::CalCandiDisWeight(CandidatePoint& p) {
    const Contour& c = m_Layer.m_Contours[p.nContourIdx];
    const Point& q = p.nPointIdx == kTreeRootIdx ? c.back() : c[p.nPointIdx];
    p.score = DisScore(q, m_CurPos);
}

// Adds up the terms of the seam flags that are set; the lowest total wins in ChooseCandidate. The
// nearness and alignment terms stay around 0 to 1, while the corner term spans 0 to 4 and so tends
// to dominate.
void CPathPlanner::CalCandiWeight(CandidatePoint& p) {
    const Contour& c = m_Layer.m_Contours[p.nContourIdx];
    const Point& P = c[p.nPointIdx];
    const uint32_t f = m_nPlanFlag;
    double s = 0;
    if (f & (PLAN_SEAM_NEAR | PLAN_SEAM_FAR)) {
        const double g = DisScore(P, m_CurPos);
        s += (f & PLAN_SEAM_NEAR) ? g : 1 - g;
    }
    // A left turn has a positive angle. With PLAN_SEAM_LEFT a turn of +90 degrees scores 1 and one
    // of -90 degrees scores 3; PLAN_SEAM_RIGHT gives the opposite.
    if (f & PLAN_SEAM_LEFT)
        s += 2 * (1 - p.dCornerAngle / kPi);
    else if (f & PLAN_SEAM_RIGHT)
        s += 2 * (1 + p.dCornerAngle / kPi);
    if (f & (PLAN_SEAM_ALIGN | PLAN_SEAM_SCATTER)) {
        // Starting value for the squared distance. Without earlier seams each point gets the same
        // h, about 0.71, so alignment has no influence.
        double e2 = 1e10;
        for (const Point& q : m_PrevSeams) e2 = std::min(e2, (P - q).Length2());
        const double h = std::min(1.0, std::sqrt(std::sqrt(e2) * 5e-6));
        // Alignment rewards closeness to an earlier seam. Scattering rewards distance from it and
        // adds a random 0 to 0.49, so the choice varies between points of similar score.
        if (f & PLAN_SEAM_ALIGN)
            s += h;
        else
            s += 1 - h + double(m_Random() % 50) * 0.01;
    }
    p.score = s;
}

void CPathPlanner::ChooseCandidate(const Contour& c, std::size_t idx) {
    CandidatePoint best;
    bool have = false;
    auto consider = [&](const CandidatePoint& cp) {
        // Strict comparison, so the earlier point wins a tie.
        if (!have || cp.score < best.score) {
            best = cp;
            have = true;
        }
    };
    const bool profile = (c.m_nContourFlag & CONTOUR_PROFILE) != 0;
    if (c.IsClosed()) {
        const std::size_t n = c.size();
        const bool angles = (m_nPlanFlag & (PLAN_SEAM_LEFT | PLAN_SEAM_RIGHT)) != 0;
        // Stops before the last point, which repeats the first.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            CandidatePoint cp;
            cp.nContourIdx = idx;
            cp.nPointIdx = i;
            if (profile) {
                if (angles) {
                    // For the first point the predecessor is n - 2, because n - 1 is the same
                    // place and would give a zero vector.
                    const Point a = c[i] - c[i == 0 ? n - 2 : i - 1];
                    const Point b = c[i + 1] - c[i];
                    // Signed turning angle between the incoming and outgoing edge: (1,0) followed
                    // by (0,1) has cross 1 and dot 0, hence +90 degrees.
                    cp.dCornerAngle = std::atan2(a.Cross(b), a.Dot(b));
                }
                CalCandiWeight(cp);
            } else {
                // The seam flags apply to profiles only; any other loop simply starts at the
                // vertex nearest to the current position.
                cp.score = DisScore(c[i], m_CurPos);
            }
            consider(cp);
        }
    } else {
        CandidatePoint cp;
        cp.nContourIdx = idx;
        cp.nPointIdx = 0;
        cp.score = DisScore(c.front(), m_CurPos);
        consider(cp);
        if (!profile) {
            cp.nPointIdx = kTreeRootIdx;
            cp.score = DisScore(c.back(), m_CurPos);
            consider(cp);
        }
    }
    m_Candidates.clear();
    m_Candidates.push_back(best);
}

// Writes the contours of L nearest first and, after each outer profile, calls itself for the
// contents of that island before moving to the next one. The budget is shared through the
// reference, so a nested call can end the outer loops as well.
void CPathPlanner::PlanList(LevelTreeList& L, double& budget) {
    // Lists may be gathered before other lists are planned, so contours used up since then are
    // removed first.
    L.erase(std::remove_if(L.begin(), L.end(),
                           [this](const LevelTree& n) { return m_Layer.m_Contours[n.nIdx].empty(); }),
            L.end());
    if (L.empty() || budget <= 0) return;

    std::unique_ptr<CNearContourIndex> index;
    std::vector<char> gone;
    std::size_t left = L.size();
    // The index refers to positions in L, so nodes taken out are marked in gone instead of being
    // erased; L is packed once at the end.
    if (!m_bLinearSearch && L.size() >= m_nIndexMinList) {
        index.reset(new CNearContourIndex(m_Layer, L));
        gone.assign(L.size(), 0);
    }
    bool stop = false;
    while (left > 0 && budget > 0 && !stop) {
        LevelTree node;
        if (index) {
            std::size_t pos;
            double d;
            // Nothing is found when the contours still counted in left were absorbed by joints of
            // other paths.
            if (!index->Find(m_CurPos, pos, d)) {
                left = 0;
                break;
            }
            node = std::move(L[pos]);
            gone[pos] = 1;
            index->Remove(pos);
            --left;
        } else {
            const CandidatePoint near = FindNearestContour(L, m_CurPos);
            if (near.nContourIdx == kTreeRootIdx) {
                L.clear();
                return;
            }
            node = RemoveContourFromList(L, near.nContourIdx);
            left = L.size();
        }
        const std::size_t c = node.nIdx;
        ORV_ASSERT(c < m_Layer.m_Contours.size());
        Contour& C = m_Layer.m_Contours[c];
        ChooseCandidate(C, c);
        const CandidatePoint best = m_Candidates.front();
        ORV_ASSERT(best.nContourIdx < m_Layer.m_Contours.size());
        // Read before AddPath, which clears the contour. Joint_Hatch may also append to
        // m_Contours, after which the reference C would no longer be valid.
        const bool outer = C.IsOuterProfile();
        if (outer) {
            // Kept as a member because the joint search reads its children and Joint_Hatch adds
            // new ones.
            m_CurOuterTree = node;
            ORV_ASSERT(C.IsClosed() || m_CurOuterTree.childs.empty());
        }
        if (budget < 1e6) {
            const double len = C.m_dLength != 0 ? C.m_dLength : C.GetLen_Double(true);
            budget -= len;
            // Only marks the end: the present contour is still written. With 20 left, a contour of
            // 15 leaves 5, and a following one of 30 is written in full before the loop stops.
            if (budget <= 0) stop = true;
        }
        const int nPathPoint = AddPath(best);
        ORV_ASSERT(nPathPoint);
        m_Candidates.clear();

        if (outer && !stop && !m_CurOuterTree.childs.empty()) {
            // Holes first, then everything else inside this island. The rest
            // is collected after the holes, so that pieces split off by
            // their joints are planned too.
            LevelTreeList inner, rest;
            for (const LevelTree& ch : m_CurOuterTree.childs) m_Layer.FindSubContours(ch, inner, rest);
            PlanList(inner, budget);
            inner.clear();
            rest.clear();
            for (const LevelTree& ch : m_CurOuterTree.childs) m_Layer.FindSubContours(ch, inner, rest);
            PlanList(rest, budget);
        }
    }
    if (index) {
        // Leaves in L only the contours that are still unplanned, in their old order.
        std::size_t w = 0;
        for (std::size_t i = 0; i < L.size(); ++i)
            if (!gone[i] && !m_Layer.m_Contours[L[i].nIdx].empty()) L[w++] = std::move(L[i]);
        L.resize(w);
    }
}

// Finds the closest spot on the segments of the listed contours, given as segment start and
// fraction along it. On failure out is left untouched; a spot exactly maxDis away does not count.
bool CPathPlanner::FindNearestPoint(const LevelTreeList& list, const Point& q, CandidatePoint& out,
                                    double maxDis) {
    double best = maxDis;
    CandidatePoint p;
    for (const LevelTree& node : list) {
        const Contour& c = m_Layer.m_Contours[node.nIdx];
        if (c.empty()) continue;
        const _BoundBox2& box = c.RefreshBoundBox();
        // Skips a contour whose box, widened by the best distance so far, does not contain q: no
        // segment of it could be closer.
        if (!(double(box.min.x) - best < double(q.x) && double(q.x) < double(box.max.x) + best &&
              double(box.min.y) - best < double(q.y) && double(q.y) < double(box.max.y) + best))
            continue;
        double minDis = best;
        for (std::size_t j = 0; j + 1 < c.size(); ++j) {
            double t = 0;
            const double d = std::sqrt(Dis2P2Line(q, c[j], c[j + 1], t));
            if (d < minDis) {
                minDis = d;
                p.nContourIdx = node.nIdx;
                p.nPointIdx = j;
                p.dPos = t;
            }
        }
        best = minDis;
    }
    ORV_ASSERT(p.dPos >= 0.0 && p.dPos <= 1.0);
    ORV_ASSERT(p.nContourIdx == kTreeRootIdx || best < maxDis);
    if (p.nContourIdx == kTreeRootIdx) return false;
    out.nContourIdx = p.nContourIdx;
    out.nPointIdx = p.nPointIdx;
    out.dPos = p.dPos;
    return true;
}

// Copies the children of the node. Only profiles may contain further contours, so any other child
// must be a leaf.
void CPathPlanner::FindSubContours(LevelTree* node, LevelTreeList& out) {
    for (const LevelTree& ch : node->childs) {
        if (!m_Layer.m_Contours[ch.nIdx].IsProfile()) ORV_ASSERT(ch.childs.empty() && "node.childs.empty()");
        out.push_back(ch);
    }
}

// A hole may join the other contours of its island, an outer profile its direct children. The hole
// itself has to be taken out, as it would otherwise be its own nearest neighbour at distance 0.
LevelTreeList CPathPlanner::BuildJointContourList(const Contour& c, std::size_t idx) {
    ORV_ASSERT(c.IsClosed() && c.IsProfile());
    if (c.m_nContourFlag & CONTOUR_INNER) {
        LevelTreeList list;
        FindSubContours(&m_CurOuterTree, list);
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [idx](const LevelTree& n) { return n.nIdx == idx; }),
                   list.end());
        return list;
    }
    return m_CurOuterTree.childs;
}

// Turns the target loop so that it starts at the joint and shortens both ends by the returned
// length. A return of 0 means the loop is too short to open; it is then left uncut to become a
// path of its own.
long long CPathPlanner::PrepareClosedTarget(CandidatePoint& target) {
    Contour& K = m_Layer.m_Contours[target.nContourIdx];
    K.AdjustHead(target.nPointIdx, target.dPos, double(m_nSnapDis));
    const double LK = K.Len_Quick(double(4 * m_nCutDis));
    // At most an eighth of the loop goes at each end: with m_nCutDis 400, a loop of 800 loses
    // min(100, 200) = 100 per end.
    const long long cut = std::min((long long)(LK / 8), m_nCutDis / 2);
    if (cut < 10) return 0;
    K.Cut(cut, true);
    K.Cut(cut, false);
    return cut;
}

// Absorbs the whole neighbouring hole: the tail is the opened loop, and the head is the single
// point where that loop ends.
void CPathPlanner::Joint_InnerProfile(CandidatePoint& target, Contour& head, Contour& tail) {
    {
        const Contour& K = m_Layer.m_Contours[target.nContourIdx];
        ORV_ASSERT(K.IsClosed() && (K.m_nContourFlag & CONTOUR_INNER));
    }
    const long long cut = PrepareClosedTarget(target);
    if (cut == 0) return;
    Contour& K = m_Layer.m_Contours[target.nContourIdx];
    const bool cross = (m_nPlanFlag & PLAN_JOINT_CROSS) != 0;
    // The head takes the end of the loop opposite to where the tail starts. PLAN_JOINT_CROSS swaps
    // the two, which also reverses the tail.
    head.clear();
    head.push_back(cross ? K.front() : K.back());
    tail = K;
    if (cross) std::reverse(tail.begin(), tail.end());
    // Shortens the far end of the tail so that it stops short of the head point.
    CutOff(tail, cut, false);
    K.clear();
    AssertNoRepeatPath(*this, target.nContourIdx);
}

// Borrows a piece from each end of the neighbouring loop as lead-in and lead-out. A short loop is
// used up completely; a longer one keeps its middle, now open, to be planned later.
void CPathPlanner::Joint_CloseProfile(CandidatePoint& target, Contour& head, Contour& tail) {
    ORV_ASSERT(m_Layer.m_Contours[target.nContourIdx].IsClosed());
    const long long cut = PrepareClosedTarget(target);
    if (cut == 0) return;
    Contour& K = m_Layer.m_Contours[target.nContourIdx];
    // The head is always taken from the end and the tail from the start, so reversing the loop
    // exchanges their sides.
    if (!(m_nPlanFlag & PLAN_JOINT_CROSS)) std::reverse(K.begin(), K.end());
    const long long lim = 4 * (cut + m_nJointExtend);
    const double LK2 = K.Len_Quick(double(lim));
    if (LK2 <= double(lim)) {
        // Splits the short loop into two equal joints with a gap between them. With cut 200,
        // m_nJointExtend 1000 and a length of 2000, the head gets 800, the gap 400 and the tail
        // the remaining 800.
        const long long jointDis = std::min((long long)((LK2 - 2 * cut) / 2), m_nJointExtend);
        if (jointDis <= 9) return;  // too short for a joint piece
        head = CutOff(K, jointDis, false);
        ORV_ASSERT(!head.empty());
        CutOff(K, 2 * cut, false);
        ORV_ASSERT(!K.empty());
        tail = K;
        K.clear();
        AssertNoRepeatPath(*this, target.nContourIdx);
    } else {
        head = CutOff(K, m_nJointExtend, false);
        tail = CutOff(K, m_nJointExtend, true);
        // Trims the middle on both sides, so it does not touch the pieces just taken.
        CutOff(K, 2 * cut, true);
        CutOff(K, 2 * cut, false);
        ORV_ASSERT(K.size() > 1);
    }
}

// Splits an open neighbour at the joint: H keeps the part before it and G the part after it. The
// lead-in comes from the end of H and the lead-out from the start of G.
void CPathPlanner::Joint_Hatch(CandidatePoint& target, Contour& head, Contour& tail) {
    const std::size_t idx = target.nContourIdx;
    Contour G = m_Layer.m_Contours[idx].SplitAt(target.nPointIdx, target.dPos, double(m_nSnapDis));
    // A half at least this long keeps a remainder after its cuts. With m_nCutDis 400 and
    // m_nJointExtend 5000 the limit is 10800, while only 200 + 5000 + 400 = 5600 is removed.
    const long long f = std::max(10000LL, 2 * (m_nCutDis + m_nJointExtend));
    bool hUsed = false, gUsed = false;
    {
        Contour& H = m_Layer.m_Contours[idx];
        if (H.empty()) {
            hUsed = true;
        } else {
            const double g = H.Len_Quick(double(f));
            // A short half goes into the joint entirely, so no stub remains. Below m_nCutDis it
            // shrinks to its far end point.
            if (g < double(f)) {
                if (g < double(m_nCutDis)) {
                    head.assign(1, H.front());
                } else {
                    head = H;
                    CutOff(head, m_nCutDis / 2, false);
                }
                H.clear();
                hUsed = true;
            } else {
                // The order runs from the joint outwards: half a gap, then the joint piece, then a
                // full gap before the part that stays behind.
                CutOff(H, m_nCutDis / 2, false);
                head = CutOff(H, m_nJointExtend, false);
                CutOff(H, m_nCutDis, false);
                ORV_ASSERT(H.size() > 1 && "Can't be empty after cut!");
            }
        }
    }
    if (G.empty()) {
        gUsed = true;
    } else {
        const double m = G.Len_Quick(double(f));
        if (m < double(f)) {
            if (m < double(m_nCutDis)) {
                tail.assign(1, G.back());
            } else {
                tail = G;
                CutOff(tail, m_nCutDis / 2, true);
            }
            gUsed = true;
        } else {
            CutOff(G, m_nCutDis / 2, true);
            tail = CutOff(G, m_nJointExtend, true);
            CutOff(G, m_nCutDis, true);
            ORV_ASSERT(G.size() > 1 && "Can't be empty after cut!");
            // The rest of G becomes a new contour with a node in the current island, which
            // PlanList finds when it collects the rest after the holes. The index is read before
            // the contour is appended.
            m_CurOuterTree.childs.emplace_back(m_Layer.m_Contours.size(), m_CurOuterTree.nLevel + 1);
            m_Layer.m_Contours.push_back(std::move(G));
        }
    }
    if (hUsed && gUsed) AssertNoRepeatPath(*this, idx);
}

// Writes one contour as a path and returns its number of points. Open contours are copied as they
// are or reversed; closed ones are turned to their seam, opened by a gap and perhaps extended by
// joints. The candidate is passed by value because the joint search may move it.
int CPathPlanner::AddPath(CandidatePoint P) {
    const std::size_t c = P.nContourIdx;
    ORV_ASSERT(c < m_Layer.m_Contours.size());
    ORV_ASSERT(!m_Layer.m_Contours[c].empty() && "Can't add empty path!");
    Contour N;
    if (!m_Layer.m_Contours[c].IsClosed()) {
        ORV_ASSERT(P.nPointIdx == 0 || P.nPointIdx == kTreeRootIdx);
        N = m_Layer.m_Contours[c];
        if (P.nPointIdx == kTreeRootIdx) std::reverse(N.begin(), N.end());
    } else {
        const int flag = m_Layer.m_Contours[c].m_nContourFlag;
        // Joint search: a neighbouring contour within reach moves the seam
        // next to it.
        JointType kind = Joint_None;
        CandidatePoint nearP;
        if (m_nJointExtend >= 2 && (flag & CONTOUR_PROFILE)) {
            const Contour& C = m_Layer.m_Contours[c];
            const LevelTreeList list = BuildJointContourList(C, c);
            const Point S = C[P.nPointIdx];
            // The search has two stages: a neighbour may lie up to 20 times m_nJointSearch from
            // the wanted seam, but its chosen vertex must then be within twice m_nJointSearch of
            // this contour. The seam moves only if both succeed.
            if (FindNearestPoint(list, S, nearP, 20.0 * double(m_nJointSearch))) {
                const Contour& K = m_Layer.m_Contours[nearP.nContourIdx];
                // Rounds the spot to the nearer vertex of its segment: a fraction of 0.7 selects
                // the second one, and dPos is set to 1.0 to match further down.
                const Point V = nearP.dPos > 0.5 ? K[nearP.nPointIdx + 1] : K[nearP.nPointIdx];
                const LevelTreeList self{LevelTree(c, 0)};
                CandidatePoint nextP = P;
                if (FindNearestPoint(self, V, nextP, 2.0 * double(m_nJointSearch))) {
                    ORV_ASSERT(nextP.nContourIdx == P.nContourIdx);
                    P.nPointIdx = nextP.nPointIdx;
                    P.dPos = nextP.dPos;
                    nearP.dPos = nearP.dPos > 0.5 ? 1.0 : 0.0;
                    if (!K.IsClosed())
                        kind = Joint_HatchType;
                    else if (K.m_nContourFlag & CONTOUR_PROFILE)
                        kind = Joint_InnerProfileType;
                    else
                        kind = Joint_CloseProfileType;
                    // Pieces of a few micrometres cannot be cut.
                    if (kind != Joint_InnerProfileType && m_nJointExtend <= 9) kind = Joint_None;
                }
            }
        }
        // Works on a copy, since the joint methods may append to m_Contours and the original is
        // cleared at the end.
        N = m_Layer.m_Contours[c];
        N.AdjustHead(P.nPointIdx, P.dPos, 10);
        Contour head, tail;
        if (kind == Joint_InnerProfileType) Joint_InnerProfile(nearP, head, tail);
        if (kind == Joint_CloseProfileType) Joint_CloseProfile(nearP, head, tail);
        if (kind == Joint_HatchType) Joint_Hatch(nearP, head, tail);
        // Taken after the turn but before the gap is cut, so the seam recorded is the real start
        // point on the contour.
        if (N.m_nContourFlag & CONTOUR_PROFILE) m_Seams.push_back(N.front());
        if (!(flag & CONTOUR_RAFT)) {
            const double L = N.Len_Quick(double(3 * m_nCutDis));
            // Removes up to a sixth of the length at each end: with m_nCutDis 400, a loop of 600
            // loses 100 per end. Raft contours stay closed.
            const long long cut = std::min((long long)(L / 6), m_nCutDis / 2);
            if (cut > 10) {
                N.Cut(cut, true);
                N.Cut(cut, false);
            }
        }
        if (kind != Joint_None) {
            if (kind == Joint_HatchType && !head.empty() && !tail.empty()) {
                const Point A = N.front(), E = N.back(), H1 = head.back(), T1 = tail.front();
                // True if the connections A-H1 and E-T1 cross: each line has the end points of the
                // other on opposite sides, or touches one of them.
                const bool cross = Side(A, H1, T1) * Side(A, H1, E) <= 0 &&
                                   Side(E, T1, H1) * Side(E, T1, A) <= 0;
                if (cross != ((m_nPlanFlag & PLAN_JOINT_CROSS) != 0)) {
                    // Swapping the pieces and reversing both makes A connect to the old T1 and E
                    // to the old H1, which changes whether the connections cross.
                    std::swap(head, tail);
                    std::reverse(head.begin(), head.end());
                    std::reverse(tail.begin(), tail.end());
                }
            }
            if (head.empty() && !tail.empty()) {
                // With only one piece, the path comes in along it and the other side is reduced to
                // the point nearest the joint.
                head.assign(tail.rbegin(), tail.rend());
                tail.assign(1, head.back());
            } else if (!head.empty() && tail.empty()) {
                tail.assign(1, head.back());
            }
            // Records how many points were put before and after the contour's own, as the
            // insertions below remove that boundary.
            N.m_JointPoints = {int(head.size()), int(tail.size())};
            N.insert(N.begin(), head.begin(), head.end());
            N.insert(N.end(), tail.begin(), tail.end());
        }
    }
    // Has to be read before N is moved away; the next search for a nearest contour starts here.
    m_CurPos = N.back();
    // An empty contour is the mark of a planned one, which the list filters and the index check
    // for.
    m_Layer.m_Contours[c].clear();
    AssertNoRepeatPath(*this, c);
    const int n = int(N.size());
    m_PathLayer.m_Contours.push_back(std::move(N));
    return n;
}
