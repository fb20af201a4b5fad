// Thin parts in pieces of any size: pins, masts, bristles and spikes
// thinner than a line print nothing without "Thin Wall"; the build names
// the heights where they are lost, weighed by how tall they stand as well as
// by what a layer loses. With "Thin Wall" a wall of any width prints along
// its length, and what it still leaves out is named without the advice to
// switch it on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "slice_road.h"
#include "testconf.h"
#include "testmesh.h"

namespace {

using orvtest::P3;

// Boxes (low corner, size) and upright prisms of n sides (centre, radius
// at the bottom and at the top, bottom and top height; a top radius of 0
// makes a point) of one mesh, overlapping where they meet.
using orvtest::Box;
struct Prism {
    double x, y, r0, r1, z0, z1;
    int sides = 8;
};

CMesh Solid(const std::vector<Box>& boxes, const std::vector<Prism>& prisms, const ParamTree& conf)
{
    CMesh m;
    size_t facets = 12 * boxes.size();
    for (const Prism& p : prisms) facets += 4 * size_t(p.sides);
    m.InitStorage(facets);
    for (const Box& b : boxes) orvtest::AddBox(m, b.lo, b.size);
    for (const Prism& p : prisms) {
        auto at = [&](double r, double z, int k) {
            const double a = 2 * M_PI * (k % p.sides) / p.sides;
            return P3(p.x + r * std::cos(a), p.y + r * std::sin(a), z);
        };
        const P3 bottom(p.x, p.y, p.z0), top(p.x, p.y, p.z1);
        for (int k = 0; k < p.sides; ++k) {
            orvtest::AddTri(m, at(p.r0, p.z0, k + 1), at(p.r0, p.z0, k), bottom);
            if (p.r1 > 0) {
                orvtest::AddTri(m, at(p.r0, p.z0, k), at(p.r0, p.z0, k + 1), at(p.r1, p.z1, k + 1));
                orvtest::AddTri(m, at(p.r0, p.z0, k), at(p.r1, p.z1, k + 1), at(p.r1, p.z1, k));
                orvtest::AddTri(m, at(p.r1, p.z1, k), at(p.r1, p.z1, k + 1), top);
            } else {
                orvtest::AddTri(m, at(p.r0, p.z0, k), at(p.r0, p.z0, k + 1), top);
            }
        }
    }
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// The height at which the print task prints the layer sliced at
// 0.1 + 0.2 k mm (the shipped settings: 0.2 mm layers, the first printed at
// -0.05 mm, or 1.11 mm above the raft).
double PrintZ(int k, int raft)
{
    return (raft ? 1.11 : -0.05) + 0.2 * k;
}

// The first and the last layer (k as above) sliced within a part from z0
// to z1 mm.
std::pair<int, int> LayersWithin(double z0, double z1)
{
    return {int(std::ceil((z0 - 0.1) / 0.2 + 1e-9)), int(std::floor((z1 - 0.1) / 0.2 - 1e-9))};
}

const char kAdvice[] = ": walls thinner than the line width. Switch on \"Thin Wall\".";

// A warning naming layers first to last (k as above), as the build words it.
std::string Named(int first, int last, int raft, bool whole, const std::string& tail = kAdvice)
{
    char where[96];
    if (first == last)
        std::snprintf(where, sizeof where, "At Z %.2f mm", PrintZ(first, raft));
    else
        std::snprintf(where, sizeof where, "From Z %.2f to %.2f mm", PrintZ(first, raft), PrintZ(last, raft));
    return where + std::string(whole ? " nothing is printed" : " part of the model prints nothing") + tail;
}

struct Built {
    std::vector<std::string> texts, settings;
    int result = -1;
};

// Builds the mesh with 4 workers and makes its print task.
Built Build(CMesh mesh, const ParamTree& conf)
{
    Built out;
    DPU dpu;
    out.result = e2etest::BuildAndMakeTask(dpu, mesh, conf, 4, true);
    for (const BuildWarning& w : dpu.Warnings()) {
        out.texts.push_back(w.text);
        out.settings.push_back(w.setting);
    }
    return out;
}

// n pieces w x l mm in rows of 8, 1.5 mm apart across and l + 1 mm along,
// from x0, y0 and z0 to z1.
std::vector<Box> Pieces(int n, double w, double l, double x0, double y0, double z0, double z1)
{
    std::vector<Box> out;
    for (int k = 0; k < n; ++k)
        out.push_back({P3(x0 + 1.5 * (k % 8), y0 + (l + 1) * (k / 8), z0), P3(w, l, z1 - z0)});
    return out;
}

}  // namespace

// A sweep of thin pieces (0.05 to 1 mm^2 each, 1 to 64 of them, standing 1
// to 5 mm) on a plate, where above the plate nothing prints, and beside a
// taller body, where the layers print the body only: they are named at
// their heights, in one range, when they stand taller than about a
// millimetre (6 layers, not 5) and lose half a cubic millimetre in all, or
// lose a square millimetre or more a layer, with the raft and without.
TEST(ThinParts, PiecesOfAnySizeAreNamedByHeightAndByArea)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    struct Piece {
        double w, l;
    } pieces[] = {{0.22, 0.227}, {0.3, 0.4}, {0.3, 0.8}, {0.3, 5.0 / 3}, {0.3, 10.0 / 3}};
    int runs = 0;
    for (const Piece& p : pieces)
        for (const int count : {1, 8, 64})
            for (const double h : {1.0, 1.2, 5.0})
                for (const bool onPlate : {true, false})
                    for (const int raft : {0, 1}) {
                        // The raft with the smallest and the middle pieces.
                        if (raft && p.w * p.l > 0.06 && std::fabs(p.w * p.l - 0.5) > 0.01) continue;
                        const double rows = (count + 7) / 8, wide = 1.5 * std::min(count, 8) + 2,
                                     deep = rows * (p.l + 1) + 2;
                        SCOPED_TRACE(std::to_string(count) + " pieces " + std::to_string(p.w) + " x " +
                                     std::to_string(p.l) + " mm, " + std::to_string(h) + " mm tall " +
                                     (onPlate ? "on a plate" : "beside a body") + ", raft " + std::to_string(raft));
                        ParamTree conf = orvtest::DefaultConf();
                        conf.SetItemIntValue("Raft Enable", raft);
                        std::vector<Box> boxes;
                        std::pair<int, int> lost;
                        if (onPlate) {
                            boxes = Pieces(count, p.w, p.l, 1, 1, 1.5, 2 + h);
                            boxes.push_back({P3(0, 0, 0), P3(wide, deep, 2)});
                            lost = LayersWithin(2, 2 + h);
                        } else {
                            boxes = Pieces(count, p.w, p.l, 12, 1, 0, h);
                            boxes.push_back({P3(0, 0, 0), P3(10, deep, h + 3)});
                            lost = LayersWithin(0, h);
                        }
                        const int layers = lost.second - lost.first + 1;
                        // Taller than a millimetre and half a cubic
                        // millimetre in all.
                        const bool tall = layers >= 6 && count * p.w * p.l * 0.2 * layers >= 0.5;
                        const bool much = count * p.w * p.l >= 1.0;
                        std::vector<std::string> expected;
                        if (tall || much) expected.push_back(Named(lost.first, lost.second, raft, onPlate));
                        const Built b = Build(Solid(boxes, {}, conf), conf);
                        EXPECT_EQ(b.result, 0);
                        EXPECT_EQ(b.texts, expected);
                        ++runs;
                    }
    EXPECT_GT(runs, 90);
}

