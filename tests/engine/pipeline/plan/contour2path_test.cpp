// Contours to scan paths: point lists, tails, and the per-layer conversion.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/task/PathPlan.h"
#include "toolpath/PrintTask.h"
#include "pipeline/dpu.h"
#include "plan_fixture.h"

using namespace plantest;

namespace {

// A path ready for ContourToScanPath.
struct PathUnderTest {
    CScanPath path;
    // Height and speed are set on the path before the conversion, which copies them to the points
    // as z and speed. A test that needs other values has to pass them here.
    explicit PathUnderTest(float height = 0.4f, float speed = 20.0f)
    {
        path.m_dHeight = height;
        path.m_dSpeed = speed;
    }
};

// With the defaults there is no withdraw and no tail, so a test sees the plain conversion. The
// layer thickness of 0.2 is also the height a spiral wall gains over one round.
ScanParam Param(double scale, double withdraw = 0, double stringFactor = 0, double ending = 0)
{
    ScanParam p;
    p.dExtrudeScale = scale;
    p.dWithdraw = withdraw;
    p.dDensity = 1.0;
    p.dStringFactor = stringFactor;
    p.dEndingFactor = ending;
    p.dLayerThick = 0.2;
    return p;
}

// A straight path along X through the given positions (mm), each point with
// extrusion 1 per mm of its segment.
void StraightPath(CScanPath& p, const std::vector<float>& xs, float speed)
{
    p.m_dSpeed = speed;
    // A point's extrusion belongs to the segment that ends at it, so the first point gets 0.
    // Positions 0, 9.8 and 10 give extrusions 0, 9.8 and 0.2.
    for (std::size_t i = 0; i < xs.size(); ++i)
        p.m_vecList.emplace_back(xs[i], 0.0f, 0.2f, i == 0 ? 0.0f : xs[i] - xs[i - 1], speed, 0);
}

// Converts one group with a fresh scan layer; the layer owns the paths.
struct Converted {
    CScanLayer layer;
    int rc = 0;
    // The nozzle position goes in as the start of the first travel and comes out as the end of the
    // last path, in micrometres.
    _Point2<long long> pos{0, 0};
    std::string out;

    // The contours are taken by non-const reference because the conversion writes back to them,
    // for instance the path width and the extruder bits. The extruder number counts from 0, while
    // setting names such as E2 count from 1.
    Converted(std::vector<Contour>& contours, ParamTree& tree, int nLayer, float height = 1.0f,
              int extruder = 0)
    {
        layer.m_dHeight = height;
        layer.m_nExtruder = extruder;
        layer.m_nMaterial = 0;
        std::vector<Contour*> group;
        for (Contour& c : contours) group.push_back(&c);
        // GoogleTest allows one stdout capture at a time, so a Converted must not be built while
        // another capture is open.
        testing::internal::CaptureStdout();
        rc = DPU::ConvertToScanLayer(group, layer, tree, pos, nLayer);
        out = testing::internal::GetCapturedStdout();
    }
    const CScanPath& Path(std::size_t i) const
    {
        // The list is walked without a bounds check, so a test has to assert the number of paths
        // before it asks for one. The returned reference is good only while this object lives.
        auto it = layer.m_PathList.begin();
        std::advance(it, i);
        return **it;
    }
};

}  // namespace

TEST(ContourFlagMapping, KindAndExtraBits)
{
    struct Case {
        int contour;
        uint32_t path;
    };
    // Path bit 0x10 has two sources: 0x100 on a wall and 0x10 on infill. Bit 0x20 matters for
    // walls alone, so 0x22 maps like 0x2. A raft gives 0x48, which is the support bit 0x08 plus
    // 0x40. Contour bits 0x800 and 0x1000 leave no trace in the result.
    const std::vector<Case> cases = {
        {0x1, 0x01},            // outer wall
        {0x21, 0x02},           // wall around a hole
        {0x2, 0x04},            // infill
        {0x22, 0x04},
        {0x4, 0x08},            // support
        {0x8, 0x48},            // raft
        {0x1 | 0x100, 0x11},    // open wall
        {0x2 | 0x100, 0x04},    // open infill is no open wall
        {0x2 | 0x10, 0x14},     // hatch
        {0x4 | 0x40, 0x28},     // dense support
        {0x1 | 0x2000, 0x81},   // spiral wall
        {0x3, 0x01},            // the wall bit wins
        {0x1 | 0x800 | 0x1000, 0x01},
    };
    for (const Case& c : cases) EXPECT_EQ(ContourFlag2ScanPathFlag(c.contour), c.path) << c.contour;
}

