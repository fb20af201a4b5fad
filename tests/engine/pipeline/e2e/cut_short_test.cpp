// A model part of which prints nothing (walls thinner than the line width
// with "Thin Wall" off: whole layers, or a thin part beside one that prints)
// still slices, and the build says at which heights of the print a part is
// lost and which setting prints it, in one warning a range.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "pipeline/task/PathPlan.h"
#include "revolved.h"
#include "slice_road.h"
#include "testconf.h"
#include "testmesh.h"
#include "toolpath/PrintTask.h"

namespace {

using e2etest::BoredBall;
using e2etest::OpenScadBoredBall;
using e2etest::Profile;
using e2etest::Revolve;
using e2etest::SphereRings;
using orvtest::P3;

using orvtest::Box;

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
// A fin 20 mm long rising one layer above a block 22 mm long: 6 mm^2.
const Box kLongBlock{P3(0, 0, 0), P3(22, 10, 3)};
const Box kLongOneLayerFin{P3(1, 2, 2), P3(20, 0.3, 1.25)};
// Such fins a layer high below a block, one on the platform and one a
// layer above it, where nothing is sliced: at 0.1 and 0.5 mm.
const Box kFinsBelow[] = {{P3(0, 0, 0), P3(20, 0.3, 0.2)}, {P3(0, 5, 0.4), P3(20, 0.3, 0.2)}};
const Box kBlockAbove{P3(0, 10, 0.6), P3(20, 10, 3)};
// A 10 x 10 x 13 mm block with a fin 0.3 x 10 x 13 mm standing 10 mm away.
const Box kTallBlock{P3(0, 0, 0), P3(10, 10, 13)};
const Box kFinApart{P3(20, 0, 0), P3(0.3, 10, 13)};
// A 20 mm cube with three fins 0.3 mm thin standing 5 mm out of its side.
const Box kCubeBox{P3(0, 0, 0), P3(20, 20, 20)};
const Box kSideFins[] = {{P3(19, 3, 0), P3(6, 0.3, 20)}, {P3(19, 9.85, 0), P3(6, 0.3, 20)},
                         {P3(19, 16.7, 0), P3(6, 0.3, 20)}};
// Thin pins 10 mm tall beside the tall block: 0.3 x 2 mm (0.6 mm^2) and
// 0.3 x 4 mm (1.2 mm^2).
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

// The build's warnings of parts that print nothing (a model without a flat
// top or bottom is warned of as well).
std::vector<std::string> UnprintedWarnings(const DPU& dpu)
{
    std::vector<std::string> out;
    for (const BuildWarning& w : dpu.Warnings())
        if (w.setting == "Thin Wall") out.push_back(w.text);
    return out;
}

// The texts of all the build's warnings.
std::vector<std::string> WarningTexts(const DPU& dpu)
{
    std::vector<std::string> out;
    for (const BuildWarning& w : dpu.Warnings()) out.push_back(w.text);
    return out;
}

// A warning of a range hands the window the setting its text asks for and
// the heights its text names, as numbers.
void ExpectRecordsAsTold(const DPU& dpu)
{
    for (const BuildWarning& w : dpu.Warnings()) {
        SCOPED_TRACE(w.text);
        EXPECT_EQ(w.setting, "Thin Wall");
        char from[64];
        if (w.zFrom == w.zTo)
            std::snprintf(from, sizeof from, "At Z %.2f mm", w.zFrom);
        else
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
        // A single layer is told when it loses as much as a thin ring.
        {"long thin fin one layer high", {kLongBlock, kLongOneLayerFin}, 0, 0, {"At Z 2.95 mm" + nothing}},
        // Below the print's first layer, named there, in one range.
        {"fins below the first layer",
         {kFinsBelow[0], kFinsBelow[1], kBlockAbove},
         0,
         0,
         {"At Z -0.05 mm" + part}},
        {"fins below the first layer, raft",
         {kFinsBelow[0], kFinsBelow[1], kBlockAbove},
         0,
         1,
         {"At Z 1.11 mm" + part}},
        // Beside a part that prints.
        {"fin apart from a block, raft", {kTallBlock, kFinApart}, 0, 1, {"From Z 1.11 to 13.91 mm" + part}},
        {"fin apart from a block", {kTallBlock, kFinApart}, 0, 0, {"From Z -0.05 to 12.75 mm" + part}},
        {"fin apart with thin wall on", {kTallBlock, kFinApart}, 1, 1, {}},
        {"three fins on a cube, raft",
         {kCubeBox, kSideFins[0], kSideFins[1], kSideFins[2]},
         0,
         1,
         {"From Z 1.11 to 20.91 mm" + part}},
        {"thin pin of 1.2 mm2", {kTallBlock, kPin}, 0, 1, {"From Z 1.11 to 10.91 mm" + part}},
        // However small, a pin apart standing 10 mm is missed.
        {"thin pin of 0.6 mm2", {kTallBlock, kSmallPin}, 0, 1, {"From Z 1.11 to 10.91 mm" + part}},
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
                EXPECT_TRUE(dpu.Warnings().empty()) << dpu.Warnings().front().text;
            }
        }
}

