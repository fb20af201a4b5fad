// Clip planes, edit modes, planes, the shown layer range and view states.
#include <QSignalSpy>

#include "renderfixture.h"

TEST_F(RenderTest, ClipPlaneFlags)
{
    for (unsigned i = 0; i < MAX_CLIPS; ++i) {
        // The lowest hex digit is the plane's number modulo 3. The middle digit f marks an
        // inverted plane and the high digit f an enabled one, as the steps below show.
        EXPECT_EQ(R->GetClipPlane(i).flags, int(i % 3));
        EXPECT_EQ(R->GetClipPlane(i).pos, 0.0);
    }
    std::vector<int> seen;
    for (int k = 0; k < 3; ++k) {
        R->Clip_Turn(2);
        seen.push_back(R->GetClipPlane(2).flags);
    }
    // Turning goes from off to enabled, to enabled and inverted, and back to off, so three turns
    // restore the start value.
    EXPECT_EQ(seen, (std::vector<int>{0xf02, 0xff2, 0x002}));

    // Toggling a disabled inverted plane keeps it inverted.
    R->Clip_Invert(1);
    EXPECT_EQ(R->GetClipPlane(1).flags, 0x0f1);
    R->Clip_Toggle(1);
    EXPECT_EQ(R->GetClipPlane(1).flags, 0xff1);
    R->Clip_Toggle(1);
    EXPECT_EQ(R->GetClipPlane(1).flags, 0x0f1);
    // Clip_Enable, like the toggle, must touch the high digit alone and leave the inversion in
    // place.
    R->Clip_Enable(1, 1);
    R->Clip_Enable(1, 0);
    EXPECT_EQ(R->GetClipPlane(1).flags, 0x0f1);
    R->Clip_Invert(1);
    EXPECT_EQ(R->GetClipPlane(1).flags, 0x001);
    R->Clip_SetPos(4, 12.5);
    EXPECT_EQ(R->GetClipPlane(4).pos, 12.5);

    // Verifying moves a plane outside the models to their centre.
    AddBox(1001, P3(0, 0, 0), P3(10, 20, 30));
    AddBox(1002, P3(0, 0, 0), P3(10, 20, 30));
    R->SelectEntities(true, {1001});
    // 50 lies outside the selected box, which spans 0 to 10 in x, so the plane moves to 5.
    // Position 3 of plane 1 lies inside and stays.
    R->Clip_SetPos(0, 50);
    R->Clip_VerifyPos(0);
    EXPECT_EQ(R->GetClipPlane(0).pos, 5.0);
    R->Clip_SetPos(1, 3);
    R->Clip_VerifyPos(1);
    EXPECT_EQ(R->GetClipPlane(1).pos, 3.0);
    // Records but none selected: the start values centre the plane at 0.
    R->UnSelectAllEntity();
    R->Clip_VerifyPos(0);
    EXPECT_EQ(R->GetClipPlane(0).pos, 0.0);
    // Brings the flags to their start values but keeps the positions, hence the 3 set earlier.
    R->Clip_Init();
    EXPECT_EQ(R->GetClipPlane(1).flags, 1);
    EXPECT_EQ(R->GetClipPlane(1).pos, 3.0);
}

