/*
 * Offsets integer polygons and lines by walking their vertices, and returns the outlines as they
 * come, with any self-overlaps left in. AddPath stores cleaned copies of the input as nodes and
 * tracks the lowest vertex among the closed polygons. Execute_O uses that vertex to settle
 * orientations, derives the arc and mitre constants from delta, then handles one node at a time.
 * OffsetPoint chooses the join at a vertex, and the Do routines append its points to m_dest. They
 * take their input from members (m_src, m_normals, m_sinA, m_delta, m_sin, m_cos), so these must
 * be set for the current node first.
 */
#include "slice/rawoffset.h"

#include <algorithm>
#include <cmath>

using namespace ClipperLib;

namespace {

constexpr double kPi = 3.141592653589793238;
constexpr double kTwoPi = kPi * 2;
constexpr double kDefArcTolerance = 0.25;

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3, so mirrored input gives mirrored
// output.
cInt Round(double v) { return v < 0 ? static_cast<cInt>(v - 0.5) : static_cast<cInt>(v + 0.5); }

bool NearZero(double v) { return v > -1.0e-20 && v < 1.0e-20; }

}  // namespace

CRawOffsetter::CRawOffsetter(double miterLimit, double arcTolerance)
    : MiterLimit(miterLimit), ArcTolerance(arcTolerance)
{
}

void CRawOffsetter::Clear()
{
    m_nodes.clear();
    // -1 stands for no closed polygon yet; AddPath and FixOrientations both test for it before
    // indexing m_nodes.
    m_lowestNode = -1;
    m_lowestPt = 0;
}

void CRawOffsetter::AddPath(const Path& path, JoinType joinType, EndType endType)
{
    int highI = static_cast<int>(path.size()) - 1;
    if (highI < 0) return;
    Node node{Path(), joinType, endType};

    // Drop the repeated closing point of closed paths and consecutive
    // duplicates; remember the lowest (then leftmost) vertex.
    if (endType == etClosedLine || endType == etClosedPolygon)
        while (highI > 0 && path[0] == path[highI]) --highI;
    node.contour.reserve(highI + 1);
    node.contour.push_back(path[0]);
    // j is the index of the last point kept, k that of the lowest one so far. A larger Y counts as
    // lower.
    int j = 0, k = 0;
    for (int i = 1; i <= highI; ++i) {
        if (node.contour[j] == path[i]) continue;
        ++j;
        node.contour.push_back(path[i]);
        if (path[i].Y > node.contour[k].Y ||
            (path[i].Y == node.contour[k].Y && path[i].X < node.contour[k].X))
            k = j;
    }
    // Fewer than three points left enclose no area. Lines and single points are still kept.
    if (endType == etClosedPolygon && j < 2) return;
    m_nodes.push_back(std::move(node));

    // Only closed polygons compete for the lowest vertex, since it decides the orientation of the
    // polygons.
    if (endType != etClosedPolygon) return;
    const IntPoint& pk = m_nodes.back().contour[k];
    if (m_lowestNode < 0) {
        m_lowestNode = static_cast<int>(m_nodes.size()) - 1;
        m_lowestPt = k;
    } else {
        const IntPoint& ip = m_nodes[m_lowestNode].contour[m_lowestPt];
        if (pk.Y > ip.Y || (pk.Y == ip.Y && pk.X < ip.X)) {
            m_lowestNode = static_cast<int>(m_nodes.size()) - 1;
            m_lowestPt = k;
        }
    }
}

void CRawOffsetter::AddPaths(const Paths& paths, JoinType joinType, EndType endType)
{
    for (const Path& p : paths) AddPath(p, joinType, endType);
}

