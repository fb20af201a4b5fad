// Entity transforms, placement and undo.
#include <QSignalSpy>

#include "renderfixture.h"

namespace {

// The record's box as the exact transform of the original box corners
// would give it.
void ExpectBox(const ShaderData& s, QVector3D lo, QVector3D hi)
{
    // ExpectVec allows 1e-3 per axis, which absorbs the rounding of chained float matrices.
    ExpectVec(s.boxMin, lo.x(), lo.y(), lo.z());
    ExpectVec(s.boxMax, hi.x(), hi.y(), hi.z());
}

}  // namespace

TEST_F(RenderTest, RotateAboutBoxCentre)
{
    AddBox(1001, P3(0, 0, 0), P3(20, 10, 6));
    R->SelectEntities(true, {1001});
    // An empty ID list means the current selection, and the last argument asks for a box refresh.
    R->_RotateSelectedEntities(QVector3D(0, 0, 90), {}, true);
    // The centre is (10, 5, 3). A quarter turn about z swaps the half sizes 10 and 5, giving x
    // from 5 to 15 and y from -5 to 15.
    ExpectBox(Rec(1001), {5, -5, 0}, {15, 15, 6});
    ASSERT_EQ(boxCalls.size(), 1u);
    EXPECT_EQ(boxCalls[0], std::make_pair(std::vector<int>{1001}, false));
    // A point of the model: (20, 0, 0) went to (15, 15, 0).
    ExpectVec(Rec(1001).TransMat.map(QVector3D(20, 0, 0)), 15, 15, 0);
    R->_RotateSelectedEntities(QVector3D(0, 0, -90), {}, false);
    ExpectBox(Rec(1001), {0, 0, 0}, {20, 10, 6});
    EXPECT_TRUE(MatNear(Rec(1001).TransMat, QMatrix4x4()));
    EXPECT_EQ(boxCalls.size(), 1u);
    // A turn by zero is dropped early: it asks for no refresh and adds no undo step, so the
    // history holds just the two real turns.
    R->_RotateSelectedEntities(QVector3D(0, 0, 0), {}, true);
    EXPECT_EQ(boxCalls.size(), 1u);
    EXPECT_EQ(Rec(1001).undoList.size(), 2u);
}

TEST_F(RenderTest, PurgeTowerFollowsMovesAndTurnsAboutZ)
{
    ParamTree& cfg = pc->CfgManager().GetGeneralConfig();
    // Two active extruders make the tower visible; with one it would be hidden.
    cfg.SetItemIntValue("Extruder 1", 1);
    cfg.SetItemIntValue("Extruder 2", 1);
    AddBox(1001, P3(0, 0, 0), P3(20, 20, 20));
    AddBox(1002, P3(30, 0, 0), P3(5, 5, 20));
    R->SetEntityTypeColor(1002, 16433, {});
    R->SetParent(1001, 1002);
    R->SelectEntities(true, {1001});

    R->_RotateSelectedEntities(QVector3D(90, 0, 0), {}, false);
    // The tower must stay upright, so a turn of the model about x does not reach it.
    EXPECT_TRUE(MatNear(Rec(1002).TransMat, QMatrix4x4()));
    EXPECT_FALSE(MatNear(Rec(1001).TransMat, QMatrix4x4()));
    R->Undo();
    EXPECT_TRUE(MatNear(Rec(1001).TransMat, QMatrix4x4()));

    R->_RotateSelectedEntities(QVector3D(0, 0, 45), {}, false);
    const QMatrix4x4 turned = Rec(1002).TransMat;
    EXPECT_FALSE(MatNear(turned, QMatrix4x4()));
    // The tower turned about the model's centre, with the model.
    EXPECT_TRUE(MatNear(turned, Rec(1001).TransMat));

    // Turn z 45, turn x 90, undo: the tower stays with the model.
    R->_RotateSelectedEntities(QVector3D(90, 0, 0), {}, false);
    // The turn about x added nothing to the tower. Undo must therefore leave the tower's earlier z
    // turn in place instead of taking back its own latest step.
    R->Undo();
    EXPECT_TRUE(MatNear(Rec(1002).TransMat, turned));
    EXPECT_TRUE(MatNear(Rec(1001).TransMat, turned));

    // A height-only scale carries it, another scale does not; moves always.
    R->_ScaleSelectedEntities(QVector3D(1, 1, 2), {}, false);
    EXPECT_FALSE(MatNear(Rec(1002).TransMat, turned));
    // The matrix is copied, since the record's own one changes with the following steps.
    const QMatrix4x4 tall = Rec(1002).TransMat;
    R->_ScaleSelectedEntities(QVector3D(2, 1, 1), {}, false);
    EXPECT_TRUE(MatNear(Rec(1002).TransMat, tall));
    R->_MoveSelectedEntities(QVector3D(0, 0, 3), {}, false);
    ExpectVec(Rec(1002).TransMat.map(QVector3D(0, 0, 0)), tall.map(QVector3D(0, 0, 0)).x(),
              tall.map(QVector3D(0, 0, 0)).y(), tall.map(QVector3D(0, 0, 0)).z() + 3);

    // The tower itself turns about z alone.
    R->SelectEntities(true, {1002});
    const QMatrix4x4 before = Rec(1002).TransMat;
    R->_RotateSelectedEntities(QVector3D(0, 30, 0), {}, false);
    EXPECT_TRUE(MatNear(Rec(1002).TransMat, before));
    R->_RotateSelectedEntities(QVector3D(0, 0, 30), {}, false);
    EXPECT_FALSE(MatNear(Rec(1002).TransMat, before));
}

