/*
 * Checks three ways of offsetting a layer: Offset, which unites the moved outlines; Offset_Simple,
 * which shifts contours without dropping their attributes; and Offset_O, which keeps the raw
 * outlines before any union. Distances are in millimetres, points in micrometres. With Offset a
 * positive distance grows the solid and a negative one shrinks it, so holes change the opposite
 * way. Direction and box are read after UpdateContourData, which derives them from the points: 0
 * is counter-clockwise and 1 clockwise.
 */
#include <gtest/gtest.h>

#include <clipper.hpp>

#include "layer_fixtures.h"
#include "slice/layerclip.h"
#include "slice/path.h"
#include "slice/rawoffset.h"

using namespace fixtures;

namespace {

using fixtures::kNeutral;

// Uses EXPECT because a fatal assertion can only leave a function that returns void.
Contour& Only(CLayer& l)
{
    EXPECT_EQ(l.m_Contours.size(), 1u);
    return l.m_Contours.front();
}

}  // namespace

TEST(LayerOffset, OutwardSquareGetsQuarterArcsOfTheDistance)
{
    CLayer src = LayerOf({Square(0, 0, 10000)}, 0.3);
    CLayer out;
    ASSERT_EQ(src.Offset(out, 1.0, true, 0, kNeutral), 1);
    EXPECT_DOUBLE_EQ(out.m_dHeight, 0.3);
    Contour& c = Only(out);
    c.UpdateContourData();
    EXPECT_EQ(c.m_nDirection, 0);
    // Four corners of five arc points each (4 steps of 22.5 degrees), closed.
    EXPECT_EQ(c.size(), 21u);
    EXPECT_EQ(c.front(), c.back());
    // Arc points lie on circles around the source corners, so the distance to the nearest corner
    // is the offset; 1.5 allows for rounding to whole micrometres.
    for (const P& p : c)
        EXPECT_NEAR(NearestDist(p, {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}), 1000.0, 1.5)
            << p.x << "," << p.y;
    EXPECT_EQ(c.m_Box, _BoundBox2(P(-1000, -1000), P(11000, 11000)));
    // New-contour members on every result.
    EXPECT_EQ(c.m_nContourFlag & ~0x20, 0);
    EXPECT_EQ(c.m_nContourID, 0);
}

// An inward offset adds a huge frame around the outlines for the union and must remove it
// afterwards; a frame left behind would be a second contour. Convex corners get no arcs when
// shrinking, hence four corners and the closing point.
TEST(LayerOffset, InwardSquareKeepsSharpCornersAndDropsTheFrame)
{
    CLayer src = LayerOf({Square(0, 0, 10000)});
    CLayer out;
    ASSERT_EQ(src.Offset(out, -1.0, true, 0, kNeutral), 1);
    Contour& c = Only(out);
    ASSERT_EQ(c.size(), 5u);
    c.UpdateContourData();
    EXPECT_EQ(c.m_nDirection, 0);
    EXPECT_EQ(c.m_Box, _BoundBox2(P(1000, 1000), P(9000, 9000)));
    for (const P& p : c) {
        EXPECT_TRUE(p.x == 1000 || p.x == 9000);
        EXPECT_TRUE(p.y == 1000 || p.y == 9000);
    }
}

