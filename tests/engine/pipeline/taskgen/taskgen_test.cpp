// Task generation from planned layers: layer numbers and heights, scripts,
// minimum layer time, raft estimates, purge tower choice and refused input.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/task/PathPlan.h"
#include "taskgen_fixture.h"

using namespace taskgentest;

namespace {

CPrintTask& SliceResult(DPU& dpu)
{
    return *dpu.m_TaskData.at(TASK_SLICE_RESULT);
}

}  // namespace

TEST(TaskGen, LayersScriptsAndTimes)
{
    ParamTree t = TreeWithExtruders({1});
    t.SetItemIntValue("Print Cooling", 1);
    t.SetItemIntValue("Raft Enable", 1);
    DPU dpu;
    SetPlanned(dpu, t, Column(t, 8, false));
    ASSERT_EQ(dpu.GenTaskByPlanedLayers(true, "job", "user"), 0);
    CPrintTask& task = SliceResult(dpu);

    EXPECT_EQ(task.m_TaskInfo.nLayerNum, 8);
    EXPECT_EQ(task.m_ScanModel.m_StartCodes.back(), "M107");
    EXPECT_EQ(task.m_ScanModel.m_EndCodes.front(), "M107");
    std::vector<CScanLayer*> layers = FirstOfEachNumber(task);
    ASSERT_EQ(layers.size(), 8u);
    double sum = 0.0;
    for (size_t i = 0; i < layers.size(); ++i) {
        const int n = int(i) + 1;
        EXPECT_EQ(layers[i]->LayerIndex(), n);
        EXPECT_TRUE(layers[i]->m_nLayerFlag & 0x40);
        // With a raft z is the first height; part layers sit the support gap up.
        EXPECT_NEAR(layers[i]->m_dHeight, 0.2 * n - 0.2 + GetBondUP(t), 1e-5);
        const auto& head = layers[i]->m_LayerHeadCodes;
        const bool fanOn = !head.empty() && head.back() == "M106 S255";
        EXPECT_EQ(fanOn, n >= 3 && n <= 6) << "layer " << n;
        EXPECT_GT(layers[i]->m_dPrintTime, 0.0f);
        ASSERT_TRUE(dpu.m_EstTimeMap.count(n));
        sum += layers[i]->m_dPrintTime;
    }
    // The first layer carries the 100 s of the start.
    EXPECT_NEAR(layers[0]->m_dPrintTime, dpu.m_EstTimeMap[1] + 100.0, 1e-3);
    EXPECT_NEAR(task.m_TaskInfo.dPrintTime, sum, 1e-2);
    EXPECT_EQ(dpu.m_ExtruderLastLayer.at(0), 8);
    EXPECT_EQ(dpu.m_LayerTaskInfo.nLayerNum, 8);
    EXPECT_GT(task.m_TaskInfo.MatUsage[0], 0.0f);

    // Without cooling no layer switches the fan on; the task still starts and
    // ends with it off.
    ParamTree off = TreeWithExtruders({1});
    off.SetItemIntValue("Print Cooling", 0);
    DPU quiet;
    SetPlanned(quiet, off, Column(off, 8, false));
    ASSERT_EQ(quiet.GenTaskByPlanedLayers(true, "job", "user"), 0);
    CPrintTask& quietTask = SliceResult(quiet);
    EXPECT_EQ(quietTask.m_ScanModel.m_StartCodes.back(), "M107");
    EXPECT_EQ(quietTask.m_ScanModel.m_EndCodes.front(), "M107");
    for (CScanLayer* l : quietTask.m_ScanModel.m_LayerList)
        for (const std::string& line : l->m_LayerHeadCodes) EXPECT_NE(line, "M106 S255");

    // A second generation is refused and keeps the task.
    EXPECT_EQ(dpu.GenTaskByPlanedLayers(true, "job", "user"), TASKGEN_ERR_TASK_EXISTS);
    EXPECT_EQ(&SliceResult(dpu), &task);
}

