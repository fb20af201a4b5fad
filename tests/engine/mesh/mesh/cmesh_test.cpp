// Triangle mesh: storage, welding, sorting, topology, transforms, measures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "meshtest_util.h"

using namespace meshtest;

TEST(MeshStorage, InitStorageSizesTableAndBuckets) {
    // The bucket count is the next prime above an eighth of the facet count: 100000 gives 12500,
    // then 12503. The vertex capacities fit 2000 plus 0.55 per facet, so 12 gives 2006. A request
    // for 3 is treated as 10 throughout, hence 2005 and not 2001.
    struct Case {
        unsigned n;
        uint64_t buckets;
        size_t minVertexCap;
        uint32_t est;
    } cases[] = {
        {100000, 12503, 57000, 100000},
        {12, 2, 2006, 12},
        {3, 2, 2005, 10},  // small requests count as 10 facets
        {64, 11, 2035, 64},  // 32 / 4 = 8 -> 9 = 3 * 3 -> 11
    };
    for (const Case& c : cases) {
        CMesh m;
        m.InitStorage(c.n);
        EXPECT_EQ(m.m_nHashSize, c.buckets) << c.n;
        EXPECT_EQ(m.m_VertexMap.size(), c.buckets) << c.n;
        EXPECT_GE(m.m_Vertexes.capacity(), c.minVertexCap) << c.n;
        EXPECT_EQ(m.m_nEstFacets, c.est) << c.n;
    }
}

TEST(MeshWelding, PointsWeldOnlyWithinOneCell) {
    // Welding goes by cell, not by distance, so 0.4 um may weld where 0.1 um does not. Cells are
    // counted from an offset and truncated toward zero, which makes the cell at the offset twice
    // as wide. In x the offset is -23.417: the points -30 and -16.834 lie 6.583 to either side of
    // it, which gives them equal keys but different cells.
    struct Case {
        P3 a, b;
        bool weld;
    } cases[] = {
        {{1.0001, 2, 3}, {1.0005, 2, 3}, true},            // 0.4 um apart, one cell
        {{1.00095, 2, 3}, {1.00105, 2, 3}, false},         // 0.1 um apart across a boundary
        {{-23.4175, 5, 5}, {-23.4165, 5, 5}, true},        // the fold at the x offset is one cell
        {{-30, 5, 5}, {-16.834, 5, 5}, false},             // same key, mirrored cells
        {{5, 5, -10}, {5, 5, -1.714}, false},              // same key in z
        {{5, -50, 5}, {5, -31.086, 5}, false},             // same key in y
    };
    for (const Case& c : cases) {
        CMesh m;
        m.InitStorage(10);
        P3 tri[3] = {c.a, P3(100, 100, 100), P3(200, 100, 100)};
        ASSERT_TRUE(m.AddFacet(tri));
        P3 tri2[3] = {c.b, P3(100, 100, 100), P3(100, 200, 100)};
        ASSERT_TRUE(m.AddFacet(tri2));
        // The first facet brings three vertices. The second shares (100, 100, 100) and adds (100,
        // 200, 100), which makes four; the fifth appears only if b did not weld to a.
        EXPECT_EQ(m.m_Vertexes.size(), c.weld ? 4u : 5u) << c.a.x << "," << c.a.z;
        EXPECT_EQ(m.m_Facets[1].m_VertexIdx[0] == 0, c.weld);
        EXPECT_EQ(m.m_Vertexes[0], c.a);  // the first point keeps its coordinates
        m.HashStatic();
    }
    // The two mirrored x values share a key: the signed cells tell them apart.
    EXPECT_EQ(MeshWeldKey(P3(-30, 5, 5)), MeshWeldKey(P3(-16.834, 5, 5)));
}

