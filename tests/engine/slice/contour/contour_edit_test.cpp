// Re-heading, cutting, splitting and blending contours.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "slice/path.h"
#include "testcontours.h"

namespace {

using namespace contourtest;

Contour Square10() {
    return Make({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}});
}

TEST(ContourHead, AdjustHeadCases) {
    struct Case {
        std::size_t k;
        double pos;
        Pts want;
    } cases[] = {
        // Start point itself: unchanged.
        {0, 0.0, {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}}},
        // Midpoint of the second side becomes the seam.
        {1, 0.5, {{10000, 5000}, {10000, 10000}, {0, 10000}, {0, 0}, {10000, 0}, {10000, 5000}}},
        // Within dMinDist of a vertex: re-headed at the vertex, no point added.
        {1, 0.00001, {{10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}, {10000, 0}}},
        {2, 0.99999, {{0, 10000}, {0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}},
        // Near the closing point: unchanged.
        {3, 1.0, {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}}},
    };
    for (const Case& k : cases) {
        Contour c = Square10();
        EXPECT_TRUE(c.AdjustHead(k.k, k.pos, 2.0)) << k.k << " " << k.pos;
        EXPECT_EQ(P(c), k.want) << k.k << " " << k.pos;
    }
    Contour open = Make({{0, 0}, {10000, 0}, {10000, 10000}});
    EXPECT_FALSE(open.AdjustHead(0, 0.5, 0.1));
    EXPECT_EQ(open.size(), 3u);
}

TEST(ContourHead, AdjustHeadByNearestPoint) {
    Contour c = Square10();
    EXPECT_TRUE(c.AdjustHeadByNearestP({10000, 10000}, 100));
    EXPECT_EQ(P(c), (Pts{{10000, 10000}, {0, 10000}, {0, 0}, {10000, 0}, {10000, 10000}}));

    c = Square10();
    EXPECT_TRUE(c.AdjustHeadByNearestP({4000, 10030}, 100));
    EXPECT_EQ(c.front(), Pt(4000, 10000));
    EXPECT_EQ(c.back(), Pt(4000, 10000));
    EXPECT_EQ(c.size(), 6u);

    c = Square10();
    EXPECT_FALSE(c.AdjustHeadByNearestP({5000, 5000}, 100));
    EXPECT_EQ(P(c), P(Square10()));
    Contour open = Make({{0, 0}, {10000, 0}});
    EXPECT_FALSE(open.AdjustHeadByNearestP({0, 0}, 100));

    // Nearest segment search on open contours too.
    double dist = 100, t = -1;
    std::size_t idx = 99;
    EXPECT_TRUE(open.FindNearestPoint({2500, 40}, dist, idx, t));
    EXPECT_DOUBLE_EQ(dist, 40.0);
    EXPECT_EQ(idx, 0u);
    EXPECT_DOUBLE_EQ(t, 0.25);
    dist = 30;
    EXPECT_FALSE(open.FindNearestPoint({2500, 40}, dist, idx, t));
    EXPECT_EQ(dist, 30.0);
}

TEST(ContourCut, HeadAndTailPieces) {
    const Pts line = {{0, 0}, {10000, 0}};
    const Pts bent = {{0, 0}, {1000, 0}, {1000, 1000}};
    struct Case {
        Pts in;
        long long dis;
        bool head;
        Pts piece, rest;
    } cases[] = {
        {line, 5000, true, {{0, 0}, {5000, 0}}, {{5000, 0}, {10000, 0}}},
        {line, 10000, true, line, line},
        {line, 20000, true, line, line},
        {line, 9, true, {}, line},
        {line, 3000, false, {{7000, 0}, {10000, 0}}, {{0, 0}, {7000, 0}}},
        {line, 10000, false, line, line},
        // Cut exactly at an inner vertex: the contour starts at that vertex.
        {bent, 1000, true, {{0, 0}, {1000, 0}}, {{1000, 0}, {1000, 1000}}},
        {bent, 1500, true, {{0, 0}, {1000, 0}, {1000, 500}}, {{1000, 500}, {1000, 1000}}},
        {bent, 1500, false, {{500, 0}, {1000, 0}, {1000, 1000}}, {{0, 0}, {500, 0}}},
    };
    for (const Case& k : cases) {
        Contour c = Make(k.in);
        c.m_nContourFlag = 0x2;
        const Contour piece = c.Cut(k.dis, k.head);
        EXPECT_EQ(P(piece), k.piece) << k.dis << " " << k.head;
        EXPECT_EQ(P(c), k.rest) << k.dis << " " << k.head;
        EXPECT_EQ(piece.m_nContourFlag, 0);
    }
}

