// Supports through whole builds: switched off, a model without overhangs,
// the entity IDs of the supports of a mesh, and supports of two builders.
#include <algorithm>
#include <atomic>
#include <string>

#include "../../pipeline/dpu/dpu_fixtures.h"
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
    ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Support Enable", 1}, {"Raft Enable", 0}}), {}), 0);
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

TEST(SupportBuild, EntityIdsOfTheSupportsOfAMesh)
{
    // Two tables, each overhanging: at least two supports.
    std::vector<std::pair<P3, P3>> boxes = Table(0);
    for (const auto& b : Table(30)) boxes.push_back(b);
    CMesh mesh = MergeBoxes(boxes, 5);
    ParamTree conf = DefaultConf();
    DPU dpu;
    dpu.SupportInit(dpu.m_SupBuilder, &mesh, conf);
    const std::vector<CSupport>& sups = dpu.m_SupBuilder.m_Supports;
    ASSERT_GE(sups.size(), 2u);
    EXPECT_EQ(sups[0].m_TopSurf.m_nEntityID, 1074069504);
    for (size_t i = 0; i < sups.size(); ++i) {
        const int32_t base = int32_t(1074069504u + 4u * uint32_t(i));
        EXPECT_EQ(sups[i].m_TopSurf.m_nEntityID, base) << i;
        EXPECT_EQ(sups[i].m_TopMesh.m_nEntityID, base + 1) << i;
        EXPECT_EQ(sups[i].m_BodyMesh.m_nEntityID, base + 2) << i;
    }
    // The two table tops are supported, with a body down below the model.
    size_t enabled = 0;
    for (const CSupport& s : sups) {
        if (!s.IsEnabled()) continue;
        ++enabled;
        EXPECT_FALSE(s.m_BodyMesh.Facets().empty());
        EXPECT_LT(CMesh(s.m_BodyMesh).CalcBoundBox().min.z, 0.0);
    }
    EXPECT_GE(enabled, 2u);
}

TEST(SupportBuild, SupportsOfTheModelAndAnExtruder2PartShareTheLayers)
{
    CMesh mesh = MergeBoxes(Table(0), 5);
    DPU dpu;
    // A sub-model ID above 16 bits, as the document makes them.
    const int subId = (1001 << 16) + 1;
    dpu.AddSubModel(MergeBoxes(Table(40), subId), "second", subId, SMT_Extruder2, 0);
    ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Support Enable", 1}, {"Raft Enable", 0}, {"Extruder 2", 1}}), {}), 0);
    ASSERT_GE(dpu.BuildModelPath(ALGVER_3, BS_Support, 0), 0);

    ASSERT_EQ(dpu.m_SubSupBuilder.size(), 1u);
    ASSERT_FALSE(dpu.m_SubSupBuilder.front().m_Supports.empty());
    EXPECT_EQ(dpu.m_SubSupBuilder.front().m_Supports[0].m_TopSurf.m_nEntityID,
              SupportEntityID(subId, 0, 0));
    ASSERT_FALSE(dpu.m_SupBuilder.m_Supports.empty());

    // Contours left of x = 20 come from the model's supports, right of
    // x = 30 from the sub-model's.
    auto sides = [](const CLayer& l) {
        bool left = false, right = false;
        for (const Contour& c : l.m_Contours) {
            if (c.empty()) continue;
            left = left || c[0].x < 20000;
            right = right || c[0].x > 30000;
        }
        return std::make_pair(left, right);
    };
    for (const char* name : {LMN_Sup_BodyRegion, LMN_Sup_TopRegion, LMN_Support}) {
        size_t shared = 0;
        for (const CLayer& l : dpu.m_LayerData.at(name))
            if (sides(l) == std::make_pair(true, true)) ++shared;
        EXPECT_GT(shared, 0u) << name;
    }
}

