#include "settings/engine_names.h"

const std::vector<std::string> s_EENABLE_DESC = {"Extruder 1", "Extruder 2", "Extruder 3"};
const std::vector<std::string> s_EMAT_DESC = {"E1 Mat", "E2 Mat", "E3 Mat"};
const std::vector<std::string> s_ESCALE_DESC = {"E1 Scale", "E2 Scale", "E3 Scale"};
const std::vector<std::string> s_EOFFSETX_DESC = {"E1 Offset X", "E2 Offset X", "E3 Offset X"};
const std::vector<std::string> s_EOFFSETY_DESC = {"E1 Offset Y", "E2 Offset Y", "E3 Offset Y"};
const std::vector<std::string> s_EOFFSETZ_DESC = {"E1 Offset Z", "E2 Offset Z", "E3 Offset Z"};
const std::vector<std::string> s_ESWITCH_DESC = {"E1 Switch", "E2 Switch", "E3 Switch"};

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
    "Chord Error",      "Slice Thick",     "Custom Thick",      "Max Slice Thick",
    "Thick Ratio",      "Level Enable",    "Level Angle",       "Top Layers",
    "Bottom Layers",    "Min Level Area",  "Support Enable",    "Support Layers",
    "Support Angle",    "Min Support Area", "Support Density",  "Support Smooth",
    "Raft Enable",      "Raft Layer",      "Raft Thick",        "Raft Expand",
    "Raft Mode",        "First Layer Speed", "First Layer Feed", "First Layer Brim",
    "Fuse Radius",      "Preheat",         "Auto Close",
};

const std::vector<int32_t> s_ProfileStartFlags = {1, 5, 9, 16, 32};

bool IsGlobalParam(const std::string& name)
{
    return s_GlobalParams.count(name) != 0;
}
