// The engine object: initial state, the reset of the build state, sub-model
// records, support entity IDs and copies.
#include "dpu_fixtures.h"

using namespace dputest;

// Checks the state the engine object keeps around a build: what a new object holds, what each
// cleaning mask removes, how sub-models are found by ID and how far a copy is detached from its
// source. Tests that need real layer data share a fixture that slices and builds a small box, then
// plants support records by hand. The mesh stays with the caller: the engine stores only a pointer
// to it, and a copy of the engine points to the same mesh.
TEST(EngineObject, NewObject)
{
    DPU dpu;
    EXPECT_EQ(dpu.m_nVersion, 30302);
    EXPECT_EQ(dpu.m_nThreadNum, 1);
    EXPECT_EQ(dpu.m_AlgVer, ALGVER_NONE);
    EXPECT_EQ(dpu.m_FinishedSteps, 0u);
    EXPECT_EQ(dpu.m_Mesh, nullptr);
    EXPECT_EQ(dpu.m_Progress.m_dProgressStart, 0.0);
    EXPECT_EQ(dpu.m_Progress.m_dProgressEnd, 1.0);
    EXPECT_EQ(dpu.m_Progress.m_pCancelFlag, nullptr);
    EXPECT_TRUE(dpu.m_GeneralParams.m_Root.empty());
    EXPECT_TRUE(dpu.m_PrintParams.m_Root.empty());
    EXPECT_TRUE(dpu.m_LayerData.empty());
    EXPECT_TRUE(dpu.m_LayerPathParams.empty());
    EXPECT_EQ(dpu.m_PathLayers, nullptr);
    EXPECT_EQ(dpu.m_LayerTaskInfo.nVersion, -1);
    EXPECT_EQ(dpu.m_dSupportSpace, 2.0);
    EXPECT_EQ(dpu.m_nModelID, -1);
}

namespace {

// An engine after a finished build, with one support record in each
// builder.
struct AfterBuild {
    // Declared before the engine, which keeps a pointer to it, so that it is destroyed after the
    // engine.
    CMesh mesh = MakeBox(P3(0, 0, 0), P3(10, 10, 2), 7);
    DPU dpu;
    AfterBuild()
    {
        dpu.SliceInit(&mesh, DefaultConf(), {});
        // A fatal ASSERT cannot be used in a constructor, so a failed build is only recorded here;
        // CleanBuildPathData asserts on the layer data itself before going on.
        EXPECT_EQ(dpu.BuildModelPath(ALGVER_2, BS_End, 0), 0);
        // Emptied first so that exactly one support record is left, whatever the build produced.
        dpu.m_SupBuilder.Cleanup();
        dpu.m_SupBuilder.m_Supports.emplace_back(&mesh);
        dpu.m_SubSupBuilder.emplace_back();
        dpu.m_SubSupBuilder.back().m_Supports.emplace_back(&mesh);
    }
};

}  // namespace

TEST(EngineObject, CleanBuildPathData)
{
    struct Case {
        // Each bit clears one thing: 1 the mesh pointer, 2 the settings trees, 4 the layer data, 8
        // the support builder, 16 the sub-support builders, 32 the finished steps. So 38 = 32 + 4
        // + 2 drops the layer data and keeps both builders, while 58 = 32 + 16 + 8 + 2 does the
        // reverse.
        uint32_t bits;
        bool supports, subBuilders, mesh, sets;
    } cases[] = {
        {38, true, true, true, false},
        {50, true, false, true, true},
        {58, false, false, true, true},
        {1, true, true, false, true},
    };
    for (const Case& c : cases) {
        // Cleaning destroys what it is tested on, so each mask gets a fresh build.
        AfterBuild b;
        ASSERT_FALSE(b.dpu.m_LayerData.empty());
        ASSERT_NE(b.dpu.m_FinishedSteps, 0u);
        b.dpu.CleanBuildPathData(c.bits);
        EXPECT_EQ(!b.dpu.m_SupBuilder.m_Supports.empty(), c.supports) << c.bits;
        EXPECT_EQ(!b.dpu.m_SubSupBuilder.empty(), c.subBuilders) << c.bits;
        EXPECT_EQ(b.dpu.m_Mesh == &b.mesh, c.mesh) << c.bits;
        EXPECT_EQ(!b.dpu.m_LayerData.empty(), c.sets) << c.bits;
        EXPECT_EQ(b.dpu.m_AlgVer, ALGVER_2) << c.bits;
        if (c.bits & 2) {
            EXPECT_TRUE(b.dpu.m_LayerPathParams.empty());
            EXPECT_TRUE(b.dpu.m_GeneralParams.m_Root.empty());
            EXPECT_TRUE(b.dpu.m_PrintParams.m_Root.empty());
        }
        EXPECT_EQ(b.dpu.m_FinishedSteps == 0, (c.bits & 32) != 0) << c.bits;
    }
}

