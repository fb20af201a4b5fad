// A small engine set up for the per-layer infill steps: per-height trees from
// the shipped configuration, the layer sets of a build, and helpers that put
// regions into them and read paths back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fill/FillRegion.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"
#include "testconf.h"

namespace infilltest {

using Pt = _Point2<long long>;

using Setting = orvtest::Setting;
using orvtest::DefaultConf;

// Sets a number item whatever its kind.
inline void Set(ParamTree& t, const std::string& name, double value) { orvtest::SetNumber(t, name, value); }

// Counter-clockwise rectangle (um), flagged as a region outline.
inline Contour Rect(long long x0, long long y0, long long x1, long long y1)
{
    Contour c;
    c.assign({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    c.m_nContourFlag = 0x80;
    return c;
}

// A square region of 20 mm.
inline const Contour kSquare = Rect(0, 0, 20000, 20000);

inline Contour Hole(long long x0, long long y0, long long x1, long long y1)
{
    Contour c = Rect(x0, y0, x1, y1);
    std::reverse(c.begin(), c.end());
    return c;
}

// Box of a mesh for the addition models (only its facets are looked at).
inline CMesh BoxMesh()
{
    using P3 = _Point3<double>;
    const P3 k0(0, 0, 0), k1(1, 0, 0), k2(1, 1, 0), k4(0, 0, 1);
    CMesh m;
    m.InitStorage(4);
    const P3 tris[4][3] = {{k0, k2, k1}, {k0, k1, k4}, {k1, k2, k4}, {k2, k0, k4}};
    for (const auto& t : tris) m.AddFacet(t);
    m.DealFacets();
    return m;
}

struct Rig {
    DPU dpu;

    // Layers 0.2 mm apart; every tree gets the settings; infill lines run
    // along x on every layer unless the settings say otherwise.
    Rig(int layers, const std::vector<Setting>& settings)
    {
        ParamTree t = DefaultConf();
        const std::vector<Setting> base = {{"Slice Thick", 0.2},   {"Layer Thick", 0.2},
                                           {"Fill Hatch Angle", 0}, {"Angle Increase", 0},
                                           {"Extruder 1", 1},       {"Extruder 2", 0},
                                           {"Extruder 3", 0},       {"Hatch Profile", 0},
                                           {"Fill Increase", 0}};
        for (const Setting& s : base) Set(t, s.name, s.value);
        t.SetItemStrValue("Custom Angle", "");
        for (const Setting& s : settings) Set(t, s.name, s.value);
        for (int i = 0; i < layers; ++i) dpu.m_LayerPathParams.emplace(0.2 * (i + 1), t);
        dpu.m_dChordError = 0.01;
        dpu.m_nLevelEnable = 1;
        dpu.ResetLayerData();
    }

    ParamTree& Tree(std::size_t n) { return std::next(dpu.m_LayerPathParams.begin(), long(n))->second; }
    CLayer& At(const std::string& set, std::size_t n) { return dpu.LayerSet(set)[n]; }

    // The region inside the shells of layer n, also taken as its cleaned
    // slice (what the layer above stands on).
    void Region(std::size_t n, const std::vector<Contour>& cs, int type = -1)
    {
        const std::string all = type < 0 ? std::string(LMN_Hatch_AllRegion) : AdditionLayers(LMN_Hatch_AllRegion, type);
        const std::string pre = type < 0 ? std::string(LMN_Preprocess) : AdditionLayers(LMN_Preprocess, type);
        At(all, n).m_Contours = cs;
        At(pre, n).m_Contours = cs;
    }
    void Level(std::size_t n, const std::vector<Contour>& cs, int type = -1)
    {
        const std::string set = type < 0 ? std::string(LMN_Hatch_LevelRegion) : AdditionLayers(LMN_Hatch_LevelRegion, type);
        At(set, n).m_Contours = cs;
    }
    void AddAddition(int type) { dpu.m_AdditionMeshes[type] = BoxMesh(); }
    // A region sub-model with one layer per height, holding cs at layer n.
    void AddSubModel(int type, std::size_t n, const std::vector<Contour>& cs)
    {
        SubModel sub;
        sub.subType = type;
        for (const auto& hp : dpu.m_LayerPathParams) {
            sub.layers.emplace_back();
            sub.layers.back().m_dHeight = hp.first;
        }
        sub.layers[n].m_Contours = cs;
        dpu.m_SubModels.push_back(std::move(sub));
    }
};

// Paths of a layer with that ID (all when id is -1).
inline std::vector<Contour> Paths(const CLayer& l, int id = -1)
{
    std::vector<Contour> out;
    for (const Contour& c : l.m_Contours)
        if (id == -1 || c.m_nContourID == id) out.push_back(c);
    return out;
}

inline std::set<int> Ids(const CLayer& l)
{
    std::set<int> ids;
    for (const Contour& c : l.m_Contours) ids.insert(c.m_nContourID);
    return ids;
}

// Distinct y of the horizontal pieces longer than minLen (um).
inline std::vector<long long> RowYs(const std::vector<Contour>& paths, long long minLen = 500)
{
    std::set<long long> ys;
    for (const Contour& c : paths)
        for (std::size_t i = 0; i + 1 < c.size(); ++i)
            if (c[i].y == c[i + 1].y && std::llabs(c[i].x - c[i + 1].x) > minLen) ys.insert(c[i].y);
    return std::vector<long long>(ys.begin(), ys.end());
}

inline _BoundBox2 Box(const std::vector<Contour>& cs)
{
    _BoundBox2 b;
    for (const Contour& c : cs)
        for (const Pt& p : c) b.Add(p);
    return b;
}

// Net area of a region layer (mm^2).
inline double Area(const CLayer& l)
{
    double a = 0;
    for (Contour c : l.m_Contours) a += c.GetArea_Double(true);
    return a;
}

}  // namespace infilltest
