// Merging several print tasks into one task file.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "toolpath/gcode/PrintJob.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"

namespace {

// A missing entry reads as INT_MIN, so two tasks that both lack the material agree, while one that
// has it and one that lacks it differ.
int32_t MatID(const TaskJobInfo& info, size_t i)
{
    return i < info.Mats.size() ? info.Mats[i].nMatID : INT_MIN;
}

// Puts the layers into model in ascending height, a layer after the layers
// of equal height already there: the order InsertToScanModelAccordHeight
// gives when the layers are inserted one by one, without its linear search
// per layer. Heights that are not numbers have no order, so those go
// through the insertion itself.
void InsertAllAccordHeight(CScanModel* model, std::vector<CScanLayer*>& layers)
{
    // The NaN tests come first because is_sorted needs heights that can be ordered. A model list
    // that is not yet ascending also takes the slow way, since sorting would rearrange layers that
    // insertion leaves in place.
    const bool ordered = std::all_of(model->m_LayerList.begin(), model->m_LayerList.end(),
                                     [](const CScanLayer* l) { return !std::isnan(l->m_dHeight); }) &&
                         std::all_of(layers.begin(), layers.end(),
                                     [](const CScanLayer* l) { return !std::isnan(l->m_dHeight); }) &&
                         std::is_sorted(model->m_LayerList.begin(), model->m_LayerList.end(),
                                        [](const CScanLayer* a, const CScanLayer* b) {
                                            return a->m_dHeight < b->m_dHeight;
                                        });
    if (!ordered) {
        for (CScanLayer* l : layers) InsertToScanModelAccordHeight(model, l);
        return;
    }
    std::vector<CScanLayer*> all(model->m_LayerList.begin(), model->m_LayerList.end());
    // The model's own layers go in front, and the stable sort keeps them there on ties: 0.2 and
    // 0.4 in the model with new layers 0.2 and 0.3 give the model's 0.2, the new 0.2, then 0.3 and
    // 0.4.
    all.insert(all.end(), layers.begin(), layers.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const CScanLayer* a, const CScanLayer* b) { return a->m_dHeight < b->m_dHeight; });
    model->m_LayerList.assign(all.begin(), all.end());
}

}  // namespace

// Compares every further task with the first and folds its figures into info. The first mismatch
// returns its negative code, and info may by then hold the sums of the tasks before it, so it is
// usable just when 0 is returned.
int32_t CPrintJob::MergeTaskInfo(TaskJobInfo& info, PrintTaskParam& param)
{
    ORV_ASSERT(!m_TaskList.empty());
    const CPrintTask* first = m_TaskList.front();
    CopyTaskJobInfo(&info, &first->m_TaskInfo);
    CopyTaskParam(&param, &first->m_TaskParam);
    const std::set<int32_t> models(first->m_TaskInfo.PrinterModels.begin(),
                                   first->m_TaskInfo.PrinterModels.end());
    const TaskJobInfo& a = first->m_TaskInfo;
    for (auto it = std::next(m_TaskList.begin()); it != m_TaskList.end(); ++it) {
        const TaskJobInfo& b = (*it)->m_TaskInfo;
        const bool twoMat = (a.nPrintMode & PRINTMODE_TWO_MATERIAL) != 0;
        if (std::fabs(double(a.dNozzleDia) - double(b.dNozzleDia)) > 0.001) return -1021;
        // The exclusive or leaves the bit set when exactly one of the two tasks has it.
        if ((a.nPrintMode ^ b.nPrintMode) & PRINTMODE_NO_RAFT) return -1024;
        if ((a.nPrintMode ^ b.nPrintMode) & PRINTMODE_TWO_MATERIAL) return -1012;
        if (twoMat && std::fabs(double(a.dLayerThick) - double(b.dLayerThick)) > 0.001) return -1013;
        // One printer model in common with the first task is enough; a task that lists no models
        // is refused.
        if (std::none_of(b.PrinterModels.begin(), b.PrinterModels.end(),
                         [&](int32_t m) { return models.count(m) != 0; }))
            return -1003;
        if (MatID(a, 0) != MatID(b, 0)) return -1001;
        if (twoMat && MatID(a, 1) != MatID(b, 1)) return -1011;

        // Layer count and spare take the larger value, times and usage add up, and the sizes
        // become the box around both: X from 10 to 50 and from 30 to 90 gives 10 to 90.
        info.nLayerNum = std::max(info.nLayerNum, b.nLayerNum);
        info.dSpare = std::max(info.dSpare, b.dSpare);
        info.dPrintTime += b.dPrintTime;
        info.dSizeX[0] = std::min(info.dSizeX[0], b.dSizeX[0]);
        info.dSizeX[1] = std::max(info.dSizeX[1], b.dSizeX[1]);
        info.dSizeY[0] = std::min(info.dSizeY[0], b.dSizeY[0]);
        info.dSizeY[1] = std::max(info.dSizeY[1], b.dSizeY[1]);
        info.dSizeZ[0] = std::min(info.dSizeZ[0], b.dSizeZ[0]);
        info.dSizeZ[1] = std::max(info.dSizeZ[1], b.dSizeZ[1]);
        for (size_t i = 0; i < info.MatUsage.size() && i < b.MatUsage.size(); ++i)
            info.MatUsage[i] += b.MatUsage[i];
    }
    return 0;
}

