/*
 * Checks that clipping one layer by another gives the contours, areas, height and return code
 * expected of the boolean operation. Points are in micrometres, areas come back in square
 * millimetres. Several result layers start out filled, so that leftovers would show. The last test
 * sets a run of clips against results built directly with new polygon-library objects, because
 * state kept between calls could leak from one clip into the next.
 */
#include <gtest/gtest.h>

#include <clipper.hpp>

#include "layer_fixtures.h"
#include "slice/layerclip.h"
#include "slice/path.h"

using namespace fixtures;
using namespace ClipperLib;

namespace {

// Sets members beyond the contours too, such as the join gaps and one tree child, so that a
// comparison can tell a full layer copy from a copy of the contours alone.
CLayer Detailed()
{
    CLayer a = LayerOf({Square(0, 0, 10000), Square(2000, 2000, 1000, true)}, 0.4);
    a.m_dThick = 0.2;
    a.m_nJoinGap = 7;
    a.m_nJoinGap2 = 49;
    LevelTree child;
    child.nIdx = 0;
    child.nLevel = 1;
    a.m_Tree.childs.push_back(child);
    return a;
}

// Compares points in order; the casts to the vector base leave flags and IDs out, and of the tree
// only the number of top-level children counts. A size mismatch ends this helper before the loop
// indexes both lists, but the calling test runs on.
void ExpectSameLayer(const CLayer& x, const CLayer& y)
{
    ASSERT_EQ(x.m_Contours.size(), y.m_Contours.size());
    for (size_t i = 0; i < x.m_Contours.size(); ++i)
        EXPECT_TRUE(static_cast<const std::vector<P>&>(x.m_Contours[i]) ==
                    static_cast<const std::vector<P>&>(y.m_Contours[i]));
    EXPECT_EQ(x.m_Tree.childs.size(), y.m_Tree.childs.size());
    EXPECT_EQ(x.m_dHeight, y.m_dHeight);
    EXPECT_EQ(x.m_dThick, y.m_dThick);
    EXPECT_EQ(x.m_nJoinGap, y.m_nJoinGap);
    EXPECT_EQ(x.m_nJoinGap2, y.m_nJoinGap2);
}

double TotalArea(CLayer& l)
{
    double s = 0;
    for (Contour& c : l.m_Contours) s += c.GetArea_Double(true);
    return s;
}

}  // namespace

TEST(LayerClip, ShortcutsWithEmptyOperands)
{
    const CLayer full = Detailed();
    CLayer empty;
    empty.m_dHeight = 0.8;

    CLayer r = LayerOf({Square(0, 0, 5)}, 9);
    r.Clip(full, empty, ctDifference, pftNonZero);
    ExpectSameLayer(r, full);  // a copy of a, tree and heights too

    r = LayerOf({Square(0, 0, 5)}, 9);
    r.Clip(full, empty, ctUnion, pftNonZero);
    ExpectSameLayer(r, full);

    r = LayerOf({Square(0, 0, 5)}, 9);
    r.Clip(empty, full, ctUnion, pftNonZero);
    EXPECT_EQ(r.m_Contours.size(), full.m_Contours.size());
    EXPECT_DOUBLE_EQ(r.m_dHeight, 0.8);  // b's layer under a's height

    // An intersection with an empty side and a difference from an empty subject both leave
    // nothing. The height still comes from the first operand: 0.4 when that is full, 0.8 when it
    // is empty.
    struct Case {
        const CLayer* a;
        const CLayer* b;
        ClipType type;
        double height;
    } cleared[] = {{&full, &empty, ctIntersection, 0.4},
                   {&empty, &full, ctIntersection, 0.8},
                   {&empty, &full, ctDifference, 0.8}};
    for (const Case& k : cleared) {
        CLayer out = LayerOf({Square(0, 0, 5)}, 9);
        out.Clip(*k.a, *k.b, k.type, pftNonZero);
        EXPECT_TRUE(out.m_Contours.empty());
        EXPECT_DOUBLE_EQ(out.m_dHeight, k.height);
    }
}

