/*
 * Builds triangle meshes of simple solids from a few sizes. CreateBasicShape picks a generator by
 * code, and its GenMesh takes the sizes from the caller's array or, when that is null, from its
 * own members. The generators here check the array before they restart the mesh, so refused sizes
 * leave the target as it was. Round and many-sided shapes are built from closed rings of points
 * around the Z axis, joined by triangles. With positive sizes the facets are wound
 * counter-clockwise seen from outside, and changes to the vertex order must keep that.
 */
#include "mesh/BasicModelGenerator.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "mesh/cmesh.h"

namespace {

using P3 = _Point3<double>;

// Ring points are computed in single precision and widened afterwards.
inline P3 FP(float x, float y, float z)
{
    return P3(double(x), double(y), double(z));
}

inline void AddTri(CMesh& mesh, const P3& a, const P3& b, const P3& c)
{
    mesh.AddFacet3P(&a, &b, &c);
}

// Starts the target afresh with room for n facets.
inline void Restart(CMesh& mesh, unsigned n)
{
    // Assigning a new mesh drops whatever the target held, so callers do this only after their
    // sizes have been accepted.
    mesh = CMesh();
    mesh.InitStorage(n);
}

// Sizes from the caller's array must be numbers; a size that is not finite
// would put non-numbers into the mesh.
bool AllFinite(const float* p, int n)
{
    for (int i = 0; i < n; ++i) {
        // This must come before the generators' size limits: NaN compares false with any limit and
        // would pass a test such as "less than 0.001".
        if (!std::isfinite(p[i]))
            return false;
    }
    return true;
}

// Side counts beyond this make no printable difference and only ask for
// huge amounts of memory.
constexpr float kMaxSides = 100000.0f;

// A ring of n points of radius r at height z; point i at angle i * theta.
std::vector<P3> Ring(float r, float theta, int n, float z)
{
    // The ring has one element more than it has points, so loops can use i + 1 up to the last side
    // without wrapping the index.
    std::vector<P3> ring(size_t(n) + 1);
    for (int i = 0; i < n; ++i) {
        // Multiplying instead of adding up theta keeps rounding errors from growing around the
        // ring.
        const float a = float(i) * theta;
        ring[size_t(i)] = FP(r * std::cos(a), r * std::sin(a), z);
    }
    // The first point is copied, not computed again at the full angle, where rounding would give
    // slightly different coordinates and leave a gap in the surface.
    ring[size_t(n)] = ring[0];
    return ring;
}

// Six corners give eight facets: two for the base, two for each long side and one for each end. A
// ridgeY of w / 2 makes a symmetric roof, while w puts the ridge above the back edge and makes the
// back wall vertical.
void GenRidgePrism(double l, double w, double h, double ridgeY, CMesh& mesh)
{
    Restart(mesh, 8);
    const P3 o(0, 0, 0), lw(l, w, 0), l0(l, 0, 0), w0(0, w, 0);
    const P3 rl(l, ridgeY, h), r0(0, ridgeY, h);
    AddTri(mesh, o, lw, l0);
    AddTri(mesh, o, w0, lw);
    AddTri(mesh, o, l0, rl);
    AddTri(mesh, o, rl, r0);
    AddTri(mesh, r0, lw, w0);
    AddTri(mesh, r0, rl, lw);
    AddTri(mesh, rl, l0, lw);
    AddTri(mesh, r0, w0, o);
}

// Roof (ridge over the middle) or wedge (ridge over the back edge) from the
// parameters length, width, height, or the generator's own when p is null.
bool GenRidgeShape(const float* p, float l, float w, float h, bool ridgeInMiddle, CMesh& mesh)
{
    if (p) {
        if (!AllFinite(p, 3))
            return false;
        l = p[0];
        w = p[1];
        h = p[2];
    }
    // For a width of 100 the ridge lies at 50 for the roof and at 100 for the wedge.
    GenRidgePrism(l, w, h, ridgeInMiddle ? double(w) / 2 : double(w), mesh);
    return true;
}

}  // namespace

