// Operations on the mesh as a surface: level surfaces and their extrusion,
// steepest facet per height band, feature surfaces and loops, offsets and
// plates, edge collapse, facet removal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <vector>

#include "mesh/cmesh.h"
#include "meshops_util.h"

using namespace meshops;

namespace {

using meshops::kDeg;

// A mesh of one upward facet (area 6), vertex map kept.
CMesh OneUpFacet() {
    CMesh m;
    m.InitStorage(10);
    AddTri(m, P3(0, 0, 0), P3(4, 0, 0), P3(0, 3, 0));
    return m;
}

// A prism of n sides (radius 10, height 5): the sides first, then the caps.
CMesh Prism(int n) {
    CMesh m;
    m.InitStorage(unsigned(4 * n));
    auto at = [&](int k, double z) {
        const double a = 2 * 3.14159265358979323846 * (k % n) / n;
        return P3(10 * std::cos(a), 10 * std::sin(a), z);
    };
    for (int k = 0; k < n; ++k) {
        AddTri(m, at(k, 0), at(k + 1, 0), at(k + 1, 5));
        AddTri(m, at(k, 0), at(k + 1, 5), at(k, 5));
    }
    for (int k = 0; k < n; ++k) AddTri(m, P3(0, 0, 0), at(k + 1, 0), at(k, 0));
    for (int k = 0; k < n; ++k) AddTri(m, P3(0, 0, 5), at(k, 5), at(k + 1, 5));
    m.DealFacets();
    return m;
}

size_t VertexAt(const CMesh& m, const P3& p) {
    for (size_t i = 0; i < m.m_Vertexes.size(); ++i)
        if ((m.m_Vertexes[i] - p).Length() < 1e-9) return i;
    return SIZE_MAX;
}

}  // namespace

TEST(FindLevelSurface, CubeTopAndBottom) {
    struct Case { double deg; double z; };
    for (const Case c : {Case{5, 10}, Case{-5, 0}}) {
        CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
        // Scratch left by an earlier pass on a side facet does not join it.
        cube.m_Facets[4].m_nTempFlag = 1;
        std::list<CMesh> out;
        EXPECT_EQ(cube.FindLevelSurface(c.deg * kDeg, out), 1);
        ASSERT_EQ(out.size(), 1u) << c.deg;
        const CMesh& level = out.front();
        EXPECT_EQ(level.Facets().size(), 2u);
        EXPECT_TRUE(level.IsTopological());
        EXPECT_EQ(MinZ(level), c.z);
        EXPECT_EQ(MaxZ(level), c.z);
        // The selected facets end with 0, the others keep their scratch.
        int cleared = 0;
        for (const CFacet& f : cube.Facets()) cleared += f.m_nTempFlag == 0;
        EXPECT_EQ(cleared, 2);
        EXPECT_EQ(cube.Facets()[4].m_nTempFlag, 1);
    }
}

TEST(FindLevelSurface, SeparateTopsInFacetOrder) {
    CMesh m;
    m.InitStorage(24);
    AddBox(m, P3(0, 0, 0), P3(10, 10, 5));    // lower box, lower facet indexes
    AddBox(m, P3(20, 0, 0), P3(10, 10, 10));
    m.DealFacets();
    std::list<CMesh> out;
    m.FindLevelSurface(5 * kDeg, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(MaxZ(out.front()), 5);
    EXPECT_EQ(MaxZ(out.back()), 10);
    EXPECT_EQ(out.front().Facets().size(), 2u);
    EXPECT_EQ(out.back().Facets().size(), 2u);
}

TEST(StretchZ, FacetBecomesClosedPrism) {
    struct Case { CMesh::StretchMode mode; double value; double zmin; double volume; };
    for (const Case c : {Case{CMesh::StretchRaise, -2, -2, 12}, Case{CMesh::StretchToZ, -3, -3, 18}}) {
        CMesh m = OneUpFacet();
        m.Stretch_Z(c.mode, c.value);
        EXPECT_EQ(m.Facets().size(), 8u);
        EXPECT_FALSE(m.IsTopological());
        m.BuildTopology();
        EXPECT_TRUE(ClosedAndOriented(m));
        EXPECT_NEAR(SignedVolume(m), c.volume, 1e-9);
        EXPECT_EQ(MinZ(m), c.zmin);
        EXPECT_EQ(MaxZ(m), 0);
    }
}

TEST(GetMaxNormalZAtHeight, CubeBands) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    std::vector<double> cache;
    for (int k = 0; k <= 55; ++k) {
        const double h0 = k * 0.2;
        const double expect = (k == 0 || k >= 50) ? 1.0 : 0.0;
        EXPECT_EQ(cube.GetMaxNormalZAtHeight(cache, h0, h0 + 0.2), expect) << "band " << k;
    }
    EXPECT_TRUE(cube.m_SortedFacets.empty());
    // An empty cache starts a new pass from the bottom.
    cache.clear();
    EXPECT_EQ(cube.GetMaxNormalZAtHeight(cache, 0, 0.2), 1.0);
    EXPECT_EQ(cube.GetMaxNormalZAtHeight(cache, 5, 5.2), 0.0);
}