TEST(TaskGen, MinimumLayerTimeFactor)
{
    const struct {
        double sum, minTime, f;
    } cases[] = {{5, 20, 0.5}, {20, 20, 1.0}, {25, 20, 1.0}, {0, 20, 1.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(MinLayerTimeFactor(c.sum, c.minTime), c.f) << c.sum;

    CScanLayer l;
    l.m_dPrintTime = 5.0f;
    for (float s : {40.0f, 15.0f}) {
        CScanPath* p = new CScanPath;
        p->m_dSpeed = s;
        l.m_PathList.push_back(p);
    }
    SlowDownScanLayer(l, 0.5, 10.0);
    EXPECT_FLOAT_EQ(l.m_dPrintTime, 10.0f);
    EXPECT_FLOAT_EQ(l.m_PathList.front()->m_dSpeed, 20.0f);
    EXPECT_FLOAT_EQ(l.m_PathList.back()->m_dSpeed, 10.0f);
}

TEST(TaskGen, MinimumLayerTimeSlowsPaths)
{
    auto speeds = [](double minTime, double& firstLayerTime) {
        ParamTree t = TreeWithExtruders({1});
        t.SetItemDoubleValue("Min Layer Time", minTime);
        t.SetItemDoubleValue("Slowest Speed", 5);
        DPU dpu;
        SetPlanned(dpu, t, Column(t, 3, false));
        EXPECT_EQ(dpu.GenTaskByPlanedLayers(true, "job", "user"), 0);
        std::vector<float> out;
        CPrintTask& task = SliceResult(dpu);
        for (CScanLayer* l : task.m_ScanModel.m_LayerList)
            for (CScanPath* p : l->m_PathList) out.push_back(p->m_dSpeed);
        firstLayerTime = dpu.m_EstTimeMap.at(2);
        return out;
    };
    double fast = 0, slow = 0;
    const std::vector<float> a = speeds(0, fast);
    const std::vector<float> b = speeds(1000, slow);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_LE(b[i], a[i]);
        EXPECT_GE(b[i], 5.0f);
    }
    EXPECT_GT(slow, fast);
}

TEST(TaskGen, RaftLayersAreEstimated)
{
    ParamTree t = TreeWithExtruders({1});
    const _Point2<long long> c = PlatformCentre(t);
    std::vector<std::vector<Contour>> layers = Column(t, 6, false);
    for (int i = 0; i < 2; ++i) layers[size_t(i)] = {Square(c.x, c.y, 8000, 0x8, 3000 + i)};
    DPU dpu;
    SetPlanned(dpu, t, layers);
    ASSERT_EQ(dpu.GenTaskByPlanedLayers(true, "job", "user"), 0);
    std::vector<CScanLayer*> scan = FirstOfEachNumber(SliceResult(dpu));
    ASSERT_EQ(scan.size(), 6u);
    const PrintTaskParam& p = SliceResult(dpu).m_TaskParam;
    // A = 256 mm2, L = 64 mm; the first layer also carries the start's 100 s.
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(scan[size_t(k)]->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB);
        const double expect = (256.0 / (p.nRaftSpace[k] * p.dRaftWidth) + 2 * 64.0) / p.dRaftSpeed[k] * 1.2;
        EXPECT_NEAR(dpu.m_EstTimeMap.at(k + 1), expect, 1e-3) << k;
    }
    EXPECT_FALSE(scan[2]->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB);

    // A raft layer above the fourth (an edited "Raft Layer") is refused.
    for (int i = 2; i < 5; ++i) layers[size_t(i)] = {Square(c.x, c.y, 8000, 0x8, 3003)};
    DPU dpu2;
    SetPlanned(dpu2, t, layers);
    EXPECT_EQ(dpu2.GenTaskByPlanedLayers(true, "job", "user"), TASKGEN_ERR_RAFT_LAYER);
    EXPECT_TRUE(dpu2.m_TaskData.empty());
    EXPECT_TRUE(dpu2.m_EstTimeMap.empty());
}

TEST(TaskGen, SecondLayerWithoutRaftFollowsSupportBond)
{
    for (int bond : {20, 50}) {
        ParamTree t = TreeWithExtruders({1, 2});
        t.SetItemIntValue("Raft Enable", 0);
        t.SetItemIntValue("Support Bond", bond);
        DPU dpu;
        SetPlanned(dpu, t, Column(t, 3, true));
        ASSERT_EQ(dpu.GenTaskByPlanedLayers(false, "job", "user"), 0);
        int second = 0;
        std::vector<CScanLayer*> third;
        for (CScanLayer* l : SliceResult(dpu).m_ScanModel.m_LayerList) {
            if (l->LayerIndex() == 2) ++second;
            if (l->LayerIndex() == 3) third.push_back(l);
        }
        EXPECT_EQ(second, bond < 50 ? 1 : 2) << bond;
        // Part and support of one planned layer: two scan layers of one
        // number. The support's sits the support gap lower and is put first.
        ASSERT_EQ(third.size(), 2u);
        EXPECT_EQ(third[0]->m_nExtruder, 1);
        EXPECT_EQ(third[1]->m_nExtruder, 0);
        EXPECT_NEAR(third[1]->m_dHeight - third[0]->m_dHeight, GetBondUP(dpu.m_GeneralParams), 1e-5);
    }
}

