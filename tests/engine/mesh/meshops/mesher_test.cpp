// Facet region finder: support, level and feature surfaces, hanging edges and
// points, extrusion of surfaces and ribbons from edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <list>
#include <random>
#include <thread>
#include <vector>

#include "mesh/Mesher.h"
#include "mesh/cmesh.h"
#include "meshops_util.h"
#include "slice/path.h"

using namespace meshops;

namespace {

using meshops::kDeg;

// Two facets meeting at the edge (0,0,0)-(1,0,0), consistently oriented:
// the first on the -y side with a normal of elevation e1, the second on the
// +y side with elevation e2 (degrees).
CMesh Fold(double e1, double e2) {
    CMesh m;
    m.InitStorage(10);
    AddTri(m, P3(0, 0, 0), P3(1, 0, 0), P3(0, std::sin(e1 * kDeg), std::cos(e1 * kDeg)));
    AddTri(m, P3(1, 0, 0), P3(0, 0, 0), P3(0, -std::sin(e2 * kDeg), std::cos(e2 * kDeg)));
    m.BuildTopology();
    return m;
}

// A V keel: two facets facing down at -30 degrees whose common bottom edge
// runs along x, tilted about the y axis by tilt degrees.
CMesh Keel(double tilt) {
    CMesh m;
    m.InitStorage(10);
    const double s = std::sin(60 * kDeg), c = std::cos(60 * kDeg);
    AddTri(m, P3(0, 0, 0), P3(10, 0, 0), P3(5, -c * 4, s * 4));
    AddTri(m, P3(10, 0, 0), P3(0, 0, 0), P3(5, c * 4, s * 4));
    const double a = tilt * kDeg;
    const double rot[16] = {std::cos(a), 0, std::sin(a), 0, 0, 1, 0, 0, -std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1};
    m.Transform(rot);
    m.BuildTopology();
    return m;
}

// Adds a facet turned so that its normal faces down.
void AddDown(CMesh& m, const P3& a, const P3& b, const P3& c) {
    if ((b - a).Cross(c - a).z > 0) AddTri(m, a, c, b);
    else AddTri(m, a, b, c);
}

// The underside of a square trough: a bottom ring at z = 0 between an inner
// and an outer ring at z = 5, all facets facing down. The four bottom edges
// hang and close into a loop.
CMesh TroughUnderside() {
    CMesh m;
    m.InitStorage(40);
    auto ring = [](int k, double r, double z) {
        const double xs[4] = {1, -1, -1, 1}, ys[4] = {1, 1, -1, -1};
        return P3(r * xs[k % 4], r * ys[k % 4], z);
    };
    for (int k = 0; k < 4; ++k) {
        AddDown(m, ring(k, 5, 5), ring(k + 1, 5, 5), ring(k + 1, 10, 0));
        AddDown(m, ring(k, 5, 5), ring(k + 1, 10, 0), ring(k, 10, 0));
        AddDown(m, ring(k, 10, 0), ring(k + 1, 10, 0), ring(k + 1, 15, 5));
        AddDown(m, ring(k, 10, 0), ring(k + 1, 15, 5), ring(k, 15, 5));
    }
    m.BuildTopology();
    return m;
}

using orvtest::TipDownCone;

size_t NeedSupport(const CMesh& m) {
    size_t n = 0;
    for (const CFacet& f : m.Facets()) n += (f.m_nTempFlag & FLAG_NEEDSUPPORT) != 0;
    return n;
}

}  // namespace

TEST(FindSupportSurf, CubeBottomIsOneSurface) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    CMesher mesher;
    std::list<MeshSurface> surfs;
    mesher.FindSupportSurf(&cube, 30, 2, surfs);
    ASSERT_EQ(surfs.size(), 1u);
    const MeshSurface& s = surfs.front();
    EXPECT_EQ(s.m_FacetIdxs.size(), 2u);
    EXPECT_EQ(s.m_nEntityID, -1);
    EXPECT_EQ(s.m_ParentMesh, &cube);
    EXPECT_EQ(s.SurfBoundBox().max.z, 0);
    EXPECT_EQ(NeedSupport(cube), 2u);
    EXPECT_TRUE(mesher.m_FoundSurfaces.empty());
    EXPECT_FLOAT_EQ(CMesher::FacetAngle(cube.Facets()[s.m_FacetIdxs[0]]), -90.0f);
}

