/*
 * Reads typed settings from a parameter tree by name, in two layers. The GetItem functions report
 * success as a bool and leave the fallback to the caller, while the GetParam functions build on
 * them and return the given default on failure. Failures are printed to standard output and do not
 * stop the program.
 */
#include "paramaccess.h"

#include <iostream>

namespace {

// A missing item is reported like the missing value that follows from it;
// configurations come from files, so this is not treated as a fault.
const ParamItem* FindItem(const ParamTree& tree, const std::string& name, const char* what)
{
    const ParamItem* item = tree.GetItem(name);
    if (!item) std::cout << "Can't find " << what << " item: " << name << '\n';
    return item;
}

}  // namespace

bool GetItemIntValue(const ParamTree& tree, const std::string& name, int& value)
{
    const ParamItem* item = FindItem(tree, name, "int");
    return item && item->GetCurIntValue(value);
}

bool GetItemDoubleValue(const ParamTree& tree, const std::string& name, double& value)
{
    const ParamItem* item = FindItem(tree, name, "double");
    return item && item->GetCurDoubleValue(value);
}

bool GetItemStrValue(const ParamTree& tree, const std::string& name, std::string& value)
{
    const ParamItem* item = FindItem(tree, name, "string");
    return item && item->GetCurStrValue(value);
}

// A missing item prints two lines, one from FindItem and one here; an item whose value cannot be
// read gets the line here.
int GetIntParam(const ParamTree& tree, const std::string& name, int def)
{
    int v = def;
    if (!GetItemIntValue(tree, name, v)) {
        std::cout << " *** Can't find int parameter: " << name << '\n';
        // Returns def itself, so the result does not depend on what a failed read left in v.
        return def;
    }
    return v;
}

double GetDoubleParam(const ParamTree& tree, const std::string& name, double def)
{
    double v = def;
    if (!GetItemDoubleValue(tree, name, v)) {
        std::cout << " *** Can't find double parameter: " << name << '\n';
        return def;
    }
    return v;
}

std::string GetStrParam(const ParamTree& tree, const std::string& name, const std::string& def)
{
    std::string v = def;
    if (!GetItemStrValue(tree, name, v)) {
        std::cout << " *** Can't find str parameter: " << name << '\n';
        return def;
    }
    return v;
}
