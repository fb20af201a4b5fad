// The shipped default configuration and number settings for the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "settings/paramtree.h"

namespace orvtest {

// Result of parsing the shipped default configuration (read once).
struct LoadedConf {
    ParamTree tree;
    int rc = 0;
};

inline const LoadedConf& LoadDefaultConf()
{
    static const LoadedConf s_Conf = [] {
        LoadedConf c;
        c.rc = c.tree.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf");
        return c;
    }();
    return s_Conf;
}

// The shipped default configuration; an empty tree when it cannot be read.
inline const ParamTree& DefaultConf() { return LoadDefaultConf().tree; }

// A number setting by item name.
struct Setting {
    std::string name;
    double value;
};

// Sets a number item whatever its kind; an unknown name fails the test.
inline void SetNumber(ParamTree& t, const std::string& name, double value)
{
    const ParamItem* item = static_cast<const ParamTree&>(t).GetItem(name);
    ASSERT_NE(item, nullptr) << name;
    if (item->Type == ParamType::Double)
        t.SetItemDoubleValue(name, value);
    else
        t.SetItemIntValue(name, int(value));
}

}  // namespace orvtest