// The tolerance band: a facet slightly flatter than the threshold is taken
// when enough of its neighbours are steeper than the threshold.
TEST(FindSupportSurf, BandRule) {
    struct Case { float angle, band; float self; std::vector<float> nbs; bool expect; };
    const Case cases[] = {
        {-60, 2, -61, {0, 0, 0}, true},
        {-60, 2, -59, {-61, 0, 0}, true},
        {-60, 2, -59, {0, 0, 0}, false},
        {-60, 2, -59, {-60, 0, 0}, false},  // strictly below the threshold only
        {-60, 2, -57, {-61, 0, 0}, false},
        {-60, 2, -57, {-61, -61, 0}, true},
        {-60, 2, -55, {-61, -61, -61}, true},
        {-60, 2, -54, {-61, -61, -61}, false},  // t + 3 bands is never taken
    };
    for (const Case& c : cases) {
        // A facet with three neighbours: the centre of a subdivided triangle.
        CMesh m;
        m.InitStorage(10);
        const P3 a(0, 0, 0), b(10, 0, 0), d(5, 8, 0), ab(5, 0, 0), bd(7.5, 4, 0), da(2.5, 4, 0);
        AddTri(m, ab, bd, da);
        AddTri(m, a, ab, da);
        AddTri(m, ab, b, bd);
        AddTri(m, da, bd, d);
        m.BuildTopology();
        CMesher mesher;
        mesher.m_Mesh = &m;
        CMesher::SetFacetAngle(m.m_Facets[0], c.self);
        for (int k = 0; k < 3; ++k) CMesher::SetFacetAngle(m.m_Facets[size_t(k + 1)], c.nbs[size_t(k)]);
        EXPECT_EQ(mesher.IsSupport(0, c.angle, c.band), c.expect) << c.self;
    }
}

// Threshold and band from the settings: t = min(angle - 90, -1) and a band
// that never lets t + 3 bands pass -1.
TEST(FindSupportSurf, ThresholdAndBandFromSettings) {
    struct Case { double e1, e2; float angle, expand; size_t expect; };
    const Case cases[] = {
        {-61, -59, 30, 2, 2},    // the -59 facet has one neighbour below -60
        {-61, -59, 30, 0, 1},
        {-59, -59, 30, 2, 0},
        {-1.5, -0.5, 89, 5, 1},  // t = -1, band 0
        {-1.5, -0.5, 95, 5, 1},
        {-1.5, -0.5, 80, 5, 0},  // t = -10
        {-61, -59, std::nanf(""), 2, 2},  // a setting that is no number: t = -1
        {-61, -59, -INFINITY, INFINITY, 0},
    };
    for (const Case& c : cases) {
        CMesh m = Fold(c.e1, c.e2);
        CMesher mesher;
        std::list<MeshSurface> surfs;
        mesher.FindSupportSurf(&m, c.angle, c.expand, surfs);
        EXPECT_EQ(NeedSupport(m), c.expect) << c.e1 << " " << c.e2 << " " << c.angle;
        EXPECT_EQ(surfs.size(), c.expect ? 1u : 0u);
    }
}

TEST(FindFeatureSurf, CubeFacesAndInconsistentPair) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    CMesher mesher;
    std::list<MeshSurface> surfs;
    mesher.FindFeatureSurf(&cube, 30, surfs);
    ASSERT_EQ(surfs.size(), 6u);
    std::vector<int> seen(12, 0);
    for (const MeshSurface& s : surfs) {
        EXPECT_EQ(s.m_FacetIdxs.size(), 2u);
        for (uint32_t f : s.m_FacetIdxs) ++seen[f];
    }
    EXPECT_EQ(seen, std::vector<int>(12, 1));

    // Two coplanar facets whose orientations disagree are not one surface.
    CMesh pair;
    pair.InitStorage(10);
    AddTri(pair, P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0));
    AddTri(pair, P3(1, 0, 0), P3(0, 1, 0), P3(1, 1, 0));
    pair.BuildTopology();
    std::list<MeshSurface> split;
    CMesher().FindFeatureSurf(&pair, 30, split);
    EXPECT_EQ(split.size(), 2u);
}