TEST_F(RenderTest, ScalesKeepTheBottom)
{
    AddBox(1001, P3(0, 0, 2), P3(25, 10, 4));
    R->SelectEntities(true, {1001});
    // Scaling keeps the centre in x and y: 25 * 2 = 50 around 12.5 gives -12.5 to 37.5. A factor
    // of 0 means the axis is left as it is, so y does not collapse.
    R->_ScaleSelectedEntities(QVector3D(2, 0, 1), {}, true);
    ExpectBox(Rec(1001), {-12.5f, 0, 2}, {37.5f, 10, 6});
    // Scaling changes the volume, so the refresh is requested with true, where a rotation passes
    // false.
    EXPECT_EQ(boxCalls.back(), std::make_pair(std::vector<int>{1001}, true));

    const struct {
        // Targets are sizes, and 0 leaves an axis unspecified. Asking for x = 50 on a width of 25
        // gives the factor 2, which the uniform variant applies to all axes: 50, 20, 8.
        bool all;
        QVector3D target;
        QVector3D size;
    } cases[] = {
        {false, {50, 0, 0}, {50, 10, 4}},
        {true, {50, 0, 0}, {50, 20, 8}},
        {false, {0, 0, 12}, {25, 10, 12}},
        {true, {0, 20, 0}, {50, 20, 8}},
    };
    for (const auto& c : cases) {
        // A new renderer per case keeps one case's scale from adding to the next.
        CDataRender fresh;
        fresh.m_BoxRefresher = [](std::vector<int>, bool) {};
        CMesh m = BoxMesh(1001, P3(0, 0, 2), P3(25, 10, 4));
        fresh.AddMeshGLData(&m, 0);
        fresh.SelectEntities(true, {1001});
        if (c.all)
            fresh.ScaleSelectedEntitiesA2(c.target, {}, false);
        else
            fresh.ScaleSelectedEntities2(c.target, {}, false);
        const ShaderData& s = *fresh.GetShaderDataByID(1001);
        const QVector3D size = s.boxMax - s.boxMin;
        ExpectVec(size, c.size.x(), c.size.y(), c.size.z());
        // The bottom stays at z = 2 even when the height changes, so a model standing on the plate
        // does not sink into it.
        EXPECT_NEAR(s.boxMin.z(), 2, 1e-4);
    }

    // A flat model asked for a height keeps its size: no axis gives a factor.
    AddBox(1002, P3(0, 0, 0), P3(10, 10, 1));
    // The box is overwritten with zero height, so a height target would have to be divided by
    // zero.
    R->UpdateEntityBox(1002, QVector3D(0, 0, 0), QVector3D(10, 10, 0));
    R->ScaleSelectedEntities2(QVector3D(0, 0, 10), {1002}, false);
    ExpectBox(Rec(1002), {0, 0, 0}, {10, 10, 0});
    // The y factor is still found: 20 / 10 = 2 around the centre 5 gives -5 to 15. The flat axis
    // keeps its height of 0 and does not spoil the others.
    R->ScaleSelectedEntities2(QVector3D(0, 20, 10), {1002}, false);
    ExpectBox(Rec(1002), {0, -5, 0}, {10, 15, 0});
}

