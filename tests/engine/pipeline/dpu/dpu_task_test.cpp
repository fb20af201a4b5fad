// Settings trees rebuilt from a print task, and pause layers.
#include "toolpath/PrintTask.h"
#include "dpu_fixtures.h"

using namespace dputest;

namespace {

// Builds print tasks by hand and checks both directions between a task and the engine: layer
// settings generated from a task's scan layers, and pause flags set in the engine and carried into
// its stored tasks. A scan layer packs its layer index into the upper 16 bits of the flag word and
// its flags into the lower 16, and several scan layers may share one index. Tasks number layers
// from 1 and the engine from 0, so engine layer 3 is task layer 4.
void AddLayer(CPrintTask& task, int index, float height, int flags = 0)
{
    CScanLayer* l = new CScanLayer;
    l->m_dHeight = height;
    l->m_nLayerFlag = (index << 16) | flags;
    task.m_ScanModel.m_LayerList.push_back(l);
}

}  // namespace

TEST(TaskParams, TreesFromATask)
{
    CPrintTask task;
    task.m_TaskInfo.dLayerThick = 0.15f;
    task.m_TaskInfo.dPathWidth = 0.42f;
    task.m_TaskInfo.dNozzleDia = 0.6f;
    AddLayer(task, 1, 0.15f);
    // Adds no layer of its own: layer 0 keeps the height 0.15 of the first scan layer but takes
    // over this one's pause.
    AddLayer(task, 1, 0.16f, SCANLAYER_FLAG_PAUSE);   // second scan layer of index 1
    AddLayer(task, 2, 0.30f);
    AddLayer(task, 3, 0.45f);
    AddLayer(task, 2, 0.50f, SCANLAYER_FLAG_PAUSE);   // below the last index: skipped

    DPU dpu;
    dpu.GenLayerParamsOfTask(task, DefaultConf());
    // Five scan layers give three trees, one for each of the indices 1, 2 and 3.
    ASSERT_EQ(dpu.m_LayerPathParams.size(), 3u);
    const std::vector<double> h = Heights(dpu);
    EXPECT_EQ(h[0], double(0.15f));
    EXPECT_EQ(h[1], double(0.30f));
    EXPECT_EQ(h[2], double(0.45f));
    EXPECT_TRUE(dpu.GetPauseFlag(0));
    // Stays false because the paused scan layer that repeats index 2 comes after index 3 and is
    // ignored.
    EXPECT_FALSE(dpu.GetPauseFlag(1));
    EXPECT_FALSE(dpu.GetPauseFlag(2));
    // Task values are floats, so the expected number is the widened float, which differs from the
    // double 0.15.
    EXPECT_EQ(GetDoubleParam(dpu.m_GeneralParams, "Slice Thick", 0), double(0.15f));
    for (const char* w : {"Profile Width", "Inner Profile Width", "Top Width", "Bottom Width",
                          "Infill Width", "Support Width"})
        EXPECT_EQ(GetDoubleParam(dpu.m_PrintParams, w, 0), double(0.42f)) << w;
    EXPECT_EQ(GetDoubleParam(dpu.m_LayerPathParams.at(h[2]), "Support Width", 0), double(0.42f));

    // A task without layers rewrites the trees and keeps the heights.
    CPrintTask empty;
    empty.m_TaskInfo.dLayerThick = 0.3f;
    dpu.GenLayerParamsOfTask(empty, DefaultConf());
    EXPECT_EQ(dpu.m_LayerPathParams.size(), 3u);
    EXPECT_EQ(GetDoubleParam(dpu.m_GeneralParams, "Slice Thick", 0), double(0.3f));
}

TEST(TaskParams, PauseFlags)
{
    DPU dpu;
    CMesh mesh = MakeBox(P3(0, 0, 0), P3(10, 10, 1));
    ASSERT_EQ(dpu.SliceInit(&mesh, Conf({{"Raft Enable", 0}, {"Slice Thick", 0.2}}), {}), 0);
    const int n = int(dpu.m_LayerPathParams.size());
    // A box 1 mm tall in slices of 0.2 without a raft gives 5 layers; the indices and flag lists
    // below rely on that count.
    ASSERT_EQ(n, 5);
    // Two stored tasks whose layers are numbered from 1.
    for (const char* key : {"Slice Result", "Task File"}) {
        auto task = std::make_shared<CPrintTask>();
        for (int i = 1; i <= n; ++i) {
            AddLayer(*task, i, 0.2f * float(i), 0x1);
            if (i == 4) AddLayer(*task, 4, 0.81f, 0x1);   // a second scan layer of layer 4
        }
        dpu.m_TaskData[key] = task;
    }
    EXPECT_FALSE(dpu.GetPauseFlag(-1));
    // Valid indices run from 0 to n - 1, so n itself is already refused.
    EXPECT_FALSE(dpu.GetPauseFlag(n));
    EXPECT_FALSE(dpu.SetPauseFlag(n, true));
    EXPECT_FALSE(dpu.SetPauseFlag(-1, true));

    EXPECT_TRUE(dpu.SetPauseFlag(3, true));
    EXPECT_TRUE(dpu.SetPauseFlag(1, true));
    EXPECT_TRUE(dpu.GetPauseFlag(3));
    std::vector<uint32_t> all = {77};
    dpu.GetAllPauseLayer(all);
    // Pause layers are appended after what the vector holds, in rising order even though 3 was set
    // before 1.
    EXPECT_EQ(all, (std::vector<uint32_t>{77, 1, 3}));
    for (const auto& kv : dpu.m_TaskData) {
        std::vector<int> flags;
        for (const CScanLayer* l : kv.second->m_ScanModel.m_LayerList) flags.push_back(l->m_nLayerFlag & 0xFFFF);
        // The six entries are task layers 1, 2, 3, 4, 4 and 5. Pausing adds 0x20 to the existing
        // 0x1, and both scan layers of layer 4 receive it, in each stored task.
        EXPECT_EQ(flags, (std::vector<int>{1, 0x21, 1, 0x21, 0x21, 1})) << kv.first;
    }
    EXPECT_TRUE(dpu.SetPauseFlag(3, false));
    EXPECT_FALSE(dpu.GetPauseFlag(3));
    for (const auto& kv : dpu.m_TaskData) {
        std::vector<int> flags;
        for (const CScanLayer* l : kv.second->m_ScanModel.m_LayerList) flags.push_back(l->m_nLayerFlag & 0xFFFF);
        // Clearing removes only the pause bit, from both scan layers of layer 4; layer 2 stays
        // paused.
        EXPECT_EQ(flags, (std::vector<int>{1, 0x21, 1, 1, 1, 1})) << kv.first;
    }
}
