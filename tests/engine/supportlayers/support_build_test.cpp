// Supports through whole builds: switched off, a model without overhangs,
// the entity IDs of the supports of a mesh, and supports of two builders.
#include <algorithm>

#include "../dpu/dpu_fixtures.h"
#include "layer_helpers.h"

using namespace dputest;
using namespace layertest;

namespace {

const char* const kSupportSets[] = {LMN_Support, LMN_AllSupport, LMN_Sup_TopRegion,
                                    LMN_Sup_BodyRegion, LMN_Sup_SparseRegion};

// One closed mesh of several boxes.
CMesh MergeBoxes(const std::vector<std::pair<P3, P3>>& boxes, int entityId)
{
    std::vector<CMesh> parts;
    for (const auto& b : boxes) parts.push_back(MakeBox(b.first, b.second));
    std::vector<CMesh*> ptrs;
    for (CMesh& m : parts) ptrs.push_back(&m);
    CMesh m;
    m.InitStorage(unsigned(12 * boxes.size()));
    m.MergeMesh(ptrs, true);
    if (!m.IsTopological()) m.BuildTopology();
    m.CalcBoundBox();
    m.m_nEntityID = entityId;
    return m;
}

// A 10 mm table standing on a 2 mm leg, at x0: its top overhangs on all sides.
std::vector<std::pair<P3, P3>> Table(double x0)
{
    return {{P3(x0 + 4, 4, 0), P3(x0 + 6, 6, 4)}, {P3(x0, 0, 4), P3(x0 + 10, 10, 6)}};
}

// Whether every support set holds only the empty layers of the reset.
void ExpectEmptySupportSets(DPU& dpu)
{
    std::vector<double> heights = Heights(dpu);
    for (const char* name : kSupportSets) {
        const CLayers& set = dpu.m_LayerData.at(name);
        ASSERT_EQ(set.size(), heights.size()) << name;
        for (size_t n = 0; n < set.size(); ++n) {
            EXPECT_TRUE(set[n].m_Contours.empty()) << name << " " << n;
            EXPECT_EQ(set[n].m_dHeight, heights[n]) << name << " " << n;
        }
    }
}

}  // namespace

TEST(SupportBuild, SwitchedOffOrNothingOverhangs)
{
    struct Case {
        AlgorithmVer ver;
        int enable;
        bool table;   // a table overhangs, a plain box does not
    } cases[] = {{ALGVER_2, 0, true}, {ALGVER_3, 0, true}, {ALGVER_1, 0, true},
                 {ALGVER_2, 1, false}, {ALGVER_3, 1, false}};
    for (const Case& c : cases) {
        CMesh mesh = c.table ? MergeBoxes(Table(0), 5) : MakeBox(P3(0, 0, 0), P3(10, 10, 6), 5);
        DPU dpu;
        ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Support Enable", double(c.enable)}, {"Raft Enable", 0}}), {}), 0);
        ASSERT_EQ(dpu.BuildModelPath(c.ver, BS_End, 0), 0);
        SCOPED_TRACE(testing::Message() << "version " << c.ver << " enable " << c.enable);
        ExpectEmptySupportSets(dpu);
        if (!c.enable) EXPECT_TRUE(dpu.m_SupBuilder.m_Supports.empty());
        EXPECT_TRUE(dpu.m_SubSupBuilder.empty());
    }
}

TEST(SupportBuild, Version1SlabsUnderTheOverhang)
{
    CMesh mesh = MergeBoxes(Table(0), 5);
    DPU dpu;
    ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Raft Enable", 0}}), {}), 0);
    ASSERT_GE(dpu.BuildModelPath(ALGVER_1, BS_Slice, 0), 0);
    ASSERT_FALSE(dpu.m_SupportMeshes.empty());
    // The slab's slices lie in the few layers just below the table top.
    const CLayers& top = dpu.m_LayerData.at(LMN_Sup_TopRegion);
    size_t topLayers = 0;
    for (const CLayer& l : top) {
        for (const Contour& c : l.m_Contours) EXPECT_EQ(c.m_nContourFlag, CONTOUR_REGION);
        if (l.m_Contours.empty()) continue;
        ++topLayers;
        EXPECT_LE(l.m_dHeight, 4.0);
        EXPECT_GE(l.m_dHeight, 4.0 - 0.2 * 3 - 0.2);
    }
    EXPECT_GT(topLayers, 0u);
    // Every layer below carries support.
    ASSERT_GE(dpu.BuildModelPath(ALGVER_1, BS_Support, 0), 0);
    const CLayers& all = dpu.m_LayerData.at(LMN_AllSupport);
    const CLayers& sup = dpu.m_LayerData.at(LMN_Support);
    for (size_t n = 0; n < all.size(); ++n)
        if (all[n].m_dHeight < 3.3) {
            EXPECT_FALSE(all[n].m_Contours.empty()) << n;
            EXPECT_FALSE(sup[n].m_Contours.empty()) << n;
        }
}
