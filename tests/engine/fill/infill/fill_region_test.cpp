// Region filling: rings, border loops and insets, hatch frame (angle and row
// offset), the pattern modes, marks, unusable settings, and the hatch angle
// of a layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "fill/FillRegion.h"
#include "infill_rig.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"

namespace {

using Pt = _Point2<long long>;
using infilltest::Rect;

// Coordinates are whole micrometres, while the lengths in FillParam are millimetres: a side of
// 10000 is 10 mm.
CLayer Square(long long side)
{
    CLayer l;
    l.m_Contours.push_back(Rect(0, 0, side, side));
    return l;
}

// A complete, valid parameter set that each test then changes in one or two fields. Border and
// inset switches keep their defaults. The angle step is set even though only FM_Cross needs it,
// because INT_MIN counts as unset.
FillParam Param(int mode, double w, double s)
{
    FillParam p;
    p.nFillMode = mode;
    p.nEntityID = 1234;
    p.dTurnOverlap = 0.2;
    p.dPathWidth = w;
    p.dHatchSpace = s;
    p.dHatchOffset = 0;
    p.dAngle = 0;
    p.dAngleInc = 90;
    p.dChordErr = 0.02;
    p.dMinHatchLen = 0.01;
    return p;
}

// Handles one contour; the using declaration below puts the overload for contour lists into the
// same scope, so Box() accepts either.
_BoundBox2 Box(const Contour& c)
{
    _BoundBox2 b;
    for (const Pt& p : c) b.Add(p);
    return b;
}

using infilltest::Box;

// Contours of the result carrying the hatch bit, and the others.
std::vector<Contour> Hatches(const CLayer& l, bool hatch = true)
{
    // Keeps the order of the layer. With hatch = false it returns what has no 0x10 bit, that is,
    // border loops and rings.
    std::vector<Contour> out;
    for (const Contour& c : l.m_Contours)
        if (((c.m_nContourFlag & 0x10) != 0) == hatch) out.push_back(c);
    return out;
}

// Ring k lies first + 400 * k from the outline, so both the number of rings and each ring's box
// can be worked out in advance.
TEST(FillRegionRings, ConcentricRingsStepInwardsUntilNothingIsLeft)
{
    for (bool noInset : {false, true}) {
        SCOPED_TRACE(noInset);
        FillParam p = Param(FM_Concentric, 0.4, 0.4);
        p.bNoInset = noInset;
        p.dAngle = 30;   // plays no part in rings
        CLayer out;
        EXPECT_EQ(FillRegion(Square(10000), out, p, 0x42), 1);
        // Normally the first ring is half a path width (0.2 mm) inside. Without inset it still
        // sits 10 um inside the outline.
        const long long first = noInset ? 10 : 200;
        // The centre is 5000 from each side, and the -1 leaves out a ring that would shrink to a
        // point there. From 200 this gives 4799 / 400 + 1 = 12 rings, the last at 4600; from 10 it
        // gives 13, the last at 4810.
        const std::size_t expected = std::size_t((5000 - first - 1) / 400 + 1);
        ASSERT_EQ(out.m_Contours.size(), expected);
        for (std::size_t k = 0; k < out.m_Contours.size(); ++k) {
            const Contour& c = out.m_Contours[k];
            const long long inset = first + 400 * static_cast<long long>(k);
            const _BoundBox2 b = Box(c);
            EXPECT_NEAR(b.min.x, inset, 2) << k;
            EXPECT_NEAR(b.min.y, inset, 2) << k;
            EXPECT_NEAR(b.max.x, 10000 - inset, 2) << k;
            EXPECT_NEAR(b.max.y, 10000 - inset, 2) << k;
            EXPECT_TRUE(c.IsClosed());
            EXPECT_EQ(c.m_nContourID, 1234);
            EXPECT_EQ(c.m_nContourFlag, 0x42);   // rings carry the flag as given
        }
    }
}

TEST(FillRegionInsets, BorderLoopAndHatchRegionInsets)
{
    struct Case {
        int mode;
        bool border;
        long long hatchInset;   // um from the outline to the hatch ends
    };
    // w 0.4, o 0.2: without border (0.5 - 0.2) * 0.4 = 0.12 mm; with border
    // the loop at 0.2 mm and the hatch region (1 - 0.2) * 0.4 further in.
    const Case cases[] = {{FM_Line, false, 120}, {FM_ZigZag, false, 120},
                          {FM_Line, true, 520}, {FM_ZigZag, true, 520}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode * 10 + k.border);
        FillParam p = Param(k.mode, 0.4, 1.0);
        p.bWithBorder = k.border;
        CLayer out;
        FillRegion(Square(10000), out, p, 2);
        const std::vector<Contour> loops = Hatches(out, false);
        const std::vector<Contour> lines = Hatches(out, true);
        ASSERT_FALSE(lines.empty());
        // Only x is compared. Lines at angle 0 end on the hatch region in x, but in y they sit on
        // multiples of the 1 mm spacing and need not touch its edge.
        const _BoundBox2 b = Box(lines);
        EXPECT_NEAR(b.min.x, k.hatchInset, 2);
        EXPECT_NEAR(b.max.x, 10000 - k.hatchInset, 2);
        for (const Contour& c : lines) {
            EXPECT_EQ(c.m_nContourID, 1234);
            EXPECT_EQ(c.m_nContourFlag, 2 | 0x10);
        }
        if (k.border) {
            // The loop comes first.
            ASSERT_EQ(loops.size(), 1u);
            // The front contour has the plain flag without 0x10, which shows that the loop was
            // added before the hatches.
            EXPECT_EQ(out.m_Contours.front().m_nContourFlag, 2);
            const _BoundBox2 lb = Box(loops[0]);
            EXPECT_NEAR(lb.min.x, 200, 2);
            EXPECT_NEAR(lb.max.y, 9800, 2);
        } else {
            EXPECT_TRUE(loops.empty());
        }
    }
}