TEST(GetMaxNormalZ, HeightMap) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    std::map<double, double> h = {{0.1, -1}, {5, -1}, {20, -1}};
    EXPECT_TRUE(cube.GetMaxNormalZ(h));
    EXPECT_EQ(h[0.1], 0.0);  // the bottom lies entirely below, the sides are vertical
    EXPECT_EQ(h[5], 0.0);
    EXPECT_EQ(h[20], 1.0);   // the last entry is always 1
    std::map<double, double> none;
    EXPECT_TRUE(cube.GetMaxNormalZ(none));
    EXPECT_TRUE(none.empty());
}

TEST(AnalyseSurface, CubeFeatureSurfacesAndOneSurface) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    EXPECT_EQ(cube.AnalyseSurface(30), 6);
    int id = 0;
    for (const MeshSurface& s : cube.m_Surfaces) {
        EXPECT_EQ(s.m_nEntityID, ++id);
        EXPECT_EQ(s.m_FacetIdxs.size(), 2u);
        ASSERT_EQ(s.m_Loops.size(), 1u);
        const std::vector<uint32_t>& loop = s.m_Loops.front();
        EXPECT_EQ(loop.size(), 5u);
        EXPECT_EQ(loop.front(), loop.back());
    }
    for (double angle : {200.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(cube.AnalyseSurface(angle), 1);
        ASSERT_EQ(cube.m_Surfaces.size(), 1u);
        const MeshSurface& all = cube.m_Surfaces.front();
        EXPECT_EQ(all.m_nEntityID, 1);
        EXPECT_EQ(all.m_FacetIdxs.size(), 12u);
        EXPECT_TRUE(all.m_Loops.empty());  // a closed mesh has no boundary
    }
    CMesh empty;
    EXPECT_EQ(empty.AnalyseSurface(30), 0);
}

// Many surfaces: every side face of a 100-sided prism is a surface of its own
// at 1 degree, and each must get its whole boundary, whatever scratch values
// its unvisited neighbours still carry.
TEST(AnalyseSurface, EverySurfaceOfManyGetsClosedLoop) {
    CMesh prism = Prism(100);
    ASSERT_EQ(prism.AnalyseSurface(1.0), 102);
    for (const MeshSurface& s : prism.m_Surfaces) {
        ASSERT_EQ(s.m_Loops.size(), 1u) << "surface " << s.m_nEntityID;
        const std::vector<uint32_t>& loop = s.m_Loops.front();
        EXPECT_EQ(loop.front(), loop.back()) << "surface " << s.m_nEntityID;
        EXPECT_EQ(loop.size(), s.m_FacetIdxs.size() == 2 ? 5u : 101u) << "surface " << s.m_nEntityID;
    }
}

