// A model part of which prints nothing (walls thinner than the line width
// with "Thin Wall" off: whole layers, or a thin part beside one that prints)
// still slices, and the build says at which heights of the print a part is
// lost and which setting prints it, in one warning a range.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "pipeline/task/PathPlan.h"
#include "slice_road.h"
#include "testconf.h"
#include "testmesh.h"
#include "toolpath/PrintTask.h"

namespace {

using orvtest::P3;

struct Box {
    P3 lo, size;
};

CMesh Boxes(const std::vector<Box>& boxes, const ParamTree& conf)
{
    CMesh m;
    m.InitStorage(12 * boxes.size());
    for (const Box& b : boxes) orvtest::AddBox(m, b.lo, b.size);
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// A 10 mm square block 3 mm high.
const Box kBlock{P3(0, 0, 0), P3(10, 10, 3)};
// A fin 0.3 mm thin reaching from inside the block to 13 mm.
const Box kFin{P3(2, 1, 2), P3(0.3, 8, 11)};
// A fin 0.8 mm thick: two lines wide.
const Box kThickFin{P3(2, 1, 2), P3(0.8, 8, 11)};
// Thin fins rising one layer (to 3.25 mm) and two layers (to 3.45 mm) above
// the block; the block's layers are sliced at 0.1, 0.3, ... mm.
const Box kOneLayerFin{P3(2, 1, 2), P3(0.3, 8, 1.25)};
const Box kTwoLayerFin{P3(2, 1, 2), P3(0.3, 8, 1.45)};
// A 10 x 10 x 13 mm block with a fin 0.3 x 10 x 13 mm standing 10 mm away.
const Box kTallBlock{P3(0, 0, 0), P3(10, 10, 13)};
const Box kFinApart{P3(20, 0, 0), P3(0.3, 10, 13)};
// A 20 mm cube with three fins 0.3 mm thin standing 5 mm out of its side.
const Box kCube{P3(0, 0, 0), P3(20, 20, 20)};
const Box kSideFins[] = {{P3(19, 3, 0), P3(6, 0.3, 20)}, {P3(19, 9.85, 0), P3(6, 0.3, 20)},
                         {P3(19, 16.7, 0), P3(6, 0.3, 20)}};
// Thin pins 10 mm tall beside the tall block: 0.3 x 2 mm (0.6 mm^2, a
// speck) and 0.3 x 4 mm (1.2 mm^2).
const Box kSmallPin{P3(20, 0, 0), P3(0.3, 2, 10)};
const Box kPin{P3(20, 0, 0), P3(0.3, 4, 10)};

// Blocks 1 mm high 2.4 mm apart, the first fins of them joined by thin fins
// (1.4 mm of fin between neighbours); with as many fins as blocks the last
// fin reaches 1.4 mm above the last block. No face lies on a layer's
// slicing height.
std::vector<Box> Stack(int blocks, int fins)
{
    std::vector<Box> b;
    for (int k = 0; k < blocks; ++k) {
        b.push_back({P3(0, 0, 2.4 * k), P3(10, 10, 1)});
        if (k < fins) b.push_back({P3(2, 1, 2.4 * k + 0.5), P3(0.3, 8, 2.5)});
    }
    return b;
}

// A pyramid of 24 sides, 5 mm in radius and 20 mm high, beside the tall
// block or alone: its last layers are thinner than a line.
CMesh BlockAndPoint(const ParamTree& conf, bool block = true)
{
    CMesh m;
    m.InitStorage(12 + 48);
    if (block) orvtest::AddBox(m, kTallBlock.lo, kTallBlock.size);
    const P3 c(25, 5, 0), top(25, 5, 20);
    for (int k = 0; k < 24; ++k) {
        const double a0 = 2 * M_PI * k / 24, a1 = 2 * M_PI * (k + 1) / 24;
        const P3 p0(c.x + 5 * std::cos(a0), c.y + 5 * std::sin(a0), 0);
        const P3 p1(c.x + 5 * std::cos(a1), c.y + 5 * std::sin(a1), 0);
        orvtest::AddTri(m, p0, p1, top);
        orvtest::AddTri(m, p1, p0, c);
    }
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// A ball 50 mm across with a bore 25 mm across along Z, standing on the
// bore's lower rim: 43.3 mm high. Towards the top its wall around the bore
// narrows to rings thinner than a line.
CMesh BoredBall(const ParamTree& conf)
{
    constexpr int kAround = 128, kRows = 180;
    const double R = 25, r = 12.5, half = std::sqrt(R * R - r * r);
    auto at = [&](double radius, double z, int k) {
        const double a = 2 * M_PI * k / kAround;
        return P3(radius * std::cos(a), radius * std::sin(a), z + half);
    };
    // The outline's profile from the lower rim over the outside to the
    // upper rim.
    std::vector<std::pair<double, double>> profile;
    const double a0 = -std::asin(half / R);
    for (int i = 0; i <= kRows; ++i) {
        const double a = a0 - 2 * a0 * i / kRows;
        profile.emplace_back(R * std::cos(a), R * std::sin(a));
    }
    profile.front() = {r, -half};
    profile.back() = {r, half};
    CMesh m;
    m.InitStorage(size_t(kAround) * (2 * kRows + 2));
    for (int k = 0; k < kAround; ++k) {
        for (int i = 0; i < kRows; ++i) {
            const P3 p00 = at(profile[i].first, profile[i].second, k);
            const P3 p01 = at(profile[i].first, profile[i].second, k + 1);
            const P3 p10 = at(profile[i + 1].first, profile[i + 1].second, k);
            const P3 p11 = at(profile[i + 1].first, profile[i + 1].second, k + 1);
            orvtest::AddTri(m, p00, p01, p11);
            orvtest::AddTri(m, p00, p11, p10);
        }
        const P3 b0 = at(r, -half, k), b1 = at(r, -half, k + 1), t0 = at(r, half, k), t1 = at(r, half, k + 1);
        orvtest::AddTri(m, b0, t1, b1);
        orvtest::AddTri(m, b0, t0, t1);
    }
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// The build's warnings of parts that print nothing (a model without a flat
// top or bottom is warned of as well).
std::vector<std::string> UnprintedWarnings(const DPU& dpu)
{
    std::vector<std::string> out;
    for (const BuildWarning& w : dpu.m_Warnings)
        if (w.setting == "Thin Wall") out.push_back(w.text);
    return out;
}

// The texts of all the build's warnings.
std::vector<std::string> WarningTexts(const DPU& dpu)
{
    std::vector<std::string> out;
    for (const BuildWarning& w : dpu.m_Warnings) out.push_back(w.text);
    return out;
}

// A warning of a range hands the window the setting its text asks for and
// the heights its text names, as numbers.
void ExpectRecordsAsTold(const DPU& dpu)
{
    for (const BuildWarning& w : dpu.m_Warnings) {
        SCOPED_TRACE(w.text);
        EXPECT_EQ(w.setting, "Thin Wall");
        char from[64];
        std::snprintf(from, sizeof from, "From Z %.2f to %.2f mm", w.zFrom, w.zTo);
        EXPECT_EQ(w.text.rfind(from, 0), 0u) << from;
        EXPECT_LE(w.zFrom, w.zTo);
    }
}

// The warnings name layers by the height at which the print task prints the
// model's paths, which its G-code prints at: so every layer of the model has
// it in the task (one nozzle, no supports: a task layer for each layer with
// paths, in order, the raft's included).
void ExpectPrintHeights(DPU& dpu)
{
    ASSERT_FALSE(dpu.m_TaskData.empty());
    const std::list<CScanLayer*>& task = dpu.m_TaskData.begin()->second->m_ScanModel.m_LayerList;
    const CLayers& scan = dpu.LayerSet(LMN_ScanPath);
    auto t = task.begin();
    size_t model = 0;
    for (size_t i = 0; i < scan.size(); ++i) {
        if (scan[i].IsEmptyLayer()) continue;
        ASSERT_NE(t, task.end());
        if (LayerHasModelPath(scan[i])) {
            EXPECT_EQ(dpu.PrintHeightOfLayer(i), double((*t)->m_dHeight)) << i;
            ++model;
        }
        ++t;
    }
    EXPECT_EQ(t, task.end());
    EXPECT_GT(model, 0u);
}

}  // namespace

TEST(CutShort, PartsThatPrintNothingAreNamedOnceARange)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        int thinWall;
        int raft;
        std::vector<std::string> warnings;
    };
    const std::string tail = ": walls thinner than the line width. Switch on \"Thin Wall\".";
    const std::string nothing = " nothing is printed" + tail;
    const std::string part = " part of the model prints nothing" + tail;
    // With the raft the model's first layer prints at 1.11 mm, 0.16 mm
    // above the raft (its lowest layer at 0); without it at -0.05 mm.
    const Case cases[] = {
        {"thin fin on a block", {kBlock, kFin}, 0, 0, {"From Z 2.95 to 12.75 mm" + nothing}},
        {"thin fin on a block, raft", {kBlock, kFin}, 0, 1, {"From Z 4.11 to 13.91 mm" + nothing}},
        {"thin fin with thin wall on", {kBlock, kFin}, 1, 0, {}},
        {"thick fin on a block", {kBlock, kThickFin}, 0, 0, {}},
        {"block alone", {kBlock}, 0, 1, {}},
        // One layer is how a tip ends; two are told.
        {"thin fin one layer high", {kBlock, kOneLayerFin}, 0, 0, {}},
        {"thin fin two layers high", {kBlock, kTwoLayerFin}, 0, 0, {"From Z 2.95 to 3.15 mm" + nothing}},
        // Beside a part that prints.
        {"fin apart from a block, raft", {kTallBlock, kFinApart}, 0, 1, {"From Z 1.11 to 13.91 mm" + part}},
        {"fin apart from a block", {kTallBlock, kFinApart}, 0, 0, {"From Z -0.05 to 12.75 mm" + part}},
        {"fin apart with thin wall on", {kTallBlock, kFinApart}, 1, 1, {}},
        {"three fins on a cube, raft",
         {kCube, kSideFins[0], kSideFins[1], kSideFins[2]},
         0,
         1,
         {"From Z 1.11 to 20.91 mm" + part}},
        {"thin pin of 1.2 mm2", {kTallBlock, kPin}, 0, 1, {"From Z 1.11 to 10.91 mm" + part}},
        {"thin pin of 0.6 mm2", {kTallBlock, kSmallPin}, 0, 1, {}},
        // One warning a range; past three the rest in one.
        {"two thin gaps",
         Stack(3, 2),
         0,
         0,
         {"From Z 0.95 to 2.15 mm" + nothing, "From Z 3.35 to 4.55 mm" + nothing}},
        {"five thin gaps",
         Stack(5, 5),
         0,
         0,
         {"From Z 0.95 to 2.15 mm" + nothing, "From Z 3.35 to 4.55 mm" + nothing,
          "From Z 5.75 to 6.95 mm" + nothing, "From Z 8.15 to 12.35 mm in 2 more ranges" + nothing}},
    };
    for (const Case& c : cases) {
        for (const int workers : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
            ParamTree conf = orvtest::DefaultConf();
            conf.SetItemIntValue("Raft Enable", c.raft);
            conf.SetItemIntValue("Thin Wall", c.thinWall);
            CMesh mesh = Boxes(c.boxes, conf);
            DPU dpu;
            int planned = -1;
            // The print is made all the same.
            EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, workers, true, &planned), 0);
            EXPECT_EQ(planned, 0);
            EXPECT_FALSE(dpu.m_TaskData.empty());
            EXPECT_EQ(WarningTexts(dpu), c.warnings);
            ExpectRecordsAsTold(dpu);
            ExpectPrintHeights(dpu);
        }
    }
}

