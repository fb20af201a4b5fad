/*
 * Checks operations on a whole stack of layers: bounding boxes, merging, offsetting and clipping.
 * Layers are paired by height when merging but by index when clipping. Contour points are in
 * micrometres, while boxes, heights and offset distances are in millimetres. Box queries may reuse
 * boxes cached in the contours, so code that moves points has to ask for a recalculation.
 */
#include <gtest/gtest.h>

#include <clipper.hpp>

#include "layer_fixtures.h"
#include "slice/path.h"

using namespace fixtures;

namespace {

CLayers Stack(std::initializer_list<double> heights)
{
    CLayers s;
    for (double h : heights) s.push_back(LayerOf({}, h));
    return s;
}

}  // namespace

TEST(LayerStack, BoundBoxOfEmptyStacksIsTheEmptyBox)
{
    CLayers none;
    EXPECT_EQ(none.m_nEntityID, -1);
    EXPECT_TRUE(none.GetBoundBox(true).IsEmpty());

    CLayers bare = Stack({0.2, 0.4});
    bare[1].m_Contours.emplace_back();  // a contour without points
    // A box left from earlier must not survive when no layer has points: the query resets the
    // member as well as returning the empty box.
    bare.m_Box = _BoundBox3(_Point3<double>(0, 0, 0), _Point3<double>(1, 1, 1));
    _BoundBox3 b = bare.GetBoundBox(false);
    EXPECT_EQ(b, _BoundBox3());
    EXPECT_EQ(bare.m_Box, _BoundBox3());
}

TEST(LayerStack, BoundBoxSpansContributingLayersAndHonoursCachedBoxes)
{
    CLayers s = Stack({0.1, 0.2, 0.3, 0.4});
    s[1].m_Contours.push_back(Square(-1000, 2000, 3000));
    s[2].m_Contours.push_back(Square(5000, 0, 1000));
    // Layers 0 and 3 hold no contours: their heights do not count.
    _BoundBox3 b = s.GetBoundBox(false);
    // The squares span x -1 to 2, y 2 to 5 and x 5 to 6, y 0 to 1 in millimetres; the box joins
    // them and takes z from their layers' heights.
    EXPECT_EQ(b.min, _Point3<double>(-1, 0, 0.2));
    EXPECT_EQ(b.max, _Point3<double>(6, 5, 0.3));
    EXPECT_EQ(s.m_Box, b);

    // Points moved after the box was cached: the stale box counts until a
    // recalculation is asked for.
    for (P& p : s[2].m_Contours[0]) p.x += 10000;
    EXPECT_EQ(s.GetBoundBox(false).max.x, 6);
    EXPECT_EQ(s.GetBoundBox(true).max.x, 16);
}

TEST(LayerStack, TransformedBoundBox)
{
    CLayers s = Stack({0.2, 0.4});
    s[0].m_Contours.push_back(Square(0, 0, 10000));
    s[1].m_Contours.push_back(Square(2000, -3000, 1500));
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(s.GetTransformedBoundBox(identity), s.GetBoundBox(true));

    // The matrix is applied as x' = m[0]x + m[3]y + m[6], on micrometres: 1000 in slot 6 moves the
    // box by 1 mm, from x 0..10 to 1..11.
    double shift[9] = {1, 0, 0, 0, 1, 0, 1000, 0, 1};
    _BoundBox3 t = s.GetTransformedBoundBox(shift);
    EXPECT_EQ(t.min, _Point3<double>(1, -3, 0.2));
    EXPECT_EQ(t.max, _Point3<double>(11, 10, 0.4));

    // A quarter turn: x' = -y, y' = x.
    const double turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    t = s.GetTransformedBoundBox(turn);
    EXPECT_EQ(t.min, _Point3<double>(-10, 0, 0.2));
    EXPECT_EQ(t.max, _Point3<double>(3, 10, 0.4));
}

TEST(LayerStack, FarCoordinatesDoNotStopTheBoxes)
{
    // As a broken path file could deliver them.
    CLayers s = Stack({0.2});
    s[0].m_Contours.push_back(Open({{-200000000000LL, 0}, {300000000000LL, 5}}));
    _BoundBox3 b = s.GetBoundBox(true);
    EXPECT_EQ(b.min.x, -200000000.0);
    EXPECT_EQ(b.max.x, 300000000.0);
    const double huge[9] = {1e300, 0, 0, 0, 1, 0, 0, 0, 1};
    _BoundBox3 t = s.GetTransformedBoundBox(huge);
    EXPECT_FALSE(t.IsEmpty());
    // Here -2e11 times 1e300 exceeds even the range of a double. The coordinate has to be held at
    // the smallest 64-bit integer before it is scaled to millimetres.
    EXPECT_EQ(t.min.x, -9223372036854775808.0 * 0.001);
}

// Heights 0.4 and 0.40005 count as equal, so the comparison has a tolerance. The layer at 0.8 has
// no partner and is dropped instead of being added to the stack. An ID of -1 takes contours of
// both IDs, and the source keeps its contours, since the second merge uses them again.
TEST(LayerStack, MergeLayersPairsEqualHeightsOnly)
{
    CLayers a = Stack({0.2, 0.4, 0.6});
    CLayers b = Stack({0.40005, 0.8});
    b[0].m_Contours.push_back(Square(0, 0, 100));
    b[0].m_Contours.back().m_nContourID = 5;
    b[0].m_Contours.push_back(Square(0, 0, 200));
    b[1].m_Contours.push_back(Square(0, 0, 300));
    a.MergeLayers(b, -1);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_TRUE(a[0].m_Contours.empty());
    EXPECT_EQ(a[1].m_Contours.size(), 2u);
    EXPECT_TRUE(a[2].m_Contours.empty());

    CLayers c = Stack({0.4});
    c.MergeLayers(b, 5);  // only contours of that ID
    EXPECT_EQ(c[0].m_Contours.size(), 1u);
}

