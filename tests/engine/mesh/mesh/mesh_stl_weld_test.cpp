// The binary STL loader welds the records as it reads them and turns each
// facet as it adds it; its result must equal, member by member, the mesh
// that welding the same corners facet by facet through AddFacet, turning
// every facet afterwards and linking neighbours through the per-vertex facet
// lists gives: vertex numbering and coordinates, facet order, neighbour
// links, box, counters, and the height keys that sorting it then gives
// (std::sort for the reference).
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "meshtest_util.h"

namespace {

using meshtest::P3;

// Nine floats per facet.
using Corners = std::vector<float>;

std::vector<unsigned char> BinaryStl(const Corners& c) {
    std::vector<unsigned char> b(80, 0);
    const uint32_t n = uint32_t(c.size() / 9);
    meshtest::PutU32(b, n);
    for (uint32_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) meshtest::PutF32(b, 0.0f);
        for (int k = 0; k < 9; ++k) meshtest::PutF32(b, c[9 * i + k]);
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

// int32 micrometre height of a z in mm, rounded half away from zero.
int32_t HeightKey(double z) {
    double t = z * 1000.0;
    t = t > 0 ? t + 0.5 : t - 0.5;
    if (!(t < 2147483647.0)) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return int32_t(t);
}

// Neighbour links at one vertex, the quadratic way: each open edge of an
// entry is linked to the first later entry whose facet holds the edge's
// other end.
void LinkAtVertex(CMesh& m, const FacetIdxVec& refs) {
    auto& F = m.m_Facets;
    for (size_t i = 0; i < refs.size(); ++i) {
        const uint32_t fi = refs[i].first, a = refs[i].second;
        for (int step = 0; step < 2; ++step) {
            const uint32_t slot = step == 0 ? a : (a + 2) % 3;
            const uint32_t other = F[fi].m_VertexIdx[step == 0 ? (a + 1) % 3 : (a + 2) % 3];
            if (F[fi].m_NeighborIdx[slot] != -1) continue;
            for (size_t j = i + 1; j < refs.size(); ++j) {
                const uint32_t gi = refs[j].first, c = refs[j].second;
                CFacet& g = F[gi];
                uint32_t gslot;
                if (g.m_VertexIdx[(c + 1) % 3] == other) {
                    gslot = c;
                } else if (g.m_VertexIdx[(c + 2) % 3] == other) {
                    gslot = (c + 2) % 3;
                } else {
                    continue;
                }
                F[fi].m_NeighborIdx[slot] = int32_t(gi);
                g.m_NeighborIdx[gslot] = int32_t(fi);
                break;
            }
        }
    }
}

// The sorted height keys of a turned mesh, with std::sort.
std::vector<int64_t> ReferenceKeys(const CMesh& m) {
    const auto& F = m.m_Facets;
    const auto& V = m.m_Vertexes;
    std::vector<int64_t> keys(F.size());
    for (size_t i = 0; i < F.size(); ++i) {
        const int32_t h = HeightKey(V[F[i].m_VertexIdx[0]].z);
        keys[i] = int64_t((uint64_t(uint32_t(h)) << 32) | uint64_t(uint32_t(i)));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// DealFacets written plainly: lowest corner first, neighbours linked vertex
// by vertex; no keys.
void ReferenceDeal(CMesh& m) {
    auto& F = m.m_Facets;
    const auto& V = m.m_Vertexes;
    for (size_t i = 0; i < F.size(); ++i) {
        CFacet& f = F[i];
        f.m_nTempFlag = -1;
        const double z0 = V[f.m_VertexIdx[0]].z, z1 = V[f.m_VertexIdx[1]].z, z2 = V[f.m_VertexIdx[2]].z;
        if (z1 < z0 && z1 <= z2) {
            std::rotate(f.m_VertexIdx, f.m_VertexIdx + 1, f.m_VertexIdx + 3);
            std::rotate(f.m_NeighborIdx, f.m_NeighborIdx + 1, f.m_NeighborIdx + 3);
        } else if (z2 < z0 && z2 < z1) {
            std::rotate(f.m_VertexIdx, f.m_VertexIdx + 2, f.m_VertexIdx + 3);
            std::rotate(f.m_NeighborIdx, f.m_NeighborIdx + 2, f.m_NeighborIdx + 3);
        }
    }
    CFacetReferVec refs;
    m.CreateFacetReferVec(refs);
    for (size_t v = 0; v < refs.size(); ++v) LinkAtVertex(m, refs[v]);
    m.m_bTopology = true;
    m.ReleaseVertexMap();
}

// The facet-by-facet weld of the loader before it read in bulk.
int ReferenceLoad(CMesh& m, const Corners& c) {
    const uint32_t n = uint32_t(c.size() / 9);
    m.InitStorage(n < 10 ? 10 : n);
    for (uint32_t i = 0; i < n; ++i) {
        P3 p[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = P3(c[9 * i + 3 * k], c[9 * i + 3 * k + 1], c[9 * i + 3 * k + 2]);
            if (m.m_dLoadScale != 1.0) p[k] *= m.m_dLoadScale;
        }
        m.AddFacet(p);
    }
    ReferenceDeal(m);
    return m.Facets().empty() ? -1 : 0;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// a: the loaded mesh, sorted at the end.
void ExpectSameMesh(CMesh& a, const CMesh& b, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.Vertexes().size(), b.Vertexes().size());
    for (size_t i = 0; i < a.Vertexes().size(); ++i) {
        const P3 &p = a.Vertexes()[i], &q = b.Vertexes()[i];
        ASSERT_TRUE(SameBits(p.x, q.x) && SameBits(p.y, q.y) && SameBits(p.z, q.z)) << "vertex " << i;
    }
    ASSERT_EQ(a.Facets().size(), b.Facets().size());
    for (size_t i = 0; i < a.Facets().size(); ++i) {
        const CFacet &f = a.Facets()[i], &g = b.Facets()[i];
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(f.m_VertexIdx[k], g.m_VertexIdx[k]) << "facet " << i;
            ASSERT_EQ(f.m_NeighborIdx[k], g.m_NeighborIdx[k]) << "facet " << i;
        }
        ASSERT_EQ(f.m_nSurfID, g.m_nSurfID);
        ASSERT_EQ(f.m_nTempFlag, g.m_nTempFlag);
    }
    EXPECT_TRUE(SameBits(a.m_Box.min.x, b.m_Box.min.x) && SameBits(a.m_Box.min.y, b.m_Box.min.y) &&
                SameBits(a.m_Box.min.z, b.m_Box.min.z) && SameBits(a.m_Box.max.x, b.m_Box.max.x) &&
                SameBits(a.m_Box.max.y, b.m_Box.max.y) && SameBits(a.m_Box.max.z, b.m_Box.max.z));
    EXPECT_EQ(a.m_nVertexCount, b.m_nVertexCount);
    EXPECT_EQ(a.m_nFacetCount, b.m_nFacetCount);
    EXPECT_EQ(a.m_nEstFacets, b.m_nEstFacets);
    EXPECT_EQ(a.m_nHashSize, b.m_nHashSize);
    EXPECT_EQ(a.m_bTopology, b.m_bTopology);
    EXPECT_EQ(a.m_SortKeys, b.m_SortKeys);
    EXPECT_EQ(a.m_VertexMap.size(), b.m_VertexMap.size());
    // Sorting the loaded mesh turns nothing more and keys it as std::sort
    // keys the reference.
    a.SortFacets();
    EXPECT_EQ(a.m_SortKeys, ReferenceKeys(b));
    for (size_t i = 0; i < a.Facets().size(); ++i) {
        for (int k = 0; k < 3; ++k) ASSERT_EQ(a.Facets()[i].m_VertexIdx[k], b.Facets()[i].m_VertexIdx[k]) << "facet " << i;
    }
}

void ExpectLoadMatchesReference(const Corners& c, double scale, const std::string& what) {
    meshtest::TempFile file(".stl");
    meshtest::WriteBytes(file.Path(), BinaryStl(c));
    CMesh loaded, ref;
    loaded.m_dLoadScale = scale;
    ref.m_dLoadScale = scale;
    const int r = loaded.LoadSTL_Binary(file.Path());
    EXPECT_EQ(r, ReferenceLoad(ref, c)) << what;
    ExpectSameMesh(loaded, ref, what);
}

// A random soup over a pool of points: shared corners, copies moved by less
// than a micrometre (some across a cell boundary), degenerate facets,
// points that are not finite, negative coordinates, edges shared by many
// facets and, now and then, a model wider than two (or five) metres or one
// with thousands of facets.
Corners RandomCorners(uint32_t seed) {
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const double extent = seed % 34 == 0 ? 6000.0 : seed % 17 == 0 ? 3000.0 : uni(0.5, 300.0);
    const double lo = -uni(0.0, 40.0);
    std::vector<P3> pool(1 + pick(400));
    for (P3& p : pool) p = P3(lo + uni(0, extent), lo + uni(0, extent), lo + uni(0, extent));
    // Points right at cell edges of the welding grid.
    for (size_t k = 0; k < pool.size() / 8; ++k) {
        P3& p = pool[pick(pool.size())];
        p.x = std::round(p.x * 1000.0) / 1000.0;
    }
    const size_t facets = seed % 10 == 0 ? 2048 + pick(4000) : 1 + pick(600);
    Corners c;
    c.reserve(9 * facets);
    for (size_t i = 0; i < facets; ++i) {
        for (int k = 0; k < 3; ++k) {
            P3 p = pool[pick(pool.size())];
            const int kind = int(pick(20));
            if (kind == 0) p.x += uni(-0.0006, 0.0006);
            if (kind == 1) p.z += uni(-0.0004, 0.0004);
            if (kind == 2 && k > 0) p = P3(c[c.size() - 3], c[c.size() - 2], c[c.size() - 1]);
            if (kind == 3 && seed % 5 == 0) p.y = pick(2) ? std::numeric_limits<double>::quiet_NaN()
                                                          : std::numeric_limits<double>::infinity();
            c.push_back(float(p.x));
            c.push_back(float(p.y));
            c.push_back(float(p.z));
        }
    }
    return c;
}

}  // namespace

TEST(MeshStlWeld, RandomMeshesLoadAsFacetByFacet) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const double scale = seed % 7 == 0 ? 25.4 : 1.0;
        ExpectLoadMatchesReference(RandomCorners(seed), scale, "seed " + std::to_string(seed));
        if (HasFatalFailure()) return;
    }
}

