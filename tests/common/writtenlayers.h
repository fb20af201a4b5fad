// A written G-code file read layer by layer, and the checks of what a print
// of the shipped settings must show on the bunny: two walls wherever two
// fit, layers starting where the layer below started (one seam line rather
// than a field of zits), and a raft whose base lines lie at most 4 mm apart
// and whose top lines at most two nozzle widths. The slice driver's file
// and the window's file are checked alike.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace writtenlayers {

// One layer of a written file.
struct WrittenLayer {
    int id = -1;
    std::vector<int> pathIds;       // type ID of every path head
    bool start = false;             // the layer has extruded
    double sx = 0, sy = 0;          // where its first extrusion starts
    std::set<double> raftX, raftY;  // raft lines along Y (their X) and along X (their Y)
};

inline std::vector<WrittenLayer> ReadLayers(const std::string& path)
{
    std::vector<WrittenLayer> out;
    std::ifstream in(path);
    std::string line;
    double x = 0, y = 0;
    bool raft = false;
    while (std::getline(in, line)) {
        if (line == ";LAYER_CHANGE") {
            out.emplace_back();
            continue;
        }
        if (out.empty()) continue;
        WrittenLayer& l = out.back();
        if (line.compare(0, 10, ";Layer ID:") == 0) l.id = std::atoi(line.c_str() + 10);
        if (line.compare(0, 13, ";Path(Normal)") == 0) {
            const size_t at = line.find(", ID:");
            l.pathIds.push_back(at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 5));
            raft = line.find("Flag:8, ID:0,") != std::string::npos;
        }
        if (line.compare(0, 3, "G0 ") != 0 && line.compare(0, 3, "G1 ") != 0) continue;
        double nx = x, ny = y, e = 0;
        for (size_t i = 3; i < line.size() && line[i] != ';'; ++i) {
            if (line[i - 1] != ' ') continue;
            const double v = std::strtod(line.c_str() + i + 1, nullptr);
            if (line[i] == 'X') nx = v;
            if (line[i] == 'Y') ny = v;
            if (line[i] == 'E') e = v;  // the controller style writes relative E
        }
        if (e > 0 && (nx != x || ny != y)) {
            if (!l.start) l.start = true, l.sx = x, l.sy = y;
            if (raft && std::fabs(nx - x) < 0.01 && std::fabs(ny - y) > 2) l.raftX.insert(std::round(nx * 100) / 100);
            if (raft && std::fabs(ny - y) < 0.01 && std::fabs(nx - x) > 2) l.raftY.insert(std::round(ny * 100) / 100);
        }
        x = nx;
        y = ny;
    }
    return out;
}

// Median step between neighbouring values.
inline double MedianStep(const std::set<double>& v)
{
    std::vector<double> steps;
    for (auto a = v.begin(), b = std::next(a); a != v.end() && b != v.end(); ++a, ++b) steps.push_back(*b - *a);
    if (steps.empty()) return 1e9;
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

// The bunny's print as the shipped settings make it, with a nozzle of that
// diameter.
inline void ExpectBunnyWallsSeamsAndRaft(const std::vector<WrittenLayer>& layers, double nozzle)
{
    // Walls: a layer with an outer wall has an inner wall path, but for the
    // last layers, the tips of the ears, where the islands are a few
    // millimetres wide: there the inner wall is either too short to stand
    // as a path of its own (the outer wall's joint takes it in) or finds no
    // room.
    std::vector<const WrittenLayer*> modelLayers;
    for (const WrittenLayer& l : layers)
        if (std::find(l.pathIds.begin(), l.pathIds.end(), 100) != l.pathIds.end()) modelLayers.push_back(&l);
    ASSERT_GT(modelLayers.size(), 500u);
    const size_t tips = 5;
    for (size_t i = 0; i + tips < modelLayers.size(); ++i) {
        const std::vector<int>& ids = modelLayers[i]->pathIds;
        EXPECT_NE(std::find(ids.begin(), ids.end(), 200), ids.end()) << "one wall on layer " << modelLayers[i]->id;
    }

    // Seams: each model layer starts within 3 mm of the start of the layer
    // below, on at least 90 % of the layers.
    int aligned = 0;
    for (size_t i = 1; i < modelLayers.size(); ++i) {
        const WrittenLayer& a = *modelLayers[i - 1];
        const WrittenLayer& b = *modelLayers[i];
        if (std::hypot(b.sx - a.sx, b.sy - a.sy) <= 3.0) ++aligned;
    }
    EXPECT_GE(aligned, 0.9 * double(modelLayers.size() - 1)) << aligned << " of " << modelLayers.size() - 1;

    // The raft: layers 1 and 2 lay the base lines along Y, layers 3 and 4
    // the top lines along X (layer 0 is the prime line).
    int raftLayers = 0;
    for (const WrittenLayer& l : layers) {
        if (l.id == 1 || l.id == 2) {
            ++raftLayers;
            ASSERT_GT(l.raftX.size(), 5u) << l.id;
            EXPECT_LE(MedianStep(l.raftX), 4.0 + 1e-6) << l.id;
        }
        if (l.id == 3 || l.id == 4) {
            ++raftLayers;
            ASSERT_GT(l.raftY.size(), 5u) << l.id;
            EXPECT_LE(MedianStep(l.raftY), 2 * nozzle + 1e-6) << l.id;
        }
    }
    EXPECT_EQ(raftLayers, 4);
}

}  // namespace writtenlayers