TEST(ContourSplit, OpenClosedAndEnds) {
    Contour c = Make({{0, 0}, {1000, 0}, {2000, 0}});
    c.m_nContourFlag = 0x12;
    c.m_nContourID = 7;
    c.m_nExtruder = 2;
    c.m_dPathWidth = 0.4;
    Contour r = c.SplitAt(1, 0.5, 0.1);
    EXPECT_EQ(P(c), (Pts{{0, 0}, {1000, 0}, {1500, 0}}));
    EXPECT_EQ(P(r), (Pts{{1500, 0}, {2000, 0}}));
    EXPECT_EQ(r.m_nContourFlag, 0x12);
    EXPECT_EQ(r.m_nContourID, 7);
    EXPECT_EQ(r.m_nExtruder, 2);
    EXPECT_EQ(r.m_dPathWidth, 0.0);
    EXPECT_EQ(r.m_nDirection, -1);

    // Snapped onto the inner vertex.
    c = Make({{0, 0}, {1000, 0}, {2000, 0}});
    r = c.SplitAt(0, 0.99995, 2.0);
    EXPECT_EQ(P(c), (Pts{{0, 0}, {1000, 0}}));
    EXPECT_EQ(P(r), (Pts{{1000, 0}, {2000, 0}}));

    // Near the last point: nothing to split off.
    c = Make({{0, 0}, {1000, 0}, {2000, 0}});
    r = c.SplitAt(1, 0.99995, 2.0);
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(c.size(), 3u);

    // At the first point: everything moves into the returned contour.
    c = Make({{0, 0}, {1000, 0}, {2000, 0}});
    c.m_nContourID = 9;
    r = c.SplitAt(0, 0.0, 0.1);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(r.m_nContourID, 9);

    // A closed contour is re-headed instead.
    c = Square10();
    r = c.SplitAt(1, 0.5, 0.1);
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(c.front(), Pt(10000, 5000));
    EXPECT_EQ(c.size(), 6u);
}

TEST(ContourFuse, SlidesSecondHalfOntoOther) {
    Contour a;
    for (long long x = 0; x <= 10000; x += 1000) a.push_back({x, 0});
    Contour b = Make({{0, 1000}, {10000, 1000}});
    EXPECT_TRUE(a.FuseWithContour(b, 0.5));
    for (std::size_t j = 0; j <= 5; ++j) EXPECT_EQ(a[j], Pt(static_cast<long long>(j) * 1000, 0)) << j;
    // Truncations of the blend may lose a micrometre.
    EXPECT_NEAR(a[6].x, 6000, 1);
    EXPECT_NEAR(a[6].y, 200, 1);
    EXPECT_NEAR(a[8].x, 8000, 1);
    EXPECT_NEAR(a[8].y, 600, 1);
    for (std::size_t j = 6; j < a.size(); ++j) EXPECT_GT(a[j].y, a[j - 1].y);
    EXPECT_LE((a.back() - b.back()).Length(), 3.0);
    EXPECT_DOUBLE_EQ(a.m_dLength, 10.0);
    EXPECT_DOUBLE_EQ(b.m_dLength, 10.0);
}

TEST(ContourRay, PointAtRayAndReheadByAngle) {
    const double pi = std::acos(-1.0);
    Contour c = Square10();
    Pt out;
    EXPECT_TRUE(c.PointAtRay({5000, 5000}, 0.0, out));
    EXPECT_EQ(out, Pt(10000, 5000));
    EXPECT_TRUE(c.PointAtRay({5000, 5000}, pi / 2, out));
    EXPECT_EQ(out, Pt(5000, 10000));
    EXPECT_FALSE(c.PointAtRay({20000, 5000}, 0.0, out));

    EXPECT_TRUE(c.AdjustHeadByRad({5000, 5000}, pi));
    EXPECT_EQ(c.front(), Pt(0, 5000));
    EXPECT_EQ(c.back(), Pt(0, 5000));
    EXPECT_EQ(c.size(), 6u);
    Contour open = Make({{0, 0}, {10000, 0}});
    EXPECT_FALSE(open.AdjustHeadByRad({5000, 5000}, -pi / 2));
}

TEST(ContourPolar, UnwrapsAroundCentre) {
    // A square around the centre: radii stay within the square's distances,
    // angles cover 0..360000 with a seam where the walk crosses 0 degrees.
    Contour c = Square10();
    Contour polar;
    Pt centre(5000, 5000);
    c.Convert2Polor(polar, centre);
    ASSERT_GT(polar.size(), 700u);  // about one point per half degree
    for (const Pt& p : polar) {
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 360000);
        EXPECT_LE(p.x, 7072);
    }
    std::size_t zeros = 0;
    for (const Pt& p : polar) zeros += p.x == 0;
    EXPECT_EQ(zeros, 2u);

    // A first point at the centre's height lowers the centre by 10 µm.
    Contour d = Make({{10000, 5000}, {5000, 10000}, {0, 5000}, {10000, 5000}});
    Contour polar2;
    Pt centre2(5000, 5000);
    d.Convert2Polor(polar2, centre2);
    EXPECT_EQ(centre2, Pt(5000, 4990));
}

}  // namespace