TEST(MeshStlWeld, AllFacetsDroppedOrNoneRead) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<Corners, std::string>> cases = {
        {Corners{0, 0, 0, 1, 0, 0, 0, 1, 0}, "one facet"},
        {Corners{0, 0, 0, 0.0002f, 0, 0, 0, 1, 0}, "degenerate: its vertices stay"},
        {Corners{nan, 0, 0, 1, 0, 0, 0, 1, 0}, "not finite"},
        {Corners{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0}, "same facet flipped"},
    };
    for (const auto& c : cases) ExpectLoadMatchesReference(c.first, 1.0, c.second);
}

TEST(MeshStlWeld, HeightsBeyondTheKeyRange) {
    // Facets from 3 km below to 3 km above the platform: their height keys
    // saturate at both ends of the 32-bit range.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> z(-3.0e6f, 3.0e6f);
    Corners c;
    for (int i = 0; i < 3000; ++i) {
        const float h = i % 3 == 0 ? z(rng) : float(i % 7) * 0.001f;
        for (float v : {0.0f, 0.0f, h, 1.0f, 0.0f, h + 1.0f, 0.0f, 1.0f, h + 2.0f}) c.push_back(v);
    }
    ExpectLoadMatchesReference(c, 1.0, "heights beyond the key range");
}

