// Task header, print parameters and the dry-run printer description, all
// read from one settings tree.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>

#include "pipeline/task/TaskGen.h"
#include "pipeline/task/PathPlan.h"
#include "base/clocale_guard.h"
#include "pipeline/dpu.h"
#include "settings/engine_names.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

namespace {

// Fallback machine type of a printer description whose scratch header lists
// no printer model (cannot happen: SetTaskInfo always lists one).
constexpr int32_t kFallbackMachineType = 10110;
// Model ID text of a printer description whose scratch header lists no
// printer type.
constexpr int32_t kDefaultPrinterType = 520000;

// Reads whichever material the tree currently has selected, so SetCurMat must run first;
// SetTaskInfo does so before each call.
void FillMaterial(TaskMaterial& m, ParamTree& tree)
{
    // The zero fill also ends the name: at most sizeof m.Name - 1 bytes are copied, so a longer
    // name is cut and the last byte stays zero.
    std::memset(&m, 0, sizeof m);
    const std::string name = GetSetting(tree, kMatName);
    std::memcpy(m.Name, name.data(), std::min<size_t>(name.size(), sizeof m.Name - 1));
    m.nMatID = GetSetting(tree, kMatID);
    m.nTemp = GetSetting(tree, kMatTemp, 270);
    m.nPlatTemp = GetSetting(tree, kPlatformTemp);
    m.nColor = 0xFFFFFF;
    // The shrink settings are percentages and are stored as fractions: 50 becomes 0.5.
    m.dShrink[0] = float(GetSetting(tree, kShrinkX) / 100);
    m.dShrink[1] = float(GetSetting(tree, kShrinkY) / 100);
    m.dShrink[2] = float(GetSetting(tree, kShrinkZ) / 100);
    m.dFactor = 1.0f;
    m.dDensity = float(GetSetting(tree, kMatDensity, 1.2345));
}

}  // namespace

// The last two characters are dropped without a look at what they are, so the unit has to be
// there: "0.4mm" gives 0.4, but a bare "0.4" is cut to "0" and gives 0.
double NozzleDiaFromText(const std::string& text)
{
    if (text.size() <= 2) return 0.0;
    const std::string number = text.substr(0, text.size() - 2);
    CNumericLocale cLocale;   // "0.4mm" has a decimal point in every locale
    return std::atof(number.c_str());
}

// Builds the mode word from the support, raft and drive settings and from the number of selected
// extruders. PRINTMODE_TWO_MATERIAL set here is what SetTaskInfo(const TaskJobInfo&) later turns
// into the nozzle count.
uint32_t DPU::GetPrintMode(ParamTree& tree)
{
    bool single = false;
    int first = 0;
    const std::vector<int> on = SelectedExtuder(tree, single, first);
    uint32_t mode = PRINTMODE_ALWAYS;
    if (GetSetting(tree, kSupportEnable) == 0) mode |= PRINTMODE_NO_SUPPORT;
    if (GetSetting(tree, kSupportProfile) != 0) mode |= PRINTMODE_SUPPORT_PROFILE;
    if (on.size() > 1) mode |= PRINTMODE_TWO_MATERIAL;
    // The special mode is shifted in without a mask: 1 sets 0x1000, and a value of 256 or more
    // would reach the extruder bits from bit 20 on.
    mode |= uint32_t(GetSetting(tree, kSpecialMode)) << 12;
    if (GetSetting(tree, kRaftEnable) == 0) mode |= PRINTMODE_NO_RAFT;
    if (GetSetting(tree, kAutoClose) != 0) mode |= PRINTMODE_AUTO_CLOSE;
    if (GetSetting(tree, kPreheat) != 0) mode |= PRINTMODE_PREHEAT;
    if (GetSetting(tree, kSeparateDrive55) != 0) mode |= PRINTMODE_SEPARATE_DRIVE;
    // Bits 20 and 21 mark the extruders by number only, not by which one is on: two give 0x300000,
    // one (or none) gives 0x100000.
    mode |= (on.size() > 1 ? 3u : 1u) << 20;
    return mode;
}

