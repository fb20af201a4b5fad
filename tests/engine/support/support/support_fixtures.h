// Meshes and layers built by code for the support tests.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "mesh/cmesh.h"
#include "slice/path.h"
#include "testmesh.h"

namespace suptest {

using P3 = _Point3<double>;

inline void Tri(CMesh& m, const P3& a, const P3& b, const P3& c) {
    const P3 p[3] = {a, b, c};
    m.AddFacet(p);
}

// A closed slab over the rectangle [x0, x0 + nx cx] x [y0, y0 + ny cy]: its
// underside is a grid of nx x ny cells (two facets each, facing down) at the
// height zb(x, y), its top the same grid flat at z1, and side walls join the
// two along the boundary.
inline void AddSlab(CMesh& m, double x0, double y0, int nx, int ny, double cx, double cy,
                    const std::function<double(double, double)>& zb, double z1) {
    auto B = [&](int i, int j) {
        const double x = x0 + i * cx, y = y0 + j * cy;
        return P3(x, y, zb(x, y));
    };
    auto T = [&](int i, int j) { return P3(x0 + i * cx, y0 + j * cy, z1); };
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            Tri(m, B(i, j), B(i + 1, j + 1), B(i + 1, j));
            Tri(m, B(i, j), B(i, j + 1), B(i + 1, j + 1));
            Tri(m, T(i, j), T(i + 1, j), T(i + 1, j + 1));
            Tri(m, T(i, j), T(i + 1, j + 1), T(i, j + 1));
        }
    // Boundary counter-clockwise seen from above.
    std::vector<std::pair<int, int>> ring;
    for (int i = 0; i < nx; ++i) ring.push_back({i, 0});
    for (int j = 0; j < ny; ++j) ring.push_back({nx, j});
    for (int i = nx; i > 0; --i) ring.push_back({i, ny});
    for (int j = ny; j > 0; --j) ring.push_back({0, j});
    for (size_t k = 0; k < ring.size(); ++k) {
        const auto a = ring[k], b = ring[(k + 1) % ring.size()];
        Tri(m, B(a.first, a.second), B(b.first, b.second), T(b.first, b.second));
        Tri(m, B(a.first, a.second), T(b.first, b.second), T(a.first, a.second));
    }
}

// A flat floating slab from z0 to z1.
inline void AddFlatSlab(CMesh& m, double x0, double y0, int nx, int ny, double cx, double cy, double z0,
                        double z1) {
    AddSlab(m, x0, y0, nx, ny, cx, cy, [z0](double, double) { return z0; }, z1);
}

inline void Finish(CMesh& m) { m.BuildTopology(); }

// A closed upside-down roof lying along x: its ridge (the bottom edge) runs
// from (0, 0, 0) to (n d, 0, 0) with a vertex every d mm; both long faces
// slope up at 60 degrees (facing down at -30), the top is flat at z = 3.46.
inline CMesh Keel(int n, double d) {
    CMesh m;
    m.InitStorage(unsigned(8 * n + 10));
    const double h = 3.46;
    auto b = [&](int i) { return P3(i * d, 0, 0); };
    auto l = [&](int i) { return P3(i * d, -2, h); };
    auto r = [&](int i) { return P3(i * d, 2, h); };
    for (int i = 0; i < n; ++i) {
        Tri(m, b(i), b(i + 1), l(i + 1));
        Tri(m, b(i), l(i + 1), l(i));
        Tri(m, b(i + 1), b(i), r(i));
        Tri(m, b(i + 1), r(i), r(i + 1));
        Tri(m, l(i), r(i + 1), r(i));
        Tri(m, l(i), l(i + 1), r(i + 1));
    }
    Tri(m, b(0), l(0), r(0));
    Tri(m, b(n), r(n), l(n));
    m.BuildTopology();
    return m;
}

using orvtest::TipDownCone;

// Every facet linked across all three edges to a facet that runs the edge
// the other way: a closed, consistently oriented shell.
inline bool ClosedAndOriented(const CMesh& m) {
    if (m.Facets().empty()) return false;
    for (const CFacet& f : m.Facets()) {
        for (int e = 0; e < 3; ++e) {
            const int n = f.m_NeighborIdx[e];
            if (n < 0) return false;
            const CFacet& g = m.Facets()[size_t(n)];
            const uint32_t a = f.m_VertexIdx[e], b = f.m_VertexIdx[(e + 1) % 3];
            bool opposite = false;
            for (int k = 0; k < 3; ++k)
                if (g.m_VertexIdx[k] == b && g.m_VertexIdx[(k + 1) % 3] == a) opposite = true;
            if (!opposite) return false;
        }
    }
    return true;
}

// Positive when the facets face outward.
inline double SignedVolume(const CMesh& m) {
    double v = 0;
    for (const CFacet& f : m.Facets()) {
        const P3& a = m.Vertexes()[f.m_VertexIdx[0]];
        const P3& b = m.Vertexes()[f.m_VertexIdx[1]];
        const P3& c = m.Vertexes()[f.m_VertexIdx[2]];
        v += a.Dot(b.Cross(c));
    }
    return v / 6;
}

// Box of the vertexes that facets use.
inline _BoundBox3 UsedBox(const CMesh& m) {
    _BoundBox3 b;
    for (const CFacet& f : m.Facets())
        for (uint32_t v : f.m_VertexIdx) b.Add(m.Vertexes()[v]);
    return b;
}

// A closed axis-aligned rectangle in micrometres, counter-clockwise.
inline Contour Rect(long long x0, long long y0, long long x1, long long y1) {
    Contour c;
    c.assign({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    return c;
}

inline CLayer LayerAt(double h, std::vector<Contour> cs = {}) {
    CLayer l;
    l.m_dHeight = h;
    l.m_Contours = std::move(cs);
    return l;
}

// Sum of the absolute areas (mm^2) of a layer's closed contours.
inline double AbsArea(const CLayer& l) {
    double a = 0;
    for (const Contour& c : l.m_Contours) {
        if (c.size() < 3) continue;
        double s = 0;
        for (size_t i = 0; i + 1 < c.size(); ++i) s += double(c[i].x) * c[i + 1].y - double(c[i + 1].x) * c[i].y;
        s += double(c.back().x) * c.front().y - double(c.front().x) * c.back().y;
        a += std::fabs(s) / 2e6;
    }
    return a;
}

// Signed area (mm^2) of a layer: holes count negative.
inline double SignedArea(const CLayer& l) {
    double a = 0;
    for (const Contour& c : l.m_Contours) {
        if (c.size() < 3) continue;
        double s = 0;
        for (size_t i = 0; i + 1 < c.size(); ++i) s += double(c[i].x) * c[i + 1].y - double(c[i + 1].x) * c[i].y;
        s += double(c.back().x) * c.front().y - double(c.front().x) * c.back().y;
        a += s / 2e6;
    }
    return a;
}

}  // namespace suptest
