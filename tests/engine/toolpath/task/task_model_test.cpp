/*
 * Checks the in-memory print task: record defaults and sizes, layer insertion, feed and thickness
 * calculations, geometry corrections and deep copying. Each test builds its own tasks, models or
 * layers, so no state passes from one test to the next. Layers and paths are created with new and
 * put in the pointer lists of the model or layer that holds them, then changed in place, so
 * several tests keep a raw pointer or a copy of the old values to compare with afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "toolpath/PrintTask.h"
#include "task_fixture.h"

using namespace tasktest;

TEST(TaskModel, RecordSizes)
{
    EXPECT_EQ(sizeof(TaskMaterial), 60u);
    EXPECT_EQ(sizeof(PrintTaskParam), 156u);
    EXPECT_EQ(sizeof(CScanVector), 24u);
    PrintTaskParam p;
    EXPECT_EQ(p.dMatTemp, -123.0f);
    EXPECT_EQ(p.dRetractLength, 1000.0f);
    EXPECT_EQ(p.nRaftSpace[3], 1);
    EXPECT_EQ(p.dRaftSpeed[3], 50.0f);
    CPrintTask t;
    EXPECT_EQ(t.m_TaskInfo.nVersion, 105);
    CScanLayer l;
    EXPECT_EQ(l.m_nStoreMode, CScanLayer::SCANLAYER_IN_MEM);
    EXPECT_FALSE(l.IsBoxSet());
    EXPECT_EQ(l.m_dThick, 0.25f);
}

TEST(TaskModel, NamesKeepAtMost62Bytes)
{
    char name[64];
    // Filled with 'x' so that the zeros found below must have been written by SetTaskName.
    std::memset(name, 'x', sizeof(name));
    std::string longName(100, 'a');
    SetTaskName(name, longName.c_str());
    EXPECT_EQ(std::string(name), std::string(62, 'a'));
    EXPECT_EQ(name[62], 0);
    EXPECT_EQ(name[63], 0);
    SetTaskName(name, "job");
    EXPECT_EQ(std::string(name), "job");
    // Index 10 held an 'a' from the long name, so the short name must clear the tail and not just
    // write a terminator at index 3.
    EXPECT_EQ(name[10], 0);
}

TEST(TaskModel, InsertByHeightPutsEqualHeightsAfter)
{
    CScanModel m;
    const float heights[] = {1.0f, 2.0f, 0.5f, 2.0f, 3.0f, 2.0f};
    for (int i = 0; i < 6; ++i) {
        CScanLayer* l = new CScanLayer;
        l->m_dHeight = heights[i];
        // Makes equal heights distinguishable: the three layers at 2.0 went in as 1, 3 and 5 and
        // must come out in that order.
        l->m_nLayerFlag = i;  // insertion order
        InsertToScanModelAccordHeight(&m, l);
    }
    std::vector<std::pair<float, int>> got;
    for (CScanLayer* l : m.m_LayerList) got.emplace_back(l->m_dHeight, l->m_nLayerFlag);
    std::vector<std::pair<float, int>> want = {{0.5f, 2}, {1.0f, 0}, {2.0f, 1}, {2.0f, 3}, {2.0f, 5}, {3.0f, 4}};
    EXPECT_EQ(got, want);
}

TEST(TaskModel, FeedScale)
{
    // The result is a point's fourth value divided by the length of the segment leading to it,
    // from the first point that qualifies. In the last case the 0.005 segment is too short and
    // 0.00005 is too small a feed, so 0.4 over length 2 gives 0.2; the final point, which would
    // give about 1.8, is not reached.
    const struct {
        const char* name;
        std::vector<CScanVector> pts;
        float want;
    } cases[] = {
        {"single point", {{0, 0, 0, 1}}, 0.0f},
        {"segments too short", {{0, 0, 0}, {0.005f, 0, 0, 1}, {0.01f, 0, 0, 1}}, 0.0f},
        {"feed too small", {{0, 0, 0}, {1, 0, 0, 0.00005f}, {3, 0, 0, 0.0001f}}, 0.0f},
        {"first qualifying point", {{0, 0, 0}, {0.005f, 0, 0, 1}, {1.005f, 0, 0, 0.00005f}, {1.005f, 2, 0, 0.4f}, {5, 5, 0, 9}},
         0.2f},
    };
    for (const auto& c : cases) {
        CScanPath p;
        p.m_vecList = c.pts;
        EXPECT_NEAR(p.GetFeedScale(), c.want, 1e-6) << c.name;
    }
}

TEST(TaskModel, ModifyFeedSpeedKeepsFirstPoint)
{
    // Zero means "leave unchanged" for either argument, so the loops cover all four combinations.
    for (float a : {0.0f, 2.0f}) {
        for (float b : {0.0f, 30.0f}) {
            CScanLayer l;
            l.m_PathList.push_back(MakePath(3, 0, 0, 1, 0, 0));
            l.m_PathList.push_back(MakePath(1, 0, 0, 1, 0, 0));
            // Copied by value, because ModifyFeedSpeed rewrites the points in place.
            std::vector<CScanVector> before = l.m_PathList.front()->m_vecList;
            l.ModifyFeedSpeed(a, b);
            const CScanPath* p = l.m_PathList.front();
            EXPECT_EQ(p->m_dSpeed, b > 0 ? b : 40.0f);
            EXPECT_EQ(p->m_vecList[0].extrude, before[0].extrude);
            EXPECT_EQ(p->m_vecList[0].speed, before[0].speed);
            // From the second point on, a multiplies the extrusion while b replaces the speed.
            for (size_t i = 1; i < 3; ++i) {
                EXPECT_EQ(p->m_vecList[i].extrude, a > 0 ? before[i].extrude * a : before[i].extrude);
                EXPECT_EQ(p->m_vecList[i].speed, b > 0 ? b : before[i].speed);
            }
            EXPECT_EQ(l.m_PathList.back()->m_dSpeed, 40.0f);  // single-point path untouched
            l.ModifyTemperature(222);
            EXPECT_EQ(p->m_nTemp, 222);
        }
    }
}

TEST(TaskModel, UpdateLayerThick)
{
    CPrintTask t;
    t.m_TaskInfo.dLayerThick = 0.2f;
    // (index, height, extruder) -> thickness
    const struct { int idx; float h; int ext; float thick; } layers[] = {
        {1, 0.3f, 0, 0.2f},   // first layer: nominal
        {2, 0.7f, 0, 0.4f},   // step from the same extruder's index 1
        {2, 0.7f, 1, 0.4f},   // same index: first layer's thickness
        {4, 1.5f, 0, 0.4f},   // index 3 skipped: previous thickness
        {5, 1.55f, 0, 0.2f},  // step below nominal: nominal
        {6, 2.0f, 40, 0.45f}, // extruder out of range uses list 0
    };
    for (const auto& c : layers) {
        CScanLayer* l = new CScanLayer;
        // The layer index sits above the low 16 bits of the flag, so index 2 is stored as 131072.
        l->m_nLayerFlag = c.idx << 16;
        l->m_dHeight = c.h;
        l->m_nExtruder = c.ext;
        t.m_ScanModel.m_LayerList.push_back(l);
    }
    // Index 2 gets 0.7 - 0.3 = 0.4 and index 6 gets 2.0 - 1.55 = 0.45. Index 5 rises only 0.05,
    // below the nominal 0.2, so it takes 0.2.
    t.UpdateLayerThick();
    size_t i = 0;
    // The increment happens before the message is streamed, so a failure reports the layer's
    // position counted from one.
    for (CScanLayer* l : t.m_ScanModel.m_LayerList) EXPECT_NEAR(l->m_dThick, layers[i++].thick, 1e-6) << i;
}

TEST(TaskModel, UpdateMaxSwitchLayer)
{
    CPrintTask t;
    EXPECT_EQ(t.UpdateMaxSwitchLayer(), 0);  // no purge tower
    t.m_AuxiModel.m_LayerList.push_back(new CScanLayer);
    EXPECT_EQ(t.UpdateMaxSwitchLayer(), 10000000);  // empty main model
    EXPECT_EQ(t.m_nMaxSwitchLayer, 10000000);
    for (int i = 1; i <= 5; ++i) t.m_ScanModel.m_LayerList.push_back(MakeLayer(i, 0.2f * i, 0, 1, 2));
    for (int i = 1; i <= 3; ++i) t.m_ScanModel.m_LayerList.push_back(MakeLayer(i, 0.2f * i, 1, 1, 2));
    // The five layers and the three layers share indices 1 to 3 only, so 3 is the result, while
    // the first entry of m_SwitchLayers keeps its own last index, 5.
    EXPECT_EQ(t.UpdateMaxSwitchLayer(), 3);
    EXPECT_EQ(t.m_SwitchLayers.size(), 2u);
    EXPECT_EQ(t.m_SwitchLayers[0], 5);
}

TEST(TaskModel, ScaleCorrectAppliesCalibration)
{
    tag_QMPrint printer;
    printer.dScaleCorrectX = 0.01;
    printer.dScaleCorrectY = 0.02;
    printer.dScaleCorrectZ = 0.005;
    printer.dSkewXY = 0.001;
    printer.dDriftX = 0.002;
    printer.dDriftY = 0.003;
    CScanModel m;
    CScanLayer* l = new CScanLayer;
    l->m_dHeight = 10.0f;
    CScanPath* p = new CScanPath;
    p->m_dHeight = 10.0f;
    p->m_vecList.emplace_back(5.0f, 7.0f, 10.0f);
    l->m_PathList.push_back(p);
    m.m_LayerList.push_back(l);
    // The printer's corrections are subtracted from the factors: 1.1 - 0.01 = 1.09, 0.9 - 0.02 =
    // 0.88 and 1.05 - 0.005 = 1.045.
    ScaleCorrect(&m, &printer, 1.1, 0.9, 1.05);
    const CScanVector& v = p->m_vecList[0];
    EXPECT_NEAR(v.x, 1.09 * 5 + 0.002 * 10, 1e-5);
    // Skew and drift use the uncorrected x of 5 and z of 10; using 5.45 or 10.45 would miss by
    // more than the tolerance.
    EXPECT_NEAR(v.y, 0.001 * 5 + 0.88 * 7 + 0.003 * 10, 1e-5);
    EXPECT_NEAR(v.z, 10 + 0.045 * 10, 1e-5);
    EXPECT_NEAR(p->m_dHeight, 10.45, 1e-5);
    EXPECT_NEAR(l->m_dHeight, 10.45, 1e-5);
}

TEST(TaskModel, TransferAndBoxes)
{
    CPrintTask t;
    FillTask(t);
    CScanLayer* l = t.m_ScanModel.m_LayerList.front();
    float mn[3], mx[3];
    l->GetBoundBox(mn, mx);
    EXPECT_FALSE(l->IsBoxSet());  // computing the box does not cache it
    const float d[3] = {1.0f, -2.0f, 0.5f};
    t.m_ScanModel.transfer(d);
    float mn2[3], mx2[3];
    l->GetBoundBox(mn2, mx2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(mn2[i], mn[i] + d[i]);
        EXPECT_FLOAT_EQ(mx2[i], mx[i] + d[i]);
    }
    // The layer's own height moves with its points, by d[2].
    EXPECT_FLOAT_EQ(l->m_dHeight, 0.7f);
    CScanVector head;
    ASSERT_EQ(l->GetHeadVector(&head), 1);
    EXPECT_FLOAT_EQ(head.x, 11.0f);
    CScanLayer empty;
    EXPECT_EQ(empty.GetHeadVector(&head), 0);

    t.UpdateBoundBox();
    float amn[3], amx[3];
    t.m_ScanModel.GetBoundBox(amn, amx);
    EXPECT_EQ(t.m_TaskInfo.dSizeX[1], amx[0]);
    // The task's box spans both models: its lower z comes from the purge layer, its upper z from
    // the moved main model.
    EXPECT_EQ(t.m_TaskInfo.dSizeZ[0], 0.2f);  // the purge layer was not moved
    EXPECT_EQ(t.m_TaskInfo.dSizeZ[1], amx[2]);
}

TEST(TaskModel, CopiesAreDeep)
{
    auto src = std::make_unique<CPrintTask>();
    FillTask(*src);
    CPrintTask copy;
    EXPECT_EQ(copy.CopyTask(src.get()), 1);
    std::vector<CScanVector> want = AllPoints(src->m_ScanModel);
    // Freed before the copy is read, so a layer or path pointer still shared with the source would
    // dangle.
    src.reset();  // the copy owns everything it holds
    std::vector<CScanVector> got = AllPoints(copy.m_ScanModel);
    // Must stop the test on a mismatch, since the loop indexes both vectors by got's size.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(CScanVector)), 0);
    EXPECT_EQ(copy.m_TaskInfo.Mats.size(), 3u);
    EXPECT_EQ(copy.m_ScanModel.m_StartCodes.size(), 3u);
    EXPECT_EQ(copy.m_AuxiModel.m_LayerList.size(), 1u);
    auto it = std::next(copy.m_ScanModel.m_LayerList.begin());
    EXPECT_EQ((*it)->m_LayerTailCodes.size(), 2u);
    EXPECT_EQ((*it)->m_PathList.front()->m_HeadCodes.size(), 1u);
}