TEST(LayerStack, OffsetLayerByLayer)
{
    CLayers s = Stack({0.2, 0.4});
    s[0].m_Contours.push_back(Square(0, 0, 10000));
    s[1].m_Contours.push_back(Square(0, 0, 4000));

    CLayers out;  // empty output: given as many layers
    EXPECT_EQ(s.Offset(&out, -1.0, true, 0), 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[1].m_dHeight, 0.4);
    ASSERT_EQ(out[1].m_Contours.size(), 1u);
    EXPECT_NEAR(out[1].m_Contours[0].GetArea_Double(true), 4, 1e-9);

    CLayers tooShort = Stack({7});
    tooShort[0].m_Contours.push_back(Square(0, 0, 1));
    // An output that is neither empty nor long enough is refused with 0 and left as it was.
    EXPECT_EQ(s.Offset(&tooShort, -1.0, true, 0), 0);
    EXPECT_EQ(tooShort.size(), 1u);
    EXPECT_DOUBLE_EQ(tooShort[0].m_dHeight, 7);
    EXPECT_EQ(tooShort[0].m_Contours.size(), 1u);

    EXPECT_EQ(s.Offset(nullptr, 1.0, true, 0), 2);  // in place
    ASSERT_EQ(s[0].m_Contours.size(), 1u);
    // Growing 10 mm by 1 mm gives 100 + 40 plus about 3 for the rounded corners. Had the first
    // call changed the source to 8 mm, this would be near 99.
    EXPECT_GT(s[0].m_Contours[0].GetArea_Double(true), 140);
}

TEST(LayerStack, ClipWithIndexOffsetsAndChains)
{
    using namespace ClipperLib;
    CLayers a = Stack({0.1, 0.2, 0.3});
    for (CLayer& l : a) l.m_Contours.push_back(Square(0, 0, 10000));
    CLayers b = Stack({0.1, 0.2, 0.3});
    b[1].m_Contours.push_back(Square(0, 0, 5000));
    b[2].m_Contours.push_back(Square(0, 0, 2000));

    // Layer i of a minus layer i + 1 of b; beyond b's top an empty layer.
    CLayers r;
    EXPECT_EQ(r.Clip(a, b, ctDifference, pftNonZero, 0, 1, true), 1);
    ASSERT_EQ(r.size(), 3u);
    double areas[3];
    for (int i = 0; i < 3; ++i) {
        areas[i] = 0;
        for (Contour& c : r[i].m_Contours) areas[i] += c.GetArea_Double(true);
    }
    // Layer 0 loses the 5 mm square (100 - 25), layer 1 the 2 mm square (100 - 4), and layer 2 has
    // no partner.
    EXPECT_NEAR(areas[0], 75, 1e-9);
    EXPECT_NEAR(areas[1], 96, 1e-9);
    EXPECT_NEAR(areas[2], 100, 1e-9);
    EXPECT_DOUBLE_EQ(r[2].m_dHeight, 0.3);

    // In place, upwards: each layer minus the layer above it in the same
    // stack sees the layer above still unclipped.
    CLayers self = a;
    self[2].m_Contours[0] = Square(0, 0, 3000);
    self.Clip(self, self, ctDifference, pftNonZero, 0, 1, true);
    // Layer 0 is emptied by the full square still in layer 1. Working from the top down, layer 1
    // would already be a ring of area 91 and layer 0 would keep 9.
    EXPECT_TRUE(self[0].m_Contours.empty());
    double a1 = 0;
    for (Contour& c : self[1].m_Contours) a1 += c.GetArea_Double(true);
    EXPECT_NEAR(a1, 91, 1e-9);
    ASSERT_EQ(self[2].m_Contours.size(), 1u);
    EXPECT_NEAR(self[2].m_Contours[0].GetArea_Double(true), 9, 1e-9);

    // Chain: a minus b(i) then intersect with a square of 6 mm.
    CLayers box = Stack({0.1, 0.2, 0.3});
    for (CLayer& l : box) l.m_Contours.push_back(Square(0, 0, 6000));
    // The arrays run in parallel, one entry per operation, and the operations apply in order.
    // Layer 1 gives (100 - 25) cut to the 6 mm square, which leaves 36 - 25 = 11.
    const CLayers* ops[2] = {&b, &box};
    const ClipType types[2] = {ctDifference, ctIntersection};
    const PolyFillType fills[2] = {pftNonZero, pftNonZero};
    const int offs[2] = {0, 0};
    CLayers out;
    EXPECT_EQ(a.Clip_2(out, 2, ops, types, fills, offs, false), 1);
    ASSERT_EQ(out.size(), 3u);
    double expect[3] = {36, 36 - 25, 36 - 4};
    for (int i = 0; i < 3; ++i) {
        double area = 0;
        for (Contour& c : out[i].m_Contours) area += c.GetArea_Double(true);
        EXPECT_NEAR(area, expect[i], 1e-9) << i;
    }
    EXPECT_EQ(a[0].m_Contours.size(), 1u);  // the source is untouched
}