TEST(EngineObject, SubModels)
{
    DPU dpu;
    const int A = 1001 * 65536 + 1, B = A + 1;   // 65,601,537 and 65,601,538
    const CMesh box = MakeBox(P3(0, 0, 0), P3(1, 1, 1));
    EXPECT_TRUE(dpu.AddSubModel(box, "a", A, SMT_PurgeTower, 3));
    EXPECT_TRUE(dpu.AddSubModel(box, "b", B, SMT_PurgeTower, 4));
    EXPECT_EQ(dpu.GetSubModelIDs(), (std::vector<int>{A, B}));
    // Both sub-models are purge towers at this point; the one added first is reported.
    EXPECT_EQ(dpu.GetPurgeTowerID(), A);
    ASSERT_NE(dpu.GetSubModel(B), nullptr);
    EXPECT_EQ(dpu.GetSubModel(B)->subName, "b");
    EXPECT_EQ(dpu.GetSubMesh(B)->m_nEntityID, B);
    EXPECT_TRUE(dpu.GetSubMesh(B)->IsTopological());
    EXPECT_TRUE(dpu.SetSubModelTypeFlag(B, SMT_Extruder2, 9));
    EXPECT_EQ(dpu.GetSubModel(B)->subFlag, 9);
    EXPECT_FALSE(dpu.SetSubModelTypeFlag(12345, SMT_Union, 0));
    EXPECT_TRUE(dpu.DeleteSubModel(A));
    EXPECT_EQ(dpu.GetSubModelIDs(), (std::vector<int>{B}));
    EXPECT_FALSE(dpu.DeleteSubModel(A));
    EXPECT_EQ(dpu.GetSubModel(A), nullptr);
    // A is deleted and B was retyped above, so no purge tower is left although B still exists.
    EXPECT_EQ(dpu.GetPurgeTowerID(), -1);
}

TEST(EngineObject, SupportEntityIDsWrapAt32Bits)
{
    // The ID is (model << 16) + 2^30 + 4 * second argument + third: 5 * 65536 + 1073741824 =
    // 1074069504.
    EXPECT_EQ(SupportEntityID(5, 0, 0), 1074069504);
    EXPECT_EQ(SupportEntityID(5, 0, 2), 1074069506);
    EXPECT_EQ(SupportEntityID(5, 1, 0), 1074069508);
    // Sub-model IDs need more than 16 bits: the shift wraps.
    const int32_t id = 1001 * 65536 + 1;
    // Computed unsigned, where wrapping is well defined. The 1001 is shifted out and only the low
    // 1 survives as 65536, giving 65536 + 1073741824 + 12 + 1 = 1073807373, the same as for model
    // ID 1.
    const uint32_t expect = (uint32_t(id) << 16) + (1u << 30) + 4u * 3 + 1;
    EXPECT_EQ(SupportEntityID(id, 3, 1), int32_t(expect));
}

TEST(EngineObject, CopiesAreIndependent)
{
    AfterBuild b;
    b.dpu.AddSubModel(MakeBox(P3(0, 0, 0), P3(1, 1, 1)), "s", 77, SMT_Union, 0);
    DPU copy = b.dpu;
    EXPECT_EQ(copy.m_Mesh, &b.mesh);
    EXPECT_EQ(copy.m_LayerData.size(), b.dpu.m_LayerData.size());
    EXPECT_EQ(copy.m_LayerPathParams.size(), b.dpu.m_LayerPathParams.size());
    // Writes through the copy's tree; the original must still read 0, which a shared tree would
    // not give.
    copy.m_LayerPathParams.begin()->second.SetItemIntValue("Layer Pause", 1);
    EXPECT_EQ(GetIntParam(b.dpu.m_LayerPathParams.begin()->second, "Layer Pause", -1), 0);
    copy.DeleteSubModel(77);
    EXPECT_EQ(b.dpu.GetSubModelIDs().size(), 1u);
    EXPECT_EQ(copy.m_SupBuilder.m_Supports.size(), 1u);
}
