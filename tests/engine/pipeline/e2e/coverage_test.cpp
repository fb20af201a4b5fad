// Whole cross-sections: models sliced from end to end at 0.2 mm, 2 walls and
// 15 % infill, and with the shipped configuration (on its raft), are checked
// against plain plane cuts of their meshes (see bench/coverage.h): every part
// of every cut lies within 6 mm of an extrusion of its layer, and no model
// layer is skipped.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "../../slice/slice/slice_fixtures.h"

namespace {

struct Outcome {
    double uncovered = 0, maxGap = 0, step = 0;
    double firstLayers = 0;  // uncovered mm2 of the first two layers
    size_t layers = 0;
};

Outcome SliceAndCheck(CMesh& mesh, const std::string& name, bool shipped = false)
{
    Outcome o;
    ParamTree conf;
    EXPECT_GT(conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
    if (!shipped) coverage::CompareSettings(conf);
    coverage::PlaceOnPlatform(mesh, conf);
    const std::string out = ::testing::TempDir() + "coverage_" + std::to_string(::getpid()) + "_" + name + ".gcode";
    testing::internal::CaptureStdout();
    const int r = coverage::SliceToGCode(mesh, conf, out, name.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0) << name << ": the build yields no G-code";
    if (r != 0) return o;
    const std::vector<coverage::PrintedLayer> printed = coverage::ReadExtrusions(out);
    std::remove(out.c_str());
    const coverage::Result res = coverage::Check(mesh, printed);
    o.uncovered = res.uncoveredArea;
    o.maxGap = res.maxLayerGap;
    o.step = res.layerHeight;
    o.layers = printed.size();
    o.firstLayers = 0;
    for (size_t i = 0; i < res.layers.size() && i < 2; ++i) o.firstLayers += double(res.layers[i].uncovered);
    return o;
}

void ExpectWhole(const Outcome& o, const std::string& name)
{
    ASSERT_GT(o.layers, 0u) << name << ": no layers printed";
    EXPECT_NEAR(o.step, 0.2, 1e-6) << name;
    EXPECT_LE(o.uncovered, 50.0) << name << ": uncovered mm2";
    EXPECT_LE(o.maxGap, 1.5 * 0.2 + 1e-6) << name << ": step between model layers";
}

}  // namespace

// Two 20 mm cubes meeting along a vertical edge, which four facets share.
TEST(Coverage, CubesMeetingAlongAnEdgePrintWhole)
{
    using namespace slicetest;
    std::vector<Tri> tris = Box(P3(0, 0, 0), P3(20, 20, 20));
    Append(tris, Box(P3(20, 20, 0), P3(40, 40, 20)));
    CMesh mesh = MakeMesh(tris);
    ExpectWhole(SliceAndCheck(mesh, "cubes"), "cubes");
}

// One test per model of the shared set, so that they run side by side.
class CoverageOfModel : public ::testing::TestWithParam<const char*> {};

TEST_P(CoverageOfModel, PrintsWhole)
{
    const std::string model = GetParam();
    const std::string path = std::string(ORV_MODELS_DIR) + "/" + model;
    if (!std::ifstream(path).good()) GTEST_SKIP() << "model set absent";
    CMesh mesh;
    ASSERT_GE(mesh.LoadSTL(path), 0) << model;
    ExpectWhole(SliceAndCheck(mesh, model), model);
}

// The toes of the dragon that touch the platform print from the first layer.
TEST(Coverage, DragonToesPrintFromTheFirstLayer)
{
    const std::string path = std::string(ORV_MODELS_DIR) + "/dragon_res3.stl";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "model set absent";
    CMesh mesh;
    ASSERT_GE(mesh.LoadSTL(path), 0);
    const Outcome o = SliceAndCheck(mesh, "dragon_toes");
    ExpectWhole(o, "dragon_res3");
    EXPECT_LE(o.uncovered, 5.0);
    EXPECT_EQ(o.firstLayers, 0.0);
}

// The shipped configuration: the model printed on the raft.
class ShippedCoverageOfModel : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedCoverageOfModel, PrintsWhole)
{
    const std::string model = GetParam();
    const std::string path = std::string(ORV_MODELS_DIR) + "/" + model;
    if (!std::ifstream(path).good()) GTEST_SKIP() << "model set absent";
    CMesh mesh;
    ASSERT_GE(mesh.LoadSTL(path), 0) << model;
    const Outcome o = SliceAndCheck(mesh, "shipped_" + model, true);
    ExpectWhole(o, model);
    EXPECT_EQ(o.firstLayers, 0.0) << model;
}

INSTANTIATE_TEST_SUITE_P(RealModels, ShippedCoverageOfModel, ::testing::Values("torus.stl", "bunny.stl"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

INSTANTIATE_TEST_SUITE_P(RealModels, CoverageOfModel,
                         ::testing::Values("dragon_res2.stl", "dragon_res3.stl", "torus.stl", "bunny.stl"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
