// "Thin Wall" prints a thin part at its own width, read back from the
// G-code: a fin or a wall narrower than about a line and a half gets one
// line along its middle, a line's worth of material, on every layer it
// stands in; a pin about a line square a line across it; wider walls a
// loop, never two lines farther apart than the wall is wide; no line lies
// more than half a line outside the model, and what is still left out is
// named.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "revolved.h"
#include "slice_road.h"
#include "testconf.h"
#include "testmesh.h"

namespace {

using orvtest::P3;

// The shipped line width and layers: 0.2 mm thick, the k-th sliced at
// 0.1 + 0.2 k mm.
constexpr double kLine = 0.5;

double SliceZ(size_t k)
{
    return 0.1 + 0.2 * double(k);
}

// A part standing on the plate's top (1 mm) up to `top`: its box in the
// plate's coordinates.
struct Part {
    std::string name;
    double x, y, w, l, top;
};

// What one slice printed: the extrusion moves of each layer, in the
// plate's coordinates, and the build's warnings.
struct Printed {
    std::vector<coverage::PrintedLayer> layers;
    std::vector<std::string> warnings, settings;
};

Printed Slice(CMesh mesh, const ParamTree& conf, const P3& origin, const char* name)
{
    Printed out;
    coverage::PlaceOnPlatform(mesh, conf);
    const _BoundBox3 box = mesh.CalcBoundBox();
    DPU dpu;
    EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, 2, true), 0);
    for (const BuildWarning& w : dpu.Warnings()) {
        out.warnings.push_back(w.text);
        out.settings.push_back(w.setting);
    }
    const std::string path = std::string("thin_wall_") + name + ".gcode";
    testing::internal::CaptureStdout();
    EXPECT_EQ(dpu.SaveTask(path.c_str(), 0), 0);
    testing::internal::GetCapturedStdout();
    out.layers = coverage::ReadExtrusions(path);
    unlink(path.c_str());
    // Back to the plate's coordinates.
    const double dx = box.min.x - origin.x, dy = box.min.y - origin.y;
    for (coverage::PrintedLayer& l : out.layers)
        for (coverage::Segment& s : l.moves) {
            s.x0 -= dx;
            s.x1 -= dx;
            s.y0 -= dy;
            s.y1 -= dy;
        }
    return out;
}

// How far (mm) the point lies outside the part's box.
double Outside(const Part& p, double x, double y)
{
    const double ex = std::max({p.x - x, x - (p.x + p.w), 0.0});
    const double ey = std::max({p.y - y, y - (p.y + p.l), 0.0});
    return std::hypot(ex, ey);
}

// Of one layer, the moves that lie within half a line of the part: their
// length, and how far they stray from its middle across X.
struct Along {
    double length = 0.0, fromMiddle = 0.0;
    double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
};

Along MovesOn(const coverage::PrintedLayer& layer, const Part& p)
{
    Along a;
    for (const coverage::Segment& s : layer.moves) {
        if (Outside(p, s.x0, s.y0) > kLine / 2 + 0.01 || Outside(p, s.x1, s.y1) > kLine / 2 + 0.01) continue;
        a.length += std::hypot(s.x1 - s.x0, s.y1 - s.y0);
        const double mid = p.x + p.w / 2;
        a.fromMiddle = std::max({a.fromMiddle, std::fabs(s.x0 - mid), std::fabs(s.x1 - mid)});
        a.xMin = std::min({a.xMin, s.x0, s.x1});
        a.xMax = std::max({a.xMax, s.x0, s.x1});
        a.yMin = std::min({a.yMin, s.y0, s.y1});
        a.yMax = std::max({a.yMax, s.y0, s.y1});
    }
    return a;
}

}  // namespace

