// Print tasks and path files shown as layer stacks; task lookup, copying and
// measures of the engine.
#include "pipeline/task/TaskLayers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

#include "preview/GLData.h"
#include "pipeline/dpu.h"
#include "files/regularfile.h"
#include "base/orvassert.h"

namespace {

// Turns print task files and raw path files into stacks of display contours, and keeps loaded
// tasks in m_TaskData for lookup, copying and measuring. A load runs from ReadTaskFile through the
// settings rebuild (SetTaskInfo, GenLayerParamsOfTask) to AddScanLayerToLayer, which hands each
// path to ScanPathToContour. There the float millimetres become whole micrometres through
// MMToMicron. Loading or copying a task also drops the cached display heights, which
// GetLayerHeight4Display refills on demand.
const char* const s_TaskFileKey = "Task File";

void UpdateContourBox(Contour& c)
{
    c.m_Box.Reset();
    for (const auto& p : c) c.m_Box.Add(p);
}

// Nozzle offset of an extruder: the first record when the extruder has none.
const CScanVector& OffsetOfExtruder(const TaskJobInfo& info, int extruder)
{
    if (extruder >= 0 && size_t(extruder) < info.NozzleOffset.size()) return info.NozzleOffset[size_t(extruder)];
    return info.NozzleOffset.front();
}

}  // namespace

long long MMToMicron(double mm)
{
    const double v = mm * 1000.0;
    // NaN is the one value that differs from itself. It has to leave here, because both range
    // checks below are false for it and the cast of a NaN is undefined.
    if (!(v == v)) return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // Casting a double outside the range of long long is undefined, so both ends are clamped
    // first; infinities end here too.
    if (v >= kLimit) return std::numeric_limits<long long>::max();
    if (v <= -kLimit) return std::numeric_limits<long long>::min();
    // The cast drops the fraction: 1.2345 mm gives 1234 and -1.2345 mm gives -1234.
    return static_cast<long long>(v);
}

int ScanPathContourFlag(const CScanPath& path)
{
    const uint32_t f = path.m_nFlag;
    int kind = 0;
    if (f & 0x1)
        kind = 0x1;
    else if (f & 0x2)
        kind = 0x21;
    else if (f & 0x4)
        kind = 0x2;
    else if (f & 0x8)
        kind = 0x4;
    if (f & 0x10) kind |= 0x100;
    if (f & 0x20) kind |= 0x40;
    if (f & 0x40) kind |= 0x8;
    if (f & 0x80) kind |= 0x2000;
    // The extruder lands above all the bits set so far. Path flags 0x12 with extruder 2 give 0x21
    // from bit 0x2, 0x100 from bit 0x10 and 0x20000 here, together 0x20121.
    kind |= (path.m_nExtruder & 0xF) << 16;
    return kind;
}

void ScanPathToContour(const CScanPath& path, Contour& contour, float xOffset, float yOffset,
                       float width)
{
    contour.m_nContourID = path.m_nType;
    contour.m_nContourFlag = ScanPathContourFlag(path);
    contour.m_dPathWidth = width;
    contour.clear();
    contour.reserve(path.m_vecList.size());
    // Both terms are widened before the addition, since a sum rounded to float could fall just
    // below a whole micrometre and be truncated to the one before.
    for (const CScanVector& v : path.m_vecList)
        contour.emplace_back(MMToMicron(double(v.x) + double(xOffset)),
                             MMToMicron(double(v.y) + double(yOffset)));
    UpdateContourBox(contour);
}

void DPU::AddScanLayerToLayer(CScanLayer& scanLayer, double layerThick, const float nozzleOffset[3],
                              CLayer& layer)
{
    std::list<CScanPath*>* paths = scanLayer.GetPathList();
    // Only the z offset acts on the layer itself; x and y are applied to the points of each path.
    // Height and thickness are set even when there is no path list.
    layer.m_dHeight = double(scanLayer.m_dHeight) + double(nozzleOffset[2]);
    layer.m_dThick = layerThick;
    if (!paths) return;
    // The layer may already hold contours of an earlier scan layer with the same index, so the new
    // ones go behind them.
    layer.m_Contours.reserve(layer.m_Contours.size() + paths->size());
    for (const CScanPath* p : *paths) {
        layer.m_Contours.emplace_back();
        Contour& c = layer.m_Contours.back();
        c.m_nDirection = LoopDirection::Unclosed;
        // The width is a tenth of the feed scale spread over the layer thickness: a feed scale of
        // 0.8 at a thickness of 0.2 gives 0.08 / 0.2 = 0.4.
        const float width = float(double(p->GetFeedScale()) * 0.1 / layerThick);
        ScanPathToContour(*p, c, nozzleOffset[0], nozzleOffset[1], width);
    }
    // This comes last because the loop reads the paths through the list's pointers, while the
    // contours keep points of their own.
    scanLayer.ReleaseTempPath();
}

