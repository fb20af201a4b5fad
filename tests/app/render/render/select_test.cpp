// Selection, visibility and entity boxes.
#include <QSignalSpy>

#include "renderfixture.h"

// Drives selection, visibility and box queries on a small set of records and checks the resulting
// ID lists, state bits, views and view centre. Selecting sets a bit on the records and can move
// the view centre or switch between the 3D and 2D views; visibility combines the hidden bit, those
// views, the parent and the active edit mode. The handling and master mesh queries combine both,
// so a selected record drops out while it cannot be seen. Records are walked in ID order, not in
// the order they were added.
TEST_F(RenderTest, SingletonAndNextSelection)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1003, P3(20, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(40, 0, 0), P3(10, 10, 10));
    UiCmds().clear();
    // -1 picks the last record by ID: 1003, although 1002 was added after it. Its box spans x from
    // 20 to 30, so the view centre moves to 25.
    R->SelectSingletonEntity(T_Mesh, -1);
    EXPECT_EQ(R->GetSelectedIDs(T_Mesh, true), std::vector<int>{1003});
    ExpectVec(R->CurView().vCenter, 25, 5, 5);
    EXPECT_EQ(UiCmds(), QStringList{"modeltree update"});

    QSignalSpy spy(R.get(), &CDataRender::signal_SelectEntity);
    // 1003 is the last mesh, so stepping on wraps round to 1001.
    R->SelectNextEntity(T_Mesh);
    EXPECT_EQ(R->GetSelectedIDs(T_Mesh, true), std::vector<int>{1001});
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 1001);
    ExpectVec(R->CurView().vCenter, 5, 5, 5);

    // Hidden records are passed over; only the first selected loses its bit.
    R->SetEntityFlag(1002, S_Hidden, BIT_SET);
    R->SetEntityFlag(1003, S_Selected, BIT_SET);
    // 1001 and 1003 are selected here. The step clears 1001, skips the hidden 1002 and lands on
    // 1003, which was already set, so one selected record remains.
    R->SelectNextEntity(T_Mesh);
    EXPECT_EQ(R->GetShaderDatas(T_Mesh, {{S_Selected, true}}).size(), 1u);
    EXPECT_TRUE(R->IsSelected(1003));

    // An ID that matches nothing clears the selection; 0 picks the first.
    R->SelectSingletonEntity(T_Mesh, 4711);
    EXPECT_TRUE(R->GetShaderDatas(T_Mesh, {{S_Selected, true}}).empty());
    R->SelectSingletonEntity(T_Mesh, 0);
    EXPECT_TRUE(R->IsSelected(1001));
}

TEST_F(RenderTest, SelectEntitiesFlipsAndSwitchesViews)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(20, 0, 0), P3(10, 10, 10));
    CLayers layers;
    layers.m_nEntityID = 1005;
    layers.push_back(gltest::MakeLayer(0.2, 0.2, {gltest::MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 0}})}));
    R->AddLayerGLData(&layers, 0);

    // With false the listed records are flipped and the others left alone; with true the old
    // selection is cleared first. Repeating the same call therefore deselects 1002 again.
    R->SelectEntities(false, {1002});
    EXPECT_TRUE(R->IsSelected(1002));
    EXPECT_EQ(pc->show3D(), 1);
    R->SelectEntities(false, {1002});
    EXPECT_FALSE(R->IsSelected(1002));
    R->SelectEntities(false, {1001, 1002});
    R->SelectEntities(true, {1005});
    EXPECT_FALSE(R->IsSelected(1001));
    EXPECT_TRUE(R->IsSelected(1005));
    // Selecting a layer model switches to the 2D view, whereas selecting a mesh above left the 3D
    // view on.
    EXPECT_EQ(pc->show3D(), 0);
    EXPECT_EQ(pc->show2D(), 1);
    R->UnSelectAllEntity();
    EXPECT_TRUE(R->GetShaderDatas(3, {{S_Selected, true}}).empty());
    R->SelectAllEntity(T_Mesh, BIT_FLIP);
    EXPECT_TRUE(R->IsSelected(1001) && R->IsSelected(1002) && !R->IsSelected(1005));

    // Exclusive flags: set on the listed records of the mask, cleared on the
    // others.
    R->SetEntityFlag(1001, S_Transparent, BIT_SET);
    // 1001 starts with the bit set and is not listed, so it must lose it. The unknown ID 4711 is
    // skipped.
    R->SetExclusiveFlag(3, {1005, 1002, 4711}, S_Transparent);
    EXPECT_EQ(R->GetShaderDatas(3, {{S_Transparent, true}}).size(), 2u);
    EXPECT_FALSE(R->IsTransparent(1001));
    EXPECT_TRUE(R->IsTransparent(1002) && R->IsTransparent(1005));
}