// The border loop is the outline itself, hence the exact comparison. The hatch still keeps its
// distance from the loop, because the flag removes the first inset but not the second.
TEST(FillRegionInsets, NoInsetUsesTheRegionAsPathCentres)
{
    FillParam p = Param(FM_Line, 0.4, 1.0);
    p.bNoInset = true;
    p.bWithBorder = true;
    CLayer out;
    FillRegion(Square(10000), out, p, 4);
    ASSERT_FALSE(out.m_Contours.empty());
    const _BoundBox2 lb = Box(out.m_Contours.front());
    EXPECT_EQ(lb.min.x, 0);
    EXPECT_EQ(lb.max.x, 10000);
    const _BoundBox2 hb = Box(Hatches(out));
    EXPECT_NEAR(hb.min.x, 320, 2);   // (1 - 0.2) * 0.4 inside the loop
}

TEST(FillRegionInsets, RegionsThatTheInsetsConsume)
{
    // 0.2 mm wide strip; w 0.4, o 0.2: without border the hatch inset is
    // 0.12 mm per side (0.24 > 0.2); with border the loop needs 0.4 mm.
    CLayer strip;
    strip.m_Contours.push_back(Rect(0, 0, 10000, 200));
    for (bool border : {false, true}) {
        FillParam p = Param(FM_ZigZag, 0.4, 0.4);
        p.bWithBorder = border;
        CLayer out;
        FillRegion(strip, out, p, 2);
        EXPECT_TRUE(out.m_Contours.empty()) << border;
    }
    // 0.3 mm wide: room for hatch ends without a border (0.06 mm left).
    CLayer wider;
    wider.m_Contours.push_back(Rect(0, 0, 10000, 300));
    // After 120 um on either side a band of 60 um is left, from y = 120 to 180. Rows 0.01 mm apart
    // are sure to hit it, whereas rows at 0 and 400 would miss it and the result would be empty
    // for the wrong reason.
    FillParam p = Param(FM_ZigZag, 0.4, 0.01);
    CLayer out;
    FillRegion(wider, out, p, 2);
    EXPECT_FALSE(out.m_Contours.empty());
}

// A positive dAngle turns the frame the opposite way in the layer, so 45 gives lines falling to
// the right. Code that compares directions has to allow for this sign.
TEST(FillRegionFrame, AngleTurnsLinesTheOtherWay)
{
    FillParam p = Param(FM_Line, 0.4, 1.0);
    p.dAngle = 45;
    CLayer out;
    FillRegion(Square(20000), out, p, 2);
    ASSERT_GT(out.m_Contours.size(), 10u);
    for (const Contour& c : out.m_Contours) {
        ASSERT_EQ(c.size(), 2u);
        const double dx = double(c[1].x - c[0].x), dy = double(c[1].y - c[0].y);
        // Ends are rounded to whole micrometres, which can distort the slope of the short lines
        // near the corners, so those are left out.
        if (std::hypot(dx, dy) < 2000) continue;
        EXPECT_NEAR(dy / dx, -1.0, 0.01);   // -45 degrees in the layer
    }
}

