// Values from damaged task and path files reach the builders without
// stopping the program: unknown extruders, extruder bits beyond the colour
// table, index pairs that bound nothing, and random damage of a whole task
// file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "pipeline/task/TaskLayers.h"
#include "pipeline/dpu.h"
#include "gldata_fixture.h"

using namespace gltest;

TEST(GLDamagedInput, UnknownExtrudersAndFlags)
{
    // Mix code 7 names an extruder the two offset records do not cover.
    CPrintTask t;
    SetHeader(t, {CScanVector(0, 0, 0), CScanVector(10, 0, 0.5f)});
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(1, 0.2f, 0, {MakePath({{1, 1}, {2, 1}}, 0.2f, 0x2, 7)}));
    GLMeshData tubes;
    ASSERT_TRUE(GLData::GenTaskMeshGLData(t, tubes, 0, true, 0, 0, 1));
    ASSERT_FALSE(tubes.empty());
    float minX = 1e9f;
    for (const GLMeshVertex& v : tubes) {
        minX = std::min(minX, v.x);
        EXPECT_EQ(v.index.x, 1.0f + 48.0f);
    }
    EXPECT_LT(minX, 1.0f);  // not moved by any offset

    // Contour extruder bits 9 take the last extruder's shade.
    CLayers layers;
    Contour c = MakeContour({{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 0x90001);
    Contour shell = MakeContour({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, 0x1);
    shell.m_JointPoints = {5, 5};
    layers.push_back(MakeLayer(0.2, 0.2, {c, shell}));
    GLMeshData layerTubes;
    ASSERT_TRUE(GLData::GenLayer2MeshGLData(layers, layerTubes, false));
    EXPECT_EQ(layerTubes[0].index.x, 48.0f);
    GLLayerData lines;
    GLData::GenLayerGLData(layers, lines, true, false);
    EXPECT_EQ(lines[2].color, 48.0f);
    // No connector for the shell: two paths only.
    EXPECT_EQ(lines.PathHeadIdx.size(), 3u);
}

// A damaged task file can hold paths kilometres away or metres wide: they
// keep their centre line, without an outline (whose offsets would overflow),
// and a sound path beside them is outlined as before.
TEST(GLDamagedInput, FarAndWidePathsHaveNoOutline)
{
    CPrintTask t;
    SetHeader(t, {CScanVector(0, 0, 0)});
    t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(
        1, 0.2f, 0,
        {MakePath({{2.0e7f, 0}, {2.1e7f, 1.0e7f}, {-3.0e6f, 2.0e7f}, {2.0e7f, 0}}, 0.2f, 0x1, 0, 1.0e4f),
         MakePath({{0, 0}, {10, 0}, {10, 5}}, 0.2f, 0x1, 0, 1.0e12f), MakePath({{0, 0}, {5, 0}, {5, 5}}, 0.2f)}));
    GLLayerData plain;
    GLData::GenTaskGLData(t, plain, false, 0, 0, 0, 100);
    GLLayerData outline;
    GLData::GenTaskGLData(t, outline, true, 0, 0, 0, 100);
    // The centre lines, and outlines of the sound path only: every vertex of
    // an outline lies near the sound path.
    EXPECT_GT(outline.PathHeadIdx.size(), plain.PathHeadIdx.size());
    for (size_t k = 0; k < outline.size(); ++k) {
        const float c = outline[k].color;
        if (c == float(GLData::COLOR_CENTER_LINE) || c == float(GLData::COLOR_LINK)) continue;
        EXPECT_LT(std::fabs(outline[k].x), 10.0f) << k;
        EXPECT_LT(std::fabs(outline[k].y), 10.0f) << k;
    }
}

namespace {

// A small task with two extruders, turns and a purge tower.
void SmallTask(CPrintTask& t)
{
    SetHeader(t, {CScanVector(0, 0, 0), CScanVector(10, 0, 0.5f)});
    t.m_TaskInfo.nLayerNum = 3;
    for (int i = 1; i <= 3; ++i) {
        const float z = 0.2f * float(i);
        const int e = i == 2 ? 1 : 0;
        t.m_ScanModel.m_LayerList.push_back(
            MakeScanLayer(i, z, e,
                          {MakePath({{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}}, z, 0x1, e),
                           MakePath({{1, 1}, {4, 1}, {4, 2}, {1, 2}}, z, 0x34, e, 0.1f)}));
    }
    t.m_AuxiModel.m_LayerList.push_back(MakeScanLayer(1, 0.2f, 1, {MakePath({{30, 0}, {32, 0}, {32, 2}}, 0.2f, 0x1, 1)}));
}

std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Every builder of a task and of its layer model.
void BuildAll(CPrintTask& task)
{
    for (bool outline : {false, true})
        for (int mode : {0, 1, 2, 3}) {
            GLLayerData lines;
            GLData::GenTaskGLData(task, lines, outline, 0, mode, 0, 100);
        }
    for (bool bAuto : {true, false}) {
        GLMeshData tubes;
        GLData::GenTaskMeshGLData(task, tubes, 0, bAuto, 1, 0, 100);
    }
    CLayers layers;
    const float none[3] = {0, 0, 0};
    for (CScanLayer* l : task.m_ScanModel.m_LayerList) {
        layers.emplace_back();
        DPU::AddScanLayerToLayer(*l, 0.2, none, layers.back());
        for (Contour& c : layers.back().m_Contours) {
            c.m_nContourFlag |= 0xF0000;  // extruder bits 15
            c.m_JointPoints = {int(c.size()), -4};
        }
    }
    for (bool outline : {false, true}) {
        GLLayerData lines;
        GLData::GenLayerGLData(layers, lines, true, outline);
    }
    GLMeshData tubes;
    GLData::GenLayer2MeshGLData(layers, tubes, true);
}

}  // namespace

TEST(GLDamagedInput, RandomlyDamagedTaskFiles)
{
    CPrintTask t;
    SmallTask(t);
    const std::string path = ::testing::TempDir() + "gldata_fuzz_" + std::to_string(::getpid()) + ".tsk";
    ASSERT_EQ(t.SaveTaskFile(path.c_str(), 105), 1);
    const std::vector<unsigned char> good = ReadAll(path);
    ASSERT_GT(good.size(), 100u);
    {
        CPrintTask back;
        testing::internal::CaptureStdout();
        const int r = back.ReadTaskFile(path.c_str(), 0, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 1);
        BuildAll(back);
    }
    std::mt19937 rng(20261214);
    int loaded = 0;
    for (int iter = 0; iter < 300; ++iter) {
        std::vector<unsigned char> b = good;
        if (iter % 3 == 0) {
            b.resize(std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng));
        } else {
            const int flips = 1 + iter % 8;
            for (int k = 0; k < flips; ++k) {
                const size_t at = std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng);
                b[at] ^= (unsigned char)(1u << std::uniform_int_distribution<int>(0, 7)(rng));
            }
        }
        WriteAll(path, b);
        CPrintTask task;
        testing::internal::CaptureStdout();
        const int r = task.ReadTaskFile(path.c_str(), 0, nullptr, nullptr);
        if (r == 1) {
            ++loaded;
            BuildAll(task);
        }
        testing::internal::GetCapturedStdout();
    }
    std::remove(path.c_str());
    // Some damage only touches values: those files load and are built.
    EXPECT_GT(loaded, 0);
}
