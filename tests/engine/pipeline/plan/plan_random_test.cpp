// Seeded random layers through planning and conversion: odd contours
// (repeated points, zero length, long segments, open walls) never break the
// paths' invariants.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/task/PathPlan.h"
#include "toolpath/PrintTask.h"
#include "pipeline/dpu.h"
#include "plan_fixture.h"

using namespace plantest;

namespace {

// Draws a flag and ID pair, then 0 to 6 points in um, each either a copy of the point before or a
// new place in a 120 mm square. Empty and one-point contours therefore occur. Every draw comes
// from the caller's generator, so adding or moving one changes all the layers that follow.
Contour RandomContour(std::mt19937& rng)
{
    // Each pair is the contour flag and the contour ID, passed to MakeContour in that order.
    static const int kinds[][2] = {{0x1, 100}, {0x21, 200}, {0x2, 1200}, {0x2 | 0x10, 1000},
                                   {0x4, 2000}, {0x4 | 0x40, 2100}, {0x8, 3004},
                                   {0x1 | 0x100, 100}, {0x1 | 0x800, 100}};
    const auto& k = kinds[rng() % (sizeof(kinds) / sizeof(kinds[0]))];
    std::uniform_int_distribution<long long> coord(0, 120000);
    const int n = static_cast<int>(rng() % 7);
    std::vector<_Point2<long long>> pts;
    for (int i = 0; i < n; ++i) {
        if (!pts.empty() && rng() % 4 == 0)
            pts.push_back(pts.back());   // repeated point
        else
            pts.push_back({coord(rng), coord(rng)});
    }
    // Closes about half of the walls by repeating their first point. Walls with 0x100 are left
    // out, so they stay open unless the points happen to meet. The draw comes last in the
    // condition and is made just for contours that pass the earlier tests.
    if (pts.size() >= 2 && (k[0] & 0x1) && !(k[0] & 0x100) && rng() % 2) pts.push_back(pts.front());
    Contour c = MakeContour(pts, k[0], k[1]);
    if (rng() % 5 == 0) c.m_nExtruder = static_cast<int>(rng() % 4);
    return c;
}

}  // namespace

TEST(PlanRandomLayers, PathsKeepTheirInvariants)
{
    // The fixed seed lets a failing iteration be run again with the same draws.
    std::mt19937 rng(20261214);
    std::size_t totalPaths = 0, spiralPaths = 0;
    for (int iter = 0; iter < 150; ++iter) {
        // Two extruders come on each third iteration and special mode 2 on each fourth, so both
        // meet at 0, 12, 24 and so on.
        ParamTree t = TreeWithExtruders(iter % 3 == 0 ? std::vector<int>{1, 2} : std::vector<int>{1});
        ASSERT_TRUE(t.SetItemIntValue("Special Mode", iter % 4 == 0 ? 2 : 0));
        ASSERT_TRUE(t.SetItemIntValue("Layer Start", static_cast<int>(rng() % 8)));
        ASSERT_TRUE(t.SetItemIntValue("Profile Start", static_cast<int>(rng() % 5)));
        ASSERT_TRUE(t.SetItemIntValue("Joint Cross", static_cast<int>(rng() % 2)));
        ASSERT_TRUE(t.SetItemDoubleValue("Ending Factor", 30));
        CLayers layers;
        DPU dpu;
        const int nLayers = 1 + static_cast<int>(rng() % 4);
        for (int li = 0; li < nLayers; ++li) {
            CLayer l;
            l.m_dHeight = 0.2 * (li + 1);
            l.m_dThick = 0.2;
            const int nc = static_cast<int>(rng() % 6);
            for (int ci = 0; ci < nc; ++ci) l.m_Contours.push_back(RandomContour(rng));
            if (rng() % 3 == 0 && !l.m_Contours.empty()) l.m_Contours.back().m_nContourFlag |= CONTOUR_PURGE;
            // The tree is keyed by the layer's own double. The lookup after planning uses the
            // planned layer's height, so both must be the same value to the last bit.
            dpu.m_LayerPathParams[l.m_dHeight] = t;
            layers.push_back(std::move(l));
        }
        dpu.m_PathLayers = &layers;
        testing::internal::CaptureStdout();
        const int rc = dpu.PlanScanPath();
        testing::internal::GetCapturedStdout();
        // A layer set may hold no points, or nothing of the model, so the all-empty result is
        // valid here; the loop below then has no layers to check.
        ASSERT_TRUE(rc == PLAN_OK || rc == PLAN_ERR_ALL_EMPTY) << rc;

        // The position and the layer number live outside the loop, so one conversion hands them to
        // the next across groups and layers.
        _Point2<long long> pos{0, 0};
        int n = 0;
        for (CLayer& l : dpu.m_PlanedLayers) {
            ++n;
            ParamTree& lt = dpu.m_LayerPathParams[l.m_dHeight];
            ExtruderGroups groups;
            DPU::DevideLayerAccordID(l, groups, lt);
            for (std::size_t g = 0; g < groups.size(); ++g) {
                if (groups[g].empty()) continue;
                CScanLayer scan;
                scan.m_dHeight = static_cast<float>(l.m_dHeight);
                scan.m_nExtruder = static_cast<int>(g);
                scan.m_nMaterial = 0;
                testing::internal::CaptureStdout();
                DPU::ConvertToScanLayer(groups[g], scan, lt, pos, n);
                testing::internal::GetCapturedStdout();
                EXPECT_TRUE(std::isfinite(scan.m_dPrintTime));
                for (const CScanPath* p : scan.m_PathList) {
                    ++totalPaths;
                    spiralPaths += (p->m_nFlag & 0x80) ? 1 : 0;
                    // Two points are the least that make a segment, and front() below needs at
                    // least one.
                    ASSERT_GE(p->m_vecList.size(), 2u);
                    EXPECT_GE(p->m_vecList.front().z, scan.m_dHeight - 1e-4f);
                    for (std::size_t i = 1; i < p->m_vecList.size(); ++i) {
                        const CScanVector& v = p->m_vecList[i];
                        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
                        EXPECT_GE(v.extrude, 0.0f) << iter;
                        EXPECT_GE(v.z, scan.m_dHeight - 1e-4f);
                        // A point may climb by up to one layer thickness. For a layer at 0.4 mm
                        // the z range is 0.3999 to 0.6001, where 1e-4 absorbs float rounding.
                        EXPECT_LE(v.z, scan.m_dHeight + 0.2f + 1e-4f);
                    }
                    EXPECT_TRUE(std::isfinite(p->m_dPrintTime) && p->m_dPrintTime >= 0);
                }
            }
        }
    }
    // The random layers reach the converter, spiral walls included.
    EXPECT_GT(totalPaths, 300u);
    EXPECT_GT(spiralPaths, 0u);
}
