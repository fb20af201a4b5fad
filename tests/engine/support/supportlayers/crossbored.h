// A ball with two bores crossing in it, made as a voxel modeller exports
// a solid: the surface where a distance field changes sign, cut out of a
// grid of cubes each split into six tetrahedra (marching tetrahedra). Its
// facets share the vertices on the grid's edges, so the mesh is closed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "mesh/cmesh.h"

namespace crossbored {

using P3 = _Point3<double>;

// The surface f = 0 of f (negative inside) over the cube [-half, half]^3 in
// cells of side `cell`.
inline CMesh Isosurface(const std::function<double(double, double, double)>& f, double half, double cell)
{
    const int n = int(std::ceil(2 * half / cell)) + 1;
    const double lo = -cell * (n - 1) / 2.0;
    auto at = [&](int i) { return lo + cell * i; };
    auto index = [&](int i, int j, int k) { return (long long)(i * n + j) * n + k; };
    std::vector<double> value(size_t(n) * n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                double v = f(at(i), at(j), at(k));
                // No grid point on the surface: no facet of no area.
                if (std::fabs(v) < 1e-3 * cell) v = v < 0 ? -1e-3 * cell : 1e-3 * cell;
                value[size_t(index(i, j, k))] = v;
            }
    struct Node {
        long long id;
        P3 p;
        double v;
    };
    auto node = [&](int i, int j, int k) {
        return Node{index(i, j, k), P3(at(i), at(j), at(k)), value[size_t(index(i, j, k))]};
    };
    // The point where an edge crosses the surface, the same from either end.
    auto cross = [](const Node& a, const Node& b) {
        const Node& p = a.id < b.id ? a : b;
        const Node& q = a.id < b.id ? b : a;
        const double t = p.v / (p.v - q.v);
        return P3(p.p.x + t * (q.p.x - p.p.x), p.p.y + t * (q.p.y - p.p.y), p.p.z + t * (q.p.z - p.p.z));
    };
    std::vector<std::array<P3, 3>> tris;
    // A facet facing away from the inside point.
    auto add = [&](const P3& a, const P3& b, const P3& c, const P3& inside) {
        const P3 u = b - a, v = c - a;
        const P3 nrm(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
        const P3 out = a - inside;
        if (nrm.x * out.x + nrm.y * out.y + nrm.z * out.z < 0)
            tris.push_back({a, c, b});
        else
            tris.push_back({a, b, c});
    };
    // The six tetrahedra of a cube round its diagonal from corner 0 to 7
    // (corner bits: x 1, y 2, z 4): neighbouring cubes split their shared
    // faces alike.
    static const int kTets[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7}, {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j)
            for (int k = 0; k + 1 < n; ++k) {
                Node c[8];
                for (int b = 0; b < 8; ++b) c[b] = node(i + (b & 1), j + (b >> 1 & 1), k + (b >> 2 & 1));
                for (const auto& t : kTets) {
                    const Node* in[4];
                    const Node* out[4];
                    int ni = 0, no = 0;
                    for (int m : t) (c[m].v < 0 ? in[ni++] : out[no++]) = &c[m];
                    if (ni == 0 || no == 0) continue;
                    if (ni == 1) {
                        add(cross(*in[0], *out[0]), cross(*in[0], *out[1]), cross(*in[0], *out[2]), in[0]->p);
                    } else if (no == 1) {
                        add(cross(*out[0], *in[0]), cross(*out[0], *in[1]), cross(*out[0], *in[2]), in[0]->p);
                    } else {
                        const P3 a = cross(*in[0], *out[0]), b = cross(*in[0], *out[1]);
                        const P3 d = cross(*in[1], *out[0]), e = cross(*in[1], *out[1]);
                        const P3 mid((in[0]->p.x + in[1]->p.x) / 2, (in[0]->p.y + in[1]->p.y) / 2,
                                     (in[0]->p.z + in[1]->p.z) / 2);
                        add(a, b, e, mid);
                        add(a, e, d, mid);
                    }
                }
            }
    CMesh m;
    m.InitStorage(unsigned(tris.size()));
    for (const auto& t : tris) m.AddFacet(t.data());
    m.DealFacets();
    if (!m.IsTopological()) m.BuildTopology();
    m.CalcBoundBox();
    return m;
}

// A ball `ball` mm across with a vertical bore `vertical` mm across
// through its centre and a horizontal one `horizontal` mm across along X
// crossing it at mid height, at a grid of `cell` mm.
inline CMesh CrossBoredBall(double cell, double ball = 20, double vertical = 6, double horizontal = 5)
{
    const double R = ball / 2, rv = vertical / 2, rh = horizontal / 2;
    return Isosurface(
        [=](double x, double y, double z) {
            const double sphere = std::sqrt(x * x + y * y + z * z) - R;
            const double up = rv - std::sqrt(x * x + y * y);
            const double across = rh - std::sqrt(y * y + z * z);
            return std::max({sphere, up, across});
        },
        R + cell, cell);
}

}  // namespace crossbored
