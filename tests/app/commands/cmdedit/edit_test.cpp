// Model editing words: sub-models, masters, height-range configurations,
// pauses, deletion, arrangement and orientation by a picked facet.
#include "editfixture.h"

#include "util/TLanguage.h"

namespace {

// Runs editing commands as text lines on a real document and renderer and reads the outcome from
// both: entity and sub-model records in the document, boxes and matrices in the renderer. Many
// commands act on the current selection, and Cube moves that to the newest model, so tests reset
// the selection before they merge, copy or set a master. Subs flattens an entity's sub-models to
// pairs of id and type for comparison; it dereferences the entity's record and needs an id that
// exists.
std::vector<std::pair<int, int>> Subs(CDataDoc* doc, int id)
{
    std::vector<std::pair<int, int>> out;
    for (const SubModel& s : doc->GetEntityProperty(id)->dpu.m_SubModels)
        out.emplace_back(s.mesh.m_nEntityID, s.subType);
    return out;
}

}  // namespace

TEST_F(EditTest, SubModelsByShapeAndByFile)
{
    const int id = Cube(P3(0, 0, 0));
    // An empty shape name asks the window for a sub-model file.
    Run("addsubmodel {}");
    EXPECT_EQ(P->m_nParentID, 0);
    EXPECT_EQ(P->m_nSubType, 0);
    EXPECT_EQ(dialogs, QStringList{"open(3d models(*.stl *.orv3 *.msh *.obj *.amf),submodel)"});
    Run("parentid 77");
    // Text that is no JSON object must leave the parent id set by the line before as it is.
    Run("addsubmodel abc");
    EXPECT_EQ(P->m_nParentID, 77);

    Run(QString(R"(addsubmodel {"baseTypeName":"Cube","baseType":1,"parent":%1,"subType":2,"p0":10,"p1":10,"p2":10})")
            .arg(id));
    ASSERT_EQ(Subs(doc, id).size(), 1u);
    const int sub = Subs(doc, id)[0].first;
    EXPECT_EQ(Subs(doc, id)[0].second, 2);
    EXPECT_NE(Rec(sub), nullptr);

    // The type goes from 2 to 9; the surplus number at the end does not stop that.
    Run(QString("setsubtype %1 %2 9 -123").arg(id).arg(sub));
    EXPECT_EQ(Subs(doc, id)[0].second, 9);
    // With the parent's id alone nothing is removed; the sub-model's own id has to follow.
    Run(QString("delsubmodel %1").arg(id));
    EXPECT_EQ(Subs(doc, id).size(), 1u);
    Run(QString("delsubmodel %1 %2").arg(id).arg(sub));
    EXPECT_TRUE(Subs(doc, id).empty());
    EXPECT_EQ(Rec(sub), nullptr);
}

TEST_F(EditTest, SetMasterNeedsOneCurrentMaster)
{
    const int a = Cube(P3(0, 0, 0));
    const int b = Cube(P3(40, 0, 0));
    // Neither line ends in the extra 1, so both only ask the window for confirmation. The count of
    // 2 models further down shows that nothing was joined yet.
    Run("setmaster");
    Run("setmaster -1 10");
    EXPECT_EQ(CountUI("confirm followMaster"), 2);

    // Two selected models leave open which one is the master, so the line is refused with a
    // message and both stay.
    Run(QString("sel reset %1 %2").arg(a).arg(b));
    Run("setmaster -1 10 1");
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-7203), 3), 1);
    EXPECT_EQ(doc->m_Meshes.size(), 2u);

    // With a alone selected, b stops being an entity of its own and becomes a sub-model of a with
    // type 10, so the document goes from two models to one.
    Run(QString("sel reset %1").arg(a));
    Run("setmaster -1 10 1");
    EXPECT_EQ(doc->m_Meshes.size(), 1u);
    EXPECT_EQ(Prop(b), nullptr);
    ASSERT_EQ(Subs(doc, a).size(), 1u);
    EXPECT_EQ(Subs(doc, a)[0].second, 10);
}

