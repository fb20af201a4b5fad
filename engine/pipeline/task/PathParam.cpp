// Per-path print values by contour type ID, material selection and script
// lines, all read from one settings tree.
#include <string>
#include <vector>

#include "pipeline/task/PathPlan.h"
#include "pipeline/dpu.h"
#include "settings/engine_names.h"
#include "base/orvassert.h"
#include "settings/paramaccess.h"
#include "settings/setting_keys.h"

namespace {

// Number of consecutive type IDs that the raft uses from "Raft ID" on.
constexpr int kRaftIDCount = 10;

}  // namespace

// Cuts the text between one '\n' and the next, so "a\n\nb\n" gives "a" and "b". Only '\n'
// separates; a '\r' before it stays at the end of its line.
std::vector<std::string> SplitScriptLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound includes text.size() and still ends: the last piece sets end to the size, which
    // puts start one past it. Empty text makes one pass and adds nothing.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

// Each value is the material temperature plus the offset of its path kind, so an offset of 0
// prints at the material temperature itself.
TempMap GenTempMap(ParamTree& tree)
{
    const int T = GetSetting(tree, kMatTemp);
    const int profileTune = GetSetting(tree, kProfileTempTune);
    const int hatchTune = GetSetting(tree, kHatchTempTune);
    const int supportTune = GetSetting(tree, kSupportTempTune);
    const int raftTune = GetSetting(tree, kRaftTempTune);

    TempMap m;
    m.insert({GetSetting(tree, kProfileID), T + profileTune});
    // Inner walls take the hatch offset, like top, bottom and infill; the profile offset reaches
    // the outer walls alone.
    m.insert({GetSetting(tree, kInnerProfileID), T + hatchTune});
    m.insert({GetSetting(tree, kTopID), T + hatchTune});
    m.insert({GetSetting(tree, kBottomID), T + hatchTune});
    m.insert({GetSetting(tree, kInfillID), T + hatchTune});
    m.insert({GetSetting(tree, kSupportID), T + supportTune});
    m.insert({GetSetting(tree, kSupportHatchID), T + supportTune});
    const int raft = GetSetting(tree, kRaftID);
    // The raft goes in last because insert leaves an existing key alone. With a raft ID of 10 and
    // a support ID of 15, the raft fills 10 to 19 except 15, which keeps the support temperature.
    for (int i = 0; i < kRaftIDCount; ++i) m.insert({raft + i, T + raftTune});
    return m;
}

SpeedAccMap GenSpeedAccMap(ParamTree& tree, float mul)
{
    const double profileAcc = GetSetting(tree, kProfilePrintAcc);
    const double infillAcc = GetSetting(tree, kInfillPrintAcc);
    const double supportAcc = GetSetting(tree, kSupportPrintAcc);
    const double raftAcc = GetSetting(tree, kRaftPrintAcc);

    SpeedAccMap m;
    auto add = [&](IntKey idKey, DoubleKey speedKey, double acc) {
        const int id = GetSetting(tree, idKey);
        const double speed = GetSetting(tree, speedKey);
        m.insert({id, {static_cast<float>(speed), static_cast<float>(acc)}});
    };
    add(kProfileID, kProfileSpeed, profileAcc);
    // Inner walls have a speed of their own but share the infill acceleration.
    add(kInnerProfileID, kInnerProfileSpeed, infillAcc);
    add(kTopID, kTopSpeed, infillAcc);
    add(kBottomID, kBottomSpeed, infillAcc);
    add(kInfillID, kInfillSpeed, infillAcc);
    add(kSupportID, kSupportSpeed, supportAcc);
    add(kSupportHatchID, kSupportHatchSpeed, supportAcc);
    const int raft = GetSetting(tree, kRaftID);
    const float raftSpeed = static_cast<float>(GetSetting(tree, kRaftSpeed));
    for (int i = 0; i < kRaftIDCount; ++i)
        m.insert({raft + i, {raftSpeed, static_cast<float>(raftAcc)}});

    // Scaling runs over the finished map, so each ID is scaled once, raft included, even where two
    // kinds share an ID.
    for (auto& e : m) e.second.first *= mul;
    return m;
}

