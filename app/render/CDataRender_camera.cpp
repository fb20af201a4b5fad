// Camera and view transforms of the renderer.
#include <QQuickWindow>

#include <cmath>

#include "render/CDataRender.h"

// Turns viewport size, model size and turn or pan requests into the matrices and step sizes of the
// current view. The shared state sits behind View(): matRotate places the model, matCamera moves
// it back by fEyeDist and matProject projects it. Changes of viewport or model size end in
// SetProjectMatrix, which rebuilds projection and steps together, while turning and panning touch
// just matRotate, vCenter and vPan. The mutex is recursive because locked methods call others that
// lock again.
typedef std::lock_guard<std::recursive_mutex> StateLock;

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void CDataRender::setViewportSize(const QSize& size)
{
    StateLock lock(m_StateMutex);
    ViewState& v = View();
    if (size.width() == v.viewSize[0] && size.height() == v.viewSize[1]) return;
    // The size is dropped here, not stored, so a later call with the same size still differs from
    // viewSize and takes effect.
    if (m_nPaintMode == Pick_Snapshot) return;
    v.viewSize[0] = size.width();
    v.viewSize[1] = size.height();
    CRenderBase::setViewportSize(size);
    SetProjectMatrix();
}

ViewState CDataRender::CurView() const
{
    StateLock lock(m_StateMutex);
    return View();
}

float CDataRender::PixelSize() const
{
    StateLock lock(m_StateMutex);
    return m_fPixelSize;
}

float CDataRender::DragStep() const
{
    StateLock lock(m_StateMutex);
    return m_fDragStep;
}

void CDataRender::SetProjectMatrix()
{
    StateLock lock(m_StateMutex);
    ViewState& v = View();
    const int w = v.viewSize[0], h = v.viewSize[1];
    // No area to project onto (a hidden or minimised window): keep what
    // there is.
    if (h <= 0) return;
    const float aspect = float(w) / float(h);
    // After __ResetProject with size 100 the eye distance is 400 and the range 100, so the planes
    // lie at 300 and 500.
    const float nearP = v.fEyeDist - v.fDepthRange, farP = v.fEyeDist + v.fDepthRange;
    v.matProject.setToIdentity();
    if (v.bPerspective) {
        v.matProject.perspective(v.fFov, aspect, nearP, farP);
    } else {
        // Half the height, as eye distance times half the angle in radians: 400 at 15 degrees
        // gives 52.4. Perspective shows about 52.7 there, so both projections have nearly the same
        // scale.
        const float hh = float(double(v.fEyeDist) * v.fFov * kPi / 360.0);
        const float hw = aspect * hh;
        v.matProject.ortho(-hw, hw, -hh, hh, nearP, farP);
    }
    v.matCamera.setToIdentity();
    v.matCamera.translate(0, 0, -v.fEyeDist);
    v.fKeyStep = float(std::sin(v.fFov * kPi / 180.0) * v.fEyeDist / 10.0);
    // World units per pixel at the eye distance: 400 at 15 degrees over 800 pixels is about 0.131.
    const double d = double(v.fEyeDist) * v.fFov * kPi / 180.0 / h;
    const double dpr = m_pWindow ? m_pWindow->effectiveDevicePixelRatio() : 1.0;
    m_fPixelSize = float(d * dpr);
    float step = float(d);
    // Below 1 the step is rounded up to the next table value, 0.131 to 0.2. The table ends at 1.0,
    // so a match is found.
    if (d < 1.0) {
        for (double s : {0.02, 0.05, 0.1, 0.2, 0.5, 1.0})
            if (s > d) {
                step = float(s);
                break;
            }
    }
    m_fDragStep = step;
}

// Expects the lock to be held, as it uses View() before SetProjectMatrix locks. A size of zero or
// less falls back to the last fModelSize, which is what ResetProject() relies on.
void CDataRender::__ResetProject(float size)
{
    ViewState& v = View();
    if (size > 0)
        v.fModelSize = size;
    else
        size = v.fModelSize;
    v.fFov = 15;
    v.fEyeDist = 4 * size;
    v.fDepthRange = size;
    SetProjectMatrix();
}

void CDataRender::__ResetWorld(QVector3D min, QVector3D max)
{
    ViewState& v = View();
    v.vCenter = (min + max) / 2.0f;
    v.matRotate.setToIdentity();
    // Qt multiplies each step on the right, so a point meets them in reverse: centre to the
    // origin, turn about z, then tilt about x.
    v.matRotate.rotate(-70, 1, 0, 0);
    v.matRotate.rotate(0, 0, 1, 0);
    v.matRotate.rotate(-110, 0, 0, 1);
    v.matRotate.translate(-v.vCenter);
    v.vPan = QVector3D(0, 0, 0);
}