namespace {

// The heights a warning names ("From Z a to b mm ...", or "At Z a mm ..."
// for one layer).
std::pair<double, double> NamedHeights(const std::string& w)
{
    std::pair<double, double> z(NAN, NAN);
    const char* end = w.c_str() + w.size();
    if (w.rfind("At Z ", 0) == 0) {
        std::from_chars(w.c_str() + 5, end, z.first);
        z.second = z.first;
        return z;
    }
    const std::string head = "From Z ";
    if (w.rfind(head, 0) != 0) return z;
    const char* p = std::from_chars(w.c_str() + head.size(), end, z.first).ptr;
    if (std::string(p, std::min<size_t>(4, end - p)) == " to ") std::from_chars(p + 4, end, z.second);
    return z;
}

// Builds the mesh with 2 workers and the G-code; what the print task holds
// and what the build warns of that prints nothing.
struct Sliced {
    std::vector<std::string> warnings;
    size_t layers = 0;                 // of the print task
    double firstZ = NAN, lastZ = NAN;  // of its first and last layer
};

Sliced SliceModel(CMesh mesh, const ParamTree& conf)
{
    Sliced out;
    DPU dpu;
    EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, 2, true), 0);
    out.warnings = UnprintedWarnings(dpu);
    if (dpu.m_TaskData.empty()) {
        ADD_FAILURE() << "no print task";
        return out;
    }
    const std::list<CScanLayer*>& task = dpu.m_TaskData.begin()->second->m_ScanModel.m_LayerList;
    if (task.empty()) {
        ADD_FAILURE() << "no layer printed";
        return out;
    }
    out.layers = task.size();
    out.firstZ = task.front()->m_dHeight;
    out.lastZ = task.back()->m_dHeight;
    ExpectPrintHeights(dpu);
    // No warning names a height below the first printed layer.
    for (const std::string& w : out.warnings) {
        const std::pair<double, double> z = NamedHeights(w);
        EXPECT_GE(z.first, out.firstZ - 1e-4) << w;
        EXPECT_GE(z.second, z.first) << w;
    }
    return out;
}

// A tube standing on a disc 36 mm across and 3 mm high, reaching a layer
// above it (to 3.25 mm; the layers are sliced at 0.1, 0.3, ... mm): a
// single layer of a thin ring of about 25 mm^2, as wide as given.
CMesh DiscWithRing(double width, const ParamTree& conf)
{
    const double inner = 25 / (2 * M_PI * width) - width / 2, outer = inner + width;
    return Revolve({{0, 0}, {18, 0}, {18, 3}, {outer, 3}, {outer, 3.25}, {inner, 3.25}, {inner, 3}, {0, 3}}, 96,
                   conf);
}

}  // namespace

