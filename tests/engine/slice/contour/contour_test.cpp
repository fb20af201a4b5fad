// Contour measures, point tests and simplifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "slice/path.h"
#include "testcontours.h"

namespace {

using namespace contourtest;

// The contour comes in by value, so the caller's copy stays as it was. Reversing swaps two equal
// end points on a closed contour, so it stays closed and only its winding flips.
Contour Reversed(Contour c) {
    std::reverse(c.begin(), c.end());
    return c;
}

// Coordinates are in micrometres, while the cached measures are in millimetres: a side of 10000
// gives 10 x 10 = 100 for the area and 4 x 10 = 40 for the length. The sign of the area carries
// the winding, with direction 0 for positive and 1 for negative.
TEST(ContourMeasure, SquareAreaDirectionAndHoleBit) {
    Contour ccw = Square(0, 0, 10000);
    ccw.UpdateContourData();
    EXPECT_DOUBLE_EQ(ccw.m_dArea, 100.0);
    EXPECT_EQ(ccw.m_nDirection, 0);
    EXPECT_EQ(ccw.m_nContourFlag & CONTOUR_INNER, 0);
    EXPECT_DOUBLE_EQ(ccw.m_dLength, 40.0);
    EXPECT_EQ(ccw.GetBoundBox(), _BoundBox2(Pt(0, 0), Pt(10000, 10000)));

    Contour cw = Reversed(Square(0, 0, 10000));
    cw.UpdateContourData();
    EXPECT_DOUBLE_EQ(cw.m_dArea, -100.0);
    EXPECT_EQ(cw.m_nDirection, 1);
    EXPECT_NE(cw.m_nContourFlag & CONTOUR_INNER, 0);

    // The hole bit is sticky: turning the contour back does not clear it.
    std::reverse(cw.begin(), cw.end());
    cw.UpdateContourData();
    EXPECT_DOUBLE_EQ(cw.m_dArea, 100.0);
    EXPECT_EQ(cw.m_nDirection, 0);
    EXPECT_NE(cw.m_nContourFlag & CONTOUR_INNER, 0);
}

TEST(ContourMeasure, DegenerateAndOpenContours) {
    // The walk out and back is closed but encloses nothing. Its area of 0 counts as direction 0,
    // whereas an open contour gets -1.
    Contour spike = Make({{0, 0}, {5000, 0}, {0, 0}});
    spike.UpdateContourData();
    EXPECT_EQ(spike.m_dArea, 0.0);
    EXPECT_EQ(spike.m_nDirection, 0);

    Contour line = Make({{0, 0}, {3000, 4000}});
    line.m_dArea = 7.0;  // stale cache must stay untouched
    line.UpdateContourData();
    EXPECT_EQ(line.m_nDirection, -1);
    EXPECT_EQ(line.m_dArea, 7.0);
    EXPECT_DOUBLE_EQ(line.m_dLength, 5.0);
    EXPECT_DOUBLE_EQ(line.Len(), 5000.0);
    // With a length of 5000 above the limit of 1000, the result is only a marker that the limit
    // was passed, not the length. Under a limit of 6000 the exact length comes back, in
    // micrometres like Len().
    EXPECT_EQ(line.Len_Quick(1000), 10001.0);
    EXPECT_DOUBLE_EQ(line.Len_Quick(6000), 5000.0);

    // A cached area is used unless asked to recompute; an area of 0 is
    // always recomputed.
    Contour sq = Square(0, 0, 10000);
    sq.m_dArea = 3.0;
    EXPECT_EQ(sq.GetArea_Double(false), 3.0);
    EXPECT_DOUBLE_EQ(sq.GetArea_Double(true), 100.0);
    Contour flat = Make({{0, 0}, {1000, 0}, {2000, 0}, {0, 0}});
    EXPECT_EQ(flat.GetArea_Double(false), 0.0);
}

TEST(ContourPointTest, InsideOutsideAndBoxEdge) {
    // The same points run against both windings, so the answer must not depend on direction. The
    // open contour has the same four corners but no closing repeat, and it contains none of the
    // points.
    Contour sq = Square(0, 0, 10000);
    Contour hole = Reversed(Square(0, 0, 10000));
    Contour open = Make({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}});
    struct Case {
        Pt p;
        bool inside;
    } cases[] = {
        {{5000, 5000}, true},   {{1, 1}, true},          {{9999, 9999}, true},
        {{0, 5000}, false},     {{5000, 10000}, false},  {{10000, 5000}, false},
        {{-1, 5000}, false},    {{5000, 10001}, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(sq.IsInContour(k.p), k.inside) << k.p.x << "," << k.p.y;
        EXPECT_EQ(hole.IsInContour(k.p), k.inside) << k.p.x << "," << k.p.y;
        EXPECT_FALSE(open.IsInContour(k.p));
    }
    // Concave outline: the notch is outside.
    Contour u = Make({{0, 0}, {9000, 0}, {9000, 9000}, {6000, 9000}, {6000, 3000},
                      {3000, 3000}, {3000, 9000}, {0, 9000}, {0, 0}});
    // This point is within the bounding box but in the notch, which spans x 3000 to 6000 above y
    // 3000. The last point below has the same x but lies in the bar under the notch.
    EXPECT_FALSE(u.IsInContour({4500, 6000}));
    EXPECT_TRUE(u.IsInContour({1500, 6000}));
    EXPECT_TRUE(u.IsInContour({4500, 1500}));
}

TEST(ContourPointTest, NearestVertex) {
    Contour sq = Square(0, 0, 10000);
    std::size_t idx = 99;
    EXPECT_DOUBLE_EQ(sq.MinDisVertex2Point({10000, 10300}, 500, idx), 300.0);
    EXPECT_EQ(idx, 2u);
    // First of equally near vertices wins.
    idx = 99;
    // Vertex 0 and the closing repeat at index 4 are the same point, both 100 away, so index 0
    // must be reported.
    EXPECT_DOUBLE_EQ(sq.MinDisVertex2Point({100, 0}, 500, idx), 100.0);
    EXPECT_EQ(idx, 0u);
    idx = 99;
    // When no vertex is nearer than the limit, the result is 2147483647 and idx keeps its value.
    // The limit itself is excluded: (10000, 10500) is exactly 500 from a corner and still fails.
    EXPECT_EQ(sq.MinDisVertex2Point({5000, 5000}, 500, idx), 2147483647.0);
    EXPECT_EQ(sq.MinDisVertex2Point({10000, 10500}, 500, idx), 2147483647.0);  // not closer
    EXPECT_EQ(sq.MinDisVertex2Point({90000, 90000}, 500, idx), 2147483647.0);
    EXPECT_EQ(idx, 99u);
}

TEST(ContourGeometry, SegmentDistanceAndLineIntersection) {
    double t = -1;
    // The result is the squared distance, and t is clamped to the segment. From (-30, 40) the
    // nearest point is the start, so 900 + 1600 = 2500 with t = 0.
    EXPECT_DOUBLE_EQ(Dis2P2Line({-30, 40}, {0, 0}, {1000, 0}, t), 2500.0);
    EXPECT_EQ(t, 0.0);
    EXPECT_DOUBLE_EQ(Dis2P2Line({1003, 4}, {0, 0}, {1000, 0}, t), 25.0);
    EXPECT_EQ(t, 1.0);
    EXPECT_DOUBLE_EQ(Dis2P2Line({250, -7}, {0, 0}, {1000, 0}, t), 49.0);
    EXPECT_DOUBLE_EQ(t, 0.25);
    EXPECT_DOUBLE_EQ(Dis2P2Line({5, 5}, {0, 0}, {0, 0}, t), 50.0);  // degenerate segment

    // The output is preset to a value that is no intersection, so the parallel case can show that
    // a failed call leaves it alone.
    Pt out(7, 7);
    EXPECT_TRUE(LineIntersect({0, 0}, {1000, 1000}, {0, 1000}, {1000, 0}, out));
    EXPECT_EQ(out, Pt(500, 500));
    out = Pt(7, 7);
    EXPECT_FALSE(LineIntersect({0, 0}, {1000, 0}, {0, 10}, {1000, 10}, out));
    EXPECT_EQ(out, Pt(7, 7));

    CandidatePoint a, b;
    a.score = 1;
    b.score = 2;
    EXPECT_TRUE(CandiCompare(a, b));
    EXPECT_FALSE(CandiCompare(b, a));
}

TEST(ContourSimplify, ReducePointsZeroToleranceDropsOnlyCollinear) {
    // Square with extra collinear points on its sides and one 1 µm jog.
    Contour c = Make({{0, 0}, {5000, 0}, {10000, 0}, {10000, 5000}, {10000, 10000},
                      {5000, 10000}, {5000, 10001}, {0, 10001}, {0, 0}});
    // The tolerance is in millimetres. At 0.0009 it is just under one micrometre, so the 1 µm jog
    // survives while the points in the middle of straight sides go.
    c.ReducePoints(0.0009);
    Contour want = Make({{0, 0}, {10000, 0}, {10000, 10000}, {5000, 10000}, {5000, 10001},
                         {0, 10001}, {0, 0}});
    EXPECT_EQ(static_cast<std::vector<Pt>&>(c), static_cast<std::vector<Pt>&>(want));

    // A closed contour that folds back on itself is emptied, whereas the open three-point line
    // below keeps even its collinear middle point.
    Contour tri = Make({{0, 0}, {1000, 0}, {0, 0}});
    tri.ReducePoints(0.0009);
    EXPECT_TRUE(tri.empty());

    Contour line3 = Make({{0, 0}, {1000, 0}, {2000, 0}});
    line3.ReducePoints(0.0009);
    EXPECT_EQ(line3.size(), 3u);
}

TEST(ContourSimplify, ReducePointsKeepsEndsAndBoundsDeviation) {
    // A polyline sampled from a gentle arc: with 5 µm tolerance every dropped
    // point must lie within 5 µm of the kept chord around it, and both ends stay.
    Contour arc;
    // The points are 250 µm apart on a radius of 50000. A chord over five steps is about 1250 long
    // and bulges by 1250² / (8 x 50000), about 3.9 µm, so the 5 µm tolerance leaves real room to
    // drop points.
    for (int i = 0; i <= 200; ++i) {
        const double a = i * 0.005;
        arc.push_back({std::llround(50000 * std::cos(a)), std::llround(50000 * std::sin(a))});
    }
    const Contour orig = arc;
    arc.ReducePoints(0.005);
    ASSERT_GE(arc.size(), 2u);
    EXPECT_LT(arc.size(), orig.size());
    EXPECT_EQ(arc.front(), orig.front());
    EXPECT_EQ(arc.back(), orig.back());
    std::size_t k = 0;
    // Pairs each kept chord with the original points it replaced: k finds its start, e finds its
    // end, and the indices between them were dropped. Both searches rely on the kept points being
    // original points in their old order.
    for (std::size_t i = 0; i + 1 < arc.size(); ++i) {
        while (orig[k] != arc[i]) ++k;
        std::size_t e = k + 1;
        while (orig[e] != arc[i + 1]) ++e;
        for (std::size_t j = k + 1; j < e; ++j) {
            double t;
            EXPECT_LT(std::sqrt(Dis2P2Line(orig[j], arc[i], arc[i + 1], t)), 5.0);
        }
        k = e;
    }

    // The closing point of a closed contour stays.
    Contour sq = Square(0, 0, 10000);
    sq.insert(sq.begin() + 1, Pt(5000, 1));
    sq.ReducePoints(0.01);
    ASSERT_GE(sq.size(), 4u);
    EXPECT_EQ(sq.front(), sq.back());
}

TEST(ContourSimplify, SmoothConcaveFillsDentsKeepsBumps) {
    // Counter-clockwise outline whose bottom side carries a 30 µm feature in
    // the middle: a dent goes up into the material, a bump down out of it.
    auto outline = [](long long featureY) {
        return Make({{0, 0}, {4000, 0}, {5000, featureY}, {6000, 0}, {10000, 0},
                     {10000, 10000}, {0, 10000}, {0, 0}});
    };
    // The limits are in millimetres, one for each side of a chord. The 30 µm dent fits within the
    // 50 µm allowed on the material side, while the bump of equal size exceeds the 10 µm allowed
    // outside.
    const double err[3] = {0.01, 0.05, 0};
    Contour dent = outline(30);
    dent.SmoothConcave(err);
    for (const Pt& p : dent) EXPECT_NE(p, Pt(5000, 30));
    EXPECT_EQ(dent.front(), dent.back());

    Contour bump = outline(-30);
    bump.SmoothConcave(err);
    EXPECT_NE(std::find(bump.begin(), bump.end(), Pt(5000, -30)), bump.end());
    EXPECT_EQ(bump.front(), bump.back());

    // Too small to keep: a closed result of at most 3 points becomes empty.
    Contour sliver = Make({{0, 0}, {5000, 0}, {5000, 1}, {0, 0}});
    sliver.SmoothConcave(err);
    EXPECT_TRUE(sliver.empty());
}

TEST(ContourSimplify, SmoothPointsDropsSmallTurns) {
    Contour c = Make({{0, 0}, {1000, 0}, {2000, 1}, {3000, 0}, {3000, 3000}});
    // The two small turns accumulate to 4000 µm², below the 5000 budget; the
    // corner is far above it.
    c.SmoothPoints(5, 1.0);
    Contour want = Make({{0, 0}, {3000, 0}, {3000, 3000}});
    EXPECT_EQ(static_cast<std::vector<Pt>&>(c), static_cast<std::vector<Pt>&>(want));
}

// The span test checking every interior point against every chord.
Pts PlainSmoothConcave(const Pts& pl, const double (&err)[3]) {
    const std::size_t n = pl.size();
    if (n < 3) return pl;
    // The first two limits become micrometres. The third becomes square micrometres, because it is
    // compared directly with a cross product.
    const long long e0 = std::llround(err[0] * 1000), e1 = std::llround(err[1] * 1000);
    const long long e2 = static_cast<long long>(err[2] * 1000000);
    auto ok = [&](std::size_t i, std::size_t j) {
        const Pt ch = pl[j] - pl[i];
        // The cross product divided by L is the distance from the chord, so multiplying the limits
        // by L avoids the division. A chord shorter than 2 µm has no usable direction and is
        // accepted without looking at its points.
        const double L = ch.Length();
        if (L < 2) return true;
        for (std::size_t k = i + 1; k < j; ++k) {
            const Pt d = pl[k] - pl[i];
            // Positive values lie to the right of the chord, which is outside on a
            // counter-clockwise outline, so e0 limits bumps and e1 limits dents. e2 is a floor for
            // short chords: with L = 1000 and e1 = 50 the product is 50000, but an e2 of 1000000
            // would still allow a dent 1000 deep.
            const long long c = d.x * ch.y - d.y * ch.x;
            if (c < -std::max(static_cast<long long>(L * e1), e2) ||
                c > static_cast<long long>(L * e0))
                return false;
        }
        return true;
    };
    Pts r{pl[0]};
    std::size_t i = 0;
    while (i < n) {
        // The direct neighbour has no points in between, so testing starts two ahead. The first
        // end that fails makes the point before it the next kept one. From the last point j is n +
        // 1, so i becomes n and the loop ends without another push.
        std::size_t j = i + 2;
        while (j < n && ok(i, j)) ++j;
        i = j - 1;
        if (i < n) r.push_back(pl[i]);
    }
    if (r.size() <= 3 && r.front() == r.back()) r.clear();
    return r;
}

TEST(ContourSimplify, SmoothConcaveEqualsPlainSpanTest) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        auto uni = [&rng](long long lo, long long hi) {
            return lo + static_cast<long long>(rng() % static_cast<unsigned>(hi - lo + 1));
        };
        // Wobbly walks: long almost straight runs, turns, spikes, repeats.
        Pts pts{{0, 0}};
        const int n = 3 + int(rng() % 300);
        double heading = (rng() % 628) / 100.0;
        const long long jitter = uni(0, 40);
        for (int k = 1; k < n; ++k) {
            if (rng() % 25 == 0) heading += (rng() % 300) / 100.0 - 1.5;
            // A step can be 0, and with no jitter that repeats a point, which exercises the short
            // chord rule.
            const long long step = uni(0, 400);
            pts.push_back({pts.back().x + std::llround(step * std::cos(heading)) + uni(-jitter, jitter),
                           pts.back().y + std::llround(step * std::sin(heading)) + uni(-jitter, jitter)});
        }
        // About half of the walks are closed, so the rule that clears tiny closed results is
        // reached too.
        if (rng() & 1) pts.push_back(pts.front());
        const double e0 = uni(0, 50) / 1000.0;
        const double err[3] = {e0, e0 + uni(0, 100) / 1000.0, uni(0, 3) / 1.0};
        Contour c = Make({});
        c.assign(pts.begin(), pts.end());
        c.SmoothConcave(err);
        EXPECT_EQ(static_cast<const Pts&>(c), PlainSmoothConcave(pts, err)) << "seed " << seed;
    }
}

}  // namespace