TEST(LayerOffset, InwardOffsetGrowsHoleWithArcsAndKeepsItClockwise)
{
    CLayer src = LayerOf({Square(0, 0, 10000), Square(4000, 4000, 2000, true)});
    CLayer out;
    ASSERT_EQ(src.Offset(out, -0.5, true, 0, kNeutral), 1);
    ASSERT_EQ(out.m_Contours.size(), 2u);
    out.UpdateContourData();
    const Contour* outer = nullptr;
    const Contour* hole = nullptr;
    // The order of the results is not relied on: direction tells the outline from the hole. The
    // pointers refer into out, which must not change while they are used.
    for (const Contour& c : out.m_Contours) (c.m_nDirection == 0 ? outer : hole) = &c;
    ASSERT_TRUE(outer && hole);
    EXPECT_EQ(outer->size(), 5u);
    EXPECT_EQ(outer->m_Box, _BoundBox2(P(500, 500), P(9500, 9500)));
    EXPECT_EQ(hole->m_nDirection, 1);
    EXPECT_EQ(hole->m_Box, _BoundBox2(P(3500, 3500), P(6500, 6500)));
    // Seen from the solid, the hole's corners are the ones that open up, so they get arcs of five
    // points each: 4 * 5 + 1 = 21.
    EXPECT_EQ(hole->size(), 21u);
    for (const P& p : *hole)
        EXPECT_NEAR(NearestDist(p, {{4000, 4000}, {6000, 4000}, {6000, 6000}, {4000, 6000}}), 500.0, 1.5);
}

TEST(LayerOffset, HoleShrinkCorrectsTheDistanceAroundSmallHolesAndRods)
{
    // Inside a 20 mm square a hole of radius 1 mm; beside it a rod of radius
    // 1 mm; both of many short edges. Shrunk by 0.2 mm.
    CLayer src = LayerOf({Square(-10000, -10000, 20000), Circle(0, 0, 1000, 64, true),
                          Circle(20000, 0, 1000, 64)});
    // Offset lines of a 64-gon lie at 1000 cos(pi/64) +- d from the centre;
    // vertices at 1000 +- d / cos(pi/64).
    const double vertexScale = 1 / std::cos(M_PI / 64);
    const double k = 1 - std::sqrt(0.1);  // radius ratio 0.1, square-root weight
    // With k about 0.684, the second case moves the hole by 200 * 1.342 = 268 micrometres. The
    // third also moves the rod, by only 200 * 0.829 = 166, because a rod is corrected in the other
    // direction and by half as much. In the last case the weight reaches its limit of 1, giving
    // 300 and 150.
    struct Case {
        HoleShrinkParam sp;
        double holeDist, rodDist;
    } cases[] = {
        {{0, 1, 0, 0}, 200, 200},
        {{10, 0, 0.5, 0}, 200 * (1 + k * 0.5), 200},                  // about 1.34 times
        {{10, 0, 0.5, 0.5}, 200 * (1 + k * 0.5), 200 * (1 - 0.5 * k * 0.5)},
        {{10, 2.5, 0.5, 0.5}, 200 * 1.5, 200 * 0.75},                 // ratio beyond 1: scale kept in [0, 1]
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.sp.dShrinkRatio << " rod " << c.sp.dRodShrink);
        CLayer out;
        ASSERT_EQ(src.Offset(out, -0.2, true, 0, c.sp), 1);
        ASSERT_EQ(out.m_Contours.size(), 3u);
        out.UpdateContourData();
        for (const Contour& r : out.m_Contours) {
            // Results are told apart by shape and place: the hole is the clockwise one, and the
            // rod is the one whose box starts right of x = 15000. The large square starts at
            // -9800.
            if (r.m_nDirection == 1) {
                double d = 1e300;
                for (const P& p : r) d = std::min(d, Dist(p, P(0, 0)));
                EXPECT_NEAR(d, 1000 + c.holeDist * vertexScale, 2);
            } else if (r.m_Box.min.x > 15000) {
                double d = 0;
                for (const P& p : r) d = std::max(d, Dist(p, P(20000, 0)));
                EXPECT_NEAR(d, 1000 - c.rodDist * vertexScale, 2);
            } else {
                // The straight walls of the square are never corrected.
                EXPECT_EQ(r.m_Box, _BoundBox2(P(-9800, -9800), P(9800, 9800)));
            }
        }
    }
}