// The last layers of a model are measured like all others: the top of a
// bored ball, rings narrowing to nothing, prints nothing without "Thin Wall"
// and is named at the heights its print would have them (the print ends
// below) where the print ends two layers short, however the ball is cut
// into triangles; a single ring along the bore's rim, where the print ends
// a layer short, is no loss a user misses, nor the first ring of 12-15 mm^2
// at the bottom (the print starts a layer higher, on the platform or on the
// raft). "Thin Wall" prints them but for rings thinner than the least width
// it prints.
TEST(CutShort, TheThinTopOfABoredBallIsNamedWhereItIsTwoLayersShort)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const std::string tail = ": walls thinner than the line width. Switch on \"Thin Wall\".";
    const std::string nothing = " nothing is printed" + tail, part = " part of the model prints nothing" + tail;
    struct Case {
        int fn;  // OpenSCAD's $fn, or 0 for the ball of 180 rows along the arc
        int raft, thinWall;
        std::vector<std::string> warnings;
        size_t layers;  // of the print task
        double lastZ;   // of its last layer
    };
    const Case cases[] = {
        {0, 0, 0, {"From Z 42.75 to 42.95 mm" + nothing}, 214, 42.55},
        {0, 0, 1, {}, 216, 42.95},
        {0, 1, 0, {"From Z 43.91 to 44.11 mm" + nothing}, 218, 43.71},
        {0, 1, 1, {}, 220, 44.11},
        {64, 0, 0, {}, 214, 42.55},
        {64, 1, 0, {}, 218, 43.71},
        {96, 0, 0, {}, 214, 42.55},
        {96, 1, 0, {}, 218, 43.71},
        {128, 0, 0, {}, 214, 42.55},
        {128, 1, 0, {}, 218, 43.71},
        {200, 0, 0, {}, 214, 42.55},
        {200, 1, 0, {}, 218, 43.71},
        // Two layers lost at the bottom and at the top.
        {90, 0, 0, {"At Z -0.05 mm" + part, "From Z 42.55 to 42.75 mm" + nothing}, 213, 42.35},
        {90, 1, 0, {"At Z 1.11 mm" + part, "From Z 43.71 to 43.91 mm" + nothing}, 217, 43.51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("$fn " + std::to_string(c.fn) + ", raft " + std::to_string(c.raft) + ", thin wall " +
                     std::to_string(c.thinWall));
        ParamTree conf = orvtest::DefaultConf();
        conf.SetItemIntValue("Raft Enable", c.raft);
        conf.SetItemIntValue("Thin Wall", c.thinWall);
        const Sliced s = SliceModel(c.fn ? OpenScadBoredBall(c.fn, conf) : BoredBall(conf), conf);
        EXPECT_EQ(s.warnings, c.warnings);
        EXPECT_EQ(s.layers, c.layers);
        EXPECT_NEAR(s.lastZ, c.lastZ, 1e-4);
    }
}

// A model whose last layer is a thin ring loses it: one layer, but as
// plain to a user as two, so it is named, with the raft and without. A
// ring as wide as a line prints only in pieces (its shell is a loop of no
// width) and is named as part of the model; a ring a little wider prints.
TEST(CutShort, AThinRingOnTopIsNamed)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const std::string tail = ": walls thinner than the line width. Switch on \"Thin Wall\".";
    struct Case {
        double width;
        bool named, part;
    } cases[] = {{0.2, true, false}, {0.45, true, false}, {0.5, true, true}, {0.55, false, false}};
    for (const Case& c : cases)
        for (const int raft : {0, 1}) {
            SCOPED_TRACE("ring " + std::to_string(c.width) + " mm wide, raft " + std::to_string(raft));
            ParamTree conf = orvtest::DefaultConf();
            conf.SetItemIntValue("Raft Enable", raft);
            const Sliced s = SliceModel(DiscWithRing(c.width, conf), conf);
            // The disc's 15 layers, above the raft's 4; the ring's would
            // print at 2.95 mm, or 4.11 mm above the raft.
            const std::string z = raft ? "4.11" : "2.95";
            std::vector<std::string> warnings;
            const std::string what = c.part ? " mm part of the model prints nothing" : " mm nothing is printed";
            if (c.named) warnings.push_back("At Z " + z + what + tail);
            EXPECT_EQ(s.warnings, warnings);
            EXPECT_EQ(s.layers, (raft ? 19u : 15u) + (c.named && !c.part ? 0 : 1));
        }
}