bool CubeGenerator::GenMesh(float* p, CMesh& mesh)
{
    float a = m_fX, b = m_fY, c = m_fZ;
    if (p) {
        // The comparison is made in double, where the float nearest to 0.001 is slightly above the
        // limit, so a size entered as 0.001 is accepted.
        if (!AllFinite(p, 3) || double(p[0]) < 0.001 || double(p[1]) < 0.001 ||
            double(p[2]) < 0.001)
            return false;
        a = p[0];
        b = p[1];
        c = p[2];
    }
    Restart(mesh, 12);
    // Points 0 to 3 run counter-clockwise around the bottom and 4 to 7 lie above them in the same
    // order. The box has a corner at the origin, whereas the ring-based shapes are centred on the
    // Z axis.
    const P3 k0 = FP(0, 0, 0), k1 = FP(a, 0, 0), k2 = FP(a, b, 0), k3 = FP(0, b, 0);
    const P3 k4 = FP(0, 0, c), k5 = FP(a, 0, c), k6 = FP(a, b, c), k7 = FP(0, b, c);
    AddTri(mesh, k0, k2, k1);
    AddTri(mesh, k0, k3, k2);
    AddTri(mesh, k4, k5, k6);
    AddTri(mesh, k4, k6, k7);
    AddTri(mesh, k5, k4, k0);
    AddTri(mesh, k5, k0, k1);
    AddTri(mesh, k3, k7, k6);
    AddTri(mesh, k3, k6, k2);
    AddTri(mesh, k0, k7, k3);
    AddTri(mesh, k0, k4, k7);
    AddTri(mesh, k1, k2, k6);
    AddTri(mesh, k1, k6, k5);
    return true;
}

