// Silhouette and ring profiles of a model's slices, and the slices of the
// infill pattern mesh.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "../dpu/dpu_fixtures.h"
#include "../../support/supportlayers/layer_helpers.h"

using namespace dputest;
using namespace layertest;

namespace {

// A 20 mm cube centred at the origin, prepared for profiles every 2 mm.
struct Cube {
    CMesh mesh = MakeBox(P3(-10, -10, -10), P3(10, 10, 10), 7);
    DPU dpu;
    Cube() { EXPECT_EQ(dpu.SliceInit4PointCloud(&mesh, DefaultConf(), -9, 9, 2), 0); }
    CLayers& Scan() { return dpu.m_LayerData.at(LMN_ScanPath); }
};

}  // namespace

TEST(PointCloud, SilhouetteRows)
{
    Cube c;
    ASSERT_EQ(c.dpu.BuildPointCloud(1, -500), 0);
    const CLayers& sliced = c.dpu.m_LayerData.at(LMN_Sliced);
    ASSERT_EQ(sliced.size(), 9u);
    for (size_t n = 0; n < sliced.size(); ++n) {
        const CLayer& l = c.Scan()[n];
        EXPECT_EQ(l.m_dHeight, sliced[n].m_dHeight);
        ASSERT_EQ(l.m_Contours.size(), 1u);
        const Contour& ct = l.m_Contours[0];
        EXPECT_EQ(ct.m_nContourFlag, CONTOUR_PROFILE);
        ASSERT_GE(ct.size(), 19u);
        size_t inside = 0;
        for (const auto& p : ct) {
            if (p.y > -10000 && p.y < 10000) {
                EXPECT_EQ(p.x, 10000) << p.y;
                ++inside;
            } else {
                EXPECT_TRUE(p.x == 10000 || p.x == -500000) << p.x << " " << p.y;
            }
        }
        EXPECT_GE(inside, 19u);
    }
}

TEST(PointCloud, RingRays)
{
    struct Case {
        double step;
        size_t rays;
        size_t probe;        // ray whose angle is checked
        long long probeY;    // its angle in thousandths of a degree
    } cases[] = {{90, 4, 1, 135000}, {7, 51, 50, 353500}, {10, 36, 2, 24999}};
    for (const Case& k : cases) {
        Cube c;
        ASSERT_EQ(c.dpu.BuildRingPointCloud(k.step, 0, 0, -10001), 0);
        for (const CLayer& l : c.Scan()) {
            ASSERT_EQ(l.m_Contours.size(), 1u);
            const Contour& ring = l.m_Contours[0];
            ASSERT_EQ(ring.size(), k.rays) << k.step;
            EXPECT_EQ(ring[k.probe].y, k.probeY) << k.step;
            EXPECT_EQ(ring.m_nContourFlag, 0);
            EXPECT_EQ(ring.m_nContourID, 0);
            for (const auto& p : ring) {
                // Every ray meets the square between 10 mm and its corner.
                EXPECT_GE(p.x, 9999) << k.step << " " << p.y;
                EXPECT_LE(p.x, 14143) << k.step << " " << p.y;
            }
            if (k.step == 90)
                for (size_t i = 0; i < 4; ++i) {
                    EXPECT_EQ(ring[i].y, 45000 + 90000 * (long long)i);
                    EXPECT_NEAR(double(ring[i].x), 14142, 1.5);
                }
        }
    }
}

TEST(PointCloud, RingWalk)
{
    // One layer with hand-made contours around the centre (0, 0).
    Cube c;
    c.dpu.ResetLayerData();
    CLayers& sliced = c.dpu.m_LayerData.at(LMN_Sliced);
    sliced.resize(1);
    // A clockwise hole of radius 30 mm, an outline of 10 mm, and an outline
    // of 150 mm whose points lie beyond the rays' 100 mm reach.
    Contour hole = Rect(-30, -30, 30, 30);
    std::reverse(hole.begin(), hole.end());
    sliced[0].m_Contours = {Rect(-10, -10, 10, 10), hole};
    ASSERT_EQ(c.dpu._RingPointCloud(90, 0, 0, -10001), 0);
    const Contour& ring = c.Scan()[0].m_Contours.back();
    ASSERT_EQ(ring.size(), 4u);
    for (const auto& p : ring) EXPECT_NEAR(double(p.x), 14142, 1.5);

    c.Scan()[0].m_Contours.clear();
    sliced[0].m_Contours = {Rect(-150, -150, 150, 150)};
    ASSERT_EQ(c.dpu._RingPointCloud(90, 0, 0, -10001), 0);
    // The corner a ray does not reach counts with its own distance.
    for (const auto& p : c.Scan()[0].m_Contours.back()) EXPECT_NEAR(double(p.x), 212132, 1.5);

    // An empty slice keeps r0 on every ray.
    c.Scan()[0].m_Contours.clear();
    sliced[0].m_Contours.clear();
    ASSERT_EQ(c.dpu._RingPointCloud(90, 0, 0, -10001), 0);
    for (const auto& p : c.Scan()[0].m_Contours.back()) EXPECT_EQ(p.x, -10001);
}

TEST(PointCloud, BadArgumentsAreRefused)
{
    Cube c;
    testing::internal::CaptureStdout();
    const double steps[] = {0, -5, std::nan(""), 1e-9};
    for (double step : steps) EXPECT_LT(c.dpu.BuildRingPointCloud(step, 0, 0, 0), 0) << step;
    EXPECT_LT(c.dpu.BuildRingPointCloud(10, std::nan(""), 0, 0), 0);
    EXPECT_LT(c.dpu.BuildRingPointCloud(10, 1e300, 0, 0), 0);

    CMesh empty;
    CLayers out;
    EXPECT_LT(DPU::SliceHatchMesh(empty, out, 10, 0.05), 0);
    CMesh block = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    EXPECT_LT(DPU::SliceHatchMesh(block, out, 10, 0), 0);
    EXPECT_LT(DPU::SliceHatchMesh(block, out, 10, 1e-12), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.empty());
}

TEST(PointCloud, PatternBlockSlices)
{
    // A 6 x 30 mm pattern block from z 0 to 10: 200 heights 0 .. 9.95, each
    // cut to the 10 mm square around the middle.
    CMesh block = MakeBox(P3(-3, -15, 0), P3(3, 15, 10));
    CLayers out;
    ASSERT_EQ(DPU::SliceHatchMesh(block, out, 10, 0.05), 0);
    ASSERT_EQ(out.size(), 200u);
    EXPECT_NEAR(out.front().m_dHeight, 0.0, 1e-12);
    EXPECT_NEAR(out.back().m_dHeight, 9.95, 1e-9);
    const CLayer& mid = out[100];
    ASSERT_FALSE(mid.m_Contours.empty());
    for (const Contour& ct : mid.m_Contours)
        for (const auto& p : ct) {
            EXPECT_LE(std::llabs(p.x), 5000);
            EXPECT_LE(std::llabs(p.y), 5000);
        }
}
