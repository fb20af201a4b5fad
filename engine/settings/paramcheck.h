// The check of a print configuration before a build: every number setting is
// compared with the item of the same name in the shipped default
// configuration (Data/default.conf, built into the engine), which declares
// its default and its range.
//
// - A value that is no number (empty, "nan", "abc", a number beyond the
//   double range) takes the shipped default; one line names the setting.
//   So does a number with a fraction in an integer setting, which the line
//   calls not a whole number.
// - A number outside the declared range (or, for a list, an index that
//   names no option) refuses the configuration; one line names the
//   setting, its value and its range. An integer setting's number beyond
//   the 32-bit range is one of them, named as the file gives it.
// Items the configuration lacks are left to the defaulting getters.
#pragma once

#include <string>
#include <vector>

#include "settings/paramtree.h"

// Result of a refused configuration (same value as DPU_ERR_SETTING).
constexpr int SETTINGS_ERR_RANGE = -5;

// The shipped default configuration, parsed once on first use.
const ParamTree& ShippedSettings();

// Checks tree as above, replacing unreadable values by their defaults in
// tree. Returns 0, or SETTINGS_ERR_RANGE when a value lies outside its
// range. Every line is printed on standard output and, when lines is given,
// appended to it.
int CheckSettings(ParamTree& tree, std::vector<std::string>* lines = nullptr);

// The check of a configuration that comes in from a file (an imported or
// opened configuration, one merged into the edited one): CheckSettings, and
// then the IDs ("Mat ID", "Model ID") of every value set, not only the
// current one, each a whole number inside its range. An ID takes no
// default: one that is no number would become the ID of another material.
// Returns 0 with tree ready to be taken (unreadable values replaced by their
// defaults, as the check does), or SETTINGS_ERR_RANGE with tree unchanged;
// the lines go to lines as CheckSettings gives them.
int CheckIncomingSettings(ParamTree& tree, std::vector<std::string>* lines = nullptr);
// The lines as one text, for the message of a refused file.
std::string SettingsLinesText(const std::vector<std::string>& lines);

// Whether v is a whole number inside the range the shipped configuration
// declares for the integer setting `name` (the IDs "Mat ID" and "Model ID":
// 1 to 2147483647); false for a setting without one. The range goes to lo
// and hi when given. Doors through which IDs come in check them with it.
bool InShippedRange(const std::string& name, double v, double* lo = nullptr, double* hi = nullptr);
// The text of a number as the check's lines give it ("2147483648", "1.5").
std::string SettingNumberText(double v);