TEST_F(RenderTest, EditModes)
{
    // Both spies are connected before the first mode change, because the list at the end covers
    // the whole test.
    QSignalSpy modes(pc, &ParamControl::editModeChanged);
    QSignalSpy pick(pc, &ParamControl::showPickParamChanged);
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(20, 0, 0), P3(10, 10, 10));

    R->EnterRegionMode(1001);
    EXPECT_EQ(R->PickMode(), CDataRender::Pick_Region);
    EXPECT_EQ(pc->editMode(), 0);  // no document started: the model reports 0
    EXPECT_EQ(R->EditModeNow(), 3);
    R->EnterRegionMode(1001);
    // Entering the same mode again repeats the mode signal but not this one, so the count is still
    // 1.
    ASSERT_EQ(pick.size(), 1);
    EXPECT_EQ(pick[0][0].toInt(), 1);
    // Picks another mode first, so that leaving really has to bring entity picking back.
    R->SetPickMode(CDataRender::Pick_Facet);
    R->ExitRegionMode();
    EXPECT_EQ(R->PickMode(), CDataRender::Pick_Entity);
    ASSERT_EQ(pick.size(), 2);
    EXPECT_EQ(pick[1][0].toInt(), 0);
    EXPECT_TRUE(R->IsSelected(1001));
    EXPECT_EQ(R->CurMaster(), -1);

    R->SelectEntities(true, {1002});
    R->EnterSupMode();
    EXPECT_TRUE(R->IsTransparent(1002));
    EXPECT_EQ(R->CurMaster(), 1002);
    // Hidden while the mode is on; leaving must clear this flag together with the transparency.
    R->SetEntityFlag(1002, S_Hidden, BIT_SET);
    R->ExitSupMode();
    EXPECT_FALSE(R->IsTransparent(1002));
    EXPECT_FALSE(R->GetEntityFlag(1002, S_Hidden));

    R->EnterPickOrientMode(true);
    EXPECT_TRUE(R->IsPickingOrient());
    EXPECT_EQ(R->PickMode(), CDataRender::Pick_Facet);
    R->EnterPickOrientMode(false);
    EXPECT_EQ(R->PickMode(), CDataRender::Pick_Entity);

    std::vector<int> reported;
    for (const QList<QVariant>& a : modes) reported.push_back(a[0].toInt());
    // Two entries into region mode, its exit, then support mode on and off. Picking an orientation
    // changes the pick mode but reports no edit mode.
    EXPECT_EQ(reported, (std::vector<int>{3, 3, 0, 1, 0}));
}

TEST_F(RenderTest, PlacedImage)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    R->EnterTextureMode(1001);
    CMesh image = BoxMesh(1004, P3(0, 0, 0), P3(1, 1, 1));
    R->AddMeshGLData(&image, 0);
    // Both ids are passed, but while an image is being placed only the image moves. The master
    // stays put and the offset is kept as the texture vector.
    R->_MoveSelectedEntities(QVector3D(3, 4, 0), {1004, 1001}, false);
    ExpectVec(Rec(1001).boxMin, 0, 0, 0);
    ExpectVec(R->GetTextureTransVector(), 3, 4, 0);
    // The next image arrives where the last one was left.
    R->ExitTextureMode();
    R->DelEntityData({1004}, "");
    // The mode and its master are set directly here, without going through EnterTextureMode.
    R->m_nEditMode = Edit_Texture;
    R->m_nCurMaster = 1001;
    CMesh next = BoxMesh(1005, P3(0, 0, 0), P3(1, 1, 1));
    R->AddMeshGLData(&next, 0);
    ExpectVec(Rec(1005).boxMin, 3, 4, 0);
    EXPECT_EQ(R->GetTextureTransVector(), QVector3D(3, 4, 0));
}

TEST_F(RenderTest, PlanesAtHeight)
{
    AddBox(300, P3(0, 0, 0), P3(1, 1, 0.01));
    AddBox(1001, P3(0, 0, 0), P3(100, 50, 20));
    R->ShowEntityPlane(true, 1001, 0, 7.5);
    ShaderData& plane = Rec(300);
    EXPECT_FALSE(plane.TestState(S_Hidden));
    // The unit square is stretched past the 100 by 50 box by a tenth on each side: -10 to 110 in x
    // and -5 to 55 in y, at the height asked for.
    ExpectVec(plane.TransMat.map(QVector3D(0, 0, 0)), -10, -5, 7.5f);
    ExpectVec(plane.TransMat.map(QVector3D(1, 1, 0)), 110, 55, 7.5f);
    R->ShowEntityPlane(false, 1001, 0, 0);
    EXPECT_TRUE(plane.TestState(S_Hidden));
    // No entity has this id, so the request to show must leave the plane hidden.
    R->ShowEntityPlane(true, 4711, 0, 0);
    EXPECT_TRUE(plane.TestState(S_Hidden));
}

