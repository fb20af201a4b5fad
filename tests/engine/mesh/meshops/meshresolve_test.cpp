// Connected shells and picked regions.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <set>
#include <vector>

#include "mesh/cmesh.h"
#include "meshops_util.h"
#include "mesh/meshresolve.h"

using namespace meshops;

namespace {

using meshops::kDeg;

// Splits a whole mesh, with the compacting call or with the cursor.
std::vector<CMesh> SplitAll(CMesh& m, bool withCursor, int limit = 0) {
    std::vector<int> idxs(m.Facets().size()), flag(m.Facets().size(), 0);
    for (size_t i = 0; i < idxs.size(); ++i) idxs[i] = int(i);
    std::vector<CMesh> out;
    size_t cursor = 0;
    for (;;) {
        CMesh part;
        const bool more = withCursor ? ExtractIsolatedMesh(&m, part, idxs, flag, limit, cursor)
                                     : ExtractIsolatedMesh(&m, part, idxs, flag, limit);
        if (!more) break;
        out.push_back(std::move(part));
        if (out.size() > 10 * m.Facets().size()) break;  // no endless loop on a fault
    }
    EXPECT_TRUE(idxs.empty());
    for (int f : flag) EXPECT_EQ(f, 1);
    return out;
}

double MinX(const CMesh& m) {
    double x = 1e300;
    for (const P3& p : m.Vertexes()) x = std::min(x, p.x);
    return x;
}

// Group numbers and the picked count agree.
void ExpectConsistent(const CPickRegion& r) {
    int picked = 0;
    for (uint32_t f : r.flags) {
        picked += f != 0;
        EXPECT_LE(int(f), r.nGroups);
    }
    EXPECT_EQ(picked, r.nTotalFacets);
}

}  // namespace

TEST(ExtractIsolatedMesh, SeparateAndVertexTouchingCubes) {
    struct Case { P3 secondLo; };
    for (const Case c : {Case{P3(20, 0, 0)}, Case{P3(10, 10, 10)}}) {
        for (bool withCursor : {false, true}) {
            CMesh m;
            m.InitStorage(24);
            AddBox(m, P3(0, 0, 0), P3(10, 10, 10));
            AddBox(m, c.secondLo, P3(10, 10, 10));
            m.DealFacets();
            const std::vector<CMesh> parts = SplitAll(m, withCursor);
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_EQ(parts[0].Facets().size(), 12u);
            EXPECT_EQ(parts[1].Facets().size(), 12u);
            EXPECT_EQ(MinX(parts[0]), 0);  // the shell of facet 0 first
            EXPECT_EQ(MinX(parts[1]), c.secondLo.x);
            EXPECT_TRUE(parts[0].IsTopological());
            EXPECT_TRUE(ClosedAndOriented(parts[1]));
        }
    }
}

// Thirty cubes whose facets are interleaved: both ways of walking the seed
// list give the same shells in the same order, also with a size limit.
TEST(ExtractIsolatedMesh, CursorWalkEqualsCompaction) {
    CMesh m;
    m.InitStorage(360);
    std::vector<std::vector<P3>> corners;
    for (int i = 0; i < 30; ++i) corners.push_back(BoxCorners(P3(20.0 * (i % 6), 20.0 * (i / 6), 0), P3(10, 10, 10)));
    for (const auto& f : BoxFacets())
        for (int i = 29; i >= 0; --i) AddTri(m, corners[size_t(i)][f[0]], corners[size_t(i)][f[1]], corners[size_t(i)][f[2]]);
    m.DealFacets();
    for (int limit : {0, 4, 9}) {
        const std::vector<CMesh> a = SplitAll(m, false, limit);
        const std::vector<CMesh> b = SplitAll(m, true, limit);
        ASSERT_EQ(a.size(), b.size()) << limit;
        size_t total = 0;
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].Vertexes(), b[k].Vertexes());
            total += a[k].Facets().size();
        }
        EXPECT_EQ(total, 360u) << limit;
        if (limit == 0) {
            ASSERT_EQ(a.size(), 30u);
            EXPECT_EQ(MinX(a[0]), 100);  // facet 0 belongs to the last cube
        } else {
            EXPECT_GT(a.size(), 30u);
            for (const CMesh& part : a) EXPECT_LE(part.Facets().size(), size_t(2 * (limit - 1)));
        }
    }
}

TEST(ExtractIsolatedMesh, RealModelSplitsCompletely) {
    const std::string path = std::string(ORV_MODELS_DIR) + "/dragon_res3.stl";
    CMesh m;
    if (m.LoadSTL(path) < 0) GTEST_SKIP() << "model set absent";
    const std::vector<CMesh> parts = SplitAll(m, true);
    size_t total = 0;
    for (const CMesh& p : parts) total += p.Facets().size();
    EXPECT_EQ(total, m.Facets().size());  // every facet in exactly one shell
    EXPECT_GE(parts.size(), 1u);
}

