// Tool-path tubes: detail levels, bead triangles, caps, wedges, colour
// values and mixing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "gldata_fixture.h"

using namespace gltest;

TEST(GLTubes, LevelFollowsPointCount)
{
    struct Case {
        size_t points;
        bool bAuto;
        int level;
    };
    const Case cases[] = {
        {0, true, 0},          {150000, true, 0},      {199999, true, 0},     {200000, true, 1},
        {250000, true, 1},     {3999999, true, 2},     {19999999, true, 3},   {25000000, true, -1},
        {999999, false, 0},    {1000000, false, 1},    {25000000, false, 3},  {100000000, false, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(GLData::TubeLevel(c.points, c.bAuto), c.level) << c.points << " " << c.bAuto;
}

namespace {

const double kNoOffset[3] = {0, 0, 0};

// Triangles of one path at a level (thickness 0.2 mm, slices 0.2 mm).
GLMeshData Tube(const CScanPath& p, int level, bool bFirst = false, const double* offset = kNoOffset)
{
    GLMeshData out;
    GLData::ScanPath2Triangles(p, out, 0.0, 0.2, 0.198, offset, 7, 3, level, bFirst);
    return out;
}

std::unique_ptr<CScanPath> Turn(double degrees)
{
    const float c = float(std::cos(degrees * M_PI / 180)), s = float(std::sin(degrees * M_PI / 180));
    return std::unique_ptr<CScanPath>(MakePath({{0, 0}, {1, 0}, {1 + c, s}}, 1.0f));
}

}  // namespace

TEST(GLTubes, TrianglesOfStraightPathsAndTurns)
{
    const int body[4] = {12, 6, 4, 2};
    for (int level = 0; level < 4; ++level) {
        const int wedge = level == 0 ? 6 : 3;
        struct Case {
            double turn;
            int wedges;
        };
        for (const Case c : {Case{0, 0}, Case{20, 0}, Case{60, 1}, Case{90, 2}, Case{-90, 2}, Case{150, 2}}) {
            const GLMeshData out = Tube(*Turn(c.turn), level);
            EXPECT_EQ(out.size(), size_t(3 * (6 + 2 * body[level] + c.wedges * wedge)))
                << "level " << level << " turn " << c.turn;
        }
    }
    // Points closer than 0.01 mm are merged into one segment.
    std::unique_ptr<CScanPath> close(MakePath({{0, 0}, {0.005f, 0}, {1, 0}}, 1.0f));
    EXPECT_EQ(Tube(*close, 0).size(), size_t(3 * (6 + 12)));
    // A path of one point draws nothing.
    std::unique_ptr<CScanPath> dot(MakePath({{0, 0}}, 1.0f));
    EXPECT_TRUE(Tube(*dot, 0).empty());
}

TEST(GLTubes, BeadShapeAndNormals)
{
    std::unique_ptr<CScanPath> p(MakePath({{0, 0}, {1, 0}, {2, 0}}, 1.0f));
    const double offset[3] = {5, 6, 0.5};
    const GLMeshData out = Tube(*p, 0, false, offset);
    ASSERT_EQ(out.size(), 90u);
    // Top at z + half a slice, height 0.198; half width 0.5 e (0.1 / t') / L.
    const double zt = 1.5 + 0.1, zb = zt - 0.198, zc = zb + 0.099;
    const double w = 0.5 * 0.05 * (0.1 / 0.198);
    float minZ = 1e9f, maxZ = -1e9f, maxDy = 0, minX = 1e9f;
    for (const GLMeshVertex& v : out) {
        minZ = std::min(minZ, v.z);
        maxZ = std::max(maxZ, v.z);
        maxDy = std::max(maxDy, std::fabs(v.y - 6.0f));
        minX = std::min(minX, v.x);
        EXPECT_EQ(v.index.x, 7.0f);
        EXPECT_EQ(v.index.y, 3.0f);
        if (v.z > float(zc))
            EXPECT_EQ(v.nz, 1.0f);
        else if (v.z < float(zc))
            EXPECT_EQ(v.nz, -1.0f);
        else
            EXPECT_EQ(v.nz, 0.0f);
    }
    EXPECT_FLOAT_EQ(maxZ, float(zt));
    EXPECT_FLOAT_EQ(minZ, float(zb));
    EXPECT_NEAR(maxDy, w, 1e-6);
    // The start cap reaches w behind the first point.
    EXPECT_NEAR(minX, 5.0 - w, 1e-6);
    // Side faces of the body face sideways.
    const GLMeshVertex& side = out[18];  // first body triangle, A0
    EXPECT_FLOAT_EQ(side.z, float(zc));
    EXPECT_FLOAT_EQ(std::fabs(side.ny), 1.0f);
}

TEST(GLTubes, FirstPathHasLongReversedCap)
{
    std::unique_ptr<CScanPath> p(MakePath({{0, 0}, {1, 0}}, 1.0f));
    const GLMeshData plain = Tube(*p, 0, false), first = Tube(*p, 0, true);
    ASSERT_EQ(plain.size(), first.size());
    const double w = 0.5 * 0.05 * (0.1 / 0.198);
    EXPECT_NEAR(plain[0].x, -w, 1e-6);
    EXPECT_NEAR(first[0].x, -2 * w, 1e-6);
    for (size_t t = 0; t < 6; ++t) {
        EXPECT_EQ(first[3 * t + 1].y, plain[3 * t + 2].y);
        EXPECT_EQ(first[3 * t + 1].z, plain[3 * t + 2].z);
        EXPECT_EQ(first[3 * t + 2].y, plain[3 * t + 1].y);
    }
    // The body is the same.
    for (size_t k = 18; k < plain.size(); ++k) EXPECT_EQ(first[k].y, plain[k].y);
}

TEST(GLTubes, LayerContoursWithoutWidth)
{
    CLayers layers;
    layers.push_back(MakeLayer(0.4, 0.2, {MakeContour({{0, 0}, {1, 0}, {2, 0}}, 0x1)}));
    layers.push_back(MakeLayer(0.6, 0.2, {MakeContour({{0, 1}, {1, 1}}, 0x10002, 0.5)}));
    GLMeshData out;
    ASSERT_TRUE(GLData::GenLayer2MeshGLData(layers, out, true));
    // Level 0, no caps: 2 + 1 segments of 12 triangles.
    ASSERT_EQ(out.size(), size_t(3 * 12 * 3));
    EXPECT_EQ(out.HeadIdx, (std::vector<int>{0, 72, 108}));
    EXPECT_EQ(out.capacity(), out.size());
    // 0.2 mm wide, the first section half as wide; top at the layer height.
    float dyStart = 0, dyEnd = 0, maxZ = 0;
    for (size_t k = 0; k < 36; ++k) {
        if (out[k].x == 0.0f) dyStart = std::max(dyStart, std::fabs(out[k].y));
        if (out[k].x == 1.0f) dyEnd = std::max(dyEnd, std::fabs(out[k].y));
        maxZ = std::max(maxZ, out[k].z);
        EXPECT_EQ(out[k].index.x, 0.0f);
        EXPECT_EQ(out[k].index.y, 0.0f);
    }
    EXPECT_FLOAT_EQ(dyStart, 0.05f);
    EXPECT_FLOAT_EQ(dyEnd, 0.1f);
    EXPECT_FLOAT_EQ(maxZ, 0.4f);
    // The second contour: number 1, fill region of extruder 1, 0.5 mm wide.
    EXPECT_EQ(out[72].index.x, float(64 + 2 + 16));
    EXPECT_EQ(out[72].index.y, 1.0f);
    float dy = 0;
    for (size_t k = 72; k < out.size(); ++k) dy = std::max(dy, std::fabs(out[k].y - 1.0f));
    EXPECT_FLOAT_EQ(dy, 0.25f);
}

TEST(GLTubes, TaskColourValuesHeadsAndReserve)
{
    CPrintTask t;
    SetHeader(t, {CScanVector(0, 0, 0)});
    std::vector<CScanPath*> paths;
    for (int k = 0; k < 10; ++k)
        paths.push_back(MakePath({{0, float(k)}, {1, float(k)}, {1, float(k) + 0.5f}, {2, float(k)}}, 0.2f, 0x8));
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(1, 0.2f, 0, paths));
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(1, 0.22f, 0, {MakePath({{0, 0}, {1, 0}}, 0.22f)}));
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(2, 0.4f, 0, {MakePath({{0, 0}, {1, 0}}, 0.4f, 0x10)}));
    GLMeshData out;
    out.push_back(GLMeshVertex());  // kept
    out.HeadIdx = {5, 6};           // emptied
    ASSERT_TRUE(GLData::GenTaskMeshGLData(t, out, 0x10, true, 0, 0, 1));
    // The reserve counted every wedge: the array never grew.
    EXPECT_EQ(out.capacity(), out.size());
    ASSERT_EQ(out.HeadIdx.size(), 3u);
    EXPECT_EQ(out.HeadIdx[0], 1);
    EXPECT_EQ(out.HeadIdx.back(), int(out.size()));
    EXPECT_EQ(out.HeadIdx[1], out.HeadIdx[2]);  // the masked layer draws nothing
    // Path m carries m x 64 + its colour index: the tenth support path 581.
    std::vector<float> values;
    for (size_t k = 1; k < out.size(); ++k)
        if (values.empty() || values.back() != out[k].index.x) values.push_back(out[k].index.x);
    ASSERT_EQ(values.size(), 11u);
    EXPECT_EQ(values[9], 581.0f);
    EXPECT_EQ(values[10], 640.0f);
    // Both layers of index 1 are drawn at 0.22 mm: top 0.22 + 0.1.
    float maxZ = 0;
    for (size_t k = 1; k < out.size(); ++k) maxZ = std::max(maxZ, out[k].z);
    EXPECT_FLOAT_EQ(maxZ, 0.32f);
    // The value stays exact and keeps its class past 2^18 paths.
    EXPECT_EQ(GLData::TubeColorValue(262143, 5), 16777157.0f);
    EXPECT_EQ(GLData::TubeColorValue(262144, 5), 5.0f);
}