ExtrudeScaleMap GenExtrudeScaleMap(ParamTree& tree, double mul)
{
    const double profileW = GetWidth(tree, kProfileWidth);
    const double innerW = GetWidth(tree, kInnerProfileWidth);
    const double topW = GetWidth(tree, kTopWidth);
    const double bottomW = GetWidth(tree, kBottomWidth);
    const double infillW = GetWidth(tree, kInfillWidth);
    const double supportW = GetWidth(tree, kSupportWidth);
    const double raftW = GetSetting(tree, kRaftWidth);

    ExtrudeScaleMap m;
    auto add = [&](IntKey idKey, DoubleKey factorKey, double width) {
        const int id = GetSetting(tree, idKey);
        const double factor = GetSetting(tree, factorKey);
        m.insert({id, width * factor});
    };
    add(kProfileID, kProfileExtrude, profileW);
    add(kInnerProfileID, kInnerProfileExtrude, innerW);
    add(kTopID, kTopExtrude, topW);
    add(kBottomID, kBottomExtrude, bottomW);
    add(kInfillID, kInfillExtrude, infillW);
    add(kSupportID, kSupportExtrude, supportW);
    // Support hatch has its own ID but uses the support's factor and width.
    add(kSupportHatchID, kSupportExtrude, supportW);
    const int raft = GetSetting(tree, kRaftID);
    const double raftFactor = GetSetting(tree, kRaftExtrude);
    for (int i = 0; i < kRaftIDCount; ++i) m.insert({raft + i, raftW * raftFactor});

    const double thick = GetSetting(tree, kLayerThick);
    // Layer thickness and mul are common to all kinds, so they are applied once at the end. Width
    // 0.5, factor 1, thickness 0.2 and mul 1 give 0.1.
    for (auto& e : m) e.second *= thick * mul;
    return m;
}

// Values are extruder indices exactly as the settings hold them, with no range check here.
// ExtruderSplit::Split replaces an index outside its groups with the default extruder, which also
// serves IDs absent from this map.
std::map<int, int> DPU::BuildEntityIDExtruderMap(ParamTree& tree)
{
    std::map<int, int> m;
    auto add = [&](IntKey idKey, IntKey nozzleKey) {
        const int id = GetSetting(tree, idKey);
        m.insert({id, GetSetting(tree, nozzleKey)});
    };
    add(kProfileID, kProfileNozzle);
    add(kInnerProfileID, kInnerProfileNozzle);
    add(kTopID, kTopNozzle);
    add(kBottomID, kBottomNozzle);
    add(kInfillID, kInfillNozzle);
    add(kSupportID, kSupportNozzle);
    add(kSupportHatchID, kSupportHatchNozzle);
    const int raft = GetSetting(tree, kRaftID);
    const int raftNozzle = GetSetting(tree, kRaftNozzle);
    const int raftTopNozzle = GetSetting(tree, kRaftTopNozzle);
    // The lowest three raft IDs use the raft nozzle and the other seven the raft top nozzle: with
    // a raft ID of 50, that is 50 to 52 and 53 to 59.
    for (int i = 0; i < kRaftIDCount; ++i) m.insert({raft + i, i < 3 ? raftNozzle : raftTopNozzle});
    return m;
}

// The material is selected by its position in the name list, and the first match wins. An unknown
// name returns false without touching the current selection.
bool DPU::SetCurMat(ParamTree& tree, std::string name)
{
    ParamItem* item = FindSetting(tree, kMatName);
    if (!item) return false;
    for (std::size_t i = 0; i < item->strValues.size(); ++i) {
        if (item->strValues[i] == name) return item->SetCurIntValue(static_cast<int>(i));
    }
    return false;
}