TEST(FillRegionFrame, HatchOffsetShiftsRowsAcrossTheirDirection)
{
    // Lines at angle 0 run along x; their y lie on multiples of s shifted by
    // the hatch offset.
    struct Case {
        int mode;
        double offset;
        long long residue;   // y mod 1000 of every row
    };
    // The offset acts modulo the spacing: 1.0 lands on the rows of 0.0, and 10.25 leaves 250 um.
    const Case cases[] = {{FM_Line, 0.0, 0},   {FM_Line, 1.0, 0},   {FM_Line, 0.5, 500},
                          {FM_ZigZag, 0.0, 0}, {FM_ZigZag, 1.0, 0}, {FM_ZigZag, 0.5, 500},
                          {FM_Line, 10.25, 250}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode * 100 + k.offset);
        FillParam p = Param(k.mode, 0.4, 1.0);
        p.dHatchOffset = k.offset;
        CLayer out;
        FillRegion(Square(10000), out, p, 2);
        ASSERT_FALSE(out.m_Contours.empty());
        // Collects rows from level segments longer than half the square, so the short links
        // between zig-zag rows are not taken for rows.
        std::set<long long> rows;
        for (const Contour& c : out.m_Contours)
            for (std::size_t i = 0; i + 1 < c.size(); ++i)
                if (c[i].y == c[i + 1].y && std::llabs(c[i].x - c[i + 1].x) > 5000)
                    rows.insert(c[i].y);
        // The hatch region runs from 120 to 9880, so offset 0 gives the nine rows 1000 to 9000.
        // The shifted cases gain a tenth.
        ASSERT_GE(rows.size(), 9u);
        // The remainder of a negative number is negative in C++; adding 1000 before the second
        // remainder brings it into 0 to 999.
        for (long long y : rows) EXPECT_EQ(((y % 1000) + 1000) % 1000, k.residue) << y;
    }
}

// Direction class of a long segment in degrees, 0 <= d < 180.
int Direction(const Pt& a, const Pt& b)
{
    // Folds opposite directions into one class, since a path may run either way: -120 and 60 both
    // give 60. Values from 179.5 up wrap below zero, so 179.7 rounds to 0 and not to 180.
    double d = std::atan2(double(b.y - a.y), double(b.x - a.x)) * 180.0 / M_PI;
    while (d < 0) d += 180;
    while (d >= 179.5) d -= 180;
    return int(std::lround(d));
}

// Directions repeat after 180 degrees, so a step of 90 gives two and a step of 60 gives three. A
// step of 0 never gets to 180 and must still end with one direction. The expected sets read the
// same when mirrored, so the sense of rotation does not matter.
TEST(FillRegionModes, CrossLaysOneDirectionPerAngleStep)
{
    struct Case {
        double inc;
        std::set<int> dirs;
    };
    const Case cases[] = {{90, {0, 90}}, {60, {0, 60, 120}}, {0, {0}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.inc);
        FillParam p = Param(FM_Cross, 0.4, 2.0);
        p.dAngleInc = k.inc;
        CLayer out;
        FillRegion(Square(40000), out, p, 2);
        std::set<int> dirs;
        for (const Contour& c : out.m_Contours)
            for (std::size_t i = 0; i + 1 < c.size(); ++i) {
                const double len = std::hypot(double(c[i + 1].x - c[i].x), double(c[i + 1].y - c[i].y));
                // Long pieces off the border (links run along it).
                const Pt& a = c[i];
                const Pt& b = c[i + 1];
                // Links follow the edge of the hatch region, 120 um inside the outline. A segment
                // with both ends within 300 um of the same side is taken for a link.
                const bool onBorder = (a.x < 300 && b.x < 300) || (a.x > 39700 && b.x > 39700) ||
                                      (a.y < 300 && b.y < 300) || (a.y > 39700 && b.y > 39700);
                const bool inside = !onBorder;
                // Rows are 2 mm apart, so links and clipped corner pieces are mostly shorter than
                // the 3 mm asked for here, while full rows are far longer.
                if (len > 3000 && inside) dirs.insert(Direction(c[i], c[i + 1]) % 180);
            }
        EXPECT_EQ(dirs, k.dirs);
    }
}