// The sphere is centred on the origin, so half of it lies below z = 0.
bool SphereGenerator::GenMesh(float* p, CMesh& mesh)
{
    float d = m_fDiameter;
    if (p) {
        if (!AllFinite(p, 1) || double(p[0]) < 0.0001)
            return false;
        d = p[0];
    }
    const float r = d * 0.5f;

    // Icosahedron, subdivided three times with midpoints pushed onto the
    // unit sphere: 20 * 4^3 = 1280 triangles.
    using V = std::array<float, 3>;
    using T = std::array<int, 3>;
    // The squares of X and Z add up to 1, which places all twelve starting corners on the unit
    // sphere.
    const float X = 0.5257311f, Z = 0.8506508f;
    std::vector<V> verts = {{-X, Z, 0}, {X, Z, 0},  {-X, -Z, 0}, {X, -Z, 0},
                            {0, -X, Z}, {0, X, Z},  {0, -X, -Z}, {0, X, -Z},
                            {Z, 0, -X}, {Z, 0, X},  {-Z, 0, -X}, {-Z, 0, X}};
    std::vector<T> tris = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                           {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                           {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                           {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (int pass = 0; pass < 3; ++pass) {
        // The table is rebuilt in each pass because splitting replaces all the edges. The vertex
        // count grows from 12 to 42, 162 and 642.
        std::map<std::pair<int, int>, int> mids;
        auto mid = [&](int a, int b) {
            // Neighbouring triangles run along their common edge in opposite directions. Ordering
            // the two indices lets both find the same midpoint, so the vertex is shared and not
            // made twice.
            const std::pair<int, int> key(std::min(a, b), std::max(a, b));
            auto it = mids.find(key);
            if (it != mids.end())
                return it->second;
            // These references are only used before the push_back below, which may move the
            // vertices in memory.
            const V& va = verts[size_t(a)];
            const V& vb = verts[size_t(b)];
            V m = {(va[0] + vb[0]) * 0.5f, (va[1] + vb[1]) * 0.5f, (va[2] + vb[2]) * 0.5f};
            // The midpoint of an edge lies inside the sphere and is divided by its length to reach
            // the surface: corners 0 and 1 meet at (0, Z, 0), which becomes (0, 1, 0).
            const float len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            m = {m[0] / len, m[1] / len, m[2] / len};
            const int idx = int(verts.size());
            verts.push_back(m);
            mids.emplace(key, idx);
            return idx;
        };
        std::vector<T> next;
        next.reserve(tris.size() * 4);
        for (const T& t : tris) {
            const int ab = mid(t[0], t[1]);
            const int bc = mid(t[1], t[2]);
            const int ca = mid(t[2], t[0]);
            // Three corner triangles and the middle one replace the old triangle, each listed in
            // the same turning direction so that the facets keep facing outwards.
            next.push_back({t[0], ab, ca});
            next.push_back({ab, t[1], bc});
            next.push_back({bc, t[2], ca});
            next.push_back({ab, bc, ca});
        }
        tris.swap(next);
    }

    Restart(mesh, 1280);
    // The radius is applied only now, so the subdivision can work on unit lengths. Triangles
    // sharing an index get exactly equal coordinates.
    auto scaled = [&](int i) {
        const V& v = verts[size_t(i)];
        return FP(v[0] * r, v[1] * r, v[2] * r);
    };
    for (const T& t : tris)
        AddTri(mesh, scaled(t[0]), scaled(t[1]), scaled(t[2]));
    return true;
}

// Serves both the cylinder and the prism. The diameter is that of the circle through the corners,
// so a prism measures less across its flat sides. The side count is not checked here and must be
// at least 3. Each side takes two wall facets, one bottom and one top facet, which makes 24 for a
// hexagon.
void CylinderGenerator::GenPrism(float d, float h, int n, CMesh& mesh)
{
    const float r = d * 0.5f;
    const float theta = 6.2831855f / float(n);
    // Both rings use the same angles, so point i of the top lies straight above point i of the
    // bottom.
    const std::vector<P3> bottom = Ring(r, theta, n, 0.0f);
    const std::vector<P3> top = Ring(r, theta, n, h);
    const P3 o(0, 0, 0), c = FP(0, 0, h);
    Restart(mesh, 4u * unsigned(n));
    for (int i = 0; i < n; ++i)
        AddTri(mesh, bottom[i], bottom[i + 1], top[i]);
    for (int i = 0; i < n; ++i)
        AddTri(mesh, top[i + 1], top[i], bottom[i + 1]);
    for (int i = 0; i < n; ++i)
        AddTri(mesh, o, bottom[i + 1], bottom[i]);
    for (int i = 0; i < n; ++i)
        AddTri(mesh, c, top[i], top[i + 1]);
}

bool CylinderGenerator::GenMesh(float* p, CMesh& mesh)
{
    float d = m_fDiameter, h = m_fHeight;
    if (p) {
        if (!AllFinite(p, 2) || double(p[0]) < 0.001 || double(p[1]) < 0.001)
            return false;
        d = p[0];
        h = p[1];
    }
    // A cylinder is a prism with 120 sides, hence 480 facets.
    GenPrism(d, h, 120, mesh);
    return true;
}

bool PrismGenerator::GenMesh(float* p, CMesh& mesh)
{
    float d = m_fDiameter, h = m_fHeight, sides = m_fSides;
    if (p) {
        // The upper limit on the sides also keeps the later conversion to int and the facet count
        // of 4 * n in range.
        if (!AllFinite(p, 3) || double(p[0]) < 0.001 || double(p[1]) < 0.001 ||
            p[2] > kMaxSides)
            return false;
        if (p[2] < 3)
            p[2] = 3;  // the corrected count goes back to the caller
        d = p[0];
        h = p[1];
        sides = p[2];
    }
    // A fractional side count is cut down, so 6.9 gives six sides.
    GenPrism(d, h, int(sides), mesh);
    return true;
}

bool ConeGenerator::GenMesh(float* p, CMesh& mesh)
{
    float d = m_fDiameter, h = m_fHeight;
    if (p) {
        if (!AllFinite(p, 2) || double(p[0]) < 0.001 || double(p[1]) < 0.001)
            return false;
        d = p[0];
        h = p[1];
    }
    // The angle is a 120th of a full turn, so it has to change together with the point count and
    // the loops below.
    const std::vector<P3> base = Ring(d * 0.5f, 0.05235988f, 120, 0.0f);
    const P3 apex = FP(0, 0, h), o(0, 0, 0);
    Restart(mesh, 240);
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, apex, base[i], base[i + 1]);
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, o, base[i + 1], base[i]);
    return true;
}

// Builds a pointed pyramid or a truncated one, depending on the top radius. Unlike the prism it
// takes radii, not diameters, in the order bottom, top, height, sides.
bool PyramidGenerator::GenMesh(float* p, CMesh& mesh)
{
    float rb = m_fBottomRadius, rt = m_fTopRadius, h = m_fHeight, sides = m_fSides;
    if (p) {
        // The bottom radius needs a lower limit because the top ring's scale is divided by it.
        if (!AllFinite(p, 4) || double(p[0]) < 0.001 || p[3] > kMaxSides)
            return false;
        if (p[3] < 3)
            p[3] = 3;  // the corrected count goes back to the caller
        rb = p[0];
        rt = p[1];
        h = p[2];
        sides = p[3];
    }
    const int n = int(sides);
    const float theta = 6.2831855f / float(n);
    const std::vector<P3> bottom = Ring(rb, theta, n, 0.0f);
    const P3 o(0, 0, 0), c = FP(0, 0, h);
    Restart(mesh, 4u * unsigned(n));
    // A top radius below 0.1 is treated as a point. That needs only 2 * n facets, half of the room
    // requested above: 6 for a three-sided pyramid.
    if (rt < 0.1f) {
        for (int i = 0; i < n; ++i)
            AddTri(mesh, c, bottom[i], bottom[i + 1]);
        for (int i = 0; i < n; ++i)
            AddTri(mesh, o, bottom[i + 1], bottom[i]);
        return true;
    }
    // The top ring is the bottom one scaled at equal angles; radii of 40 and 20 give a factor of
    // 0.5.
    const float s = rt / rb;
    std::vector<P3> top(size_t(n) + 1);
    for (int i = 0; i < n; ++i) {
        const float a = float(i) * theta;
        top[size_t(i)] = FP(rb * std::cos(a) * s, rb * std::sin(a) * s, h);
    }
    top[size_t(n)] = top[0];
    for (int i = 0; i < n; ++i)
        AddTri(mesh, bottom[i], bottom[i + 1], top[i]);
    for (int i = 0; i < n; ++i)
        AddTri(mesh, top[i], bottom[i + 1], top[i + 1]);
    for (int i = 0; i < n; ++i)
        AddTri(mesh, o, bottom[i + 1], bottom[i]);
    for (int i = 0; i < n; ++i)
        AddTri(mesh, c, top[i], top[i + 1]);
    return true;
}

bool TorusGenerator::GenMesh(float* p, CMesh& mesh)
{
    float R = m_fRadius, r = m_fTubeRadius;
    if (p) {
        if (!AllFinite(p, 2))
            return false;
        // The array holds the inner and outer diameters, which are turned into the radius of the
        // tube's centre line and that of the tube. Diameters of 60 and 100 give 40 and 10.
        R = (p[0] + p[1]) * 0.25f;
        r = (p[1] - p[0]) * 0.25f;
        // R falls below r exactly when the inner diameter is negative, which would make the tube
        // cross the axis. Diameters given in the wrong order yield a negative r and are refused as
        // well.
        if (double(R) < 0.00001 || R < r || double(r) < 0.00001)
            return false;
    }
    constexpr int kRings = 60, kPoints = 40;
    std::vector<P3> pts(size_t(kRings) * kPoints);
    double phi = 0;
    for (int j = 0; j < kRings; ++j) {
        double psi = 0;
        for (int k = 0; k < kPoints; ++k) {
            // The angle advances before it is used, so point k lies at k + 1 steps. This only
            // shifts the numbering, since the 40 steps make a full circle.
            psi += 0.15707963267948966;
            const double rr = double(R) + double(r) * std::cos(psi);
            pts[size_t(j) * kPoints + k] =
                P3(rr * std::cos(phi), rr * std::sin(phi), double(r) * std::sin(psi));
        }
        phi += 0.10471975511965977;
    }
    // The indices wrap around, so the last ring joins the first through the very same points and
    // no closing copy is needed.
    auto P = [&](int j, int k) -> const P3& {
        return pts[size_t(j % kRings) * kPoints + size_t(k % kPoints)];
    };
    // Each of the 60 * 40 surface patches is split into two triangles.
    Restart(mesh, 4800);
    for (int j = 0; j < kRings; ++j) {
        for (int k = 0; k < kPoints; ++k) {
            AddTri(mesh, P(j, k), P(j + 1, k), P(j, k + 1));
            AddTri(mesh, P(j, k + 1), P(j + 1, k), P(j + 1, k + 1));
        }
    }
    return true;
}

bool TubeGenerator::GenMesh(float* p, CMesh& mesh)
{
    float di = m_fInnerDiameter, dout = m_fOuterDiameter, h = m_fHeight;
    if (p) {
        // The outer diameter has to exceed the inner one by at least 0.00001, so the wall cannot
        // vanish or turn inside out.
        if (!AllFinite(p, 3) || double(p[0]) < 0.001 || double(p[1]) < 0.001 ||
            double(p[1]) < double(p[0]) + 0.00001 || double(p[2]) < 0.001)
            return false;
        di = p[0];
        dout = p[1];
        h = p[2];
    }
    const float theta = 0.05235988f;
    // The four rings share their angles, so index i names the same direction on the inner and
    // outer edges at top and bottom.
    const std::vector<P3> it = Ring(di * 0.5f, theta, 120, h);
    const std::vector<P3> ot = Ring(dout * 0.5f, theta, 120, h);
    const std::vector<P3> ib = Ring(di * 0.5f, theta, 120, 0.0f);
    const std::vector<P3> ob = Ring(dout * 0.5f, theta, 120, 0.0f);
    // Top, bottom, inner wall and outer wall take two facets for each of the 120 steps, 960 in
    // all.
    Restart(mesh, 960);
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, it[i], ot[i], it[i + 1]);
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, it[i + 1], ot[i], ot[i + 1]);
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, ib[i], ib[i + 1], ob[i + 1]);
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, ib[i], ob[i + 1], ob[i]);
    // The outside of the inner wall is the side towards the axis, so these facets turn the
    // opposite way to those of the outer wall.
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, it[i], it[i + 1], ib[i]);
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, it[i + 1], ib[i + 1], ib[i]);
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, ot[i], ob[i], ot[i + 1]);
    for (int i = 0; i < 120; ++i)
        AddTri(mesh, ot[i + 1], ob[i], ob[i + 1]);
    return true;
}