int DPU::LoadTasktoLayerModel(const std::string& path, CLayers* layers, ParamTree& tree,
                              bool bKeepInFile)
{
    ORV_ASSERT(m_TaskData.empty() && "Can't load task becasue the DPU has a print task model");
    auto task = std::make_shared<CPrintTask>();
    m_TaskData[s_TaskFileKey] = task;
    m_DisplayHeights.clear();
    m_DisplayHeightTask.reset();
    task->m_bKeepInFile = bKeepInFile ? 1 : 0;
    if (task->ReadTaskFile(path.c_str(), 0, nullptr, nullptr) != 1) {
        std::cout << "LoadTasktoLayerModel" << "() " << "Can't load task file: " << path << std::endl;
        return -1;
    }
    const TaskJobInfo& info = task->m_TaskInfo;
    // A purge layer needs the offset of its own extruder; a file whose
    // purge layer names an extruder without one is damaged.
    for (const CScanLayer* l : task->m_AuxiModel.m_LayerList) {
        if (l->m_nExtruder < 0 || size_t(l->m_nExtruder) >= info.NozzleOffset.size()) {
            std::cout << "LoadTasktoLayerModel" << "() " << "Can't load task file: " << path
                      << "   The purge layer's extruder has no nozzle offset" << std::endl;
            return -1;
        }
    }

    // info refers into the task, so anything this call changes there is seen by the settings and
    // the thickness used below.
    task->UpdateLayerThick();
    const auto& mainLayers = task->m_ScanModel.m_LayerList;
    if (mainLayers.empty())
        m_Messages.push_back("The task is empty!");
    else if (mainLayers.front()->LayerIndex() != 1)
        m_Messages.push_back("The bottom layer isn't Layer 1!");

    SetTaskInfo(info);
    GenLayerParamsOfTask(*task, tree);

    // A null layers pointer is allowed: the task and its settings are loaded and no contours are
    // built.
    if (!layers) return 0;
    const double thick = double(info.dLayerThick);
    layers->reserve(layers->size() + mainLayers.size());
    bool first = true;
    int prevIndex = 0;
    for (CScanLayer* l : mainLayers) {
        // Neighbouring scan layers with the same index share one display layer, so indices 1, 1, 2
        // give two. The first flag opens a layer even when the first index equals the starting
        // value 0 of prevIndex.
        if (first || l->LayerIndex() != prevIndex) layers->emplace_back();
        first = false;
        prevIndex = l->LayerIndex();
        const CScanVector& o = OffsetOfExtruder(info, l->m_nExtruder);
        const float off[3] = {o.x, o.y, o.z};
        AddScanLayerToLayer(*l, thick, off, layers->back());
    }
    for (CScanLayer* l : task->m_AuxiModel.m_LayerList) {
        // Direct indexing relies on the extruder check made right after reading. Each purge layer
        // gets a display layer of its own, behind the main ones.
        const CScanVector& o = info.NozzleOffset[size_t(l->m_nExtruder)];
        const float off[3] = {o.x, o.y, o.z};
        layers->emplace_back();
        AddScanLayerToLayer(*l, thick, off, layers->back());
    }
    layers->GetBoundBox(true);
    return 0;
}

int DPU::LoadPathtoLayerModel(const std::string& path, CLayers& layers)
{
    FILE* fp = FOpenRegularFile(path, "rb");
    if (!fp) return -1;
    int32_t n = 0;
    // The file is a sequence of records: a 32-bit segment count, then two points of four floats
    // for each segment. A count of zero or less still adds a layer with an empty contour.
    while (std::fread(&n, 4, 1, fp) == 1) {
        layers.emplace_back();
        CLayer& layer = layers.back();
        // A record without a segment keeps the height of the layer below.
        if (layers.size() > 1) layer.m_dHeight = layers[layers.size() - 2].m_dHeight;
        layer.m_Contours.emplace_back();
        Contour& c = layer.m_Contours.back();
        c.m_nDirection = LoopDirection::Unclosed;
        for (int32_t i = 0; i < n; ++i) {
            float a[4], b[4];
            // A segment that is cut off is dropped whole, and those read before it stay.
            if (std::fread(a, sizeof(a), 1, fp) != 1) break;
            if (std::fread(b, sizeof(b), 1, fp) != 1) break;
            // Both ends of each segment are stored, so n segments give 2n points even where one
            // starts at the end of the last.
            c.emplace_back(MMToMicron(double(a[0])), MMToMicron(double(a[1])));
            c.emplace_back(MMToMicron(double(b[0])), MMToMicron(double(b[1])));
            layer.m_dHeight = double(a[2]);
        }
        UpdateContourBox(c);
    }
    std::fclose(fp);
    layers.GetBoundBox(true);
    return 0;
}

