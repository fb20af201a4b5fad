/*
 * Builds the lookup tables at static initialisation, taking each setting name from its typed key
 * instead of repeating the text here. The per-extruder tables go through one helper that turns a
 * key array into strings; the group and flag tables are plain numbers. Lookups elsewhere then work
 * on ready-made strings.
 */
#include "settings/engine_names.h"

#include "settings/setting_keys.h"

namespace {

// The array reference fixes the length at MAX_EXTRUDERS, so a key array of another size fails to
// compile instead of giving a short table.
template <SettingKind K>
std::vector<std::string> Names(const SettingKey<K> (&keys)[MAX_EXTRUDERS])
{
    std::vector<std::string> names;
    for (const SettingKey<K>& k : keys) names.emplace_back(k.Name());
    return names;
}

}  // namespace

// The names come from the engine's key list, which is constant-initialised
// and so complete before these tables are built.
const std::vector<std::string> s_EENABLE_DESC = Names(kExtruderEnable);
const std::vector<std::string> s_EMAT_DESC = Names(kExtruderMat);
const std::vector<std::string> s_ESCALE_DESC = Names(kExtruderScale);
const std::vector<std::string> s_EOFFSETX_DESC = Names(kExtruderOffsetX);
const std::vector<std::string> s_EOFFSETY_DESC = Names(kExtruderOffsetY);
const std::vector<std::string> s_EOFFSETZ_DESC = Names(kExtruderOffsetZ);
const std::vector<std::string> s_ESWITCH_DESC = Names(kExtruderSwitch);

// A leader need not be in its own list, and a model may be in two: 10005 leads 10104 and 10105,
// yet 10005 and 10104 are also listed under 10112.
const std::map<int32_t, std::vector<int32_t>> s_PrinterModelGroups = {
    {10005, {10104, 10105}},
    {10110, {10001, 10002, 10006, 10102, 10007, 10008, 10107, 10108, 10109, 10110}},
    {10111, {10111}},
    {10112, {10003, 10005, 10103, 10104, 10112}},
    {10113, {10113}},
    {10114, {10114}},
    {10115, {10115}},
    {10116, {10116}},
    {10117, {10117}},
    {10118, {10118}},
};

const std::set<std::string> s_GlobalParams = {
    kChordError.Name(),    kSliceThick.Name(),     kCustomThick.Name(),      kMaxSliceThick.Name(),
    kThickRatio.Name(),    kLevelEnable.Name(),    kLevelAngle.Name(),       kTopLayers.Name(),
    kBottomLayers.Name(),  kMinLevelArea.Name(),   kSupportEnable.Name(),    kSupportLayers.Name(),
    kSupportAngle.Name(),  kMinSupportArea.Name(), kSupportDensity.Name(),   kSupportSmooth.Name(),
    kRaftEnable.Name(),    kRaftLayer.Name(),      kRaftThick.Name(),        kRaftExpand.Name(),
    kRaftMode.Name(),      kFirstLayerSpeed.Name(), kFirstLayerFeed.Name(),  kFirstLayerBrim.Name(),
    kFuseRadius.Name(),    kPreheat.Name(),        kAutoClose.Name(),
};

// Position is the meaning, so keep the order: index 2 gives 9.
const std::vector<int32_t> s_ProfileStartFlags = {1, 5, 9, 16, 32};

bool IsGlobalParam(const std::string& name)
{
    return s_GlobalParams.count(name) != 0;
}
