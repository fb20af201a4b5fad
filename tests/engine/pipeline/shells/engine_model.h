// A model with sub-models built through the engine step by step, and
// measures of the resulting layers.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../dpu/dpu_fixtures.h"

namespace shelltest {

using dputest::Conf;
using dputest::MakeBox;
using dputest::P3;
using dputest::Setting;

// Uniform 0.2 mm layers starting at 0.2, no supports and no raft.
inline std::vector<Setting> Plain(std::vector<Setting> more = {})
{
    std::vector<Setting> s = {{"Slice Thick", 0.2}, {"Max Slice Thick", 0.2}, {"Thick Ratio", 1.0},
                              {"Support Enable", 0}, {"Raft Enable", 0}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

struct Model {
    CMesh mesh;
    DPU dpu;
    int nNextID = 1;

    explicit Model(CMesh m) : mesh(std::move(m)) {}

    void Add(const CMesh& m, SubModelType type)
    {
        dpu.AddSubModel(m, "sub", 1000 + nNextID++, type, 0);
    }
    // Makes the layer heights; call after adding the sub-models.
    void Init(const std::vector<Setting>& settings)
    {
        ASSERT_EQ(dpu.SliceInit(&mesh, Conf(settings), {}), 0);
    }
    // Puts values into every per-height tree after the settings check, as
    // the engine's own steps could: for the guards of the per-layer steps
    // against values the check refuses.
    void Force(const std::vector<Setting>& settings)
    {
        for (auto& kv : dpu.m_LayerPathParams)
            for (const Setting& s : settings) orvtest::SetNumber(kv.second, s.name, s.value);
    }
    int Run(BuildStep last, AlgorithmVer ver = ALGVER_2) { return dpu.BuildModelPath(ver, last, 0); }
    CLayers& Set(const std::string& name) { return dpu.m_LayerData.at(name); }
    CLayers& Set(const std::string& base, int type) { return Set(AdditionLayers(base, type)); }
    // Index of the layer at height h.
    size_t At(double h) const
    {
        size_t i = 0;
        for (const auto& kv : dpu.m_LayerPathParams) {
            if (std::fabs(kv.first - h) < 1e-6) return i;
            ++i;
        }
        ADD_FAILURE() << "no layer at " << h;
        return 0;
    }
};

// Box of a layer's points in micrometres.
struct Box {
    long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN;
};

inline Box BoxOf(const Contour& c)
{
    Box b;
    for (const auto& p : c) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

inline Box BoxOf(const CLayer& l)
{
    Box b;
    for (const Contour& c : l.m_Contours) {
        const Box k = BoxOf(c);
        b.x0 = std::min(b.x0, k.x0);
        b.y0 = std::min(b.y0, k.y0);
        b.x1 = std::max(b.x1, k.x1);
        b.y1 = std::max(b.y1, k.y1);
    }
    return b;
}

// Summed signed area of the closed contours (mm^2).
inline double AreaOf(const CLayer& l)
{
    double a = 0;
    for (Contour c : l.m_Contours)
        if (c.IsClosed()) a += c.GetArea_Double(true);
    return a;
}

inline Contour Square(long long x0, long long y0, long long x1, long long y1)
{
    Contour c;
    c.push_back({x0, y0});
    c.push_back({x1, y0});
    c.push_back({x1, y1});
    c.push_back({x0, y1});
    c.push_back({x0, y0});
    return c;
}

}  // namespace shelltest
