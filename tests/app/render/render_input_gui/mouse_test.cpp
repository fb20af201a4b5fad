// Mouse and wheel input through the window: pan, scale and handle drags,
// orbit, click requests, region brushing and positions off the window.
#include <cmath>
#include <limits>

#include "inputscene.h"

using namespace inputscene;

namespace {

constexpr double kPi = 3.14159265358979323846;

QVector3D BoxSize(ShaderData* s)
{
    return s->boxMax - s->boxMin;
}

}  // namespace

TEST_F(InputTest, RightDragPansAndShiftRightDragScalesWithOneUndoEntry)
{
    const int id = CentreBox();
    ShaderData* s = r->GetShaderDataByID(id);
    ASSERT_TRUE(s);

    // Pan, also while a handle is chosen.
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_nCurAxis = 0;
    }
    const ViewState v0 = View();
    const QMatrix4x4 mat0 = r->GetEntityCurMat(id);
    Press(QPointF(600, 400), Qt::RightButton);
    Move(QPointF(630, 380));
    Release(QPointF(630, 380), Qt::RightButton);
    const ViewState v1 = View();
    const double k = std::sin(v0.fFov * kPi / 180.0) * v0.fEyeDist / v0.viewSize[1] * h->Dpr();
    EXPECT_NEAR(v1.vPan.x() - v0.vPan.x(), 30 * k, 1e-3 * k);
    EXPECT_NEAR(v1.vPan.y() - v0.vPan.y(), 20 * k, 1e-3 * k);
    EXPECT_EQ(r->GetEntityCurMat(id), mat0);
    EXPECT_EQ(Linear(v1.matRotate), Linear(v0.matRotate));

    // Shift: one pixel up at drag step 0.1 scales by 1.001; the whole drag
    // leaves one undo entry.
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_nCurAxis = -1;
        r->m_fDragStep = 0.1f;
    }
    const QVector3D size0 = BoxSize(s);
    const size_t undo0 = s->undoList.size();
    Press(QPointF(600, 400), Qt::RightButton, Qt::ShiftModifier);
    Move(QPointF(600, 398.6), Qt::ShiftModifier);  // rounds to 399
    for (int k3 = 0; k3 < 3; ++k3) EXPECT_NEAR(BoxSize(s)[k3], size0[k3] * 1.001f, 1e-4) << k3;
    Move(QPointF(600, 396.8), Qt::ShiftModifier);  // rounds to 397
    EXPECT_NEAR(BoxSize(s).x(), size0.x() * 1.001f * 1.002f, 1e-4);
    EXPECT_EQ(s->undoList.size(), undo0 + 1);
    Release(QPointF(600, 397), Qt::RightButton, Qt::ShiftModifier);
    glh::Harness::Pump();
    EXPECT_NEAR(BoxSize(s).x(), size0.x() * 1.001f * 1.002f, 1e-3);
    r->Undo();
    glh::Harness::Pump();
    EXPECT_EQ(r->GetEntityCurMat(id), mat0);
    EXPECT_NEAR(BoxSize(s).x(), size0.x(), 1e-3);

    // A fast drag down shrinks to a hundredth at most, never mirrors; the
    // X handle scales x alone.
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_fDragStep = 1.0f;
        r->m_nCurAxis = 0;
    }
    Press(QPointF(600, 100), Qt::RightButton, Qt::ShiftModifier);
    Move(QPointF(600, 790), Qt::ShiftModifier);
    Release(QPointF(600, 790), Qt::RightButton, Qt::ShiftModifier);
    const QMatrix4x4 m = r->GetEntityCurMat(id);
    EXPECT_NEAR(m(0, 0), 0.01f, 1e-5);
    EXPECT_FLOAT_EQ(m(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(m(2, 2), 1.0f);
    h->Grab("input_scaled_flat");
}

TEST_F(InputTest, WheelZoomsByFieldOfView)
{
    struct Case {
        QPoint angle;
        Qt::KeyboardModifiers mods;
        float fovBefore;
        float fovAfter;
    };
    const Case cases[] = {
        {{0, -120}, Qt::NoModifier, 20, 18},   // towards the user: zoom in
        {{0, 120}, Qt::NoModifier, 20, 22},    // away: zoom out
        {{120, 0}, Qt::NoModifier, 20, 22},    // purely horizontal zooms out
        {{0, 120}, Qt::NoModifier, 85, 90},    // never past 90
        {{0, -120}, Qt::ShiftModifier, 20, 20},
        {{0, 120}, Qt::ShiftModifier, 20, 20},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_ViewStack.back().fFov = c.fovBefore;
            r->SetProjectMatrix();
        }
        const ViewState v0 = View();
        Wheel(c.angle, c.mods);
        const ViewState v1 = View();
        EXPECT_NEAR(v1.fFov, c.fovAfter, 1e-4) << c.angle.x() << "," << c.angle.y() << " " << c.fovBefore;
        EXPECT_EQ(v1.fEyeDist, v0.fEyeDist);
        if (c.fovAfter != c.fovBefore) {
            EXPECT_NE(v1.matProject, v0.matProject);
        }
    }
}

