// The shipped configuration: on a printer running Klipper firmware the file
// retracts fast and switches the part cooling fan on after the first layer;
// on the bunny it prints two walls, aligned seams and a fine raft.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "../../slice/slice/slice_fixtures.h"
#include "writtenlayers.h"

TEST(ShippedSettings, KlipperFileRetractsFastAndCools)
{
    using namespace slicetest;
    ParamTree conf;
    ASSERT_GT(conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
    ASSERT_TRUE(conf.SetItemIntValue("Model ID", 30001));
    ASSERT_TRUE(DPU::IsKlipperSystem(GetIntParam(conf, "Model ID", -1)));
    // A hole makes the paths of every layer travel, so the file retracts.
    CMesh mesh = MakeMesh(Frame(20, 7, 13, 0, 3));
    coverage::PlaceOnPlatform(mesh, conf);
    const std::string out = ::testing::TempDir() + "shipped_" + std::to_string(::getpid()) + ".gcode";
    testing::internal::CaptureStdout();
    const int r = coverage::SliceToGCode(mesh, conf, out, "frame");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(r, 0);

    std::ifstream in(out);
    std::string line;
    int layers = 0, retracts = 0, slowRetracts = 0, fanLayer = -1;
    while (std::getline(in, line)) {
        if (line == ";LAYER_CHANGE") ++layers;
        if (line.compare(0, 4, "M106") == 0 && fanLayer < 0) fanLayer = layers;
        // Retraction and its undoing: "G1 E<value> F<feed>" without a move.
        if (line.compare(0, 4, "G1 E") == 0 && line.find(" F") != std::string::npos) {
            ++retracts;
            if (std::atof(line.c_str() + line.find(" F") + 2) < 1800) ++slowRetracts;
        }
    }
    std::remove(out.c_str());
    EXPECT_GT(layers, 10);
    EXPECT_GT(retracts, 0);
    EXPECT_EQ(slowRetracts, 0);
    // On after the first layer (the shipped raft's layers come first), well
    // before the end.
    EXPECT_GE(fanLayer, 2) << "the fan goes on after the first layer";
    EXPECT_LT(fanLayer, layers / 2);
}

// The shipped configuration on the bunny, read from the written file: two
// walls wherever two fit, layers starting where the layer below started
// (one seam line rather than a field of zits), and a raft whose base lines
// lie at most 4 mm apart and whose top lines at most two nozzle widths.
TEST(ShippedSettings, BunnyWallsSeamsAndRaft)
{
    const std::string model = std::string(ORV_MODELS_DIR) + "/bunny.stl";
    if (!std::ifstream(model).good()) GTEST_SKIP() << "model set absent";
    ParamTree conf;
    ASSERT_GT(conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
    CMesh mesh;
    ASSERT_GE(mesh.LoadSTL(model), 0);
    coverage::PlaceOnPlatform(mesh, conf);
    const std::string out = ::testing::TempDir() + "shipped_bunny_" + std::to_string(::getpid()) + ".gcode";
    testing::internal::CaptureStdout();
    const int r = coverage::SliceToGCode(mesh, conf, out, "bunny");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(r, 0);
    const std::vector<writtenlayers::WrittenLayer> layers = writtenlayers::ReadLayers(out);
    std::remove(out.c_str());
    writtenlayers::ExpectBunnyWallsSeamsAndRaft(layers, 0.4);
}
