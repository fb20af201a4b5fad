// Ordering of path layers: extruder groups, planner settings, purge tower
// and spiral layers.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/task/PathPlan.h"
#include "pipeline/dpu.h"
#include "plan_fixture.h"

using namespace plantest;

namespace {

using Pt = _Point2<long long>;

// The thickness is 0.2 mm whatever the height, so a layer at 7.0 or 8.0 mm serves as a marker that
// no planned test layer can be confused with.
CLayer MakeLayer(double height, std::vector<Contour> contours)
{
    CLayer l;
    l.m_dHeight = height;
    l.m_dThick = 0.2;
    l.m_Contours = std::move(contours);
    return l;
}

// An engine with one settings tree per layer height.
struct PlanFixture {
    // The engine holds just a pointer to the layers below while it plans, so the fixture owns both
    // and keeps them alive together.
    DPU dpu;
    CLayers layers;
    std::string out;

    // The tree is stored before the layer is moved from. Two layers of one height would share a
    // tree and break the match between trees and layers that planning checks.
    void AddLayer(const ParamTree& tree, CLayer layer)
    {
        dpu.m_LayerPathParams[layer.m_dHeight] = tree;
        layers.push_back(std::move(layer));
    }
    // Sets the layer pointer on each call, because PlanScanPath leaves it null on success and on
    // failure alike. That lets a test plan the same fixture twice. The planner's printed text is
    // kept in out for tests that look for a message.
    int Plan()
    {
        dpu.m_PathLayers = &layers;
        testing::internal::CaptureStdout();
        const int rc = dpu.PlanScanPath();
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
};

// Group of each contour of the layer, by contour position (-1 when skipped).
std::vector<int> GroupOf(CLayer& layer, ParamTree& tree)
{
    // The groups hold pointers into layer.m_Contours, so subtracting the start of that array gives
    // a contour's position. The layer must not gain or lose contours while the groups are in use.
    ExtruderGroups groups;
    DPU::DevideLayerAccordID(layer, groups, tree);
    // Three groups are expected whichever extruders are on; those without contours are just empty.
    EXPECT_EQ(groups.size(), 3u);
    std::vector<int> g(layer.m_Contours.size(), -1);
    for (std::size_t n = 0; n < groups.size(); ++n)
        for (const Contour* c : groups[n]) g[c - layer.m_Contours.data()] = static_cast<int>(n);
    return g;
}

// Matches the IDs that the one-extruder split below puts in group 1: 2000, 2100 and 3000 to 3009.
// The neighbours 1999 and 3010 count as model.
bool IsSupportOrRaftID(int id)
{
    return id == 2000 || id == 2100 || (id >= 3000 && id <= 3009);
}

}  // namespace

TEST(DevideLayerAccordID, OneExtruderSplitsModelFromSupportAndRaft)
{
    ParamTree t = TreeWithExtruders({1});
    // The list holds both sides of the limits, 1999 and 2000, 3009 and 3010, as well as 4242, an
    // ID of no known kind, which goes with the model.
    const std::vector<int> ids = {100, 200, 1000, 1100, 1200, 2000, 2100, 3000, 3005, 3009, 3010,
                                  1999, 4242};
    std::vector<Contour> cs;
    for (std::size_t i = 0; i < ids.size(); ++i)
        cs.push_back(Rect(0, 0, 1000 + i, 1000, 0x2, ids[i]));
    cs.push_back(MakeContour({}, 0x2, 2000));   // no points: left out
    cs.push_back(Rect(0, 0, 1000, 1000, 0x1, 100));
    cs.back().m_nExtruder = 2;                  // preset second extruder
    cs.push_back(Rect(0, 0, 1000, 1000, 0x4, 2000));
    cs.back().m_nExtruder = 1;                  // preset first extruder
    CLayer layer = MakeLayer(0.2, cs);
    const std::vector<int> g = GroupOf(layer, t);
    // The last three entries are the added contours. The one without points is in no group, and
    // the two presets win over the ID: the wall preset to extruder 2 goes to group 1, the support
    // preset to extruder 1 to group 0. Presets count from one, groups from zero.
    const std::vector<int> expected = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, -1, 1, 0};
    EXPECT_EQ(g, expected);
}

