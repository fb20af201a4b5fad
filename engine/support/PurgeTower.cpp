// Purge towers: L-shaped and hexagonal, each a prism that tapers towards a
// smaller top, optionally braced by three wedge feet.
#include <algorithm>
#include <cmath>

#include "mesh/BasicModelGenerator.h"
#include "mesh/cmesh.h"

namespace {

using P3 = _Point3<double>;

// Both towers: 24 points on three levels (0, C, H), each level a centre and a
// closed outline of six corners (the seventh repeats the first), joined by
// the same 36 triangles. bottom[] and top[] hold the six outline corners.
void GenTowerBody(const double bottom[6][2], const double top[6][2], double c, double h,
                  CMesh& mesh)
{
    P3 pt[24];
    pt[0] = P3(0, 0, 0);
    pt[8] = P3(0, 0, c);
    pt[16] = P3(0, 0, h);
    for (int i = 0; i < 6; ++i) {
        pt[1 + i] = P3(bottom[i][0], bottom[i][1], 0);
        pt[9 + i] = P3(bottom[i][0], bottom[i][1], c);
        pt[17 + i] = P3(top[i][0], top[i][1], h);
    }
    pt[7] = pt[1];
    pt[15] = pt[9];
    pt[23] = pt[17];

    auto tri = [&](int a, int b, int d) { mesh.AddFacet3P(&pt[a], &pt[b], &pt[d]); };
    for (int k = 1; k <= 6; ++k) {
        tri(0, k + 1, k);                    // bottom, facing down
        tri(16, k + 16, k + 17);             // top, facing up
        tri(k, k + 1, k + 8);                // straight wall up to C
        tri(k + 1, k + 9, k + 8);
        tri(k + 8, k + 9, k + 16);           // tapered wall from C to H
        tri(k + 9, k + 17, k + 16);
    }
}

}  // namespace

bool BasicModelGenerator::GenLTower(float* p, CMesh& mesh)
{
    if (!p)
        return false;
    const float a = p[0], b = p[1], wx = p[2], wy = p[3], H = p[4], F = p[5], f = p[6];
    const float hx = wy / 2, hy = wx / 2;
    const float c = std::min(H - 1, f);

    const double bottom[6][2] = {{-hx, -hy},    {a - hx, -hy}, {a - hx, hy},
                                 {hx, hy},      {hx, b - hy},  {-hx, b - hy}};
    const float ta = a * F, tb = b * F;
    const double top[6][2] = {{-hx, -hy},     {ta - hx, -hy}, {ta - hx, hy},
                              {hx, hy},       {hx, tb - hy},  {-hx, tb - hy}};
    mesh.InitStorage(200);
    GenTowerBody(bottom, top, c, H, mesh);

    if (f > 0 && c > 0) {
        const double pi = 3.141592653589793;
        double feet[3][7] = {{f, wx, c, 0, double(a - hx), 0, 0},
                             {f, wy, c, pi / 2, 0, double(b - hy), 0},
                             {f, wx, c, pi, double(-hx), 0, 0}};
        for (double* foot : feet)
            GenFoot(foot, mesh);
    }
    return true;
}

bool BasicModelGenerator::GenHexagonTower(float* p, CMesh& mesh)
{
    if (!p)
        return false;
    const double R = p[0], H = p[1], F = p[2], f = p[3];
    const double c = std::min(H - 1, f);
    const double pi = 3.141592653589793;

    double bottom[6][2], top[6][2];
    for (int i = 0; i < 6; ++i) {
        const double ang = -i * pi / 3;
        bottom[i][0] = R * std::sin(ang);
        bottom[i][1] = R * std::cos(ang);
        top[i][0] = bottom[i][0] * F;
        top[i][1] = bottom[i][1] * F;
    }
    mesh.InitStorage(200);
    GenTowerBody(bottom, top, c, H, mesh);

    if (f > 0 && c > 0) {
        // Each foot stands against the middle of every other side.
        const double d = R * 0.8660254037844387;
        const double a1 = 2 * pi / 3, a2 = 4 * pi / 3;
        double feet[3][7] = {{f, R, c, 0, d, 0, 0},
                             {f, R, c, a1, d * std::cos(a1), d * std::sin(a1), 0},
                             {f, R, c, a2, d * std::cos(a2), d * std::sin(a2), 0}};
        for (double* foot : feet)
            GenFoot(foot, mesh);
    }
    return true;
}

bool BasicModelGenerator::GenFoot(double* blk, CMesh& mesh)
{
    const double L = blk[0], W = blk[1], h = blk[2], ang = blk[3];
    // A wedge: full width and height against the wall (x = 0), sloping down
    // to a narrower front edge at x = L.
    const P3 pt[6] = {P3(0, -W / 2, 0), P3(L, -0.3 * W, 0), P3(L, 0.3 * W, 0),
                      P3(0, W / 2, 0),  P3(0, -W / 2, h),   P3(0, W / 2, h)};
    static const int s_Tris[8][3] = {{0, 3, 1}, {3, 2, 1}, {0, 4, 5}, {0, 5, 3},
                                     {0, 1, 4}, {2, 3, 5}, {1, 2, 4}, {4, 2, 5}};
    CMesh foot;
    foot.InitStorage(20);
    for (const auto& t : s_Tris)
        foot.AddFacet3P(&pt[t[0]], &pt[t[1]], &pt[t[2]]);

    // Turn about z, then move (column-major).
    const double cs = std::cos(ang), sn = std::sin(ang);
    const double m[16] = {cs, sn, 0, 0, -sn, cs, 0, 0, 0, 0, 1, 0, blk[4], blk[5], blk[6], 1};
    foot.Transform(m);

    for (const CFacet& f : foot.m_Facets) {
        mesh.AddFacet3P(&foot.m_Vertexes[f.m_VertexIdx[0]], &foot.m_Vertexes[f.m_VertexIdx[1]],
                        &foot.m_Vertexes[f.m_VertexIdx[2]]);
    }
    return true;
}