void CRawOffsetter::FixOrientations()
{
    // When the closed polygon holding the lowest vertex runs clockwise, the
    // whole input is taken as given in the opposite sense and every closed
    // polygon is reversed; closed lines always run counter-clockwise.
    if (m_lowestNode >= 0 && !Orientation(m_nodes[m_lowestNode].contour)) {
        // The reversal changes the stored nodes, so it persists after the call.
        for (Node& n : m_nodes)
            if (n.end == etClosedPolygon || (n.end == etClosedLine && Orientation(n.contour)))
                ReversePath(n.contour);
    } else {
        for (Node& n : m_nodes)
            if (n.end == etClosedLine && !Orientation(n.contour)) ReversePath(n.contour);
    }
}

void CRawOffsetter::Push(double x, double y) { m_dest.emplace_back(Round(x), Round(y)); }

void CRawOffsetter::Execute_O(Paths& solution, double delta)
{
    solution.clear();
    FixOrientations();
    m_delta = delta;

    // With no distance to move, the closed polygons come back oriented but otherwise as stored,
    // and lines give nothing. This also keeps delta out of the divisions below.
    if (NearZero(delta)) {
        solution.reserve(m_nodes.size());
        for (const Node& n : m_nodes)
            if (n.end == etClosedPolygon) solution.push_back(n.contour);
        return;
    }

    // Smallest 1 + cos(turn) that still gets a mitre. A mitre tip lies sqrt(2 / r) * delta from
    // the vertex, so limit 3 gives 2 / 9 = 0.22, and limits up to 2 give 0.5, a tip at twice
    // delta.
    m_miterLim = MiterLimit > 2 ? 2 / (MiterLimit * MiterLimit) : 0.5;
    double y;
    if (ArcTolerance <= 0.0)
        y = kDefArcTolerance;
    else if (ArcTolerance > std::fabs(delta) * kDefArcTolerance)
        y = std::fabs(delta) * kDefArcTolerance;
    else
        y = ArcTolerance;
    // Steps per full circle such that the chord error stays below y.
    double steps = kPi / std::acos(1 - y / std::fabs(delta));
    // Caps the count so that a chord is not shorter than about two units. For delta 100 and y 0.25
    // the count is about 44.4, far below the cap of 314.
    if (steps > std::fabs(delta) * kPi) steps = std::fabs(delta) * kPi;
    m_sin = std::sin(kTwoPi / steps);
    m_cos = std::cos(kTwoPi / steps);
    m_stepsPerRad = steps / kTwoPi;
    // A negative delta turns the arcs the other way round.
    if (delta < 0.0) m_sin = -m_sin;

    solution.reserve(m_nodes.size() * 2);
    for (const Node& node : m_nodes) {
        m_src = &node.contour;
        const Path& src = node.contour;
        const int len = static_cast<int>(src.size());
        // Shrinking makes sense only for an area, so lines and points are skipped for a negative
        // delta.
        if (len == 0 || (delta <= 0 && (len < 3 || node.end != etClosedPolygon))) continue;

        m_dest.clear();
        if (len == 1) {
            if (node.join == jtRound) {
                double X = 1.0, Y = 0.0;
                for (cInt j = 1; j <= static_cast<cInt>(steps); ++j) {
                    Push(src[0].X + X * delta, src[0].Y + Y * delta);
                    double X2 = X;
                    X = X * m_cos - m_sin * Y;
                    Y = X2 * m_sin + Y * m_cos;
                }
            } else {
                // Visits the corners (-1,-1), (1,-1), (1,1), (-1,1), a square of side 2 * delta
                // around the point.
                double X = -1.0, Y = -1.0;
                for (int j = 0; j < 4; ++j) {
                    Push(src[0].X + X * delta, src[0].Y + Y * delta);
                    if (X < 0)
                        X = 1;
                    else if (Y < 0)
                        Y = 1;
                    else
                        X = -1;
                }
            }
            solution.push_back(m_dest);
            continue;
        }

        // Right-hand unit normal of every edge.
        m_normals.clear();
        m_normals.reserve(len);
        auto unitNormal = [](const IntPoint& a, const IntPoint& b) {
            if (a == b) return Normal{0, 0};
            double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
            double f = 1.0 / std::sqrt(dx * dx + dy * dy);
            return Normal{dy * f, -dx * f};
        };
        for (int j = 0; j < len - 1; ++j) m_normals.push_back(unitNormal(src[j], src[j + 1]));
        // A closed path gets the normal of its closing edge; an open one has no such edge and
        // repeats its last normal. len is at least 2 here.
        if (node.end == etClosedLine || node.end == etClosedPolygon)
            m_normals.push_back(unitNormal(src[len - 1], src[0]));
        else
            m_normals.push_back(m_normals[len - 2]);

        if (node.end == etClosedPolygon) {
            int k = len - 1;
            for (int j = 0; j < len; ++j) OffsetPoint(j, k, node.join);
            solution.push_back(m_dest);
        } else if (node.end == etClosedLine) {
            int k = len - 1;
            for (int j = 0; j < len; ++j) OffsetPoint(j, k, node.join);
            solution.push_back(m_dest);
            // A closed line gives two separate outlines, one for each side.
            m_dest.clear();
            // The other side: walk backwards with reversed normals.
            Normal n = m_normals[len - 1];
            // Runs downwards so that m_normals[j - 1] is still the old value when read; the last
            // normal is overwritten first, hence the copy in n.
            for (int j = len - 1; j > 0; --j) m_normals[j] = {-m_normals[j - 1].x, -m_normals[j - 1].y};
            m_normals[0] = {-n.x, -n.y};
            k = 0;
            for (int j = len - 1; j >= 0; --j) OffsetPoint(j, k, node.join);
            solution.push_back(m_dest);
        } else {
            // An open path gives one outline: along one side, round the end cap, back along the
            // other side and round the start cap.
            int k = 0;
            for (int j = 1; j < len - 1; ++j) OffsetPoint(j, k, node.join);

            if (node.end == etOpenButt) {
                int j = len - 1;
                Push(src[j].X + m_normals[j].x * delta, src[j].Y + m_normals[j].y * delta);
                Push(src[j].X - m_normals[j].x * delta, src[j].Y - m_normals[j].y * delta);
            } else {
                int j = len - 1;
                k = len - 2;
                // The flipped normal makes the cap a join with a half turn: sine 0 and cosine -1
                // give the angle pi. DoSquare then reaches delta beyond the end, and DoRound draws
                // a half circle.
                m_sinA = 0;
                m_normals[j] = {-m_normals[j].x, -m_normals[j].y};
                if (node.end == etOpenSquare)
                    DoSquare(j, k);
                else
                    DoRound(j, k);
            }

            for (int j = len - 1; j > 0; --j) m_normals[j] = {-m_normals[j - 1].x, -m_normals[j - 1].y};
            // m_normals[1] already holds the negated first normal, so this restores the original
            // one and sets up the half turn for the start cap.
            m_normals[0] = {-m_normals[1].x, -m_normals[1].y};

            k = len - 1;
            for (int j = k - 1; j > 0; --j) OffsetPoint(j, k, node.join);

            if (node.end == etOpenButt) {
                Push(src[0].X - m_normals[0].x * delta, src[0].Y - m_normals[0].y * delta);
                Push(src[0].X + m_normals[0].x * delta, src[0].Y + m_normals[0].y * delta);
            } else {
                m_sinA = 0;
                if (node.end == etOpenSquare)
                    DoSquare(0, 1);
                else
                    DoRound(0, 1);
            }
            solution.push_back(m_dest);
        }
    }
    m_src = nullptr;
}