void CDataRender::__FrameBox(QVector3D min, QVector3D max)
{
    __ResetProject((max - min).length());
    __ResetWorld(min, max);
}

void CDataRender::ResetView()
{
    {
        StateLock lock(m_StateMutex);
        QVector3D mn, mx;
        __GetEntitiesBox(T_Mesh | T_Layers | T_Plat, mn, mx, false, true, true);
        __FrameBox(mn, mx);
    }
    Repaint();
}

void CDataRender::ResetRot(float angle, float x, float y, float z)
{
    {
        StateLock lock(m_StateMutex);
        ViewState& v = View();
        // The centre's present image becomes the pivot, and the new matrix maps vCenter exactly
        // there. The old rotation is replaced without the model jumping away.
        const QVector3D pivot = v.matRotate.map(v.vCenter);
        QMatrix4x4 m;
        m.translate(pivot);
        m.rotate(angle, x, y, z);
        m.translate(-v.vCenter);
        v.matRotate = m;
    }
    Repaint();
}

void CDataRender::RotateXY(float angleX, float angleY)
{
    {
        StateLock lock(m_StateMutex);
        const float len = std::sqrt(angleX * angleX + angleY * angleY);
        // Without movement there is no axis to turn about, and nothing to repaint.
        if (len == 0) return;
        ViewState& v = View();
        // The axis is perpendicular to the drag, and the turn is half its length in degrees: (6,
        // 8) has length 10 and turns by 5.
        const QVector3D axis = QVector3D(angleY, angleX, 0).normalized();
        const QVector3D pivot = v.matRotate.map(v.vCenter);
        QMatrix4x4 m;
        m.translate(pivot);
        m.rotate(0.5f * len, axis);
        m.translate(-pivot);
        // Multiplying on the left turns about the axes of the view, not those of the model.
        v.matRotate = m * v.matRotate;
    }
    Repaint();
}

void CDataRender::RotateZ(float angleZ)
{
    {
        StateLock lock(m_StateMutex);
        QMatrix4x4 m;
        m.rotate(angleZ, 0, 0, 1);
        View().matRotate = m * View().matRotate;
    }
    Repaint();
}

void CDataRender::ResetRot_XYZ(float x, float y, float z)
{
    StateLock lock(m_StateMutex);
    QMatrix4x4& m = View().matRotate;
    m.setToIdentity();
    m.rotate(x, 1, 0, 0);
    m.rotate(y, 0, 1, 0);
    m.rotate(z, 0, 0, 1);
}

void CDataRender::MoveXY(float x, float y)
{
    {
        StateLock lock(m_StateMutex);
        ViewState& v = View();
        if (v.viewSize[1] <= 0) return;
        const double dpr = m_pWindow ? m_pWindow->effectiveDevicePixelRatio() : 1.0;
        // Converts pixels to world units: eye distance 400, 15 degrees, 800 pixels and ratio 1
        // give 0.129, so 100 pixels pan by 12.9.
        const float k = float(std::sin(v.fFov * kPi / 180.0) * v.fEyeDist / v.viewSize[1] * dpr);
        v.vPan.setX(v.vPan.x() + x * k);
        v.vPan.setY(v.vPan.y() - y * k);
    }
    Repaint();
}

void CDataRender::ResetProject(float fModelSize)
{
    StateLock lock(m_StateMutex);
    __ResetProject(fModelSize);
}

void CDataRender::ResetProject()
{
    ResetProject(0);
}

void CDataRender::ResetWorld(QVector3D min, QVector3D max)
{
    StateLock lock(m_StateMutex);
    __ResetWorld(min, max);
}

// Moves just the pivot of later turns; matRotate stays, so the picture does not change.
void CDataRender::SetRotateCenter(QVector3D center)
{
    StateLock lock(m_StateMutex);
    View().vCenter = center;
}

void CDataRender::SetViewCenter(float x, float y, float z)
{
    StateLock lock(m_StateMutex);
    View().vPan = QVector3D(-x, -y, -z);
}

void CDataRender::PushView()
{
    StateLock lock(m_StateMutex);
    ViewState copy = View();
    m_ViewStack.push_back(copy);
}
