// Reading settings by display name with a default. The engine reads every
// setting through these; other subsystems use them too.
#pragma once

#include <string>

#include "paramtree.h"

// Item getters: find the item by name and return its current value of that
// kind (false when it holds none for its current set). A name that no item
// has prints "Can't find int item: <name>" (double, string likewise) and
// returns false.
bool GetItemIntValue(const ParamTree& tree, const std::string& name, int& value);
bool GetItemDoubleValue(const ParamTree& tree, const std::string& name, double& value);
bool GetItemStrValue(const ParamTree& tree, const std::string& name, std::string& value);

// Defaulting getters: the current value, or, when the item holds no value of
// that kind, the notice " *** Can't find int parameter: <name>" (double, str
// likewise) on standard output and the default.
int GetIntParam(const ParamTree& tree, const std::string& name, int def);
double GetDoubleParam(const ParamTree& tree, const std::string& name, double def);
std::string GetStrParam(const ParamTree& tree, const std::string& name, const std::string& def);