std::string DPU::GetPrintTaskSource() const
{
    return m_TaskData.empty() ? std::string() : m_TaskData.begin()->first;
}

CPrintTask* DPU::GetPrintTaskData(const std::string& key) const
{
    // An empty key picks the first entry. The returned pointer stays owned by the map's shared
    // pointer, so it must not be deleted or kept beyond the task's life.
    auto it = key.empty() ? m_TaskData.begin() : m_TaskData.find(key);
    ORV_ASSERT(it != m_TaskData.end() && "Can't find CPrintTask from the source");
    return it->second.get();
}

int DPU::CopyTaskData(const DPU* srcDpu, const std::string& key, const double* transform,
                      ParamTree& tree)
{
    ORV_ASSERT(srcDpu && "srcDpu is null");
    auto it = key.empty() ? srcDpu->m_TaskData.begin() : srcDpu->m_TaskData.find(key);
    ORV_ASSERT(it != srcDpu->m_TaskData.end() && "Can't find CPrintTask from the source");
    // Keep the source alive while this engine's entry is replaced (the
    // source may be this engine).
    std::shared_ptr<CPrintTask> src = it->second;
    const std::string name = it->first;
    auto task = std::make_shared<CPrintTask>();
    task->CopyTask(src.get());
    if (transform) {
        float m[9];
        for (int i = 0; i < 9; ++i) m[i] = float(transform[i]);
        // Both models take the same matrix, so the purge layers keep their place relative to the
        // main ones.
        task->m_ScanModel.Transform2_5D(m);
        task->m_AuxiModel.Transform2_5D(m);
    }
    m_TaskData[name] = task;
    m_DisplayHeights.clear();
    m_DisplayHeightTask.reset();
    SetTaskInfo(task->m_TaskInfo);
    GenLayerParamsOfTask(*task, tree);
    return 0;
}

double DPU::GetLayerHeight4Display(int nLayerIdx)
{
    ORV_ASSERT(nLayerIdx > 0 && "The layer ID is from 1 -> n");
    constexpr double kUnset = -2147483648.0;
    if (!m_TaskData.empty()) {
        const std::shared_ptr<CPrintTask>& task = m_TaskData.begin()->second;
        // The heights are rebuilt when the first task is another object than the one they were
        // made from. The weak pointer lets a replaced task be freed; code that edits heights
        // within the same task has to clear the cache itself.
        if (m_DisplayHeights.empty() || m_DisplayHeightTask.lock() != task) {
            m_DisplayHeights = task ? GLData::GetTaskLH4Display(*task) : std::vector<double>();
            m_DisplayHeightTask = task;
        }
        // The list is indexed by the layer index itself, with element 0 for index 0. Without a
        // task, the fallback below counts map entries instead, so layer 1 is the first key.
        return size_t(nLayerIdx) < m_DisplayHeights.size() ? m_DisplayHeights[size_t(nLayerIdx)] : kUnset;
    }
    if (size_t(nLayerIdx) > m_LayerPathParams.size()) return kUnset;
    return std::next(m_LayerPathParams.begin(), nLayerIdx - 1)->first;
}

_BoundBox3 DPU::GetTaskBoundBox(const CPrintTask& task)
{
    float mn[3], mx[3];
    task.m_ScanModel.GetBoundBox(mn, mx);
    _BoundBox3 box;
    // The lower corner is capped at 2147483647 and the upper one held at or above -2147483648, so
    // an inverted box with a minimum of 3.4e38 comes out as 2147483647. Only the main model is
    // measured, not the purge layers.
    box.min = {std::min(double(mn[0]), 2147483647.0), std::min(double(mn[1]), 2147483647.0),
               std::min(double(mn[2]), 2147483647.0)};
    box.max = {std::max(double(mx[0]), -2147483648.0), std::max(double(mx[1]), -2147483648.0),
               std::max(double(mx[2]), -2147483648.0)};
    return box;
}

bool DPU::IsBrannowSystem(int modelID)
{
    // One model number below the range counts as well: 10119 is true, 10200 false and 10201 true.
    return modelID == 10119 || (modelID >= 10201 && modelID <= 19999);
}

bool DPU::IsKlipperSystem(int modelID)
{
    return modelID > 29999;
}
