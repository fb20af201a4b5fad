// Ordering contours into paths: nearest contour first, seams, seam gaps,
// group order by option bits, joints, and the index against the plain scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "fill/PathPlanner.h"

namespace {

using Pt = _Point2<long long>;
using Pts = std::vector<Pt>;

// Closed loop: the first point is repeated at the end, so a square has five points. With ccw false
// the same corners run clockwise, which is how the tests describe a hole.
Contour Square(long long x0, long long y0, long long x1, long long y1, int flag, bool ccw = true) {
    Contour c;
    if (ccw)
        c.assign({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    else
        c.assign({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
    c.m_nContourFlag = flag;
    return c;
}

// Takes the points as they stand and closes nothing. A caller that wants a closed outline has to
// repeat the first point itself, as the notch in SeamOptions does.
Contour Line(Pts pts, int flag) {
    Contour c;
    c.assign(pts.begin(), pts.end());
    c.m_nContourFlag = flag;
    return c;
}

// The contours come in by value, so one list can feed two planners although planning empties the
// contours of its layer. The fixed seed keeps runs repeatable; a test that needs another one has
// to call SetRandomSeed after this.
void Prepare(CPathPlanner& p, std::vector<Contour> cs, uint32_t flags, long long joint, Pt pos) {
    p.m_Layer.m_Contours = std::move(cs);
    p.m_Layer.m_dHeight = 0.4;
    p.m_Layer.m_dThick = 0.2;
    p.m_nPlanFlag = flags;
    p.m_nJointExtend = joint;
    p.m_CurPos = pos;
    p.SetRandomSeed(1);
}

// Views a contour as its bare points, so that ASSERT_EQ compares coordinates alone; joint points
// need a check of their own.
const Pts& P(const Contour& c) { return c; }

TEST(Planner, ConcentricLoopsNearestFirstWithSeamGaps) {
    CPathPlanner p;
    // The inner loop is listed first on purpose: the outer one may come out first only because it
    // is nearer. From (21000, -1000) its corner (20000, 0) is about 1.4 mm away, the inner corner
    // (18000, 2000) about 4.2 mm.
    Prepare(p, {Square(2000, 2000, 18000, 18000, CONTOUR_SHELL), Square(0, 0, 20000, 20000, CONTOUR_PROFILE)},
          1, 0, Pt(21000, -1000));
    p.Plan_V3();
    ASSERT_EQ(p.m_PathLayer.m_Contours.size(), 2u);
    // Outer first, seam at (20000, 0), opened by 250 um on each side.
    const Contour& a = p.m_PathLayer.m_Contours[0];
    EXPECT_EQ(a.m_nContourFlag & CONTOUR_PROFILE, CONTOUR_PROFILE);
    // A counter-clockwise loop leaves (20000, 0) upwards along x = 20000 and returns along y = 0.
    // The 250 um gap therefore moves the start to y = 250 and the end to x = 19750.
    EXPECT_EQ(a.front(), Pt(20000, 250));
    EXPECT_EQ(a.back(), Pt(19750, 0));
    // The seam is recorded at the corner itself, not at either end of the opened path.
    EXPECT_EQ(p.m_Seams, (Pts{{20000, 0}}));
    // The inner loop starts at its vertex nearest to (19750, 0).
    const Contour& b = p.m_PathLayer.m_Contours[1];
    EXPECT_EQ(b.front(), Pt(18000, 2250));
    EXPECT_EQ(b.back(), Pt(17750, 2000));
    EXPECT_EQ(p.m_CurPos, b.back());
    EXPECT_DOUBLE_EQ(p.m_PathLayer.m_dHeight, 0.4);
    EXPECT_DOUBLE_EQ(p.m_PathLayer.m_dThick, 0.2);
    EXPECT_EQ(p.m_PathLayer.m_Contours[1].GetBoundBox().min.x, 2000);
    // Planned contours keep their slots without points.
    EXPECT_TRUE(p.m_Layer.m_Contours[0].empty());
    EXPECT_TRUE(p.m_Layer.m_Contours[1].empty());
    // These are positions in the input list, so they don't tell the order in which the contours
    // were laid.
    EXPECT_EQ(p.m_AddedIdx, (std::set<size_t>{0, 1}));
}

TEST(Planner, SeamOptions) {
    // Option 16: the seam goes to the vertex nearest the previous seam.
    CPathPlanner p;
    // The start position lies beside (20000, 0), while the previous seam (500, 19000) is about 1.1
    // mm from (0, 20000). Only a choice by the previous seam gives the expected corner.
    Prepare(p, {Square(0, 0, 20000, 20000, CONTOUR_PROFILE)}, 16, 0, Pt(21000, -1000));
    p.m_PrevSeams = {{500, 19000}};
    p.Plan_V3();
    EXPECT_EQ(p.m_Seams, (Pts{{0, 20000}}));

    // Option 9 prefers right turns: on this counter-clockwise outline the
    // reflex corner (10000, 9000) is the only one.
    CPathPlanner q;
    Contour notch = Line({{0, 0}, {20000, 0}, {20000, 20000}, {10000, 9000}, {0, 20000}, {0, 0}},
                         CONTOUR_PROFILE);
    // Planning starts exactly on the vertex (0, 0), so a choice by distance alone would put the
    // seam there and not in the notch.
    Prepare(q, {notch}, 9, 0, Pt(0, 0));
    q.Plan_V3();
    EXPECT_EQ(q.m_Seams, (Pts{{10000, 9000}}));
}

TEST(Planner, RandomSpreadFollowsTheSeed) {
    // The outline is a 32-gon around the start position, so its vertices are all about equally far
    // and distance favours none of them.
    auto seamWith = [](uint32_t seed) {
        Contour c;
        for (int i = 0; i < 32; ++i)
            c.emplace_back((long long)(10000 * std::cos(i * M_PI / 16)),
                           (long long)(10000 * std::sin(i * M_PI / 16)));
        c.push_back(c.front());
        c.m_nContourFlag = CONTOUR_PROFILE;
        CPathPlanner p;
        Prepare(p, {c}, 32, 0, Pt(0, 0));
        // Replaces the seed 1 that Prepare has just set; this must stay before Plan_V3 to have an
        // effect.
        p.SetRandomSeed(seed);
        p.Plan_V3();
        return p.m_Seams.at(0);
    };
    // The same seed must repeat its seam. Different seeds may coincide, so below ten of them only
    // have to give at least three different seams.
    EXPECT_EQ(seamWith(5), seamWith(5));
    std::set<std::pair<long long, long long>> seams;
    for (uint32_t s = 1; s <= 10; ++s) seams.insert({seamWith(s).x, seamWith(s).y});
    EXPECT_GT(seams.size(), 2u);
}

TEST(Planner, OpenPathsAndGroupOrder) {
    const Contour support = Line({{50000, 0}, {60000, 0}}, CONTOUR_SUPPORT);
    const Contour raft = Line({{50000, 5000}, {60000, 5000}}, CONTOUR_RAFT);
    const Contour shell = Square(0, 0, 10000, 10000, CONTOUR_PROFILE);
    // A hatch whose last point is nearer is entered at its end; an open
    // profile only at its first point.
    const Contour hatch = Line({{30000, 0}, {20000, 0}}, CONTOUR_SHELL | CONTOUR_HATCH);
    const Contour openProfile = Line({{40000, 30000}, {11000, 11000}}, CONTOUR_PROFILE);
    struct Case {
        uint32_t flags;
        // Expected first point of each path in output order. It shows both which contour was taken
        // and from which end: (60000, 0) means that the support line was entered at its last
        // point. Bit 0x40 moves support and raft to the front, while the other three keep their
        // order.
        std::vector<Pt> firstPoints;
    } cases[] = {
        {1, {{10000, 250}, {20000, 0}, {40000, 30000}, {50000, 5000}, {60000, 0}}},
        {1 | 0x40, {{50000, 0}, {60000, 5000}, {10000, 250}, {20000, 0}, {40000, 30000}}},
    };
    for (const Case& c : cases) {
        CPathPlanner p;
        // In the first case the nearest ends decide: shell corner (10000, 0) at about 2.8 mm, then
        // from (9750, 0) the hatch end (20000, 0) at 10.25 mm. The open profile's last point
        // (11000, 11000) would be about 11.1 mm away. From the hatch's far end the support line is
        // nearer than the open profile's first point, but support and raft wait until the rest is
        // done.
        Prepare(p, {shell, hatch, openProfile, support, raft}, c.flags, 0, Pt(12000, -2000));
        p.Plan_V3();
        ASSERT_EQ(p.m_PathLayer.m_Contours.size(), c.firstPoints.size()) << c.flags;
        for (size_t i = 0; i < c.firstPoints.size(); ++i)
            EXPECT_EQ(p.m_PathLayer.m_Contours[i].front(), c.firstPoints[i]) << c.flags << " " << i;
    }
}

TEST(Planner, InfillFirstLaysAboutTwentyMillimetres) {
    std::vector<Contour> cs = {Square(0, 0, 100000, 100000, CONTOUR_PROFILE)};
    for (int i = 0; i < 8; ++i)
        cs.push_back(Line({{1000, 1000 + i * 1000LL}, {9000, 1000 + i * 1000LL}}, CONTOUR_SHELL));
    CPathPlanner p;
    // After two lines only 16 mm are laid, so a third is still due and brings the total to 24 mm.
    // In the checks below a path of two points is a line, since the opened profile has more.
    Prepare(p, cs, 1 | 0x200, 0, Pt(0, 0));
    p.Plan_V3();
    ASSERT_EQ(p.m_PathLayer.m_Contours.size(), 9u);
    // Three 8 mm lines pass 20 mm; then the profile and the rest.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.m_PathLayer.m_Contours[size_t(i)].size(), 2u) << i;
    EXPECT_TRUE(p.m_PathLayer.m_Contours[3].m_nContourFlag & CONTOUR_PROFILE);
}

TEST(Planner, EmptyLayer) {
    for (bool start : {false, true}) {
        CPathPlanner p;
        Prepare(p, {}, 1, 5000, Pt(7, 8));
        // A set start position replaces the current one even when there is nothing to plan;
        // without it the position stays where it was.
        if (start) p.m_StartPos = Pt(100, 200);
        p.Plan_V3();
        EXPECT_TRUE(p.m_PathLayer.m_Contours.empty());
        EXPECT_EQ(p.m_CurPos, start ? Pt(100, 200) : Pt(7, 8));
        CPathPlanner q;
        // A contour without points is a different case from an empty list: it has a slot in the
        // layer but must not produce a path.
        Prepare(q, {Contour()}, 1, 5000, Pt(7, 8));
        q.Plan_V2();
        EXPECT_TRUE(q.m_PathLayer.m_Contours.empty());
    }
}

TEST(Planner, InnerProfileJointAbsorbsTheHole) {
    CPathPlanner p;
    Prepare(p,
          {Square(0, 0, 20000, 20000, CONTOUR_PROFILE),
           Square(500, 500, 19500, 19500, CONTOUR_PROFILE, false)},
          1, 5000, Pt(21000, -1000));
    p.Plan_V3();
    ASSERT_EQ(p.m_PathLayer.m_Contours.size(), 1u);
    const Contour& path = p.m_PathLayer.m_Contours[0];
    // Joining the hole leaves one path with two joint entries, and the hole's slot is emptied and
    // counted as planned, although it has no path of its own.
    ASSERT_EQ(path.m_JointPoints.size(), 2u);
    EXPECT_EQ(path.m_JointPoints[0], 1);
    EXPECT_GT(path.m_JointPoints[1], 3);
    EXPECT_TRUE(p.m_Layer.m_Contours[1].empty());
    EXPECT_EQ(p.m_AddedIdx, (std::set<size_t>{0, 1}));
    // The joint target's corner is the hole's (19500, 500); the seam moved
    // onto the outer loop beside it.
    ASSERT_EQ(p.m_Seams.size(), 1u);
    const Pt s = p.m_Seams[0];
    // Both points are 500 um from the hole's corner (19500, 500), one straight down on y = 0 and
    // one straight across on x = 20000, so either is accepted.
    EXPECT_TRUE(s == Pt(19500, 0) || s == Pt(20000, 500)) << s.x << "," << s.y;
    // Both loops' points are in the one path: the hole's side x = 500.
    EXPECT_NE(std::find_if(path.begin(), path.end(), [](const Pt& q) { return q.x == 500; }), path.end());
}

TEST(Planner, HatchAndShellJoints) {
    // A hatch ending near the outer corner, and a closed inner shell.
    for (uint32_t cross : {0u, 0x80u}) {
        CPathPlanner p;
        Prepare(p,
              {Square(0, 0, 40000, 40000, CONTOUR_PROFILE),
               Line({{39500, 500}, {20000, 500}, {20000, 20000}}, CONTOUR_SHELL | CONTOUR_HATCH)},
              1 | cross, 5000, Pt(41000, -1000));
        p.Plan_V3();
        // The number of paths is left open here. What must hold is that the first path carries a
        // joint and that no input contour keeps points.
        ASSERT_GE(p.m_PathLayer.m_Contours.size(), 1u);
        const Contour& path = p.m_PathLayer.m_Contours[0];
        ASSERT_EQ(path.m_JointPoints.size(), 2u) << cross;
        size_t points = 0;
        for (const Contour& c : p.m_PathLayer.m_Contours) points += c.size();
        // The outer square alone has five points, so a larger total means that joining added
        // points to the output.
        EXPECT_GT(points, 5u);
        for (const Contour& c : p.m_Layer.m_Contours) EXPECT_TRUE(c.empty());
    }
    {
        CPathPlanner p;
        Prepare(p,
              {Square(0, 0, 40000, 40000, CONTOUR_PROFILE),
               Square(500, 500, 39500, 39500, CONTOUR_SHELL)},
              1, 5000, Pt(41000, -1000));
        p.Plan_V3();
        // A long shell keeps its own path after giving the joint pieces.
        ASSERT_EQ(p.m_PathLayer.m_Contours.size(), 2u);
        const Contour& path = p.m_PathLayer.m_Contours[0];
        ASSERT_EQ(path.m_JointPoints.size(), 2u);
        // Here the two joint entries coincide, unlike those of the absorbed hole, which lie apart.
        EXPECT_EQ(path.m_JointPoints[0], path.m_JointPoints[1]);
    }
}

// Random layers: islands of an outer profile with an inner shell, an
// optional hole and hatch lines, planned with random options.
std::vector<Contour> RandomLayer(std::mt19937& rng) {
    std::uniform_int_distribution<int> islands(1, 6), hatches(0, 8), coin(0, 1), size(8, 30);
    std::vector<Contour> cs;
    const int n = islands(rng);
    for (int k = 0; k < n; ++k) {
        const long long s = size(rng) * 1000LL;
        // Three islands to a row at a pitch of 40 mm. The largest is 30 mm wide and may be shifted
        // by 3 mm, so at least 7 mm stay between neighbours and islands never overlap.
        const long long ox = (k % 3) * 40000LL + coin(rng) * 3000, oy = (k / 3) * 40000LL;
        auto sq = [&](long long a, long long b, int flag, bool ccw) {
            Contour c = Square(ox + a, oy + a, ox + b, oy + b, flag, ccw);
            // Start at a random corner.
            c.pop_back();
            // The closing point is dropped before the rotation and added again after it; otherwise
            // the repeated corner would end up in the middle of the loop. The two coins give an
            // offset of 0 to 3, one for each corner.
            std::rotate(c.begin(), c.begin() + coin(rng) + 2 * coin(rng), c.end());
            c.push_back(c.front());
            return c;
        };
        cs.push_back(sq(0, s, CONTOUR_PROFILE, true));
        const long long w = 400 + coin(rng) * 300;
        cs.push_back(sq(w, s - w, CONTOUR_SHELL, true));
        // The hole spans the middle third of the island, from s/3 to 2s/3, which keeps it clear of
        // the shell even on the smallest island of 8 mm.
        const long long hole = s / 6;
        if (coin(rng)) cs.push_back(sq(s / 2 - hole, s / 2 + hole, CONTOUR_PROFILE, false));
        const int h = hatches(rng);
        for (int i = 0; i < h; ++i) {
            const long long y = oy + w + 300 + i * 300;
            // Rows stop 200 um short of the hole's lower side, whether or not a hole was drawn.
            // With s = 8000 and w = 400 they start at 700 and the limit is 2467, so at most six
            // rows fit, the last at 2200.
            if (y >= oy + s / 2 - hole - 200) break;
            Contour l = Line({{ox + w + 300, y}, {ox + s - w - 300, y}}, CONTOUR_SHELL | CONTOUR_HATCH);
            if (coin(rng)) std::reverse(l.begin(), l.end());
            cs.push_back(l);
        }
    }
    // Lies outside all islands and gives every layer a support path, so that the group order bit
    // 0x40 has something to move.
    cs.push_back(Line({{-5000, -5000}, {-1000, -5000}}, CONTOUR_SUPPORT));
    // Takes away the nesting order in which the contours were made, so the planner cannot lean on
    // it.
    std::shuffle(cs.begin(), cs.end(), rng);
    return cs;
}

TEST(Planner, RandomLayersIndexMatchesPlainScan) {
    std::mt19937 rng(99);
    const uint32_t seamOptions[] = {1, 5, 9, 16, 32};
    size_t joined = 0;
    for (int iter = 0; iter < 150; ++iter) {
        const std::vector<Contour> cs = RandomLayer(rng);
        // The different divisors mix the options. Iteration 21, for example, gets seam option 5
        // with 0x40 and 0x200, and being odd it runs Plan_V3 with a joint length of 5000.
        const uint32_t flags = seamOptions[iter % 5] | (iter % 3 == 0 ? 0x40 : 0) |
                               (iter % 4 == 0 ? 0x80 : 0) | (iter % 7 == 0 ? 0x200 : 0);
        const long long joint = iter % 2 ? 5000 : 0;
        const Pt pos((long long)(rng() % 100000), (long long)(rng() % 100000));
        CPathPlanner a, b;
        Prepare(a, cs, flags, joint, pos);
        // Both planners get equal input and, through Prepare, the same seed. With option 32 the
        // results can agree only if both draw their random numbers in the same order.
        Prepare(b, cs, flags, joint, pos);
        a.m_PrevSeams = b.m_PrevSeams = {{1000, 1000}, {41000, 500}};
        a.m_nIndexMinList = 0;  // index on every list, however short
        b.m_bLinearSearch = true;
        if (iter % 2) {
            a.Plan_V3();
            b.Plan_V3();
        } else {
            a.Plan_V2();
            b.Plan_V2();
        }
        // Has to stop the test on a mismatch, because the loop below uses the same index in both
        // path lists.
        ASSERT_EQ(a.m_PathLayer.m_Contours.size(), b.m_PathLayer.m_Contours.size()) << iter;
        for (size_t i = 0; i < a.m_PathLayer.m_Contours.size(); ++i) {
            ASSERT_EQ(P(a.m_PathLayer.m_Contours[i]), P(b.m_PathLayer.m_Contours[i])) << iter << " " << i;
            EXPECT_EQ(a.m_PathLayer.m_Contours[i].m_JointPoints, b.m_PathLayer.m_Contours[i].m_JointPoints);
            joined += !a.m_PathLayer.m_Contours[i].m_JointPoints.empty();
        }
        EXPECT_EQ(a.m_Seams, b.m_Seams);
        EXPECT_EQ(a.m_CurPos, b.m_CurPos);
        // Everything was planned; a path per planned contour at most.
        for (const Contour& c : a.m_Layer.m_Contours) EXPECT_TRUE(c.empty()) << iter;
        EXPECT_LE(a.m_PathLayer.m_Contours.size(), a.m_AddedIdx.size());
    }
    EXPECT_GT(joined, 50u);  // the layers exercise the joints
}

TEST(Planner, NearestContourIndexEqualsScan) {
    std::mt19937 rng(3);
    for (int iter = 0; iter < 100; ++iter) {
        CPathPlanner p;
        std::uniform_int_distribution<long long> c(-20, 20);
        const int n = 1 + int(rng() % 60);
        for (int i = 0; i < n; ++i) {
            // Coarse coordinates make equal distances common.
            const long long x = c(rng) * 1000, y = c(rng) * 1000, d = (1 + rng() % 4) * 1000;
            if (rng() % 3 == 0)
                p.m_Layer.m_Contours.push_back(Line({{x, y}, {x + d, y}}, rng() % 2 ? CONTOUR_PROFILE : 0));
            else
                p.m_Layer.m_Contours.push_back(Square(x, y, x + d, y + d, 0));
        }
        // The list is shuffled so that a position in it differs from a contour index. Find reports
        // list positions, the plain scan contour indices, and list[pos].nIdx translates between
        // them.
        LevelTreeList list;
        for (int i = 0; i < n; ++i) list.emplace_back(size_t(i), 1);
        std::shuffle(list.begin(), list.end(), rng);
        CNearContourIndex index(p.m_Layer, list);
        // Only this copy shrinks during the queries. The original list stays whole, so the
        // positions that the index reports keep their meaning.
        LevelTreeList plain = list;
        for (int q = 0; q < n; ++q) {
            const Pt at(c(rng) * 1300, c(rng) * 1300);
            const CandidatePoint want = p.FindNearestContour(plain, at);
            size_t pos;
            double d;
            // Each round takes one contour out of play and there are n rounds, so every query
            // still has something to find. Only the query after the loop must fail.
            ASSERT_TRUE(index.Find(at, pos, d));
            // With equal distances the index must settle on the same contour as the scan, not just
            // on one equally near.
            ASSERT_EQ(list[pos].nIdx, want.nContourIdx) << iter << " " << q;
            EXPECT_EQ(d, want.score);
            // Drop the answer from both, or empty its contour.
            if (q % 2) {
                index.Remove(pos);
                p.RemoveContourFromList(plain, list[pos].nIdx);
            } else {
                // Here the entry stays in both lists and only the shared layer changes, as happens
                // when a contour is planned. The index was built earlier and must still pass over
                // the emptied contour.
                p.m_Layer.m_Contours[list[pos].nIdx].clear();
            }
        }
        size_t pos;
        double d;
        EXPECT_FALSE(index.Find(Pt(0, 0), pos, d));
    }
}

}  // namespace

namespace {

// Points come out oldest layer first. A layer without seams counts as a layer too: adding the
// empty one pushes out (2, 2) and (3, 3) and leaves only (4, 4).
TEST(Planner, SeamHistoryKeepsTwoLayers) {
    CSeamHistory h;
    h.AddLayer({{1, 1}});
    h.AddLayer({{2, 2}, {3, 3}});
    EXPECT_EQ(h.Points(), (Pts{{1, 1}, {2, 2}, {3, 3}}));
    h.AddLayer({{4, 4}});
    EXPECT_EQ(h.Points(), (Pts{{2, 2}, {3, 3}, {4, 4}}));
    h.AddLayer({});
    EXPECT_EQ(h.Points(), (Pts{{4, 4}}));
}

}  // namespace