// The last layers of a point are thinner than a line and print nothing:
// they are no part a user would miss.
TEST(CutShort, ThePointOfAConeIsNoWarning)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    for (const bool block : {true, false})
        for (const int raft : {0, 1}) {
            SCOPED_TRACE(std::string(block ? "beside a block" : "alone") + ", raft " + std::to_string(raft));
            ParamTree conf = orvtest::DefaultConf();
            conf.SetItemIntValue("Raft Enable", raft);
            CMesh mesh = BlockAndPoint(conf, block);
            DPU dpu;
            EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, 2, true), 0);
            EXPECT_EQ(UnprintedWarnings(dpu), std::vector<std::string>());
            if (block) {
                EXPECT_TRUE(dpu.m_Warnings.empty()) << dpu.m_Warnings.front().text;
            }
        }
}

// The last layers of a model are measured like all others: the top of a
// bored ball, rings narrowing to nothing, prints nothing without "Thin Wall"
// and is named at the heights its print would have them (the print ends a
// layer below); "Thin Wall" prints it.
TEST(CutShort, TheThinTopOfABoredBallIsNamed)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const std::string tail = ": walls thinner than the line width. Switch on \"Thin Wall\".";
    struct Case {
        int raft, thinWall;
        std::vector<std::string> warnings;
        size_t layers;  // of the print task
        double lastZ;   // of its last layer
    };
    // Without "Thin Wall" the first layer, a ring of 13.5 mm^2, prints
    // nothing as well (one layer, not told): without the raft the print
    // starts a layer higher, and its heights count from there.
    const Case cases[] = {
        {0, 0, {"From Z 42.75 to 42.95 mm nothing is printed" + tail}, 214, 42.55},
        {0, 1, {}, 217, 43.15},
        {1, 0, {"From Z 44.11 to 44.31 mm nothing is printed" + tail}, 218, 43.91},
        {1, 1, {}, 221, 44.31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("raft " + std::to_string(c.raft) + ", thin wall " + std::to_string(c.thinWall));
        ParamTree conf = orvtest::DefaultConf();
        conf.SetItemIntValue("Raft Enable", c.raft);
        conf.SetItemIntValue("Thin Wall", c.thinWall);
        CMesh mesh = BoredBall(conf);
        DPU dpu;
        EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, 2, true), 0);
        EXPECT_EQ(UnprintedWarnings(dpu), c.warnings);
        ASSERT_FALSE(dpu.m_TaskData.empty());
        const std::list<CScanLayer*>& task = dpu.m_TaskData.begin()->second->m_ScanModel.m_LayerList;
        ASSERT_FALSE(task.empty());
        EXPECT_EQ(task.size(), c.layers);
        EXPECT_NEAR(task.back()->m_dHeight, c.lastZ, 1e-4);
        ExpectPrintHeights(dpu);
    }
}