TEST(MeshStlWeld, SharedModelsLoadAsFacetByFacet) {
    for (const char* name : {"dragon_res2.stl", "torus.stl"}) {
        const std::string path = std::string(ORV_MODELS_DIR) + "/" + name;
        if (!meshtest::FileExists(path)) GTEST_SKIP() << "model set absent";
        const std::vector<unsigned char> bytes = meshtest::ReadBytes(path);
        ASSERT_GE(bytes.size(), 84u);
        uint32_t n;
        std::memcpy(&n, bytes.data() + 80, 4);
        ASSERT_GE(bytes.size(), 84u + 50ull * n);
        Corners c(size_t(n) * 9);
        for (uint32_t i = 0; i < n; ++i) std::memcpy(&c[9 * i], bytes.data() + 84 + 50 * i + 12, 36);
        CMesh loaded, ref;
        ASSERT_EQ(loaded.LoadSTL(path), 0);
        ASSERT_EQ(ReferenceLoad(ref, c), 0);
        ExpectSameMesh(loaded, ref, name);
    }
}

// The reader on threads (forced on small files by asking for threads) gives
// the mesh of one thread, member by member: vertex numbering and
// coordinates, facet order and turning, neighbour links (edges shared by
// three or more facets included), box and counters. The random soups also
// hold facets that are not finite or degenerate, and models too wide for
// the flat table, which the threaded road leaves to the road in turn.
namespace {

void ExpectThreadsLoadAsOne(const std::string& path, int threads, const std::string& what) {
    SCOPED_TRACE(what + ", " + std::to_string(threads) + " threads");
    CMesh one, many;
    const int r1 = one.LoadSTL_Binary(path, 1);
    const int rn = many.LoadSTL_Binary(path, threads);
    ASSERT_EQ(rn, r1);
    ExpectSameMesh(many, one, what);
}

}  // namespace