TEST(LayerClip, BooleanOperationsOfOverlappingSquares)
{
    const CLayer a = LayerOf({Square(0, 0, 10000)}, 0.2);
    const CLayer b = LayerOf({Square(5000, 5000, 10000)}, 0.6);
    // Each square has area 100 and they share a corner of 5 by 5 = 25: union 200 - 25 = 175,
    // difference 100 - 25 = 75, exclusive or 175 - 25 = 150 in two L-shaped pieces.
    struct Case {
        ClipType type;
        double area;
        size_t count;
    } cases[] = {{ctIntersection, 25, 1}, {ctUnion, 175, 1}, {ctDifference, 75, 1}, {ctXor, 150, 2}};
    for (const Case& k : cases) {
        CLayer r;
        r.Clip(a, b, k.type, pftNonZero);
        EXPECT_DOUBLE_EQ(r.m_dHeight, 0.2);
        EXPECT_EQ(r.m_Contours.size(), k.count) << k.type;
        EXPECT_NEAR(TotalArea(r), k.area, 1e-9) << k.type;
        for (const Contour& c : r.m_Contours) {
            EXPECT_TRUE(c.IsClosed());
            EXPECT_EQ(c.m_nContourFlag, 0);
        }
    }
    // The result may be written into an operand.
    CLayer self = a;
    self.Clip(self, b, ctDifference, pftNonZero);
    EXPECT_NEAR(TotalArea(self), 75, 1e-9);
}

TEST(LayerClip, OpenAndForcedClosedSubjects)
{
    const CLayer frame = LayerOf({Square(0, 0, 10000)});

    // Pattern lines flagged 0x200 are clipped as open paths and stay open,
    // even when their points would close.
    CLayer lines = LayerOf({Open({{-5000, 5000}, {15000, 5000}}), Square(-1000, 1000, 2000)});
    lines.m_Contours[0].m_nContourFlag = 0x200;
    lines.m_Contours[1].m_nContourFlag = 0x200;
    CLayer r;
    // The frame starts at x = 0, so the square, spanning x from -1000 to 1000, is cut to the path
    // (0,1000), (1000,1000), (1000,3000), (0,3000), whose ends stay apart.
    r.Clip(lines, frame, ctIntersection, pftNonZero);
    ASSERT_EQ(r.m_Contours.size(), 2u);  // the line and the inner part of the square
    bool sawLine = false;
    for (const Contour& c : r.m_Contours) {
        EXPECT_NE(c.front(), c.back());
        for (const P& p : c) {
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x, 10000);
        }
        if (c.size() == 2 && c.front().y == 5000 && c.back().y == 5000) sawLine = true;
    }
    EXPECT_TRUE(sawLine);

    // A slicer contour (0x400) whose ends differ is still a closed polygon.
    CLayer sliced = LayerOf({Open({{1000, 1000}, {4000, 1000}, {4000, 4000}, {1000, 4000}})});
    sliced.m_Contours[0].m_nContourFlag = 0x400;
    r.Clip(sliced, frame, ctIntersection, pftNonZero);
    ASSERT_EQ(r.m_Contours.size(), 1u);
    EXPECT_TRUE(r.m_Contours[0].IsClosed());
    EXPECT_NEAR(r.m_Contours[0].GetArea_Double(true), 9, 1e-9);

    // Without flags a 2-point subject is an open path: the tree result keeps
    // its open pieces.
    CLayer plain = LayerOf({Open({{-5000, 1000}, {5000, 1000}})});
    r.Clip(plain, frame, ctDifference, pftNonZero);
    ASSERT_EQ(r.m_Contours.size(), 1u);
    const Contour& piece = r.m_Contours[0];
    ASSERT_EQ(piece.size(), 2u);
    // The part outside the frame runs from x = -5000 to 0. Taking the smaller and larger end
    // accepts either direction.
    EXPECT_EQ(std::min(piece.front().x, piece.back().x), -5000);
    EXPECT_EQ(std::max(piece.front().x, piece.back().x), 0);
}

// A refusal shows as -1, not as an exception reaching the caller, and still leaves a defined
// result: no contours and the first operand's height. The polygon library takes open paths only as
// subjects.
TEST(LayerClip, OpenClipOperandIsRefusedWithoutStopping)
{
    CLayer a = LayerOf({Square(0, 0, 10000)}, 0.5);
    CLayer b = LayerOf({Open({{0, 0}, {5000, 5000}})});
    b.m_Contours[0].m_nContourFlag = 0x200;
    CLayer r = LayerOf({Square(0, 0, 5)});
    EXPECT_EQ(r.Clip(a, b, ctIntersection, pftNonZero), -1);
    EXPECT_TRUE(r.m_Contours.empty());
    EXPECT_DOUBLE_EQ(r.m_dHeight, 0.5);

    // Coordinates beyond the polygon library's range (a broken path file).
    const long long far = 0x4000000000000000LL;
    CLayer wild = LayerOf({Closed({{0, 0}, {far, 0}, {far, far}})}, 0.7);
    EXPECT_EQ(r.Clip(wild, a, ctUnion, pftNonZero), -1);
    EXPECT_TRUE(r.m_Contours.empty());
    EXPECT_DOUBLE_EQ(r.m_dHeight, 0.7);
}