TEST(FindLevelSurf, UpAndDownNeverShareSurface) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    std::list<MeshSurface> surfs;
    CMesher().FindLevelSurf(&cube, 1, 1, surfs);
    EXPECT_EQ(surfs.size(), 2u);

    // A flat facet facing up linked to a flat facet facing down.
    CMesh flap;
    flap.InitStorage(10);
    AddTri(flap, P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0));
    AddTri(flap, P3(0, 0, 0), P3(1, 0, 0), P3(0.5, -1, 0));
    flap.BuildTopology();
    ASSERT_EQ(flap.Facets()[0].m_NeighborIdx[0], 1);
    std::list<MeshSurface> level;
    CMesher().FindLevelSurf(&flap, 1, 1, level);
    EXPECT_EQ(level.size(), 2u);
    std::list<MeshSurface> ranged;
    CMesher().FindSurfByAngle(&flap, 95, -95, ranged);
    EXPECT_EQ(ranged.size(), 1u);
}

TEST(FindSuspendEdge, KeelBottomEdge) {
    struct Case { double tilt; size_t paths; };
    for (const Case c : {Case{0, 1}, Case{20, 1}, Case{40, 0}}) {
        CMesh keel = Keel(c.tilt);
        CMesher mesher;
        std::list<MeshSurface> surfs;
        mesher.FindSupportSurf(&keel, 30, 2, surfs);
        EXPECT_TRUE(surfs.empty());
        VertexPaths paths;
        CMesh edgeMesh;
        mesher.FindSuspendEdge(30, paths, &edgeMesh);
        ASSERT_EQ(paths.size(), c.paths) << c.tilt;
        if (c.paths == 0) continue;
        const VertexPath& p = paths.front();
        ASSERT_EQ(p.size(), 2u);
        const P3 a = keel.Vertexes()[p.front()], b = keel.Vertexes()[p.back()];
        EXPECT_NEAR((b - a).Length(), 10, 1e-9);  // the bottom edge
        EXPECT_EQ(edgeMesh.Facets().size(), 2u);
    }
}

// The decision for closed chains: a ring of hanging edges is stored as one
// chain repeating its first vertex, and the search does not stop.
TEST(FindSuspendEdge, ClosedRingOfHangingEdges) {
    CMesh trough = TroughUnderside();
    CMesher mesher;
    std::list<MeshSurface> surfs;
    mesher.FindSupportSurf(&trough, 30, 2, surfs);
    ASSERT_TRUE(surfs.empty());
    VertexPaths paths;
    mesher.FindSuspendEdge(30, paths, nullptr);
    ASSERT_EQ(paths.size(), 1u);
    const VertexPath& ring = paths.front();
    EXPECT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.front(), ring.back());
    for (uint32_t v : ring) EXPECT_EQ(trough.Vertexes()[v].z, 0);
}

TEST(FindSuspendPoint, ConeTip) {
    CMesh cone = TipDownCone();
    CMesher mesher;
    std::list<MeshSurface> surfs;
    mesher.FindSupportSurf(&cone, 30, 2, surfs);
    ASSERT_TRUE(surfs.empty());
    VertexPaths paths;
    mesher.FindSuspendPoint(paths);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths.front().size(), 1u);
    EXPECT_EQ(cone.Vertexes()[paths.front().front()], P3(0, 0, 0));

    // The same cone with steep sides needs surface support, so no point.
    CMesh steep = TipDownCone();
    CMesher m2;
    std::list<MeshSurface> s2;
    m2.FindSupportSurf(&steep, 70, 2, s2);
    EXPECT_FALSE(s2.empty());
    VertexPaths none;
    m2.FindSuspendPoint(none);
    EXPECT_TRUE(none.empty());
}

TEST(AddEdgetoPaths, JoinRules) {
    using Paths = VertexPaths;
    struct Case { std::vector<uint32_t> edges; Paths expect; };
    const Case cases[] = {
        {{1, 2, 3, 4}, {{1, 2}, {3, 4}}},
        {{1, 2, 2, 3}, {{1, 2, 3}}},
        {{1, 2, 0, 1}, {{0, 1, 2}}},
        {{1, 2, 3, 4, 2, 3}, {{1, 2, 3, 4}}},
        {{1, 2, 3, 4, 1, 3}, {{4, 3, 1, 2}}},   // both fronts: b's chain reversed, put before a
        {{1, 2, 3, 4, 2, 4}, {{1, 2, 4, 3}}},   // both backs
        {{1, 2, 2, 3, 3, 1}, {{1, 2, 3, 1}}},   // closes
        {{1, 2, 2, 3, 3, 1, 1, 5}, {{1, 2, 3, 1}, {1, 5}}},  // closed chains take no edges
    };
    for (const Case& c : cases) {
        Paths paths;
        for (size_t i = 0; i < c.edges.size(); i += 2) AddEdgetoPaths(c.edges[i], c.edges[i + 1], paths);
        EXPECT_EQ(paths, c.expect);
    }
}

