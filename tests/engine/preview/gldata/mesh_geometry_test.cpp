// Triangle arrays of meshes, surfaces and picked regions; boundary loops;
// voxel boxes.
#include <gtest/gtest.h>

#include "gldata_fixture.h"
#include "mesh/meshresolve.h"
#include "fill/voxel.h"

using namespace gltest;

namespace {

// Two facets sharing an edge; the second is collinear (degenerate).
CMesh TwoFacets()
{
    // Facet 1 uses points (0,0,0), (1,1,0) and (3,3,0), so its cross product (1,1,0) x (3,3,0) is
    // zero in every component, z being 1*3 - 1*3. Facet 0 gives (2,0,0) x (0,2,0) = (0,0,4), which
    // normalizes to +z.
    return MakeMesh({P3(0, 0, 0), P3(2, 0, 0), P3(0, 2, 0), P3(1, 1, 0), P3(3, 3, 0)}, {{0, 1, 2}, {0, 3, 4}});
}

}  // namespace

TEST(GLMeshGeometry, FacetsWithoutSurfacesCarryTheEntityID)
{
    CMesh m = TwoFacets();
    GLMeshData out;
    out.HeadIdx = {7, 7};  // replaced
    GLData::GenMeshGLData(m, out);
    ASSERT_EQ(out.size(), 6u);
    // Heads hold the start of each range and then the closing total. With no surfaces the mesh is
    // a single range, 2 facets x 3 corners = 6 vertices.
    EXPECT_EQ(out.HeadIdx, (std::vector<int>{0, 6}));
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(out[k].index.x, 1005.0f);
        EXPECT_EQ(out[k].index.y, k < 3 ? 0.0f : 1.0f);
    }
    // Corners in stored order with the unit normal of (b - a) x (c - a).
    EXPECT_EQ(out[1].x, 2.0f);
    EXPECT_EQ(out[2].y, 2.0f);
    EXPECT_EQ(out[0].nz, 1.0f);
    EXPECT_EQ(out[0].nx, 0.0f);
    // The collinear facet keeps the zero normal.
    for (size_t k = 3; k < 6; ++k) {
        EXPECT_EQ(out[k].nx, 0.0f);
        EXPECT_EQ(out[k].ny, 0.0f);
        EXPECT_EQ(out[k].nz, 0.0f);
    }

    // Per-vertex group numbers replace the ID.
    m.m_VertexValues = {10, 11, 12, 13, 14};
    // The same array is passed again on purpose. If the generator appended instead of starting
    // over, the first six vertices would still carry 1005 and the loop below would fail.
    GLData::GenMeshGLData(m, out);
    // The value is looked up by the corner's vertex number, so facet {0, 3, 4} yields 10, 13, 14,
    // and the shared vertex 0 yields 10 in both facets.
    const float want[6] = {10, 11, 12, 10, 13, 14};
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(out[k].index.x, want[k]) << k;
}

TEST(GLMeshGeometry, SurfacesStartTheirOwnRanges)
{
    CMesh m = MakeMesh({P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0), P3(1, 1, 0), P3(2, 1, 0)},
                       {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}, {0, 1, 3}});
    auto addSurf = [&m](int id, std::vector<uint32_t> facets) {
        MeshSurface s;
        s.m_nEntityID = id;
        s.m_FacetIdxs = std::move(facets);
        // A surface holds facet numbers only, and AppendSurfGLData below is given no mesh, so the
        // parent pointer is its way to the points.
        s.m_ParentMesh = &m;
        m.m_Surfaces.push_back(std::move(s));
    };
    addSurf(1, {2});
    addSurf(2, {0, 3});
    addSurf(3, {1});
    GLMeshData out;
    GLData::GenMeshGLData(m, out);  // goes surface by surface
    ASSERT_EQ(out.size(), 12u);
    // Surfaces of 1, 2 and 1 facets fill 3, 6 and 3 vertices, which puts the heads at 0, 3, 9 and
    // the total at 12.
    EXPECT_EQ(out.HeadIdx, (std::vector<int>{0, 3, 9, 12}));
    // index.y stays the facet's number in the whole mesh, not its position within the surface. The
    // surfaces list the facets as 2, 0, 3, 1 so that the two numberings differ.
    const float ids[4] = {1, 2, 2, 3}, facets[4] = {2, 0, 3, 1};
    for (size_t t = 0; t < 4; ++t)
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(out[3 * t + k].index.x, ids[t]);
            EXPECT_EQ(out[3 * t + k].index.y, facets[t]);
        }
    // Facet 2 is (1,0) (2,1) (1,1).
    EXPECT_EQ(out[1].x, 2.0f);
    EXPECT_EQ(out[1].y, 1.0f);

    // Appending needs room reserved by the caller.
    GLMeshData more;
    more.reserve(3);
    GLData::AppendSurfGLData(m.m_Surfaces.back(), more);
    EXPECT_EQ(more.size(), 3u);
    // The append records only where the surface starts. The closing head, 12 in the array above,
    // is added by GenMeshGLData.
    EXPECT_EQ(more.HeadIdx, (std::vector<int>{0}));
}

