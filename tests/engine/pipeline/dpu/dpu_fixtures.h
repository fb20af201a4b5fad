// Fixtures of the engine tests: box meshes built by code and the shipped
// default configuration.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"
#include "testconf.h"

namespace dputest {

using P3 = _Point3<double>;

// Closed box from lo to hi, facets counter-clockwise seen from outside,
// welded and with topology.
inline CMesh MakeBox(P3 lo, P3 hi, int entityId = -1)
{
    const P3 k0(lo.x, lo.y, lo.z), k1(hi.x, lo.y, lo.z), k2(hi.x, hi.y, lo.z), k3(lo.x, hi.y, lo.z);
    const P3 k4(lo.x, lo.y, hi.z), k5(hi.x, lo.y, hi.z), k6(hi.x, hi.y, hi.z), k7(lo.x, hi.y, hi.z);
    const P3 tris[12][3] = {{k0, k2, k1}, {k0, k3, k2}, {k4, k5, k6}, {k4, k6, k7},
                            {k5, k4, k0}, {k5, k0, k1}, {k3, k7, k6}, {k3, k6, k2},
                            {k0, k7, k3}, {k0, k4, k7}, {k1, k2, k6}, {k1, k6, k5}};
    CMesh m;
    m.InitStorage(12);
    for (const auto& t : tris) m.AddFacet(t);
    m.DealFacets();
    m.CalcBoundBox();
    m.m_nEntityID = entityId;
    return m;
}

using orvtest::DefaultConf;
using Setting = orvtest::Setting;

// The default configuration with the given values set.
inline ParamTree Conf(const std::vector<Setting>& settings)
{
    ParamTree t = DefaultConf();
    for (const Setting& s : settings) orvtest::SetNumber(t, s.name, s.value);
    return t;
}

// Heights of the engine's per-height trees in ascending order.
inline std::vector<double> Heights(const DPU& dpu)
{
    std::vector<double> h;
    for (const auto& kv : dpu.m_LayerPathParams) h.push_back(kv.first);
    return h;
}

inline double LayerThick(const ParamTree& t)
{
    return GetDoubleParam(t, "Layer Thick", -1);
}

}  // namespace dputest