namespace {

// n thin parts w x l mm standing h mm on a base, 1 mm in from its left edge
// and `step` apart along X, centred along Y; each reaches 0.5 mm into the
// base.
std::vector<Box> Row(const Box& base, int n, double w, double l, double h, double step)
{
    std::vector<Box> b{base};
    const double top = base.lo.z + base.size.z;
    for (int k = 0; k < n; ++k)
        b.push_back({P3(base.lo.x + 1 + k * step, base.lo.y + (base.size.y - l) / 2, top - 0.5), P3(w, l, h + 0.5)});
    return b;
}

// The digits 0 to 9 in seven segments, each digit `high` mm high and 0.6 of
// that wide, in strokes s mm wide, standing e mm on a plate 1 mm thick: a
// label of small text. The strokes overlap where they meet, with no two
// sides in one plane.
// Appends the digits 0 to 9 from x, y as Label makes them.
void AddDigits(std::vector<Box>& b, double x0, double y, double high, double s, double e)
{
    // Segments a to g of each digit, as bits 0 to 6.
    const int digits[] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    const double wide = 0.6 * high, pitch = wide + 0.5 * high, half = high / 2;
    // Across: inset at the ends; up: from a little above the bottom to a
    // little past the middle, and from a little below the middle, the upper
    // one a little to the left.
    const double in = 0.3 * s, over = 0.4 * s, up = half + over - in, jog = 0.1 * s;
    for (int d = 0; d < 10; ++d) {
        // Down into the plate between its last two slicing heights.
        const double x = x0 + d * pitch, z = 0.95, h = e + 0.05;
        const Box seg[] = {
            {P3(x + in, y + high - s, z), P3(wide - 2 * in, s, h)},           // a
            {P3(x + wide - s - jog, y + half - over, z), P3(s, up, h)},       // b
            {P3(x + wide - s, y + in, z), P3(s, up, h)},                      // c
            {P3(x + in, y, z), P3(wide - 2 * in, s, h)},                      // d
            {P3(x, y + in, z), P3(s, up, h)},                                 // e
            {P3(x - jog, y + half - over, z), P3(s, up, h)},                  // f
            {P3(x + in, y + (high - s) / 2, z), P3(wide - 2 * in, s, h)}};  // g
        for (int k = 0; k < 7; ++k)
            if (digits[d] >> k & 1) b.push_back(seg[k]);
    }
}

std::vector<Box> Label(double high, double s, double e)
{
    const double pitch = 1.1 * high;
    std::vector<Box> b{{P3(0, 0, 0), P3(10 * pitch + 2, high + 2, 1)}};
    AddDigits(b, 1, 1, high, s, e);
    return b;
}

}  // namespace

