// The slice driver's road for the end-to-end tests: a mesh is built with a
// configuration, and planned and made into its print task in one call.
#pragma once

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"

namespace e2etest {

// A file name in the test's temporary folder, marked with the process.
inline std::string TempPath(const std::string& name)
{
    return ::testing::TempDir() + "e2e_" + std::to_string(::getpid()) + "_" + name;
}

// Builds the mesh (placed on the platform) into the engine with the build
// version ver and makes its print task with that many workers; the result
// of DPU::PlanAndGenTask, the planning's own code in planned. Standard
// output is swallowed.
inline int BuildAndMakeTask(DPU& dpu, CMesh& mesh, const ParamTree& conf, int workers, bool gcode,
                            int* planned = nullptr, AlgorithmVer ver = ALGVER_3)
{
    testing::internal::CaptureStdout();
    dpu.m_nThreadNum = workers;
    EXPECT_GE(dpu.SliceInit(&mesh, conf, {}), 0);
    EXPECT_EQ(dpu.BuildModelPath(ver, BS_End, 0), 0);
    CLayers paths = dpu.LayerSet(LMN_ScanPath);
    for (CLayer& l : paths)
        for (Contour& c : l.m_Contours) c.ReducePoints(0.01);
    paths.GetBoundBox(true);
    dpu.m_PathLayers = &paths;
    int p = 0;
    const int r = dpu.PlanAndGenTask(gcode, "model", "test", &p);
    dpu.m_PathLayers = nullptr;
    testing::internal::GetCapturedStdout();
    if (planned) *planned = p;
    return r;
}

}  // namespace e2etest