// The return value tells whether a path went in as open: the two-point contour makes it true,
// unless the last argument forces closed paths.
TEST(LayerClip, AddLayerToClipReportsOpenPathsAndBoxes)
{
    CLayer l = LayerOf({Square(0, 0, 100), Open({{0, 0}, {5, 5}})});
    l.m_Contours.emplace_back();
    Clipper c1, c2;
    EXPECT_TRUE(AddLayerToClip(c1, l, ptSubject, false));
    EXPECT_FALSE(AddLayerToClip(c2, l, ptSubject, true));

    Paths paths(2);
    ContourToPath(l.m_Contours[0], paths[0]);
    EXPECT_EQ(GetPathBox(paths[0]), _BoundBox2(P(0, 0), P(100, 100)));
    EXPECT_TRUE(GetPathBox(paths[1]).IsEmpty());
    EXPECT_EQ(GetPathsBox(paths), _BoundBox2(P(0, 0), P(100, 100)));
    // Equilateral triangle of side 1: circumradius 1 / sqrt(3); a 120-degree
    // turn between its sides.
    EXPECT_NEAR(calculateCircumcircleRadius(1, 1, -0.5, std::sqrt(3.0) / 2), 1 / std::sqrt(3.0), 1e-12);
}

// The clip keeps one polygon-library object per thread from call to call:
// after a refused clip and between clips with open and closed subjects each
// result is the one a fresh object gives.
TEST(LayerClip, ClipsInARowAreThoseOfFreshClippers)
{
    // Open paths need the PolyTree form of Execute, so the value returned for the subject picks
    // the branch. No height is set here, which is why the operands below keep the builder's
    // default of 0.
    auto fresh = [](const CLayer& a, const CLayer& b, ClipType type) {
        Clipper clipper;
        const bool open = AddLayerToClip(clipper, a, ptSubject, false);
        AddLayerToClip(clipper, b, ptClip, true);
        CLayer r;
        if (open) {
            PolyTree tree;
            clipper.Execute(type, tree, pftPositive, pftPositive);
            SaveTreeResult(r, tree, false, 0);
        } else {
            Paths paths;
            clipper.Execute(type, paths, pftPositive, pftPositive);
            SaveClipResult(r, paths, false, 0);
        }
        return r;
    };
    const long long far = 0x4000000000000000LL;
    const CLayer wild = LayerOf({Closed({{0, 0}, {far, 0}, {far, far}})});
    const CLayer squares = LayerOf({Square(0, 0, 10000), Square(8000, 3000, 6000), Square(2000, 2000, 1000, true)});
    const CLayer cut = LayerOf({Square(5000, -1000, 2000), Square(-500, 4000, 12000)});
    const CLayer lines = LayerOf({Open({{-1000, 500}, {20000, 9000}}), Square(1000, 1000, 3000)});
    // The order matters: refused, closed, open, refused, closed, open, closed. Paths or settings
    // left over from a refusal or from the other kind of subject would change the result that
    // follows.
    struct Case {
        const CLayer* a;
        const CLayer* b;
        ClipType type;
    } cases[] = {{&wild, &squares, ctUnion},        {&squares, &cut, ctDifference},
                 {&lines, &cut, ctIntersection},    {&wild, &cut, ctIntersection},
                 {&squares, &cut, ctIntersection},  {&lines, &squares, ctDifference},
                 {&cut, &squares, ctUnion}};
    for (const Case& k : cases) {
        CLayer r;
        const int code = r.Clip(*k.a, *k.b, k.type, pftPositive);
        if (k.a == &wild) {
            EXPECT_EQ(code, -1);
            EXPECT_TRUE(r.m_Contours.empty());
            continue;
        }
        EXPECT_EQ(code, 1);
        ASSERT_FALSE(r.m_Contours.empty()) << k.type;
        ExpectSameLayer(r, fresh(*k.a, *k.b, k.type));
    }
}