TEST(DevideLayerAccordID, SeveralExtrudersUseTheNozzleSettings)
{
    struct Case {
        // Extruders that are on, counted from one, while the nozzle setting below counts from zero
        // like the groups.
        std::vector<int> on;
        int profileNozzle;
        std::vector<int> expected;   // IDs 100, 2000, 3000, 3003, 4242
        bool message;
    };
    // With extruders 2 and 3 on and nozzle 2, ID 100 lands in group 2, the third extruder, and the
    // unknown 4242 in group 1, the second. IDs 2000, 3000 and 3003 keep their groups in all four
    // cases, because the profile nozzle is the one nozzle setting that changes.
    const std::vector<Case> cases = {
        {{1, 2}, 0, {0, 1, 0, 1, 0}, false},
        {{2, 3}, 2, {2, 1, 0, 1, 1}, false},   // unknown IDs go to the first one on
        {{1, 2}, 5, {0, 1, 0, 1, 0}, true},    // a nozzle that is no extruder
        {{1, 2}, -1, {0, 1, 0, 1, 0}, true},
    };
    for (const Case& c : cases) {
        ParamTree t = TreeWithExtruders(c.on);
        ASSERT_TRUE(t.SetItemIntValue("Profile Nozzle", c.profileNozzle));
        std::vector<Contour> cs;
        for (int id : {100, 2000, 3000, 3003, 4242}) cs.push_back(Rect(0, 0, 1000, 1000, 0x2, id));
        CLayer layer = MakeLayer(0.2, cs);
        testing::internal::CaptureStdout();
        const std::vector<int> g = GroupOf(layer, t);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g, c.expected) << c.profileNozzle;
        // Checked both ways: a nozzle that is no extruder must print the message, and a valid one
        // must not.
        EXPECT_EQ(out.find("is not an extruder") != std::string::npos, c.message) << out;
    }
}

TEST(LayerPlanSettings, FlagWordAndJoints)
{
    struct Case {
        int profileStart, infillFirst, supportFirst, jointCross;
        uint32_t flag;
    };
    // The profile start gives the base value: 0 to 4 become 1, 5, 9, 16 and 32, and values outside
    // that range count as 0. Infill first adds 0x200, support first 0x40 and joint cross 0x80, so
    // {0, 1, 1, 1} gives 1 + 512 + 64 + 128 = 705.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 1},     {1, 0, 0, 0, 5},      {2, 0, 0, 0, 9},
        {3, 0, 0, 0, 16},    {4, 0, 0, 0, 32},     {3, 1, 0, 0, 16 | 0x200},
        {3, 0, 1, 0, 16 | 0x40}, {3, 0, 0, 1, 16 | 0x80}, {0, 1, 1, 1, 1 | 0x200 | 0x40 | 0x80},
        {7, 0, 0, 0, 1},     {-1, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        ParamTree t = DefaultTree();
        ASSERT_TRUE(t.SetItemIntValue("Profile Start", c.profileStart));
        ASSERT_TRUE(t.SetItemIntValue("Infill First", c.infillFirst));
        ASSERT_TRUE(t.SetItemIntValue("Support First", c.supportFirst));
        ASSERT_TRUE(t.SetItemIntValue("Joint Cross", c.jointCross));
        EXPECT_EQ(LayerPlanSettings(t).FlagWord(), c.flag) << c.profileStart;
    }

    ParamTree t = DefaultTree();
    ASSERT_TRUE(t.SetItemIntValue("Joint Size", 50));
    ASSERT_TRUE(t.SetItemDoubleValue("Profile Width", 0.45));
    ASSERT_TRUE(t.SetItemDoubleValue("Joint Extend", 2.5));
    const LayerPlanSettings s(t);
    // The joint size is a percentage of the profile width: 50 percent of 0.45 mm is 0.225 mm, or
    // 225 um. The extension is a plain length, so 2.5 mm becomes 2500 um.
    EXPECT_EQ(s.JointSizeUm(), 225);
    EXPECT_EQ(s.JointExtendUm(), 2500);
}

