// The head of a written G-code file: its "; max_z_height" is the highest Z
// that the file's moves reach, in the classic style and in both styles for
// Klipper (which write every Z a layer higher than the task holds it), with
// the raft on or off, with travel lifts, and for a task read back from its
// task file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "../../slice/slice/slice_fixtures.h"
#include "slice_road.h"
#include "testconf.h"

namespace {

struct HeadAndMoves {
    double head = -1;         // the head's max_z_height
    double moves = -1e9;      // the highest Z of an absolute G0/G1 move
    int layers = 0;
};

HeadAndMoves ReadZ(const std::string& path)
{
    HeadAndMoves f;
    std::ifstream in(path);
    std::string line;
    bool relative = false;
    while (std::getline(in, line)) {
        if (line.rfind("; max_z_height:", 0) == 0) f.head = std::strtod(line.c_str() + 15, nullptr);
        if (line == ";LAYER_CHANGE") ++f.layers;
        // The end program lifts the nozzle relative to where it is.
        if (line.rfind("G91", 0) == 0) relative = true;
        if (line.rfind("G90", 0) == 0) relative = false;
        if (relative || (line.rfind("G0 ", 0) != 0 && line.rfind("G1 ", 0) != 0)) continue;
        const size_t end = line.find(';');
        const size_t z = line.find(" Z");
        if (z < end) f.moves = std::max(f.moves, std::strtod(line.c_str() + z + 2, nullptr));
    }
    return f;
}

using e2etest::TempPath;

}  // namespace

TEST(GCodeHead, MaxZHeightIsTheHighestZOfTheMoves)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const int classic = GetIntParam(orvtest::DefaultConf(), "Model ID", -1);
    ASSERT_FALSE(DPU::IsKlipperSystem(classic));
    struct Case {
        const char* name;
        int model;     // printer model ID (30001 runs Klipper)
        int style;     // "GCode Style"
        int raft;
        double lift;   // "Z Hop Distance"
    } cases[] = {
        {"Klipper printer, raft", 30001, 0, 1, 0},
        {"Klipper printer, no raft", 30001, 0, 0, 0},
        {"Klipper without thumbnail, raft", classic, 2, 1, 0},
        {"Klipper without thumbnail, no raft", classic, 2, 0, 0},
        {"Klipper printer, travel lifts", 30001, 0, 0, 0.6},
        {"classic, raft", classic, 0, 1, 0},
        {"classic, travel lifts", classic, 0, 0, 0.6},
    };
    const std::string gcode = TempPath("model.gcode"), tsk = TempPath("model.tsk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamTree conf = orvtest::DefaultConf();
        conf.SetItemIntValue("Model ID", c.model);
        conf.SetItemIntValue("GCode Style", c.style);
        conf.SetItemIntValue("Raft Enable", c.raft);
        conf.SetItemIntValue("Compact Code", 0);
        conf.SetItemDoubleValue("Z Hop Distance", c.lift);
        const int style = DPU::IsKlipperSystem(c.model) ? 1 : c.style;
        CMesh mesh = slicetest::MakeMesh(slicetest::Frame(20, 7, 13, 0, 3));
        coverage::PlaceOnPlatform(mesh, conf);
        DPU dpu;
        ASSERT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, 1, true), 0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(dpu.SaveTask(gcode.c_str(), style), 0);
        ASSERT_EQ(dpu.SaveTask(tsk.c_str(), -1), 0);
        testing::internal::GetCapturedStdout();
        const HeadAndMoves f = ReadZ(gcode);
        EXPECT_GT(f.layers, 10);
        EXPECT_GT(f.moves, 2.5);
        EXPECT_DOUBLE_EQ(f.head, f.moves);

        // The task read back from its file, held in memory or in the file.
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(keep ? "task kept in its file" : "task read into memory");
            DPU loaded;
            testing::internal::CaptureStdout();
            ASSERT_EQ(loaded.LoadTasktoLayerModel(tsk, nullptr, conf, keep), 0);
            ASSERT_EQ(loaded.SaveTask(gcode.c_str(), style), 0);
            testing::internal::GetCapturedStdout();
            const HeadAndMoves g = ReadZ(gcode);
            EXPECT_DOUBLE_EQ(g.head, g.moves);
            EXPECT_DOUBLE_EQ(g.moves, f.moves);
        }
    }
    std::remove(gcode.c_str());
    std::remove(tsk.c_str());
}
