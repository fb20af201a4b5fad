// Meshes built by code for the slicing and voxel tests: prisms over convex
// polygons, square frames with a through hole, octahedra. Facets run
// counter-clockwise seen from outside.
#pragma once

#include <cmath>
#include <vector>

#include "mesh/cmesh.h"
#include "slice/path.h"

namespace slicetest {

using P3 = _Point3<double>;
using P2 = _Point2<double>;

struct Tri {
    P3 a, b, c;
};

inline void Quad(std::vector<Tri>& t, P3 a, P3 b, P3 c, P3 d) {
    t.push_back({a, b, c});
    t.push_back({a, c, d});
}

// Side walls of a loop between z0 and z1; material lies left of the loop.
inline void Walls(std::vector<Tri>& t, const std::vector<P2>& loop, double z0, double z1) {
    for (size_t i = 0; i < loop.size(); ++i) {
        const P2& a = loop[i];
        const P2& b = loop[(i + 1) % loop.size()];
        Quad(t, P3(a.x, a.y, z0), P3(b.x, b.y, z0), P3(b.x, b.y, z1), P3(a.x, a.y, z1));
    }
}

// Prism over a convex counter-clockwise polygon.
inline std::vector<Tri> Prism(const std::vector<P2>& poly, double z0, double z1) {
    std::vector<Tri> t;
    Walls(t, poly, z0, z1);
    for (size_t i = 1; i + 1 < poly.size(); ++i) {
        t.push_back({P3(poly[0].x, poly[0].y, z1), P3(poly[i].x, poly[i].y, z1),
                     P3(poly[i + 1].x, poly[i + 1].y, z1)});
        t.push_back({P3(poly[0].x, poly[0].y, z0), P3(poly[i + 1].x, poly[i + 1].y, z0),
                     P3(poly[i].x, poly[i].y, z0)});
    }
    return t;
}

inline std::vector<P2> Rect(double x0, double y0, double x1, double y1) {
    return {P2(x0, y0), P2(x1, y0), P2(x1, y1), P2(x0, y1)};
}

inline std::vector<Tri> Box(P3 lo, P3 hi) { return Prism(Rect(lo.x, lo.y, hi.x, hi.y), lo.z, hi.z); }

// Regular n-gon prism of radius r around (cx, cy).
inline std::vector<Tri> Cylinder(double cx, double cy, double r, int n, double z0, double z1) {
    std::vector<P2> poly;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n;
        poly.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return Prism(poly, z0, z1);
}

// Square block (0,0)-(s,s) with the square hole (h0,h0)-(h1,h1) through z.
inline std::vector<Tri> Frame(double s, double h0, double h1, double z0, double z1) {
    std::vector<Tri> t;
    const std::vector<P2> out = Rect(0, 0, s, s);
    const std::vector<P2> in = Rect(h0, h0, h1, h1);
    Walls(t, out, z0, z1);
    // The hole's wall keeps the material on its left: clockwise.
    Walls(t, {in[0], in[3], in[2], in[1]}, z0, z1);
    for (int k = 0; k < 4; ++k) {
        const P2 &o0 = out[k], &o1 = out[(k + 1) % 4], &i0 = in[k], &i1 = in[(k + 1) % 4];
        Quad(t, P3(o0.x, o0.y, z1), P3(o1.x, o1.y, z1), P3(i1.x, i1.y, z1), P3(i0.x, i0.y, z1));
        Quad(t, P3(o0.x, o0.y, z0), P3(i0.x, i0.y, z0), P3(i1.x, i1.y, z0), P3(o1.x, o1.y, z0));
    }
    return t;
}

// Octahedron with its six corners at distance r from the origin on the axes.
inline std::vector<Tri> Octahedron(double r) {
    const P3 px(r, 0, 0), nx(-r, 0, 0), py(0, r, 0), ny(0, -r, 0), pz(0, 0, r), nz(0, 0, -r);
    return {{px, py, pz}, {py, nx, pz}, {nx, ny, pz}, {ny, px, pz},
            {py, px, nz}, {nx, py, nz}, {ny, nx, nz}, {px, ny, nz}};
}

inline void Append(std::vector<Tri>& a, const std::vector<Tri>& b) { a.insert(a.end(), b.begin(), b.end()); }

inline CMesh MakeMesh(const std::vector<Tri>& tris, int entityId = -1) {
    CMesh m;
    m.InitStorage(unsigned(tris.size()));
    for (const Tri& t : tris) {
        P3 p[3] = {t.a, t.b, t.c};
        m.AddFacet(p);
    }
    m.DealFacets();
    m.CalcBoundBox();
    m.m_nEntityID = entityId;
    return m;
}

// Signed area of a contour in um^2 (positive: counter-clockwise).
inline double SignedArea(const std::vector<_Point2<long long>>& c) {
    double a = 0;
    for (size_t i = 0; i + 1 < c.size(); ++i) a += double(c[i].x) * c[i + 1].y - double(c[i + 1].x) * c[i].y;
    return a / 2;
}

}  // namespace slicetest