TEST(ContourToScanPath, LongSegmentsAreCut)
{
    struct Case {
        long long lengthUm;
        std::vector<float> xs;   // expected point positions, mm
    };
    // The piece counts match the length divided by 20 mm with the remainder dropped: 65 mm gives 3
    // pieces, and 30 mm stays whole. The steps are cut to full micrometres, so the second point
    // lies at 2 x 21.666 = 43.332 and the last piece takes up the rest.
    const std::vector<Case> cases = {
        {65000, {0, 21.666f, 43.332f, 65}},
        {60000, {0, 20, 40, 60}},
        {30000, {0, 30}},
        {29000, {0, 29}},
    };
    for (const Case& c : cases) {
        const Contour line = MakeContour({{0, 0}, {c.lengthUm, 0}}, 0x2, 1200);
        PathUnderTest t;
        ContourToScanPath(line, t.path, Param(0.5));
        ASSERT_EQ(t.path.m_vecList.size(), c.xs.size()) << c.lengthUm;
        // A line of n points has n - 1 segments, and the extrusion is shared evenly among them
        // whatever the rounding of the positions. For 65 mm at 0.5 per mm each of the 3 pieces
        // gets 32.5 / 3 = 10.833. The first point is left out because it carries the withdraw
        // value.
        const float pieces = static_cast<float>(c.xs.size() - 1);
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_NEAR(t.path.m_vecList[i].x, c.xs[i], 1e-3) << c.lengthUm << " point " << i;
            EXPECT_FLOAT_EQ(t.path.m_vecList[i].z, 0.4f);
            EXPECT_FLOAT_EQ(t.path.m_vecList[i].speed, 20.0f);
            if (i > 0)
                EXPECT_NEAR(t.path.m_vecList[i].extrude, 0.5 * c.lengthUm / 1000.0 / pieces, 1e-4);
        }
        // Time is length over speed, without acceleration: 65 mm at 20 mm/s takes 3.25 s.
        EXPECT_NEAR(t.path.m_dPrintTime, c.lengthUm / 1000.0 / 20.0, 1e-4);
        EXPECT_NEAR(t.path.m_dMatUsage, 0.5 * c.lengthUm / 1000.0 * 0.0001, 1e-7);
    }
}

TEST(ContourToScanPath, WithdrawFlagsAndJointRange)
{
    Contour c = MakeContour({{0, 0}, {1000, 0}, {2000, 0}, {3000, 0}, {4000, 0}, {5000, 0}}, 0x2,
                            1200);
    PathUnderTest t;
    ContourToScanPath(c, t.path, Param(1.0, 20.12));
    // The first point's extrusion carries the withdraw instead of material: the whole part of the
    // setting plus 0.001. So 20.12 becomes 20.001, and 0.7 further down becomes 0.001.
    EXPECT_FLOAT_EQ(t.path.m_vecList.front().extrude, 20.001f);
    EXPECT_EQ(t.path.m_nType, 1200);
    EXPECT_EQ(t.path.m_nFlag, 0x04u);
    std::vector<uint32_t> flags;
    for (const CScanVector& v : t.path.m_vecList) flags.push_back(v.flag);
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 0, 0, 0, 0, 0}));

    // One point before and two after the core range.
    c.m_JointPoints = {1, 2};
    // The same path is converted a second time, so the call has to replace the old points, not
    // append to them. Six flags are expected, not twelve.
    ContourToScanPath(c, t.path, Param(1.0, 0.7));
    EXPECT_FLOAT_EQ(t.path.m_vecList.front().extrude, 0.001f);
    flags.clear();
    for (const CScanVector& v : t.path.m_vecList) flags.push_back(v.flag);
    // With one point before the core and two after it, points 1 and 3 are the ends of the core and
    // get 1. Point 2 inside it gets 0, and the joint points 0, 4 and 5 get 2.
    EXPECT_EQ(flags, (std::vector<uint32_t>{2, 1, 0, 1, 2, 2}));
}

