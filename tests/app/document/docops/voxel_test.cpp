// Voxel models and point clouds of mesh entities.
#include <cmath>
#include <cstdlib>

#include "opsfixture.h"

namespace {

using P3 = orvtest::P3;

// Checks what the document makes from a mesh: a voxel model kept in the mesh's own record, a point
// cloud handed back to the caller, and a point cloud stored as a layer model. The fixture loads
// one cube with an edge of 10 and then clears the render log, so a test sees only the render calls
// it causes itself. Pump() comes between a document call and the reading of the render log. The
// source mesh must keep its vertices, whatever is derived from it.
class VoxelTest : public OpsTest {
protected:
    void SetUp() override
    {
        OpsTest::SetUp();
        StartRoad();
        cube = AddBoxes({{P3(0, 0, 0), P3(10, 10, 10)}}, "cube.stl");
        Pump();
        render->ClearLog();
    }
    int cube = 0;
};

TEST_F(VoxelTest, VoxelModelReplacesItsRecord)
{
    // The literal IDs below rest on the cube being 1001, so another number has to stop the test
    // here.
    ASSERT_EQ(cube, 1001);
    const std::vector<P3> before = doc->GetMeshModel(cube)->m_Vertexes;
    // Moved in the view first, so the vertex comparison below also shows that no shift is left
    // behind in the stored mesh.
    render->_MoveSelectedEntities(QVector3D(5, 0, 0), {cube}, false);
    EXPECT_EQ(doc->Voxelization(cube, 1), 0);
    Pump();
    const VoxelMesh& v = doc->GetEntityProperty(cube)->voxel;
    // The upper 16 bits hold the cube's ID and the lower ones 0xF001: 1001 * 65536 + 61441 =
    // 65662977.
    EXPECT_EQ(v.m_nEntityID, 65662977);
    EXPECT_EQ(doc->GetMeshModel(cube)->m_Vertexes, before);
    auto adds = render->Calls("AddVoxelGLData");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].ids, QVector<int>{65662977});
    EXPECT_EQ(adds[0].a, 0);
    EXPECT_GT(render->Facets(65662977), 0u);

    // Again: the old record goes first.
    render->ClearLog();
    EXPECT_EQ(doc->Voxelization(cube, 2), 0);
    Pump();
    const auto log = render->Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].slot, "DelEntityData");
    EXPECT_EQ(log[0].ids, QVector<int>{65662977});
    EXPECT_EQ(log[1].slot, "AddVoxelGLData");

    // Sizes and IDs that cannot be voxelised.
    EXPECT_EQ(doc->Voxelization(cube, 0), -1);
    EXPECT_EQ(doc->Voxelization(cube, -1), -1);
    EXPECT_EQ(doc->Voxelization(4242, 1), -1);
    const int small = AddBoxes({{P3(0, 0, 0), P3(0.05, 0.05, 0.05)}}, "small.stl");
    EXPECT_EQ(doc->Voxelization(small, 0.01), 0);
    EXPECT_GT(doc->GetEntityProperty(small)->voxel.m_nEntityID, 0);
}

TEST_F(VoxelTest, XCloudTakesTheModelHeightWhenTheRangeIsEmpty)
{
    CDataDoc::PointCloudParam prm;
    prm.mode = 0;
    // z0 above z1 is the empty range. The call writes the heights it used back into prm, which is
    // why 0 and 10 can be read from it afterwards.
    prm.z0 = 1;
    prm.z1 = -1;
    prm.step = 1;
    prm.spacing = 1;
    prm.missing = -10000;
    CLayers cloud;
    const std::vector<P3> before = doc->GetMeshModel(cube)->m_Vertexes;
    EXPECT_EQ(doc->BuildXPointCloud(cube, cloud, prm), 0);
    EXPECT_NEAR(prm.z0, 0, 1e-9);
    EXPECT_NEAR(prm.z1, 10, 1e-9);
    // A height of 10 at a step of 1 gives about ten layers; the bound of nine leaves the treatment
    // of the end layers open.
    ASSERT_GE(cloud.size(), 9u);
    size_t hits = 0;
    for (const CLayer& layer : cloud) {
        ASSERT_EQ(layer.m_Contours.size(), 1u);
        for (const auto& p : layer.m_Contours[0]) {
            // Coordinates are whole numbers, 1000 to the unit: the face at x = 10 reads 10000,
            // with 2 allowed for rounding, and the missing value -10000 reads -10000000.
            if (std::llabs(p.x - 10000) <= 2) ++hits;
            else EXPECT_EQ(p.x, -10000000) << "a line beside the model carries the missing value";
        }
    }
    EXPECT_GT(hits, 0u);
    EXPECT_EQ(doc->GetMeshModel(cube)->m_Vertexes, before);
    EXPECT_TRUE(doc->GetEntityProperty(cube)->dpu.m_LayerPathParams.empty());

    // No mesh, or a mesh without an engine of its own.
    EXPECT_EQ(doc->BuildXPointCloud(4242, cloud, prm), -1);
    CMesh sub = Boxes({{P3(0, 20, 0), P3(2, 2, 2)}});
    const int subID = doc->_AddSubMesh2Entity(cube, sub, "s", SMT_Extruder2, false);
    EXPECT_EQ(doc->BuildXPointCloud(subID, cloud, prm), -1);
}