// The thin parts users print: a mast or a pin on a cube, a comb of pins and
// a brush on a plate, spikes on a figure's head. Each is named where it is
// lost, with the raft and without; with "Thin Wall" they print.
TEST(ThinParts, MastsPinsBrushesAndSpikesAreNamed)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const Box cube{P3(0, 0, 0), P3(20, 20, 20)}, plate{P3(0, 0, 0), P3(30, 30, 2)};
    std::vector<Box> comb = Pieces(64, 0.3, 0.7, 2, 2, 1.5, 11);
    comb.push_back(plate);
    std::vector<Prism> brush, spikes;
    for (int k = 0; k < 49; ++k) brush.push_back({3 + 1.5 * (k % 7), 3 + 1.5 * (k / 7), 0.25, 0.25, 1.5, 10});
    for (int k = 0; k < 8; ++k) spikes.push_back({2 + 1.1 * k, 4, 0.3, 0, 20.5, 24.6});
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        std::vector<Prism> prisms;
        double bottom, top;  // mm, of what is lost
    } cases[] = {
        {"a mast 0.45 x 0.45 mm standing 20 mm on a cube", {cube, {P3(10, 10, 19), P3(0.45, 0.45, 21)}}, {}, 20, 40},
        {"a pin 0.3 x 1.7 mm standing 15 mm on a cube", {cube, {P3(10, 10, 19), P3(0.3, 1.7, 16)}}, {}, 20, 35},
        {"64 pins 0.3 x 0.7 mm 9 mm tall on a plate", comb, {}, 2, 11},
        {"a brush of 49 bristles 0.5 mm across, 8 mm tall", {plate}, brush, 2, 10},
        {"eight spikes on a figure's head", {{P3(0, 0, 0), P3(12, 8, 21)}}, spikes, 21, 24.6},
    };
    for (const Case& c : cases)
        for (const int raft : {0, 1})
            for (const int thinWall : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + ", raft " + std::to_string(raft) + ", thin wall " +
                             std::to_string(thinWall));
                ParamTree conf = orvtest::DefaultConf();
                conf.SetItemIntValue("Raft Enable", raft);
                conf.SetItemIntValue("Thin Wall", thinWall);
                const Built b = Build(Solid(c.boxes, c.prisms, conf), conf);
                EXPECT_EQ(b.result, 0);
                if (thinWall) {
                    EXPECT_EQ(b.texts, std::vector<std::string>());
                    continue;
                }
                const std::pair<int, int> lost = LayersWithin(c.bottom, c.top);
                EXPECT_EQ(b.texts, std::vector<std::string>{Named(lost.first, lost.second, raft, true)});
            }
}

