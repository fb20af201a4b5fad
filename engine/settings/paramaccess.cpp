#include "settings/paramaccess.h"

#include <iostream>
#include <mutex>
#include <set>
#include <string>

namespace {

// Names already reported, per kind of notice: a configuration that lacks an
// item is read thousands of times in a build (once per layer and path), and
// one line per name says all there is to say. Shared by every thread.
std::mutex s_NoticeMutex;
std::set<std::string> s_Noticed;

}  // namespace

void SettingNoticeOnce(const char* text, const std::string& name)
{
    std::string key(text);
    key += name;
    {
        std::lock_guard<std::mutex> lock(s_NoticeMutex);
        if (!s_Noticed.insert(std::move(key)).second) return;
    }
    std::cout << text << name << '\n';
}

namespace {

void NoticeOnce(const char* text, const std::string& name)
{
    SettingNoticeOnce(text, name);
}

// A missing item is reported like the missing value that follows from it;
// configurations come from files, so this is not treated as a fault.
const ParamItem* FindItem(const ParamTree& tree, const std::string& name, const char* what)
{
    const ParamItem* item = tree.GetItem(name);
    if (!item) NoticeOnce(what, name);
    return item;
}

}  // namespace

void ResetSettingNotices()
{
    std::lock_guard<std::mutex> lock(s_NoticeMutex);
    s_Noticed.clear();
}

bool GetItemIntValue(const ParamTree& tree, const std::string& name, int& value)
{
    const ParamItem* item = FindItem(tree, name, "Can't find int item: ");
    return item && item->GetCurIntValue(value);
}

bool GetItemDoubleValue(const ParamTree& tree, const std::string& name, double& value)
{
    const ParamItem* item = FindItem(tree, name, "Can't find double item: ");
    return item && item->GetCurDoubleValue(value);
}

bool GetItemStrValue(const ParamTree& tree, const std::string& name, std::string& value)
{
    const ParamItem* item = FindItem(tree, name, "Can't find string item: ");
    return item && item->GetCurStrValue(value);
}

int GetIntParam(const ParamTree& tree, const std::string& name, int def)
{
    int v = def;
    if (!GetItemIntValue(tree, name, v)) {
        NoticeOnce(" *** Can't find int parameter: ", name);
        return def;
    }
    return v;
}

double GetDoubleParam(const ParamTree& tree, const std::string& name, double def)
{
    double v = def;
    if (!GetItemDoubleValue(tree, name, v)) {
        NoticeOnce(" *** Can't find double parameter: ", name);
        return def;
    }
    return v;
}

std::string GetStrParam(const ParamTree& tree, const std::string& name, const std::string& def)
{
    std::string v = def;
    if (!GetItemStrValue(tree, name, v)) {
        NoticeOnce(" *** Can't find str parameter: ", name);
        return def;
    }
    return v;
}