TEST(GLTubes, MixingColourAfterExtruderChange)
{
    CPrintTask t;
    SetHeader(t, {CScanVector(0, 0, 0), CScanVector(0, 0, 0)});
    auto path = [](float z, int e) {
        return MakePath({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}, z, 0x1, e, 5.0f);
    };
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(1, 0.2f, 0, {path(0.2f, 0)}));
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(2, 0.4f, 1, {path(0.4f, 1)}));
    GLMeshData out;
    ASSERT_TRUE(GLData::GenTaskMeshGLData(t, out, 0, true, 1, 0, 1));
    // Per segment 12 body triangles, the first one 6 more for the cap.
    const size_t perLayer = 3 * (6 + 6 * 12);
    ASSERT_EQ(out.size(), 2 * perLayer);
    for (size_t k = 0; k < perLayer; ++k) EXPECT_EQ(out[k].index.x, 0.0f);
    // Four segments of 5 use up the 20 units of mixing.
    auto segmentValue = [&](int s) { return out[perLayer + 3 * (6 + 12 * size_t(s))].index.x; };
    EXPECT_EQ(out[perLayer].index.x, 13.0f);  // the cap
    for (int s = 0; s < 4; ++s) EXPECT_EQ(segmentValue(s), 13.0f) << s;
    EXPECT_EQ(segmentValue(4), float(64 + 16));
    EXPECT_EQ(segmentValue(5), float(64 + 16));

    // Colour by class: no mixing.
    GLMeshData plain;
    ASSERT_TRUE(GLData::GenTaskMeshGLData(t, plain, 0, true, 0, 0, 1));
    EXPECT_EQ(plain[perLayer].index.x, float(64 + 16));
}

