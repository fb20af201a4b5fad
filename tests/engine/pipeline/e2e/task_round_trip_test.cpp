// A task file of a real slice, opened as the program opens it and saved
// again unchanged, is the same file byte for byte: a model made by code
// whose slanted walls give paths finer than a float's resolution, and the
// shared models when they are present.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "../../../../bench/coverage.h"
#include "../../slice/slice/slice_fixtures.h"
#include "slice_road.h"
#include "testconf.h"

namespace {

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using e2etest::TempPath;

class TaskRoundTrip : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(TaskRoundTrip, SavedAgainUnchanged)
{
    const std::string model = GetParam();
    CMesh mesh;
    if (model == "octahedron") {
        mesh = slicetest::MakeMesh(slicetest::Octahedron(10));
    } else {
        const std::string path = std::string(ORV_MODELS_DIR) + "/" + model;
        if (!std::ifstream(path).good()) GTEST_SKIP() << "model set absent";
        ASSERT_GE(mesh.LoadSTL(path), 0);
    }
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    ParamTree conf = orvtest::DefaultConf();
    coverage::PlaceOnPlatform(mesh, conf);
    DPU dpu;
    ASSERT_EQ(e2etest::BuildAndMakeTask(dpu, mesh, conf, 4, false), 0);
    const std::string tsk = TempPath("sliced.tsk"), again = TempPath("again.tsk");
    testing::internal::CaptureStdout();
    ASSERT_EQ(dpu.SaveTask(tsk.c_str(), -1), 0);
    testing::internal::GetCapturedStdout();
    const std::string original = Bytes(tsk);
    ASSERT_GT(original.size(), 1000u);

    // Read into memory as the document opens it, and kept in the file.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept in the file" : "in memory");
        DPU loaded;
        testing::internal::CaptureStdout();
        ASSERT_EQ(loaded.LoadTasktoLayerModel(tsk, nullptr, conf, keep), 0);
        ASSERT_EQ(loaded.SaveTask(again.c_str(), -1), 0);
        testing::internal::GetCapturedStdout();
        const std::string written = Bytes(again);
        ASSERT_EQ(written.size(), original.size());
        size_t differ = 0;
        for (size_t i = 0; i < written.size(); ++i) differ += written[i] != original[i];
        EXPECT_EQ(differ, 0u) << "bytes that differ";
    }
    std::remove(tsk.c_str());
    std::remove(again.c_str());
}

INSTANTIATE_TEST_SUITE_P(Models, TaskRoundTrip, ::testing::Values("octahedron", "bunny.stl", "dragon_res3.stl"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             return n.substr(0, n.find('.'));
                         });
