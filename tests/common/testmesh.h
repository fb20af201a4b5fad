// Meshes built by code (boxes, a square tube, a cone on its tip), shared by
// the mesh, engine and document tests.
#pragma once

#include <cmath>
#include <vector>

#include "mesh/cmesh.h"

namespace orvtest {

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

// Adds the 12 facets of a box to a mesh whose storage is initialised.
inline void AddBox(CMesh& m, P3 lo, P3 size) {
    const std::vector<P3> c = BoxCorners(lo, size);
    for (const auto& f : BoxFacets()) AddTri(m, c[f[0]], c[f[1]], c[f[2]]);
}

// A box by its low corner and its size.
struct Box {
    P3 lo, size;
};

// A cube of side size on its low corner lo (20 mm, centred over the
// origin by default), its bounds computed.
inline CMesh Cube(double size = 20, P3 lo = P3(-10, -10, 0)) {
    CMesh m;
    m.InitStorage(12);
    AddBox(m, lo, P3(size, size, size));
    m.CalcBoundBox();
    return m;
}

// Adds the 32 facets of a square tube to a mesh whose storage is
// initialised: side s with walls w thick around a square hole, standing h
// high on its low corner lo.
inline void AddSquareTube(CMesh& m, P3 lo, double s, double w, double h) {
    const double ox[4] = {0, s, s, 0}, oy[4] = {0, 0, s, s};
    const double ix[4] = {w, s - w, s - w, w}, iy[4] = {w, w, s - w, s - w};
    auto o = [&](int k, double z) { return lo + P3(ox[k % 4], oy[k % 4], z); };
    auto in = [&](int k, double z) { return lo + P3(ix[k % 4], iy[k % 4], z); };
    auto quad = [&](const P3& a, const P3& b, const P3& c, const P3& d) {
        AddTri(m, a, b, c);
        AddTri(m, a, c, d);
    };
    for (int k = 0; k < 4; ++k) {
        quad(o(k, 0), o(k + 1, 0), o(k + 1, h), o(k, h));          // outside
        quad(in(k + 1, 0), in(k, 0), in(k, h), in(k + 1, h));      // hole
        quad(o(k, h), o(k + 1, h), in(k + 1, h), in(k, h));        // top
        quad(o(k, 0), in(k, 0), in(k + 1, 0), o(k + 1, 0));        // bottom
    }
}

// A cone standing on its tip at the origin (radius 5 at z = 10, 8 sides),
// closed by a flat upward cap; its sides face down at about -27 degrees.
inline CMesh TipDownCone() {
    CMesh m;
    m.InitStorage(20);
    auto rim = [](int k) {
        const double a = 2 * 3.14159265358979323846 * (k % 8) / 8;
        return P3(5 * std::cos(a), 5 * std::sin(a), 10);
    };
    for (int k = 0; k < 8; ++k) {
        AddTri(m, P3(0, 0, 0), rim(k + 1), rim(k));
        AddTri(m, P3(0, 0, 10), rim(k), rim(k + 1));
    }
    m.BuildTopology();
    return m;
}

}  // namespace orvtest
