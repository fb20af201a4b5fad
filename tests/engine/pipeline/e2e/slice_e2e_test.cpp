// A real model sliced from end to end with the shipped configuration: the
// written G-code (apart from the prime line) stays on the model's footprint and the platform, has one
// layer per layer height with rising Z and a print-time line, and the task
// file of the same build reads back with the same layers.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "slice_road.h"
#include "pipeline/task/TaskGen.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"

namespace {

struct GCodeFacts {
    size_t layerChanges = 0;
    bool zRising = true;
    double lastZ = -1e9;
    size_t extrusions = 0;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    bool timeLine = false;
    int layerID = -1;
};

// Reads the numbers after the letters X, Y and E of a move line.
bool MoveXYE(const std::string& line, double& x, double& y, double& e)
{
    bool hx = false, hy = false, he = false;
    for (size_t i = 2; i < line.size(); ++i) {
        if (line[i] == ';') break;
        if (line[i - 1] != ' ') continue;
        const char c = line[i];
        if (c != 'X' && c != 'Y' && c != 'E') continue;
        const double v = std::strtod(line.c_str() + i + 1, nullptr);
        if (c == 'X') x = v, hx = true;
        if (c == 'Y') y = v, hy = true;
        if (c == 'E') e = v, he = true;
    }
    return hx && hy && he;
}

GCodeFacts ReadGCode(const std::string& path)
{
    GCodeFacts f;
    std::ifstream in(path);
    std::string line;
    double z = 0;
    while (std::getline(in, line)) {
        if (line.rfind(";Z:", 0) == 0) {
            z = std::strtod(line.c_str() + 3, nullptr);
        } else if (line == ";LAYER_CHANGE") {
            ++f.layerChanges;
        } else if (line.rfind(";Layer ID:", 0) == 0) {
            f.layerID = std::atoi(line.c_str() + 10);
            // Layer 0 is the prime line beside the model, at its own height
            // (the raft's base height when there is a raft).
            if (f.layerID != 0) {
                f.zRising = f.zRising && z > f.lastZ;
                f.lastZ = z;
            }
        } else if (line.rfind("; estimated printing time", 0) == 0) {
            f.timeLine = true;
        } else if (line.rfind("G1 ", 0) == 0) {
            double x = 0, y = 0, e = 0;
            // Layer 0 holds the prime line beside the model.
            if (f.layerID == 0 || !MoveXYE(line, x, y, e) || e <= 0) continue;
            ++f.extrusions;
            f.minX = std::min(f.minX, x);
            f.maxX = std::max(f.maxX, x);
            f.minY = std::min(f.minY, y);
            f.maxY = std::max(f.maxY, y);
        }
    }
    return f;
}

using e2etest::TempPath;

}  // namespace