TEST(FillRegionModes, EveryModeFillsInsideTheHatchRegionAndMarksItsPaths)
{
    // A square with a hole, turned and shifted: the paths come back to the
    // layer frame inside the hatch region.
    CLayer region = Square(30000);
    Contour hole = Rect(10000, 10000, 20000, 20000);
    // Reversing the points gives the hole the opposite orientation to the outline, which marks it
    // as a hole and not as a second filled area.
    std::reverse(hole.begin(), hole.end());
    region.m_Contours.push_back(hole);
    region.m_dHeight = 3.3;
    // 0 to 6 are the modes that fill; 7 is tested elsewhere as unknown. A new mode needs this
    // limit raised.
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE(mode);
        FillParam p = Param(mode, 0.4, 1.5);
        p.dAngle = 30;
        p.dHatchOffset = 0.7;
        p.dAngleInc = 60;
        p.dChordErr = 0.002;   // keeps the point reduction of the insets small
        CLayer out;
        out.m_dHeight = region.m_dHeight;
        FillRegion(region, out, p, 0x42);
        ASSERT_FALSE(out.m_Contours.empty());
        // Distance kept from the outline and from the hole (a few um for
        // truncation and point reduction).
        const double inset = (mode == FM_Concentric ? 200 : 120) - 5;
        for (const Contour& c : out.m_Contours) {
            EXPECT_EQ(c.m_nContourID, 1234);
            EXPECT_EQ(c.m_nContourFlag, mode == FM_Concentric ? 0x42 : 0x52);
            for (const Pt& q : c) {
                EXPECT_TRUE(q.x >= inset && q.x <= 30000 - inset && q.y >= inset &&
                            q.y <= 30000 - inset)
                    << q.x << "," << q.y;
                // Distance to the hole on each axis, 0 when the point is level with it. A point at
                // (9900, 15000) has dx = 100 and dy = 0; its distance of 100 is below 115, so it
                // would fail. Inside the hole both are 0, which fails as well.
                const double dx = std::max({10000.0 - q.x, q.x - 20000.0, 0.0});
                const double dy = std::max({10000.0 - q.y, q.y - 20000.0, 0.0});
                const bool inHole = std::hypot(dx, dy) < inset;
                EXPECT_FALSE(inHole) << q.x << "," << q.y;
            }
        }
    }
}

// The two patterns are built in three dimensions, so each layer is a different cut through them.
// The points must differ between 0.2 and 1.0 mm.
TEST(FillRegionModes, HeightDependentPatternsChangeWithTheLayerHeight)
{
    for (int mode : {FM_Gyroid, FM_3DHoneycomb}) {
        SCOPED_TRACE(mode);
        FillParam p = Param(mode, 0.4, 2.0);
        CLayer a, b;
        // The height is set on the result layers and both input squares are alike, so the pattern
        // takes its height from the layer being filled. A caller must set it before the call.
        a.m_dHeight = 0.2;
        b.m_dHeight = 1.0;
        FillRegion(Square(20000), a, p, 2);
        FillRegion(Square(20000), b, p, 2);
        ASSERT_FALSE(a.m_Contours.empty());
        ASSERT_FALSE(b.m_Contours.empty());
        std::vector<Pt> pa, pb;
        for (const Contour& c : a.m_Contours) pa.insert(pa.end(), c.begin(), c.end());
        for (const Contour& c : b.m_Contours) pb.insert(pb.end(), c.begin(), c.end());
        EXPECT_NE(pa, pb);
    }
}

TEST(FillRegionResult, ResultIsOnlyAppendedTo)
{
    FillParam p = Param(FM_ZigZag, 0.4, 1.0);
    CLayer out;
    Contour keep = Rect(-5, -5, -1, -1);
    keep.m_nContourID = 7;
    out.m_Contours.push_back(keep);
    FillRegion(Square(10000), out, p, 2);
    const std::size_t once = out.m_Contours.size();
    ASSERT_GT(once, 1u);
    FillRegion(Square(10000), out, p, 2);
    // The first count includes the kept contour. The second call adds the same once - 1 paths
    // again, which makes 2 * once - 1.
    EXPECT_EQ(out.m_Contours.size(), 2 * once - 1);
    EXPECT_EQ(out.m_Contours.front().m_nContourID, 7);
}