// Fills one offset per extruder, indexed by extruder number, which is why the list must come in
// empty.
void DPU::GetExtruderOffset(ParamTree& tree, std::vector<_Point3<double>>& offset)
{
    ORV_ASSERT(offset.empty());
    ORV_ASSERT(s_EOFFSETX_DESC.size() == MAX_EXTRUDERS);
    for (int i = 0; i < MAX_EXTRUDERS; ++i) {
        _Point3<double> p;
        p.x = GetSetting(tree, kExtruderOffsetX[i]);
        p.y = GetSetting(tree, kExtruderOffsetY[i]);
        p.z = GetSetting(tree, kExtruderOffsetZ[i]);
        offset.push_back(p);
    }
    bool single = false;
    int first = 0;
    SelectedExtuder(tree, single, first);
    // With a single extruder every entry gets its offset, so a lookup by any index gives the same
    // answer: if extruder 1 is the one in use with x = 18, entry 0 also becomes x = 18.
    if (single) {
        const _Point3<double> p = offset[size_t(first)];
        for (auto& o : offset) o = p;
    }
}

// Works out the height from which the layers are measured (dZ) and, with a raft, how far the
// layers above it must come down (dDrop above dRaftTop). The early returns leave the drop as
// TaskBase initialises it. The index first must be valid in any case, since its height is read
// before the check against count.
DPU::TaskBase DPU::TaskBaseOf(const CLayers& layers, size_t first, size_t count)
{
    ParamTree& general = m_GeneralParams;
    TaskBase base;
    base.bRaft = GetSetting(general, kRaftEnable) != 0;
    double z = layers[first].m_dHeight;
    if (!base.bRaft) {
        bool single = false;
        int nozzle = 0;
        // As the header's nozzle offsets have it: one nozzle's own offset,
        // none with two.
        const std::vector<int> on = SelectedExtuder(general, single, nozzle);
        // The detour through float rounds the value just as the header's NozzleOffset entry is
        // rounded, so both describe the same offset.
        if (on.size() < 2) z += double(float(GetSetting(general, kExtruderOffsetZ[size_t(nozzle)])));
        // Without a raft the base is the first layer's height plus bond-up, nozzle offset and the
        // raft's excess over the slice thickness. With a height of 0.2, bond-up 0.1, no offset,
        // raft 0.3 and slice 0.2, dZ is about 0.4.
        z = GetBondUP(general) + z +
            (double(float(GetSetting(general, kRaftThick))) - double(float(GetSetting(general, kSliceThick))));
    }
    base.dZ = z;

    if (!base.bRaft || first >= count) return base;
    // The first layer with a path above the raft lies on the raft's top as
    // the layer just above the raft does, also where the layers between
    // print nothing (the lowest slices of a model thinner than a line, the
    // support layers under a model that needs no support).
    size_t above = FirstLayerAboveRaft(layers, first, count);
    double raftTop = 0.0;
    if (above == first) {
        // The stack holds no raft layer (the raft's outline is taken from
        // the layer just above it, which printed nothing), yet the print job
        // lays its raft under the first layer: the layers are placed over
        // the raft's heights as where the stack holds them.
        const size_t raft = RaftLayerCount();
        // m_LayerPathParams is ordered by height, so its first entries are the raft layers. At
        // least one planned height above them is needed to go on.
        if (raft == 0 || m_LayerPathParams.size() <= raft) return base;
        const auto top = std::next(m_LayerPathParams.begin(), long(raft - 1));
        if (!(layers[first].m_dHeight > top->first)) return base;
        // With planned heights 0.3, 0.6, 0.9 and 1.2 and two raft layers, the raft's top is 0.6. A
        // first layer at 0.9 is then measured from 0.3 and not from its own height, which keeps
        // the room for the raft below it.
        base.dZ = m_LayerPathParams.begin()->first;
        raftTop = top->first;
    } else {
        if (above >= count) return base;
        // Steps down over empty layers to the highest one that prints. The loop has no limit of
        // its own and relies on a layer with paths below this index.
        size_t top = above - 1;
        while (layers[top].IsEmptyLayer()) --top;
        raftTop = layers[top].m_dHeight;
    }
    const double h = layers[above].m_dHeight;
    // The lookup compares doubles exactly, so it works only while layer heights and map keys are
    // the very same values; a height not found means no drop.
    const auto it = m_LayerPathParams.find(h);
    const auto next = m_LayerPathParams.upper_bound(raftTop);  // the layer just above the raft
    if (it == m_LayerPathParams.end() || it == m_LayerPathParams.begin() || next == m_LayerPathParams.end())
        return base;
    const double below = std::prev(it)->first;
    // Planned heights lie between the raft and the first printing layer only in this case;
    // otherwise that layer already sits right on the raft and nothing moves.
    if (below > raftTop) {
        // Down to where the layer just above the raft lies, as far over the
        // raft's top (the layers' own spacings differ under custom layer
        // heights).
        const bool sameGap = std::fabs((h - below) - (next->first - raftTop)) < 1e-9;
        // Raft top 0.6, planned heights 0.8, 1.0 and 1.2, first printing layer at 1.2: both gaps
        // are 0.2, so the drop is 1.0 - 0.6 = 0.4 and the layer lands at 0.8. With equal gaps the
        // two formulas agree to within 1e-9, so the choice only settles the rounding.
        base.dRaftTop = raftTop;
        base.dDrop = sameGap ? below - raftTop : h - next->first;
    }
    return base;
}

