// Keyboard shortcuts through the window's key handler and the command
// processor, and the turntable animation they start.
#include <QTimer>

#include "inputscene.h"

using namespace inputscene;

// A selects every model; an A right after it clears them again, unless
// another listed key came between, or the models or their selection
// changed between (a click, a delete, an opened model: what the view's keys
// do not see).
TEST_F(InputTest, SelectAllKeyClearsOnlyWhatTheKeyBeforeSelected)
{
    const int a = CentreBox();
    const int b = CentreBox(QVector3D(30, 0, 0));
    r->UnSelectAllEntity();
    auto selected = [&] { return std::make_pair(r->IsSelected(a), r->IsSelected(b)); };
    Key(Qt::Key_A);
    EXPECT_EQ(selected(), std::make_pair(true, true));
    Key(Qt::Key_A);
    EXPECT_EQ(selected(), std::make_pair(false, false));
    EXPECT_EQ(CDataRender::s_nLastKey, -1);
    Key(Qt::Key_A);
    EXPECT_EQ(selected(), std::make_pair(true, true));
    Key(Qt::Key_V);
    Key(Qt::Key_A);
    EXPECT_EQ(selected(), std::make_pair(true, true));
    // A key the table does not list leaves the last key alone.
    Key(Qt::Key_K);
    Key(Qt::Key_A);
    EXPECT_EQ(selected(), std::make_pair(false, false));

    // A click between: the A after it selects both, and one more clears.
    Key(Qt::Key_A);
    r->SelectEntities(true, {a});
    Key(Qt::Key_A);
    EXPECT_EQ(selected(), std::make_pair(true, true));
    Key(Qt::Key_A);
    EXPECT_EQ(selected(), std::make_pair(false, false));

    // H hides the selection, Shift+H shows everything again.
    r->SelectEntities(true, {a});
    Key(Qt::Key_H);
    EXPECT_TRUE(r->GetEntityFlag(a, S_Hidden));
    EXPECT_FALSE(r->GetEntityFlag(b, S_Hidden));
    Key(Qt::Key_H, Qt::ShiftModifier);
    EXPECT_FALSE(r->GetEntityFlag(a, S_Hidden));
    Key(Qt::Key_T);
    EXPECT_TRUE(r->IsTransparent(a));
    EXPECT_FALSE(r->IsTransparent(b));
    h->Grab("keys_transparent");
    Key(Qt::Key_T);
    EXPECT_FALSE(r->IsTransparent(a));

    // A, Delete, a model opened (the view selects it alone), A: the opened
    // model stays selected, and the next Delete takes it.
    Key(Qt::Key_A);
    Key(Qt::Key_Delete);
    ASSERT_TRUE(doc->m_Meshes.empty());
    const QVector3D c = glscene::PlateCentre(r);
    const int opened = LoadBox(glscene::P3(c.x() - 5, c.y() - 5, 0), glscene::P3(10, 10, 10));
    r->SelectEntities(true, {opened});
    Key(Qt::Key_A);
    EXPECT_TRUE(r->IsSelected(opened));
    Key(Qt::Key_Delete);
    EXPECT_TRUE(doc->m_Meshes.empty());
}

TEST_F(InputTest, AxisKeysCycleHandles)
{
    struct Case {
        int key;
        std::vector<int> axes;
    };
    const Case cases[] = {
        {Qt::Key_X, {0, 16, -1}},
        {Qt::Key_Y, {1, 17, -1}},
        {Qt::Key_Z, {2, 18, -1}},
    };
    for (const Case& c : cases) {
        for (int want : c.axes) {
            Key(c.key);
            EXPECT_EQ(r->m_nCurAxis, want) << c.key;
        }
    }
    // From another axis's handle a key starts at its own move handle.
    Key(Qt::Key_X);
    Key(Qt::Key_X);
    Key(Qt::Key_Z);
    EXPECT_EQ(r->m_nCurAxis, 2);
    Key(Qt::Key_Z);
    Key(Qt::Key_Z);
}

