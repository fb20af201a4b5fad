// Infill of a real model built through the whole pipeline with the shipped
// configuration: every path keeps inside its region, carries the marks of
// its kind, and the lowest layer is all bottom skin; the quick cover test
// holds only where the difference is empty on the model's layers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fill/region_cover.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"

namespace {

std::string ModelFile(const char* name)
{
    const std::string path = std::string(ORV_MODELS_DIR) + "/" + name;
    return std::ifstream(path).good() ? path : std::string();
}

// dragon_res3 built with the shipped configuration up to the hatch step,
// once for the tests of this file; null when it could not be built.
const DPU* DragonBuiltToHatch()
{
    struct Built {
        CMesh mesh;
        DPU dpu;
        bool ok = false;
    };
    static Built* const built = [] {
        Built* b = new Built;
        ParamTree conf;
        const std::string path = ModelFile("dragon_res3.stl");
        b->ok = !path.empty() && conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf") > 0 &&
                b->mesh.LoadSTL(path) >= 0;
        if (b->ok) {
            b->mesh.CalcBoundBox();
            b->ok = b->dpu.SliceInit(&b->mesh, conf, {}) == 0 &&
                    b->dpu.BuildModelPath(ALGVER_2, BS_Hatch, 0) >= 0;
        }
        return b;
    }();
    return built->ok ? &built->dpu : nullptr;
}

// Length (mm) of the pieces of the paths that lie outside region grown by
// tol mm.
double LengthOutside(const CLayer& paths, const CLayer& region, double tol)
{
    CLayer grown;
    CLayer r = region;
    r.Offset(grown, tol, true, 0.0);
    CLayer open = paths;
    for (Contour& c : open.m_Contours) c.m_nContourFlag |= 0x200;
    CLayer outside;
    outside.Clip(open, grown, ClipperLib::ctDifference, ClipperLib::pftPositive);
    double len = 0;
    for (Contour& c : outside.m_Contours) len += c.GetLen_Double(true);
    return len;
}

}  // namespace

TEST(InfillModel, DragonPathsStayInsideTheirRegionsWithTheirMarks)
{
    if (ModelFile("dragon_res3.stl").empty()) GTEST_SKIP() << "model set absent";
    const DPU* built = DragonBuiltToHatch();
    ASSERT_NE(built, nullptr);
    const DPU& dpu = *built;

    const CLayers& all = dpu.LayerSet(LMN_Hatch_AllRegion);
    const CLayers& hatch = dpu.LayerSet(LMN_Hatch);
    const CLayers& pre = dpu.LayerSet(LMN_Preprocess);
    std::size_t regions = 0;
    for (const CLayer& l : all) regions += l.m_Contours.size();
    ASSERT_GT(regions, 0u) << "no shells were built";

    std::size_t first = 0;
    while (first < pre.size() && pre[first].m_Contours.empty()) ++first;
    ASSERT_LT(first, pre.size());
    std::size_t filled = 0, kinds[3] = {0, 0, 0};
    for (std::size_t n = 0; n < hatch.size(); ++n) {
        SCOPED_TRACE(n);
        const CLayer& h = hatch[n];
        EXPECT_DOUBLE_EQ(h.m_dHeight, all[n].m_dHeight);
        if (h.m_Contours.empty()) continue;
        ++filled;
        for (const Contour& c : h.m_Contours) {
            ASSERT_GE(c.size(), 2u);
            switch (c.m_nContourID) {
            case 1100: ++kinds[0]; EXPECT_EQ(c.m_nContourFlag, 0x52); break;
            case 1000: ++kinds[1]; EXPECT_EQ(c.m_nContourFlag, 0x52); break;
            case 1200: ++kinds[2]; EXPECT_EQ(c.m_nContourFlag, 0x12); break;
            default: ADD_FAILURE() << "ID " << c.m_nContourID;
            }
            if (n == first) {
                EXPECT_EQ(c.m_nContourID, 1100);
            }
        }
        EXPECT_LT(LengthOutside(h, all[n], 0.05), 0.01);
    }
    EXPECT_GT(filled, hatch.size() / 2);
    EXPECT_GT(kinds[0], 0u);
    EXPECT_GT(kinds[1], 0u);
    EXPECT_GT(kinds[2], 0u);
}

TEST(InfillModel, QuickCoverTestHoldsOnlyWhereTheDifferenceIsEmpty)
{
    if (ModelFile("dragon_res3.stl").empty()) GTEST_SKIP() << "model set absent";
    const DPU* built = DragonBuiltToHatch();
    ASSERT_NE(built, nullptr);
    const DPU& dpu = *built;

    // The regions inside the shells, the sparse regions and the slices
    // against the slices of the layers below and above: outlines of real
    // layers, close to each other where walls are steep.
    const CLayers& all = dpu.LayerSet(LMN_Hatch_AllRegion);
    const CLayers& sparse = dpu.LayerSet(LMN_Hatch_SparseRegion);
    const CLayers& pre = dpu.LayerSet(LMN_Preprocess);
    std::size_t held = 0, pairs = 0;
    for (std::size_t n = 1; n + 1 < pre.size(); ++n) {
        SCOPED_TRACE(n);
        const CLayer* regions[] = {&all[n], &sparse[n], &pre[n]};
        const CLayer* covers[] = {&pre[n - 1], &pre[n + 1]};
        for (const CLayer* region : regions) {
            for (const CLayer* cover : covers) {
                if (region->m_Contours.empty()) continue;
                ++pairs;
                if (!CoversWithMargin(*cover, *region, 10)) continue;
                ++held;
                CLayer d;
                d.Clip(*region, *cover, ClipperLib::ctDifference, ClipperLib::pftPositive);
                EXPECT_TRUE(d.m_Contours.empty());
            }
        }
    }
    EXPECT_GT(held, pairs / 10);
    EXPECT_LT(held, pairs);
}
