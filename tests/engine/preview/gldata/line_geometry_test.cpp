// Colour indices of contours and tool paths; line strips of layer stacks and
// print tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gldata_fixture.h"

using namespace gltest;

TEST(GLColors, ClassesExtrudersAndValues)
{
    struct Case {
        const char* what;
        int got, want;
    };
    CScanPath p;
    p.m_nFlag = 0x14;
    p.m_nExtruder = 1;
    p.m_dSpeed = 40.0f;
    p.m_nTemp = 500;
    const Case cases[] = {
        {"hole with extruder bits 2", GLData::GetColorIdxByFlag(0x20021, 2), 33},
        {"raft", GLData::GetColorIdxByFlag(0x8, 0), 9},
        {"raft lines", GLData::GetColorIdxByFlag(0x18, 0), 8},
        {"dense fill lines", GLData::GetColorIdxByFlag(0x52, 0), 3},
        {"support fill lines", GLData::GetColorIdxByFlag(0x14, 0), 7},
        {"no class", GLData::GetColorIdxByFlag(0x1000, 0), 0},
        {"contour extruder bits 9", GLData::GetColorIdxByFlag(0x90001, GLData::ContourFlagExtruder(0x90001)), 48},
        {"support raft path", GLData::GetColorIdxByScanPathFlag(0x48, 0), 8},
        {"support raft lines", GLData::GetColorIdxByScanPathFlag(0x58, 0), 9},
        {"fill lines", GLData::GetColorIdxByScanPathFlag(0x14, 0), 4},
        {"dense fill lines", GLData::GetColorIdxByScanPathFlag(0x34, 0), 3},
        {"dense support lines", GLData::GetColorIdxByScanPathFlag(0x38, 0), 6},
        {"inner shell", GLData::GetColorIdxByScanPathFlag(0x2, 0), 1},
        {"path extruder -1", GLData::GetColorIdxByScanPathFlag(0x2, -1), 1},
        {"path extruder 5", GLData::GetColorIdxByScanPathFlag(0x2, 5), 49},
        {"speed 40 in 10..73", GLData::GetColorIdxByValue(40, 10, 73), 30},
        {"speed 500 in 10..73", GLData::GetColorIdxByValue(500, 10, 73), 63},
        {"below the range", GLData::GetColorIdxByValue(-5, 10, 73), 0},
        {"not a number", GLData::GetColorIdxByValue(std::nan(""), 10, 73), 0},
        {"class mode", GLData::GetScanPathColorIdx(p, 0, 10, 73), 4 + 16},
        {"extruder mode", GLData::GetScanPathColorIdx(p, 1, 10, 73), 4 + 16},
        {"speed mode", GLData::GetScanPathColorIdx(p, 2, 10, 73), 30},
        {"temperature mode", GLData::GetScanPathColorIdx(p, 3, 10, 73), 63},
        {"unknown mode 7", GLData::GetScanPathColorIdx(p, 7, 10, 73), 0},
        {"centre line mode", GLData::GetScanPathColorIdx(p, 255, 10, 73), 14},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Mix codes name their extruder.
    p.m_nExtruder = 100 << 8;  // all of extruder 1
    EXPECT_EQ(GLData::GetScanPathColorIdx(p, 0, 0, 1), 4 + 16);
}

namespace {

// Two layers of one shell of n points each: the first closed, the second
// open at its ends.
CLayers TwoShells(int n)
{
    Contour a, b;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * 3.14159265358979 * i / (n - 1);
        a.emplace_back(std::llround(10000 + 5000 * std::cos(t)), std::llround(10000 + 5000 * std::sin(t)));
        b.emplace_back(std::llround(20000 + 3000 * std::cos(t * 0.9)), std::llround(5000 + 3000 * std::sin(t * 0.9)));
    }
    a.back() = a.front();
    a.m_nContourFlag = b.m_nContourFlag = 0x1;
    CLayers layers;
    layers.push_back(MakeLayer(0.2, 0.2, {a}));
    layers.push_back(MakeLayer(0.4, 0.2, {b}));
    return layers;
}

}  // namespace