TEST(GLTubes, PurgeLayersMixAndStartWithLongCaps)
{
    CPrintTask t;
    SetHeader(t, {CScanVector(0, 0, 0), CScanVector(20, 0, 0)});
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(1, 0.2f, 0, {MakePath({{0, 0}, {1, 0}}, 0.2f)}));
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(2, 0.4f, 1, {MakePath({{0, 0}, {1, 0}}, 0.4f, 0x1, 1)}));
    t.m_AuxiModel.m_LayerList.push_back(MakeScanLayer(
        1, 0.2f, 1, {MakePath({{50, 0}, {51, 0}}, 0.2f, 0x1, 1, 30.0f), MakePath({{50, 1}, {51, 1}}, 0.2f, 0x1, 1)}));
    GLMeshData out;
    ASSERT_TRUE(GLData::GenTaskMeshGLData(t, out, 0, true, 1, 0, 1));
    // Purge paths come first in their layer, moved by their extruder's
    // offset, every one with a long cap; the mixing runs out on the first.
    const size_t perPath = 3 * (6 + 12);
    ASSERT_EQ(out.size(), 4 * perPath);
    EXPECT_EQ(out[0].index.x, 13.0f);
    EXPECT_EQ(out[perPath].index.x, float(64 + 16));
    const double w0 = 0.5 * 30 * (0.1 / 0.198), w1 = 0.5 * 0.05 * (0.1 / 0.198);
    EXPECT_NEAR(out[0].x, 70 - 2 * w0, 1e-4);
    EXPECT_NEAR(out[perPath].x, 70 - 2 * w1, 1e-4);
    EXPECT_NEAR(out[2 * perPath].x, -2 * w1, 1e-4);  // the layer's first path
    EXPECT_EQ(out.HeadIdx, (std::vector<int>{0, int(3 * perPath), int(4 * perPath)}));
}