TEST(MeshStlWeld, ThreadsLoadAsOneThread) {
    const unsigned before = CMesh::StlLoadsOnThreads();
    unsigned wide = 0;
    const uint32_t seeds = 150;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        meshtest::TempFile file(".stl");
        meshtest::WriteBytes(file.Path(), BinaryStl(RandomCorners(seed)));
        if (seed % 17 == 0) ++wide;
        ExpectThreadsLoadAsOne(file.Path(), 2 + int(seed % 6), "seed " + std::to_string(seed));
        if (HasFatalFailure()) return;
    }
    // Fewer facets than threads, a file that starts with facets that are
    // not finite, nearly level facets on a grid whose corners weld to
    // points a fraction of a micrometre higher or lower (the turning must
    // look at the welded heights), and a mesh scaled on loading.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Corners lateStart(9 * 10, nan);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) lateStart.push_back(v);
    Corners level;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> jitter(-0.0004f, 0.0004f);
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 40; ++j) {
            const float z = 5.0f + 0.001f * float((i + j) % 2);
            const float q[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int tri : {0, 1}) {
                for (int k : {0, 1 + tri, 2 + tri}) {
                    level.push_back(float(i) + q[k][0]);
                    level.push_back(float(j) + q[k][1]);
                    level.push_back(z + jitter(rng));
                }
            }
        }
    }
    const std::vector<std::pair<Corners, std::string>> cases = {
        {Corners{0, 0, 0, 1, 0, 0, 0, 1, 0}, "one facet"},
        {Corners{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0}, "same facet flipped"},
        {lateStart, "ten facets that are not finite first"},
        {level, "nearly level grid"},
    };
    for (const auto& k : cases) {
        meshtest::TempFile file(".stl");
        meshtest::WriteBytes(file.Path(), BinaryStl(k.first));
        ExpectThreadsLoadAsOne(file.Path(), 5, k.second);
    }
    {
        meshtest::TempFile file(".stl");
        meshtest::WriteBytes(file.Path(), BinaryStl(RandomCorners(3)));
        CMesh one, many;
        one.m_dLoadScale = many.m_dLoadScale = 25.4;
        ASSERT_EQ(many.LoadSTL_Binary(file.Path(), 4), one.LoadSTL_Binary(file.Path(), 1));
        ExpectSameMesh(many, one, "scaled");
    }
    // Every file but the too-wide ones went the threaded road.
    EXPECT_GE(CMesh::StlLoadsOnThreads() - before, seeds - wide);
}

TEST(MeshStlWeld, SharedModelsLoadOnThreadsAsOnOne) {
    bool any = false;
    for (const char* name : {"bunny.stl", "torus.stl", "dragon_res3.stl", "dragon_res2.stl"}) {
        const std::string path = std::string(ORV_MODELS_DIR) + "/" + name;
        if (!meshtest::FileExists(path)) continue;
        any = true;
        const unsigned before = CMesh::StlLoadsOnThreads();
        for (int threads : {3, 8}) ExpectThreadsLoadAsOne(path, threads, name);
        EXPECT_EQ(CMesh::StlLoadsOnThreads() - before, 2u) << name;
        // The reader's own choice of road gives the same mesh.
        CMesh own, one;
        ASSERT_EQ(own.LoadSTL(path), 0);
        ASSERT_EQ(one.LoadSTL_Binary(path, 1), 0);
        ExpectSameMesh(own, one, std::string(name) + ", threads as the reader chooses");
    }
    if (!any) GTEST_SKIP() << "model set absent";
}
