// Meshes built by code and checks shared by the surface-operation tests.
#pragma once

#include <cmath>
#include <vector>

#include "cmesh.h"

namespace meshops {

using P3 = _Point3<double>;

// Corner indexes of an axis-aligned box, counter-clockwise seen from outside.
// Corners: 0 (0,0,0) 1 (x,0,0) 2 (x,y,0) 3 (0,y,0), 4..7 the same at z.
inline const int (&BoxFacets())[12][3] {
    static const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                 {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    return f;
}

inline std::vector<P3> BoxCorners(P3 lo, P3 size) {
    std::vector<P3> c;
    for (int i = 0; i < 8; ++i) {
        const int b = i & 3;
        c.push_back(lo + P3((b == 1 || b == 2) ? size.x : 0, b >= 2 ? size.y : 0, i >= 4 ? size.z : 0));
    }
    return c;
}

inline void AddTri(CMesh& m, const P3& a, const P3& b, const P3& c) {
    const P3 p[3] = {a, b, c};
    m.AddFacet(p);
}

inline void AddBox(CMesh& m, P3 lo, P3 size) {
    const std::vector<P3> c = BoxCorners(lo, size);
    for (const auto& f : BoxFacets()) AddTri(m, c[f[0]], c[f[1]], c[f[2]]);
}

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