// Only heights above the raft's top are lowered; the raft itself stays. With a raft top of 0.6, a
// drop of 0.4 and from = 0.3, z = 1.2 gives 0.5 while z = 0.6 gives 0.3. The value of from is
// subtracted as it is, without a drop.
double DPU::TaskBase::Over(double z, double from) const
{
    double h = z - from;
    if (z > dRaftTop) h -= dDrop;
    return h;
}

// Bond-up comes from the layer's own settings and is added once, even if both conditions hold. A
// first layer outside the first group gets it only without a raft.
double DPU::TaskBase::LayerHeight(double z, const ParamTree& layer, bool firstGroup, bool firstLayer) const
{
    double h = Over(z, dZ);
    if (firstGroup || (firstLayer && !bRaft)) h += GetBondUP(layer);
    return h;
}

// Appends to the lists of info without clearing them, so it needs a fresh header; after an error
// the header is partly filled. The material selection in the tree is changed along the way and
// ends on the last extruder's material.
int DPU::SetTaskInfo(TaskJobInfo& info, const char* jobName, const char* userName, ParamTree& tree)
{
    SetTaskName(info.JobName, jobName);
    SetTaskName(info.UserName, userName);
    info.nTag = 0x123456;

    const int modelID = GetSetting(tree, kModelID);
    if (modelID < 1) {
        std::cout << "SetTaskInfo() Error:" << TASKGEN_ERR_PRINTER_MODEL
                  << "   The printer model ID must be positive!\n";
        return TASKGEN_ERR_PRINTER_MODEL;
    }
    // A model that belongs to a group lists the whole group, in the group's order.
    // SimulatePrintInfo takes the first entry as machine type, so that order matters.
    auto group = s_PrinterModelGroups.find(modelID);
    if (group != s_PrinterModelGroups.end())
        info.PrinterModels.insert(info.PrinterModels.end(), group->second.begin(), group->second.end());
    else
        info.PrinterModels.push_back(modelID);

    info.dNozzleDia = float(NozzleDiaFromText(GetSetting(tree, kE1Dia)));
    info.dLayerThick = float(GetSetting(tree, kSliceThick));
    info.dPathWidth = float(GetSetting(tree, kProfileWidth));
    info.nPrintMode = GetPrintMode(tree);
    info.dSpare = 0.0f;
    // Print time and the material usage below start at zero because InsertScanLayer2Task adds each
    // layer's share to them.
    info.dPrintTime = 0.0f;

    bool single = false;
    int first = 0;
    SelectedExtuder(tree, single, first);
    std::vector<_Point3<double>> offsets;
    GetExtruderOffset(tree, offsets);

    for (size_t i = 0; i < s_EMAT_DESC.size(); ++i) {
        const std::string name = GetSetting(tree, kExtruderMat[i]);
        // Every extruder's material is looked up, also that of an extruder not in use, so an
        // unknown name there refuses the task too.
        if (!SetCurMat(tree, name)) {
            std::cout << "SetTaskInfo() Error:" << TASKGEN_ERR_MATERIAL << "   The material of "
                      << s_EMAT_DESC[i] << " is not in the material list!\n";
            return TASKGEN_ERR_MATERIAL;
        }
        TaskMaterial m;
        FillMaterial(m, tree);
        info.Mats.push_back(m);
        info.MatUsage.push_back(0.0f);
        const _Point3<double>& o = offsets[std::min(i, offsets.size() - 1)];
        info.NozzleOffset.emplace_back(float(o.x), float(o.y), float(o.z));
    }
    // Done after the loop so that all materials have been checked first. The list keeps its
    // length, which SetTaskPrintParam relies on when it reads entry 1 as the support material.
    if (single && size_t(first) < info.Mats.size()) {
        const TaskMaterial m = info.Mats[size_t(first)];
        for (auto& r : info.Mats) r = m;
    }
    return TASKGEN_OK;
}

