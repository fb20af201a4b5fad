// Deleting entities, sub-models, voxel models and supports; deleted data
// lives until the renderer has dropped its records.
#include "docfixture.h"

namespace {

using orvtest::P3;

// Makes a cube with edge s and its low corner at lo: Box(3) reaches from 0 to 3 on each axis. The
// bounding box is computed last, once the facets are there.
CMesh Box(double s = 10, P3 lo = P3(0, 0, 0))
{
    CMesh m;
    m.InitStorage(12);
    orvtest::AddBox(m, lo, P3(s, s, s));
    m.CalcBoundBox();
    return m;
}

// Puts supports straight into the engine's list, so the deletion tests need no support generation.
// The entity has to exist already, because its property record is used unchecked.
class DocDelete : public DocTest {
protected:
    // Two supports with their three meshes each, numbered as the engine
    // numbers them.
    void AddSupports(int id)
    {
        CDataDoc::EntityProperty* p = doc->GetEntityProperty(id);
        for (uint32_t i = 0; i < 2; ++i) {
            CSupport s(doc->GetMeshModel(id));
            s.m_Type = SurfaceSupport;
            s.m_bEnable = true;
            CMesh* meshes[3] = {&s.m_TopSurf, &s.m_TopMesh, &s.m_BodyMesh};
            for (uint32_t k = 0; k < 3; ++k) {
                *meshes[k] = Box(1, P3(i * 2.0, 0, k));
                // The ID is formed from the entity, the support and the mesh within it, so two
                // supports with three meshes give six IDs.
                meshes[k]->m_nEntityID = SupportEntityID(id, i, k);
            }
            // The list takes a copy, so the meshes and IDs have to be complete by now; the
            // pointers above refer to the local object only.
            p->dpu.m_SupBuilder.m_Supports.push_back(s);
        }
        // Sent once after the loop, so the renderer is told about the finished list.
        emit doc->signal_UpdateSupportsData(&p->dpu.m_SupBuilder);
    }
};

// The renderer gets four deletions: all supports in one call, then the sub-model, the voxel model
// and finally the mesh. Only the last one carries the file name, so one deletion is announced to
// the user and not four.
TEST_F(DocDelete, EntityGoesWithSupportsSubModelAndVoxelInThatOrder)
{
    Start();
    const int id = AddMesh(Box(), "/models/part.stl");
    CDataDoc::EntityProperty* p = doc->GetEntityProperty(id);
    const int sub = doc->GenNewEntityID(id);
    p->dpu.AddSubModel(Box(3), "sub", sub, SMT_Union, -123);
    p->voxel.Mesh2Voxel(doc->GetMeshModel(id), P3(2, 2, 2));
    const int voxel = p->voxel.m_nEntityID;
    ASSERT_GT(voxel, 0);
    AddSupports(id);
    Pump();
    // Collected before the deletion, because the entity's record is gone afterwards and p must not
    // be used any more.
    std::vector<int> supIDs;
    for (int32_t s : p->dpu.m_SupBuilder.GetAllEntityID()) supIDs.push_back(s);
    ASSERT_EQ(supIDs.size(), 6u);
    for (int s : supIDs) EXPECT_TRUE(doc->IsHaveGLData(s));

    render->ClearLog();
    Prompts().clear();
    doc->DelEntity(id);
    Pump();
    const std::vector<RecRender::Call> del = render->Calls("DelEntityData");
    ASSERT_EQ(del.size(), 4u);
    EXPECT_EQ(del[0].ids, QVector<int>(supIDs.begin(), supIDs.end()));
    EXPECT_EQ(del[1].ids, QVector<int>{sub});
    EXPECT_EQ(del[2].ids, QVector<int>{voxel});
    EXPECT_EQ(del[3].ids, QVector<int>{id});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(del[i].text, "");
    EXPECT_EQ(del[3].text, "part.stl");
    EXPECT_EQ(CountPrompt("Delete entity: part.stl", 0), 1);
    EXPECT_EQ(doc->GetEntityProperty(id), nullptr);
    EXPECT_FALSE(render->Has(id));
}

// DelEntity also takes the ID of a sub-model or voxel model. It then removes only that part, and
// the entity that owns it stays.
TEST_F(DocDelete, SubModelAndVoxelIdsDeleteOnlyThemselves)
{
    Start();
    const int id = AddMesh(Box());
    CDataDoc::EntityProperty* p = doc->GetEntityProperty(id);
    const int sub = doc->GenNewEntityID(id);
    p->dpu.AddSubModel(Box(3), "sub", sub, SMT_Union, -123);
    p->voxel.Mesh2Voxel(doc->GetMeshModel(id), P3(2, 2, 2));
    const int voxel = p->voxel.m_nEntityID;

    // Each of these names a part the given entity does not have, or an entity that does not exist.
    // They return false and leave the parts in place for the deletions below.
    EXPECT_FALSE(doc->DelSubModel(id, sub + 1));
    EXPECT_FALSE(doc->DelVoxelModel(id, voxel + 1));
    EXPECT_FALSE(doc->DelSubModel(4242, sub));
    render->ClearLog();
    doc->DelEntity(sub);
    doc->DelEntity(voxel);
    Pump();
    const std::vector<RecRender::Call> del = render->Calls("DelEntityData");
    ASSERT_EQ(del.size(), 2u);
    EXPECT_EQ(del[0].ids, QVector<int>{sub});
    EXPECT_EQ(del[1].ids, QVector<int>{voxel});
    EXPECT_NE(doc->GetEntityProperty(id), nullptr);
    EXPECT_TRUE(p->dpu.m_SubModels.empty());
    EXPECT_EQ(p->voxel.m_nEntityID, -1);
    // A removed voxel model has the ID -1, so asking for -1 would match it by plain comparison;
    // the call has to refuse.
    EXPECT_FALSE(doc->DelVoxelModel(id, -1));

    // Clearing an entity without sub-models still names an empty list.
    render->ClearLog();
    // Neither call finds anything to remove, and the unknown 4242 does no harm. Only the sub-model
    // call reaches the renderer, which makes one deletion in total.
    EXPECT_EQ(doc->ClearSubModel({id, 4242}), 0);
    EXPECT_EQ(doc->ClearVoxelModel({id}), 0);
    Pump();
    ASSERT_EQ(render->Calls("DelEntityData").size(), 1u);
    EXPECT_TRUE(render->Calls("DelEntityData")[0].ids.isEmpty());
}

// The prompt also appears when there is nothing to delete, so the second clearing brings the count
// to 2.
TEST_F(DocDelete, ClearAllEntity)
{
    Start();
    doc->ClearAllEntity();
    EXPECT_EQ(CountPrompt("Delete all models", 0), 1);
    const int a = AddMesh(Box());
    CDataDoc::LayerNode& node = doc->NewLayerNode();
    node.first.m_nEntityID = doc->GenNewEntityID(0);
    node.second.type = CDataDoc::PathLayersEntity;
    node.second.name = "a.tsk";
    const int b = node.first.m_nEntityID;
    Pump();
    render->ClearLog();
    doc->ClearAllEntity();
    Pump();
    const std::vector<RecRender::Call> del = render->Calls("DelEntityData");
    ASSERT_EQ(del.size(), 4u);  // support list, sub-model list, mesh, layer model
    EXPECT_TRUE(del[0].ids.isEmpty());
    // The mesh has no supports or sub-models, yet their empty lists are sent before it; a missing
    // voxel model sends nothing. The layer model adds just its own call.
    EXPECT_EQ(del[2].ids, QVector<int>{a});
    EXPECT_EQ(del[3].ids, QVector<int>{b});
    EXPECT_EQ(del[3].text, "a.tsk");
    EXPECT_TRUE(doc->m_Meshes.empty());
    EXPECT_TRUE(doc->m_LayerModels.empty());
    EXPECT_EQ(CountPrompt("Delete all models", 0), 2);
    // The scene meshes stay.
    EXPECT_TRUE(render->Has(100));
    EXPECT_TRUE(render->Has(205));
}

// The add signals carry pointers and are handled only when Pump runs, after DelEntity has
// returned. The deleted mesh, sub-model and supports must therefore stay in memory until the
// renderer has worked through its queue.
TEST_F(DocDelete, DataDeletedBeforeTheEventLoopTurnsIsStillReadable)
{
    Start();
    // Empties the queue left by Start, so what is pending later comes from this test.
    Pump();
    // Added and deleted in one go: the queued add slot reads the mesh after
    // the deletion.
    CMesh big;
    big.InitStorage(1200);
    // 100 boxes of 12 facets fill the 1200 reserved above. With edge 1 and a spacing of 2 they do
    // not touch.
    for (int k = 0; k < 100; ++k) orvtest::AddBox(big, P3(k * 2.0, 0, 0), P3(1, 1, 1));
    big.CalcBoundBox();
    const int id = AddMesh(big);
    const int sub = doc->GenNewEntityID(id);
    doc->GetEntityProperty(id)->dpu.AddSubModel(Box(3), "sub", sub, SMT_Union, -123);
    emit doc->signal_AddMeshToGL(doc->GetMeshModel(sub), 2);
    AddSupports(id);
    doc->SetPlatform();
    doc->DelEntity(id);
    Pump();
    EXPECT_FALSE(render->Has(id));
    EXPECT_FALSE(render->Has(sub));
    EXPECT_TRUE(render->Has(100));
    const std::vector<RecRender::Call> adds = render->Calls("AddMeshGLData");
    bool seen = false;
    for (const RecRender::Call& c : adds) seen = seen || c.ids == QVector<int>{id};
    // Without this check the test would also pass if the add had been dropped and the deleted mesh
    // never read.
    EXPECT_TRUE(seen);
}

}  // namespace