TEST_F(InputTest, PresetViewKeysPanKeysAndProjection)
{
    CentreBox();
    struct Case {
        int key;
        float angle;
        QVector3D axis;
    };
    const Case cases[] = {
        {Qt::Key_B, 120, {-1, 1, 1}}, {Qt::Key_D, 180, {1, 1, 0}}, {Qt::Key_F, -120, {1, 1, 1}},
        {Qt::Key_L, 90, {-1, 0, 0}},  {Qt::Key_R, 180, {0, 1, 1}}, {Qt::Key_U, -90, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const ViewState v0 = View();
        Key(c.key);
        const ViewState v = View();
        EXPECT_LT(MaxDiff(Linear(v.matRotate), Rotation(c.angle, c.axis)), 1e-5) << c.key;
        // The rotation centre stays where it was on the screen.
        EXPECT_LT((v.matRotate.map(v.vCenter) - v0.matRotate.map(v0.vCenter)).length(), 1e-3) << c.key;
    }
    h->Grab("keys_view_u");

    const ViewState v0 = View();
    Key(Qt::Key_Left);
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    const ViewState v1 = View();
    EXPECT_FLOAT_EQ(v1.vPan.x(), v0.vPan.x() - v0.fKeyStep);
    EXPECT_FLOAT_EQ(v1.vPan.y(), v0.vPan.y() + 2 * v0.fKeyStep);
    Key(Qt::Key_Right);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_LT((View().vPan - v0.vPan).length(), 1e-4);

    Key(Qt::Key_Q);
    EXPECT_FALSE(View().bPerspective);
    EXPECT_FLOAT_EQ(View().matProject(3, 3), 1.0f);
    h->Grab("keys_orthographic");
    Key(Qt::Key_Q);
    EXPECT_TRUE(View().bPerspective);
    EXPECT_FLOAT_EQ(View().matProject(3, 3), 0.0f);

    Key(Qt::Key_S);
    EXPECT_TRUE(r->GetEntityFlag(100, S_Hidden));
    Key(Qt::Key_S);
    EXPECT_FALSE(r->GetEntityFlag(100, S_Hidden));
    Key(Qt::Key_M);
    EXPECT_EQ(pc->show3D(), 0);
    Key(Qt::Key_M);
    EXPECT_EQ(pc->show3D(), 1);
}

TEST_F(InputTest, NumberKeysTurnAndMoveAlongTheChosenHandle)
{
    const int id = CentreBox();
    ClearLog();
    Key(Qt::Key_X);
    Key(Qt::Key_X);
    ASSERT_EQ(r->m_nCurAxis, 16);
    Key(Qt::Key_1);
    glh::Harness::Pump();
    EXPECT_TRUE(Log().contains("prompt(Rotate model: 5,0)|")) << Log().toStdString();
    EXPECT_FALSE(Log().contains("Move model")) << Log().toStdString();
    EXPECT_LT(MaxDiff(Linear(r->GetEntityCurMat(id)), Rotation(5, {1, 0, 0})), 1e-5);
    Key(Qt::Key_2);
    EXPECT_LT(MaxDiff(Linear(r->GetEntityCurMat(id)), Rotation(0, {1, 0, 0})), 1e-5);

    Key(Qt::Key_Z);
    ASSERT_EQ(r->m_nCurAxis, 2);
    const QVector3D t0 = r->GetEntityCurMat(id).column(3).toVector3D();
    Key(Qt::Key_5);
    const QVector3D t1 = r->GetEntityCurMat(id).column(3).toVector3D();
    EXPECT_LT((t1 - t0 - QVector3D(0, 0, 10)).length(), 1e-4);
    Key(Qt::Key_4);
    const QVector3D t2 = r->GetEntityCurMat(id).column(3).toVector3D();
    EXPECT_LT((t2 - t1 - QVector3D(0, 0, -5)).length(), 1e-4);
    h->Grab("keys_moved_up");
    // Without a handle the number keys do nothing.
    Key(Qt::Key_Z);
    Key(Qt::Key_Z);
    const QMatrix4x4 m = r->GetEntityCurMat(id);
    Key(Qt::Key_3);
    EXPECT_EQ(r->GetEntityCurMat(id), m);
}

TEST_F(InputTest, TurntableTicks)
{
    CentreBox();
    Key(Qt::Key_W);
    EXPECT_EQ(r->ShowFlags() & 1, 1);
    auto* timer = r->findChild<QTimer*>("turntable");
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 20);
    EXPECT_TRUE(timer->isSingleShot());
    // It turns on its own.
    const ViewState v0 = View();
    EXPECT_TRUE(glh::WaitFor([&] { return MaxDiff(Linear(View().matRotate), Linear(v0.matRotate)) > 0.02f; }));
    h->Grab("turntable_running");
    Key(Qt::Key_W);
    EXPECT_EQ(r->ShowFlags() & 1, 0);
    EXPECT_FALSE(timer->isActive());
    const ViewState stopped = View();
    glh::Harness::Pump(10);
    EXPECT_EQ(View().matRotate, stopped.matRotate);

    // The first 60 of every 180 ticks turn about the screen's x axis, the
    // others about its diagonal, half a degree per unit.
    struct Case {
        long long tick;
        float angle;
        QVector3D axis;
    };
    const Case cases[] = {
        {0, 0.5f, {1, 0, 0}},
        {59, 0.5f, {1, 0, 0}},
        {60, 0.5f * std::sqrt(2.0f), {1, 1, 0}},
        {179, 0.5f * std::sqrt(2.0f), {1, 1, 0}},
        {180, 0.5f, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_nAnimTicks = c.tick;
            r->m_nShowFlags |= 1;
        }
        const QMatrix3x3 before = Linear(View().matRotate);
        r->onAnimating();
        const QMatrix3x3 step = Linear(View().matRotate) * before.transposed();
        EXPECT_LT(MaxDiff(step, Rotation(c.angle, c.axis)), 1e-5) << c.tick;
        EXPECT_EQ(r->m_nAnimTicks, c.tick + 1);
    }
    r->Animat(0);
    EXPECT_FALSE(timer->isActive());

    // With the 3D view off a tick shows every layer and stops.
    pc->setShow3D(0);
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_nShowFlags |= 1;
        r->m_nLayerFirst = 3;
        r->m_nLayerLast = 4;
    }
    const QMatrix4x4 rot = View().matRotate;
    r->onAnimating();
    EXPECT_EQ(r->ShownLayers(), std::make_pair(0, 10000));
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(View().matRotate, rot);
    r->Animat(0);
    // Animat: 1 starts, 2 flips, 0 stops.
    pc->setShow3D(1);
    r->Animat(1);
    EXPECT_TRUE(timer->isActive());
    r->Animat(1);
    EXPECT_EQ(r->ShowFlags() & 1, 1);
    r->Animat(2);
    EXPECT_EQ(r->ShowFlags() & 1, 0);
    EXPECT_FALSE(timer->isActive());
}