void CRawOffsetter::OffsetPoint(int j, int& k, JoinType join)
{
    const Path& src = *m_src;
    const Normal& nk = m_normals[k];
    const Normal& nj = m_normals[j];
    // Cross product of two unit normals, which is the sine of the turn at the vertex.
    m_sinA = nk.x * nj.y - nj.x * nk.y;
    // The two offset points would lie less than about one unit apart, so one is enough. The early
    // return leaves k alone: the next vertex is compared with the same older edge, and slight
    // bends add up until they earn a join.
    if (std::fabs(m_sinA * m_delta) < 1.0) {
        double cosA = nk.x * nj.x + nj.y * nk.y;
        if (cosA > 0) {  // almost straight on
            Push(src[j].X + nk.x * m_delta, src[j].Y + nk.y * m_delta);
            return;
        }
        // else almost a reversal: handled as a full turn below
    } else if (m_sinA > 1.0) {
        m_sinA = 1.0;
    } else if (m_sinA < -1.0) {
        m_sinA = -1.0;
    }

    // Opposite signs mean that the offset edges cross. The detour through the vertex leaves a loop
    // in the outline.
    if (m_sinA * m_delta < 0) {
        // Concave on the offset side: dip back to the vertex.
        Push(src[j].X + nk.x * m_delta, src[j].Y + nk.y * m_delta);
        m_dest.push_back(src[j]);
        Push(src[j].X + nj.x * m_delta, src[j].Y + nj.y * m_delta);
    } else {
        switch (join) {
        case jtMiter: {
            // 1 + cos(turn): 2 when straight on, 1 at a right angle, near 0 at a reversal, where
            // the mitre tip would run off to infinity.
            double r = 1 + (nj.x * nk.x + nj.y * nk.y);
            if (r >= m_miterLim)
                DoMiter(j, k, r);
            else
                DoSquare(j, k);
            break;
        }
        case jtSquare: DoSquare(j, k); break;
        case jtRound: DoRound(j, k); break;
        }
    }
    k = j;
}

