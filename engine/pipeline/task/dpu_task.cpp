// Settings trees rebuilt from a print task, and pause layers.
#include <iterator>

#include "toolpath/PrintTask.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

namespace {

// Rebuilds the per-layer settings from a print task and keeps the pause marks of settings and scan
// layers in step. GenLayerParamsOfTask writes the task's values into the general tree, then stores
// a copy per layer in m_LayerPathParams, keyed by height. The pause methods address layers by
// their position in that map, counted from 0, while scan layers carry their number in the upper 16
// bits of the flag word.
const DoubleKey s_WidthKeys[] = {kProfileWidth, kInnerProfileWidth, kTopWidth,
                                 kBottomWidth,  kInfillWidth,       kSupportWidth};

}  // namespace

int DPU::GenLayerParamsOfTask(const CPrintTask& task, const ParamTree& tree)
{
    // A caller passing the engine's own general tree gets it re-read, not a
    // self-assignment.
    if (&tree != &m_GeneralParams) m_GeneralParams = tree;
    const TaskJobInfo& info = task.m_TaskInfo;
    SetSetting(m_GeneralParams, kSliceThick, info.dLayerThick);
    for (DoubleKey key : s_WidthKeys) SetSetting(m_GeneralParams, key, info.dPathWidth);
    // The nozzle diameters are list items of texts such as "0.4mm": a
    // numeric write leaves them unchanged.
    SetSettingDouble(m_GeneralParams, kE1Dia, info.dNozzleDia);
    SetSettingDouble(m_GeneralParams, kE2Dia, info.dNozzleDia);
    // This copy is taken after the writes above, so each layer entry made from it starts with the
    // task's values.
    m_PrintParams = m_GeneralParams;

    int g = -1;
    double H = -10000000000.0;
    for (const CScanLayer* layer : task.m_ScanModel.m_LayerList) {
        const int i = layer->m_nLayerFlag >> 16;
        // Only a rise of the index opens an entry: indices 1, 2, 2, 1, 3 use the first 1, the
        // first 2 and the 3, and the late 1 is passed over.
        if (i < g) continue;
        if (i > g) {
            H = double(layer->m_dHeight);
            m_LayerPathParams[H] = m_PrintParams;
            g = i;
        }
        // A pause on a later scan layer of the same index marks the entry of the first one,
        // because H keeps that layer's height.
        if (layer->m_nLayerFlag & SCANLAYER_FLAG_PAUSE) {
            auto it = m_LayerPathParams.find(H);
            ORV_ASSERT(it != m_LayerPathParams.end());
            SetSetting(it->second, kLayerPause, 1);
        }
    }
    return 0;
}

int DPU::InitParamByParamTask(const CPrintTask& task, const ParamTree& tree)
{
    return GenLayerParamsOfTask(task, tree);
}

bool DPU::GetPauseFlag(int layer) const
{
    if (layer < 0 || size_t(layer) >= m_LayerPathParams.size()) return false;
    auto it = std::next(m_LayerPathParams.begin(), layer);
    return GetSetting(it->second, kLayerPause) != 0;
}

bool DPU::SetPauseFlag(int layer, bool flag)
{
    if (layer < 0 || size_t(layer) >= m_LayerPathParams.size()) return false;
    auto it = std::next(m_LayerPathParams.begin(), layer);
    SetSetting(it->second, kLayerPause, flag ? 1 : 0);
    for (auto& kv : m_TaskData) {
        if (!kv.second) continue;
        for (CScanLayer* l : kv.second->m_ScanModel.m_LayerList) {
            // Position 0 belongs to layer number 1. The break below relies on layer numbers that
            // never fall along the list.
            const int idx = (l->m_nLayerFlag >> 16) - 1;
            if (idx < layer) continue;
            if (idx > layer) break;
            if (flag)
                l->m_nLayerFlag |= SCANLAYER_FLAG_PAUSE;
            else
                l->m_nLayerFlag &= ~int32_t(SCANLAYER_FLAG_PAUSE);
        }
    }
    return true;
}

void DPU::GetAllPauseLayer(std::vector<uint32_t>& out) const
{
    uint32_t i = 0;
    for (const auto& hp : m_LayerPathParams) {
        if (GetSetting(hp.second, kLayerPause) != 0) out.push_back(i);
        ++i;
    }
}