// The height is passed on even when there is nothing to offset. The contours already in the output
// stay unless cleaning is asked for; the return value is 0 either way.
TEST(LayerOffset, EmptyLayerReturnsZeroAndCleansOnlyWhenAsked)
{
    CLayer empty;
    empty.m_dHeight = 1.5;
    CLayer out = LayerOf({Square(0, 0, 1000)});
    EXPECT_EQ(empty.Offset(out, 1.0, false, 0, kNeutral), 0);
    EXPECT_EQ(out.m_Contours.size(), 1u);
    EXPECT_DOUBLE_EQ(out.m_dHeight, 1.5);
    EXPECT_EQ(empty.Offset(out, -1.0, true, 0, kNeutral), 0);
    EXPECT_TRUE(out.m_Contours.empty());
    EXPECT_EQ(empty.Offset_O(out, 1.0, true, 0), 0);
}

TEST(LayerOffset, VanishingAndInPlaceOffsets)
{
    // A 1 mm square shrunk by 0.6 mm vanishes (no frame left behind).
    CLayer small = LayerOf({Square(0, 0, 1000)});
    CLayer out;
    // Two sides moving in by 600 cross within a width of 1000. The result is still 1: the code
    // says that the layer was processed, not that contours came out.
    EXPECT_EQ(small.Offset(out, -0.6, true, 0, kNeutral), 1);
    EXPECT_TRUE(out.m_Contours.empty());

    // Offsetting into itself with cleaning replaces the contours; without
    // cleaning into another layer the results are appended.
    CLayer l = LayerOf({Square(0, 0, 10000)});
    // Source and output are one object here, so the outlines must be taken before the output is
    // cleaned.
    ASSERT_EQ(l.Offset(l, -1.0, true, 0, kNeutral), 1);
    ASSERT_EQ(l.m_Contours.size(), 1u);
    l.m_Contours[0].UpdateContourData();
    EXPECT_EQ(l.m_Contours[0].m_Box, _BoundBox2(P(1000, 1000), P(9000, 9000)));
    CLayer acc = LayerOf({Square(50000, 0, 1000)});
    ASSERT_EQ(l.Offset(acc, -1.0, false, 0, kNeutral), 1);
    // The square already in acc stays a contour of its own beside the new one, as appended results
    // are not united with earlier ones.
    EXPECT_EQ(acc.m_Contours.size(), 2u);
}

TEST(LayerOffset, FrameIsFoundByItsCoordinatesWhereverTheUnionPutsIt)
{
    using ClipperLib::IntPoint;
    ClipperLib::Path frame = {IntPoint(kOffsetFrameMin, kOffsetFrameMin), IntPoint(kOffsetFrameMax, kOffsetFrameMin),
                              IntPoint(kOffsetFrameMax, kOffsetFrameMax), IntPoint(kOffsetFrameMin, kOffsetFrameMax)};
    ClipperLib::Path inner = {IntPoint(0, 0), IntPoint(0, 1000), IntPoint(1000, 1000), IntPoint(1000, 0)};
    // Trying the frame first and last rules out removal by position. The inner path is clockwise
    // and comes back counter-clockwise: reversing it starts at (1000, 0), and that point is then
    // repeated to close the contour.
    for (const ClipperLib::Paths& paths : {ClipperLib::Paths{frame, inner}, ClipperLib::Paths{inner, frame}}) {
        CLayer l;
        SaveClipResult(l, paths, true, 0);
        ASSERT_EQ(l.m_Contours.size(), 1u);
        Contour& c = l.m_Contours[0];
        ASSERT_EQ(c.size(), 5u);
        EXPECT_EQ(c[0], P(1000, 0));  // reversed, then closed
        EXPECT_EQ(c[4], P(1000, 0));
        EXPECT_GT(c.GetArea_Double(true), 0);
    }
}

