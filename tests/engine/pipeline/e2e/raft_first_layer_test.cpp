// With the raft on, the model's first printed layer lies on the raft at the
// gap every model gets, also where the model's lowest slices print nothing
// (a ball with a bore through it, whose lowest ring is thinner than a line;
// a block standing on a thin frame): at a cube's height over the raft, with
// the height and flow of a cube's first layer, in the print task, in its
// task file and in the G-code. Every later layer follows as without the
// raft, the print lifted by what a cube's is.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "revolved.h"
#include "slice_road.h"
#include "testconf.h"
#include "toolpath/PrintTask.h"

namespace {

using orvtest::P3;

std::string TempPath(const std::string& name)
{
    return ::testing::TempDir() + "raftfirst_" + std::to_string(::getpid()) + "_" + name;
}

// A 20 mm square block 5 mm high standing on a frame of walls 0.3 mm thin
// along its edges, `frame` mm high (no face on a slicing height: the layers
// are sliced at 0.1, 0.3, ... mm); without a frame, a plain block.
CMesh BlockOnFrame(double frame, const ParamTree& conf)
{
    CMesh m;
    m.InitStorage(60);
    orvtest::AddBox(m, P3(0, 0, frame), P3(20, 20, 5));
    if (frame > 0) {
        orvtest::AddBox(m, P3(0, 0, 0), P3(20, 0.3, frame));
        orvtest::AddBox(m, P3(0, 19.7, 0), P3(20, 0.3, frame));
        orvtest::AddBox(m, P3(0, 0.3, 0), P3(0.3, 19.4, frame));
        orvtest::AddBox(m, P3(19.7, 0.3, 0), P3(0.3, 19.4, frame));
    }
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

// The heights of the layers of a task that a print job prints of it (the
// raft the slicer builds into the task is left out of a job, which prints
// its own).
std::vector<double> PrintedHeights(const CPrintTask& task)
{
    std::vector<double> h;
    for (const CScanLayer* l : task.m_ScanModel.m_LayerList)
        if (!(l->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB)) h.push_back(l->m_dHeight);
    return h;
}

// A layer of a G-code file: its Z and height as written at the layer change,
// and the filament its first path lays per millimetre.
struct GLayer {
    double z = NAN, height = NAN, flow = NAN;
};

double Field(const std::string& line, char key)
{
    const size_t end = line.find(';');
    const size_t at = line.find(std::string(" ") + key);
    return at < end ? std::strtod(line.c_str() + at + 2, nullptr) : NAN;
}

std::vector<GLayer> ReadLayers(const std::string& path)
{
    std::vector<GLayer> layers;
    std::ifstream in(path);
    std::string line;
    double x = NAN, y = NAN, e = 0, len = 0;
    int paths = 0;
    auto close = [&] {
        if (!layers.empty() && len > 0) layers.back().flow = e / len;
    };
    while (std::getline(in, line)) {
        if (line == ";LAYER_CHANGE") {
            close();
            layers.emplace_back();
            e = len = 0;
            paths = 0;
        } else if (layers.empty()) {
            continue;
        } else if (line.rfind(";Z:", 0) == 0) {
            layers.back().z = std::strtod(line.c_str() + 3, nullptr);
        } else if (line.rfind(";HEIGHT:", 0) == 0) {
            layers.back().height = std::strtod(line.c_str() + 8, nullptr);
        } else if (line.rfind(";Path", 0) == 0) {
            ++paths;
        } else if (line.rfind("G0 ", 0) == 0 || line.rfind("G1 ", 0) == 0) {
            const double nx = Field(line, 'X'), ny = Field(line, 'Y'), ne = Field(line, 'E');
            if (std::isnan(nx) || std::isnan(ny)) continue;
            if (paths == 1 && line[1] == '1' && ne > 0 && !std::isnan(x)) {
                e += ne;
                len += std::hypot(nx - x, ny - y);
            }
            x = nx;
            y = ny;
        }
    }
    close();
    return layers;
}

// A model sliced with the shipped settings, the raft on or off, as its
// print task, the task read back from its task file and its G-code.
struct Print {
    std::vector<double> task, taskFile;
    std::vector<GLayer> gcode;  // the layers of the model
};

Print Slice(CMesh mesh, int raft, int workers)
{
    ParamTree conf = orvtest::DefaultConf();
    conf.SetItemIntValue("Raft Enable", raft);
    conf.SetItemIntValue("Compact Code", 0);
    coverage::PlaceOnPlatform(mesh, conf);
    Print p;
    DPU dpu;
    EXPECT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, workers, true), 0);
    if (dpu.m_TaskData.empty()) {
        ADD_FAILURE() << "no print task";
        return p;
    }
    p.task = PrintedHeights(*dpu.m_TaskData.begin()->second);
    const std::string gcode = TempPath("model.gcode"), tsk = TempPath("model.tsk");
    testing::internal::CaptureStdout();
    EXPECT_EQ(dpu.SaveTask(gcode.c_str(), 0), 0);
    EXPECT_EQ(dpu.SaveTask(tsk.c_str(), -1), 0);
    DPU loaded;
    EXPECT_EQ(loaded.LoadTasktoLayerModel(tsk, nullptr, conf, false), 0);
    testing::internal::GetCapturedStdout();
    if (!loaded.m_TaskData.empty()) p.taskFile = PrintedHeights(*loaded.m_TaskData.begin()->second);
    // The job prints a prime line and its raft first, then the model's
    // layers, one each with one nozzle.
    p.gcode = ReadLayers(gcode);
    EXPECT_GE(p.gcode.size(), p.task.size());
    if (p.gcode.size() >= p.task.size()) p.gcode.erase(p.gcode.begin(), p.gcode.end() - long(p.task.size()));
    std::remove(gcode.c_str());
    std::remove(tsk.c_str());
    return p;
}

}  // namespace