TEST_F(RenderTest, MoveToPoints)
{
    AddBox(1001, P3(5, 6, 7), P3(10, 10, 10));
    AddBox(1002, P3(-20, 3, -4), P3(4, 4, 4));
    R->SelectEntities(true, {1001, 1002});
    // A coordinate of 1e10 means keep this axis. Each model moves by its own distance, here 1001
    // down by 7 and 1002 up by 4.
    R->MoveMin2SelectedEntities(QVector3D(1e10f, 1e10f, 0), {}, false);
    ExpectBox(Rec(1001), {5, 6, 0}, {15, 16, 10});
    ExpectBox(Rec(1002), {-20, 3, 0}, {-16, 7, 4});
    // Both centres land on x = y = 0 separately, so the models overlap and do not keep their
    // spacing. The joint box then runs from -5 to 5 and from 0 to 10 in height.
    R->MoveCenter2SelectedEntities(QVector3D(0, 0, 1e10f), {}, false);
    ExpectBox(Rec(1001), {-5, -5, 0}, {5, 5, 10});
    ExpectBox(Rec(1002), {-2, -2, 0}, {2, 2, 4});
    // The rotation centre follows the selection.
    ExpectVec(R->CurView().vCenter, 0, 0, 5);
}

TEST_F(RenderTest, OrientByNormal)
{
    const struct {
        // The normal names the side to lay down. (0, 0, 1) turns the model over, so its top ends
        // at height 0; (0, 0, -1) already points down and nothing moves.
        P3 normal;
        QVector3D top;  // image of (0, 0, 10), the top of the model's axis
    } cases[] = {
        {P3(0, 0, 1), {0, 0, 0}},
        {P3(0, 0, -1), {0, 0, 10}},
        {P3(1, 0, 0), {0, 0, 5}},
    };
    for (const auto& c : cases) {
        CDataRender fresh;
        int calls = 0;
        fresh.m_BoxRefresher = [&calls](std::vector<int> ids, bool vol) {
            EXPECT_EQ(ids, std::vector<int>{1001});
            EXPECT_FALSE(vol);
            ++calls;
        };
        CMesh m = BoxMesh(1001, P3(-5, -5, 0), P3(10, 10, 10));
        fresh.AddMeshGLData(&m, 0);
        fresh.ApplyOrientNormal(1001, c.normal);
        const QMatrix4x4 t = fresh.GetEntityCurMat(1001);
        // The given normal now points down.
        QVector3D n = t.map(QVector3D(float(c.normal.x), float(c.normal.y), float(c.normal.z))) -
                      t.map(QVector3D(0, 0, 0));
        // Subtracting the mapped origin removes the translation, which leaves the turned direction
        // alone.
        ExpectVec(n, 0, 0, -1);
        if (c.normal.x == 0) ExpectVec(t.map(QVector3D(0, 0, 10)), c.top.x(), c.top.y(), c.top.z());
        // One refresh is requested even when the normal already pointed down.
        EXPECT_EQ(calls, 1);
    }
    EXPECT_TRUE(MatNear(R->GetEntityCurMat(4711), QMatrix4x4()));
}