// The checks run before any layer is copied, so a refused merge adds none to out. The layers are
// copies, which leaves the source tasks unchanged.
int32_t CPrintJob::MergeTask(CPrintTask& out)
{
    const int32_t r = MergeTaskInfo(out.m_TaskInfo, out.m_TaskParam);
    if (r != 0) return r;

    std::vector<CScanLayer*> copies;
    for (const CPrintTask* task : m_TaskList) {
        // Layers of equal height later keep the order in which they are collected here, that of
        // the task list.
        for (const CScanLayer* l : task->m_ScanModel.m_LayerList) {
            auto* c = new CScanLayer;
            c->Copy(l);
            copies.push_back(c);
        }
    }
    InsertAllAccordHeight(&out.m_ScanModel, copies);
    // Like its header, the merged task heats and homes as the first task does.
    out.m_ScanModel.m_StartCodes = m_TaskList.front()->m_ScanModel.m_StartCodes;
    out.m_ScanModel.m_EndCodes = m_TaskList.front()->m_ScanModel.m_EndCodes;
    for (const CScanLayer* l : m_TaskList.front()->m_AuxiModel.m_LayerList) {
        auto* c = new CScanLayer;
        c->Copy(l);
        out.m_AuxiModel.m_LayerList.push_back(c);
    }

    auto& list = out.m_ScanModel.m_LayerList;
    // Each task brings its own first layer, and with a raft these are joined into one. The layer
    // number sits above bit 16 of the flag, so up to 0x1FFFF means number 1 or lower; the first
    // higher one ends the search.
    if (!(out.m_TaskInfo.nPrintMode & PRINTMODE_NO_RAFT) && !list.empty()) {
        CScanLayer* firstLayer = list.front();
        bool moved = false;
        for (auto it = std::next(list.begin()); it != list.end();) {
            CScanLayer* l = *it;
            if (l->m_nLayerFlag > 0x1FFFF) break;
            // Splicing moves the paths out of l, so deleting l does not take them along.
            firstLayer->m_PathList.splice(firstLayer->m_PathList.end(), l->m_PathList);
            delete l;
            it = list.erase(it);
            moved = true;
        }
        if (moved) {
            // The cached box no longer covers the paths.
            for (int i = 0; i < 3; ++i) {
                // A minimum above the maximum makes the box empty.
                firstLayer->m_BoxMin[i] = 1e10f;
                firstLayer->m_BoxMax[i] = -1e10f;
            }
        }
    }
    return 0;
}

int DPU::MergeTask(const std::vector<std::string>& taskFiles, const std::vector<double>& originHeight,
                   const std::string& outPath)
{
    ORV_ASSERT(taskFiles.size() == originHeight.size());
    // The job is given plain pointers to these tasks. Being declared first, they outlive it.
    std::vector<std::unique_ptr<CPrintTask>> tasks;
    tasks.reserve(taskFiles.size());
    for (size_t i = 0; i < taskFiles.size(); ++i) {
        tasks.push_back(std::make_unique<CPrintTask>());
        CPrintTask& t = *tasks.back();
        if (t.ReadTaskFile(taskFiles[i].c_str(), 0, nullptr, nullptr) != 1) return -1006;
        // Each task is shifted to its own origin height before merging, because the merge orders
        // the layers by height.
        const float d[3] = {0.0f, 0.0f, float(originHeight[i])};
        t.m_ScanModel.transfer(d);
    }
    CPrintJob job;
    for (auto& t : tasks) job.AddTaskandUpdateJobinfo(t.get());
    CPrintTask merged;
    const int32_t r = job.MergeTask(merged);
    if (r != 0) return r;
    if (!merged.m_ScanModel.m_LayerList.empty()) {
        // The list is ascending, so its front is the lowest layer; the whole model moves down by
        // that height and starts at zero.
        const float d[3] = {0.0f, 0.0f, -merged.m_ScanModel.m_LayerList.front()->m_dHeight};
        merged.m_ScanModel.transfer(d);
    }
    return merged.SaveTaskFile(outPath.c_str(), 104) == 1 ? 0 : -1008;
}