TEST(FillRegionResult, EmptyRegionOrUnknownModeGivesNothing)
{
    CLayer out;
    FillRegion(CLayer(), out, Param(FM_ZigZag, 0.4, 1.0), 2);
    FillRegion(CLayer(), out, Param(FM_Concentric, 0.4, 1.0), 2);
    FillParam p = Param(FM_Line, 0.4, 1.0);
    p.bWithBorder = true;
    FillRegion(CLayer(), out, p, 2);
    EXPECT_TRUE(out.m_Contours.empty());
    // One past the last known mode, this time with a real region, so the empty result is due to
    // the mode. The same layer is used throughout, so anything added earlier would show here too.
    FillRegion(Square(10000), out, Param(7, 0.4, 1.0), 2);
    EXPECT_TRUE(out.m_Contours.empty());
}

// A spacing that is zero, negative, not finite or far below the 1 um grid could make a row or ring
// loop run without end. Each such call must return 1 and lay no hatch.
TEST(FillRegionBadSettings, UnusableSpacingsAndWidthsFillNothingAndReturn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int mode = 0; mode <= 6; ++mode) {
        for (double s : {0.0, -1.0, 1e-7, nan, inf}) {
            SCOPED_TRACE(std::to_string(mode) + " s " + std::to_string(s));
            FillParam p = Param(mode, 0.4, s);
            p.bWithBorder = true;
            CLayer out;
            EXPECT_EQ(FillRegion(Square(10000), out, p, 2), 1);
            // At most the border loop stays.
            EXPECT_TRUE(Hatches(out).empty());
            // The spacing decides the rings themselves, so concentric mode yields nothing, even
            // with the border switched on. The line modes keep the border loop, which depends on
            // the path width. For NaN and infinity the number of loops is left open.
            if (mode == FM_Concentric) {
                EXPECT_TRUE(out.m_Contours.empty());
            } else if (std::isfinite(s)) {
                EXPECT_EQ(out.m_Contours.size(), 1u);
            }
        }
        // Widths of zero or below, and hatch spacings far beyond the region:
        // whatever comes out, the call returns.
        for (double w : {0.0, -0.4, nan, 1e9}) {
            for (double s : {1.0, 1e10}) {
                FillParam p = Param(mode, w, s);
                // Alternates the border by mode, so that the odd widths go through runs with a
                // border loop and runs without one.
                p.bWithBorder = (mode % 2) == 0;
                CLayer out;
                out.m_dHeight = 0.4;
                EXPECT_EQ(FillRegion(Square(10000), out, p, 2), 1);
            }
        }
    }
}

TEST(FillRegionBadSettings, HugeHatchOffsetAndTinyRingSpacingEnd)
{
    FillParam p = Param(FM_ZigZag, 0.4, 1.0);
    // At 1e300 a double does not change when 1.0 is added or taken away, so code stepping row by
    // row towards the region would never get there.
    p.dHatchOffset = 1e300;
    CLayer out;
    EXPECT_EQ(FillRegion(Square(10000), out, p, 2), 1);
    // Rings one micrometre apart on a 2 mm square: about a thousand rings,
    // never an endless loop.
    FillParam r = Param(FM_Concentric, 0.4, 0.001);
    CLayer rings;
    FillRegion(Square(2000), rings, r, 2);
    // Half the side is 1000 um, which caps the rings at a step of 1 um; starting at 200 leaves
    // about 800. The lower limit is loose because rounding to whole micrometres can swallow steps.
    EXPECT_LE(rings.m_Contours.size(), 1000u);
    EXPECT_GT(rings.m_Contours.size(), 100u);
}

// INT_MIN stands for a field the caller forgot, and that stops the program, unlike the unusable
// values above, which merely fill nothing. The texts are matched against the message on stderr, so
// renaming a field or rewording a check means changing them here.
TEST(FillRegionDeathTest, UnsetFieldsAreCallerErrors)
{
    struct Case {
        void (*unset)(FillParam&);
        int mode;
        const char* text;
    };
    const Case cases[] = {
        {[](FillParam& p) { p.nEntityID = INT_MIN; }, FM_ZigZag, "param.nEntityID > INT_MIN"},
        {[](FillParam& p) { p.dPathWidth = INT_MIN; }, FM_ZigZag, "param.dPathWidth > INT_MIN"},
        {[](FillParam& p) { p.dHatchSpace = INT_MIN; }, FM_Concentric, "param.dHatchSpace > INT_MIN"},
        {[](FillParam& p) { p.dMinHatchLen = INT_MIN; }, FM_Line, "param.dMinHatchLen > INT_MIN"},
        {[](FillParam& p) { p.dAngleInc = INT_MIN; }, FM_Cross, "Not set angle inc for Cross fill mode"},
    };
    for (const Case& k : cases) {
        FillParam p = Param(k.mode, 0.4, 1.0);
        // Starts from a valid set and removes one field, so the death can be put down to that
        // field.
        k.unset(p);
        CLayer out;
        EXPECT_DEATH(FillRegion(Square(10000), out, p, 2), k.text);
    }
    // An unset angle step matters only to the crossed lines.
    FillParam p = Param(FM_ZigZag, 0.4, 1.0);
    p.dAngleInc = INT_MIN;
    CLayer out;
    FillRegion(Square(10000), out, p, 2);
    EXPECT_FALSE(out.m_Contours.empty());
}

