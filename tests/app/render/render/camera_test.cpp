// Camera: framing, projection, step sizes and the view rotations.
#include <cmath>

#include "renderfixture.h"

TEST_F(RenderTest, FrameAnEmptyScene)
{
    R->setViewportSize(QSize(1000, 800));
    R->ResetView();
    ViewState v = R->CurView();
    // 173.205 is 100 times the root of 3, the diagonal of a cube from 0 to 100, whose centre is
    // the 50, 50, 50 below. The eye stands four such sizes away.
    EXPECT_NEAR(v.fModelSize, 173.205f, 1e-3);
    EXPECT_NEAR(v.fEyeDist, 692.820f, 1e-3);
    EXPECT_NEAR(v.fDepthRange, 173.205f, 1e-3);
    EXPECT_EQ(v.fFov, 15.0f);
    ExpectVec(v.vCenter, 50, 50, 50);
    ExpectVec(v.vPan, 0, 0, 0);
    EXPECT_NEAR(v.fKeyStep, 17.93f, 1e-2);
    EXPECT_EQ(R->DragStep(), 0.5f);
    // Eye distance times the field of view in radians, divided by the viewport height: about 0.227
    // units per pixel.
    EXPECT_NEAR(R->PixelSize(), 692.82f * 15 * 3.14159265f / 180 / 800, 1e-5);

    // Near and far planes: depth -1 and 1 of points on the view axis.
    const QMatrix4x4 pc = v.matProject * v.matCamera;
    // The planes lie one depth range before and behind the centre: 692.820 - 173.205 = 519.615 and
    // 692.820 + 173.205 = 866.025.
    for (const auto& c : {std::make_pair(519.615f, -1.0f), std::make_pair(866.025f, 1.0f)}) {
        QVector4D p = pc * QVector4D(0, 0, v.fEyeDist - c.first, 1);
        EXPECT_NEAR(p.z() / p.w(), c.second, 1e-4);
    }

    // The rotation: -70 degrees about x, 0 about y, -110 about z, then the
    // centre to the origin.
    QMatrix4x4 r;
    // Each QMatrix4x4 call multiplies from the right, so the last one acts on a point first: the
    // centre moves to the origin, then the turns about z and x follow.
    r.rotate(-70, 1, 0, 0);
    r.rotate(-110, 0, 0, 1);
    r.translate(-50, -50, -50);
    EXPECT_TRUE(MatNear(v.matRotate, r));
}

TEST_F(RenderTest, FrameKeepsSizeOfAPoint)
{
    R->setViewportSize(QSize(800, 600));
    AddBox(1001, P3(0, 0, 0), P3(10, 20, 20));
    R->ResetView();
    // The root of 100 + 400 + 400 is 30.
    EXPECT_NEAR(R->CurView().fModelSize, 30.0f, 1e-4);
    // Shrinks the box to a point, whose diagonal is 0. The old size of 30 must stay, or the eye
    // distance would become 0; the centre still follows the point.
    R->UpdateEntityBox(1001, QVector3D(3, 4, 5), QVector3D(3, 4, 5));
    R->ResetView();
    ViewState v = R->CurView();
    EXPECT_NEAR(v.fModelSize, 30.0f, 1e-4);
    EXPECT_NEAR(v.fEyeDist, 120.0f, 1e-4);
    ExpectVec(v.vCenter, 3, 4, 5);
}

TEST_F(RenderTest, OrbitAndPresetViews)
{
    R->setViewportSize(QSize(800, 600));
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    R->ResetView();
    // Also sets the pan to the negated values, -2, 3, 0, which the preset views below must not
    // change.
    R->SetViewCenter(2, -3, 0);
    ViewState before = R->CurView();
    // The axis is the drag with its parts swapped and divided by its length 5: (4, 3) / 5 = (0.8,
    // 0.6).
    R->RotateXY(3, 4);
    ViewState after = R->CurView();
    // One step: 2.5 degrees about (0.8, 0.6, 0) through the centre's image.
    const QVector3D pivot = before.matRotate.map(before.vCenter);
    QMatrix4x4 turn;
    turn.translate(pivot);
    turn.rotate(2.5f, 0.8f, 0.6f, 0);
    turn.translate(-pivot);
    EXPECT_TRUE(MatNear(after.matRotate, turn * before.matRotate));
    ExpectVec(after.matRotate.map(after.vCenter), pivot.x(), pivot.y(), pivot.z());
    // A drag of length 0 has no direction to normalise and must leave the matrix as it is.
    R->RotateXY(0, 0);
    EXPECT_TRUE(MatNear(R->CurView().matRotate, after.matRotate));

    // Preset views keep the centre's image and the pan.
    const struct {
        float angle, x, y, z;
    } presets[] = {{0, 1, 0, 0}, {-90, 1, 0, 0}, {180, 0, 0, 1}, {-120, 1, 1, 1}};
    // The views are applied one after another, so the image to compare with is taken afresh before
    // each.
    for (const auto& p : presets) {
        const ViewState b = R->CurView();
        const QVector3D img = b.matRotate.map(b.vCenter);
        R->ResetRot(p.angle, p.x, p.y, p.z);
        const ViewState a = R->CurView();
        ExpectVec(a.matRotate.map(a.vCenter), img.x(), img.y(), img.z());
        ExpectVec(a.vPan, -2, 3, 0);
    }
}