TEST_F(VoxelTest, RingCloudRaysThatMissCarryTheMissingValue)
{
    CDataDoc::PointCloudParam prm;
    prm.mode = 1;
    prm.z0 = 4;
    prm.z1 = 6;
    prm.step = 1;
    // A spacing of 30 gives 360 / 30 = 12 rays, the 3 hits and 9 misses below. Seen from (-1, -1)
    // the cube spans about 5 to 85 degrees, so at most three such rays can meet it.
    prm.spacing = 30;
    prm.missing = -777;
    // The axis beside a corner of the cube: rays into the cube hit, the others
    // miss.
    prm.cx = -1;
    prm.cy = -1;
    CLayers cloud;
    EXPECT_EQ(doc->BuildXPointCloud(cube, cloud, prm), 0);
    ASSERT_FALSE(cloud.empty());
    int hits = 0, misses = 0;
    for (const auto& p : cloud[0].m_Contours.at(0)) {
        // The ring cloud carries the missing value as given, not multiplied by 1000 as the X cloud
        // does.
        if (p.x == -777) ++misses;
        else if (p.x >= 10000) ++hits;
    }
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(misses, 9);
}

TEST_F(VoxelTest, PointCloudRunsAddLayerModels)
{
    // 4242 names no entity. It is passed over without failing the run, so the cube alone gives a
    // layer model.
    EXPECT_EQ(doc->BuildPointCloud_Test({cube, 4242}, 1, -1, 1, 1, -10000), 0);
    Pump();
    ASSERT_EQ(doc->m_LayerModels.size(), 1u);
    const CDataDoc::LayerNode& n = doc->m_LayerModels.back();
    EXPECT_EQ(n.second.type, CDataDoc::PathLayersEntity);
    EXPECT_EQ(n.second.name, "cube.layer");
    EXPECT_EQ(n.second.path, folders.path() + "/cube.layer");
    EXPECT_EQ(n.second.dpu.m_Mesh, nullptr);
    EXPECT_GE(n.first.size(), 9u);
    EXPECT_EQ(CountPrompt(" --- build mesh's point cloud: cube.stl", 0), 1);
    EXPECT_TRUE(orvtest::Env().HasPromptStartingWith(QString("Slice %1 layers, use ").arg(n.first.size())));
    const auto adds = render->Calls("AddLayerGLData");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].a, 1);
    EXPECT_EQ(render->Calls("ActionFinish").back().a, 64);
    EXPECT_TRUE(doc->GetEntityProperty(cube)->dpu.m_LayerPathParams.empty());
    EXPECT_FALSE(n.second.dpu.m_LayerPathParams.empty());

    // Nothing to do: the end of the action all the same.
    render->ClearLog();
    EXPECT_EQ(doc->BuildPointCloud_Test({}, 1, -1, 1, 1, -10000), 0);
    Pump();
    EXPECT_EQ(render->Calls("ActionFinish").size(), 1u);
    EXPECT_EQ(render->Calls("ActionFinish")[0].b, 0);

    // A step the engine refuses: its code is shown and the run ends.
    Prompts().clear();
    // The fourth argument is the step, here 0. The layer model counted below is the one from the
    // first run.
    EXPECT_LT(doc->BuildPointCloud_Test({cube}, 1, -1, 0, 1, -10000), 0);
    EXPECT_TRUE(orvtest::Env().HasPromptStartingWith("[ "));
    EXPECT_EQ(doc->m_LayerModels.size(), 1u);
}

}  // namespace