TEST_F(RenderTest, EntityBoxes)
{
    QVector3D mn, mx;
    // With no records at all the call reports false but still fills in a usable box from 0 to 100.
    EXPECT_FALSE(R->GetEntitiesBox(7, mn, mx, false, false));
    ExpectVec(mn, 0, 0, 0);
    ExpectVec(mx, 100, 100, 100);

    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(20, -5, 0), P3(10, 10, 30));
    EXPECT_TRUE(R->GetEntitiesBox(T_Mesh, mn, mx, false, true));
    ExpectVec(mn, 0, -5, 0);
    ExpectVec(mx, 30, 10, 30);
    // Nothing selected: the starting values, still true.
    EXPECT_TRUE(R->GetEntitiesBox(T_Mesh, mn, mx, true, true));
    // The minimum starts above and the maximum below any real corner, so the first merged box
    // replaces both. A caller that gets true must still expect this inverted box when nothing
    // matched.
    EXPECT_EQ(mn.x(), 1e10f);
    EXPECT_EQ(mx.x(), -1e10f);
    R->GetEntitiesBox(std::vector<int>{1002, 77}, mn, mx);
    ExpectVec(mn, 20, -5, 0);

    // A record without a box is merged with a warning.
    R->UpdateEntityBox(1001, QVector3D(0, 0, 0), QVector3D(0, 0, 0));
    R->GetEntitiesBox(T_Mesh, mn, mx, false, false);
    EXPECT_EQ(orvtest::Env().CountPrompt("Entity bound box undefined, entity ID: 1001, min:0,0,0, max:0,0,0", 2), 1);
}

TEST_F(RenderTest, HandlingFollowsVisibility)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(20, 0, 0), P3(10, 10, 10));
    R->SelectEntities(true, {1001, 1002});
    // Hiding does not deselect: once the bit is cleared again, 1002 is handled without being
    // selected anew.
    R->SetEntityFlag(1002, S_Hidden, BIT_SET);
    EXPECT_EQ(R->GetHandlingIDs(), std::vector<int>{1001});
    R->SetEntityFlag(1002, S_Hidden, BIT_CLEAR);
    EXPECT_EQ(R->GetHandlingIDs(), (std::vector<int>{1001, 1002}));
    EXPECT_EQ(R->GetCurMasterMeshes(), (std::vector<int>{1001, 1002}));

    // Sub-models are no master meshes.
    R->SetEntityTypeColor(1002, T_Mesh | T_SubMesh | T_SubModel, {});
    EXPECT_EQ(R->GetCurMasterMeshes(), std::vector<int>{1001});
    EXPECT_EQ(R->GetAllMasterMeshes(), std::vector<int>{1001});

    pc->setShow3D(0);
    EXPECT_TRUE(R->GetCurMasterMeshes().empty());
    EXPECT_TRUE(R->GetHandlingIDs().empty());
    EXPECT_FALSE(R->IsVisible(1001));
}

TEST_F(RenderTest, PurgeTowersNeedTwoNozzles)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(20, 0, 0), P3(5, 5, 10));
    R->SetEntityTypeColor(1002, 16433, {});
    R->SetParent(1001, 1002);
    ParamTree& cfg = pc->CfgManager().GetGeneralConfig();
    const struct {
        int e1, e2, e3;
        // Exactly two active extruders show the tower; one or three hide it. The values go into
        // the live configuration, which the fixture restores afterwards.
        bool visible;
    } cases[] = {{1, 0, 0, false}, {1, 1, 0, true}, {1, 1, 1, false}};
    for (const auto& c : cases) {
        cfg.SetItemIntValue("Extruder 1", c.e1);
        cfg.SetItemIntValue("Extruder 2", c.e2);
        cfg.SetItemIntValue("Extruder 3", c.e3);
        EXPECT_EQ(R->IsVisible(1002), c.visible) << c.e1 << c.e2 << c.e3;
    }
    // A hidden parent hides its linked records.
    R->SetEntityFlag(1001, S_Hidden, BIT_SET);
    EXPECT_FALSE(R->IsVisible(1002));
}

TEST_F(RenderTest, EditModesRestrictVisibility)
{
    AddBox(100, P3(-50, -50, 0), P3(100, 100, 1));
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(20, 0, 0), P3(10, 10, 10));
    AddBox(1003, P3(0, 0, 0), P3(2, 2, 2));
    R->SetParent(1001, 1003);
    R->SelectEntities(true, {1001});
    // Support mode takes its model from the selection, so 1001 has to be selected beforehand. Its
    // linked record 1003 and the plate stay visible, while the unrelated 1002 goes.
    R->EnterSupMode();
    EXPECT_EQ(R->GetVisibleIDs(T_Mesh | T_Plat), (std::vector<int>{100, 1001, 1003}));
    R->ExitSupMode();

    R->EnterRegionMode(1001);
    EXPECT_EQ(R->GetVisibleIDs(T_Mesh), (std::vector<int>{1001, 1003}));
    // Picking a region narrows the view further, to the model without its linked records.
    R->m_nPaintMode = CDataRender::Pick_Region;
    EXPECT_EQ(R->GetVisibleIDs(T_Mesh), std::vector<int>{1001});
    R->m_nPaintMode = CDataRender::Paint_Normal;
    R->ExitRegionMode();

    R->EnterTextureMode(1001);
    CMesh image = BoxMesh(1004, P3(0, 0, 0), P3(1, 1, 1));
    // A mesh added while texture mode is on is visible at once, unlike 1002, which was there
    // before.
    R->AddMeshGLData(&image, 0);
    EXPECT_EQ(R->GetVisibleIDs(T_Mesh), (std::vector<int>{1001, 1003, 1004}));
    R->ExitTextureMode();
    EXPECT_EQ(R->GetVisibleIDs(T_Mesh), (std::vector<int>{1001, 1002, 1003, 1004}));

    // A pending snapshot of chosen entities shows them whatever else holds.
    R->SetEntityFlag(1002, S_Hidden, BIT_SET);
    R->m_nPaintMode = CDataRender::Pick_Snapshot;
    R->m_SnapIDs = {1002};
    EXPECT_TRUE(R->IsVisible(1002));
}