// Right is meant along the direction of travel: for a line running towards +x a distance of 1 mm
// gives y = -1000, and -1 mm gives the left side, y = 1000. Flag, ID, joint points and extruder
// are set beforehand to show that they carry over.
TEST(SimpleOffset, OpenLineGoesToTheRightAndClosedContoursKeepTheirSense)
{
    CLayer src = LayerOf({Open({{0, 0}, {10000, 0}})});
    src.m_Contours[0].m_nContourFlag = 0x12;
    src.m_Contours[0].m_nContourID = 7;
    src.m_Contours[0].m_JointPoints = {1, 2};
    src.m_Contours[0].m_nExtruder = 3;
    src.m_Contours.emplace_back();  // empty contours are skipped
    struct Case {
        double d;
        long long y;
    } cases[] = {{1.0, -1000}, {-1.0, 1000}};
    for (const Case& k : cases) {
        CLayer out;
        ASSERT_EQ(src.Offset_Simple(out, k.d, true, 20, true), 1);
        Contour& c = Only(out);
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(c[0], P(0, k.y));
        EXPECT_EQ(c[1], P(10000, k.y));
        EXPECT_EQ(c.m_nContourFlag, 0x12);
        EXPECT_EQ(c.m_nContourID, 7);
        EXPECT_EQ(c.m_JointPoints, (std::vector<int>{1, 2}));
        EXPECT_EQ(c.m_nExtruder, 3);
        EXPECT_EQ(c.m_nDirection, -1);
    }

    CLayer sq = LayerOf({Square(0, 0, 10000)});
    // The square runs counter-clockwise, so its right side is the outside: 1 grows it and -1
    // shrinks it. The area stays positive both times, meaning the sense is not flipped.
    for (double d : {1.0, -1.0}) {
        CLayer out;
        ASSERT_EQ(sq.Offset_Simple(out, d, true, 30, false), 1);
        Contour& c = Only(out);
        EXPECT_TRUE(c.IsClosed());
        EXPECT_GT(c.GetArea_Double(true), 0) << d;
        c.UpdateContourData();
        if (d > 0)
            EXPECT_EQ(c.m_Box, _BoundBox2(P(-1000, -1000), P(11000, 11000)));
        else
            EXPECT_EQ(c.m_Box, _BoundBox2(P(1000, 1000), P(9000, 9000)));
    }
}

TEST(SimpleOffset, DegenerateContoursGiveNothing)
{
    // A single repeated point has no direction; a lone point is too short.
    CLayer src = LayerOf({Open({{5, 5}, {5, 5}}), Open({{1, 1}}), Closed({{3, 3}, {3, 3}})});
    CLayer out = LayerOf({Square(0, 0, 10)});
    // Returns 1 although all three contours drop out, because the layer was not empty; only a
    // layer without contours gives 0. The square put into out beforehand has to be gone.
    EXPECT_EQ(src.Offset_Simple(out, 1.0, true, 20, false), 1);
    EXPECT_TRUE(out.m_Contours.empty());
    CLayer none;
    EXPECT_EQ(none.Offset_Simple(out, 1.0, true, 20, false), 0);

    // Coordinates at the end of the 64-bit range (a broken path file) do not
    // overflow the conversion back to integers.
    const long long edge = 9223372036854775807LL;
    // As a double, the largest 64-bit integer rounds up to 2^63, which no longer fits the integer
    // type. The converted value therefore has to be limited, and both points must still come out.
    CLayer far = LayerOf({Open({{edge - 10, 0}, {edge - 5, 1}})});
    EXPECT_EQ(far.Offset_Simple(out, -1.0, true, 20, false), 1);
    ASSERT_EQ(out.m_Contours.size(), 1u);
    EXPECT_EQ(out.m_Contours[0].size(), 2u);
}