TEST(LayerPlanSettings, StartPoints)
{
    // The odd sums show how the centre is rounded: (-1001 + 3000) / 2 is 999.5 and gives 999, and
    // (2000 + 6001) / 2 is 4000.5 and gives 4000.
    const _BoundBox2 box(Pt{-1001, 2000}, Pt{3000, 6001});
    struct Case {
        int mode;
        Pt expected;
    };
    // Mode 0 takes the set point, 100 and 50 mm in um, modes 2 and 3 the low and high corner of
    // the box, and mode 4 the lowest 32-bit value in both coordinates. Mode 7 leaves the point
    // untouched.
    const std::vector<Case> cases = {
        {0, {100000, 50000}}, {1, {999, 4000}},   {2, {-1001, 2000}},
        {3, {3000, 6001}},    {4, {-2147483648LL, -2147483648LL}}, {7, {11, 22}},
    };
    for (const Case& c : cases) {
        ParamTree t = DefaultTree();
        ASSERT_TRUE(t.SetItemIntValue("Layer Start", c.mode));
        ASSERT_TRUE(t.SetItemIntValue("Layer Start X", 100));
        ASSERT_TRUE(t.SetItemIntValue("Layer Start Y", 50));
        // No mode in the table produces (11, 22), so finding it afterwards proves that the point
        // was not written.
        Pt start{11, 22};
        UpdateLayerStartPoint(LayerPlanSettings(t), box, start);
        EXPECT_EQ(start, c.expected) << c.mode;
    }

    // Random starts lie in the box on whole percent steps.
    ParamTree t = DefaultTree();
    ASSERT_TRUE(t.SetItemIntValue("Layer Start", 5));
    const _BoundBox2 big(Pt{0, 0}, Pt{100000, 200000});
    for (int i = 0; i < 50; ++i) {
        // Starts outside the box, so a call that wrote nothing would fail the checks below.
        Pt start{-1, -1};
        UpdateLayerStartPoint(LayerPlanSettings(t), big, start);
        // One percent of the box is 1000 um in x and 2000 um in y, and the far edge itself is
        // excluded, so 99000 is the largest x. The check holds for whatever is drawn and needs no
        // fixed seed.
        EXPECT_TRUE(start.x >= 0 && start.x < 100000 && start.x % 1000 == 0) << start.x;
        EXPECT_TRUE(start.y >= 0 && start.y < 200000 && start.y % 2000 == 0) << start.y;
    }
}

TEST(PlanScanPath, ResultCodes)
{
    const ParamTree t = TreeWithExtruders({1});
    {
        DPU dpu;
        // A new engine has no path layers set, and planning must report that instead of reading
        // them.
        EXPECT_EQ(dpu.PlanScanPath(), PLAN_ERR_NO_LAYERS);
    }
    {
        // A layer height without settings: both planned sets stay.
        PlanFixture f;
        f.AddLayer(t, MakeLayer(0.2, {Rect(0, 0, 10000, 10000, 0x1, 100)}));
        f.layers.push_back(MakeLayer(0.4, {Rect(0, 0, 10000, 10000, 0x1, 100)}));
        // Two trees now stand against two layers, so comparing the counts would find nothing
        // wrong. The layer at 0.4 has no tree of its own, and that is what must be noticed.
        f.dpu.m_LayerPathParams[0.6] = t;
        // Layers at heights 7 and 8 stand in for an earlier plan, to show whether the call touched
        // either set.
        f.dpu.m_PlanedLayers.push_back(MakeLayer(7.0, {}));
        f.dpu.m_PlanedPurgeLayers.push_back(MakeLayer(8.0, {}));
        EXPECT_EQ(f.Plan(), PLAN_ERR_PARAMS);
        ASSERT_EQ(f.dpu.m_PlanedLayers.size(), 1u);
        EXPECT_EQ(f.dpu.m_PlanedLayers[0].m_dHeight, 7.0);
        ASSERT_EQ(f.dpu.m_PlanedPurgeLayers.size(), 1u);
        EXPECT_EQ(f.dpu.m_PlanedPurgeLayers[0].m_dHeight, 8.0);
        EXPECT_EQ(f.dpu.m_PathLayers, nullptr);
        // More settings trees than layers do not match either.
        f.dpu.m_LayerPathParams.erase(0.6);
        // Now each layer has its tree, and the extra one at 0.8 makes three trees for two layers.
        f.dpu.m_LayerPathParams[0.4] = t;
        f.dpu.m_LayerPathParams[0.8] = t;
        EXPECT_EQ(f.Plan(), PLAN_ERR_PARAMS);
    }
    {
        PlanFixture f;
        f.AddLayer(t, MakeLayer(0.2, {MakeContour({}, 0x1, 100)}));
        f.AddLayer(t, MakeLayer(0.4, {}));
        // Unlike the settings error above, an empty plan does clear what an earlier run left.
        f.dpu.m_PlanedLayers.push_back(MakeLayer(7.0, {}));
        EXPECT_EQ(f.Plan(), PLAN_ERR_ALL_EMPTY);
        EXPECT_TRUE(f.dpu.m_PlanedLayers.empty());
        EXPECT_TRUE(f.dpu.m_PlanedPurgeLayers.empty());
        EXPECT_EQ(f.dpu.m_PathLayers, nullptr);
    }
}