TEST(GLLayerLines, LinksAndConnectorsOfShells)
{
    const int n = 12;
    CLayers layers = TwoShells(n);
    GLLayerData out;
    GLData::GenLayerGLData(layers, out, true, false);
    EXPECT_EQ(out.PathHeadIdx, (std::vector<int>{0, n + 2, 2 * n + 4, 2 * n + 6}));
    EXPECT_EQ(out.LayerHeadIdx, (std::vector<int>{0, 1, 4}));
    ASSERT_EQ(out.size(), size_t(2 * n + 6));
    // The first link starts at the origin.
    LV v = At(out, 0);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.c, 15.0f);
    EXPECT_EQ(At(out, 1).x, 15.0f);
    EXPECT_EQ(At(out, 1).z, 0.2f);
    EXPECT_EQ(At(out, 1).c, 15.0f);
    for (int k = 2; k < n + 2; ++k) EXPECT_EQ(At(out, size_t(k)).c, 0.0f);
    // The second layer's link starts at the first shell's last point, at the
    // first layer's height.
    v = At(out, size_t(n + 2));
    EXPECT_EQ(v.x, 15.0f);
    EXPECT_FLOAT_EQ(v.y, 10.0f);
    EXPECT_EQ(v.z, 0.2f);
    EXPECT_EQ(At(out, size_t(n + 3)).z, 0.4f);
    // Connector from the second shell's first to its last point.
    const Contour& b = layers[1].m_Contours[0];
    EXPECT_FLOAT_EQ(At(out, size_t(2 * n + 4)).x, float(b.front().x * 0.001));
    EXPECT_FLOAT_EQ(At(out, size_t(2 * n + 5)).y, float(b.back().y * 0.001));
    EXPECT_EQ(At(out, size_t(2 * n + 5)).c, 15.0f);

    // The box of the drawn points lands in the stack.
    long long minX = 1LL << 40, maxY = -(1LL << 40);
    for (const CLayer& l : layers)
        for (const auto& p : l.m_Contours[0]) minX = std::min(minX, p.x), maxY = std::max(maxY, p.y);
    EXPECT_DOUBLE_EQ(layers.m_Box.min.x, double(minX) * 0.001);
    EXPECT_DOUBLE_EQ(layers.m_Box.max.y, double(maxY) * 0.001);
    EXPECT_DOUBLE_EQ(layers.m_Box.max.x, 23.0);
    EXPECT_DOUBLE_EQ(layers.m_Box.min.z, 0.2);
    EXPECT_DOUBLE_EQ(layers.m_Box.max.z, 0.4);

    // Without links every path links from its own first point.
    GLLayerData unlinked;
    GLData::GenLayerGLData(layers, unlinked, false, false);
    EXPECT_EQ(At(unlinked, 0).x, At(unlinked, 1).x);
    EXPECT_EQ(At(unlinked, size_t(n + 2)).x, At(unlinked, size_t(n + 3)).x);
}