TEST(ContourToScanPath, SpiralWallClimbsWithoutTail)
{
    // A 40 mm square wall in 1 mm steps.
    std::vector<_Point2<long long>> pts;
    // Each side after the first starts one step past the corner, so no point is doubled. That
    // makes 41 points 1 mm apart, and a point's index equals the millimetres travelled to reach
    // it.
    for (int i = 0; i <= 10; ++i) pts.push_back({i * 1000LL, 0});
    for (int i = 1; i <= 10; ++i) pts.push_back({10000, i * 1000LL});
    for (int i = 9; i >= 0; --i) pts.push_back({i * 1000LL, 10000});
    for (int i = 9; i >= 0; --i) pts.push_back({0, i * 1000LL});
    const Contour wall = MakeContour(pts, 0x1 | CONTOUR_SPIRAL, 100);
    PathUnderTest t(1.0f, 30.0f);
    // A string factor of 50 would ask for a tail on an ordinary path. The spiral flag has to
    // suppress it, as a tail would add a point and starve the end of the wall.
    ContourToScanPath(wall, t.path, Param(0.1, 0, 50, 0));
    ASSERT_EQ(t.path.m_vecList.size(), pts.size());   // no tail split
    EXPECT_EQ(t.path.m_nFlag, 0x81u);
    EXPECT_FLOAT_EQ(t.path.m_vecList.front().z, 1.0f);
    EXPECT_FLOAT_EQ(t.path.m_vecList[20].z, 1.0f);     // half way: flat
    EXPECT_NEAR(t.path.m_vecList.back().z, 1.2, 1e-6);  // one layer up at the end
    // The climb is held back to the end of the round. Spread over all 40 mm it would reach 1.19 at
    // this point, not 1.1.
    EXPECT_NEAR(t.path.m_vecList[pts.size() - 3].z, 1.1, 1e-6);   // 38 of 40 mm
    for (std::size_t i = 1; i < pts.size(); ++i)
        EXPECT_GE(t.path.m_vecList[i].z + 1e-6, t.path.m_vecList[i - 1].z);
}

TEST(TailShrink, TailLengthAndSplit)
{
    struct Case {
        float speed;
        std::vector<float> xs;
        float cutAt;   // x of the inserted point; < 0 when nothing changes
    };
    // The tail is also limited to a fifth of the path: 2 mm allows 0.4 mm, so the cut is at 1.6,
    // and 0.4 mm allows 0.08 mm, which is too short to use. When the last segment is shorter than
    // the tail, the cut moves into an earlier one. For 0, 9.8 and 10 it falls at 9.5, inside the
    // first segment.
    const std::vector<Case> cases = {
        {100, {0, 10}, 9.5f},       // 0.5 mm tail
        {400, {0, 10}, 9.25f},      // 0.75 mm tail
        {900, {0, 10}, 9.25f},      // capped at 1.5 x factor
        {100, {0, 2}, 1.6f},        // a fifth of a 2 mm path
        {100, {0, 0.4f}, -1},       // below 0.1 mm: no tail
        {100, {0, 9.8f, 10}, 9.5f}, // the tail spans the last segment
        {100, {0, 9.6f, 9.8f, 10}, 9.5f},
        {100, {0, 9.85f}, 9.35f},
        {100, {0, 0.15f, 2}, 1.6f},
    };
    const double k = 0.25;
    for (const Case& c : cases) {
        CScanPath p;
        StraightPath(p, c.xs, c.speed);
        // The last x serves as the path length because each case starts at 0 and runs along X
        // without turning back.
        const double len = c.xs.back();
        TailShrink(p, len, 50, k);
        if (c.cutAt < 0) {
            EXPECT_EQ(p.m_vecList.size(), c.xs.size());
            continue;
        }
        // A cut adds exactly one point, where normal extrusion ends and the reduced one begins.
        ASSERT_EQ(p.m_vecList.size(), c.xs.size() + 1) << c.speed << " " << len;
        // Points stay in order; the extrusion of every segment before the cut
        // is one per mm, after it k per mm.
        double normal = 0, tail = 0;
        for (std::size_t i = 1; i < p.m_vecList.size(); ++i) {
            const CScanVector& a = p.m_vecList[i - 1];
            const CScanVector& b = p.m_vecList[i];
            const double d = b.x - a.x;
            ASSERT_GE(d, 0) << i;
            // The inserted point itself closes the normal part, hence the small tolerance. For 0
            // to 10 with a cut at 9.5, the first segment extrudes 9.5 and the second 0.25 x 0.5 =
            // 0.125.
            if (b.x <= c.cutAt + 1e-4) {
                EXPECT_NEAR(b.extrude, d, 1e-5) << i;
                normal += d;
            } else {
                EXPECT_NEAR(b.extrude, k * d, 1e-5) << i;
                tail += d;
            }
        }
        EXPECT_NEAR(normal, c.cutAt, 1e-4) << c.speed << " " << len;
        EXPECT_NEAR(tail, len - c.cutAt, 1e-4);
        EXPECT_FLOAT_EQ(p.m_vecList.back().x, c.xs.back());
    }

    CScanPath none;
    StraightPath(none, {0, 10}, 100);
    // A string factor of 0 turns the tail off, so the path keeps its two points.
    TailShrink(none, 10, 0, k);
    EXPECT_EQ(none.m_vecList.size(), 2u);
}