namespace {

// A wall w mm thin, 30 mm long (along X) and 6 mm tall, with "Thin Wall"
// on: for each printed layer, the length of the wall along which it
// extrudes (mm), read back from the G-code.
std::vector<double> WallPrinted(double w, int raft, std::vector<std::string>* warnings)
{
    ParamTree conf = orvtest::DefaultConf();
    conf.SetItemIntValue("Raft Enable", raft);
    conf.SetItemIntValue("Thin Wall", 1);
    CMesh mesh = Solid({{P3(0, 0, 0), P3(30, w, 6)}}, {}, conf);
    const _BoundBox3 box = mesh.CalcBoundBox();
    {
        DPU dpu;
        e2etest::BuildAndMakeTask(dpu, mesh, conf, 2, true);
        for (const BuildWarning& b : dpu.Warnings()) warnings->push_back(b.text);
    }
    char path[64];
    std::snprintf(path, sizeof path, "thin_wall_%d_%d.gcode", int(std::lround(w * 1000)), raft);
    testing::internal::CaptureStdout();
    const int r = coverage::SliceToGCode(mesh, conf, path, "wall");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0);
    std::vector<double> out;
    for (const coverage::PrintedLayer& l : coverage::ReadExtrusions(path)) {
        // The stretches of the wall's length that an extrusion within the
        // wall (a line's width around it) runs along.
        std::vector<std::pair<double, double>> along;
        for (const coverage::Segment& s : l.moves) {
            const double lo = box.min.y - 0.25, hi = box.max.y + 0.25;
            if (std::min(s.y0, s.y1) < lo || std::max(s.y0, s.y1) > hi) continue;
            along.emplace_back(std::min(s.x0, s.x1), std::max(s.x0, s.x1));
        }
        std::sort(along.begin(), along.end());
        double length = 0.0, reach = -1e9;
        for (const auto& a : along) {
            const double from = std::max(a.first, reach);
            if (a.second > from) length += a.second - from;
            reach = std::max(reach, a.second);
        }
        out.push_back(length);
    }
    unlink(path);
    return out;
}

}  // namespace