TEST(GLLayerLines, IndexPairsAndGapPoints)
{
    // A shell of 8 points with the pair (1, 2): connector from point 1 to 5.
    Contour s = MakeContour({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, 0x1);
    s.m_JointPoints = {1, 2};
    // Open shells and non-shells record no connector.
    Contour open = MakeContour({{0, 1}, {1, 1}}, 0x101);
    Contour fill = MakeContour({{0, 2}, {1, 2}}, 0x12);
    // A gap point is neither drawn nor boxed.
    Contour gap = MakeContour({{0, 3}, {1, 3}, {2, 3}}, 0x2);
    gap[1].x = 2147483647;
    gap[1].y = 999999999;
    CLayers layers;
    layers.push_back(MakeLayer(1.0, 0.2, {s, open, fill, gap}));
    GLLayerData out;
    GLData::GenLayerGLData(layers, out, true, false);
    EXPECT_EQ(out.PathHeadIdx, (std::vector<int>{0, 10, 14, 18, 22, 24}));
    EXPECT_EQ(At(out, 22).x, 1.0f);
    EXPECT_EQ(At(out, 23).x, 5.0f);
    EXPECT_EQ(At(out, 20).x, 0.0f);
    EXPECT_EQ(At(out, 21).x, 2.0f);
    EXPECT_EQ(At(out, 20).c, 2.0f);
    EXPECT_DOUBLE_EQ(layers.m_Box.max.x, 7.0);
    EXPECT_DOUBLE_EQ(layers.m_Box.max.y, 3.0);

    // A pair that bounds nothing, (5, 5) on 8 points, gives no connector.
    layers[0].m_Contours = {s};
    layers[0].m_Contours[0].m_JointPoints = {5, 5};
    GLLayerData none;
    GLData::GenLayerGLData(layers, none, true, false);
    EXPECT_EQ(none.PathHeadIdx, (std::vector<int>{0, 10}));

    // Nothing drawn: the empty box.
    layers[0].m_Contours.clear();
    GLLayerData empty;
    GLData::GenLayerGLData(layers, empty, true, false);
    EXPECT_EQ(empty.PathHeadIdx, (std::vector<int>{0}));
    EXPECT_EQ(empty.LayerHeadIdx, (std::vector<int>{0, 1}));
    EXPECT_EQ(layers.m_Box.min.x, 2147483647.0);
    EXPECT_EQ(layers.m_Box.max.z, -2147483648.0);
}

TEST(GLLayerLines, OutlineShowsWidthAndCentreLine)
{
    CLayers layers;
    layers.push_back(MakeLayer(1.0, 0.3, {MakeContour({{0, 0}, {5, 0}, {10, 0}}, 0x1, 0.4),
                                          MakeContour({{0, 5}, {5, 5}, {10, 5}}, 0x10004, 0.0)}));
    GLLayerData out;
    GLData::GenLayerGLData(layers, out, true, true);
    // Per contour: its outline path(s), then the centre line run out and back
    // (six points and the link).
    ASSERT_GE(out.PathHeadIdx.size(), 5u);
    std::vector<int> centre;
    for (size_t k = 0; k + 1 < out.PathHeadIdx.size(); ++k)
        if (out.PathHeadIdx[k + 1] - out.PathHeadIdx[k] == 8) centre.push_back(int(k));
    ASSERT_EQ(centre.size(), 2u);
    // Centre lines in the other extruder's shade: 0 -> 1, 1 -> 0.
    EXPECT_EQ(At(out, size_t(out.PathHeadIdx[size_t(centre[0])] + 2)).c, 16.0f);
    EXPECT_EQ(At(out, size_t(out.PathHeadIdx[size_t(centre[1])] + 2)).c, 5.0f);
    // The outlines lie half the width from the centre (layer thickness when
    // the contour has no width), in the contour's own colour.
    double maxDy0 = 0, maxDy1 = 0;
    for (size_t k = 0; k + 1 < out.PathHeadIdx.size(); ++k) {
        if (int(k) == centre[0] || int(k) == centre[1]) continue;
        for (int i = out.PathHeadIdx[k] + 2; i < out.PathHeadIdx[k + 1]; ++i) {
            const LV v = At(out, size_t(i));
            if (v.y < 2.5) {
                EXPECT_EQ(v.c, 0.0f);
                maxDy0 = std::max(maxDy0, std::fabs(double(v.y)));
            } else {
                EXPECT_EQ(v.c, 21.0f);
                maxDy1 = std::max(maxDy1, std::fabs(double(v.y) - 5.0));
            }
        }
    }
    EXPECT_NEAR(maxDy0, 0.2, 0.01);
    EXPECT_NEAR(maxDy1, 0.15, 0.01);
}

namespace {

// Main layers: index 1 (extruder 0), index 5 at 1.00 (extruder 0) and 1.02
// (extruder 1), index 6 (extruder 0). Purge-tower layers of index 1, 5 and
// 6. Extruder 1 sits 10 mm to the right and 0.5 mm higher.
void FiveLayerTask(CPrintTask& t)
{
    SetHeader(t, {CScanVector(0, 0, 0), CScanVector(10, 0, 0.5f)});
    auto& main = t.m_ScanModel.m_LayerList;
    main.push_back(MakeScanLayer(1, 0.2f, 0, {MakePath({{1, 1}, {2, 1}}, 0.2f)}));
    main.push_back(MakeScanLayer(5, 1.00f, 0, {MakePath({{1, 2}, {2, 2}, {2, 3}}, 1.00f)}));
    main.push_back(MakeScanLayer(5, 1.02f, 1, {MakePath({{1, 4}, {2, 4}}, 1.02f, 0x14, 1)}));
    main.push_back(MakeScanLayer(6, 1.2f, 0, {MakePath({{1, 6}, {2, 6}}, 1.2f)}));
    auto& aux = t.m_AuxiModel.m_LayerList;
    aux.push_back(MakeScanLayer(1, 0.2f, 0, {MakePath({{50, 1}, {51, 1}}, 0.2f)}));
    aux.push_back(MakeScanLayer(5, 1.0f, 1, {MakePath({{50, 5}, {51, 5}}, 1.0f, 0x1, 1)}));
    aux.push_back(MakeScanLayer(6, 1.2f, 0, {MakePath({{50, 6}, {51, 6}}, 1.2f)}));
}

}  // namespace

TEST(GLTaskLines, LayersShareTheirIndexAndPurgeLayersFollow)
{
    CPrintTask t;
    FiveLayerTask(t);
    GLLayerData out;
    GLData::GenTaskGLData(t, out, false, 0, 0, 0, 1);
    // Paths: main 1, purge 1, main 5 (e0), purge 5, main 5 (e1), main 6; the
    // purge layer of index 6 lies above the last extruder switch (5).
    EXPECT_EQ(out.PathHeadIdx, (std::vector<int>{0, 4, 8, 13, 17, 21, 25}));
    EXPECT_EQ(out.LayerHeadIdx, (std::vector<int>{0, 2, 5, 7}));
    // The first link starts at the main model's lowest corner.
    EXPECT_EQ(At(out, 0).x, 1.0f);
    EXPECT_EQ(At(out, 0).y, 1.0f);
    EXPECT_EQ(At(out, 0).z, 0.2f);
    EXPECT_EQ(At(out, 6).x, 50.0f);
    // Both layers of index 5 at 1.02 mm plus the extruder's z offset.
    EXPECT_FLOAT_EQ(At(out, 10).z, 1.02f);
    EXPECT_FLOAT_EQ(At(out, 15).z, 1.52f);
    EXPECT_FLOAT_EQ(At(out, 15).x, 60.0f);
    EXPECT_FLOAT_EQ(At(out, 19).z, 1.52f);
    EXPECT_FLOAT_EQ(At(out, 19).x, 11.0f);
    EXPECT_EQ(At(out, 19).c, 4.0f + 16.0f);  // fill lines of extruder 1
    // Links run from the previous path's last point.
    EXPECT_FLOAT_EQ(At(out, 17).x, 61.0f);
    EXPECT_FLOAT_EQ(At(out, 17).y, 5.0f);
    EXPECT_FLOAT_EQ(At(out, 24).x, 2.0f);

    // The mask skips paths sharing a bit with it.
    GLLayerData masked;
    GLData::GenTaskGLData(t, masked, false, 0x4, 0, 0, 1);
    EXPECT_EQ(masked.PathHeadIdx.size(), 6u);
}

TEST(GLTaskLines, OutlineModeColours)
{
    CPrintTask t;
    SetHeader(t, {CScanVector(0, 0, 0)});
    // 0.1 extrusion per mm on a 0.25 mm layer: 0.04 mm wide.
    t.m_ScanModel.m_LayerList.push_back(
        MakeScanLayer(1, 0.2f, 0, {MakePath({{0, 0}, {5, 0}, {10, 0}}, 0.2f, 0x4, 0, 0.5f)}, 0.25f));
    GLLayerData out;
    GLData::GenTaskGLData(t, out, true, 0, 2, 0, 63);
    ASSERT_GE(out.PathHeadIdx.size(), 3u);
    // The centre line comes first in colour 14, then the outline in the
    // speed colour (40 of 0..63).
    EXPECT_EQ(out.PathHeadIdx[1], 5);
    EXPECT_EQ(At(out, 2).c, 14.0f);
    double maxDy = 0;
    for (size_t k = 1; k + 1 < out.PathHeadIdx.size(); ++k) {
        const size_t head = size_t(out.PathHeadIdx[k]);
        // Outline paths are not linked: each starts at its own first point.
        EXPECT_EQ(At(out, head).x, At(out, head + 1).x);
        for (size_t i = head + 2; i < size_t(out.PathHeadIdx[k + 1]); ++i) {
            EXPECT_EQ(At(out, i).c, 40.0f);
            maxDy = std::max(maxDy, std::fabs(double(At(out, i).y)));
        }
    }
    EXPECT_NEAR(maxDy, 0.02, 0.003);
}

TEST(GLTaskLines, DamagedValuesStillBuild)
{
    // Mix code 7 with two offset records, a negative layer index.
    CPrintTask t;
    SetHeader(t, {CScanVector(0, 0, 0), CScanVector(10, 0, 0.5f)});
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(-3, 0.2f, 0, {MakePath({{1, 1}, {2, 1}}, 0.2f, 0x2, 7)}));
    GLLayerData out;
    GLData::GenTaskGLData(t, out, false, 0, 0, 0, 1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(At(out, 2).x, 1.0f);  // no offset
    EXPECT_EQ(At(out, 2).z, 0.2f);  // the layer's own height
    EXPECT_EQ(At(out, 2).c, 1.0f + 48.0f);
}