// Thin parts are weighed by what a layer loses of them in all and by how tall
// they stand, however small each piece: a grille of many ribs, a tall blade,
// a comb of pins, small text and fins one layer high are named at their
// heights, with the raft and without, in two sizes or more; with "Thin
// Wall" they print.
TEST(CutShort, ManySmallPiecesAndTallOnesAreNamed)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const std::string tail = ": walls thinner than the line width. Switch on \"Thin Wall\".";
    // The layers sliced at 0.1 + 0.2 k mm whose paths would print at
    // -0.05 + 0.2 k mm, or 1.11 + 0.2 k mm above the raft, that print
    // nothing.
    struct Lost {
        int first, last;
    };
    auto named = [&](const Lost& l, int raft) {
        const double base = raft ? 1.11 : -0.05;
        char where[64];
        if (l.first == l.last)
            std::snprintf(where, sizeof where, "At Z %.2f mm", base + 0.2 * l.first);
        else
            std::snprintf(where, sizeof where, "From Z %.2f to %.2f mm", base + 0.2 * l.first, base + 0.2 * l.last);
        return where + (" nothing is printed" + tail);
    };
    const Box plate16{P3(0, 0, 0), P3(30, 10, 1.6)}, plate2{P3(0, 0, 0), P3(30, 10, 2)};
    const Box block{P3(0, 0, 0), P3(22, 20, 3)};
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        std::vector<Lost> lost;
    } cases[] = {
        // 16 ribs of 0.875 mm^2, 14 mm^2 a layer, 6 mm above a plate: the
        // plate's 8 layers print.
        {"grille of 16 ribs 0.35 x 2.5 mm", Row(plate16, 16, 0.35, 2.5, 6, 1.5), {{8, 37}}},
        {"grille of 24 ribs 0.3 x 2 mm", Row(plate2, 24, 0.3, 2, 3, 1.1), {{10, 24}}},
        // 0.9 mm^2 a layer over 75 layers; 0.8 mm^2 over 100.
        {"blade 0.3 x 3 mm, 15 mm tall", Row({P3(0, 0, 0), P3(10, 10, 10)}, 1, 0.3, 3, 15, 1), {{50, 124}}},
        {"blade 0.25 x 3.2 mm, 20 mm tall", Row({P3(0, 0, 0), P3(20, 20, 20)}, 1, 0.25, 3.2, 20, 1), {{100, 199}}},
        {"comb of 20 pins 0.3 x 3 mm, 10 mm tall", Row(plate2, 20, 0.3, 3, 10, 1.2), {{10, 59}}},
        {"comb of 12 pins 0.25 x 2 mm, 5 mm tall", Row(plate2, 12, 0.25, 2, 5, 1.5), {{10, 34}}},
        // Digits 1.5 mm high standing 1 mm, 1.2 mm high standing 0.6 mm; 3 mm
        // high in strokes of 0.6 mm print.
        {"text 1.5 mm high", Label(1.5, 0.2, 1), {{5, 9}}},
        {"text 1.2 mm high", Label(1.2, 0.18, 0.6), {{5, 7}}},
        {"text 3 mm high, bold", Label(3, 0.6, 1), {}},
        // One layer above a block: 36 mm^2 in 8 fins, 12.5 mm^2 in 5, one
        // fin of 4.9 mm^2.
        {"eight fins 0.3 x 15 mm, a layer high", Row(block, 8, 0.3, 15, 0.25, 2.5), {{15, 15}}},
        {"five fins 0.25 x 10 mm, a layer high", Row(block, 5, 0.25, 10, 0.25, 4), {{15, 15}}},
        {"a fin 0.3 x 16.3 mm, a layer high", Row(block, 1, 0.3, 16.3, 0.25, 1), {{15, 15}}},
    };
    for (const Case& c : cases)
        for (const int raft : {0, 1})
            for (const int thinWall : {0, 1}) {
                if (thinWall && raft) continue;
                SCOPED_TRACE(std::string(c.name) + ", raft " + std::to_string(raft) + ", thin wall " +
                             std::to_string(thinWall));
                ParamTree conf = orvtest::DefaultConf();
                conf.SetItemIntValue("Raft Enable", raft);
                conf.SetItemIntValue("Thin Wall", thinWall);
                std::vector<std::string> warnings;
                if (!thinWall)
                    for (const Lost& l : c.lost) warnings.push_back(named(l, raft));
                EXPECT_EQ(SliceModel(Boxes(c.boxes, conf), conf).warnings, warnings);
            }
}

