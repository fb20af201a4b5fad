// Checks shared by the shape and tower tests.
#pragma once

#include "mesh/cmesh.h"

// True when every edge of every facet has a neighbour.
inline bool IsClosed(const CMesh& m)
{
    for (const CFacet& f : m.m_Facets)
        for (int e = 0; e < 3; ++e)
            if (f.m_NeighborIdx[e] < 0)
                return false;
    return true;
}

// Six times the signed volume: positive when the facets face outward.
inline double SignedVolume6(const CMesh& m)
{
    double v = 0;
    for (const CFacet& f : m.m_Facets) {
        const _Point3<double>& a = m.m_Vertexes[f.m_VertexIdx[0]];
        const _Point3<double>& b = m.m_Vertexes[f.m_VertexIdx[1]];
        const _Point3<double>& c = m.m_Vertexes[f.m_VertexIdx[2]];
        v += a.Dot(b.Cross(c));
    }
    return v;
}

// Every edge used once in each direction: closed and consistently oriented.
inline bool EdgesPaired(const CMesh& m)
{
    for (size_t i = 0; i < m.m_Facets.size(); ++i) {
        const CFacet& f = m.m_Facets[i];
        for (int e = 0; e < 3; ++e) {
            const int n = f.m_NeighborIdx[e];
            if (n < 0)
                return false;
            const CFacet& g = m.m_Facets[size_t(n)];
            const uint32_t a = f.m_VertexIdx[e], b = f.m_VertexIdx[(e + 1) % 3];
            bool opposite = false;
            for (int k = 0; k < 3; ++k)
                if (g.m_VertexIdx[k] == b && g.m_VertexIdx[(k + 1) % 3] == a)
                    opposite = true;
            if (!opposite)
                return false;
        }
    }
    return true;
}