// Reads the settings in two passes, as the tree answers for the selected material: first the main
// material, then entry 1 of the header for support. The order of the blocks therefore matters. On
// an error p may be partly filled, and on success the tree is left on the second material.
int DPU::SetTaskPrintParam(PrintTaskParam& p, const TaskJobInfo& info, ParamTree& tree)
{
    ORV_ASSERT(!info.Mats.empty());
    bool single = false;
    int first = 0;
    SelectedExtuder(tree, single, first);
    const size_t m1 = std::min(size_t(first), info.Mats.size() - 1);
    if (!SetCurMatByID(tree, info.Mats[m1].nMatID)) {
        std::cout << "SetTaskPrintParam() Error:" << TASKGEN_ERR_MATERIAL
                  << "   Can't find the material by materi ID\n";
        return TASKGEN_ERR_MATERIAL;
    }
    p.dMatTemp = float(GetSetting(tree, kMatTemp));
    p.dPlatTemp = float(GetSetting(tree, kPlatformTemp, 49));
    p.dPlatTempAdjust = 0.0f;
    p.dProfileTempTune = float(GetSetting(tree, kProfileTempTune));
    p.dHatchTempTune = float(GetSetting(tree, kHatchTempTune));
    p.dSupportTempTune = float(GetSetting(tree, kSupportTempTune));
    p.dRaftTempTune = float(GetSetting(tree, kRaftTempTune));
    p.dMatSpeedRatio = float(GetSetting(tree, kMatSpeedRatio));
    const double d = GetSetting(tree, kMatDia);
    // The factor falls with the square of the filament diameter: 1.7 gives 10, 3.4 gives 2.5. The
    // diameter must not be zero.
    p.dFeedFactor = float(10 * (1.7 / d) * (1.7 / d));
    p.dXYSpeed = float(GetSetting(tree, kJumpSpeed));
    p.dZSpeed = float(GetSetting(tree, kJumpSpeed));
    p.dESpeed = float(GetSetting(tree, kRetractSpeed));
    p.dXYAcc = float(GetSetting(tree, kJumpAcc));
    p.dZAcc = float(GetSetting(tree, kJumpAcc));
    p.dEAcc = 10000.0f;
    p.dProfileExtrude = float(GetSetting(tree, kProfileExtrude));
    p.dInfillExtrude = float(GetSetting(tree, kInfillExtrude));
    p.dSupportExtrude = float(GetSetting(tree, kSupportExtrude));
    p.dRetractLength = float(GetSetting(tree, kRetractLength));
    p.dBottomExtrude = float(GetSetting(tree, kBottomExtrude, 0.8));
    // The joint size is a percentage of the profile width: 80 with a width of 0.4 gives 0.32.
    p.dJointWidth = float(GetSettingAsDouble(tree, kJointSize, 0.8) * 0.01 * GetSetting(tree, kProfileWidth));

    // Two entries are required even when one extruder prints; entry 1 is then a copy of the
    // material in use.
    if (info.Mats.size() < 2 || !SetCurMatByID(tree, info.Mats[1].nMatID)) {
        std::cout << "SetTaskPrintParam() Error:" << TASKGEN_ERR_MATERIAL
                  << "   Can't find the support material by materi ID\n";
        return TASKGEN_ERR_MATERIAL;
    }
    // The tuning is already included here, unlike in dMatTemp: 230 with a tuning of -5 gives 225.
    p.dSupMatTemp = float(GetSetting(tree, kMatTemp) + GetSetting(tree, kSupportTempTune));
    const float T = float(GetSetting(tree, kRaftThick));
    const float W = float(GetSetting(tree, kRaftWidth));
    p.dRaftThick = T;
    p.dRaftWidth = W;
    const int32_t space[2][4] = {{4, 4, 2, 2}, {8, 8, 2, 2}};
    // The thickness picks the row: 0.3 takes 8, 8, 2, 2 and 0.15 takes 4, 4, 2, 2.
    std::memcpy(p.nRaftSpace, space[T > 0.19f ? 1 : 0], sizeof p.nRaftSpace);
    const double B = GetSetting(tree, kRaftBaseExtrude);
    const double E = GetSetting(tree, kRaftExtrude);
    // The raft goes from base to normal extrusion over its layers. Width 0.5 and thickness 0.3
    // give F of about 1.5; with B = 2 and E = 1 the four values are about 3, 1.95, 1.5 and 1.5.
    const double F = double(W) * double(T) * 10;
    p.dRaftExtrude[0] = float(B * F);
    p.dRaftExtrude[1] = float(0.7 * (E * F) + 0.3 * (B * F));
    p.dRaftExtrude[2] = float(E * F);
    p.dRaftExtrude[3] = float(E * F);
    const double S0 = GetSetting(tree, kRaftBaseSpeed);
    const double S1 = GetSetting(tree, kRaftSpeed, 30);
    p.dRaftSpeed[0] = float(S0);
    // The second layer runs at the mean speed: 10 and 30 give 10, 20, 30, 30.
    p.dRaftSpeed[1] = float((S0 + S1) * 0.5);
    p.dRaftSpeed[2] = float(S1);
    p.dRaftSpeed[3] = float(S1);
    return TASKGEN_OK;
}