TEST_F(EditTest, HeightRangeConfigurations)
{
    const int id = Cube(P3(0, 0, 0));
    const QString sid = QString::number(id);
    Run("addsubcfg " + sid);
    // The pointer is used to the end of the test. That works because the commands below change
    // this entity's configurations and not the list of entities.
    CDataDoc::EntityProperty* p = Prop(id);
    ASSERT_EQ(p->configs.count(1), 1u);
    EXPECT_DOUBLE_EQ(p->configs[1].z0, 1);
    EXPECT_DOUBLE_EQ(p->configs[1].z1, 2);
    EXPECT_EQ(CountUI("subcfg " + sid + " 1 -1 21 1 2"), 1);
    // The second configuration takes the next free index, 2.
    Run("addsubcfg " + sid);
    EXPECT_EQ(p->configs.count(2), 1u);

    // Refused: no index 0 or 9, wrong counts, unknown entity, no number.
    for (const QString& line : QStringList{"subcfgrange " + sid + " 0 1 2", "delsubcfg " + sid + " 9", "subcfgrange " + sid + " 1 5",
                                "subcfgrange " + sid + " 1 nan 4", "subcfgrange 1e39 1 2 3", "addsubcfg",
                                "addsubcfg 5 6", "addsubcfg 4242", "delsubcfg " + sid, "cfglink " + sid + " 7 0"}) {
        Run(line);
        // The size is checked before configs[1] is read, because operator[] on a map would put a
        // missing entry back and hide its loss from the next round.
        EXPECT_EQ(p->configs.size(), 2u) << line.toStdString();
        EXPECT_DOUBLE_EQ(p->configs[1].z0, 1) << line.toStdString();
        EXPECT_TRUE(p->configs[1].bLink) << line.toStdString();
    }
    Run("subcfgrange " + sid + " 1 3 4.5");
    EXPECT_DOUBLE_EQ(p->configs[1].z0, 3);
    EXPECT_DOUBLE_EQ(p->configs[1].z1, 4.5);

    // Index -1 means the entity's own configuration, while 1 and up name the height ranges.
    Run("cfglink " + sid + " -1 0");
    EXPECT_FALSE(p->config.bLink);
    Run("cfglink " + sid + " 1 0");
    EXPECT_FALSE(p->configs[1].bLink);
    // Once unlinked, the range must hold a filled settings tree of its own.
    EXPECT_FALSE(p->configs[1].tree.m_Root.empty());
    Run("delsubcfg " + sid + " 2");
    EXPECT_EQ(p->configs.count(2), 0u);
}

TEST_F(EditTest, PauseTogglesOneBasedLayersOfHandledLayerModels)
{
    const int id = LayerModel(20);
    Run(QString("sel reset %1").arg(id));
    ASSERT_EQ(R->GetHandlingIDs(), std::vector<int>{id});
    Run("pause");
    EXPECT_TRUE(R->PauseLayers().empty());
    // Layers are counted from one in the command and from zero in the list, so 12 is stored as 11.
    Run("pause 12");
    EXPECT_EQ(R->PauseLayers()[id], IndexVec{11});
    R->SetShownLayers(0, 7);
    // Zero stands for the upper shown layer, here index 7. It is placed before 11, so the list
    // stays sorted although 7 came later.
    Run("pause 0");
    EXPECT_EQ(R->PauseLayers()[id], (IndexVec{7, 11}));
    // A negative number also takes the shown layer and toggles 7 off again; "pause 12" then takes
    // out 11. With its last layer gone the model's entry disappears too, which is why the whole
    // map is empty.
    Run("pause -1");
    Run("pause 12");
    EXPECT_TRUE(R->PauseLayers().empty());
}