// Over the raft, the layers above it lie on it as the layer just above the
// raft does, also where the stack's layers between print nothing (planning
// leaves them out): the model's and the purge tower's, at the heights of
// the same stack without those layers.
TEST(TaskGen, LayersAboveTheRaftLieOnItOverLayersThatPrintNothing)
{
    ParamTree t = TreeWithExtruders({1, 2});
    ASSERT_TRUE(t.SetItemIntValue("Model ID", 10200));
    const _Point2<long long> c = PlatformCentre(t);
    struct Heights {
        std::vector<float> model, tower;
    };
    auto heights = [&](int gap) {
        std::vector<std::vector<Contour>> layers = Column(t, 2 + gap + 4, true);
        for (size_t i = 0; i < 2; ++i) layers[i] = {Square(c.x, c.y, 8000, 0x8, 3000 + int(i))};
        DPU dpu;
        SetPlanned(dpu, t, layers);
        dpu.m_PlanedLayers.erase(dpu.m_PlanedLayers.begin() + 2, dpu.m_PlanedLayers.begin() + 2 + gap);
        for (size_t i = 2; i < dpu.m_PlanedLayers.size(); ++i) {
            CLayer purge;
            purge.m_dHeight = dpu.m_PlanedLayers[i].m_dHeight;
            purge.m_Contours = {Square(c.x - 20000, c.y, 4000, 0x1, 100), Square(c.x - 20000, c.y, 2000, 0x2, 1200)};
            dpu.m_PlanedPurgeLayers.push_back(purge);
        }
        Heights h;
        EXPECT_EQ(dpu.GenTaskByPlanedLayers(true, "job", "user"), 0);
        if (dpu.m_TaskData.empty()) return h;
        for (const CScanLayer* l : SliceResult(dpu).m_ScanModel.m_LayerList) h.model.push_back(l->m_dHeight);
        for (const CScanLayer* l : SliceResult(dpu).m_AuxiModel.m_LayerList) h.tower.push_back(l->m_dHeight);
        return h;
    };
    const Heights plain = heights(0);
    // Two raft layers, four of part and support in two scan layers each,
    // and a pair of tower layers for every layer up to one above the last
    // the second nozzle prints.
    ASSERT_EQ(plain.model.size(), 10u);
    ASSERT_EQ(plain.tower.size(), 8u);
    for (const int gap : {1, 2}) {
        SCOPED_TRACE(std::to_string(gap) + " layers print nothing");
        const Heights h = heights(gap);
        EXPECT_EQ(h.model, plain.model);
        EXPECT_EQ(h.tower, plain.tower);
    }
}

// With the raft on, a stack that holds no raft layer (the raft is made from
// the layer just above it, where only the model's lowest slices thinner than
// a line or empty support layers lie) is printed over the raft that the
// print job lays under it: its layers get the heights they have in the
// same stack with its raft layers, never those of layers on the platform.
TEST(TaskGen, LayersOverARaftTheStackDoesNotHoldLieOnIt)
{
    ParamTree t = TreeWithExtruders({1});
    ASSERT_TRUE(t.SetItemIntValue("Raft Enable", 1));
    const _Point2<long long> c = PlatformCentre(t);
    // Two raft layers, then `gap` layers that print nothing and four of the
    // model; the raft's layers are left in the planned stack or not.
    auto heights = [&](int gap, bool raftLayers) {
        std::vector<std::vector<Contour>> layers = Column(t, 2 + gap + 4, false);
        for (size_t i = 0; i < 2; ++i) layers[i] = {Square(c.x, c.y, 8000, 0x8, 3000 + int(i))};
        DPU dpu;
        dpu.m_nRaftEnable = 1;
        dpu.m_nRaftLayer = 2;
        SetPlanned(dpu, t, layers);
        dpu.m_PlanedLayers.erase(dpu.m_PlanedLayers.begin() + (raftLayers ? 2 : 0), dpu.m_PlanedLayers.begin() + 2 + gap);
        std::vector<float> h;
        EXPECT_EQ(dpu.GenTaskByPlanedLayers(true, "job", "user"), 0);
        if (dpu.m_TaskData.empty()) return h;
        for (const CScanLayer* l : SliceResult(dpu).m_ScanModel.m_LayerList)
            if (!(l->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB)) h.push_back(l->m_dHeight);
        return h;
    };
    const std::vector<float> onRaft = heights(0, true);
    ASSERT_EQ(onRaft.size(), 4u);
    EXPECT_GT(onRaft.front(), 0.4f);
    for (const int gap : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(gap) + " layers print nothing");
        EXPECT_EQ(heights(gap, true), onRaft);
        EXPECT_EQ(heights(gap, false), onRaft);
    }
}