// Fins 10 mm long of every width from 0.05 to 1.2 mm in steps of 0.05 mm
// standing 5 mm, square pins of 0.4 to 0.8 mm standing 10 mm and a "+" of
// walls a line wide, all on one plate, with the raft and without:
// - a fin narrower than about a line and a half (0.725 mm), from the least
//   width "Thin Wall" prints (0.075 mm) up, gets one line along its middle,
//   a line's worth of material (within 15 %) on every layer;
// - a fin wider gets lines no farther apart than it is wide,
//   at least 80 % of its own material (a loop ends short of its start) and
//   no more than its own and a line's more (within 15 %);
// - every pin prints a line across it on every layer (70 % of its side at
//   least, as the planning lays less at a path's end), the "+" all four
//   arms;
// - no line lies more than half a line outside the model;
// - the fin thinner than the least width is named, without the advice to
//   switch "Thin Wall" on, and nothing else is.
TEST(ThinWall, FinsPinsAndWallsPrintTheirOwnWidth)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    std::vector<Part> fins, pins, plus;
    for (int k = 1; k <= 24; ++k) {
        const double w = 0.05 * k;
        fins.push_back({"fin " + std::to_string(w), 1 + 2.2 * (k - 1), 1, w, 10, 6});
    }
    for (int k = 0; k <= 8; ++k) {
        const double s = 0.4 + 0.05 * k;
        pins.push_back({"pin " + std::to_string(s), 1 + 2.2 * k, 13.5, s, s, 11});
    }
    plus.push_back({"+ along X", 20, 26.75, 20, kLine, 6});
    plus.push_back({"+ along Y", 29.75, 17, kLine, 20, 6});
    std::vector<Part> all = fins;
    all.insert(all.end(), pins.begin(), pins.end());
    all.insert(all.end(), plus.begin(), plus.end());

    for (const int raft : {0, 1}) {
        SCOPED_TRACE("raft " + std::to_string(raft));
        ParamTree conf = orvtest::DefaultConf();
        conf.SetItemIntValue("Raft Enable", raft);
        conf.SetItemIntValue("Thin Wall", 1);
        CMesh mesh;
        mesh.InitStorage(12 * (all.size() + 1));
        orvtest::AddBox(mesh, P3(0, 0, 0), P3(54, 39, 1));
        for (const Part& p : all) orvtest::AddBox(mesh, P3(p.x, p.y, 1), P3(p.w, p.l, p.top - 1));
        mesh.DealFacets();
        mesh.CalcBoundBox();
        const Printed printed = Slice(mesh, conf, P3(0, 0, 0), raft ? "plate_raft" : "plate");

        // The plate's layers and the pins' up to 11 mm.
        ASSERT_EQ(printed.layers.size(), 55u);
        for (size_t k = 5; k < printed.layers.size(); ++k) {
            const coverage::PrintedLayer& layer = printed.layers[k];
            const double z = SliceZ(k);
            SCOPED_TRACE("layer sliced at " + std::to_string(z) + " mm");
            for (const coverage::Segment& s : layer.moves) {
                double out = 1e9;
                for (const Part& p : all)
                    if (z < p.top)
                        out = std::min({out, std::max(Outside(p, s.x0, s.y0), Outside(p, s.x1, s.y1)),
                                        Outside(p, (s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2)});
                EXPECT_LE(out, kLine / 2 + 0.01) << "a move from " << s.x0 << ", " << s.y0 << " to " << s.x1 << ", "
                                                 << s.y1;
            }
            for (const Part& f : fins) {
                if (z > f.top) continue;
                SCOPED_TRACE(f.name);
                const Along a = MovesOn(layer, f);
                if (f.w < 0.075) {
                    EXPECT_EQ(a.length, 0.0);
                } else if (f.w < 1.45 * kLine - 1e-9) {
                    EXPECT_NEAR(a.length, f.l, 0.15 * f.l);
                    EXPECT_LE(a.fromMiddle, 0.015);
                } else {
                    EXPECT_GE(a.length * kLine, 0.8 * f.w * f.l);
                    EXPECT_LE(a.length * kLine, 1.15 * (f.w + kLine) * f.l);
                    EXPECT_LE(a.fromMiddle, f.w / 2 + 0.01);
                }
            }
            for (const Part& p : pins) {
                SCOPED_TRACE(p.name);
                const Along a = MovesOn(layer, p);
                EXPECT_GE(a.length, 0.7 * p.w);
                EXPECT_LE(a.length * kLine, 1.15 * (p.w + kLine) * p.w);
            }
            if (z < 6) {
                const Along x = MovesOn(layer, plus[0]), y = MovesOn(layer, plus[1]);
                EXPECT_GE(x.length + y.length, 0.9 * 2 * 20);
                EXPECT_LE(x.xMin, 20.6);
                EXPECT_GE(x.xMax, 39.4);
                EXPECT_LE(y.yMin, 17.6);
                EXPECT_GE(y.yMax, 36.4);
            }
        }
        // The 0.05 mm fin above the plate, on layers that print the rest.
        char named[96];
        const double base = raft ? 1.11 : -0.05;
        std::snprintf(named, sizeof named, "From Z %.2f to %.2f mm part of the model prints nothing.", base + 0.2 * 5,
                      base + 0.2 * 29);
        EXPECT_EQ(printed.warnings, std::vector<std::string>{named});
        EXPECT_EQ(printed.settings, std::vector<std::string>{""});
    }
}

// A tube with a wall of 0.45 mm, as a vase is printed, and one of 0.65 mm:
// one loop along the middle of its wall, a line's worth of material, on
// every layer.
TEST(ThinWall, AVaseWallNarrowerThanALinePrintsOneLoop)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    for (const double w : {0.45, 0.65}) {
        SCOPED_TRACE("wall " + std::to_string(w));
        ParamTree conf = orvtest::DefaultConf();
        conf.SetItemIntValue("Thin Wall", 1);
        const double r = 5;
        CMesh mesh = e2etest::Revolve({{r - w / 2, 0}, {r + w / 2, 0}, {r + w / 2, 3}, {r - w / 2, 3}}, 96, conf);
        const _BoundBox3 box = mesh.CalcBoundBox();
        const P3 centre((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, 0);
        const Printed printed = Slice(mesh, conf, P3(box.min.x, box.min.y, 0), "tube");
        EXPECT_EQ(printed.warnings, std::vector<std::string>());
        ASSERT_EQ(printed.layers.size(), 15u);
        for (size_t k = 0; k < printed.layers.size(); ++k) {
            SCOPED_TRACE("layer " + std::to_string(k));
            double length = 0.0, off = 0.0;
            for (const coverage::Segment& s : printed.layers[k].moves) {
                length += std::hypot(s.x1 - s.x0, s.y1 - s.y0);
                for (const auto& q : {std::make_pair(s.x0, s.y0), std::make_pair(s.x1, s.y1)}) {
                    const double x = q.first - centre.x, y = q.second - centre.y;
                    off = std::max(off, std::fabs(std::hypot(x, y) - r));
                }
            }
            EXPECT_NEAR(length, 2 * M_PI * r, 0.15 * 2 * M_PI * r);
            EXPECT_LE(off, 0.03);
        }
    }
}
