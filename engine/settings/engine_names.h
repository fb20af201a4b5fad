// The engine's static name tables: per-extruder setting names, printer-model
// groups, whole-model setting names and the contour start flags. Built before
// main and never changed, so readers need no lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

constexpr int MAX_EXTRUDERS = 3;

// Entry n names the setting of extruder n + 1.
extern const std::vector<std::string> s_EENABLE_DESC;    // "Extruder 1" ...
extern const std::vector<std::string> s_EMAT_DESC;       // "E1 Mat" ...
extern const std::vector<std::string> s_ESCALE_DESC;     // "E1 Scale" ...
extern const std::vector<std::string> s_EOFFSETX_DESC;   // "E1 Offset X" ...
extern const std::vector<std::string> s_EOFFSETY_DESC;
extern const std::vector<std::string> s_EOFFSETZ_DESC;
extern const std::vector<std::string> s_ESWITCH_DESC;    // "E1 Switch" ...

// Printer model ID of a group leader -> the model IDs sharing its settings.
extern const std::map<int32_t, std::vector<int32_t>> s_PrinterModelGroups;

// Settings that apply to a whole model and cannot differ between Z ranges.
extern const std::set<std::string> s_GlobalParams;

// Start word of the path-planning flags, indexed by "Profile Start".
extern const std::vector<int32_t> s_ProfileStartFlags;

// True exactly when name is in s_GlobalParams (case-sensitive).
bool IsGlobalParam(const std::string& name);