TEST(MeshWelding, DegenerateFacetDroppedButNewVertexStays) {
    CMesh m;
    m.InitStorage(10);
    // The first two corners share a cell and weld, leaving a facet with a repeated corner. It is
    // refused, but the vertices at the origin and at (0, 1, 0) remain, so a mesh can hold vertices
    // that no facet uses.
    P3 tri[3] = {P3(0, 0, 0), P3(0.0003, 0, 0), P3(0, 1, 0)};
    EXPECT_FALSE(m.AddFacet(tri));
    EXPECT_TRUE(m.m_Facets.empty());
    EXPECT_EQ(m.m_Vertexes.size(), 2u);
    // Non-finite corners are dropped without welding anything.
    P3 bad[3] = {P3(NAN, 0, 0), P3(1, 0, 0), P3(0, INFINITY, 0)};
    EXPECT_FALSE(m.AddFacet(bad));
    EXPECT_EQ(m.m_Vertexes.size(), 2u);
    // Finite values far beyond what an integer cell number can hold are accepted, and the three
    // corners must still count as different points.
    P3 huge[3] = {P3(1e300, 0, 0), P3(-1e300, 0, 0), P3(0, 1e300, 0)};
    EXPECT_TRUE(m.AddFacet(huge));
}

TEST(MeshSorting, FacetsStartAtLowestCornerAndSortByMicrometre) {
    CMesh m;
    // A facet's sort height is that of its lowest corner in whole micrometres: 2000, -1, 2000 and
    // 1000 for f0 to f3. The -0.5 um of f1 gives -1, whereas truncation toward zero would give 0.
    // f0 and f2 tie and keep index order, which yields 1, 3, 0, 2.
    m.InitStorage(10);
    P3 f0[3] = {P3(0, 0, 5), P3(1, 0, 2), P3(0, 1, 7)};          // lowest at corner 1
    P3 f1[3] = {P3(0, 0, 3), P3(1, 0, 4), P3(0, 1, -0.0005)};     // lowest at corner 2, key -1
    P3 f2[3] = {P3(5, 0, 2.0004), P3(6, 0, 9), P3(5, 1, 9)};      // ties f0 at 2000 um
    P3 f3[3] = {P3(7, 0, 1), P3(8, 0, 1), P3(7, 1, 1)};           // flat: unchanged
    for (P3* f : {f0, f1, f2, f3}) ASSERT_TRUE(m.AddFacet(f));
    m.m_Facets[0].m_NeighborIdx[1] = 42;  // neighbours rotate with the corners
    m.GenSortedList();
    for (const CFacet& f : m.m_Facets) {
        EXPECT_EQ(f.m_nTempFlag, -1);
        double z0 = m.m_Vertexes[f.m_VertexIdx[0]].z;
        EXPECT_LE(z0, m.m_Vertexes[f.m_VertexIdx[1]].z);
        EXPECT_LE(z0, m.m_Vertexes[f.m_VertexIdx[2]].z);
    }
    // Turning f0 gives the heights 2, 7, 5. Swapping the lowest corner with the first would give
    // 2, 5, 7 and reverse the facet.
    EXPECT_EQ(m.m_Vertexes[m.m_Facets[0].m_VertexIdx[1]].z, 7);  // (1, 2, 0) keeps orientation
    // Slot i belongs to the edge from corner i to corner i + 1, so the entry from slot 1 has to
    // move to slot 0 when corner 1 becomes the first.
    EXPECT_EQ(m.m_Facets[0].m_NeighborIdx[0], 42);
    std::vector<int32_t> order(m.m_SortedFacets.begin(), m.m_SortedFacets.end());
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 0, 2}));
    // GenSortedList leaves no keys behind, whereas SortFacets alone keeps them. The upper 32 bits
    // of a key hold the height, so the first key shows the -1 of f1.
    EXPECT_TRUE(m.m_SortKeys.empty());
    m.SortFacets();
    EXPECT_EQ(m.m_SortKeys[0] >> 32, -1);
}

