// Task files (".tsk"): loaded as the document loads one for display (layers
// in memory, the display layers, the preview's lines and tubes), loaded with
// the layers kept in the file and read on demand, and each written out again.
#include <cstdio>
#include <cstdlib>

#include "fuzz_util.h"
#include "pipeline/dpu.h"
#include "preview/GLData.h"
#include "settings/paramcheck.h"
#include "slice/path.h"
#include "toolpath/PrintTask.h"

namespace {

void CheckSaved(int r, const char* what)
{
    if (r != 1 && r != -2) {
        std::fprintf(stderr, "%s: SaveTaskFile returned %d\n", what, r);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ShippedSettings();  // parsed once, outside the measured inputs
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = orvfuzz::WriteFile("input.tsk", data, size);
    const std::string out = orvfuzz::ScratchDir() + "/output.tsk";
    {
        DPU dpu;
        CLayers layers;
        ParamTree tree = ShippedSettings();
        if (dpu.LoadTasktoLayerModel(path, &layers, tree, false) == 0) {
            const CPrintTask& task = *dpu.GetPrintTaskData(std::string());
            dpu.GetLayerHeight4Display(1);
            GLLayerData lines;
            GLData::GenTaskGLData(task, lines, false, 0, GLData::COLORMODE_CLASS, 0, 1);
            GLLayerData outline;
            GLData::GenTaskGLData(task, outline, true, 0, GLData::COLORMODE_SPEED, 0, 100);
            GLMeshData tubes;
            GLData::GenTaskMeshGLData(task, tubes, 0, true, GLData::COLORMODE_CLASS, 0, 1);
            CheckSaved(dpu.GetPrintTaskData(std::string())->SaveTaskFile(out.c_str(), 105), "in memory");
        }
    }
    {
        CPrintTask kept;
        kept.m_bKeepInFile = 1;
        if (kept.ReadTaskFile(path.c_str(), 0, nullptr, nullptr) == 1) {
            for (CScanLayer* l : kept.m_ScanModel.m_LayerList)
                if (l->GetPathList()) l->ReleaseTempPath();
            float mn[3], mx[3];
            kept.m_ScanModel.GetBoundBox(mn, mx);
            CheckSaved(kept.SaveTaskFile(out.c_str(), kept.m_TaskInfo.nVersion), "kept in the file");
        }
    }
    return 0;
}