// A vase whose wall narrows to less than a line: from some height up
// nothing is printed, and that range is named so, whatever the count of its
// sides. Below it, where only the corners of the sides are a line wide, part
// of it prints: with eight sides over a few layers, with sixteen on one,
// named as such.
TEST(CutShort, WhereNothingPrintsFromSomeHeightUpItIsSaid)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const std::string tail = ": walls thinner than the line width. Switch on \"Thin Wall\".";
    // 30 mm across, 40 mm tall, on a base 2 mm thick; its wall 1 mm thick
    // at the base and 0.2 mm at the rim.
    const Profile vase{{0, 0}, {15, 0}, {15, 40}, {14.8, 40}, {14, 2}, {0, 2}};
    for (const int sides : {8, 16, 32})
        for (const int raft : {0, 1}) {
            SCOPED_TRACE(std::to_string(sides) + " sides, raft " + std::to_string(raft));
            ParamTree conf = orvtest::DefaultConf();
            conf.SetItemIntValue("Raft Enable", raft);
            const Sliced s = SliceModel(Revolve(vase, sides, conf), conf);
            ASSERT_EQ(s.warnings.size(), sides <= 16 ? 2u : 1u) << ::testing::PrintToString(s.warnings);
            // Nothing prints from one layer above the last printed one to the
            // rim's last layer; the part printed lies just below.
            const std::pair<double, double> nothing = NamedHeights(s.warnings.back());
            EXPECT_NE(s.warnings.back().find(" nothing is printed" + tail), std::string::npos);
            EXPECT_NEAR(nothing.first, s.lastZ + 0.2, 1e-4);
            EXPECT_NEAR(nothing.second, (raft ? 1.11 : -0.05) + 0.2 * 199, 1e-4);
            if (s.warnings.size() == 2) {
                const std::pair<double, double> part = NamedHeights(s.warnings[0]);
                EXPECT_NE(s.warnings[0].find(" part of the model prints nothing" + tail), std::string::npos);
                EXPECT_NEAR(part.second, s.lastZ, 1e-4);
                if (sides == 8) EXPECT_LT(part.first, part.second);
                else EXPECT_EQ(part.first, part.second);
            }
        }
}

// Models without a thin part are no warning, whatever their tessellation:
// the points of cones, pyramids and a pencil, standing or lying, the top of
// a dome or a sphere, a torus.
TEST(CutShort, PlainShapesAreNoWarning)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    auto sphere = [](int fn) {
        Profile p = SphereRings(15, fn);
        std::reverse(p.begin(), p.end());
        p.insert(p.begin(), {0, p.front().second});
        p.emplace_back(0, p.back().second);
        return p;
    };
    // A sphere 30 mm across, a dome 50 mm across of 24 rows, a torus of 32
    // rows 10 mm thick.
    Profile dome{{0, 0}}, torus;
    for (int i = 0; i <= 24; ++i) {
        const double a = M_PI / 2 * i / 24;
        dome.emplace_back(i < 24 ? 25 * std::cos(a) : 0.0, 25 * std::sin(a));
    }
    for (int i = 0; i < 32; ++i) {
        const double a = 2 * M_PI * i / 32;
        torus.emplace_back(15 + 5 * std::cos(a), 5 * std::sin(a));
    }
    const Profile cone{{0, 0}, {10, 0}, {0, 20}}, pyramid{{0, 0}, {15, 0}, {0, 20}};
    // A pencil 7 mm across its six sides, 30 mm long, sharpened over 10 mm.
    const Profile pencil{{0, 0}, {3.5, 0}, {3.5, 20}, {0, 30}};
    struct Case {
        const char* name;
        Profile profile;
        int around;
        bool lying;
    } cases[] = {{"sphere $fn 64", sphere(64), 64, false},
                 {"sphere $fn 200", sphere(200), 200, false},
                 {"cone", cone, 64, false},
                 {"dome", dome, 96, false},
                 {"pyramid", pyramid, 4, false},
                 {"torus", torus, 64, false},
                 {"pencil standing", pencil, 6, false},
                 {"pencil lying", pencil, 6, true}};
    for (const Case& c : cases)
        for (const int raft : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", raft " + std::to_string(raft));
            ParamTree conf = orvtest::DefaultConf();
            conf.SetItemIntValue("Raft Enable", raft);
            EXPECT_EQ(SliceModel(Revolve(c.profile, c.around, conf, c.lying), conf).warnings,
                      std::vector<std::string>());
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
    for (const BuildWarning& w : dpu.Warnings())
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
        EXPECT_TRUE(dpu.Warnings().empty()) << dpu.Warnings().front().text;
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