// Facets turned and keyed in runs on threads: the same corners, neighbours,
// marks and sorted list as on one thread. Heights repeat (ties keep index
// order) and each corner is the lowest for some facets.
TEST(MeshSorting, ThreadsTurnAndSortAsOne) {
    std::mt19937 rng(77);
    CMesh m;
    // Vertices and facets are stored directly, without AddFacet, so no welding thins them out. The
    // 400 height steps from -3 to 16.95 shared by 120000 facets produce long groups of equal keys,
    // where an unstable merge of the runs would show.
    for (int i = 0; i < 5000; ++i) m.m_Vertexes.push_back(P3(i % 13, i % 17, double(rng() % 400) * 0.05 - 3));
    for (int i = 0; i < 120000; ++i) {
        CFacet f;
        for (int k = 0; k < 3; ++k) {
            f.m_VertexIdx[k] = rng() % 5000;
            f.m_NeighborIdx[k] = int32_t(rng() % 1000) - 1;
        }
        // A mark other than -1 makes it visible that each facet's mark is reset, whichever thread
        // handles it.
        f.m_nTempFlag = 5;
        m.m_Facets.push_back(f);
    }
    CMesh one = m;
    one.GenSortedList();
    const std::vector<int32_t> want(one.m_SortedFacets.begin(), one.m_SortedFacets.end());
    for (int threads : {2, 3, 8}) {
        // GenSortedList turns corners in place, so each thread count starts from the untouched
        // mesh. A mesh already turned would hide mistakes in the turning.
        CMesh many = m;
        many.GenSortedList(threads);
        EXPECT_EQ(std::vector<int32_t>(many.m_SortedFacets.begin(), many.m_SortedFacets.end()), want) << threads;
        for (size_t i = 0; i < m.m_Facets.size(); ++i) {
            const CFacet &a = one.m_Facets[i], &b = many.m_Facets[i];
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(b.m_VertexIdx[k], a.m_VertexIdx[k]) << threads << " facet " << i;
                ASSERT_EQ(b.m_NeighborIdx[k], a.m_NeighborIdx[k]) << threads << " facet " << i;
            }
            ASSERT_EQ(b.m_nTempFlag, -1);
        }
        EXPECT_TRUE(many.m_SortKeys.empty());
    }
}

TEST(MeshSorting, SortedListWalkDropsVisitedEntries) {
    CSortedFacetList l;
    for (int i = 0; i < 8; ++i) l.push_back(i);
    // Drop even entries up to 5, stop at 5.
    l.Walk([](int32_t f) {
        // Stop keeps the entry it is returned for and all entries after it unvisited: 0, 2 and 4
        // go, while 6 stays although it is even.
        if (f == 5) return CSortedFacetList::Stop;
        return f % 2 == 0 ? CSortedFacetList::Remove : CSortedFacetList::Keep;
    });
    EXPECT_EQ(std::vector<int32_t>(l.begin(), l.end()), (std::vector<int32_t>{1, 3, 5, 6, 7}));
    l.Walk([](int32_t f) { return f > 5 ? CSortedFacetList::Remove : CSortedFacetList::Keep; });
    EXPECT_EQ(std::vector<int32_t>(l.begin(), l.end()), (std::vector<int32_t>{1, 3, 5}));
    // Removing each entry has to leave a properly empty list, with no last element held back.
    l.Walk([](int32_t) { return CSortedFacetList::Remove; });
    EXPECT_TRUE(l.empty());
}