// A model that prints nothing at all is refused as an empty print; the
// refusal says why, so the build does not warn of the heights as well.
TEST(CutShort, NothingPrintedAtAllIsNoWarning)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    ParamTree conf = orvtest::DefaultConf();
    conf.SetItemIntValue("Raft Enable", 0);
    conf.SetItemIntValue("First Layer Brim", 2);
    CMesh mesh = Boxes({{P3(0, 0, 0), P3(0.3, 8, 5)}}, conf);
    DPU dpu;
    int planned = 0;
    EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, 1, true, &planned), PLAN_ERR_ALL_EMPTY);
    for (const BuildWarning& w : dpu.m_Warnings)
        EXPECT_EQ(w.text.find("nothing is printed"), std::string::npos) << w.text;
}

// The shared models, with the shipped settings and with those compared
// against other slicers, have no part a user would miss: no warning.
class CutShortModel : public ::testing::TestWithParam<const char*> {};

TEST_P(CutShortModel, NoWarning)
{
    const std::string path = std::string(ORV_MODELS_DIR) + "/" + GetParam();
    if (!std::ifstream(path).good()) GTEST_SKIP() << "model set absent";
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    for (const bool shipped : {true, false}) {
        SCOPED_TRACE(shipped ? "shipped settings" : "compared settings");
        ParamTree conf = orvtest::DefaultConf();
        if (!shipped) coverage::CompareSettings(conf);
        CMesh mesh;
        ASSERT_GE(mesh.LoadSTL(path), 0);
        coverage::PlaceOnPlatform(mesh, conf);
        DPU dpu;
        dpu.m_nThreadNum = 4;
        testing::internal::CaptureStdout();
        EXPECT_GE(dpu.SliceInit(&mesh, conf, {}), 0);
        EXPECT_EQ(dpu.BuildModelPath(ALGVER_3, BS_End, 0), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(dpu.m_Warnings.empty()) << dpu.m_Warnings.front().text;
    }
}

INSTANTIATE_TEST_SUITE_P(RealModels, CutShortModel,
                         ::testing::Values("dragon_res2.stl", "dragon_res3.stl", "torus.stl", "bunny.stl"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