TEST_F(EditTest, DeleteWords)
{
    const int a = Cube(P3(0, 0, 0));
    Run(R"(addsubmodel {"baseTypeName":"L","baseType":13,"parent":)" + QString::number(a) +
        R"(,"subType":14,"p0":10,"p1":10,"p2":20})");
    ASSERT_EQ(Subs(doc, a).size(), 1u);
    const int tower = Subs(doc, a)[0].first;

    // Nothing selected: nothing goes, the window still hears of it.
    R->UnSelectAllEntity();
    Run("del");
    EXPECT_EQ(doc->m_Meshes.size(), 1u);
    EXPECT_EQ(CountUI("delete model"), 1);

    // A purge tower is only offered for deletion.
    Run(QString("del %1").arg(tower));
    EXPECT_EQ(CountUI(QString("delPurgeTower %1").arg(tower)), 1);
    EXPECT_EQ(Subs(doc, a).size(), 1u);
    // Removing the tower takes this separate word; "del" with the same id only sent the window a
    // request.
    Run(QString("deletePurgeTower %1").arg(tower));
    EXPECT_TRUE(Subs(doc, a).empty());

    Run(QString("sel reset %1").arg(a));
    // show3D is 1 while there is a model and must fall to 0 when the last one is deleted.
    ASSERT_EQ(pc->show3D(), 1);
    Run("del");
    EXPECT_TRUE(doc->m_Meshes.empty());
    EXPECT_EQ(pc->show3D(), 0);

    Cube(P3(0, 0, 0));
    Cube(P3(0, 0, 0));
    // Cube leaves only the second of the two selected, so an empty document shows that "delall"
    // does not go by the selection.
    Run("delall");
    EXPECT_TRUE(doc->m_Meshes.empty());
    EXPECT_EQ(CountUI("delete allmodel"), 1);
    // Deleting IDs that are gone does nothing.
    Run("del 1000 1001 -5");
}

TEST_F(EditTest, LayoutSpreadsModelsOverThePlatform)
{
    std::vector<int> ids;
    // All three start on the same spot, so any separation found below comes from the layout.
    for (int i = 0; i < 3; ++i) ids.push_back(Cube(P3(0, 0, 0)));
    Run("layout 50");
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j) {
            const QVector3D a0 = Min(ids[i]), a1 = Max(ids[i]), b0 = Min(ids[j]), b1 = Max(ids[j]);
            // Two boxes are apart when they do not overlap in x or in y. Touching edges count as
            // apart: 0 to 20 and 20 to 40 pass, since 20 <= 20.001.
            const bool apart = a1.x() <= b0.x() + 1e-3f || b1.x() <= a0.x() + 1e-3f || a1.y() <= b0.y() + 1e-3f ||
                               b1.y() <= a0.y() + 1e-3f;
            EXPECT_TRUE(apart) << i << " " << j;
        }
    EXPECT_TRUE(doc->IsModelsInPlatform(ids));
    Prompts().clear();
    // The number still fits a 32-bit int, whose limit is 2147483647, so it is its size that brings
    // the message.
    Run("layout 2000000000 mesh");
    EXPECT_EQ(PromptsAt(1), 1);
}

TEST_F(EditTest, OrientByPickedFacet)
{
    const int id = Cube(P3(0, 0, 0));
    CMesh* mesh = doc->GetMeshModel(id);
    int top = -1;
    for (size_t f = 0; f < mesh->m_Facets.size(); ++f) {
        const P3 n = doc->GetOriginFacetNormal(id, int(f));
        // Two triangles make up the top face; either will do, and the last one found is kept.
        if (n.z > 0.99) top = int(f);
    }
    ASSERT_GE(top, 0);
    // A collapsed facet has no normal.
    mesh->m_Facets.push_back(CFacet{});
    // The cube has 12 facets, so the one appended has index 12.
    const int flat = int(mesh->m_Facets.size()) - 1;

    emit R->signal_SetOrient(id, flat);
    Pump();
    EXPECT_EQ(CountPrompt(QString("Warning, Set Orient: Can't find the element %1 @ Entity: %2").arg(flat).arg(id), 0), 1);
    EXPECT_TRUE(Mat(id).isIdentity());

    // The lift makes the test stricter: laying the facet down must also bring the model back to z
    // = 0.
    Run("move z 7");
    emit R->signal_SetOrient(id, top);
    Pump();
    const QMatrix4x4 m = Mat(id);
    // Turning the top face down is a half turn about x: x stays, y and z change sign. The box is 0
    // to 20 again on each axis, so the model also keeps its place on the platform.
    EXPECT_NEAR(m(0, 0), 1, 1e-4);
    EXPECT_NEAR(m(1, 1), -1, 1e-4);
    EXPECT_NEAR(m(2, 2), -1, 1e-4);
    ExpectVec(Min(id), 0, 0, 0);
    ExpectVec(Max(id), 20, 20, 20);
    // Picks of entities that went away are ignored.
    P->SetOrient(4242, 0);
}