// A list grown entry by entry past the size kept on pages of its own, then
// copied, assigned over a small one and walked: every copy keeps its entries.
TEST(MeshSorting, LargeSortedListGrowsCopiesAndWalks) {
    CSortedFacetList l;
    const int32_t n = 300000;
    for (int32_t i = 0; i < n; ++i) l.push_back(i);
    CSortedFacetList copy = l, small;
    // The target of the assignment is not empty, so its old entry 7 has to vanish along with its
    // storage.
    small.push_back(7);
    small = copy;
    for (CSortedFacetList* c : {&l, &copy, &small}) {
        ASSERT_EQ(c->size(), size_t(n));
        EXPECT_EQ((*c)[12345], 12345);
        EXPECT_EQ(c->front(), 0);
    }
    copy.Walk([](int32_t f) { return f % 2 == 0 ? CSortedFacetList::Remove : CSortedFacetList::Keep; });
    ASSERT_EQ(copy.size(), size_t(n / 2));
    // The odd numbers remain in order, so entry i is 2i + 1. The source list keeps its full size,
    // which shows that a copy does not share its entries.
    for (size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(copy[i], int32_t(2 * i + 1));
    EXPECT_EQ(l.size(), size_t(n));
    l.clear();
    EXPECT_TRUE(l.empty());
}

TEST(MeshTopology, ClosedBoxIsFullyLinked) {
    // MakeBox returns a mesh with its topology built. By then the vertex map has been emptied, and
    // that is why no facet can be added afterwards.
    CMesh m = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    EXPECT_TRUE(m.m_bTopology);
    EXPECT_TRUE(m.m_VertexMap.empty());
    // A neighbour of -1 marks an open edge; a closed body must have none.
    for (const CFacet& f : m.Facets())
        for (int i = 0; i < 3; ++i) EXPECT_GE(f.m_NeighborIdx[i], 0);
    ExpectSymmetricLinks(m);
}

TEST(MeshTopology, EdgeOfThreeFacetsPairsFirstTwo) {
    CMesh m;
    m.InitStorage(10);
    // f0 and f1 run along the edge a-b in opposite directions and pair up; f2 is the third facet
    // there and stays open. f3 and f4 share an edge in the same direction, so they link but count
    // as oppositely oriented.
    P3 a(0, 0, 0), b(1, 0, 0);
    P3 f0[3] = {a, b, P3(0, 1, 0)};
    P3 f1[3] = {b, a, P3(0, -1, 0)};
    P3 f2[3] = {a, b, P3(0, 0, 1)};
    P3 f3[3] = {P3(5, 5, 5), P3(6, 5, 5), P3(5, 6, 5)};
    P3 f4[3] = {P3(5, 5, 5), P3(6, 5, 5), P3(5, 6, 6)};  // same direction on the shared edge
    for (P3* f : {f0, f1, f2, f3, f4}) ASSERT_TRUE(m.AddFacet(f));
    m.BuildTopology();
    const auto& F = m.Facets();
    EXPECT_EQ(F[0].m_NeighborIdx[0], 1);
    EXPECT_EQ(F[1].m_NeighborIdx[0], 0);
    EXPECT_EQ(F[2].m_NeighborIdx[0], -1);
    EXPECT_EQ(F[3].m_NeighborIdx[0], 4);
    EXPECT_EQ(F[4].m_NeighborIdx[0], 3);
    EXPECT_FALSE(IsOppositeNormal(F[0], F[1]));
    EXPECT_TRUE(IsOppositeNormal(F[3], F[4]));
    // Facets that share no edge also yield true, so the result says something about orientation
    // only for neighbours.
    EXPECT_TRUE(IsOppositeNormal(F[0], F[3]));
}

namespace {
// The pairing rule spelled out directly: for each vertex's entries in
// order, an open edge takes the first later entry holding its other end.
void ReferenceTopology(CMesh& m) {
    // Entries are gathered in facet order, then corner order, and the pairing depends on it. An
    // edge with five facets links the first with the second and the third with the fourth, and
    // leaves the fifth open.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> refs(m.m_Vertexes.size());
    for (uint32_t f = 0; f < m.m_Facets.size(); ++f)
        for (uint32_t c = 0; c < 3; ++c) refs[m.m_Facets[f].m_VertexIdx[c]].push_back({f, c});
    auto& F = m.m_Facets;
    for (auto& list : refs) {
        for (size_t i = 0; i < list.size(); ++i) {
            uint32_t f = list[i].first, a = list[i].second;
            // B is the corner after this vertex and W the one before it. The two blocks below
            // treat the edge leaving the vertex, slot a, and the edge arriving at it, slot a + 2.
            uint32_t B = F[f].m_VertexIdx[(a + 1) % 3], W = F[f].m_VertexIdx[(a + 2) % 3];
            if (F[f].m_NeighborIdx[a] == -1) {
                for (size_t j = i + 1; j < list.size(); ++j) {
                    uint32_t g = list[j].first, c = list[j].second;
                    // The other facet may run along the edge in the same direction, using slot c,
                    // or in the opposite one, using slot c + 2. Either counts as a match, and both
                    // sides are set at once so that the link is mutual.
                    if (F[g].m_VertexIdx[(c + 1) % 3] == B) { F[f].m_NeighborIdx[a] = g; F[g].m_NeighborIdx[c] = f; break; }
                    if (F[g].m_VertexIdx[(c + 2) % 3] == B) { F[f].m_NeighborIdx[a] = g; F[g].m_NeighborIdx[(c + 2) % 3] = f; break; }
                }
            }
            uint32_t s = (a + 2) % 3;
            if (F[f].m_NeighborIdx[s] == -1) {
                for (size_t j = i + 1; j < list.size(); ++j) {
                    uint32_t g = list[j].first, c = list[j].second;
                    if (F[g].m_VertexIdx[(c + 1) % 3] == W) { F[f].m_NeighborIdx[s] = g; F[g].m_NeighborIdx[c] = f; break; }
                    if (F[g].m_VertexIdx[(c + 2) % 3] == W) { F[f].m_NeighborIdx[s] = g; F[g].m_NeighborIdx[(c + 2) % 3] = f; break; }
                }
            }
        }
    }
}
}  // namespace

TEST(MeshTopology, IndexedPairingMatchesDirectRule) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        // A soup over few vertices: shared edges of many facets, duplicates,
        // mixed orientations, plus a high-valence fan.
        CMesh m;
        m.InitStorage(400);
        // The range grows from 8 points in the first round to 27 in the last, all on a grid of
        // whole coordinates. Repeated picks give degenerate facets, which AddFacet drops.
        std::uniform_int_distribution<int> pick(0, 7 + round);
        for (int i = 0; i < 300; ++i) {
            P3 p[3];
            for (auto& q : p) { int k = pick(rng); q = P3(k % 3, (k / 3) % 3, k / 9); }
            m.AddFacet(p);
        }
        for (int i = 0; i < 50; ++i) {
            // Each facet's end angle equals the next one's start angle, so the rim points weld.
            // The last angle is 5 radians, short of a full turn, which leaves the fan open at both
            // ends.
            double t0 = i * 0.1, t1 = (i + 1) * 0.1;
            P3 p[3] = {P3(0, 0, 10), P3(std::cos(t0), std::sin(t0), 9), P3(std::cos(t1), std::sin(t1), 9)};
            m.AddFacet(p);
        }
        // Copied before the links are built, because the reference rule fills only slots that are
        // still -1.
        CMesh ref = m;
        m.BuildTopology();
        ReferenceTopology(ref);
        for (size_t f = 0; f < m.m_Facets.size(); ++f)
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(m.m_Facets[f].m_NeighborIdx[i], ref.m_Facets[f].m_NeighborIdx[i])
                    << "round " << round << " facet " << f << " slot " << i;
    }
}

