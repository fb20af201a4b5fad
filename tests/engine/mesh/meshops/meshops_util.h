// Meshes built by code and checks shared by the surface-operation tests.
#pragma once

#include <cmath>
#include <vector>

#include "mesh/cmesh.h"
#include "testmesh.h"

namespace meshops {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

using P3 = _Point3<double>;

using orvtest::AddBox;
using orvtest::AddTri;
using orvtest::BoxCorners;
using orvtest::BoxFacets;

// A welded box with topology; the vertex map is kept unless dealt.
inline CMesh MakeBox(P3 lo, P3 size, bool deal = true) {
    CMesh m;
    m.InitStorage(12);
    AddBox(m, lo, size);
    if (deal) m.DealFacets();
    else m.BuildTopology();
    return m;
}

inline P3 UnitNormal(const CMesh& m, size_t fi) {
    const CFacet& f = m.m_Facets[fi];
    const P3& a = m.m_Vertexes[f.m_VertexIdx[0]];
    P3 n = (m.m_Vertexes[f.m_VertexIdx[1]] - a).Cross(m.m_Vertexes[f.m_VertexIdx[2]] - a);
    return n.Normalize();
}

inline int OpenEdges(const CMesh& m) {
    int n = 0;
    for (const CFacet& f : m.m_Facets)
        for (int e = 0; e < 3; ++e) n += f.m_NeighborIdx[e] < 0;
    return n;
}

// Every edge linked and traversed once in each direction: a closed,
// consistently oriented shell.
inline bool ClosedAndOriented(const CMesh& m) {
    for (size_t i = 0; i < m.m_Facets.size(); ++i) {
        const CFacet& f = m.m_Facets[i];
        for (int e = 0; e < 3; ++e) {
            const int n = f.m_NeighborIdx[e];
            if (n < 0) return false;
            const CFacet& g = m.m_Facets[size_t(n)];
            const uint32_t a = f.m_VertexIdx[e], b = f.m_VertexIdx[(e + 1) % 3];
            bool opposite = false;
            for (int k = 0; k < 3; ++k)
                if (g.m_VertexIdx[k] == b && g.m_VertexIdx[(k + 1) % 3] == a) opposite = true;
            if (!opposite) return false;
        }
    }
    return true;
}

// Signed volume: positive when the facets face outward.
inline double SignedVolume(const CMesh& m) {
    double v = 0;
    for (const CFacet& f : m.m_Facets) {
        const P3& a = m.m_Vertexes[f.m_VertexIdx[0]];
        const P3& b = m.m_Vertexes[f.m_VertexIdx[1]];
        const P3& c = m.m_Vertexes[f.m_VertexIdx[2]];
        v += a.Dot(b.Cross(c));
    }
    return v / 6;
}

inline double MinZ(const CMesh& m) {
    double z = 1e300;
    for (const CFacet& f : m.m_Facets)
        for (uint32_t v : f.m_VertexIdx) z = std::min(z, m.m_Vertexes[v].z);
    return z;
}

inline double MaxZ(const CMesh& m) {
    double z = -1e300;
    for (const CFacet& f : m.m_Facets)
        for (uint32_t v : f.m_VertexIdx) z = std::max(z, m.m_Vertexes[v].z);
    return z;
}

}  // namespace meshops