// ---- hatch angle ------------------------------------------------------

ParamTree AngleTree(const std::string& custom, double base, int inc)
{
    // Loads the default settings first and then overrides the three items the angle depends on; in
    // the other order the file could replace them again. A setter that returns false is reported,
    // because the angle would otherwise be computed from a default.
    ParamTree t;
    t.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf");
    EXPECT_TRUE(t.SetItemStrValue("Custom Angle", custom));
    EXPECT_TRUE(t.SetItemDoubleValue("Fill Hatch Angle", base));
    EXPECT_TRUE(t.SetItemIntValue("Angle Increase", inc));
    return t;
}

TEST(HatchAngle, CustomListsAndComputedAngles)
{
    struct Case {
        std::string custom;
        double base;
        int inc;
        FillMode mode;
        int layer;
        double angle;
    };
    // A usable list is indexed by layer modulo its length, whatever the mode: "0,90" on layer 6
    // gives 0. Blank entries are skipped, so " 15 ,, 25.5 ," has two angles. Reading stops at the
    // first bad entry: "30,x,60" leaves 30 for all layers, while "x,30" and "12abc" leave nothing,
    // and the computed angle applies.
    const Case cases[] = {
        {"0,90", 45, 90, FM_ZigZag, 0, 0},
        {"0,90", 45, 90, FM_ZigZag, 1, 90},
        {"0,90", 45, 90, FM_Hexagon, 6, 0},
        {"30,x,60", 45, 90, FM_ZigZag, 0, 30},
        {"30,x,60", 45, 90, FM_ZigZag, 1, 30},
        {"30,x,60", 45, 90, FM_ZigZag, 7, 30},
        {" 15 ,, 25.5 ,", 45, 90, FM_Line, 1, 25.5},
        {" 15 ,, 25.5 ,", 45, 90, FM_Line, 2, 15},
        {"", 45, 90, FM_ZigZag, 3, 315},
        {"", 45, 90, FM_Line, 3, 315},
        {"", 45, 90, FM_Concentric, 1, 135},
        {"", 45, 90, FM_Hexagon, 3, 225},
        {"", 45, 90, FM_Cross, 3, 45},
        {"", 45, 90, FM_Gyroid, 5, 45},
        {"", 45, 90, FM_3DHoneycomb, 2, 225},
        {"x,30", 10, 20, FM_ZigZag, 2, 50},
        {",,", 10, 20, FM_ZigZag, 1, 30},
        {"12abc", 10, 20, FM_ZigZag, 1, 30},
    };
    // Without a list most modes give base + layer * increase: 45 + 3 * 90 = 315. Hexagon steps by
    // 60 whatever the increase, so layer 3 gives 225. Cross and gyroid keep the base angle on the
    // layers tried.
    for (const Case& k : cases) {
        SCOPED_TRACE("\"" + k.custom + "\" layer " + std::to_string(k.layer) + " mode " +
                     std::to_string(int(k.mode)));
        const ParamTree t = AngleTree(k.custom, k.base, k.inc);
        EXPECT_DOUBLE_EQ(GetHatchAngle(t, k.layer, k.mode), k.angle);
    }
}

// With no items in the tree the base falls back to 45 and the increase to 90, giving 135 on layer
// 1. Hexagon gives 45 + 60 = 105.
TEST(HatchAngle, EmptyTreeUsesDefaults)
{
    const ParamTree t;
    EXPECT_DOUBLE_EQ(GetHatchAngle(t, 1, FM_ZigZag), 135);
    EXPECT_DOUBLE_EQ(GetHatchAngle(t, 1, FM_Hexagon), 105);
}

}  // namespace