TEST(MeshMeasures, BoxAreasAndVolumeInBothOrientations) {
    // The second argument is the size, not the far corner. A cube of side 10 has 600 of surface
    // and 1000 of volume, and a projected area of 200 because top and bottom both count.
    CMesh m = MakeBox(P3(3, -4, 1), P3(10, 10, 10));
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_NEAR(m.GetSurfaceArea(true), 600, 1e-9);
        EXPECT_NEAR(m.GetProjectArea(true), 200, 1e-9);
        EXPECT_NEAR(m.GetVolume(true), 1000, 1e-9);
        // Reversing all facets must leave the three measures positive and unchanged, so the second
        // pass repeats the same checks.
        m.ReverseFacet();
    }
    ExpectSymmetricLinks(m);  // links survive reversal

    CMesh empty;
    // An empty mesh has an inverted box, with min above max, so the first point taken in replaces
    // both limits.
    EXPECT_EQ(empty.m_Box.min.x, 2147483647);
    EXPECT_EQ(empty.m_Box.max.z, -2147483648.0);
    EXPECT_EQ(empty.CalcBoundBox().min.y, 2147483647);
    EXPECT_EQ(empty.GetSurfaceArea(false), 0);
    EXPECT_EQ(empty.GetProjectArea(false), 0);
    EXPECT_EQ(empty.GetVolume(false), 0);
}