// The position found in the ID list is used as the index into the name list, so both lists must
// keep the same order.
bool DPU::SetCurMatByID(ParamTree& tree, int id)
{
    const ParamItem* idItem = FindSetting(static_cast<const ParamTree&>(tree), kMatID);
    if (!idItem || !FindSetting(static_cast<const ParamTree&>(tree), kMatName)) return false;
    for (std::size_t i = 0; i < idItem->nValues.size(); ++i) {
        if (idItem->nValues[i] == id) {
            // The item is fetched for writing only after the ID has matched; a failed search goes
            // through the const tree alone.
            ParamItem* nameItem = FindSetting(tree, kMatName);
            return nameItem && nameItem->SetCurIntValue(static_cast<int>(i));
        }
    }
    return false;
}

// The caller passes an empty list and gets MAX_EXTRUDERS entries, indexed by extruder. A disabled
// extruder keeps an empty entry.
void DPU::GetExtruderSwitchCode(ParamTree& tree, SwitchCodeList& switchCodes)
{
    ORV_ASSERT(switchCodes.empty());
    ORV_ASSERT(s_ESWITCH_DESC.size() == MAX_EXTRUDERS);
    ORV_ASSERT(s_EENABLE_DESC.size() == s_ESWITCH_DESC.size() && "The extruder numbers are different.");
    switchCodes.assign(MAX_EXTRUDERS, {});
    int on = 0;
    for (int i = 0; i < MAX_EXTRUDERS; ++i) {
        if (GetSetting(tree, kExtruderEnable[i], 0) == 0) continue;
        ++on;
        switchCodes[i] = SplitScriptLines(GetSetting(tree, kExtruderSwitch[i]));
    }
    // Switch lines only matter when the print changes nozzles.
    if (on < 2) {
        // Only the inner lists are emptied, so indexing by extruder stays valid.
        for (auto& lines : switchCodes) lines.clear();
    }
}

namespace {

// The lines of a script the tree's printer runs.
void KeepScriptLines(const ParamTree& tree, const std::string& text, std::vector<std::string>& lines)
{
    std::vector<std::string> parts = SplitScriptLines(text);
    // Printers from model ID 30000 on run firmware without the PROM commands.
    const bool dropProm = GetSetting(tree, kModelID) > 29999;
    for (std::string& s : parts) {
        // The text may stand anywhere in the line, and the trailing blank is part of the match: a
        // line that ends in "PROM" is kept.
        if (dropProm && s.find("PROM ") != std::string::npos) continue;
        lines.push_back(std::move(s));
    }
}

}  // namespace

// Clearing comes before the enable check, so a switched-off script yields no lines instead of
// those left from an earlier call.
void DPU::GetScriptCode(ParamTree& tree, IntKey enable, StrKey script, std::vector<std::string>& lines)
{
    lines.clear();
    if (GetSetting(tree, enable) == 0) return;
    KeepScriptLines(tree, GetSetting(tree, script), lines);
}

// Variant for scripts without an enable setting; the model filter still applies.
void DPU::GetScriptCode(ParamTree& tree, StrKey script, std::vector<std::string>& lines)
{
    lines.clear();
    KeepScriptLines(tree, GetSetting(tree, script), lines);
}

// Looks both settings up by name. An empty enableName means the script has no switch, while a
// named switch that falls back to the default 0 counts as off.
void DPU::GetScriptCode(ParamTree& tree, const std::string& enableName,
                        const std::string& scriptName, std::vector<std::string>& lines)
{
    lines.clear();
    ORV_BY_NAME_BEGIN
    if (!enableName.empty() && GetIntParam(tree, enableName, 0) == 0) return;
    // The text is used again after ORV_BY_NAME_END, so the macro pair must not open a scope of its
    // own.
    const std::string text = GetStrParam(tree, scriptName, "");
    ORV_BY_NAME_END
    KeepScriptLines(tree, text, lines);
}