TEST(PlanScanPath, NothingOfTheModelIsNothingToPrint)
{
    // A raft, supports or a purge tower without a path of the model itself
    // (a model whose walls are thinner than the line width) print nothing
    // of it: refused as an empty plan is, raft or not.
    const Contour wall = Rect(0, 0, 10000, 10000, 0x1, 100);
    const Contour infill = MakeContour({{1000, 1000}, {9000, 9000}}, 0x2 | 0x10, 1200);
    const Contour raft = Rect(-3000, -3000, 13000, 13000, 0x8, 3000);
    const Contour support = Rect(20000, 0, 22000, 2000, 0x4, 2000);
    // The ID and flag are those of a model wall. CONTOUR_PURGE alone tells the planner that this
    // square does not count as model, with one nozzle as well as with two.
    Contour purge = Rect(30000, 0, 35000, 5000, 0x1, 100);
    purge.m_nContourFlag |= CONTOUR_PURGE;
    purge.m_nExtruder = 2;
    struct Case {
        const char* name;
        std::vector<int> extruders;
        std::vector<std::vector<Contour>> layers;
        int rc;
        // Number of planned layers after the call. A single model path anywhere lets the whole set
        // through: in "raft under a wall" just the third layer has a wall, yet all three layers
        // are planned.
        size_t planned;
    } cases[] = {
        {"raft alone", {1}, {{raft}, {raft}, {raft}, {raft}, {}, {}}, PLAN_ERR_ALL_EMPTY, 0},
        {"supports alone", {1}, {{support}, {support}}, PLAN_ERR_ALL_EMPTY, 0},
        {"raft and supports", {1}, {{raft}, {raft, support}, {support}}, PLAN_ERR_ALL_EMPTY, 0},
        {"purge tower alone", {1, 2}, {{purge}, {purge}}, PLAN_ERR_ALL_EMPTY, 0},
        {"purge tower, one nozzle", {1}, {{purge}, {purge}}, PLAN_ERR_ALL_EMPTY, 0},
        {"raft under a wall", {1}, {{raft}, {raft}, {wall}}, PLAN_OK, 3},
        {"supports beside infill", {1}, {{support}, {support, infill}}, PLAN_OK, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParamTree t = TreeWithExtruders(c.extruders);
        PlanFixture f;
        for (size_t i = 0; i < c.layers.size(); ++i) f.AddLayer(t, MakeLayer(0.2 * double(i + 1), c.layers[i]));
        // These leftovers must be gone in each case. With a refusal the count is 0, and with
        // success it covers the new layers alone.
        f.dpu.m_PlanedLayers.push_back(MakeLayer(7.0, {}));
        f.dpu.m_PlanedPurgeLayers.push_back(MakeLayer(8.0, {}));
        EXPECT_EQ(f.Plan(), c.rc);
        EXPECT_EQ(f.dpu.m_PlanedLayers.size(), c.planned);
        EXPECT_EQ(f.dpu.m_PathLayers, nullptr);
        if (c.rc == PLAN_OK) continue;
        EXPECT_TRUE(f.dpu.m_PlanedPurgeLayers.empty());
        // The printed number is part of the match, so changing either the message or the code
        // breaks this check.
        EXPECT_NE(f.out.find("PlanScanPath() Error:-1009"), std::string::npos) << f.out;
    }
}

TEST(PlanScanPath, GroupsArePlannedInOrder)
{
    ParamTree t = TreeWithExtruders({1});
    PlanFixture f;
    for (int i = 0; i < 3; ++i) {
        const double h = 0.2 * (i + 1);
        // Support comes first in the input and the raft square sits between two walls, so a
        // planner that kept the input order would fail the check for group order.
        f.AddLayer(t, MakeLayer(h, {Rect(30000, 0, 32000, 2000, 0x4, 2000),
                                    Rect(0, 0, 20000, 20000, 0x1, 100),
                                    Rect(40000, 0, 42000, 2000, 0x8, 3001),
                                    Rect(5000, 5000, 15000, 15000, 0x1 | 0x20, 100),
                                    MakeContour({{1000, 1000}, {19000, 19000}}, 0x2 | 0x10, 1200)}));
    }
    f.AddLayer(t, MakeLayer(0.8, {}));   // empty: no planned layer
    // Copied before planning, as the comparison at the end needs the contours as they were put in.
    const CLayers before = f.layers;
    ASSERT_EQ(f.Plan(), PLAN_OK);
    EXPECT_EQ(f.dpu.m_PathLayers, nullptr);
    ASSERT_EQ(f.dpu.m_PlanedLayers.size(), 3u);
    EXPECT_TRUE(f.dpu.m_PlanedPurgeLayers.empty());
    for (std::size_t i = 0; i < 3; ++i) {
        const CLayer& p = f.dpu.m_PlanedLayers[i];
        EXPECT_DOUBLE_EQ(p.m_dHeight, before[i].m_dHeight);
        EXPECT_DOUBLE_EQ(p.m_dThick, 0.2);
        // Group 0 (model) first, then group 1 (support and raft).
        bool inGroup1 = false;
        int supportCount = 0;
        for (const Contour& c : p.m_Contours) {
            ASSERT_FALSE(c.empty());
            if (IsSupportOrRaftID(c.m_nContourID)) {
                inGroup1 = true;
                ++supportCount;
            } else {
                EXPECT_FALSE(inGroup1) << "model contour after support in layer " << i;
            }
        }
        // The layer has one support and one raft square. A lower bound is used, so a square
        // planned as more than one contour still passes.
        EXPECT_GE(supportCount, 2);
        // The path layers keep their contours.
        ASSERT_EQ(f.layers[i].m_Contours.size(), before[i].m_Contours.size());
        for (std::size_t k = 0; k < before[i].m_Contours.size(); ++k)
            EXPECT_EQ(static_cast<const std::vector<Pt>&>(f.layers[i].m_Contours[k]),
                      static_cast<const std::vector<Pt>&>(before[i].m_Contours[k]));
    }
    EXPECT_FALSE(f.dpu.m_PlanedLayers.m_Box.IsEmpty());
    // The planned box is in mm while contours are in um: the raft square ends at 42000 um, hence
    // 42.0.
    EXPECT_NEAR(f.dpu.m_PlanedLayers.m_Box.max.x, 42.0, 1e-9);
}

TEST(PlanScanPath, PurgeTowerIsPlannedApart)
{
    // Two extruders must be on for the tower to be planned apart; the next test shows the same
    // kind of contour with one.
    ParamTree t = TreeWithExtruders({1, 2});
    auto purge = [](long long x) {
        Contour c = Rect(x, 0, x + 5000, 5000, 0x1, 100);
        c.m_nContourFlag |= CONTOUR_PURGE;
        c.m_nExtruder = 1;
        return c;
    };
    PlanFixture f;
    // The tower starts one layer above the model and stands beyond its top.
    f.AddLayer(t, MakeLayer(0.2, {Rect(0, 0, 10000, 10000, 0x1, 100)}));
    f.AddLayer(t, MakeLayer(0.4, {Rect(0, 0, 10000, 10000, 0x1, 100), purge(20000)}));
    f.AddLayer(t, MakeLayer(0.6, {Rect(0, 0, 10000, 10000, 0x1, 100), purge(20000)}));
    f.AddLayer(t, MakeLayer(0.8, {purge(20000)}));
    ASSERT_EQ(f.Plan(), PLAN_OK);
    // The layer at 0.8 holds nothing but the tower and gives neither a planned layer nor a purge
    // layer. The one at 0.2 has no tower, which leaves two purge layers, 0.4 and 0.6.
    ASSERT_EQ(f.dpu.m_PlanedLayers.size(), 3u);
    ASSERT_EQ(f.dpu.m_PlanedPurgeLayers.size(), 2u);
    EXPECT_DOUBLE_EQ(f.dpu.m_PlanedPurgeLayers[0].m_dHeight, 0.4);
    EXPECT_DOUBLE_EQ(f.dpu.m_PlanedPurgeLayers[1].m_dHeight, 0.6);
    for (const CLayer& p : f.dpu.m_PlanedPurgeLayers) {
        ASSERT_FALSE(p.m_Contours.empty());
        for (const Contour& c : p.m_Contours) EXPECT_TRUE(c.m_nContourFlag & CONTOUR_PURGE);
    }
    for (const CLayer& p : f.dpu.m_PlanedLayers)
        for (const Contour& c : p.m_Contours) EXPECT_FALSE(c.m_nContourFlag & CONTOUR_PURGE);
    // Every purge contour of the path layers is emptied, the lone one too.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(f.layers[i].m_Contours.back().empty()) << i;

    // A second run finds no purge contours.
    f.dpu.m_LayerPathParams = {};
    // Gives each layer a tree again under its own height, since planning refuses a set of trees
    // that does not match the layers.
    for (const CLayer& l : f.layers) f.dpu.m_LayerPathParams[l.m_dHeight] = t;
    ASSERT_EQ(f.Plan(), PLAN_OK);
    EXPECT_EQ(f.dpu.m_PlanedLayers.size(), 3u);
    EXPECT_TRUE(f.dpu.m_PlanedPurgeLayers.empty());
}

TEST(PlanScanPath, OneExtruderPlansPurgeContoursWithTheModel)
{
    ParamTree t = TreeWithExtruders({1});
    Contour p = Rect(20000, 0, 25000, 5000, 0x1, 100);
    p.m_nContourFlag |= CONTOUR_PURGE;
    PlanFixture f;
    f.AddLayer(t, MakeLayer(0.2, {Rect(0, 0, 10000, 10000, 0x1, 100), p}));
    ASSERT_EQ(f.Plan(), PLAN_OK);
    EXPECT_TRUE(f.dpu.m_PlanedPurgeLayers.empty());
    int purgeCount = 0;
    for (const Contour& c : f.dpu.m_PlanedLayers[0].m_Contours)
        purgeCount += (c.m_nContourFlag & CONTOUR_PURGE) ? 1 : 0;
    EXPECT_GE(purgeCount, 1);
    // With one extruder the source contour keeps its points, whereas planning the tower apart
    // empties it.
    EXPECT_FALSE(f.layers[0].m_Contours[1].empty());
}

TEST(PlanScanPath, SpiralWalls)
{
    ParamTree t = TreeWithExtruders({1});
    ASSERT_TRUE(t.SetItemIntValue("Special Mode", 2));
    // Box centre x = 10 mm, back edge 20 mm plus half the depth: (10, 30) mm.
    struct Case {
        long long grow;      // second wall grown by this much (um)
        bool fused;
    };
    // A step of 4 um between the two walls is small enough to join them, one of 50 um is not.
    for (const Case& c : {Case{4, true}, Case{50, false}}) {
        PlanFixture f;
        f.AddLayer(t, MakeLayer(0.2, {Rect(0, 0, 20000, 20000, 0x1, 100)}));
        f.AddLayer(t, MakeLayer(0.4, {Rect(-c.grow, -c.grow, 20000 + c.grow, 20000 + c.grow, 0x1, 100)}));
        // Two contours: planned normally.
        f.AddLayer(t, MakeLayer(0.6, {Rect(0, 0, 20000, 20000, 0x1, 100),
                                      Rect(5000, 5000, 6000, 6000, 0x2, 1200)}));
        ASSERT_EQ(f.Plan(), PLAN_OK) << f.out;
        ASSERT_EQ(f.dpu.m_PlanedLayers.size(), 3u);
        const Contour& w1 = f.dpu.m_PlanedLayers[0].m_Contours.at(0);
        const Contour& w2 = f.dpu.m_PlanedLayers[1].m_Contours.at(0);
        EXPECT_TRUE(w1.m_nContourFlag & CONTOUR_SPIRAL);
        EXPECT_TRUE(w2.m_nContourFlag & CONTOUR_SPIRAL);
        // The seam is the wall point nearest to (10, 30) mm. It lies in the middle of the back
        // edge, where the square has no corner, so planning has to add a point there.
        EXPECT_EQ(w1.front(), (Pt{10000, 20000}));
        if (c.fused) {
            // The end of the first wall bends onto the start of the second.
            EXPECT_LE((w1.back() - Pt{10000, 20004}).Length(), 3.0);
            // The wall began at y = 20000 and the next one starts at 20004, so the end must have
            // risen at least half of the way.
            EXPECT_GE(w1.back().y, 20002);
            EXPECT_EQ(w2.front(), (Pt{10000, 20004}));
        } else {
            // Without a join the first wall closes on its own start, and the second starts at its
            // own back edge, 20000 + 50.
            EXPECT_EQ(w1.back(), (Pt{10000, 20000}));
            EXPECT_EQ(w2.front(), (Pt{10000, 20050}));
        }
        for (const Contour& k : f.dpu.m_PlanedLayers[2].m_Contours)
            EXPECT_FALSE(k.m_nContourFlag & CONTOUR_SPIRAL);
    }
}

TEST(PlanScanPath, LayerStartPicksTheFirstContour)
{
    struct Case {
        int mode;
        int firstID;   // ID of the first planned contour
    };
    // Two walls: one at the origin, one around (100, 50) mm.
    for (const Case& c : {Case{0, 101}, Case{2, 100}, Case{3, 101}}) {
        ParamTree t = TreeWithExtruders({1});
        ASSERT_TRUE(t.SetItemIntValue("Layer Start", c.mode));
        ASSERT_TRUE(t.SetItemIntValue("Layer Start X", 100));
        ASSERT_TRUE(t.SetItemIntValue("Layer Start Y", 50));
        PlanFixture f;
        // The wall with ID 100 is listed first, so finding 101 in front shows that the start point
        // decided. Mode 0 starts at (100, 50) mm inside the second wall, mode 2 at the low corner
        // (0, 0) and mode 3 at the high corner (102, 52).
        f.AddLayer(t, MakeLayer(0.2, {Rect(0, 0, 5000, 5000, 0x1, 100),
                                      Rect(98000, 48000, 102000, 52000, 0x1, 101)}));
        ASSERT_EQ(f.Plan(), PLAN_OK);
        ASSERT_FALSE(f.dpu.m_PlanedLayers[0].m_Contours.empty());
        EXPECT_EQ(f.dpu.m_PlanedLayers[0].m_Contours[0].m_nContourID, c.firstID) << c.mode;
    }
}

TEST(PlanScanPath, WorkersPlanEveryLayerAsOneWorkerDoes)
{
    // Layers planned each on its own (the default start point and seam
    // rule) and layers that follow the previous one (aligned seams, infill
    // first, no start point, a purge tower): eight workers give the planned
    // layers of one, contour by contour.
    struct Case {
        const char* name;
        // The single setting that the case changes from the default tree, with its value below.
        const char* item;
        int value;
        std::vector<int> extruders;
    } cases[] = {{"default", "Layer Start", 0, {1}},       {"box centre", "Layer Start", 1, {1}},
                 {"aligned seams", "Profile Start", 3, {1}}, {"infill first", "Infill First", 1, {1}},
                 {"no start point", "Layer Start", 4, {1}},  {"purge tower", "Layer Start", 0, {1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamTree t = TreeWithExtruders(c.extruders);
        ASSERT_TRUE(t.SetItemIntValue(c.item, c.value));
        CLayers planned[2];
        for (int k = 0; k < 2; ++k) {
            PlanFixture f;
            // The first run uses one worker and gives the reference, the second uses eight on the
            // same input.
            f.dpu.m_nThreadNum = k == 0 ? 1 : 8;
            for (int i = 0; i < 24; ++i) {
                // Shifts the contours by 0 to 4 mm in turn, so neighbouring layers differ and a
                // result stored under the wrong layer shows.
                const long long d = 1000LL * (i % 5);
                std::vector<Contour> cs = {Rect(0, 0, 20000 + d, 20000, 0x1, 100),
                                           Rect(3000 + d, 3000, 9000 + d, 9000, 0x1 | 0x20, 100),
                                           Rect(30000, d, 32000, 2000 + d, 0x4, 2000),
                                           MakeContour({{1000, 1000}, {19000 + d, 19000}}, 0x2 | 0x10, 1200),
                                           Rect(12000, 12000 - d, 18000, 18000, 0x1, 100)};
                if (c.extruders.size() > 1) cs.push_back(Rect(50000, 0, 55000, 5000, 0x1 | CONTOUR_PURGE, 100));
                // Cleared after the tower was added, so the layer is empty in all cases. It gives
                // no planned layer, which is why 23 of the 24 are expected below.
                if (i == 7) cs.clear();  // an empty layer in between
                f.AddLayer(t, MakeLayer(0.2 * (i + 1), std::move(cs)));
            }
            ASSERT_EQ(f.Plan(), PLAN_OK);
            // Copied out, because the fixture and its engine end with this pass of the loop.
            planned[k] = f.dpu.m_PlanedLayers;
            if (c.extruders.size() > 1) EXPECT_FALSE(f.dpu.m_PlanedPurgeLayers.empty());
        }
        ASSERT_EQ(planned[0].size(), 23u);
        ASSERT_EQ(planned[1].size(), planned[0].size());
        for (std::size_t i = 0; i < planned[0].size(); ++i) {
            const CLayer& a = planned[0][i];
            const CLayer& b = planned[1][i];
            // Compared without tolerance: both runs compute the height from the same expression,
            // and the number of workers must not change a single bit.
            EXPECT_EQ(a.m_dHeight, b.m_dHeight);
            ASSERT_EQ(a.m_Contours.size(), b.m_Contours.size()) << "layer " << i;
            for (std::size_t n = 0; n < a.m_Contours.size(); ++n) {
                EXPECT_EQ(static_cast<const std::vector<Pt>&>(a.m_Contours[n]),
                          static_cast<const std::vector<Pt>&>(b.m_Contours[n]))
                    << "layer " << i << " contour " << n;
                EXPECT_EQ(a.m_Contours[n].m_nContourID, b.m_Contours[n].m_nContourID);
                EXPECT_EQ(a.m_Contours[n].m_nContourFlag, b.m_Contours[n].m_nContourFlag);
            }
        }
    }
}

TEST(PlannedLayerFeed, ReadersWakeForWhatEachWaitsFor)
{
    // Two readers wait for different numbers of planned layers while the
    // planner hands them over one by one; the planner pauses where a reader
    // must have woken (a wake lost leaves it waiting: the pause gives up
    // after a long time and the test fails instead of hanging). Short
    // sleeps let the readers block before the layers they wait for come;
    // they make a lost wake likelier to show, never a failure.
    PlannedLayerFeed feed;
    // Guards just the test's own flags. The results a1 to b2 need no lock, since they are read
    // after both threads have been joined.
    std::mutex mutex;
    std::condition_variable seen;
    std::size_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    bool aStarted = false, bStarted = false, aFirst = false, aDone = false, bFirst = false;
    // The flag changes under the mutex that pauseFor holds while it tests it, so a notification
    // cannot slip in between the test and the wait.
    auto mark = [&](bool& flag) {
        std::lock_guard<std::mutex> lock(mutex);
        flag = true;
        seen.notify_all();
    };
    feed.Sized(12);
    std::thread a([&] {
        mark(aStarted);
        a1 = feed.WaitPlanned(3);
        mark(aFirst);
        a2 = feed.WaitPlanned(10);
        mark(aDone);
    });
    std::thread b([&] {
        mark(bStarted);
        b1 = feed.WaitPlanned(7);
        mark(bFirst);
        // Asks for 20 of 12 layers, so no call to Planned can satisfy it. It returns at End with
        // the 12 there are.
        b2 = feed.WaitPlanned(20);  // more than there are: the end gives them
    });
    auto pauseFor = [&](const bool& flag) {
        std::unique_lock<std::mutex> lock(mutex);
        // Gives the flag's value at the end: true as soon as it is set, even if that was before
        // the call, and false after 60 seconds.
        return seen.wait_for(lock, std::chrono::seconds(60), [&] { return flag; });
    };
    auto letBlock = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    EXPECT_TRUE(pauseFor(aStarted));
    EXPECT_TRUE(pauseFor(bStarted));
    letBlock();
    for (std::size_t n = 1; n <= 12; ++n) {
        feed.Planned(n);
        // Holding at 3 until the reader is back keeps the count from moving on to 4 first. The
        // exact check of a1 relies on this, and the pauses at 7 and 10 do the same for b1 and a2.
        if (n == 3) {
            EXPECT_TRUE(pauseFor(aFirst)) << "the reader waiting for 3 layers was not woken";
            letBlock();
        }
        if (n == 7) EXPECT_TRUE(pauseFor(bFirst)) << "the reader waiting for 7 layers was not woken";
        if (n == 10) EXPECT_TRUE(pauseFor(aDone)) << "the reader waiting for 10 layers was not woken";
    }
    // Must come before the joins: the second reader still waits for 20 layers, and joining it
    // first would never return.
    feed.End(0);
    a.join();
    b.join();
    EXPECT_EQ(a1, 3u);
    EXPECT_EQ(a2, 10u);
    EXPECT_EQ(b1, 7u);
    EXPECT_EQ(b2, 12u);
    // WaitEnd hands back the code given to End, and can still be asked after the end has been
    // signalled.
    EXPECT_EQ(feed.WaitEnd(), 0);
}