TEST(GLMeshGeometry, PickedRegionMarksTheNewestGroup)
{
    CMesh m = MakeMesh({P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0), P3(1, 1, 0)},
                       {{0, 1, 2}, {1, 3, 2}, {0, 3, 2}, {0, 1, 3}});
    CPickRegion region;
    region.mesh = &m;
    region.nGroups = 2;
    // A facet flagged 0 is left out. The flag equal to nGroups, 2 here, is the newest group and is
    // marked 0, while the older group 1 is marked 1.
    region.flags = {2, 1, 0, 2};
    // Counts the nonzero flags, so it has to change together with the list above.
    region.nTotalFacets = 3;
    GLMeshData out;
    GLData::GenMeshRegionGLData(region, out);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out.HeadIdx, (std::vector<int>{0, 9}));
    const float marks[3] = {0, 1, 0}, facets[3] = {0, 1, 3};
    for (size_t t = 0; t < 3; ++t)
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(out[3 * t + k].index.x, marks[t]);
            EXPECT_EQ(out[3 * t + k].index.y, facets[t]);
        }
}

TEST(GLMeshGeometry, BoundaryLoopsOfSurfaces)
{
    std::vector<P3> v;
    // Each coordinate encodes the vertex number, so a wrong vertex shows up at once: vertex 4 is
    // (4, 8, 12) and vertex 8 has y = 16.
    for (int i = 0; i < 9; ++i) v.emplace_back(i, 2 * i, 3 * i);
    CMesh m = MakeMesh(v, {{0, 1, 2}});
    MeshSurface a, b, c;
    a.m_Loops = {{0, 1, 2, 3, 0}, {4, 5, 6, 4}};
    a.m_ParentMesh = b.m_ParentMesh = c.m_ParentMesh = &m;
    c.m_Loops = {{7, 8}};
    m.m_Surfaces = {a, b, c};
    GLLayerData out;
    GLData::GenMeshEdgeGLData(m, out);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out.PathHeadIdx, (std::vector<int>{0, 5, 9, 11}));
    // Surface b has no loops and adds no entry. The last value equals PathHeadIdx.size(), 4 here
    // and 3 in the two-surface case below.
    EXPECT_EQ(out.LayerHeadIdx, (std::vector<int>{0, 2, 4}));
    for (const GLLayerVertex& g : out) EXPECT_EQ(g.color, 15.0f);
    // Loop vertices in order, no link vertices.
    EXPECT_EQ(out[5].x, 4.0f);
    EXPECT_EQ(out[5].z, 12.0f);
    EXPECT_EQ(out[10].y, 16.0f);

    // The two-surface case: loops of 5 and 4 vertices and a surface without.
    m.m_Surfaces.pop_back();
    GLLayerData two;
    GLData::GenMeshEdgeGLData(m, two);
    EXPECT_EQ(two.PathHeadIdx, (std::vector<int>{0, 5, 9}));
    EXPECT_EQ(two.LayerHeadIdx, (std::vector<int>{0, 3}));
}

TEST(GLMeshGeometry, VoxelRunBecomesOneBox)
{
    VoxelMesh vox;
    vox.InitVoxel(_Point3<unsigned>(10, 3, 2), P3(1, 2, 3), P3(0.5, 0.25, 0.125));
    // A row is a list of first and last voxel pairs with both ends included, so {3, 3} is a run of
    // one voxel.
    vox.m_Body[1][2] = {3, 3};
    GLMeshData out;
    out.HeadIdx = {42};
    GLData::GenVoxelGLData(vox, out);
    ASSERT_EQ(out.size(), 36u);
    EXPECT_EQ(out.HeadIdx, (std::vector<int>{42}));  // untouched
    // Because the last voxel is included, the far x side of the box is the coordinate of voxel 3 +
    // 1.
    const P3 p = vox.GetCoord(1, 2, 3), q = vox.GetCoord(1, 2, 4);
    // The bits of k choose the corner: 4 for far x, 1 for far y, 2 for far z. Corner 5 = 4 + 1 is
    // far in x and y and near in z.
    auto corner = [&](int k) {
        return P3((k & 4) ? q.x : p.x, (k & 1) ? p.y + 0.25 : p.y, (k & 2) ? p.z + 0.125 : p.z);
    };
    // Consecutive pairs of triangles form one face, which is why t / 2 picks the normal below. The
    // winding agrees with it: {0, 2, 1} goes along z, then y, and z x y is -x.
    const int tris[12][3] = {{0, 2, 1}, {1, 2, 3}, {0, 4, 2}, {2, 4, 6}, {0, 1, 4}, {1, 5, 4},
                             {1, 3, 5}, {3, 7, 5}, {2, 6, 3}, {3, 6, 7}, {4, 5, 7}, {4, 7, 6}};
    const float normals[6][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    for (int t = 0; t < 12; ++t)
        for (int k = 0; k < 3; ++k) {
            const GLMeshVertex& g = out[size_t(3 * t + k)];
            const P3 c = corner(tris[t][k]);
            EXPECT_EQ(g.x, float(c.x));
            EXPECT_EQ(g.y, float(c.y));
            EXPECT_EQ(g.z, float(c.z));
            EXPECT_EQ(g.nx, normals[t / 2][0]);
            EXPECT_EQ(g.ny, normals[t / 2][1]);
            EXPECT_EQ(g.nz, normals[t / 2][2]);
            EXPECT_EQ(g.index.x, 1.0f);
            EXPECT_EQ(g.index.y, 4.0f);  // plane 1 x 2 planes + row 2
        }
    // The box is one voxel wide in x.
    EXPECT_DOUBLE_EQ(q.x - p.x, 0.5);

    // Two runs in one row, appended after what is there.
    vox.m_Body[0][0] = {0, 1, 5, 7};
    // The call goes through the whole body again, so the old run is drawn a second time beside the
    // two new ones: 3 boxes of 36 vertices after the first 36.
    GLData::GenVoxelGLData(vox, out);
    EXPECT_EQ(out.size(), 36u + 3 * 36u);
}