TEST(TaskGen, PurgeTowerAlgorithmByPrinterAndOutput)
{
    struct Case {
        int model;
        bool gcode;
        size_t auxLayers;   // algorithm 1: one pair; algorithm 2: one pair per layer
    } cases[] = {
        {10119, false, 6}, {10201, false, 6}, {19999, false, 6}, {10200, false, 2},
        {10200, true, 6},  {20000, false, 2}, {20000, true, 6},
    };
    for (const Case& c : cases) {
        ParamTree t = TreeWithExtruders({1, 2});
        ASSERT_TRUE(t.SetItemIntValue("Model ID", c.model));
        DPU dpu;
        SetPlanned(dpu, t, Column(t, 3, true));
        const _Point2<long long> p = PlatformCentre(t);
        for (const CLayer& l : dpu.m_PlanedLayers) {
            CLayer purge;
            purge.m_dHeight = l.m_dHeight;
            purge.m_Contours = {Square(p.x - 20000, p.y, 4000, 0x1, 100), Square(p.x - 20000, p.y, 2000, 0x2, 1200)};
            dpu.m_PlanedPurgeLayers.push_back(purge);
        }
        ASSERT_EQ(dpu.GenTaskByPlanedLayers(c.gcode, "job", "user"), 0) << c.model;
        CPrintTask& task = SliceResult(dpu);
        EXPECT_EQ(task.m_AuxiModel.m_LayerList.size(), c.auxLayers) << c.model << " " << c.gcode;
        EXPECT_TRUE(dpu.m_PlanedPurgeLayers.empty());
        for (CScanLayer* l : task.m_AuxiModel.m_LayerList) EXPECT_FALSE(l->m_PathList.empty());
    }

    // One extruder: no tower, no purge time.
    ParamTree t = TreeWithExtruders({1});
    DPU dpu;
    SetPlanned(dpu, t, Column(t, 3, false));
    CLayer purge;
    purge.m_dHeight = 0.2;
    purge.m_Contours = {Square(0, 0, 4000, 0x1, 100), Square(0, 0, 2000, 0x2, 1200)};
    dpu.m_PlanedPurgeLayers.push_back(purge);
    ASSERT_EQ(dpu.GenTaskByPlanedLayers(false, "job", "user"), 0);
    EXPECT_TRUE(SliceResult(dpu).m_AuxiModel.m_LayerList.empty());
}

TEST(TaskGen, RefusedInput)
{
    DPU empty;
    EXPECT_EQ(empty.GenTaskByPlanedLayers(true, "job", "user"), TASKGEN_ERR_NO_LAYERS);

    ParamTree t = TreeWithExtruders({1});
    t.SetItemIntValue("Model ID", -5);
    DPU dpu;
    SetPlanned(dpu, t, Column(t, 2, false));
    EXPECT_EQ(dpu.GenTaskByPlanedLayers(true, "job", "user"), TASKGEN_ERR_PRINTER_MODEL);
    EXPECT_TRUE(dpu.m_TaskData.empty());
}