TEST(ConvertToScanLayer, SpeedsOfFirstLayerAndShortWalls)
{
    struct Case {
        int layer;
        std::string firstLayerSpeed;
        double profileSpeed;
        long long side;      // square wall side, um
        double expected;
        bool message;
    };
    // The first layer speed is a percentage: 30 of 20 mm/s gives 6. Text that is no number falls
    // back to 50 percent with a message, while " 40%" is read as 40. Layer 2 does not use the
    // setting, so the bad text goes unreported there. For short walls the factor is the root of
    // length over limit: 12 x 0.577 = 6.9 is raised to the floor of 10, but a wall already set to
    // 8 keeps its speed.
    const std::vector<Case> cases = {
        {1, "30", 20, 50000, 6.0, false},
        {1, "abc", 20, 50000, 10.0, true},
        {1, " 40%", 20, 50000, 8.0, false},
        {2, "abc", 20, 50000, 20.0, false},
        // 10 mm wall, limit 30 mm, floor 10 mm/s.
        {5, "50", 40, 2500, 40 * std::sqrt(1.0 / 3.0), false},
        {5, "50", 12, 2500, 10.0, false},
        {5, "50", 8, 2500, 8.0, false},
    };
    for (const Case& c : cases) {
        ParamTree t = TreeWithExtruders({1});
        ASSERT_TRUE(t.SetItemStrValue("First Layer Speed", c.firstLayerSpeed));
        ASSERT_TRUE(t.SetItemDoubleValue("Profile Speed", c.profileSpeed));
        // A ratio of 1 keeps the material from scaling the speeds, so the expected values follow
        // from the profile speed alone.
        ASSERT_TRUE(t.SetItemDoubleValue("Mat Speed Ratio", 1));
        ASSERT_TRUE(t.SetItemDoubleValue("Short Profile Length", 30));
        ASSERT_TRUE(t.SetItemDoubleValue("Slowest Speed", 10));
        std::vector<Contour> cs = {Rect(0, 0, c.side, c.side, 0x1, 100)};
        Converted r(cs, t, c.layer);
        ASSERT_EQ(r.layer.m_PathList.size(), 1u);
        EXPECT_NEAR(r.Path(0).m_dSpeed, c.expected, 1e-3) << c.layer << " " << c.firstLayerSpeed;
        EXPECT_EQ(r.out.find("stoi") != std::string::npos, c.message) << r.out;
    }
}

