// Settings of the engine: derived values, the extruder selection, the cached
// general parameters and the static services of the settings panel and the
// model list.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "pipeline/dpu.h"
#include "settings/engine_names.h"
#include "base/orvassert.h"
#include "settings/paramaccess.h"

double GetWidth(const ParamTree& tree, const std::string& name)
{
    const double slice = GetDoubleParam(tree, "Slice Thick", 0.2);
    const double layer = GetDoubleParam(tree, "Layer Thick", 0.2);
    const double w = GetDoubleParam(tree, name, 0.5);
    return w * std::sqrt(layer / slice);
}

double GetBondUP(const ParamTree& tree)
{
    const int bond = GetIntParam(tree, "Support Bond", 20);
    const float slice = float(GetDoubleParam(tree, "Slice Thick", 0.2));
    const double share = std::min(std::max(bond * 0.01, 0.01), 1.0);
    return (1.0 - share) * slice;
}

namespace {

_BoundBox3 BuildBox(const ParamTree& tree, const char* suffix)
{
    const std::string s(suffix);
    _Point3<double> o(GetDoubleParam(tree, "Origin X" + s, 0), GetDoubleParam(tree, "Origin Y" + s, 0),
                      GetDoubleParam(tree, "Origin Z" + s, 0));
    _Point3<double> size(GetDoubleParam(tree, "Build Size X" + s, 100),
                         GetDoubleParam(tree, "Build Size Y" + s, 100),
                         GetDoubleParam(tree, "Build Size Z" + s, 100));
    return _BoundBox3(o, o + size);
}

}  // namespace

_BoundBox3 __MachineBuildSize_2N(const ParamTree& tree)
{
    return BuildBox(tree, "_2N");
}

_BoundBox3 MachineBuildSize(const ParamTree& tree)
{
    // The extruder switches are read without repairing the caller's tree:
    // a tree with none switched on counts as one extruder.
    int on = 0;
    for (const std::string& name : s_EENABLE_DESC)
        if (GetIntParam(tree, name, 1) != 0) ++on;
    if (on > 1) return __MachineBuildSize_2N(tree);
    return BuildBox(tree, "");
}

std::vector<int> DPU::SelectedExtuder(ParamTree& tree, bool& bSingle, int& nFirst)
{
    std::vector<int> idx;
    for (size_t i = 0; i < s_EENABLE_DESC.size(); ++i)
        if (GetIntParam(tree, s_EENABLE_DESC[i], 1) != 0) idx.push_back(int(i));
    if (idx.empty()) {
        tree.SetItemIntValue(s_EENABLE_DESC[0], 1);
        idx.push_back(0);
    }
    bSingle = idx.size() == 1;
    nFirst = idx.front();
    return idx;
}

bool DPU::IsGlobalParam(const std::string& name)
{
    return ::IsGlobalParam(name);
}

std::map<int, std::string> DPU::GetPrinterModelNameMap(const ParamTree& tree)
{
    std::map<int, std::string> out;
    const ParamItem* nameItem = tree.GetItem("Model Name");
    const ParamItem* idItem = tree.GetItem("Model ID");
    if (!nameItem || !idItem || nameItem->strValues.size() != idItem->nValues.size()) {
        std::cout << "GetPrinterModelNameMap() Error:-1   The printer model lists are missing or differ in length!\n";
        return out;
    }
    for (size_t i = 0; i < idItem->nValues.size(); ++i) {
        const int id = idItem->nValues[i];
        const std::string& name = nameItem->strValues[i];
        auto g = s_PrinterModelGroups.find(id);
        if (g == s_PrinterModelGroups.end()) {
            out.emplace(id, name);
        } else {
            for (int member : g->second) out.emplace(member, name);
        }
    }
    return out;
}

int DPU::SetGeneralParams(const ParamTree& tree)
{
    // Re-reading the engine's own general tree keeps it as it is.
    if (&tree != &m_GeneralParams) m_GeneralParams = tree;
    const ParamTree& t = m_GeneralParams;
    m_dChordError = GetDoubleParam(t, "Chord Error", 0.01);
    m_dProfileGap = GetDoubleParam(t, "Profile Gap", 3.0);
    m_dSliceThick = GetDoubleParam(t, "Slice Thick", 0.2);
    m_strCustomThick = GetStrParam(t, "Custom Thick", "");
    m_ThickSections = AnalyzeCustomLayerThick(m_strCustomThick);
    m_dMaxSliceThick = GetDoubleParam(t, "Max Slice Thick", 0.2);
    m_dThickRatio = GetDoubleParam(t, "Thick Ratio", 1.0);
    m_nLevelEnable = GetIntParam(t, "Level Enable", 1);
    m_dLevelAngle = GetDoubleParam(t, "Level Angle", 30);
    m_nTopLayers = GetIntParam(t, "Top Layers", 4);
    m_nBottomLayers = GetIntParam(t, "Bottom Layers", 4);
    m_dMinLevelArea = GetDoubleParam(t, "Min Level Area", 5);
    m_nSupportEnable = GetIntParam(t, "Support Enable", 1);
    m_nSupportLayers = GetIntParam(t, "Support Layers", 3);
    m_dSupportAngle = GetDoubleParam(t, "Support Angle", 40);
    m_dMinSupportArea = GetDoubleParam(t, "Min Support Area", 5);
    const double width = GetDoubleParam(t, "Support Width", 0.6);
    const int density = GetIntParam(t, "Support Density", 20);
    m_dSupportSpace = density < 1 ? 1e10 : width * 100.0 / density;
    m_dSupportSmooth = GetDoubleParam(t, "Support Smooth", 0);
    m_nRaftEnable = GetIntParam(t, "Raft Enable", 1);
    m_nRaftLayer = GetIntParam(t, "Raft Layer", 4);
    m_dRaftThick = GetDoubleParam(t, "Raft Thick", 0.25);
    m_dRaftExpand = GetDoubleParam(t, "Raft Expand", 0);
    m_nRaftMode = GetIntParam(t, "Raft Mode", 0);
    m_nFirstLayerBrim = GetIntParam(t, "First Layer Brim", 0);
    m_nPreheat = GetIntParam(t, "Preheat", 0);
    m_nAutoClose = GetIntParam(t, "Auto Close", 0);
    m_MachineBox = MachineBuildSize(t);
    bool single = true;
    int first = 0;
    m_nExtruderNum = int(SelectedExtuder(m_GeneralParams, single, first).size());
    m_nModelID = GetIntParam(t, "Model ID", -1);
    return m_nModelID;
}