TEST_F(EditTest, MirrorKeepsTheFacetsFacingOut)
{
    const int id = Cube(P3(0, 0, 0));
    Run("mirror y");
    EXPECT_NEAR(Mat(id)(1, 1), -1, 1e-6);
    ExpectVec(Min(id), 0, 0, 0);
    const QString out = dirs.path() + "/mirrored.stl";
    doc->SaveModel(out, id);
    CMesh back;
    ASSERT_GE(back.LoadSTL(out.toStdString()), 0);
    // The edge of 20 gives 20 * 20 * 20 = 8000. A mirror reverses the winding of the triangles,
    // and a signed volume would come out negative if they were saved that way.
    EXPECT_NEAR(back.GetVolume(true), 8000, 1e-3);
}

TEST_F(EditTest, MergeSplitAndCopy)
{
    const int a = Cube(P3(0, 0, 0));
    const int b = Cube(P3(40, 0, 0));
    Run(QString("sel reset %1 %2").arg(a).arg(b));
    Run("merge");
    ASSERT_EQ(doc->m_Meshes.size(), 1u);
    const int merged = doc->m_Meshes.front().first.m_nEntityID;
    // Both cubes keep their 12 triangles: 12 + 12 = 24.
    EXPECT_EQ(doc->GetMeshModel(merged)->m_Facets.size(), 24u);

    // Two shells come apart again.
    Run(QString("sel reset %1").arg(merged));
    Run("decomp");
    EXPECT_EQ(doc->m_Meshes.size(), 2u);

    Run("delall");
    CMesh two = CubeMesh(P3(0, 0, 0), 10);
    orvtest::AddBox(two, P3(30, 0, 0), P3(10, 10, 10));
    // CubeMesh computed the box for the first cube alone, so it has to be computed again once the
    // second is added.
    two.CalcBoundBox();
    doc->_AddMesh2Doc(two, "/m/two.stl", 0, 0);
    Pump();
    // Here the second shell becomes a sub-model of the first instead of a model of its own.
    Run("dec2color");
    ASSERT_EQ(doc->m_Meshes.size(), 1u);
    const auto& subs = doc->m_Meshes.front().second.dpu.m_SubModels;
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs.front().subType, SMT_Extruder2);

    Run("delall");
    const int c = Cube(P3(0, 0, 0));
    // The number counts the new models: 1 + 3 = 4. Without a number one copy is made, which gives
    // 5.
    Run("copy 3");
    EXPECT_EQ(doc->m_Meshes.size(), 4u);
    Run(QString("sel reset %1").arg(c));
    Run("copy");
    EXPECT_EQ(doc->m_Meshes.size(), 5u);
    Prompts().clear();
    // Too many copies are refused with a level-2 message, and a negative count adds nothing.
    Run("copy 1000000");
    EXPECT_EQ(doc->m_Meshes.size(), 5u);
    EXPECT_EQ(PromptsAt(2), 1);
    Run("copy -2");
    EXPECT_EQ(doc->m_Meshes.size(), 5u);
}