// The shared models made small, as a user scales a model down to print it
// as a trinket: the dragon's thin parts (claws, horns, the curl of its tail)
// then print nothing in many small pieces, and are named, as part of the
// model, at heights it prints; with "Thin Wall" they print. The bunny has no
// thin part at any of these sizes.
TEST(CutShort, TheThinPartsOfASharedModelMadeSmallAreNamed)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const std::string part = " part of the model prints nothing: walls thinner than the line width. Switch on "
                             "\"Thin Wall\".";
    struct Case {
        const char* model;
        double size;  // mm, its longest side
        int raft, thinWall;
        bool named;
    } cases[] = {{"dragon_res3.stl", 30, 0, 0, true}, {"dragon_res3.stl", 30, 1, 0, true},
                 {"dragon_res3.stl", 20, 0, 0, true}, {"dragon_res3.stl", 20, 1, 0, true},
                 {"dragon_res3.stl", 30, 0, 1, false}, {"bunny.stl", 15, 0, 0, false},
                 {"bunny.stl", 40, 1, 0, false}};
    for (const Case& c : cases) {
        const std::string path = std::string(ORV_MODELS_DIR) + "/" + c.model;
        if (!std::ifstream(path).good()) GTEST_SKIP() << "model set absent";
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.size) + " mm, raft " + std::to_string(c.raft) +
                     ", thin wall " + std::to_string(c.thinWall));
        ParamTree conf = orvtest::DefaultConf();
        conf.SetItemIntValue("Raft Enable", c.raft);
        conf.SetItemIntValue("Thin Wall", c.thinWall);
        CMesh mesh;
        ASSERT_GE(mesh.LoadSTL(path), 0);
        const _BoundBox3 b = mesh.CalcBoundBox();
        const double k = c.size / std::max({b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z});
        const double scale[16] = {k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1};
        mesh.Transform(scale, false);
        mesh.CalcBoundBox();
        coverage::PlaceOnPlatform(mesh, conf);
        // (SliceModel finds no named height below the first printed layer.)
        const Sliced s = SliceModel(mesh, conf);
        if (!c.named) {
            EXPECT_EQ(s.warnings, std::vector<std::string>());
            continue;
        }
        EXPECT_FALSE(s.warnings.empty());
        for (const std::string& w : s.warnings) {
            EXPECT_NE(w.find(part), std::string::npos) << w;
            EXPECT_LE(NamedHeights(w).second, s.lastZ + 1e-4) << w;
        }
    }
}