TEST(SliceEndToEnd, DragonToGCodeAndTaskFile)
{
    const std::string model = std::string(ORV_MODELS_DIR) + "/dragon_res3.stl";
    if (!std::ifstream(model).good()) GTEST_SKIP() << "model set absent";

    ParamTree conf;
    ASSERT_GT(conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
    CMesh mesh;
    ASSERT_GE(mesh.LoadSTL(model), 0);
    // Centred on the platform, standing on it.
    const _BoundBox3 mb = mesh.CalcBoundBox();
    const _BoundBox3 plat = MachineBuildSize(conf);
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    t[12] = (plat.min.x + plat.max.x) / 2 - (mb.min.x + mb.max.x) / 2;
    t[13] = (plat.min.y + plat.max.y) / 2 - (mb.min.y + mb.max.y) / 2;
    t[14] = -mb.min.z;
    mesh.Transform(t);
    const _BoundBox3 box = mesh.CalcBoundBox();

    // Every setting the whole pipeline reads is in the shipped configuration:
    // no defaulting getter reports a missing item.
    testing::internal::CaptureStdout();
    DPU dpu;
    const int init = dpu.SliceInit(&mesh, conf, {});
    const int built = dpu.BuildModelPath(ALGVER_3, BS_End, 0);
    const std::string buildOutput = testing::internal::GetCapturedStdout();
    ASSERT_EQ(init, 0);
    ASSERT_EQ(built, 0);
    EXPECT_EQ(buildOutput.find("Can't find"), std::string::npos) << buildOutput;
    CLayers paths = dpu.LayerSet(LMN_ScanPath);
    size_t contours = 0;
    for (const CLayer& l : paths) contours += l.m_Contours.size();
    ASSERT_GT(contours, 0u) << "the build gives no printable contours";
    for (CLayer& l : paths)
        for (Contour& c : l.m_Contours) c.ReducePoints(0.01);
    paths.GetBoundBox(true);
    dpu.m_PathLayers = &paths;
    testing::internal::CaptureStdout();
    const int planned = dpu.PlanScanPath();
    const int generated = dpu.GenTaskByPlanedLayers(true, "dragon", "test");
    const std::string gcode = TempPath("dragon.gcode");
    const int saved = dpu.SaveTask(gcode.c_str(), GetIntParam(conf, "GCode Style", 0));
    const std::string saveOutput = testing::internal::GetCapturedStdout();
    ASSERT_EQ(planned, 0);
    ASSERT_EQ(generated, 0);
    ASSERT_EQ(saved, 0);
    EXPECT_EQ(saveOutput.find("Can't find"), std::string::npos) << saveOutput;
    const GCodeFacts f = ReadGCode(gcode);
    std::remove(gcode.c_str());

    EXPECT_TRUE(f.timeLine);
    EXPECT_TRUE(f.zRising);
    ASSERT_GT(f.extrusions, 0u);
    // Supports reach beyond the model: hanging-edge strips of half-width
    // 1.5 x "Support Expand", grown by "Support Expand" once more.
    const double supportReach =
        GetIntParam(conf, "Support Enable", 1) ? 3.0 * GetDoubleParam(conf, "Support Expand", 2.0) : 0.0;
    const double margin = GetDoubleParam(conf, "Raft Expand", 0) +
                          GetIntParam(conf, "First Layer Brim", 0) * GetDoubleParam(conf, "Profile Width", 0.5) + 5.0 +
                          supportReach;
    EXPECT_GE(f.minX, box.min.x - margin);
    EXPECT_LE(f.maxX, box.max.x + margin);
    EXPECT_GE(f.minY, box.min.y - margin);
    EXPECT_LE(f.maxY, box.max.y + margin);
    EXPECT_GE(f.minX, plat.min.x);
    EXPECT_LE(f.maxX, plat.max.x);
    EXPECT_GE(f.minY, plat.min.y);
    EXPECT_LE(f.maxY, plat.max.y);
    const int raftLayers = GetIntParam(conf, "Raft Enable", 1) ? GetIntParam(conf, "Raft Layer", 4) : 0;
    const double modelLayers = (box.max.z - box.min.z) / GetDoubleParam(conf, "Slice Thick", 0.2);
    // Support layers print just below the model layer they belong to, as
    // layers of their own: at most one more per model layer.
    const double printed = double(f.layerChanges) - raftLayers;
    EXPECT_GE(printed, modelLayers - 2.0);
    EXPECT_LE(printed, (supportReach > 0 ? 2.0 : 1.0) * modelLayers + 2.0);

    const std::string tsk = TempPath("dragon.tsk");
    ASSERT_EQ(dpu.SaveTask(tsk.c_str(), -1), 0);
    CPrintTask back;
    ASSERT_EQ(back.ReadTaskFile(tsk.c_str(), 0, nullptr, nullptr), 1);
    std::remove(tsk.c_str());
    const CPrintTask& held = *dpu.m_TaskData.at(TASK_SLICE_RESULT);
    EXPECT_EQ(back.m_TaskInfo.nLayerNum, held.m_TaskInfo.nLayerNum);
    std::set<int> a, b;
    for (const CScanLayer* l : held.m_ScanModel.m_LayerList) a.insert(l->LayerIndex());
    for (const CScanLayer* l : back.m_ScanModel.m_LayerList) b.insert(l->LayerIndex());
    EXPECT_EQ(a, b);
}