void CRawOffsetter::DoSquare(int j, int k)
{
    const IntPoint& p = (*m_src)[j];
    const Normal& nk = m_normals[k];
    const Normal& nj = m_normals[j];
    // Extending both offset edges by delta * tan(turn / 4) puts the flat cut exactly delta from
    // the vertex. At a right angle with delta 100 that is 41.4.
    double dx = std::tan(std::atan2(m_sinA, nk.x * nj.x + nk.y * nj.y) / 4);
    Push(p.X + m_delta * (nk.x - nk.y * dx), p.Y + m_delta * (nk.y + nk.x * dx));
    Push(p.X + m_delta * (nj.x + nj.y * dx), p.Y + m_delta * (nj.y - nj.x * dx));
}

void CRawOffsetter::DoMiter(int j, int k, double r)
{
    const IntPoint& p = (*m_src)[j];
    // The summed normals have length sqrt(2 * r), so dividing by r lands on the crossing of the
    // offset edges. For normals (1,0) and (0,1), r is 1 and delta 100 gives the tip (100,100).
    double q = m_delta / r;
    Push(p.X + (m_normals[k].x + m_normals[j].x) * q, p.Y + (m_normals[k].y + m_normals[j].y) * q);
}

void CRawOffsetter::DoRound(int j, int k)
{
    const IntPoint& p = (*m_src)[j];
    const Normal& nk = m_normals[k];
    const Normal& nj = m_normals[j];
    double a = std::atan2(m_sinA, nk.x * nj.x + nk.y * nj.y);
    // Only the size of the angle counts, as m_sin carries the direction. At 7.07 steps per radian
    // a right angle takes 11 steps; the minimum of 1 keeps the starting point.
    int steps = std::max(static_cast<int>(Round(m_stepsPerRad * std::fabs(a))), 1);

    double X = nk.x, Y = nk.y, X2;
    for (int i = 0; i < steps; ++i) {
        Push(p.X + X * m_delta, p.Y + Y * m_delta);
        X2 = X;
        X = X * m_cos - m_sin * Y;
        Y = X2 * m_sin + Y * m_cos;
    }
    // Ends on the exact normal of the next edge, so rounding of the step count and drift in the
    // repeated rotation do not shift that edge.
    Push(p.X + nj.x * m_delta, p.Y + nj.y * m_delta);
}