// With "Thin Wall" on, a wall prints along its length on every layer
// whatever its width from below one line to above two (0.5 and 1 mm), in
// steps of 0.01 mm: the wall exactly a line wide too, and those about a line
// and a half wide, where one line along the middle gives way to a loop.
// Nothing is named.
TEST(ThinWall, WallsAroundOneAndTwoLinesWidePrintAlongTheirLength)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    std::vector<int> widths;  // in hundredths of a millimetre
    for (int w = 40; w <= 110; ++w) widths.push_back(w);
    for (const int w : widths)
        for (const int raft : {0, 1}) {
            if (raft && w != 50 && w != 100) continue;
            SCOPED_TRACE("wall " + std::to_string(w / 100.0) + " mm, raft " + std::to_string(raft));
            std::vector<std::string> warnings;
            const std::vector<double> printed = WallPrinted(w / 100.0, raft, &warnings);
            EXPECT_EQ(warnings, std::vector<std::string>());
            // The wall's 30 layers, each along its 30 mm but for the ends.
            ASSERT_EQ(printed.size(), 30u);
            for (size_t k = 0; k < printed.size(); ++k) EXPECT_GE(printed[k], 29.0) << "layer " << k;
        }
}

// A prism of the outline (counter-clockwise, mm) from 0 to h mm high.
CMesh Extruded(const std::vector<std::pair<double, double>>& outline, double h, const ParamTree& conf)
{
    const size_t n = outline.size();
    CMesh m;
    m.InitStorage(4 * n);
    auto at = [&](size_t k, double z) { return P3(outline[k % n].first, outline[k % n].second, z); };
    for (size_t k = 0; k < n; ++k) {
        orvtest::AddTri(m, at(k, 0), at(k + 1, 0), at(k + 1, h));
        orvtest::AddTri(m, at(k, 0), at(k + 1, h), at(k, h));
    }
    // The caps as fans from the first corner (the outline is star-shaped
    // from it).
    for (size_t k = 1; k + 1 < n; ++k) {
        orvtest::AddTri(m, at(0, 0), at(k + 1, 0), at(k, 0));
        orvtest::AddTri(m, at(0, h), at(k, h), at(k + 1, h));
    }
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// What "Thin Wall" still leaves out is named, without the advice to switch
// it on: a fin thinner than the least width it prints, standing on a block.
// A T of walls a line wide, a little thinner or thicker, prints all of its
// arms.
TEST(ThinWall, WhatItLeavesOutIsNamedWithoutTheAdvice)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    for (const double w : {0.45, 0.5, 0.55, 0.05})
        for (const int raft : {0, 1}) {
            const bool fin = w < 0.1;
            SCOPED_TRACE(std::string(fin ? "a fin " : "a T of walls ") + std::to_string(w) + " mm, raft " +
                         std::to_string(raft));
            ParamTree conf = orvtest::DefaultConf();
            conf.SetItemIntValue("Raft Enable", raft);
            conf.SetItemIntValue("Thin Wall", 1);
            // A bar 20 mm long, its stem 10 mm long below its middle, 6 mm
            // tall; starting at the stem's foot. The fin: 10 mm long,
            // standing 5 mm on a block 3 mm tall.
            const double a = 10 - w / 2, b = 10 + w / 2;
            const Built t =
                fin ? Build(Solid({{P3(0, 0, 0), P3(12, 12, 3)}, {P3(6, 1, 3), P3(w, 10, 5)}}, {}, conf), conf)
                    : Build(Extruded({{a, 0}, {b, 0}, {b, 10}, {20, 10}, {20, 10 + w}, {0, 10 + w}, {0, 10}, {a, 10}},
                                     6, conf),
                            conf);
            EXPECT_EQ(t.result, 0);
            if (!fin) {
                EXPECT_EQ(t.texts, std::vector<std::string>());
                continue;
            }
            // Named at the fin's 25 layers above the block.
            ASSERT_EQ(t.texts.size(), 1u);
            EXPECT_EQ(t.settings, std::vector<std::string>{""});
            const std::string& text = t.texts[0];
            EXPECT_NE(text.find(" nothing is printed."), std::string::npos) << text;
            EXPECT_EQ(text.find("Thin Wall"), std::string::npos) << text;
            double from = NAN, to = NAN;
            ASSERT_EQ(std::sscanf(text.c_str(), "From Z %lf to %lf mm", &from, &to), 2) << text;
            EXPECT_NEAR(from, PrintZ(15, raft), 1e-4);
            EXPECT_NEAR(to, PrintZ(39, raft), 1e-4);
        }
}