// Growth across a concave fold (a wall rising on the floor's front side) and
// a convex fold (a wall falling away), both at 90 degrees.
TEST(ExtractRegion, ConvexAndConcaveLimits) {
    struct Case { double wallZ; double convex, concave; unsigned expect; };
    const Case cases[] = {
        {10, 100, 10, 1}, {10, 10, 100, 2},     // concave fold
        {-10, 100, 10, 2}, {-10, 10, 100, 1},   // convex fold
    };
    for (const Case& c : cases) {
        CMesh m;
        m.InitStorage(10);
        AddTri(m, P3(0, 0, 0), P3(10, 0, 0), P3(0, 10, 0));
        AddTri(m, P3(10, 0, 0), P3(0, 0, 0), P3(5, 0, c.wallZ));
        m.BuildTopology();
        std::vector<uint32_t> flag(2, 0);
        EXPECT_EQ(ExtractRegion(&m, 3, {0}, flag, c.convex * kDeg, c.concave * kDeg), c.expect)
            << c.wallZ << " " << c.convex;
        EXPECT_EQ(flag[0], 3u);
        EXPECT_EQ(flag[1], c.expect == 2 ? 3u : 0u);

        std::vector<uint32_t> marks(2, 0);
        std::set<uint32_t> region;
        ExtractRegion_Discard(&m, {0}, region, marks, c.convex * kDeg, c.concave * kDeg);
        EXPECT_EQ(region.size(), c.expect);
    }
}

TEST(PickRegion, GroupsOnCube) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    CPickRegion r;
    r.Init(&cube);
    EXPECT_EQ(r.AddFactsToLastGroup({1, 2}), 0);  // no group yet
    EXPECT_EQ(r.nTotalFacets, 0);
    EXPECT_EQ(r.AddGroupByKeys({}, 1, 1), 0);
    EXPECT_EQ(r.RemoveGroup(1), 0);

    EXPECT_EQ(r.AddGroupByKeys({2}, 10 * kDeg, 10 * kDeg), 2);  // the top
    EXPECT_EQ(r.AddGroupByKeys({3}, 10 * kDeg, 10 * kDeg), 0);  // already taken
    EXPECT_EQ(r.nGroups, 1);
    EXPECT_EQ(r.AddGroupByKeys({0}, 10 * kDeg, 10 * kDeg), 2);  // the bottom
    EXPECT_EQ(r.AddGroupByKeys({4}, 10 * kDeg, 10 * kDeg), 2);  // one side
    ExpectConsistent(r);
    EXPECT_EQ(r.flags[4], 3u);

    EXPECT_EQ(r.RemoveGroup(0), 3);  // names no group
    EXPECT_EQ(r.RemoveGroup(1), 2);
    ExpectConsistent(r);
    EXPECT_EQ(r.flags[2], 0u);
    EXPECT_EQ(r.flags[0], 1u);
    EXPECT_EQ(r.flags[4], 2u);
    EXPECT_EQ(r.lastStartFacets, std::set<uint32_t>{4});
    // The last group regrows over every free facet but not into group 1.
    EXPECT_EQ(r.UpdateLastGroup(100 * kDeg, 100 * kDeg), 10);
    EXPECT_EQ(r.nGroups, 2);
    EXPECT_EQ(r.nTotalFacets, 12);
    ExpectConsistent(r);

    EXPECT_EQ(r.RemoveGroup(99), 1);  // above the count: the last group
    EXPECT_TRUE(r.lastStartFacets.empty());
    EXPECT_EQ(r.UpdateLastGroup(1, 1), 0);
    ExpectConsistent(r);
}

TEST(PickRegion, WholeCubeAndHandPicks) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    CPickRegion r;
    r.Init(&cube);
    EXPECT_EQ(r.AddGroupByKeys({2}, 100 * kDeg, 10 * kDeg), 12);
    r.Init(&cube);
    ASSERT_EQ(r.AddGroupByKeys({2}, 10 * kDeg, 10 * kDeg), 2);
    EXPECT_EQ(r.AddFactsToLastGroup({2, 5, 6, 7}), 3);
    EXPECT_TRUE(r.lastStartFacets.empty());  // can no longer be regrown
    EXPECT_EQ(r.UpdateLastGroup(1, 1), 0);
    EXPECT_EQ(r.nTotalFacets, 5);
    ExpectConsistent(r);

    CMesh picked;
    r.GenMesh(picked);
    EXPECT_EQ(picked.Facets().size(), 5u);

    EXPECT_EQ(r.RemoveFacets({5, 9}), 4);  // 9 was not picked
    ExpectConsistent(r);
}

TEST(PickRegion, ReverseAndRemovePickedFacets) {
    CMesh cube = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    CPickRegion r;
    r.Init(&cube);
    ASSERT_EQ(r.AddGroupByKeys({2}, 10 * kDeg, 10 * kDeg), 2);
    r.ReverseFacets();
    EXPECT_LT(UnitNormal(cube, 2).z, 0);
    EXPECT_LT(UnitNormal(cube, 3).z, 0);
    EXPECT_LT(UnitNormal(cube, 0).z, 0);  // the bottom is untouched
    r.RemoveFacetsFromMesh();
    EXPECT_EQ(cube.Facets().size(), 10u);
    EXPECT_EQ(OpenEdges(cube), 4);
    r.Init(&cube);
    EXPECT_EQ(r.flags.size(), 10u);
    CPickRegion none;
    none.Init(nullptr);
    EXPECT_TRUE(none.flags.empty());
}