TEST(ConvertToScanLayer, ZHopWithdrawAndLayerFields)
{
    struct Case {
        int layer;
        double expectedLift;
    };
    // The lift is the 0.4 mm hop plus an extra 0.333 mm for each layer below the fourth. Layer 1
    // gets 0.4 + 3 x 0.333 = 1.399, and from layer 4 on only the hop remains.
    const std::vector<Case> cases = {{1, 1.399}, {2, 1.066}, {3, 0.733}, {4, 0.4}, {9, 0.4}};
    for (const Case& c : cases) {
        ParamTree t = TreeWithExtruders({1});
        ASSERT_TRUE(t.SetItemDoubleValue("Z Hop Distance", 0.4));
        ASSERT_TRUE(t.SetItemDoubleValue("Retract Length", 20.12));
        ASSERT_TRUE(t.SetItemDoubleValue("Jump Speed", 100));
        std::vector<Contour> cs = {Rect(10000, 20000, 30000, 40000, 0x1, 100),
                                   MakeContour({{5000, 5000}}, 0x2, 1200),
                                   MakeContour({{40000, 0}, {40000, 30000}}, 0x2, 1200)};
        Converted r(cs, t, c.layer, 2.0f);
        EXPECT_EQ(r.rc, CONVERT_OK);
        ASSERT_EQ(r.layer.m_PathList.size(), 2u);   // the one-point contour is skipped
        for (std::size_t i = 0; i < 2; ++i) {
            const CScanPath& p = r.Path(i);
            // Only the first point is lifted. The second is already back at the layer height, so
            // printing starts at the right level.
            EXPECT_NEAR(p.m_vecList.front().z, 2.0 + c.expectedLift, 1e-5) << c.layer;
            EXPECT_NEAR(p.m_vecList[1].z, 2.0, 1e-6);
            EXPECT_FLOAT_EQ(p.m_vecList.front().extrude, 20.001f);
            EXPECT_EQ(p.m_nExtruder, 0);
            EXPECT_EQ(p.m_nMaterial, 0);
            EXPECT_FLOAT_EQ(p.m_dAcc, p.m_dAcc2);
            EXPECT_FLOAT_EQ(p.m_dSpeedScale, 1.0f);
        }
        EXPECT_EQ(r.layer.LayerIndex(), c.layer);
        EXPECT_EQ(r.pos, (_Point2<long long>{40000, 30000}));
        // Travel from (0, 0) to the wall's start and from its end to the line.
        const double travel = (20000 + 30000) / 1000.0 / 100.0 + 4 * 0.1;
        // Each travel counts its longer axis, not the diagonal: 20 mm to the wall at (10, 20),
        // then 30 mm from there to (40, 0). At 100 mm/s that is 0.5 s, and the fixed share adds
        // 0.4 s. The skipped one-point contour must not lengthen the route.
        EXPECT_NEAR(r.layer.m_dPrintTime, r.Path(0).m_dPrintTime + r.Path(1).m_dPrintTime + travel,
                    1e-4);
        EXPECT_NEAR(r.layer.m_dMatUsage, r.Path(0).m_dMatUsage + r.Path(1).m_dMatUsage, 1e-7);
        // The conversion stores the path width on the source contour too, so later users of the
        // contours can read it.
        EXPECT_GT(cs[0].m_dPathWidth, 0.0);
    }
}