// The raw offsetter must give exactly the polygons that the library's own
// offsetter unites: uniting them the same way reproduces its result.
TEST(RawOffsetter, UnionOfRawPolygonsEqualsTheLibraryOffset)
{
    using namespace ClipperLib;
    auto toPath = [](const Contour& c) {
        Path p;
        ContourToPath(c, p);
        return p;
    };
    const Paths inputs[] = {
        {toPath(Square(0, 0, 10000))},
        {toPath(Square(0, 0, 10000, true))},  // clockwise: orientation gets fixed
        {toPath(Square(0, 0, 10000)), toPath(Square(3000, 3000, 4000, true))},
        {toPath(Closed({{0, 0}, {8000, 0}, {8000, 3000}, {3000, 3000}, {3000, 8000}, {0, 8000}}))},
        {toPath(Circle(0, 0, 5000, 7)), toPath(Open({{20000, 0}, {25000, 100}, {30000, 5000}}))},
    };
    const JoinType joins[] = {jtRound, jtMiter, jtSquare};
    const EndType ends[] = {etClosedPolygon, etClosedLine, etOpenRound, etOpenSquare, etOpenButt};
    for (const Paths& in : inputs)
        for (JoinType jt : joins)
            for (EndType et : ends)
                for (double delta : {1000.0, -700.0, 20.0}) {
                    SCOPED_TRACE(testing::Message() << "join " << jt << " end " << et << " delta " << delta);
                    // The tolerance sets how finely arcs are divided, so both offsetters need the
                    // same values for their points to agree. A distance of 1000 gives 50, -700
                    // gives 35, and 20 is held at 1.
                    ClipperOffset lib(2.0, std::max(1.0, std::fabs(delta) / 20));
                    CRawOffsetter raw(2.0, std::max(1.0, std::fabs(delta) / 20));
                    lib.AddPaths(in, jt, et);
                    raw.AddPaths(in, jt, et);
                    Paths expected, rawOut, united;
                    lib.Execute(expected, delta);
                    raw.Execute_O(rawOut, delta);
                    Clipper c;
                    c.AddPaths(rawOut, ptSubject, true);
                    if (delta > 0) {
                        c.Execute(ctUnion, united, pftPositive, pftPositive);
                    } else {
                        // Shrinking follows the library's own scheme. The rectangle lies 10 units
                        // outside all outlines and winds negatively, since bottom is the larger y.
                        // Where a raw polygon winds once positively the sum is 0, so the negative
                        // fill rule leaves a hole there. Reversing the solution turns these holes
                        // into normal outlines, and the first path, the rectangle, is erased.
                        IntRect r = c.GetBounds();
                        Path outer = {IntPoint(r.left - 10, r.bottom + 10), IntPoint(r.right + 10, r.bottom + 10),
                                      IntPoint(r.right + 10, r.top - 10), IntPoint(r.left - 10, r.top - 10)};
                        c.AddPath(outer, ptSubject, true);
                        c.ReverseSolution(true);
                        c.Execute(ctUnion, united, pftNegative, pftNegative);
                        if (!united.empty()) united.erase(united.begin());
                    }
                    // Compares exactly, including the order of paths and their starting points, so
                    // a union that is only geometrically equal would fail.
                    EXPECT_EQ(united, expected);
                }
}

TEST(RawOffsetter, OffsetOKeepsRawSelfOverlaps)
{
    // An L shape offset inwards: the raw polygon dips back to the concave
    // corner, which a union would remove.
    CLayer l = LayerOf({Closed({{0, 0}, {8000, 0}, {8000, 3000}, {3000, 3000}, {3000, 8000}, {0, 8000}})});
    CLayer raw, united;
    ASSERT_EQ(l.Offset_O(raw, 1.0, true, 0), 1);
    ASSERT_EQ(raw.m_Contours.size(), 1u);
    EXPECT_TRUE(raw.m_Contours[0].IsClosed());
    bool touchesCorner = false;
    // The source corner enters the raw outline unmoved between the ends of its two shifted edges,
    // so an exact comparison finds it.
    for (const P& p : raw.m_Contours[0]) touchesCorner |= (p == P(3000, 3000));
    EXPECT_TRUE(touchesCorner);
    EXPECT_GT(raw.m_Contours[0].GetArea_Double(true), 0);
}
