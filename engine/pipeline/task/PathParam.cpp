// Per-path print values by contour type ID, material selection and script
// lines, all read from one settings tree.
#include <string>
#include <vector>

#include "pipeline/task/PathPlan.h"
#include "pipeline/dpu.h"
#include "settings/engine_names.h"
#include "base/orvassert.h"
#include "settings/paramaccess.h"

namespace {

// Number of consecutive type IDs that the raft uses from "Raft ID" on.
constexpr int kRaftIDCount = 10;

}  // namespace

std::vector<std::string> SplitScriptLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

TempMap GenTempMap(ParamTree& tree)
{
    const int T = GetIntParam(tree, "Mat Temp", 199);
    const int profileTune = GetIntParam(tree, "Profile Temp Tune", 0);
    const int hatchTune = GetIntParam(tree, "Hatch Temp Tune", 0);
    const int supportTune = GetIntParam(tree, "Support Temp Tune", 0);
    const int raftTune = GetIntParam(tree, "Raft Temp Tune", 0);

    TempMap m;
    m.insert({GetIntParam(tree, "Profile ID", 100), T + profileTune});
    m.insert({GetIntParam(tree, "Inner Profile ID", 200), T + hatchTune});
    m.insert({GetIntParam(tree, "Top ID", 1000), T + hatchTune});
    m.insert({GetIntParam(tree, "Bottom ID", 1100), T + hatchTune});
    m.insert({GetIntParam(tree, "Infill ID", 1200), T + hatchTune});
    m.insert({GetIntParam(tree, "Support ID", 2000), T + supportTune});
    m.insert({GetIntParam(tree, "Support Hatch ID", 2100), T + supportTune});
    const int raft = GetIntParam(tree, "Raft ID", 3000);
    for (int i = 0; i < kRaftIDCount; ++i) m.insert({raft + i, T + raftTune});
    return m;
}

SpeedAccMap GenSpeedAccMap(ParamTree& tree, float mul)
{
    const double profileAcc = GetDoubleParam(tree, "Profile PrintAcc", 1000);
    const double infillAcc = GetDoubleParam(tree, "Infill PrintAcc", 1000);
    const double supportAcc = GetDoubleParam(tree, "Support PrintAcc", 1000);
    const double raftAcc = GetDoubleParam(tree, "Raft PrintAcc", 500);

    SpeedAccMap m;
    auto add = [&](const char* idName, int idDef, const char* speedName, double acc) {
        const int id = GetIntParam(tree, idName, idDef);
        const double speed = GetDoubleParam(tree, speedName, 20);
        m.insert({id, {static_cast<float>(speed), static_cast<float>(acc)}});
    };
    add("Profile ID", 100, "Profile Speed", profileAcc);
    add("Inner Profile ID", 200, "Inner Profile Speed", infillAcc);
    add("Top ID", 1000, "Top Speed", infillAcc);
    add("Bottom ID", 1100, "Bottom Speed", infillAcc);
    add("Infill ID", 1200, "Infill Speed", infillAcc);
    add("Support ID", 2000, "Support Speed", supportAcc);
    add("Support Hatch ID", 2100, "Support Hatch Speed", supportAcc);
    const int raft = GetIntParam(tree, "Raft ID", 3000);
    const float raftSpeed = static_cast<float>(GetDoubleParam(tree, "Raft Speed", 20));
    for (int i = 0; i < kRaftIDCount; ++i)
        m.insert({raft + i, {raftSpeed, static_cast<float>(raftAcc)}});

    for (auto& e : m) e.second.first *= mul;
    return m;
}

ExtrudeScaleMap GenExtrudeScaleMap(ParamTree& tree, double mul)
{
    const double profileW = GetWidth(tree, "Profile Width");
    const double innerW = GetWidth(tree, "Inner Profile Width");
    const double topW = GetWidth(tree, "Top Width");
    const double bottomW = GetWidth(tree, "Bottom Width");
    const double infillW = GetWidth(tree, "Infill Width");
    const double supportW = GetWidth(tree, "Support Width");
    const double raftW = GetDoubleParam(tree, "Raft Width", 1);

    ExtrudeScaleMap m;
    auto add = [&](const char* idName, int idDef, const char* factorName, double width) {
        const int id = GetIntParam(tree, idName, idDef);
        const double factor = GetDoubleParam(tree, factorName, 1);
        m.insert({id, width * factor});
    };
    add("Profile ID", 100, "Profile Extrude", profileW);
    add("Inner Profile ID", 200, "Inner Profile Extrude", innerW);
    add("Top ID", 1000, "Top Extrude", topW);
    add("Bottom ID", 1100, "Bottom Extrude", bottomW);
    add("Infill ID", 1200, "Infill Extrude", infillW);
    add("Support ID", 2000, "Support Extrude", supportW);
    add("Support Hatch ID", 2100, "Support Extrude", supportW);
    const int raft = GetIntParam(tree, "Raft ID", 3000);
    const double raftFactor = GetDoubleParam(tree, "Raft Extrude", 1);
    for (int i = 0; i < kRaftIDCount; ++i) m.insert({raft + i, raftW * raftFactor});

    const double thick = GetDoubleParam(tree, "Layer Thick", 0.2);
    for (auto& e : m) e.second *= thick * mul;
    return m;
}