TEST_F(RenderTest, KeyboardMovesAndUndo)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    R->SelectEntities(true, {1001});
    // Axis 0 moves along x and axis 2 along z.
    R->m_nCurAxis = 0;
    R->MoveCurAxis(5);
    R->m_nCurAxis = 2;
    R->MoveCurAxis(-2.5f);
    EXPECT_EQ(orvtest::Env().CountPrompt("Move model: 5", 0), 1);
    EXPECT_EQ(orvtest::Env().CountPrompt("Move model: -2.5", 0), 1);
    ExpectBox(Rec(1001), {5, 0, -2.5f}, {15, 10, 7.5f});
    boxCalls.clear();
    R->Undo();
    R->Undo();
    EXPECT_TRUE(MatNear(Rec(1001).TransMat, QMatrix4x4()));
    ExpectBox(Rec(1001), {0, 0, 0}, {10, 10, 10});
    // The history is empty by now. This third undo leaves the matrix alone but still asks for a
    // refresh, hence three calls below.
    R->Undo();
    EXPECT_TRUE(MatNear(Rec(1001).TransMat, QMatrix4x4()));
    ASSERT_EQ(boxCalls.size(), 3u);
    EXPECT_EQ(boxCalls[2], std::make_pair(std::vector<int>{1001}, true));

    // Rotation keys turn about the handle's axis; no handle, no change.
    R->m_nCurAxis = 18;
    R->RotateCurAxis(90);
    EXPECT_EQ(orvtest::Env().CountPrompt("Rotate model: 90", 0), 1);
    // Relative to the centre (5, 5), the corner (5, -5) turns to (5, 5), which is (10, 10) in the
    // plane.
    ExpectVec(Rec(1001).TransMat.map(QVector3D(10, 0, 0)), 10, 10, 0);
    R->m_nCurAxis = 5;
    const QMatrix4x4 before = Rec(1001).TransMat;
    R->MoveCurAxis(3);
    R->RotateCurAxis(3);
    EXPECT_TRUE(MatNear(Rec(1001).TransMat, before));

    // Without recording, steps leave no history.
    R->m_bRecordUndo = false;
    R->_MoveSelectedEntities(QVector3D(1, 0, 0), {}, false);
    // The one entry left is the rotation above; the two moves were undone, and this move was not
    // recorded.
    EXPECT_EQ(Rec(1001).undoList.size(), 1u);

    // A reset clears the matrix and the history together, so the unrecorded move goes too and no
    // old step can be undone onto the fresh state.
    R->ResetSelectedEntities();
    EXPECT_TRUE(MatNear(Rec(1001).TransMat, QMatrix4x4()));
    EXPECT_TRUE(Rec(1001).undoList.empty());
}

TEST_F(RenderTest, EditModesLimitTransforms)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(20, 0, 0), P3(10, 10, 10));
    AddBox(0x1000001, P3(0, 0, 0), P3(2, 2, 2));
    // 2065 marks the record as a support part, and the parent link ties it to 1001.
    R->SetEntityTypeColor(0x1000001, 2065, {});
    R->SetParent(1001, 0x1000001);
    R->SelectEntities(true, {1001});
    R->EnterSupMode();
    const std::vector<int> both = {1001, 1002};
    R->_MoveSelectedEntities(QVector3D(1, 0, 0), both, false);
    R->_RotateSelectedEntities(QVector3D(0, 0, 30), both, false);
    R->_ScaleSelectedEntities(QVector3D(2, 2, 2), both, false);
    // In support mode the move is applied to the selected model, but the turn and the scale are
    // ignored. 1002 is passed in the list as well and still does not move.
    ExpectBox(Rec(1001), {1, 0, 0}, {11, 10, 10});
    ExpectBox(Rec(1002), {20, 0, 0}, {30, 10, 10});
    // Support parts follow their model but never move on their own.
    ExpectBox(Rec(0x1000001), {1, 0, 0}, {3, 2, 2});
    R->ExitSupMode();
    // Naming the part directly has no effect even outside support mode; it moves when its model
    // does.
    R->_MoveSelectedEntities(QVector3D(1, 0, 0), {0x1000001}, false);
    ExpectBox(Rec(0x1000001), {1, 0, 0}, {3, 2, 2});

    // Layer models stay where they are.
    CLayers layers;
    layers.m_nEntityID = 1005;
    layers.push_back(gltest::MakeLayer(0.2, 0.2, {gltest::MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 0}})}));
    R->AddLayerGLData(&layers, 0);
    R->_MoveSelectedEntities(QVector3D(1, 0, 0), {1005}, false);
    EXPECT_TRUE(MatNear(Rec(1005).TransMat, QMatrix4x4()));

    // Region mode: undo removes the last picked group instead.
    R->EnterRegionMode(1001);
    QSignalSpy spy(R.get(), &CDataRender::signal_PickRegion);
    boxCalls.clear();
    // In region mode undo becomes a pick request for the model, sent as a signal. No transform
    // step is taken back, so no box refresh follows.
    R->Undo();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 1001);
    EXPECT_EQ(spy[0][1].toInt(), 7);
    EXPECT_EQ(spy[0][2].value<QVector<int>>(), QVector<int>{2147483647});
    EXPECT_TRUE(boxCalls.empty());
}
