// Entity configurations following the general one, and the view transforms
// baked into meshes and layer stacks.
#include <QFile>

#include "docfixture.h"
#include "settings/paramaccess.h"

namespace {

using orvtest::P3;

using orvtest::Cube;

using DocConfig = DocTest;

// The tests use this one item as a probe: after a change in one tree, its value in another shows
// whether the change was passed on.
double Thick(const ParamTree& t)
{
    return GetDoubleParam(t, "Slice Thick", -1);
}

// Linked items are brought up to date when GetEntityCurMainConfig is called, so the test calls it
// again after each change to the general tree. Two switches hold a value back: the link of the
// single item and bLink of the whole configuration.
TEST_F(DocConfig, MainConfigurationFollowsTheGeneralOneWhereLinked)
{
    Start();
    const int id = AddMesh(Cube());
    General().SetItemDoubleValue("Slice Thick", 0.2);
    ParamTree* t = doc->GetEntityCurMainConfig(id);
    std::vector<ParamItem*> items;
    t->BuildItemVec(items);
    ASSERT_GT(items.size(), 100u);
    // Every item starts out linked except this one.
    for (ParamItem* it : items) EXPECT_EQ(it->Link, it->Desc != "Matched Print Set") << it->Desc;
    EXPECT_EQ(Thick(*t), 0.2);

    // Linked: the next call sees the general change.
    General().SetItemDoubleValue("Slice Thick", 0.3);
    EXPECT_EQ(Thick(*doc->GetEntityCurMainConfig(id)), 0.3);
    // An item the user edited keeps its value.
    t->SetItemLink("Slice Thick", false);
    // The pointer from the first call still refers to the entity's own tree, so an edit made
    // through it shows up in later calls.
    t->SetItemDoubleValue("Slice Thick", 0.15);
    General().SetItemDoubleValue("Slice Thick", 0.25);
    EXPECT_EQ(Thick(*doc->GetEntityCurMainConfig(id)), 0.15);
    // A configuration cut from its source keeps everything.
    t->SetItemLink("Slice Thick", true);
    doc->GetEntityProperty(id)->config.bLink = false;
    // The item is linked again, but the configuration as a whole is cut off, so 0.1 does not
    // arrive and the edited 0.15 stays. Once bLink is set again, the next call brings in 0.1.
    General().SetItemDoubleValue("Slice Thick", 0.1);
    EXPECT_EQ(Thick(*doc->GetEntityCurMainConfig(id)), 0.15);
    doc->GetEntityProperty(id)->config.bLink = true;
    EXPECT_EQ(Thick(*doc->GetEntityCurMainConfig(id)), 0.1);
}

// Values pass from the general tree to the main tree and from there to the sub-configuration. The
// general value changes after the last request for the main tree, so reading 0.12 below shows that
// asking for the sub-configuration refreshes the main tree first.
TEST_F(DocConfig, SubConfigurationCopiesTheRefreshedMainTree)
{
    Start();
    const int id = AddMesh(Cube());
    doc->GetEntityCurMainConfig(id);
    General().SetItemDoubleValue("Slice Thick", 0.12);
    ParamTree* sub = doc->GetEntitySubConfig(id, 3);
    EXPECT_EQ(Thick(*sub), 0.12);
    // The request above created this entry under the index 3, with an empty height range and
    // linked as a whole.
    const EntityConfig& cfg = doc->GetEntityProperty(id)->configs.at(3);
    EXPECT_EQ(cfg.z0, 0);
    EXPECT_EQ(cfg.z1, 0);
    EXPECT_TRUE(cfg.bLink);
    EXPECT_FALSE(sub->GetItem("Matched Print Set")->Link);

    // The sub-configuration follows the main one, not the general one.
    ParamTree* main = doc->GetEntityCurMainConfig(id);
    main->SetItemLink("Slice Thick", false);
    main->SetItemDoubleValue("Slice Thick", 0.3);
    General().SetItemDoubleValue("Slice Thick", 0.05);
    // The main item is unlinked and holds 0.3, so the general 0.05 stops there and the
    // sub-configuration reads 0.3.
    EXPECT_EQ(Thick(*doc->GetEntitySubConfig(id, 3)), 0.3);
}

TEST_F(DocConfig, UnknownEntityGetsTheOneFallbackTree)
{
    Start();
    General().SetItemDoubleValue("Slice Thick", 0.16);
    ParamTree* a = doc->GetEntityCurMainConfig(77);
    EXPECT_EQ(CountPrompt("Can't find entity's property, ID:77", 2), 1);
    EXPECT_EQ(Thick(*a), 0.16);
    General().SetItemDoubleValue("Slice Thick", 0.32);
    ParamTree* b = doc->GetEntitySubConfig(78, 1);
    EXPECT_EQ(CountPrompt("Can't find entity's property to read sub config, ID:78", 2), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Thick(*b), 0.16);
    EXPECT_EQ(doc->GetConfigDpu(77), nullptr);
}

// A file cut short anywhere, even by three bytes, has to be refused as a whole. Saving the general
// configuration again and comparing it byte for byte shows that no part of the broken file got in.
TEST_F(DocConfig, LoadConfigTakesAWholeFileOnly)
{
    Start();
    const QString saved = folders.path() + "/a.conf", again = folders.path() + "/b.conf";
    doc->SaveConfig(saved);
    const QByteArray bytes = orvtest::ReadBytes(saved);
    // With more than 1000 bytes, the cuts below are all different and all really shorten the file.
    ASSERT_GT(bytes.size(), 1000);
    for (int cut : {0, 1, 100, int(bytes.size()) / 2, int(bytes.size()) - 3}) {
        const QString broken = folders.path() + "/broken.conf";
        ASSERT_TRUE(orvtest::WriteBytes(broken, bytes.left(cut)));
        // Emptied for each cut, so that the single prompt expected below belongs to this load.
        Prompts().clear();
        doc->LoadConfig(broken);
        // Refused with the file and the reason.
        ASSERT_EQ(Prompts().size(), 1u) << cut;
        EXPECT_EQ(Prompts()[0].second, 3) << cut;
        EXPECT_TRUE(Prompts()[0].first.startsWith("Can't open file:" + broken + " : It is not a settings file: "))
            << Prompts()[0].first.toStdString();
        doc->SaveConfig(again);
        EXPECT_EQ(orvtest::ReadBytes(again), bytes) << cut;
    }
    doc->LoadConfig(folders.path() + "/missing.conf");
    doc->SaveConfig(again);
    EXPECT_EQ(orvtest::ReadBytes(again), bytes);

    // A whole file replaces the general configuration.
    ParamTree other = General();
    // Changed in a copy, so the general tree can get 0.33 only from the file.
    other.SetItemDoubleValue("Slice Thick", 0.33);
    ASSERT_EQ(other.WriteToFile((folders.path() + "/c.conf").toStdString()), 0);
    doc->LoadConfig(folders.path() + "/c.conf");
    EXPECT_EQ(Thick(General()), 0.33);
}

// ApplyGLTrans computes the vertices from the copy in m_OrgVertexes and not from its own last
// result. It can therefore be repeated without the move and the turn adding up.
TEST_F(DocConfig, ViewTransformIsBakedFromTheKeptVertices)
{
    Start();
    // Values such as 0.1 have no exact binary form, so rounding to single precision makes a
    // visible difference.
    CMesh cube = Cube(20, P3(0.1, 0.2, 0.3));
    const int id = AddMesh(cube);
    // Lets the queued add reach the renderer, which needs a record of the mesh before it can move
    // it.
    Pump();
    CMesh* mesh = doc->GetMeshModel(id);
    const std::vector<P3> stored = mesh->m_Vertexes;

    // The identity keeps a copy and rounds to single precision.
    doc->ApplyGLTrans(*mesh);
    EXPECT_EQ(mesh->m_OrgVertexes, stored);
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(mesh->m_Vertexes[i].x, double(float(stored[i].x)));

    render->_MoveSelectedEntities(QVector3D(5, 0, 1), {id}, false);
    render->_RotateSelectedEntities(QVector3D(0, 0, 30), {id}, false);
    doc->ApplyGLTrans(*mesh);
    const std::vector<P3> once = mesh->m_Vertexes;
    const _BoundBox3 box = mesh->m_Box;
    // The view has not changed since the last call, so vertices and box must come out identical.
    doc->ApplyGLTrans(*mesh);
    EXPECT_EQ(mesh->m_Vertexes, once);
    EXPECT_EQ(mesh->m_Box, box);
    EXPECT_EQ(mesh->m_OrgVertexes, stored);
    EXPECT_NE(once, stored);
}

// Contour points are integers with 1000 steps to one unit of the view, while heights are in view
// units. A move by 10 thus adds 10000 to x, but a move by 0.2 in z adds 0.2 to the height.
TEST_F(DocConfig, LayerTransformMovesPointsAndHeights)
{
    Start();
    CDataDoc::LayerNode& node = doc->NewLayerNode();
    node.first.m_nEntityID = doc->GenNewEntityID(0);
    node.second.type = CDataDoc::PathLayersEntity;
    for (int k = 0; k < 3; ++k) {
        CLayer l;
        l.m_dHeight = 0.2 * (k + 1);
        Contour c;
        c.push_back({0, 0});
        c.push_back({20000, -3000});
        c.push_back({-7, 11});
        l.m_Contours.push_back(c);
        node.first.push_back(l);
    }
    const int id = node.first.m_nEntityID;

    CLayers copy = node.first;
    // Without a record in the renderer there is no transform to apply: the call returns false and
    // changes nothing.
    EXPECT_FALSE(doc->ApplyLayerGLTrans(copy));  // no record yet
    EXPECT_EQ(copy[1].m_Contours[0][1], (IPoint2{20000, -3000}));
    EXPECT_EQ(copy[1].m_dHeight, 0.4);

    emit doc->signal_AddLayerToGL(&node.first, 1);
    Pump();
    ASSERT_TRUE(render->Has(id));
    EXPECT_TRUE(doc->ApplyLayerGLTrans(copy));  // identity
    EXPECT_EQ(copy[1].m_Contours[0][1], (IPoint2{20000, -3000}));

    render->_MoveSelectedEntities(QVector3D(10, 5, 0.2f), {id}, false);
    EXPECT_TRUE(doc->ApplyLayerGLTrans(copy));
    EXPECT_EQ(copy[0].m_Contours[0][0], (IPoint2{10000, 5000}));
    EXPECT_EQ(copy[1].m_Contours[0][1], (IPoint2{30000, 2000}));
    // The point (-7, 11) moves by (10000, 5000) to (9993, 5011).
    EXPECT_EQ(copy[2].m_Contours[0][2], (IPoint2{9993, 5011}));
    // 0.2f is about 3e-9 off 0.2, far more than this tolerance, so the heights must not carry the
    // error of the single-precision matrix.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(copy[k].m_dHeight, 0.2 * (k + 1) + 0.2, 1e-12);

    // A turn about X leaves x and y alone but the translation.
    CLayers turned = node.first;
    render->_RotateSelectedEntities(QVector3D(90, 0, 0), {id}, false);
    // Read after the turn, so that the expected x uses the translation in force now, scaled by
    // 1000 and cut to an integer.
    const QMatrix4x4 m = render->GetEntityCurMat(id);
    EXPECT_TRUE(doc->ApplyLayerGLTrans(turned));
    EXPECT_EQ(turned[0].m_Contours[0][1].x, 20000 + static_cast<long long>(std::trunc(1000.0 * m(0, 3))));
}

// For a mesh, GetConfigDpu hands out the entity's own engine with its layer settings filled in.
// For a layer model it returns the engine only once that holds settings, and null before.
TEST_F(DocConfig, EngineForPerLayerSettings)
{
    Start();
    for (const char* e : {"Extruder 2", "Extruder 3"}) General().SetItemIntValue(e, 0);
    const int id = AddMesh(Cube(20, P3(0, 0, 0)));
    Pump();
    render->_MoveSelectedEntities(QVector3D(50, 50, 0), {id}, false);
    DPU* dpu = doc->GetConfigDpu(id);
    ASSERT_EQ(dpu, &doc->GetEntityProperty(id)->dpu);
    EXPECT_FALSE(dpu->m_LayerPathParams.empty());
    // The mesh keeps the transform it was prepared with.
    EXPECT_NEAR(doc->GetMeshModel(id)->m_Box.min.x, 50, 1e-5);
    const size_t layers = dpu->m_LayerPathParams.size();
    // A second request returns the same engine and does not add the layers again.
    EXPECT_EQ(doc->GetConfigDpu(id), dpu);
    EXPECT_EQ(dpu->m_LayerPathParams.size(), layers);

    CDataDoc::LayerNode& node = doc->NewLayerNode();
    node.first.m_nEntityID = doc->GenNewEntityID(0);
    node.second.type = CDataDoc::PathLayersEntity;
    const int lid = node.first.m_nEntityID;
    EXPECT_EQ(doc->GetConfigDpu(lid), nullptr);
    // Both start at -1, so the 0 expected below has to be written by the call.
    int n = -1;
    double t = -1;
    EXPECT_TRUE(doc->GetLayerNumAndThick(lid, n, t));
    EXPECT_EQ(n, 0);
    // The settings are keyed by height, so these two entries count as two layers.
    node.second.dpu.m_LayerPathParams[0.2] = General();
    node.second.dpu.m_LayerPathParams[0.4] = General();
    EXPECT_EQ(doc->GetConfigDpu(lid), &node.second.dpu);
    EXPECT_TRUE(doc->GetLayerNumAndThick(lid, n, t));
    EXPECT_EQ(n, 2);
}

}  // namespace