bool RoofGenerator::GenMesh(float* p, CMesh& mesh)
{
    return GenRidgeShape(p, m_fLength, m_fWidth, m_fHeight, true, mesh);
}

bool WedgeGenerator::GenMesh(float* p, CMesh& mesh)
{
    return GenRidgeShape(p, m_fLength, m_fWidth, m_fHeight, false, mesh);
}

bool StarGenerator::GenMesh(float* p, CMesh& mesh)
{
    float ri = m_fInnerRadius, ro = m_fOuterRadius, h = m_fHeight, points = m_fPoints;
    if (p) {
        // The limit below 31 still admits 30.9, which is cut to 30 points.
        if (!AllFinite(p, 4) || double(p[0]) > double(p[1]) || p[3] < 5 || p[3] >= 31)
            return false;
        ri = p[0];
        ro = p[1];
        h = p[2];
        points = p[3];
    }
    const int n = int(points);
    const float theta = 6.2831855f / float(n);
    // Half a step places each tip midway between two notches. With five points the notches lie at
    // 0, 72 degrees and so on, the tips at 36, 108 and so on.
    const float delta = 3.1415927f / float(n);
    std::vector<P3> s(size_t(2 * n) + 1);
    for (int k = 0; k < n; ++k) {
        const float a = float(k) * theta;
        const float b = a + delta;
        // Notches take the even places and tips the odd ones, so walking the array in order traces
        // the outline.
        s[size_t(2 * k)] = FP(ri * std::cos(a), ri * std::sin(a), 0.0f);
        s[size_t(2 * k + 1)] = FP(ro * std::cos(b), ro * std::sin(b), 0.0f);
    }
    s[size_t(2 * n)] = s[0];
    const P3 apex = FP(0, 0, h), o(0, 0, 0);
    Restart(mesh, 4u * unsigned(n));
    // The star has no flat top: each of the 2 * n outline edges rises to a single apex above the
    // centre, and a second fan closes the base.
    for (int m = 0; m < 2 * n; ++m)
        AddTri(mesh, apex, s[m], s[m + 1]);
    for (int m = 0; m < 2 * n; ++m)
        AddTri(mesh, o, s[m + 1], s[m]);
    return true;
}