// Relief lettering on a plate 1 mm thick, 0.2, 0.4 and 0.6 mm tall (one to
// three layers): a line of text 2.5 mm high in strokes thinner than a line
// prints nothing, while a line 5 mm high beside it prints; what is lost is
// named at its heights however few they are, as part of the model. With
// "Thin Wall" on both lines print.
TEST(CutShort, ReliefLetteringIsNamedWhateverItsHeight)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const std::string part = " part of the model prints nothing: walls thinner than the line width. Switch on "
                             "\"Thin Wall\".";
    for (const int layers : {1, 2, 3})
        for (const int thinWall : {0, 1})
            for (const int raft : {0, 1}) {
                if (raft && (thinWall || layers != 2)) continue;
                SCOPED_TRACE(std::to_string(layers) + " layers, thin wall " + std::to_string(thinWall) + ", raft " +
                             std::to_string(raft));
                ParamTree conf = orvtest::DefaultConf();
                conf.SetItemIntValue("Raft Enable", raft);
                conf.SetItemIntValue("Thin Wall", thinWall);
                std::vector<Box> boxes{{P3(0, 0, 0), P3(57, 11, 1)}};
                AddDigits(boxes, 1, 1, 2.5, 0.3, 0.2 * layers);
                AddDigits(boxes, 1, 5, 5, 0.7, 0.2 * layers);
                // The layers sliced at 1.1 mm and up, printed at 0.95 mm or
                // 2.11 mm above the raft.
                const double base = raft ? 2.11 : 0.95;
                char where[64];
                if (layers == 1)
                    std::snprintf(where, sizeof where, "At Z %.2f mm", base);
                else
                    std::snprintf(where, sizeof where, "From Z %.2f to %.2f mm", base, base + 0.2 * (layers - 1));
                std::vector<std::string> expected;
                if (!thinWall) expected.push_back(where + part);
                EXPECT_EQ(SliceModel(Boxes(boxes, conf), conf).warnings, expected);
            }
}

// What a user does not miss is not named, on any mesh: the ring a layer
// tall at each mouth of a bore through a ball (the print a layer short at
// its top and its bottom, along the bore's rim), the point of a pencil and
// of a spike, slivers of a figure a few layers tall. Ribs a layer tall on a
// plate are.
TEST(CutShort, RimsPointsAndSliversAreNoWarning)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    for (const double bore : {1.5, 3.0})
        for (const int fn : {24, 48, 96, 128})
            for (const int raft : {0, 1}) {
                SCOPED_TRACE("ball 20 mm across, bore " + std::to_string(bore) + " mm, $fn " + std::to_string(fn) +
                             ", raft " + std::to_string(raft));
                ParamTree conf = orvtest::DefaultConf();
                conf.SetItemIntValue("Raft Enable", raft);
                EXPECT_EQ(SliceModel(OpenScadBoredBall(fn, conf, 10, bore), conf).warnings,
                          std::vector<std::string>());
            }
    const std::string nothing = " nothing is printed: walls thinner than the line width. Switch on \"Thin Wall\".";
    // A round pencil 7 mm across sharpened over 20 mm; a spike 2 mm across
    // and 10 mm long on a disc; a figure 20 mm tall with three slivers of
    // 0.08 mm^2 standing 1.6 mm beside it; ten ribs 0.3 x 16 mm a layer tall
    // on a plate 2 mm thick (the layer sliced at 2.1 mm).
    std::vector<Box> figure{{P3(0, 0, 0), P3(12, 8, 20)}}, ribs{{P3(0, 0, 0), P3(32, 20, 2)}};
    for (int k = 0; k < 3; ++k) figure.push_back({P3(14 + 1.5 * k, 2, 10), P3(0.08, 1, 1.6)});
    for (int k = 0; k < 10; ++k) ribs.push_back({P3(2 + 3 * k, 2, 1.5), P3(0.3, 16, 0.75)});
    ParamTree conf = orvtest::DefaultConf();
    conf.SetItemIntValue("Raft Enable", 0);
    EXPECT_EQ(SliceModel(Revolve({{0, 0}, {3.5, 0}, {3.5, 20}, {0, 40}}, 64, conf), conf).warnings,
              std::vector<std::string>());
    EXPECT_EQ(SliceModel(Revolve({{0, 0}, {5, 0}, {5, 3}, {1, 3}, {0, 13}}, 32, conf), conf).warnings,
              std::vector<std::string>());
    EXPECT_EQ(SliceModel(Boxes(figure, conf), conf).warnings, std::vector<std::string>());
    EXPECT_EQ(SliceModel(Boxes(ribs, conf), conf).warnings, std::vector<std::string>{"At Z 1.95 mm" + nothing});
}
