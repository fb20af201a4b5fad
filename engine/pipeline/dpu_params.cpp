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
#include "settings/setting_keys.h"

// Scales the set width by the square root of layer over slice thickness, so a slice thinner than
// the nominal layer gets a wider line. With a width of 0.5, a layer of 0.2 and a slice of 0.1 the
// result is 0.5 * sqrt(2), about 0.707; equal thicknesses leave the width as set.
double GetWidth(const ParamTree& tree, DoubleKey key)
{
    const double slice = GetSetting(tree, kSliceThick);
    const double layer = GetSetting(tree, kLayerThick);
    const double w = GetSetting(tree, key, 0.5);
    return w * std::sqrt(layer / slice);
}

// The same scaling for a width named at run time. Both overloads must keep one formula, or a
// setting would yield different widths by key and by name.
double GetWidth(const ParamTree& tree, const std::string& name)
{
    const double slice = GetSetting(tree, kSliceThick);
    const double layer = GetSetting(tree, kLayerThick);
    ORV_BY_NAME_BEGIN
    const double w = GetDoubleParam(tree, name, 0.5);
    ORV_BY_NAME_END
    return w * std::sqrt(layer / slice);
}

// Returns the part of the slice thickness left over after the bond percentage: a bond of 30 with a
// slice of 0.2 gives 0.7 * 0.2 = 0.14.
double GetBondUP(const ParamTree& tree)
{
    const int bond = GetSetting(tree, kSupportBond);
    const float slice = float(GetSetting(tree, kSliceThick));
    // The share is held between 0.01 and 1: a bond of 0 or less still takes one percent, and 100
    // or more makes the result 0.
    const double share = std::min(std::max(bond * 0.01, 0.01), 1.0);
    return (1.0 - share) * slice;
}

namespace {

_BoundBox3 BuildBox(const ParamTree& tree, const BuildVolumeKeys& k)
{
    // The origin is the minimum corner and the size is added to it: an origin of -100 with a size
    // of 200 spans -100 to 100.
    _Point3<double> o(GetSetting(tree, k.originX), GetSetting(tree, k.originY),
                      GetSetting(tree, k.originZ));
    _Point3<double> size(GetSetting(tree, k.sizeX),
                         GetSetting(tree, k.sizeY),
                         GetSetting(tree, k.sizeZ));
    return _BoundBox3(o, o + size);
}

}  // namespace

_BoundBox3 __MachineBuildSize_2N(const ParamTree& tree)
{
    return BuildBox(tree, kBuildVolume2N);
}

_BoundBox3 MachineBuildSize(const ParamTree& tree)
{
    // The extruder switches are read without repairing the caller's tree:
    // a tree with none switched on counts as one extruder.
    int on = 0;
    for (const IntKey& key : kExtruderEnable)
        if (GetSetting(tree, key) != 0) ++on;
    if (on > 1) return __MachineBuildSize_2N(tree);
    return BuildBox(tree, kBuildVolume);
}

// Returns the zero-based indices of the extruders switched on, in ascending order. The list is
// never empty, so nFirst is always valid.
std::vector<int> DPU::SelectedExtuder(ParamTree& tree, bool& bSingle, int& nFirst)
{
    std::vector<int> idx;
    for (size_t i = 0; i < MAX_EXTRUDERS; ++i)
        if (GetSetting(tree, kExtruderEnable[i]) != 0) idx.push_back(int(i));
    if (idx.empty()) {
        // The repair is written into the caller's tree, so later reads of the switches agree with
        // the returned index 0.
        SetSetting(tree, kExtruderEnable[0], 1);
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
    const ParamItem* nameItem = FindSetting(tree, kModelName);
    const ParamItem* idItem = FindSetting(tree, kModelID);
    // Names and ids are paired by position, so lists of unequal length cannot be matched and the
    // map stays empty.
    if (!nameItem || !idItem || nameItem->strValues.size() != idItem->nValues.size()) {
        std::cout << "GetPrinterModelNameMap() Error:-1   The printer model lists are missing or differ in length!\n";
        return out;
    }
    for (size_t i = 0; i < idItem->nValues.size(); ++i) {
        const int id = idItem->nValues[i];
        const std::string& name = nameItem->strValues[i];
        auto g = s_PrinterModelGroups.find(id);
        if (g == s_PrinterModelGroups.end()) {
            // Emplace keeps the entry already there, so the first name wins for a repeated id.
            out.emplace(id, name);
        } else {
            // A group id is replaced by its members, all under the group's name; the id itself
            // gets an entry here only if it is among them.
            for (int member : g->second) out.emplace(member, name);
        }
    }
    return out;
}

int DPU::SetGeneralParams(const ParamTree& tree)
{
    // Re-reading the engine's own general tree keeps it as it is.
    if (&tree != &m_GeneralParams) m_GeneralParams = tree;
    // A reference, not a copy: a switch repaired by SelectedExtuder below is also seen through t.
    const ParamTree& t = m_GeneralParams;
    m_dChordError = GetSetting(t, kChordError);
    m_dProfileGap = GetSetting(t, kProfileGap);
    m_dSliceThick = GetSetting(t, kSliceThick);
    m_strCustomThick = GetSetting(t, kCustomThick);
    m_ThickSections = AnalyzeCustomLayerThick(m_strCustomThick);
    m_dMaxSliceThick = GetSetting(t, kMaxSliceThick);
    m_dThickRatio = GetSetting(t, kThickRatio);
    m_nLevelEnable = GetSetting(t, kLevelEnable);
    m_dLevelAngle = GetSetting(t, kLevelAngle);
    m_nTopLayers = GetSetting(t, kTopLayers);
    m_nBottomLayers = GetSetting(t, kBottomLayers);
    m_dMinLevelArea = GetSetting(t, kMinLevelArea);
    m_nSupportEnable = GetSetting(t, kSupportEnable);
    m_nSupportLayers = GetSetting(t, kSupportLayers);
    m_dSupportAngle = GetSetting(t, kSupportAngle);
    m_dMinSupportArea = GetSetting(t, kMinSupportArea);
    const double width = GetSetting(t, kSupportWidth);
    const int density = GetSetting(t, kSupportDensity);
    // Line spacing from a percentage: a width of 0.5 at density 20 gives 2.5. A density below 1
    // would divide by zero or turn negative, so it gets a huge spacing instead.
    m_dSupportSpace = density < 1 ? 1e10 : width * 100.0 / density;
    m_dSupportSmooth = GetSetting(t, kSupportSmooth);
    m_nRaftEnable = GetSetting(t, kRaftEnable);
    m_nRaftLayer = GetSetting(t, kRaftLayer);
    m_dRaftThick = GetSetting(t, kRaftThick);
    m_dRaftExpand = GetSetting(t, kRaftExpand);
    m_nRaftMode = GetSetting(t, kRaftMode);
    m_nFirstLayerBrim = GetSetting(t, kFirstLayerBrim);
    m_nPreheat = GetSetting(t, kPreheat);
    m_nAutoClose = GetSetting(t, kAutoClose);
    m_MachineBox = MachineBuildSize(t);
    bool single = true;
    int first = 0;
    // The engine's own tree is passed because the call may switch on the first extruder; the count
    // is therefore at least 1.
    m_nExtruderNum = int(SelectedExtuder(m_GeneralParams, single, first).size());
    m_nModelID = GetSetting(t, kModelID);
    return m_nModelID;
}