// The sizes given to the constructors apply only when p is null. A non-null array must hold as
// many values as the chosen shape reads, and the prism and pyramid may raise its side count to 3.
// An unknown code returns false and leaves the name and mesh alone.
bool CreateBasicShape(std::wstring& name, unsigned code, float* p, CMesh& mesh)
{
    std::unique_ptr<IGenerator> gen;
    switch (code) {
    case BMT_CUBE:
        gen.reset(new CubeGenerator(80, 80, 80));
        break;
    case BMT_SPHERE:
        gen.reset(new SphereGenerator(50));
        break;
    case BMT_CYLINDER:
        gen.reset(new CylinderGenerator(40, 100));
        break;
    case BMT_PRISM:
        gen.reset(new PrismGenerator(40, 100, 6));
        break;
    case BMT_CONE:
        gen.reset(new ConeGenerator(40, 100));
        break;
    case BMT_PYRAMID:
        // The top radius of 0 leads to the pointed form, so the default is a three-sided pyramid
        // with 6 facets.
        gen.reset(new PyramidGenerator(40, 0, 40, 3));
        break;
    case BMT_TORUS:
        gen.reset(new TorusGenerator(40, 10));
        break;
    case BMT_TUBE:
        gen.reset(new TubeGenerator(20, 40, 40));
        break;
    case BMT_ROOF:
        gen.reset(new RoofGenerator(100, 100, 80));
        break;
    case BMT_WEDGE:
        gen.reset(new WedgeGenerator(100, 100, 80));
        break;
    case BMT_STAR:
    case BMT_STAR2:
        gen.reset(new StarGenerator(30, 50, 15, 5));
        break;
    case BMT_LTOWER:
        // The tower codes return directly, so the name is not set here for them.
        return BasicModelGenerator::GenLTower(p, mesh);
    case BMT_HEXAGONTOWER:
        return BasicModelGenerator::GenHexagonTower(p, mesh);
    default:
        return false;
    }
    const bool ok = gen->GenMesh(p, mesh);
    // The name is set even when the sizes were refused, so callers have to go by the return value.
    name = gen->GetFileName();
    return ok;
}
