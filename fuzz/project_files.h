// The folder the project target loads its inputs in: the files a project
// description may name (two meshes and three small configurations), made by
// the same code for the target and for its seeds.
#pragma once

#include <cstdio>
#include <string>

#include "mesh/cmesh.h"
#include "testmesh.h"

namespace orvfuzz {

// A small configuration: a few settings of the slice section, in the form
// the program writes.
inline std::string SmallConfig(double thick, int walls)
{
    char buf[1024];
    std::snprintf(buf, sizeof(buf), R"({
    "1": {
        "Slice": {"Desc": "Slice Settings", "Type": "0", "Prior": "0", "Inherit": "0", "Link": "1", "Ver": "330"},
        "SubItems": [
            {"Slice Thick": {"Desc": "Slice Thick", "Type": "3", "Prior": "3", "Inherit": "5", "Link": "1",
                             "float": ["%f"], "Range": {"min": "0.05", "max": "0.6"}}},
            {"Profile Number": {"Desc": "Profile Number", "Type": "2", "Prior": "0", "Inherit": "0", "Link": "0",
                                "integer": ["%d"], "Range": {"min": "0", "max": "20"}}}
        ]
    }
}
)",
                  thick, walls);
    return buf;
}

inline bool WriteText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// part.orv3 (a 10 mm cube), tower.stl (a tall block), general.cfg,
// main.cfg and sub.cfg.
inline bool WriteProjectFolder(const std::string& dir)
{
    CMesh part;
    part.InitStorage(12);
    orvtest::AddBox(part, orvtest::P3(0, 0, 0), orvtest::P3(10, 10, 10));
    part.DealFacets();
    CMesh tower;
    tower.InitStorage(12);
    orvtest::AddBox(tower, orvtest::P3(-20, 0, 0), orvtest::P3(5, 5, 12));
    tower.DealFacets();
    return part.SaveORV3(dir + "/part.orv3", std::string()) == 0 && tower.SaveSTL(dir + "/tower.stl") == 0 &&
           WriteText(dir + "/general.cfg", SmallConfig(0.2, 3)) && WriteText(dir + "/main.cfg", SmallConfig(0.15, 2)) &&
           WriteText(dir + "/sub.cfg", SmallConfig(0.3, 4));
}

// A project description naming those files: two models, the first with the
// tower as a sub-model and a sub-configuration.
inline std::string ProjectText()
{
    return R"({
    "config_general": "general.cfg",
    "entities": [
        {
            "config_main": "main.cfg",
            "config_main_blink": false,
            "config_subs": [{"blink": true, "idx": 1, "subcfg": "sub.cfg", "z0": 1.5, "z1": 3}],
            "mesh_main": "part.orv3",
            "mesh_subs": [{"subFlag": -123, "subName": "tower.stl", "subType": 14}]
        },
        {
            "config_main": "main.cfg",
            "config_main_blink": true,
            "config_subs": [],
            "mesh_main": "part.orv3",
            "mesh_subs": []
        }
    ]
}
)";
}

}  // namespace orvfuzz