// The indexed joiner of the hanging-edge search gives the same chains as
// joining edge by edge with AddEdgetoPaths.
TEST(AddEdgetoPaths, IndexedJoinerGivesSameChains) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        const uint32_t nv = 4 + rng() % 40;
        const int ne = 1 + int(rng() % 60);
        VertexPaths slow, fast;
        CPathJoiner joiner(fast);
        for (int i = 0; i < ne; ++i) {
            const uint32_t a = rng() % nv;
            uint32_t b = rng() % nv;
            if (a == b) b = (b + 1) % nv;
            AddEdgetoPaths(a, b, slow);
            joiner.Add(a, b);
        }
        ASSERT_EQ(fast, slow) << "round " << round;
    }
}

TEST(StretchSurfaceZ, Extrusions) {
    struct Case { int flags; std::vector<StretchStep> steps; size_t facets; bool closed; double zmin; };
    const std::vector<StretchStep> down10 = {{P3(0, 0, -10), 1, 1}};
    const Case cases[] = {
        {15, down10, 8, true, -10},
        {31, down10, 8, true, -10},
        {1 | 4, down10, 7, false, -10},
        {1, down10, 1, false, 0},
        {15, {{P3(0, 0, -4), 1, 1}, {P3(0, 0, -6), 2, 2}}, 14, true, -10},
        {0x2F, {{P3(0, 0, -3), 1, 1}}, 8, true, -3},
    };
    for (const Case& c : cases) {
        CMesh m;
        m.InitStorage(10);
        AddTri(m, P3(0, 0, 0), P3(4, 0, 1), P3(0, 3, 2));  // tilted, facing up
        m.BuildTopology();
        MeshSurface s;
        s.m_ParentMesh = &m;
        s.m_nEntityID = 1;
        s.m_FacetIdxs = {0};
        CMesh out;
        CMesher::StretchSurfaceZ(s, c.steps, c.flags, out);
        EXPECT_EQ(out.Facets().size(), c.facets) << c.flags;
        EXPECT_TRUE(out.IsTopological());
        EXPECT_EQ(ClosedAndOriented(out), c.closed) << c.flags;
        EXPECT_NEAR(MinZ(out), c.zmin, 1e-12) << c.flags;
        if (c.closed) {
            EXPECT_GT(SignedVolume(out) * ((c.flags & 0x10) ? -1 : 1), 0) << c.flags;
        }
        EXPECT_EQ(s.m_Edges.size(), (c.flags & 4) ? 6u : 0u);
    }
}

TEST(StretchEdge2Surface, HexagonAndRibbons) {
    CMesh src;
    src.InitStorage(10);
    AddTri(src, P3(0, 0, 1), P3(10, 0, 1), P3(20, 5, 2));  // a chain turning by about 27 degrees
    struct Case { std::vector<uint32_t> chain; size_t facets; };
    const Case cases[] = {{{0}, 6}, {{0, 1}, 8}, {{0, 1, 2}, 12}};
    for (const Case& c : cases) {
        MeshEdge edge(&src);
        edge.assign(c.chain.begin(), c.chain.end());
        CMesh out;
        CMesher().StretchEdge2Surface(edge, out, 0.5);
        EXPECT_EQ(out.Facets().size(), c.facets);
        EXPECT_TRUE(out.IsTopological());
        for (size_t i = 0; i < out.Facets().size(); ++i) EXPECT_GT(UnitNormal(out, i).z, 0) << i;
    }
    MeshEdge point(&src);
    point.push_back(0);
    CMesh hex;
    CMesher().StretchEdge2Surface(point, hex, 2);
    EXPECT_NEAR(hex.GetSurfaceArea(true), 1.5 * std::sqrt(3.0) * 4, 1e-9);
    EXPECT_EQ(MinZ(hex), 1);
    EXPECT_EQ(MaxZ(hex), 1);
}

TEST(CalCrossArea, Rectangles) {
    struct Case { int c1[2], c2[2], s1[2], s2[2]; long long area; };
    const Case cases[] = {
        {{0, 0}, {0, 0}, {10, 10}, {10, 10}, 100},
        {{0, 0}, {5, 5}, {10, 10}, {10, 10}, 25},
        {{0, 0}, {10, 0}, {10, 10}, {10, 10}, 0},  // touching
        {{0, 0}, {30, 0}, {10, 10}, {10, 10}, 0},
        {{0, 0}, {1, 0}, {10, 4}, {2, 2}, 4},      // inside
    };
    for (const Case& c : cases) EXPECT_EQ(CalCrossArea(c.c1, c.c2, c.s1, c.s2), c.area);
}