TEST_F(InputTest, LeftPressOnEmptySpaceWithAHandleGrabsNothingAndOrbits)
{
    const int id = CentreBox();
    Key(Qt::Key_X);
    ASSERT_EQ(r->m_nCurAxis, 0);
    const QMatrix4x4 mat0 = r->GetEntityCurMat(id);
    const ViewState v0 = View();
    Press(QPointF(30, 30));
    EXPECT_EQ(r->m_nPaintMode, int(CDataRender::Pick_Axis));
    Frame();
    EXPECT_FALSE(r->m_bAxisDragging);
    Move(QPointF(90, 30));
    Move(QPointF(90, 70));
    Release(QPointF(90, 70));
    const ViewState v1 = View();
    EXPECT_GT(MaxDiff(Linear(v1.matRotate), Linear(v0.matRotate)), 0.05f);
    EXPECT_EQ(r->GetEntityCurMat(id), mat0);
    // A release away from the press picks nothing.
    EXPECT_EQ(r->m_nPaintMode, int(CDataRender::Paint_Normal));
    h->Grab("input_orbited");
}

// Drags of a grabbed move handle: the grab itself is the pick pass's, so
// the test grabs the handle as that pass would.
TEST_F(InputTest, HandleDragsMoveAlongTheirAxes)
{
    const int id = CentreBox();
    auto drag = [&](int axis, QPointF from, QPointF to) {
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_nCurAxis = axis;
        }
        const QVector3D t0 = r->GetEntityCurMat(id).column(3).toVector3D();
        Press(from);
        Frame();
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_nCurAxis = axis;
            r->m_bAxisDragging = true;
        }
        Move(to);
        Release(to);
        EXPECT_FALSE(r->m_bAxisDragging);
        return r->GetEntityCurMat(id).column(3).toVector3D() - t0;
    };
    auto setRotation = [&](float angle, QVector3D axis) {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ViewState& v = r->m_ViewStack.back();
        v.matRotate.setToIdentity();
        v.matRotate.rotate(angle, axis);
        v.matRotate.translate(-v.vCenter);
    };

    // The usual view: X moves the model under the mouse in the platform
    // plane; Z moves it only up.
    const QVector3D c = (r->GetShaderDataByID(id)->boxMin + r->GetShaderDataByID(id)->boxMax) / 2;
    const QPoint before = Pixel(c);
    QVector3D d = drag(0, QPointF(100, 100), QPointF(140, 80));
    EXPECT_EQ(d.z(), 0.0f);
    EXPECT_GT(d.length(), 1.0f);
    const QPoint after = Pixel(c + d);
    EXPECT_NEAR(after.x() - before.x(), 40 * h->Dpr(), 4 * h->Dpr());
    EXPECT_NEAR(after.y() - before.y(), -20 * h->Dpr(), 4 * h->Dpr());
    d = drag(2, QPointF(100, 100), QPointF(100, 70));
    EXPECT_EQ(d.x(), 0.0f);
    EXPECT_EQ(d.y(), 0.0f);
    EXPECT_GT(d.z(), 0.5f);

    // Z pointing straight at the viewer: the Z handle moves nothing.
    setRotation(0, QVector3D(1, 0, 0));
    d = drag(2, QPointF(100, 100), QPointF(120, 60));
    EXPECT_EQ(d, QVector3D(0, 0, 0));

    // Almost straight at the viewer: at most 8 times the drag's component
    // along Z's short screen image.
    setRotation(3, QVector3D(1, 0, 0));
    const float px = r->PixelSize();
    d = drag(2, QPointF(100, 100), QPointF(100, 60));
    // Z's screen image points down: dragging up moves the model down.
    const float eZy = -std::sin(3 * float(kPi) / 180);
    EXPECT_NEAR(d.z(), 8 * eZy * 40 * px, 1e-3);
    EXPECT_EQ(d.x(), 0.0f);
    EXPECT_EQ(d.y(), 0.0f);
    h->Grab("input_handle_moves");
}