// Copies a task header into the engine's m_LayerTaskInfo. The check comes before the first write,
// so a refused header leaves the engine's data as it was.
int DPU::SetTaskInfo(const TaskJobInfo& info)
{
    const int nozzles = (info.nPrintMode & PRINTMODE_TWO_MATERIAL) ? 2 : 1;
    if (nozzles > int(info.Mats.size())) {
        std::cout << "SetTaskInfo() Error:" << TASKGEN_ERR_HEADER
                  << "   The task lists fewer materials than nozzles!\n";
        return TASKGEN_ERR_HEADER;
    }
    LayerTaskInfo& s = m_LayerTaskInfo;
    s.nVersion = info.nVersion;
    // The names are fixed-size arrays; strnlen stops at the array's end if no terminator is found.
    s.JobName.assign(info.JobName, strnlen(info.JobName, sizeof info.JobName));
    s.UserName.assign(info.UserName, strnlen(info.UserName, sizeof info.UserName));
    std::memcpy(s.nReserved, info.nReserved, sizeof s.nReserved);
    s.nTag = info.nTag;
    s.nPrintMode = int(info.nPrintMode);
    s.nLayerNum = info.nLayerNum;
    s.dLayerThick = info.dLayerThick;
    s.dPathWidth = info.dPathWidth;
    s.dSpare = info.dSpare;
    s.dPrintTime = info.dPrintTime;
    s.dNozzleDia = info.dNozzleDia;
    for (int k = 0; k < 2; ++k) {
        s.dSizeX[k] = info.dSizeX[k];
        s.dSizeY[k] = info.dSizeY[k];
        s.dSizeZ[k] = info.dSizeZ[k];
    }
    s.nNozzleNum = nozzles;
    s.PrinterTypes = info.PrinterTypes;
    s.PrinterModels = info.PrinterModels;
    // These two lists are filled by appending, so they are emptied first; otherwise a second call
    // would add to the materials of the previous header.
    s.MatNames.clear();
    s.MatIDs.clear();
    for (const TaskMaterial& m : info.Mats) {
        s.MatNames.emplace_back(m.Name, strnlen(m.Name, sizeof m.Name));
        s.MatIDs.push_back(m.nMatID);
    }
    s.MatUsage = info.MatUsage;
    return TASKGEN_OK;
}