TEST_F(RenderTest, LayerRangeAndSlider)
{
    // The upper end is the second value less the third, but never below the first: 20 - 15 = 5 is
    // raised to 10, while 40 - 15 = 25 stands.
    R->layerPos(10, 20, 15);
    EXPECT_EQ(R->ShownLayers(), std::make_pair(10, 10));
    R->layerPos(10, 40, 15);
    EXPECT_EQ(R->ShownLayers(), std::make_pair(10, 25));
    R->ShowSingleLayer(4);
    EXPECT_EQ(R->ShownLayers(), std::make_pair(4, 4));

    QSignalSpy spy(R.get(), &CDataRender::signal_SetLayerPos);
    R->UpdateTotalLayer();  // no layer record at all
    EXPECT_EQ(R->TotalLayers(), 0);
    ASSERT_EQ(spy.size(), 1);
    // With no layers the shown range 4 to 4 is sent unchanged, and the last index is 0 rather than
    // -1.
    EXPECT_EQ(spy[0], (QList<QVariant>{4, 4, 0, 0}));

    CLayers layers;
    layers.m_nEntityID = 1005;
    for (int i = 0; i < 7; ++i)
        layers.push_back(gltest::MakeLayer(0.2 * (i + 1), 0.2, {gltest::MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 0}})}));
    R->SetPathSimuMode(2);
    R->AddLayerGLData(&layers, 0);
    R->SelectEntities(true, {1005});
    spy.clear();
    R->UpdateTotalLayer();
    EXPECT_EQ(R->TotalLayers(), 7);
    ASSERT_EQ(spy.size(), 1);
    // Seven layers count from 0, so the last index is 6.
    EXPECT_EQ(spy[0], (QList<QVariant>{0, 100000, 0, 6}));
    // Layer records exist but none is selected: nothing is sent.
    R->UnSelectAllEntity();
    R->UpdateTotalLayer();
    EXPECT_EQ(spy.size(), 1);

    R->SetTotalLayers(12, true);
    // With true the shown range is spread over all 12 layers, 0 to 11. With false, below, it stays
    // as it was and only the limit changes.
    EXPECT_EQ(spy.last(), (QList<QVariant>{0, 11, 0, 11}));
    R->SetTotalLayers(0, false);
    EXPECT_EQ(spy.last(), (QList<QVariant>{0, 11, 0, 0}));
}

TEST_F(RenderTest, OtherViewStates)
{
    QSignalSpy spy(R.get(), &CDataRender::signal_PreviewModeChanged);
    R->SetPathColorMode(2);
    R->SetPathSimuMode(3);
    EXPECT_EQ(spy.size(), 2);
    EXPECT_EQ(R->m_nColorMode, 2);
    EXPECT_EQ(R->m_nGeoMode, 3);
    R->ToggleShowPoint();
    R->ToggleShowLink();
    R->ToggleShowPoint();
    // The two point toggles cancel out, so what remains is the link bit, 4.
    EXPECT_EQ(R->ShowFlags(), 4);
    R->SetPauseLayers({{1005, {3, 9}}});
    EXPECT_EQ(R->PauseLayers().at(1005), (IndexVec{3, 9}));

    QSignalSpy cmd(R.get(), &CDataRender::signal_TransmitCmd);
    R->TransmitCmd("layout");
    ASSERT_EQ(cmd.size(), 1);
    EXPECT_EQ(cmd[0][0].toString(), "layout");
    QSignalSpy info(R.get(), &CDataRender::signal_ElementInfo);
    R->ElementInfo(1001, 7);
    EXPECT_EQ(info[0], (QList<QVariant>{1001, 7}));
    R->SetViewCenter(1, 2, 3);
    // The pan is the negated centre, which brings that point to the middle of the view.
    ExpectVec(R->CurView().vPan, -1, -2, -3);
    R->UpdateModelTreeByRender();
    EXPECT_EQ(UiCmds(), QStringList{"modeltree update"});
}