TEST(TaskGen, WorkersGiveTheTaskOfOneWorker)
{
    // Layers converted on the workers and timed by a dry run compiled on
    // them give the task of one worker: every scan layer with its number,
    // height, flags, paths and dry-run time, the header's totals and the
    // per-layer estimates. A script that reads the remaining time keeps
    // the dry run compiled in order.
    struct Case {
        const char* name;
        std::vector<int> extruders;
        int raft;
        bool support;
        const char* layerScript;
    } cases[] = {{"one extruder", {1}, 0, true, ""},
                 {"raft", {1}, 1, true, ""},
                 {"two extruders", {1, 2}, 0, true, ""},
                 {"layer script", {1}, 0, false, "M117 {layer.id}"},
                 {"remaining time in a script", {1}, 0, true, "M117 {remain.min}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamTree t = TreeWithExtruders(c.extruders);
        t.SetItemIntValue("Raft Enable", c.raft);
        t.SetItemIntValue("Print Cooling", 1);
        if (*c.layerScript) {
            t.SetItemIntValue("Enable Layer Start Script", 1);
            t.SetItemStrValue("Layer Start Script", c.layerScript);
        }
        std::vector<std::vector<Contour>> contours = Column(t, 40, c.support);
        // Layers of different sizes, so that their times differ.
        for (size_t i = 0; i < contours.size(); ++i)
            contours[i].push_back(Square(PlatformCentre(t).x - 15000, PlatformCentre(t).y, 1000 + 200 * long(i % 7),
                                         0x4, 1200));
        DPU dpu[2];
        for (int k = 0; k < 2; ++k) {
            dpu[k].m_nThreadNum = k == 0 ? 1 : 8;
            SetPlanned(dpu[k], t, contours);
            testing::internal::CaptureStdout();
            const int r = dpu[k].GenTaskByPlanedLayers(true, "job", "user");
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(r, 0);
        }
        CPrintTask& a = SliceResult(dpu[0]);
        CPrintTask& b = SliceResult(dpu[1]);
        ASSERT_EQ(a.m_ScanModel.m_LayerList.size(), b.m_ScanModel.m_LayerList.size());
        EXPECT_GE(a.m_ScanModel.m_LayerList.size(), 40u);
        ExpectSameScanLayers(a, b);
        EXPECT_EQ(a.m_TaskInfo.dPrintTime, b.m_TaskInfo.dPrintTime);
        EXPECT_EQ(a.m_TaskInfo.MatUsage, b.m_TaskInfo.MatUsage);
        EXPECT_EQ(a.m_AuxiModel.m_LayerList.size(), b.m_AuxiModel.m_LayerList.size());
        EXPECT_EQ(dpu[0].m_EstTimeMap, dpu[1].m_EstTimeMap);
        EXPECT_EQ(dpu[0].m_ExtruderLastLayer, dpu[1].m_ExtruderLastLayer);
    }
}

namespace {

// Path layers (not yet planned) of the column with a fill square of varying
// size beside it, each with its own settings tree: n layers from 0.2 mm up.
void SetPathLayers(DPU& dpu, CLayers& layers, const ParamTree& tree, const std::vector<std::vector<Contour>>& contours)
{
    FillLayers(dpu, tree, contours, layers);
    dpu.m_PathLayers = &layers;
}

}  // namespace

TEST(TaskGen, PlanningBesideTheTaskGivesPlanningThenTask)
{
    // The task made while the planning goes on (several workers, the task
    // taking the layers planned so far, in blocks) is the task of planning
    // first and then making it with one worker: planned layers, every scan
    // layer with its paths and dry-run time, the header's totals, the
    // per-layer estimates, the purge tower and the result codes. Seams are
    // aligned, so each layer's plan follows the one below. A script reading
    // the remaining time makes the task after the planning. With eight
    // workers the planned layers are freed as they are converted (but for
    // the raft's): the task and the stack's box stay the same.
    struct Case {
        const char* name;
        std::vector<int> extruders;
        int raft;
        const char* layerScript;
        bool raftTooHigh;
        int expect;
    } cases[] = {{"one extruder", {1}, 0, "", false, 0},
                 {"raft", {1}, 1, "", false, 0},
                 {"two extruders and a purge tower", {1, 2}, 0, "", false, 0},
                 {"layer script", {1}, 0, "M117 {layer.id}", false, 0},
                 {"remaining time in a script", {1}, 0, "M117 {remain.min}", false, 0},
                 {"raft layer above the fourth", {1}, 1, "", true, TASKGEN_ERR_RAFT_LAYER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamTree t = TreeWithExtruders(c.extruders);
        t.SetItemIntValue("Raft Enable", c.raft);
        t.SetItemIntValue("Print Cooling", 1);
        t.SetItemIntValue("Profile Start", 3);
        if (*c.layerScript) {
            t.SetItemIntValue("Enable Layer Start Script", 1);
            t.SetItemStrValue("Layer Start Script", c.layerScript);
        }
        const _Point2<long long> centre = PlatformCentre(t);
        std::vector<std::vector<Contour>> contours = Column(t, 70, true);
        for (size_t i = 0; i < contours.size(); ++i) {
            // Layers of different sizes and shapes, so that plans and times differ.
            const long long d = 300 * long(i % 7);
            contours[i].push_back(Square(centre.x - 15000, centre.y + d, 1000 + d, 0x4, 1200));
            Contour line;
            line.assign({{centre.x - 4000, centre.y - 4000 + d}, {centre.x + 4000, centre.y + 4000}});
            line.m_nContourFlag = 0x2;
            line.m_nContourID = 1200;
            contours[i].push_back(line);
            if (c.extruders.size() > 1 && i > 2) {
                Contour purge = Square(centre.x + 30000, centre.y, 4000, 0x1 | CONTOUR_PURGE, 100);
                purge.m_nExtruder = 1;
                contours[i].push_back(purge);
            }
            if (i == 20) contours[i].clear();  // an empty layer in between
        }
        if (c.raft) {
            const int raftLayers = c.raftTooHigh ? 6 : 2;
            for (int i = 0; i < raftLayers; ++i)
                contours[size_t(i)] = {Square(centre.x, centre.y, 8000, 0x8, 3000 + std::min(i, 3))};
        }
        const int workers[] = {1, 3, 8};
        DPU dpu[3];
        CLayers layers[3];
        int planRc[3] = {0, 0, 0};
        int rc[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            dpu[k].m_nThreadNum = workers[k];
            dpu[k].m_bTaskTakesPlanedLayers = k == 2;
            SetPathLayers(dpu[k], layers[k], t, contours);
            testing::internal::CaptureStdout();
            if (k == 0) {
                planRc[k] = dpu[k].PlanScanPath();
                rc[k] = planRc[k] != 0 ? planRc[k] : dpu[k].GenTaskByPlanedLayers(true, "job", "user");
            } else {
                rc[k] = dpu[k].PlanAndGenTask(true, "job", "user", &planRc[k]);
            }
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(dpu[k].m_PathLayers, nullptr);
            EXPECT_EQ(planRc[k], 0) << workers[k] << " workers";
            EXPECT_EQ(rc[k], c.expect) << workers[k] << " workers";
        }
        for (int k = 1; k < 3; ++k) {
            SCOPED_TRACE(std::to_string(workers[k]) + " workers");
            ASSERT_EQ(dpu[k].m_PlanedLayers.size(), dpu[0].m_PlanedLayers.size());
            const bool freed = k == 2 && c.expect == 0 && std::string(c.layerScript).find("remain") == std::string::npos;
            for (size_t i = 0; i < dpu[0].m_PlanedLayers.size() && !freed; ++i) {
                const CLayer& a = dpu[0].m_PlanedLayers[i];
                const CLayer& b = dpu[k].m_PlanedLayers[i];
                ASSERT_EQ(a.m_Contours.size(), b.m_Contours.size()) << "layer " << i;
                for (size_t n = 0; n < a.m_Contours.size(); ++n)
                    EXPECT_EQ(static_cast<const std::vector<_Point2<long long>>&>(a.m_Contours[n]),
                              static_cast<const std::vector<_Point2<long long>>&>(b.m_Contours[n]))
                        << "layer " << i << " contour " << n;
            }
            EXPECT_EQ(dpu[k].m_PlanedLayers.m_Box, dpu[0].m_PlanedLayers.m_Box);
            EXPECT_EQ(dpu[k].m_EstTimeMap, dpu[0].m_EstTimeMap);
            EXPECT_EQ(dpu[k].m_ExtruderLastLayer, dpu[0].m_ExtruderLastLayer);
            ASSERT_EQ(dpu[k].m_TaskData.size(), dpu[0].m_TaskData.size());
            if (c.expect != 0) continue;
            CPrintTask& a = SliceResult(dpu[0]);
            CPrintTask& b = SliceResult(dpu[k]);
            EXPECT_EQ(a.m_TaskInfo.dPrintTime, b.m_TaskInfo.dPrintTime);
            EXPECT_EQ(a.m_TaskInfo.MatUsage, b.m_TaskInfo.MatUsage);
            EXPECT_EQ(a.m_TaskInfo.nLayerNum, b.m_TaskInfo.nLayerNum);
            for (int e = 0; e < 2; ++e) {
                EXPECT_EQ(a.m_TaskInfo.dSizeX[e], b.m_TaskInfo.dSizeX[e]);
                EXPECT_EQ(a.m_TaskInfo.dSizeY[e], b.m_TaskInfo.dSizeY[e]);
                EXPECT_EQ(a.m_TaskInfo.dSizeZ[e], b.m_TaskInfo.dSizeZ[e]);
            }
            EXPECT_EQ(a.m_TaskParam.dModelBaseZ, b.m_TaskParam.dModelBaseZ);
            EXPECT_EQ(a.m_AuxiModel.m_LayerList.size(), b.m_AuxiModel.m_LayerList.size());
            ASSERT_EQ(a.m_ScanModel.m_LayerList.size(), b.m_ScanModel.m_LayerList.size());
            EXPECT_GE(a.m_ScanModel.m_LayerList.size(), 69u);
            ExpectSameScanLayers(a, b);
        }
    }
}

TEST(TaskGen, PlanningBesideTheTaskConvertsManyBlocksAsInTurn)
{
    // A tall stack is converted in many blocks of different sizes (the
    // last ones smaller than the worker count) by workers kept for the
    // whole task, each block's planned layers freed once converted: at any
    // worker count the task is that of planning first and then making it
    // with one worker, and the stack's box is kept.
    ParamTree t = TreeWithExtruders({1});
    t.SetItemIntValue("Profile Start", 3);
    const _Point2<long long> centre = PlatformCentre(t);
    std::vector<std::vector<Contour>> contours = Column(t, 150, false);
    for (size_t i = 0; i < contours.size(); ++i) {
        // From one to five contours per layer, so that layers take
        // different times to convert.
        for (size_t k = 0; k < i % 5; ++k)
            contours[i].push_back(Square(centre.x - 20000 + 9000 * long(k), centre.y + 15000, 1500 + 100 * long(i % 11),
                                         0x4, 1200));
        if (i == 77) contours[i].clear();
    }
    DPU inTurn;
    inTurn.m_nThreadNum = 1;
    CLayers inTurnLayers;
    SetPathLayers(inTurn, inTurnLayers, t, contours);
    testing::internal::CaptureStdout();
    ASSERT_EQ(inTurn.PlanScanPath(), 0);
    ASSERT_EQ(inTurn.GenTaskByPlanedLayers(true, "job", "user"), 0);
    testing::internal::GetCapturedStdout();
    for (int workers : {2, 4, 7}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        DPU dpu;
        dpu.m_nThreadNum = workers;
        dpu.m_bTaskTakesPlanedLayers = true;
        CLayers layers;
        SetPathLayers(dpu, layers, t, contours);
        int planRc = 1;
        testing::internal::CaptureStdout();
        const int rc = dpu.PlanAndGenTask(true, "job", "user", &planRc);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(planRc, 0);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(dpu.m_PlanedLayers.size(), inTurn.m_PlanedLayers.size());
        EXPECT_EQ(dpu.m_PlanedLayers.m_Box, inTurn.m_PlanedLayers.m_Box);
        EXPECT_EQ(dpu.m_EstTimeMap, inTurn.m_EstTimeMap);
        const CPrintTask& a = SliceResult(inTurn);
        const CPrintTask& b = SliceResult(dpu);
        EXPECT_EQ(a.m_TaskInfo.dPrintTime, b.m_TaskInfo.dPrintTime);
        EXPECT_EQ(a.m_TaskInfo.MatUsage, b.m_TaskInfo.MatUsage);
        EXPECT_EQ(a.m_ScanModel.m_LayerList.size(), 149u);
        ExpectSameScanLayers(a, b);
    }
}

TEST(TaskGen, PlanningBesideTheTaskPassesPlanningRefusals)
{
    // A layer height without its settings tree refuses the planning: the
    // combined call gives the planning's code and makes no task.
    ParamTree t = TreeWithExtruders({1});
    for (int workers : {1, 4}) {
        DPU dpu;
        dpu.m_nThreadNum = workers;
        CLayers layers;
        SetPathLayers(dpu, layers, t, Column(t, 30, true));
        dpu.m_LayerPathParams.erase(dpu.m_LayerPathParams.rbegin()->first);
        int planRc = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(dpu.PlanAndGenTask(true, "job", "user", &planRc), PLAN_ERR_PARAMS) << workers;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(planRc, PLAN_ERR_PARAMS);
        EXPECT_TRUE(dpu.m_TaskData.empty());
        EXPECT_EQ(dpu.m_PathLayers, nullptr);
    }
}