TEST(MeshMeasures, CachesAndSurfaceMeasures) {
    CMesh m = MakeBox(P3(0, 0, 0), P3(2, 3, 4));
    EXPECT_NEAR(m.GetVolume(false), 24, 1e-9);
    // Doubles x only. The stored volume stays 24 after the transform, and callers must pass true
    // to get the new 48.
    double t[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m.Transform(t);
    EXPECT_NEAR(m.GetVolume(false), 24, 1e-9);  // cached until asked to recompute
    EXPECT_NEAR(m.GetVolume(true), 48, 1e-9);

    MeshSurface s;
    s.m_ParentMesh = &m;
    s.m_FacetIdxs = {0, 1};  // two facets of one face
    _BoundBox3 box = s.SurfBoundBox();
    // Both facets lie in one horizontal face, now 4 x 3, so the box has no height and the surface
    // and projected areas agree at 12.
    EXPECT_EQ(box.Size().z, 0);
    EXPECT_NEAR(s.GetSurfaceArea(), 12, 1e-9);
    EXPECT_NEAR(s.GetProjectArea(), 12, 1e-9);

    MeshEdge e(&m);
    e.push_back(m.m_Facets[0].m_VertexIdx[0]);
    e.push_back(m.m_Facets[0].m_VertexIdx[1]);
    e.push_back(m.m_Facets[0].m_VertexIdx[2]);
    EXPECT_GT(e.Len(), 0);
}

TEST(MeshTransform, TransformsComposeAndKeepOriginal) {
    CMesh m = MakeBox(P3(0, 0, 0), P3(1, 1, 1));
    std::vector<P3> before = m.m_Vertexes;
    // The translation sits in elements 12 to 14, the last row.
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    m.Transform(t);
    m.Transform(t);
    // After two transforms the kept vertices are still those from before the first one, not from
    // before the second.
    EXPECT_EQ(m.m_OrgVertexes, before);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(m.m_Vertexes[i].x, before[i].x + 20);
    EXPECT_EQ(m.m_Box.min.x, 20);
    EXPECT_EQ(m.m_Box.max.x, 21);

    // Without keeping the original: the same vertices and box, bit for bit
    // (a signed zero among them), and nothing kept.
    CMesh kept = MakeBox(P3(-0.0, 0, -0.0), P3(1, 1, 1)), moved = kept;
    const double place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25, -0.0, 3, 1};
    kept.Transform(place);
    moved.Transform(place, false);
    EXPECT_TRUE(moved.m_OrgVertexes.empty());
    ASSERT_EQ(moved.m_Vertexes.size(), kept.m_Vertexes.size());
    // Compared as bytes because == treats 0.0 and -0.0 as equal, which would hide a difference
    // between the two ways of transforming.
    EXPECT_EQ(std::memcmp(moved.m_Vertexes.data(), kept.m_Vertexes.data(), kept.m_Vertexes.size() * sizeof(P3)), 0);
    EXPECT_EQ(std::memcmp(&moved.m_Box, &kept.m_Box, sizeof(kept.m_Box)), 0);

    // Single-precision matrix: a quarter turn about z, results rounded to float.
    CMesh q;
    q.InitStorage(10);
    P3 tri[3] = {P3(0.1, 0, 0), P3(1, 0, 0), P3(0, 1, 0)};
    q.AddFacet(tri);
    // The first row sends x to +y and the second sends y to -x. The point (0.1, 0, 0) ends with y
    // equal to 0.1 rounded to float, so the expected value is rounded the same way.
    const float rot[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    q.Transform(rot);
    EXPECT_EQ(q.m_Vertexes[0].y, double(float(0.1)));
    EXPECT_NEAR(q.m_Vertexes[1].y, 1, 1e-7);
    EXPECT_NEAR(q.m_Vertexes[2].x, -1, 1e-7);
}

TEST(MeshOrientation, ReverseSurfaceAndFlags) {
    CMesh m = MakeBox(P3(0, 0, 0), P3(1, 1, 1));
    for (int id = 1; id <= 3; ++id) {
        MeshSurface s;
        s.m_nEntityID = id;
        s.m_ParentMesh = &m;
        // Surface 1 owns facets 0 and 1, surface 2 owns 2 and 3, and surface 3 owns 4 and 5.
        s.m_FacetIdxs = {uint32_t(2 * id - 2), uint32_t(2 * id - 1)};
        m.m_Surfaces.push_back(s);
    }
    std::vector<CFacet> orig = m.m_Facets;
    std::set<int> ids = {1, 7};
    // The known surface 1 is reversed and taken out of the set; 7 matches no surface, so it stays
    // there and the result is -1. Reversing a facet swaps its corners 1 and 2.
    EXPECT_EQ(m.ReverseSurface(ids), -1);
    EXPECT_EQ(ids, std::set<int>{7});
    EXPECT_EQ(m.m_Facets[0].m_VertexIdx[1], orig[0].m_VertexIdx[2]);
    EXPECT_EQ(m.m_Facets[2].m_VertexIdx[1], orig[2].m_VertexIdx[1]);
    ExpectSymmetricLinks(m);

    // An empty set means the whole mesh, not nothing: facet 0 turns back to its first state and
    // facet 2 is reversed for the first time.
    std::set<int> none;
    EXPECT_EQ(m.ReverseSurface(none), 0);
    EXPECT_EQ(m.m_Facets[0].m_VertexIdx[1], orig[0].m_VertexIdx[1]);  // flipped back
    EXPECT_EQ(m.m_Facets[2].m_VertexIdx[1], orig[2].m_VertexIdx[2]);

    // One entry per facet. Facet 5 was reversed by the empty set above, so flipping it once more
    // restores its first corners.
    std::vector<uint32_t> flags(m.m_Facets.size(), 0);
    flags[5] = 1;
    m.ReverseFacetByFlags(flags);
    EXPECT_EQ(m.m_Facets[5].m_VertexIdx[1], orig[5].m_VertexIdx[1]);
}

TEST(MeshMerge, TouchingBoxesWeldSharedVertices) {
    CMesh a = MakeBox(P3(0, 0, 0), P3(1, 1, 1));
    CMesh b = MakeBox(P3(1, 0, 0), P3(1, 1, 1));
    CMesh merged;
    std::vector<CMesh*> src = {&a, &b};
    EXPECT_TRUE(merged.MergeMesh(src, true));
    EXPECT_EQ(merged.m_Facets.size(), 24u);
    // Each box has 8 vertices and the 4 on the common face weld, leaving 12. The facets of that
    // inner face are kept from both boxes, so there are 24, and their contributions cancel in the
    // volume of 2.
    EXPECT_EQ(merged.m_Vertexes.size(), 12u);
    EXPECT_TRUE(merged.m_bTopology);
    EXPECT_NEAR(merged.GetVolume(true), 2, 1e-9);
    ExpectSymmetricLinks(merged);

    CMesh copy = merged;  // copies carry every member
    EXPECT_EQ(copy.m_Facets.size(), 24u);
    EXPECT_EQ(copy.m_Box, merged.m_Box);
}

TEST(MeshDeathTest, MisuseStopsWithTheCondition) {
    CMesh m;
    P3 tri[3] = {P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0)};
    // The death check runs its statement in a child process, so m itself is unchanged. The text is
    // a pattern searched for in the error output, which ties the test to the wording of the failed
    // condition.
    EXPECT_DEATH(m.AddFacet(tri), "m_nEstFacets>0");
    // A finished mesh refuses two things: a further facet, since its vertex map is gone, and a
    // second building of the topology.
    CMesh dealt = MakeBox(P3(0, 0, 0), P3(1, 1, 1));
    EXPECT_DEATH(dealt.AddFacet(tri), "vertex map");
    EXPECT_DEATH(dealt.BuildTopology(), "!m_bTopology");
}