// Fills the printer description from the settings alone. On an error the code is returned with the
// description only partly filled, and the tree's material selection is changed by the SetTaskInfo
// call.
int SimulatePrintInfo(tag_QMPrint& pr, ParamTree& tree)
{
    pr.Clear();
    for (double& f : pr.dAxisScale) f = 100.0;
    pr.nTimerFreq = 20000000;
    pr.dReserved[0] = pr.dReserved[1] = 1e10;

    pr.dNozzleDia = NozzleDiaFromText(GetSetting(tree, kE1Dia));
    const double ox = GetSetting(tree, kOriginX);
    const double oy = GetSetting(tree, kOriginY);
    // The plate runs from the origin over the build size: origin -100 and size 200 give -100 to
    // 100.
    pr.dPlatMinX = ox;
    pr.dPlatMaxX = ox + GetSetting(tree, kBuildSizeX);
    pr.dPlatMinY = oy;
    pr.dPlatMaxY = oy + GetSetting(tree, kBuildSizeY);
    pr.dBuildHeight = GetSetting(tree, kBuildSizeZ);
    pr.dHeightLimit = GetSetting(tree, kBuildSizeZ);
    pr.dHeightOffset = 0.0;

    // The scratch header is used only to resolve the printer model and the material IDs by the
    // same rules as a real task, then it is dropped.
    TaskJobInfo scratch;
    const int rc = DPU::SetTaskInfo(scratch, "simulate model name", "simulate user name", tree);
    if (rc < 0) return rc;
    std::snprintf(pr.ModelID, sizeof pr.ModelID, "%d",
                  scratch.PrinterTypes.empty() ? kDefaultPrinterType : scratch.PrinterTypes.front());
    pr.nMachineType = scratch.PrinterModels.empty() ? kFallbackMachineType : scratch.PrinterModels.front();
    if (!scratch.Mats.empty()) pr.nMat1ID = scratch.Mats[0].nMatID;
    if (scratch.Mats.size() > 1) pr.nMat2ID = scratch.Mats[1].nMatID;
    pr.dMat1Amount = pr.dMat2Amount = 1000.0;
    pr.dMat1Used = pr.dMat2Used = 0.0;

    // Counts the enable switches directly, so the result is 0 when no extruder is switched on.
    int nozzles = 0;
    for (const IntKey& key : kExtruderEnable)
        if (GetSetting(tree, key, 0) != 0) ++nozzles;
    pr.nNozzleNum = nozzles;

    // A flat 3 x 3 grid, so no height correction is described. The inverse cell sizes must stay
    // the reciprocals of the cell sizes (1 / 100 = 0.01), and the matrix must match nRows and
    // nCols.
    tag_ZCorrectGrid& g = pr.ZGrid;
    g.fOrgX = g.fOrgY = 0.0f;
    g.fCellX = g.fCellY = 100.0f;
    g.fInvCellX = g.fInvCellY = 0.01f;
    g.nRows = g.nCols = 3;
    g.Matrix.assign(3, std::vector<float>(3, 0.0f));
    g.nReserved2 = 4;
    g.fReserved3 = 0.25f;
    return TASKGEN_OK;
}