TEST(EdgeToLoop, Chains) {
    using Loops = std::list<std::vector<uint32_t>>;
    struct Case { std::vector<uint32_t> edges; Loops expect; };
    const Case cases[] = {
        {{3, 4, 1, 2, 2, 3}, {{1, 2, 3, 4}}},
        {{1, 2, 2, 3, 3, 1}, {{1, 2, 3, 1}}},
        {{5, 6, 1, 2}, {{1, 2}, {5, 6}}},
        {{1, 2, 2, 3, 2, 4}, {{1, 2, 3}, {2, 4}}},
        {{7, 8, 9, 7, 4, 9}, {{4, 9, 7, 8}}},
    };
    for (const Case& c : cases) {
        Loops loops;
        EdgeToLoop(c.edges, loops);
        EXPECT_EQ(loops, c.expect);
    }
}

TEST(RemoveFacets, CubeLosesOneFacet) {
    for (int byFlags = 0; byFlags < 2; ++byFlags) {
        CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
        if (byFlags) {
            std::vector<uint32_t> flags(12, 0);
            flags[5] = 1;
            cube.RemoveFacetsByFlags(flags, 1);
        } else {
            cube.RemoveFacets({5});
        }
        EXPECT_EQ(cube.Facets().size(), 11u);
        EXPECT_TRUE(cube.IsTopological());
        EXPECT_EQ(OpenEdges(cube), 3);
        EXPECT_EQ(cube.Vertexes().size(), 8u);
    }
}

TEST(Offset, CornerMovesByMeanOfFacetNormals) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    const size_t origin = VertexAt(cube, P3(0, 0, 0));
    const size_t right = VertexAt(cube, P3(10, 0, 0));
    ASSERT_NE(origin, SIZE_MAX);
    ASSERT_NE(right, SIZE_MAX);
    EXPECT_EQ(cube.Offset(1), 0);
    // Six facets meet at the origin corner (two per face), four at (10,0,0):
    // one bottom, one front and two of the right face.
    const P3 o = cube.Vertexes()[origin], r = cube.Vertexes()[right];
    EXPECT_NEAR((o - P3(-1.0 / 3, -1.0 / 3, -1.0 / 3)).Length(), 0, 1e-12);
    EXPECT_NEAR((r - P3(10.5, -0.25, -0.25)).Length(), 0, 1e-12);
}

TEST(Stretch, PlateOrientedOutward) {
    for (double dis : {-1.0, 1.0}) {
        CMesh m = OneUpFacet();
        m.BuildTopology();
        const std::vector<P3> before = m.Vertexes();
        CMesh plate;
        EXPECT_EQ(m.Stretch(plate, dis), 0);
        EXPECT_EQ(plate.Facets().size(), 8u);
        EXPECT_TRUE(ClosedAndOriented(plate)) << dis;
        EXPECT_NEAR(SignedVolume(plate), 6.0, 1e-9) << dis;
        EXPECT_EQ(MinZ(plate), std::min(0.0, dis));
        EXPECT_EQ(MaxZ(plate), std::max(0.0, dis));
        EXPECT_EQ(m.Vertexes(), before);
        EXPECT_EQ(m.m_OrgVertexes, before);
    }
}

// A square fan whose centre is split into two vertices 0.01 mm apart:
// collapsing the short edge leaves a fan of four facets around one centre.
TEST(ShrinkVertex, ShortInteriorEdgeCollapses) {
    CMesh m;
    m.InitStorage(10);
    const P3 p0(0, 0, 0), p1(10, 0, 0), p2(10, 10, 0), p3(0, 10, 0), q(5, 5, 0), q2(5.01, 5, 0);
    AddTri(m, p0, p1, q2);
    AddTri(m, p1, p2, q2);
    AddTri(m, q2, p2, q);
    AddTri(m, p2, p3, q);
    AddTri(m, p3, p0, q);
    AddTri(m, p0, q2, q);
    m.BuildTopology();
    CMesh out;
    m.Shrink2NewMesh(out, 0.1);
    EXPECT_EQ(m.Facets().size(), 6u);  // degenerate facets stay in the source
    EXPECT_EQ(out.Facets().size(), 4u);
    EXPECT_TRUE(out.IsTopological());
    EXPECT_EQ(OpenEdges(out), 4);
    EXPECT_NE(VertexAt(out, q), SIZE_MAX);  // no vertex moves: the farther end survives
    EXPECT_EQ(VertexAt(out, q2), SIZE_MAX);
}