TEST_F(RenderTest, ProjectionKindsAndViewports)
{
    R->setViewportSize(QSize(1000, 800));
    R->ResetView();
    R->m_ViewStack.back().bPerspective = false;
    // The flag was written straight into the view stack, so the projection has to be rebuilt by
    // hand.
    R->SetProjectMatrix();
    const ViewState v = R->CurView();
    // Orthographic half-height: eye distance times the half angle.
    const QVector4D top = v.matProject * QVector4D(0, 90.69f, 0, 1);
    EXPECT_NEAR(top.y() / top.w(), 1.0f, 1e-4);
    // 1.25 is the aspect ratio, 1000 / 800.
    const QVector4D right = v.matProject * QVector4D(90.69f * 1.25f, 0, 0, 1);
    EXPECT_NEAR(right.x() / right.w(), 1.0f, 1e-4);

    // A viewport of no height keeps the matrices; a pending snapshot keeps
    // the size.
    R->setViewportSize(QSize(1000, 0));
    EXPECT_TRUE(MatNear(R->CurView().matProject, v.matProject));
    EXPECT_EQ(R->ViewportSize(), QSize(1000, 0));
    R->m_nPaintMode = CDataRender::Pick_Snapshot;
    R->setViewportSize(QSize(640, 480));
    EXPECT_EQ(R->ViewportSize(), QSize(1000, 0));
    // Without this the size changes below would be ignored as well.
    R->m_nPaintMode = CDataRender::Paint_Normal;

    // Drag steps by pixel size.
    const struct {
        int height;
        float step;
    } steps[] = {{800, 0.5f}, {20000, 0.02f}, {100, 1.8137f}};
    // The pixel sizes are about 0.227, 0.009 and 1.814. The first two give the fixed steps 0.5 and
    // 0.02, while the coarse one is itself the step.
    for (const auto& s : steps) {
        R->setViewportSize(QSize(1000, s.height));
        EXPECT_NEAR(R->DragStep(), s.step, 1e-3) << s.height;
    }

    // The view stack: a pushed copy is current.
    R->PushView();
    R->m_ViewStack.back().fFov = 30;
    EXPECT_EQ(R->CurView().fFov, 30.0f);
    EXPECT_EQ(R->m_ViewStack.size(), 2u);
}

TEST_F(RenderTest, UnusedViewSlots)
{
    R->setViewportSize(QSize(1000, 800));
    R->ResetView();
    R->ResetProject(10);
    EXPECT_NEAR(R->CurView().fEyeDist, 40.0f, 1e-4);
    // Without an argument the last size, 10, stays in force, and so does the distance of 4 times
    // 10.
    R->ResetProject();
    EXPECT_NEAR(R->CurView().fEyeDist, 40.0f, 1e-4);
    R->ResetWorld(QVector3D(0, 0, 0), QVector3D(2, 4, 6));
    ExpectVec(R->CurView().vCenter, 1, 2, 3);
    R->SetRotateCenter(QVector3D(7, 8, 9));
    ExpectVec(R->CurView().vCenter, 7, 8, 9);
    R->ResetRot_XYZ(0, 0, 90);
    ExpectVec(R->CurView().matRotate.map(QVector3D(1, 0, 0)), 0, 1, 0);
    // Adds to the turn of 90 degrees already made, so x ends up at -x.
    R->RotateZ(90);
    ExpectVec(R->CurView().matRotate.map(QVector3D(1, 0, 0)), -1, 0, 0);
    R->MoveXY(10, 10);
    // Units per pixel, here with the sine of the field of view: 0.2588 * 40 / 800 = 0.0129. The y
    // part is negated because screen y runs downwards.
    const float k = std::sin(15 * 3.14159265f / 180) * 40 / 800;
    ExpectVec(R->CurView().vPan, 10 * k, -10 * k, 0);
}
