// Voxel grids of meshes: placement, counts, slices, runs per row, refusal of
// grids that cannot be held.
#include <gtest/gtest.h>

#include <cmath>

#include "../../slice/slice/slice_fixtures.h"
#include "fill/voxel.h"

namespace {

using namespace slicetest;

// The three checks are non-fatal, so a wrong x still lets y and z be reported for the same point.
void ExpectPoint(const P3& a, const P3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

TEST(Voxel, UnitCubeGrid) {
    CMesh cube = MakeMesh(Box(P3(0, 0, 0), P3(10, 10, 10)), 1001);
    VoxelMesh v;
    ASSERT_EQ(v.Mesh2Voxel(&cube, P3(1, 1, 1)), 0);
    EXPECT_EQ(v.m_nEntityID, 65662977);
    ExpectPoint(v.m_Origin, P3(-1, -1, -1), "origin");
    ExpectPoint(v.m_MinCorner, P3(-1.5, -1.5, -1.5), "min corner");
    ExpectPoint(v.GetCoord(0, 0, 0), v.m_MinCorner, "coord 0");
    // The arguments run plane, row, column while the point comes back as x, y, z: plane 2 gives z
    // = -1.5 + 2 = 0.5, row 3 gives y = 1.5 and column 4 gives x = 2.5. Three different indices
    // make a swapped axis show up.
    ExpectPoint(v.GetCoord(2, 3, 4), P3(2.5, 1.5, 0.5), "coord");
    // Size per axis is trunc((max - origin) / voxel + 2), here (10 + 1) / 1 + 2 = 13.
    EXPECT_EQ(v.m_Size.x, 13u);
    EXPECT_EQ(v.m_Size.y, 13u);
    EXPECT_EQ(v.m_Size.z, 13u);
    EXPECT_EQ(v.PlaneCnt(), 13u);
    EXPECT_DOUBLE_EQ(v.m_dSliceTol, 0.1);
    ASSERT_EQ(v.m_SliceResult.size(), 13u);
    for (unsigned k = 0; k < 13; ++k) {
        // Planes are cut 0.01 above the voxel centres. Plane 1 at z = 0.01 therefore already meets
        // the cube, plane 10 is at 9.01, and plane 11 at 10.01 is past the top.
        EXPECT_NEAR(v.m_SliceResult[k].m_dHeight, -0.99 + k, 1e-9);
        const bool inside = k >= 1 && k <= 10;
        EXPECT_EQ(v.m_SliceResult[k].m_Contours.empty(), !inside) << k;
        ASSERT_EQ(v.m_Body[k].size(), 13u);
        for (unsigned j = 0; j < 13; ++j) {
            // A row holds pairs of columns, one where the line enters the body and one where it
            // leaves. Column c lies at x = c - 1, so 1 and 11 are the walls at 0 and 10. Row 1 (y
            // = 0) is filled but row 11 (y = 10) is not.
            const std::vector<int>& row = v.m_Body[k][j];
            if (inside && j >= 1 && j <= 10)
                EXPECT_EQ(row, (std::vector<int>{1, 11})) << k << " " << j;
            else
                EXPECT_TRUE(row.empty()) << k << " " << j;
        }
    }
}

TEST(Voxel, OriginCountsAndToleranceFollowTheSize) {
    struct Case {
        P3 lo, hi;
        double size;
        double origin;
        unsigned count;
        double tol;
    } cases[] = {
        {P3(2.2, 2.2, 2.2), P3(7.4, 7.4, 7.4), 2, 0, 5, 0.1},
        {P3(0, 0, 0), P3(2, 2, 2), 0.25, -0.25, 11, 0.05},
        // box.min / s on a half-integer: the origin lies exactly half a
        // voxel below the box and the grid is still built.
        {P3(15, 15, 15), P3(40, 40, 40), 10, 10, 5, 0.1},
    };
    for (const Case& c : cases) {
        CMesh m = MakeMesh(Box(c.lo, c.hi));
        VoxelMesh v;
        ASSERT_EQ(v.Mesh2Voxel(&m, P3(c.size, c.size, c.size)), 0);
        // The expected origins fit round(lo / size) - 1 voxels: 2.2 / 2 rounds to 1 and gives 0,
        // while 15 / 10 rounds up to 2 and gives 10.
        ExpectPoint(v.m_Origin, P3(c.origin, c.origin, c.origin), "origin");
        EXPECT_EQ(v.m_Size.x, c.count);
        EXPECT_EQ(v.m_Size.z, c.count);
        EXPECT_DOUBLE_EQ(v.m_dSliceTol, c.tol);
        // Rows hold pairs; every filled row lies inside the grid.
        for (const auto& plane : v.m_Body)
            for (const auto& row : plane) {
                EXPECT_EQ(row.size() % 2, 0u);
                // The sign is tested before the cast, since a negative column turned unsigned
                // would be a huge number.
                for (int col : row) EXPECT_TRUE(col >= 0 && unsigned(col) < v.m_Size.x);
            }
    }
}

// With columns at x = c - 1, the walls at 0, 3, 7 and 10 give 1, 4, 8 and 11, so the hole splits
// the row into two pairs.
TEST(Voxel, ThroughHoleGivesTwoRuns) {
    CMesh frame = MakeMesh(Frame(10, 3, 7, 0, 10));
    VoxelMesh v;
    ASSERT_EQ(v.Mesh2Voxel(&frame, P3(1, 1, 1)), 0);
    // Plane 5 (z = 4.01), row 6 (y = 5): crosses the hole.
    EXPECT_EQ(v.m_Body[5][6], (std::vector<int>{1, 4, 8, 11}));
    // Row 2 (y = 1): below the hole, one run.
    EXPECT_EQ(v.m_Body[5][2], (std::vector<int>{1, 11}));
}

TEST(Voxel, ClearAndRebuild) {
    CMesh cube = MakeMesh(Box(P3(0, 0, 0), P3(4, 4, 4)), 3);
    VoxelMesh v;
    ASSERT_EQ(v.Mesh2Voxel(&cube, P3(1, 1, 1)), 0);
    EXPECT_EQ(v.m_Size.z, 7u);
    // The second grid is smaller than the first, so planes or slices left from the 7-plane build
    // would show in the sizes below.
    ASSERT_EQ(v.Mesh2Voxel(&cube, P3(2, 2, 2)), 0);  // replaces the grid
    EXPECT_EQ(v.m_Size.z, 5u);  // origin -2, trunc(6 / 2 + 2)
    EXPECT_EQ(v.m_Body.size(), 5u);
    EXPECT_EQ(v.m_SliceResult.size(), 5u);
    v.Clear();
    EXPECT_EQ(v.m_nEntityID, -1);
    EXPECT_EQ(v.m_Size.z, 0u);
    EXPECT_TRUE(v.m_Body.empty());
    EXPECT_TRUE(v.m_SliceResult.empty());
    EXPECT_EQ(v.PlaneCnt(), 0u);
}

// A refused request returns a negative value and leaves the object as Clear() does: no planes,
// zero size, ID -1. The first size asks for about 1e6 voxels on each axis. NaN needs its own case
// because it compares false with everything, so a test for size <= 0 lets it through.
TEST(Voxel, UnusableRequestsAreRefused) {
    CMesh cube = MakeMesh(Box(P3(0, 0, 0), P3(10, 10, 10)), 7);
    CMesh empty;
    struct Case {
        const char* name;
        CMesh* mesh;
        P3 size;
    } cases[] = {
        {"grid too large for memory", &cube, P3(1e-5, 1e-5, 1e-5)},
        {"more voxels per axis than columns can count", &cube, P3(1e-7, 1, 1)},
        {"zero size", &cube, P3(0, 1, 1)},
        {"negative size", &cube, P3(1, -1, 1)},
        {"not a number", &cube, P3(1, 1, std::nan(""))},
        {"empty mesh", &empty, P3(1, 1, 1)},
        {"no mesh", nullptr, P3(1, 1, 1)},
    };
    for (const Case& c : cases) {
        VoxelMesh v;
        EXPECT_LT(v.Mesh2Voxel(c.mesh, c.size), 0) << c.name;
        EXPECT_TRUE(v.m_Body.empty()) << c.name;
        EXPECT_EQ(v.m_Size.x, 0u) << c.name;
        EXPECT_EQ(v.m_nEntityID, -1) << c.name;
    }
}

}  // namespace