TEST(ConvertToScanLayer, ResetLines)
{
    struct Case {
        int reset, special, layer;
        bool layerLine, pathLine;
    };
    // Mode 1 resets on the first layer, mode 2 on each layer, mode 3 at each path, and mode 0 not
    // at all. Special mode 2 thins out mode 2: layer 5 gets no line, while layers 64 and 128 do.
    const std::vector<Case> cases = {
        {1, 0, 1, true, false},  {1, 0, 2, false, false},  {2, 0, 5, true, false},
        {2, 2, 5, false, false}, {2, 2, 64, true, false},   {2, 2, 128, true, false},
        {3, 0, 5, false, true},  {0, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        ParamTree t = TreeWithExtruders({1});
        ASSERT_TRUE(t.SetItemIntValue("Reset Extrude Axis", c.reset));
        ASSERT_TRUE(t.SetItemIntValue("Special Mode", c.special));
        std::vector<Contour> cs = {Rect(0, 0, 40000, 40000, 0x1, 100)};
        Converted r(cs, t, c.layer);
        const std::vector<std::string> layerLine = {"G92 E0 B0; Reset E axis @ layer head code"};
        // The layer's head codes must be exactly this one line to count as a match, so an
        // additional code would fail the cases that expect a reset.
        EXPECT_EQ(r.layer.m_LayerHeadCodes == layerLine, c.layerLine) << c.reset << c.special << c.layer;
        const std::vector<std::string>& head = r.Path(0).m_HeadCodes;
        // The reset has to be the last head code of the path, after any script lines. The empty
        // check keeps back() from being called on an empty list.
        const bool pathLine =
            !head.empty() && head.back() == "G92 E0 B0; Reset E axis @ path head code";
        EXPECT_EQ(pathLine, c.pathLine);
    }
}

TEST(ConvertToScanLayer, SurfaceWallsSwitchToTheSecondExtruder)
{
    // The second extruder is the second one switched on, not number 2: with 1 and 3 on, surface
    // walls go to index 2. With one extruder on there is nothing to switch to, so they stay on
    // index 0.
    for (const std::vector<int>& on : {std::vector<int>{1, 3}, std::vector<int>{1}}) {
        ParamTree t = TreeWithExtruders(on);
        ASSERT_TRUE(t.SetItemStrValue("E1 Switch", "T0\nG1 E-2"));
        ASSERT_TRUE(t.SetItemStrValue("E3 Switch", "T2"));
        ASSERT_TRUE(t.SetItemIntValue("Enable Profile Start Script", 1));
        ASSERT_TRUE(t.SetItemStrValue("Profile Start Script", "M117 wall"));
        std::vector<Contour> cs = {Rect(0, 0, 40000, 40000, 0x1 | CONTOUR_SUBMODEL, 100),
                                   Rect(0, 0, 40000, 40000, 0x1, 100)};
        // This puts 7 into bits 16 to 19, where the extruder index is kept. Ending with 2 or 0
        // there proves the field is cleared before it is written.
        cs[0].m_nContourFlag |= 0x70000;   // stale extruder bits are replaced
        Converted r(cs, t, 5);
        ASSERT_EQ(r.layer.m_PathList.size(), 2u);
        const CScanPath& surf = r.Path(0);
        const CScanPath& plain = r.Path(1);
        if (on.size() == 2) {
            EXPECT_EQ(surf.m_nExtruder, 2);
            // The switch to the new extruder comes after the wall script, right before printing.
            // The tail codes switch back to extruder 0, which the next plain wall relies on
            // because it carries no switch lines itself.
            EXPECT_EQ(surf.m_HeadCodes, (std::vector<std::string>{"M117 wall", "T2"}));
            EXPECT_EQ(surf.m_TailCodes, (std::vector<std::string>{"T0", "G1 E-2"}));
            EXPECT_EQ((cs[0].m_nContourFlag >> 16) & 0xF, 2);
        } else {
            EXPECT_EQ(surf.m_nExtruder, 0);
            EXPECT_EQ(surf.m_HeadCodes, (std::vector<std::string>{"M117 wall"}));
            EXPECT_TRUE(surf.m_TailCodes.empty());
            EXPECT_EQ((cs[0].m_nContourFlag >> 16) & 0xF, 0);
        }
        // Only the extruder field may change. The kind and sub-model bits in the low half must
        // survive the conversion.
        EXPECT_EQ(cs[0].m_nContourFlag & 0xFFFF, 0x1 | CONTOUR_SUBMODEL);
        EXPECT_EQ(plain.m_nExtruder, 0);
        EXPECT_EQ(plain.m_HeadCodes, (std::vector<std::string>{"M117 wall"}));
    }
}

TEST(ConvertToScanLayer, RefusedSettingsAreReplaced)
{
    {
        ParamTree t = TreeWithExtruders({1});
        ASSERT_TRUE(t.SetItemDoubleValue("Retract Length", -5));
        std::vector<Contour> cs = {Rect(0, 0, 40000, 40000, 0x1, 100)};
        Converted r(cs, t, 5);
        // An error code does not mean an empty result: the path is still made, with the negative
        // withdraw taken as 0 and thus 0.001 on the first point.
        EXPECT_EQ(r.rc, CONVERT_ERR_WITHDRAW);
        ASSERT_EQ(r.layer.m_PathList.size(), 1u);
        EXPECT_FLOAT_EQ(r.Path(0).m_vecList.front().extrude, 0.001f);
        EXPECT_NE(r.out.find("Retract Length"), std::string::npos);
    }
    {
        // The extruder names a material that is not stored.
        ParamTree t = TreeWithExtruders({1});
        ASSERT_TRUE(t.SetItemStrValue("E1 Mat", "Nylon"));
        ASSERT_TRUE(t.SetItemIntValue("Mat Temp", 207));
        std::vector<Contour> cs = {Rect(0, 0, 40000, 40000, 0x1, 100)};
        Converted r(cs, t, 5);
        EXPECT_EQ(r.rc, CONVERT_ERR_MATERIAL);
        ASSERT_EQ(r.layer.m_PathList.size(), 1u);
        // With no stored material to select, the current temperature stays in force, so the
        // unusual value 207 shows where it came from.
        EXPECT_EQ(r.Path(0).m_nTemp, 207);
        EXPECT_NE(r.out.find("Nylon"), std::string::npos);
    }
    {
        // Each extruder's material decides its paths' temperature.
        ParamTree t = TreeWithExtruders({1, 2});
        ASSERT_TRUE(t.SetItemIntValue("E2 Mat", 1));   // ABS
        std::vector<Contour> cs = {Rect(0, 0, 40000, 40000, 0x1, 100)};
        // Index 1 is the extruder whose settings start with E2, so the path must take the 250 of
        // ABS and not the first extruder's material.
        Converted r(cs, t, 5, 1.0f, 1);
        EXPECT_EQ(r.rc, CONVERT_OK);
        EXPECT_EQ(r.Path(0).m_nTemp, 250);
        EXPECT_EQ(r.Path(0).m_nExtruder, 1);
    }
}

TEST(ConvertToScanLayer, KindAndPathScripts)
{
    ParamTree t = TreeWithExtruders({1});
    for (const char* kind : {"Profile", "Infill", "Support", "Path"}) {
        const std::string k(kind);
        ASSERT_TRUE(t.SetItemIntValue("Enable " + k + " Start Script", 1));
        ASSERT_TRUE(t.SetItemIntValue("Enable " + k + " End Script", 1));
        ASSERT_TRUE(t.SetItemStrValue(k + " Start Script", k + " on"));
        // The trailing line break must not produce an empty extra line among the tail codes.
        ASSERT_TRUE(t.SetItemStrValue(k + " End Script", k + " off\n"));
    }
    // The second contour has both the infill and the support bit, and the infill scripts win.
    std::vector<Contour> cs = {Rect(0, 0, 40000, 40000, 0x1, 100),
                               Rect(0, 0, 40000, 40000, 0x2 | 0x4, 1200),
                               Rect(0, 0, 40000, 40000, 0x4, 2000),
                               Rect(0, 0, 40000, 40000, 0x8, 3000)};
    Converted r(cs, t, 5);
    ASSERT_EQ(r.layer.m_PathList.size(), 4u);
    using Lines = std::vector<std::string>;
    // The kind script comes before the path script at both ends. The tail is not a mirror image of
    // the head.
    const std::vector<std::pair<Lines, Lines>> expected = {
        {{"Profile on", "Path on"}, {"Profile off", "Path off"}},
        {{"Infill on", "Path on"}, {"Infill off", "Path off"}},
        {{"Support on", "Path on"}, {"Support off", "Path off"}},
        {{"Path on"}, {"Path off"}},   // raft: no kind scripts
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.Path(i).m_HeadCodes, expected[i].first) << i;
        EXPECT_EQ(r.Path(i).m_TailCodes, expected[i].second) << i;
    }
}