TEST(Contour2Triangles, BandsAroundPaths) {
    auto contour = [](std::vector<std::pair<long long, long long>> pts) {
        Contour c;
        for (const auto& p : pts) c.push_back(Contour::Point(p.first, p.second));
        c.m_nContourID = 7;
        return c;
    };
    struct Case { Contour path; int section, cap; size_t facets; bool closed; };
    const Case cases[] = {
        {contour({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}}), 0, 0, 32, true},
        {contour({{0, 0}, {5000, 0}, {10000, 1000}}), 0, 1, 20, true},   // gentle turn, capped
        {contour({{0, 0}, {5000, 0}, {10000, 1000}}), 0, 0, 16, false},
        {contour({{0, 0}, {5000, 0}, {10000, 1000}}), 1, 0, 4, false},   // top ribbon only
        {contour({{0, 0}}), 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        CMesh m;
        CMesher().Contour2Triangles(c.path, m, 0.4, 0.2, 3, c.section, c.cap);
        EXPECT_EQ(m.Facets().size(), c.facets);
        if (c.facets == 0) continue;
        ASSERT_EQ(m.m_Surfaces.size(), 1u);
        EXPECT_EQ(m.m_Surfaces.back().m_nEntityID, 7);
        EXPECT_EQ(m.m_Surfaces.back().m_FacetIdxs.size(), c.facets);
        EXPECT_NEAR(MinZ(m), c.section ? 3.1 : 2.9, 1e-12);
        EXPECT_NEAR(MaxZ(m), 3.1, 1e-12);
        m.BuildTopology();
        EXPECT_EQ(ClosedAndOriented(m), c.closed);
        if (c.closed) {
            EXPECT_GT(SignedVolume(m), 0);
        }
    }
}

// On random bumpy undersides, some facets turned up, the hanging points are
// the vertices that have facets and are the lowest corner of every one of
// them, each facing down and outside the regions that get surface support.
TEST(FindSuspendPoint, LowestCornerOfAllItsFacets) {
    size_t found = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> height(0, 6);   // coarse: equal heights too
        std::uniform_int_distribution<int> coin(0, 9);
        const int n = 7;
        std::vector<double> z(size_t(n * n));
        for (double& h : z) h = 0.5 * height(rng);
        auto at = [&](int i, int j) { return P3(i * 2.0, j * 2.0, 10 + z[size_t(i * n + j)]); };
        CMesh m;
        m.InitStorage(200);
        for (int i = 0; i + 1 < n; ++i)
            for (int j = 0; j + 1 < n; ++j) {
                const P3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                if (coin(rng) == 0) AddTri(m, a, b, c);   // facing up
                else AddDown(m, a, b, c);
                AddDown(m, a, c, d);
            }
        m.DealFacets();
        CMesher mesher;
        std::list<MeshSurface> surfs;
        mesher.FindSupportSurf(&m, seed % 2 ? 30 : 60, 2, surfs);
        VertexPaths paths;
        mesher.FindSuspendPoint(paths);

        std::vector<uint32_t> expect;
        CFacetReferVec refs;
        m.CreateFacetReferVec(refs);
        for (size_t v = 0; v < refs.size(); ++v) {
            const FacetIdxVec list = refs[v];
            bool hanging = !list.empty();
            for (const FacetIdx& e : list) {
                const CFacet& f = m.Facets()[e.first];
                for (uint32_t c : f.m_VertexIdx)
                    hanging = hanging && !(m.Vertexes()[v].z > m.Vertexes()[c].z);
                hanging = hanging && !(f.m_nTempFlag & FLAG_NEEDSUPPORT) && CMesher::FacetAngle(f) < 0;
            }
            if (hanging) expect.push_back(uint32_t(v));
        }
        std::vector<uint32_t> got;
        for (const VertexPath& p : paths) {
            ASSERT_EQ(p.size(), 1u);
            got.push_back(p.front());
        }
        EXPECT_EQ(got, expect) << "seed " << seed;
        found += got.size();
    }
    EXPECT_GT(found, 20u);
}