std::map<int, int> DPU::BuildEntityIDExtruderMap(ParamTree& tree)
{
    std::map<int, int> m;
    auto add = [&](const char* idName, int idDef, const char* nozzleName, int nozzleDef) {
        const int id = GetIntParam(tree, idName, idDef);
        m.insert({id, GetIntParam(tree, nozzleName, nozzleDef)});
    };
    add("Profile ID", 100, "Profile Nozzle", 0);
    add("Inner Profile ID", 200, "Inner Profile Nozzle", 0);
    add("Top ID", 1000, "Top Nozzle", 0);
    add("Bottom ID", 1100, "Bottom Nozzle", 0);
    add("Infill ID", 1200, "Infill Nozzle", 0);
    add("Support ID", 2000, "Support Nozzle", 1);
    add("Support Hatch ID", 2100, "Support Hatch Nozzle", 1);
    const int raft = GetIntParam(tree, "Raft ID", 3000);
    const int raftNozzle = GetIntParam(tree, "Raft Nozzle", 0);
    const int raftTopNozzle = GetIntParam(tree, "Raft Top Nozzle", 1);
    for (int i = 0; i < kRaftIDCount; ++i) m.insert({raft + i, i < 3 ? raftNozzle : raftTopNozzle});
    return m;
}

bool DPU::SetCurMat(ParamTree& tree, std::string name)
{
    ParamItem* item = tree.GetItem("Mat Name");
    if (!item) return false;
    for (std::size_t i = 0; i < item->strValues.size(); ++i) {
        if (item->strValues[i] == name) return item->SetCurIntValue(static_cast<int>(i));
    }
    return false;
}

bool DPU::SetCurMatByID(ParamTree& tree, int id)
{
    const ParamItem* idItem = static_cast<const ParamTree&>(tree).GetItem("Mat ID");
    if (!idItem || !static_cast<const ParamTree&>(tree).GetItem("Mat Name")) return false;
    for (std::size_t i = 0; i < idItem->nValues.size(); ++i) {
        if (idItem->nValues[i] == id) {
            ParamItem* nameItem = tree.GetItem("Mat Name");
            return nameItem && nameItem->SetCurIntValue(static_cast<int>(i));
        }
    }
    return false;
}

void DPU::GetExtruderSwitchCode(ParamTree& tree, SwitchCodeList& switchCodes)
{
    ORV_ASSERT(switchCodes.empty());
    ORV_ASSERT(s_ESWITCH_DESC.size() == MAX_EXTRUDERS);
    ORV_ASSERT(s_EENABLE_DESC.size() == s_ESWITCH_DESC.size() && "The extruder numbers are different.");
    switchCodes.assign(MAX_EXTRUDERS, {});
    int on = 0;
    for (int i = 0; i < MAX_EXTRUDERS; ++i) {
        if (GetIntParam(tree, s_EENABLE_DESC[i], 0) == 0) continue;
        ++on;
        switchCodes[i] = SplitScriptLines(GetStrParam(tree, s_ESWITCH_DESC[i], ""));
    }
    // Switch lines only matter when the print changes nozzles.
    if (on < 2) {
        for (auto& lines : switchCodes) lines.clear();
    }
}

void DPU::GetScriptCode(ParamTree& tree, const std::string& enableName,
                        const std::string& scriptName, std::vector<std::string>& lines)
{
    lines.clear();
    if (!enableName.empty() && GetIntParam(tree, enableName, 0) == 0) return;
    std::vector<std::string> parts = SplitScriptLines(GetStrParam(tree, scriptName, ""));
    // Printers from model ID 30000 on run firmware without the PROM commands.
    const bool dropProm = GetIntParam(tree, "Model ID", -1) > 29999;
    for (std::string& s : parts) {
        if (dropProm && s.find("PROM ") != std::string::npos) continue;
        lines.push_back(std::move(s));
    }
}