TEST_F(InputTest, ClicksRequestPicksOnlyWithoutMovement)
{
    CentreBox();
    struct Case {
        QPointF press, release;
        Qt::KeyboardModifiers mods;
        Qt::MouseButton button;
        int paintMode;
        int singleSelect;
    };
    const Case cases[] = {
        {{500, 300}, {500, 300}, Qt::NoModifier, Qt::LeftButton, CDataRender::Pick_Entity, 1},
        {{500, 300}, {500.4, 299.6}, Qt::ShiftModifier, Qt::LeftButton, CDataRender::Pick_Entity, 0},
        {{500, 300}, {501, 300}, Qt::NoModifier, Qt::LeftButton, CDataRender::Paint_Normal, -1},
        {{500, 300}, {500.2, 300.5}, Qt::NoModifier, Qt::LeftButton, CDataRender::Paint_Normal, -1},
        {{500, 300}, {500, 300}, Qt::NoModifier, Qt::RightButton, CDataRender::Paint_Normal, -1},
    };
    for (const Case& c : cases) {
        Frame();
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_bSingleSelect = -1;
        }
        Press(c.press, c.button, c.mods);
        Release(c.release, c.button, c.mods);
        EXPECT_EQ(r->m_nPaintMode, c.paintMode) << c.release.x() << "," << c.release.y();
        EXPECT_EQ(r->m_bSingleSelect, c.singleSelect) << c.release.x() << "," << c.release.y();
    }
    // In pick-orient mode a click arms the orientation and picks a facet.
    r->EnterPickOrientMode(true);
    Frame();
    Press(QPointF(500, 300));
    Release(QPointF(500, 300));
    EXPECT_TRUE(r->m_bOrientArmed);
    EXPECT_EQ(r->m_nPaintMode, int(CDataRender::Pick_Facet));
    EXPECT_EQ(r->PickMode(), int(CDataRender::Pick_Facet));
    r->EnterPickOrientMode(false);
    Frame();
}

TEST_F(InputTest, RegionBrushRequests)
{
    const int id = CentreBox();
    r->EnterRegionMode(id);
    Frame();
    Press(QPointF(500, 300), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(r->m_nPaintMode, int(CDataRender::Pick_Region));
    EXPECT_EQ(r->m_nRegionOp, 3);
    EXPECT_EQ(r->m_nPickRadius, 20);
    {
        // As the pass does after it has sent operation 3.
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_nPaintMode = CDataRender::Paint_Normal;
        r->m_nRegionOp = 0;
        r->m_nPickRadius = 1;
    }
    Move(QPointF(505, 300), Qt::ShiftModifier);
    EXPECT_EQ(r->m_nPaintMode, int(CDataRender::Pick_Region));
    EXPECT_EQ(r->m_nRegionOp, 1);
    EXPECT_EQ(r->m_nPickRadius, 20);
    Release(QPointF(505, 300), Qt::LeftButton, Qt::ShiftModifier);
    Frame();

    const ViewState v0 = View();
    Press(QPointF(500, 300), Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(r->m_nPaintMode, int(CDataRender::Paint_Normal));
    Move(QPointF(510, 300), Qt::AltModifier);
    EXPECT_EQ(r->m_nPaintMode, int(CDataRender::Pick_Region));
    EXPECT_TRUE(r->m_bRegionRemove);
    Release(QPointF(510, 300), Qt::LeftButton, Qt::AltModifier);
    // Brushing does not turn the view.
    EXPECT_EQ(Linear(View().matRotate), Linear(v0.matRotate));
    Frame();
    r->ExitRegionMode();
}

// Positions off the window, fractions and numbers that are no numbers reach
// the renderer through the root's signals; none may break a frame.
TEST_F(InputTest, PositionsOffTheWindowAreHarmless)
{
    const int id = CentreBox();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QPointF far[] = {{-5, -5}, {1285, 805}, {100000, -100000}, {1e12, 1e12}, {nan, 3}};
    auto sweep = [&] {
        for (const QPointF& p : far)
            for (int buttons : {1, 2})
                for (int mods : {0, 0x02000000, 0x08000000}) {
                    QMetaObject::invokeMethod(h->root, "mousePressed", Q_ARG(double, p.x()), Q_ARG(double, p.y()),
                                              Q_ARG(int, buttons), Q_ARG(int, buttons), Q_ARG(int, mods));
                    QMetaObject::invokeMethod(h->root, "mouseMove", Q_ARG(double, p.x() + 3), Q_ARG(double, p.y() - 7),
                                              Q_ARG(int, 0), Q_ARG(int, buttons), Q_ARG(int, mods));
                    QMetaObject::invokeMethod(h->root, "mouseRelease", Q_ARG(double, p.x() + 3),
                                              Q_ARG(double, p.y() - 7), Q_ARG(int, buttons), Q_ARG(int, 0),
                                              Q_ARG(int, mods));
                    Frame();
                }
    };
    sweep();
    r->EnterRegionMode(id);
    sweep();
    r->ExitRegionMode();
    // Real events past the window's edge, with a grabbed handle.
    Key(Qt::Key_X);
    Press(QPointF(640, 400));
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_bAxisDragging = true;
    }
    Move(QPointF(-5, -5));
    Move(QPointF(4000, 3000));
    Release(QPointF(4000, 3000));
    Frame();
    EXPECT_TRUE(std::isfinite(r->GetEntityCurMat(id)(0, 3)));
    EXPECT_TRUE(glh::Warnings().isEmpty()) << glh::Warnings().join("\n").toStdString();
    h->Grab("input_after_offwindow");
}