namespace {

// Facet data compared between two ways of making a mesh.
std::vector<std::array<int64_t, 8>> FacetRecords(const CMesh& m) {
    std::vector<std::array<int64_t, 8>> out;
    for (const CFacet& f : m.Facets())
        out.push_back({f.m_VertexIdx[0], f.m_VertexIdx[1], f.m_VertexIdx[2], f.m_NeighborIdx[0],
                       f.m_NeighborIdx[1], f.m_NeighborIdx[2], f.m_nSurfID, f.m_nTempFlag});
    return out;
}

// The extrusion welding every corner of every facet as it comes, and the
// surface's boundary found through a sorted member list: the plain way the
// table of welded points must match.
void StretchEveryCorner(MeshSurface& surf, const std::vector<StretchStep>& steps, int flags, CMesh& result) {
    const CMesh& src = *surf.m_ParentMesh;
    const _BoundBox3 box = surf.SurfBoundBox();
    const double cx = (box.min.x + box.max.x) / 2, cy = (box.min.y + box.max.y) / 2;
    struct StepMap {
        double sx, sy, tx, ty, tz;
        bool flat;
        P3 Apply(const P3& p) const { return {sx * p.x + tx, sy * p.y + ty, flat ? tz : p.z + tz}; }
    };
    std::vector<StepMap> maps;
    P3 O;
    double Sx = 1, Sy = 1;
    const bool flat = (flags & STRETCH_FLAT) != 0;
    for (const StretchStep& st : steps) {
        O += st.offset;
        Sx *= st.xScale;
        Sy *= st.yScale;
        maps.push_back({Sx, Sy, cx + O.x - Sx * cx, cy + O.y - Sy * cy, flat ? st.offset.z : O.z, flat});
    }
    if (result.Vertexes().empty())
        result.InitStorage(unsigned(3 * surf.m_FacetIdxs.size()));
    const bool rev = (flags & STRETCH_REVERSE) != 0;
    for (uint32_t fi : surf.m_FacetIdxs) {
        const CFacet& f = src.m_Facets[fi];
        P3 p[3] = {src.m_Vertexes[f.m_VertexIdx[0]], src.m_Vertexes[f.m_VertexIdx[1]],
                   src.m_Vertexes[f.m_VertexIdx[2]]};
        if (rev) std::swap(p[1], p[2]);
        if (flags & STRETCH_TOP) result.AddFacet(p);
        if ((flags & STRETCH_BOTTOM) && !maps.empty()) {
            const P3 q[3] = {maps.back().Apply(p[0]), maps.back().Apply(p[2]), maps.back().Apply(p[1])};
            result.AddFacet(q);
        }
    }
    if (flags & STRETCH_SIDE) {
        for (uint32_t fi : surf.m_FacetIdxs) surf.m_ParentMesh->m_Facets[fi].m_nTempFlag = surf.m_nEntityID;
        std::vector<uint32_t> members(surf.m_FacetIdxs);
        std::sort(members.begin(), members.end());
        for (uint32_t fi : surf.m_FacetIdxs) {
            const CFacet& f = src.m_Facets[fi];
            for (int k = 0; k < 3; ++k) {
                const int32_t nb = f.m_NeighborIdx[k];
                if (nb >= 0 && std::binary_search(members.begin(), members.end(), uint32_t(nb))) continue;
                surf.m_Edges.push_back(f.m_VertexIdx[k]);
                surf.m_Edges.push_back(f.m_VertexIdx[(k + 1) % 3]);
            }
        }
        for (size_t i = 0; i + 1 < surf.m_Edges.size(); i += 2) {
            P3 A = src.m_Vertexes[surf.m_Edges[i]], B = src.m_Vertexes[surf.m_Edges[i + 1]];
            for (const StepMap& mp : maps) {
                const P3 A2 = mp.Apply(src.m_Vertexes[surf.m_Edges[i]]);
                const P3 B2 = mp.Apply(src.m_Vertexes[surf.m_Edges[i + 1]]);
                if (rev) {
                    result.AddFacet3P(&A, &B, &A2);
                    result.AddFacet3P(&B2, &A2, &B);
                } else {
                    result.AddFacet3P(&B, &A, &A2);
                    result.AddFacet3P(&A2, &B2, &B);
                }
                A = A2;
                B = B2;
            }
        }
    }
    result.BuildTopology();
}

// A square of n x n cells of two facets each at height z over (x0, y0),
// facing up; the corner heights get the bump of bump(i, j).
template <class Bump>
void AddSheet(CMesh& m, double x0, double y0, double cell, int n, double z, Bump bump) {
    auto at = [&](int i, int j) { return P3(x0 + i * cell, y0 + j * cell, z + bump(i, j)); };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            AddTri(m, at(i, j), at(i + 1, j), at(i + 1, j + 1));
            AddTri(m, at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
}

}  // namespace

// Each distinct corner is welded once, through a table per source vertex
// and step, and the vertices, facets, links and boundary edges come out as
// welding every corner gives them: moved points landing on other points of
// the result, steps that move nothing or leave no finite point, facets that
// a squeezed source turns degenerate, and a big source mesh with a small
// surface (where every corner is welded).
TEST(StretchSurfaceZ, SameAsWeldingEveryCorner) {
    // Two terraces, the upper one's points moved down by 1 landing on the
    // lower one's, and a third surface sharing an edge with the upper.
    CMesh terraces;
    terraces.InitStorage(200);
    auto flat = [](int, int) { return 0.0; };
    AddSheet(terraces, 0, 0, 1, 3, 2, flat);
    AddSheet(terraces, 0, 3, 1, 3, 1, flat);
    AddSheet(terraces, 3, 0, 1, 2, 2, [](int i, int j) { return 0.1 * i * j; });
    terraces.DealFacets();

    // A bumpy sheet squeezed along x below the welding grid: points that
    // were apart fall into one cell, so some facets lose their area.
    CMesh squeezed;
    squeezed.InitStorage(100);
    AddSheet(squeezed, 0, 0, 1, 4, 0, [](int i, int j) { return 0.3 * ((i * 3 + j) % 4); });
    squeezed.DealFacets();
    const double squeeze[16] = {0.0004, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    squeezed.Transform(squeeze);

    // Many vertices, a surface of two facets.
    CMesh big;
    big.InitStorage(80000);
    AddSheet(big, 0, 0, 0.5, 190, 0, flat);
    big.DealFacets();

    struct Source { CMesh* mesh; std::vector<uint32_t> facets; };
    std::vector<uint32_t> all(terraces.Facets().size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint32_t(i);
    std::vector<uint32_t> allSqueezed(squeezed.Facets().size());
    for (size_t i = 0; i < allSqueezed.size(); ++i) allSqueezed[i] = uint32_t(i);
    const Source sources[] = {{&terraces, all}, {&terraces, {20, 3, 2, 9, 10}}, {&squeezed, allSqueezed},
                              {&big, {5000, 5001}}};

    const double nan = std::nan("");
    struct Case { int flags; std::vector<StretchStep> steps; };
    const Case cases[] = {
        {STRETCH_TOP | STRETCH_BOTTOM | STRETCH_SIDE | STRETCH_UNUSED, {{P3(0, 0, -1), 1, 1}}},
        {STRETCH_TOP | STRETCH_BOTTOM | STRETCH_SIDE | STRETCH_REVERSE, {{P3(0, 0, 1), 1, 1}}},
        {63, {{P3(0, 0, -0.5), 1, 1}}},
        {15, {{P3(0, 0, -0.5), 1, 1}, {P3(0.2, 0, -0.5), 0.5, 0.75}, {P3(0, 0, -1), 1, 1}}},
        {15, {{P3(0, 0, 0), 1, 1}}},
        {15, {{P3(0, 0, nan), 1, 1}}},
        {STRETCH_TOP, {}},
        {STRETCH_SIDE | STRETCH_BOTTOM, {{P3(0, 0, -1), 1, 1}, {P3(0, 0, -1), 1, 1}}},
    };
    for (size_t s = 0; s < std::size(sources); ++s) {
        for (size_t c = 0; c < std::size(cases); ++c) {
            CMesh src1 = *sources[s].mesh, src2 = *sources[s].mesh;
            MeshSurface s1, s2;
            s1.m_ParentMesh = &src1;
            s2.m_ParentMesh = &src2;
            s1.m_nEntityID = s2.m_nEntityID = 3;
            s1.m_FacetIdxs = s2.m_FacetIdxs = sources[s].facets;
            CMesh got, want;
            CMesher::StretchSurfaceZ(s1, cases[c].steps, cases[c].flags, got);
            StretchEveryCorner(s2, cases[c].steps, cases[c].flags, want);
            ASSERT_EQ(got.Vertexes().size(), want.Vertexes().size()) << s << " " << c;
            for (size_t v = 0; v < got.Vertexes().size(); ++v) {
                const P3 &a = got.Vertexes()[v], &b = want.Vertexes()[v];
                EXPECT_TRUE(std::memcmp(&a, &b, sizeof a) == 0) << s << " " << c << " vertex " << v;
            }
            EXPECT_EQ(FacetRecords(got), FacetRecords(want)) << s << " " << c;
            EXPECT_EQ(s1.m_Edges, s2.m_Edges) << s << " " << c;
            EXPECT_EQ(FacetRecords(src1), FacetRecords(src2)) << s << " " << c;
            EXPECT_EQ(got.m_Box.min, want.m_Box.min) << s << " " << c;
            EXPECT_EQ(got.m_Box.max, want.m_Box.max) << s << " " << c;
            EXPECT_EQ(got.m_nFacetCount, want.m_nFacetCount) << s << " " << c;
        }
    }
}

// The level search with the facets marked in blocks on threads finds the
// same surfaces, in the same order and facet order, and leaves the same
// angles and marks on the facets as on one thread: a bumpy sheet of more
// facets than a block, whose facets lie on both sides of the level
// threshold, over a smaller sheet facing down.
TEST(FindLevelSurf, BlocksOnThreadsAsOnOneThread) {
    CMesh sheets;
    sheets.InitStorage(50000);
    // Bumps of up to 0.06 over cells of 0.5: slopes from 0 to about 10
    // degrees around the threshold of 5.
    AddSheet(sheets, 0, 0, 0.5, 100, 5, [](int i, int j) { return 0.015 * ((i * 7 + j * 13) % 5); });
    CMesh under;
    under.InitStorage(4000);
    AddSheet(under, 0, 0, 0.5, 30, 1, [](int i, int j) { return 0.02 * ((i * 5 + j * 3) % 4); });
    for (const CFacet& f : under.Facets())
        AddTri(sheets, under.Vertexes()[f.m_VertexIdx[0]], under.Vertexes()[f.m_VertexIdx[2]],
               under.Vertexes()[f.m_VertexIdx[1]]);
    sheets.DealFacets();
    ASSERT_GT(sheets.Facets().size(), 20000u);

    struct Result {
        std::vector<std::vector<uint32_t>> surfaces;
        std::vector<uint32_t> candidates;
        std::vector<std::array<int64_t, 8>> facets;
    };
    auto search = [&](const CMesher::Runner& runner) {
        CMesh m = sheets;
        CMesher mesher;
        mesher.m_Runner = runner;
        std::list<MeshSurface> found;
        mesher.FindLevelSurf(&m, 5, 5, found);
        Result r;
        for (const MeshSurface& s : found) {
            EXPECT_EQ(s.m_ParentMesh, &m);
            r.surfaces.push_back(s.m_FacetIdxs);
        }
        r.candidates = mesher.m_Candidates;
        r.facets = FacetRecords(m);
        return r;
    };
    const Result one = search(nullptr);
    size_t up = 0, down = 0;
    for (const std::array<int64_t, 8>& f : one.facets) {
        float angle;
        const int32_t bits = int32_t(f[6]);
        std::memcpy(&angle, &bits, sizeof angle);
        if (f[7] & FLAG_LEVELSURF) (angle > 0 ? up : down) += 1;
    }
    // Both kinds of level facets, and facets that are not level.
    EXPECT_GT(up, 1000u);
    EXPECT_GT(down, 1000u);
    EXPECT_LT(up + down, one.facets.size());
    EXPECT_GT(one.surfaces.size(), 2u);

    auto threads = [](unsigned n) {
        return [n](size_t count, const std::function<void(size_t)>& fn) {
            std::atomic<size_t> next{0};
            std::vector<std::thread> pool;
            for (unsigned t = 0; t < n; ++t)
                pool.emplace_back([&] {
                    for (size_t i; (i = next.fetch_add(1)) < count;) fn(i);
                });
            for (std::thread& t : pool) t.join();
        };
    };
    const CMesher::Runner backwards = [](size_t count, const std::function<void(size_t)>& fn) {
        for (size_t i = count; i-- > 0;) fn(i);
    };
    const CMesher::Runner runners[] = {backwards, threads(1), threads(3), threads(8)};
    for (size_t k = 0; k < std::size(runners); ++k) {
        const Result r = search(runners[k]);
        EXPECT_EQ(r.surfaces, one.surfaces) << k;
        EXPECT_EQ(r.candidates, one.candidates) << k;
        EXPECT_EQ(r.facets, one.facets) << k;
    }
}
