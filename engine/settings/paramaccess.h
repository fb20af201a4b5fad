// Reading settings by display name with a default. The engine reads every
// setting through these; other subsystems use them too.
#pragma once

#include <string>

#include "settings/paramtree.h"

// Item getters: find the item by name and return its current value of that
// kind (false when it holds none for its current set). A name that no item
// has prints "Can't find int item: <name>" (double, string likewise) and
// returns false.
//
// Every notice of this file (and of the by-name setters of ParamTree) is
// printed once per name and kind of notice in the life of the process, or
// until ResetSettingNotices().
bool GetItemIntValue(const ParamTree& tree, const std::string& name, int& value);
bool GetItemDoubleValue(const ParamTree& tree, const std::string& name, double& value);
bool GetItemStrValue(const ParamTree& tree, const std::string& name, std::string& value);

// Defaulting getters: the current value, or, when the item holds no value of
// that kind, the notice " *** Can't find int parameter: <name>" (double, str
// likewise) on standard output and the default.
int GetIntParam(const ParamTree& tree, const std::string& name, int def);
double GetDoubleParam(const ParamTree& tree, const std::string& name, double def);
std::string GetStrParam(const ParamTree& tree, const std::string& name, const std::string& def);

// Forgets which names were reported, so the next read of each prints again.
void ResetSettingNotices();
// Prints text followed by name and a line feed, unless this text and name
// were printed before.
void SettingNoticeOnce(const char* text, const std::string& name);