namespace {

// Two tables side by side, and on the first a stool whose top overhangs its
// leg: the stool's support body runs down onto the table top, where it is
// clipped away, and nothing of it is kept below.
CMesh TablesAndStool()
{
    std::vector<std::pair<P3, P3>> boxes = Table(0);
    for (const auto& b : Table(25)) boxes.push_back(b);
    boxes.push_back({P3(4.5, 4.5, 6), P3(5.5, 5.5, 10)});
    boxes.push_back({P3(2, 2, 10), P3(8, 8, 12)});
    return MergeBoxes(boxes, 5);
}

void ExpectSameContours(const CLayer& a, const CLayer& b, const std::string& where)
{
    EXPECT_EQ(a.m_dHeight, b.m_dHeight) << where;
    ASSERT_EQ(a.m_Contours.size(), b.m_Contours.size()) << where;
    for (size_t k = 0; k < a.m_Contours.size(); ++k)
        EXPECT_TRUE(static_cast<const std::vector<_Point2<long long>>&>(a.m_Contours[k]) ==
                    static_cast<const std::vector<_Point2<long long>>&>(b.m_Contours[k]))
            << where << " contour " << k;
}

}  // namespace

// With several workers each layer's support regions and fill are made as
// soon as every support body is clipped down to it; the layers and every
// support's own body regions are those of one worker, which makes them one
// step after the other.
TEST(SupportBuild, WorkersMakeTheLayersOfOneWorker)
{
    CMesh mesh = TablesAndStool();
    const ParamTree conf = Conf({{"Support Enable", 1}, {"Raft Enable", 0}});
    DPU one, eight;
    one.m_nThreadNum = 1;
    eight.m_nThreadNum = 8;
    for (DPU* dpu : {&one, &eight}) {
        ASSERT_EQ(dpu->SliceInit(&mesh, conf, {}), 0);
        ASSERT_EQ(dpu->BuildModelPath(ALGVER_3, BS_Support, 0), 0);
    }
    for (const char* name : kSupportSets) {
        const CLayers& a = one.m_LayerData.at(name);
        const CLayers& b = eight.m_LayerData.at(name);
        ASSERT_EQ(a.size(), b.size()) << name;
        for (size_t n = 0; n < a.size(); ++n) ExpectSameContours(a[n], b[n], std::string(name) + " " + std::to_string(n));
    }
    std::vector<CSupport>& sa = one.m_SupBuilder.m_Supports;
    std::vector<CSupport>& sb = eight.m_SupBuilder.m_Supports;
    ASSERT_EQ(sa.size(), sb.size());
    size_t bodies = 0, cut = 0;
    for (size_t i = 0; i < sa.size(); ++i) {
        if (!sa[i].IsEnabled()) continue;
        const CLayers& a = sa[i].m_LayersData[SUPRES_BODY_REGION];
        const CLayers& b = sb[i].m_LayersData[SUPRES_BODY_REGION];
        ASSERT_EQ(a.size(), b.size()) << i;
        for (size_t k = 0; k < a.size(); ++k) ExpectSameContours(a[k], b[k], "support " + std::to_string(i));
        bodies += a.empty() ? 0 : 1;
        // The stool's body ends on the table top, with its empty layer.
        if (!a.empty() && a.front().m_Contours.empty() && a.front().m_dHeight > 4) ++cut;
    }
    EXPECT_GE(bodies, 3u);
    EXPECT_GE(cut, 1u);
    size_t filled = 0;
    for (const CLayer& l : one.m_LayerData.at(LMN_Support)) filled += l.m_Contours.empty() ? 0 : 1;
    EXPECT_GT(filled, 10u);
}

// Cancelled before the support step, a build with several workers still
// ends its support step (the bodies are walked, no layer is filled) and
// reports the cancel.
TEST(SupportBuild, CancelledSupportStepEnds)
{
    CMesh mesh = TablesAndStool();
    DPU dpu;
    dpu.m_nThreadNum = 8;
    ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Support Enable", 1}, {"Raft Enable", 0}}), {}), 0);
    ASSERT_EQ(dpu.BuildModelPath(ALGVER_3, BS_Hatch, 0), 0);
    std::atomic<int> cancel{1};
    dpu.m_Progress.m_pCancelFlag = &cancel;
    EXPECT_EQ(dpu.BuildModelPath(ALGVER_3, BS_End, 0), DPU_ERR_CANCELLED);
    for (const CLayer& l : dpu.m_LayerData.at(LMN_Support)) EXPECT_TRUE(l.m_Contours.empty());
}