TEST(RaftFirstLayer, LiesOnTheRaftWhereACubesDoesWhateverItsFirstSlices)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const ParamTree& conf = orvtest::DefaultConf();
    // The cube's first layer: on the raft, and on the platform without it.
    const Print cube[2] = {Slice(BlockOnFrame(0, conf), 0, 4), Slice(BlockOnFrame(0, conf), 1, 4)};
    for (const Print& c : cube) {
        ASSERT_GT(c.task.size(), 20u);
        ASSERT_EQ(c.gcode.size(), c.task.size());
    }
    // The raft lifts the print by this much.
    const double lift = cube[1].task[0] - cube[0].task[0];
    EXPECT_GT(lift, 1.0);
    EXPECT_NEAR(cube[1].gcode[0].z - cube[0].gcode[0].z, lift, 0.011);

    struct Case {
        const char* name;
        CMesh mesh;
        int workers;
    };
    const Case cases[] = {
        {"bored ball, $fn 64", e2etest::OpenScadBoredBall(64, conf), 4},
        {"bored ball, $fn 64, one worker", e2etest::OpenScadBoredBall(64, conf), 1},
        // Its two lowest slices print nothing.
        {"bored ball, $fn 90", e2etest::OpenScadBoredBall(90, conf), 4},
        {"bored ball of 180 rows", e2etest::BoredBall(conf), 4},
        {"block on a frame one layer high", BlockOnFrame(0.2, conf), 4},
        {"block on a frame two layers high", BlockOnFrame(0.4, conf), 1},
        {"cube", BlockOnFrame(0, conf), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Print print[2] = {Slice(c.mesh, 0, c.workers), Slice(c.mesh, 1, c.workers)};
        for (const int raft : {0, 1}) {
            SCOPED_TRACE(raft ? "raft" : "no raft");
            const Print& p = print[raft];
            ASSERT_GT(p.task.size(), 10u);
            ASSERT_EQ(p.gcode.size(), p.task.size());
            EXPECT_EQ(p.taskFile, p.task);
            // The first printed layer where a cube's lies, as high and laying
            // as much filament a millimetre.
            EXPECT_NEAR(p.task[0], cube[raft].task[0], 1e-4);
            EXPECT_NEAR(p.gcode[0].z, cube[raft].gcode[0].z, 1e-6);
            EXPECT_NEAR(p.gcode[0].height, cube[raft].gcode[0].height, 1e-6);
            EXPECT_NEAR(p.gcode[0].flow, cube[raft].gcode[0].flow, 0.01 * cube[raft].gcode[0].flow);
        }
        // Every later layer as without the raft, lifted as a cube's: the
        // layers that are not, and the first of them.
        ASSERT_EQ(print[1].task.size(), print[0].task.size());
        size_t off = 0, first = 0;
        for (size_t k = 0; k < print[0].task.size(); ++k) {
            const GLayer &a = print[0].gcode[k], &b = print[1].gcode[k];
            const bool lifted = std::fabs(print[1].task[k] - print[0].task[k] - lift) < 1e-4 &&
                                std::fabs(b.z - a.z - lift) < 0.011 && (k == 0 || std::fabs(b.height - a.height) < 1e-6);
            if (!lifted && off++ == 0) first = k;
        }
        EXPECT_EQ(off, 0u) << "from layer " << first << ": " << print[1].task[first] << " mm with the raft, "
                           << print[0].task[first] << " mm without";
    }
}
