// Reading settings by display name with a default. The engine reads every
// setting through the keys of settings/setting_keys.h, which read through
// these; other subsystems use them directly. In engine sources outside
// settings/ they are a compile error (ORV_BY_NAME, paramtree.h).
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
ORV_BY_NAME bool GetItemIntValue(const ParamTree& tree, const std::string& name, int& value);
ORV_BY_NAME bool GetItemDoubleValue(const ParamTree& tree, const std::string& name, double& value);
ORV_BY_NAME bool GetItemStrValue(const ParamTree& tree, const std::string& name, std::string& value);

// Defaulting getters: the current value, or, when the item holds no value of
// that kind, the notice " *** Can't find int parameter: <name>" (double, str
// likewise) on standard output and the default.
ORV_BY_NAME int GetIntParam(const ParamTree& tree, const std::string& name, int def);
ORV_BY_NAME double GetDoubleParam(const ParamTree& tree, const std::string& name, double def);
ORV_BY_NAME std::string GetStrParam(const ParamTree& tree, const std::string& name,
                                    const std::string& def);

// Forgets which names were reported, so the next read of each prints again.
void ResetSettingNotices();
// Prints text followed by name and a line feed, unless this text and name
// were printed before.
void SettingNoticeOnce(const char* text, const std::string& name);
