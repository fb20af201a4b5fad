// Raw pattern lines: directions of crossed lines, honeycomb, gyroid and 3D
// honeycomb sections against hand-computed points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fill/CPatternFill.h"

namespace {

using Pt = _Point2<long long>;

_BoundBox2 BBox(long long x0, long long y0, long long x1, long long y1) {
    return _BoundBox2(Pt(x0, y0), Pt(x1, y1));
}

TEST(PatternCross, DirectionCountFollowsAngleStep) {
    struct Case {
        double step;
        size_t dirs;
    } cases[] = {{0, 1}, {0.5, 1}, {90, 2}, {60, 3}, {45, 4}, {179.9, 1}, {200, 1}};
    for (const Case& c : cases) {
        CPatternFill p;
        EXPECT_EQ(p.GenCrossLines(1, c.step, 0, BBox(0, 0, 10000, 10000)), 0);
        EXPECT_EQ(p.m_Contours.size(), c.dirs) << "step " << c.step;
    }
}

TEST(PatternCross, LinesLieOnTheOriginGridWithOffsets) {
    CPatternFill p;
    p.GenCrossLines(1, 90, 0.4, BBox(0, 0, 10000, 5000));
    ASSERT_EQ(p.m_Contours.size(), 2u);
    // 0 degrees: horizontal lines on multiples of 1000, covering the box.
    const Contour& h = p.m_Contours[0];
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        EXPECT_EQ(h[i].y, h[i + 1].y);
        EXPECT_EQ(((h[i].y % 1000) + 1000) % 1000, 0);
    }
    EXPECT_LE(h.front().y, -2000);
    EXPECT_GE(h.back().y, 5000);
    // Boustrophedon: consecutive lines are joined at alternate ends.
    EXPECT_EQ(h[0].x, 0);
    EXPECT_EQ(h[1].x, 10000);
    EXPECT_EQ(h[2].x, 10000);
    EXPECT_EQ(h[3].x, 0);
    // 90 degrees, shifted by 0.4 mm: vertical lines at x = 400 (mod 1000),
    // to within the truncation of the rotation.
    const Contour& v = p.m_Contours[1];
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        EXPECT_LE(std::llabs(v[i].x - v[i + 1].x), 1);
        long long m = ((v[i].x - 400) % 1000 + 1000) % 1000;
        EXPECT_TRUE(m <= 1 || m >= 999) << v[i].x;
    }
}

TEST(PatternCross, BadSpacingMakesNothing) {
    for (double s : {0.0, -1.0, 0.0001}) {
        CPatternFill p;
        EXPECT_LT(p.GenCrossLines(s, 0, 0, BBox(0, 0, 1000, 1000)), 0);
        EXPECT_TRUE(p.m_Contours.empty());
    }
}

TEST(PatternHexagon, FirstRowAndCounts) {
    CPatternFill p;
    p.m_Contours.resize(3);  // earlier contents are replaced
    ASSERT_EQ(p.GenHexagonLines(1, 0.4, BBox(0, 0, 20000, 10000)), 0);
    ASSERT_EQ(p.m_Contours.size(), 22u);
    for (const Contour& c : p.m_Contours) EXPECT_EQ(c.size(), 44u);
    const std::vector<Pt> a = {{-7967, -4200}, {-7620, -4800}, {-6235, -4800}, {-5888, -4200}};
    const std::vector<Pt> b = {{-7967, -3800}, {-7620, -3200}, {-6235, -3200}, {-5888, -3800}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p.m_Contours[0][i], a[i]) << i;
        EXPECT_EQ(p.m_Contours[1][i], b[i]) << i;
    }
    // Next column one horizontal period on, next row one row period up.
    EXPECT_EQ(p.m_Contours[0][4], Pt(-7967 + 3464, -4200));
    EXPECT_EQ(p.m_Contours[2][0], Pt(-7967, -4200 + 2000));
}

TEST(PatternGyroid, TileShapeAtTwoHeights) {
    const _BoundBox2 box = BBox(0, 0, 10000, 10000);
    {
        CPatternFill p;
        ASSERT_EQ(p.GenGroidLines(1, box, 0), 0);
        ASSERT_GE(p.m_Contours.size(), 2u);
        // Curves in y: the first contour is curve 1 tiled along y, shifted to
        // the first column and row (-1 periods of 2000 on each axis).
        const Contour& c1 = p.m_Contours[0];
        const Contour& c2 = p.m_Contours[1];
        const Pt o(-2000, -2000);
        EXPECT_EQ(c1[0] - o, Pt(0, 0));
        EXPECT_EQ(c1[1] - o, Pt(-54, 55));
        EXPECT_EQ(c1[2] - o, Pt(-105, 111));
        EXPECT_EQ(c1[9] - o, Pt(-249, 500));
        EXPECT_EQ(c1[36] - o, Pt(0, 1999));
        EXPECT_EQ(c1[37] - o, Pt(0, 2000));  // next copy, 1 um on
        EXPECT_EQ(c2[0] - o, Pt(1000, 0));
        EXPECT_EQ(c2[36] - o, Pt(1000, 1999));
        // Strips reach past the box on both ends.
        EXPECT_LE(c1.front().y, 0);
        EXPECT_GE(c1.back().y, 10000);
        EXPECT_GE(p.m_Contours[p.m_Contours.size() - 2][0].x, 10000 - 2000);
    }
    {
        CPatternFill p;
        ASSERT_EQ(p.GenGroidLines(1, box, 0.5), 0);
        const Pt o(-2000, -2000);
        EXPECT_EQ(p.m_Contours[0][0] - o, Pt(0, -249));
        EXPECT_EQ(p.m_Contours[0][1] - o, Pt(55, -252));
        EXPECT_EQ(p.m_Contours[1][0] - o, Pt(0, 749));
        EXPECT_EQ(p.m_Contours[1][1] - o, Pt(55, 747));
    }
}

TEST(PatternHoneycomb3D, AmplitudeFollowsHeight) {
    const _BoundBox2 box = BBox(0, 0, 10000, 10000);
    CPatternFill p;
    ASSERT_EQ(p.Gen3DHoneycombLines(1, 0.5, box, 0), 0);
    ASSERT_EQ(p.m_Contours.size(), 16u);  // rows -1 .. 6, two lines each
    EXPECT_EQ(p.m_Contours[0].size(), 32u);
    const std::vector<Pt> want = {{-2250, -2750}, {-1750, -2750}, {-1250, -2250}, {-750, -2250}};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(p.m_Contours[0][i], want[i]);
    // C2 runs A = 1000 above with the opposite phase.
    EXPECT_EQ(p.m_Contours[1][0], Pt(-2250, -2500 + 1000 + 250));

    struct Case {
        double z;
        long long K;
    } cases[] = {{0.5, 125}, {1.0, -1}};
    for (const Case& c : cases) {
        CPatternFill q;
        q.Gen3DHoneycombLines(1, 0.5, box, c.z);
        // First point of C1 is (xa, Y + K) with Y = -2500.
        EXPECT_EQ(q.m_Contours[0][0].y, -2500 + c.K) << c.z;
    }
}

}  // namespace
