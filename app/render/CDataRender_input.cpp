// Mouse, wheel and keyboard input of the 3D view. The handlers run on the
// GUI thread; they only change the view, the entity transforms and the pick
// requests that the next frame serves.
#include <QMouseEvent>
#include <QQuickWindow>

#include <algorithm>
#include <climits>
#include <cmath>

#include "render/CDataRender.h"

// Turns mouse, wheel and key input into view changes, entity transforms and pick requests. A
// gesture runs press, move, release: the press stores the position and clears the drag flags,
// moves work on the difference to the last position, and the release tells a click from a drag and
// has the entity boxes updated. Picks are not done here: the handlers set m_nPaintMode and related
// members, then call Repaint. Shared members are changed under m_StateMutex, which is recursive
// because handlers call other methods that lock it again. The current axis chosen with the X, Y
// and Z keys decides what a drag does.
typedef std::lock_guard<std::recursive_mutex> StateLock;

// Static, so one value serves all CDataRender objects. It is 0 before the first handled key and -1
// after an A that cleared the selection.
int CDataRender::s_nLastKey = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A view position in whole logical pixels, halves rounded up; positions
// that are not numbers stay where the last one was.
bool RoundPos(const QPointF& p, QPoint& out)
{
    // The clamp to half the int range keeps the difference of two rounded positions within int,
    // since INT_MAX / 2 - INT_MIN / 2 is exactly INT_MAX. Rounding is floor(v + 0.5), so 2.5 gives
    // 3 and -2.5 gives -2. On false, out is left untouched.
    const double x = p.x(), y = p.y();
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    auto r = [](double v) {
        const double f = std::floor(v + 0.5);
        return int(std::max(double(INT_MIN / 2), std::min(double(INT_MAX / 2), f)));
    };
    out = QPoint(r(x), r(y));
    return true;
}

// Length factor of a drag along an axis whose screen image is shortened by
// its depth component z: 1 / sqrt(1 - z^2), at most 8.
float AxisGain(float z)
{
    const float s = 1.0f - z * z;
    // The limit meets the formula without a jump, as 1 / sqrt(1/64) is 8. It also catches a z that
    // rounding pushed to 1 or slightly above, where the division or the root would fail. For z =
    // 0.6, s is 0.64 and the factor 1.25.
    if (s <= 1.0f / 64.0f) return 8.0f;
    return std::min(1.0f / std::sqrt(s), 8.0f);
}

}  // namespace

// ---------------------------------------------------------------- slots

void CDataRender::mousePressed(qreal x, qreal y, int button, int buttons, int modifiers)
{
    // The event lives on the stack and is handed straight to the handler, so the press is fully
    // processed when this slot returns. The two slots below work the same way.
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), Qt::MouseButton(button), Qt::MouseButtons(buttons),
                  Qt::KeyboardModifiers(modifiers));
    mousePressEvent(&e);
}

void CDataRender::mouseMove(qreal x, qreal y, int button, int buttons, int modifiers)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), Qt::MouseButton(button), Qt::MouseButtons(buttons),
                  Qt::KeyboardModifiers(modifiers));
    mouseMoveEvent(&e);
}

void CDataRender::mouseRelease(qreal x, qreal y, int button, int buttons, int modifiers)
{
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(x, y), Qt::MouseButton(button), Qt::MouseButtons(buttons),
                  Qt::KeyboardModifiers(modifiers));
    mouseReleaseEvent(&e);
}

// ---------------------------------------------------------------- gestures

void CDataRender::mousePressEvent(QMouseEvent* e)
{
    // A press without a finite position is dropped whole, which leaves the data of the previous
    // press in place.
    QPoint pos;
    if (!RoundPos(e->localPos(), pos)) return;
    StateLock lock(m_StateMutex);
    // Kept apart from m_MousePos, which follows each move: the release compares its own position
    // with this one to recognise a click.
    m_PressPos = pos;
    m_MousePos[0] = pos.x();
    m_MousePos[1] = pos.y();
    m_bMoved = false;
    m_bUpdateVolArea = false;
    m_bDragStart = true;
    if (m_nCurAxis >= 0 && e->button() == Qt::LeftButton) {
        // The pass grabs the handle under the cursor, if there is one.
        m_nPaintMode = Pick_Axis;
        m_bSingleSelect = 1;
        Repaint();
        return;
    }
    // Reached only when no axis takes the press. The value 3 already holds the bit that the move
    // handler ORs in, so dragging on with Shift does not change it.
    if (!m_bPickingOrient && (e->modifiers() & Qt::ShiftModifier) && m_nEditMode == Edit_Region) {
        // A Shift press starts a new region group with the brushed facets.
        m_nPaintMode = m_nPickMode;
        m_nRegionOp = 3;
        m_nPickRadius = 20;
        Repaint();
    }
}

void CDataRender::mouseMoveEvent(QMouseEvent* e)
{
    QPoint pos;
    if (!RoundPos(e->localPos(), pos)) return;
    const Qt::MouseButtons buttons = e->buttons();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    int dx = 0, dy = 0;
    bool orbit = false;
    {
        StateLock lock(m_StateMutex);
        // The difference is taken before the stored position is replaced, and the position is
        // replaced even if nothing else happens in this move. Otherwise the next move would count
        // the same distance twice.
        dx = pos.x() - m_MousePos[0];
        dy = pos.y() - m_MousePos[1];
        m_MousePos[0] = pos.x();
        m_MousePos[1] = pos.y();

        if ((buttons & Qt::RightButton) || m_bAxisDragging) {
            // Held false while the drag's transforms run. Each way out of this branch has to set
            // it back to true, including the early returns, so a new return here needs the same
            // line.
            m_bRecordUndo = false;
            if (shift) {
                if (dy == 0) {
                    m_bRecordUndo = true;
                    return;
                }
                // A fast drag must not turn the factor negative (a mirror).
                const float u = std::max(0.01f, 1.0f - m_fDragStep * float(dy) / 100.0f);
                QVector3D s(u, u, u);
                if (m_nCurAxis == 0)
                    s = QVector3D(u, 1, 1);
                else if (m_nCurAxis == 1)
                    s = QVector3D(1, u, 1);
                else if (m_nCurAxis == 2)
                    s = QVector3D(1, 1, u);
                _ScaleSelectedEntities(s, std::vector<int>(), false);
                // Scaling alters volume and area, which rotating and moving do not, so this is the
                // one transform here that asks for them to be updated at release.
                m_bUpdateVolArea = true;
            } else if ((buttons & Qt::RightButton) || m_nCurAxis < 0) {
                ViewState& v = View();
                // The height is a divisor below, so a view that has no size yet is not panned.
                if (v.viewSize[1] > 0) {
                    const double dpr = m_pWindow ? m_pWindow->effectiveDevicePixelRatio() : 1.0;
                    // World length of one logical pixel; dpr converts the mouse's logical pixels
                    // to the device pixels of the height. With an angle of 30, an eye distance of
                    // 100, a height of 1000 and dpr 2, k is 0.5 * 100 / 1000 * 2 = 0.1. Screen y
                    // grows downwards, hence the minus for the y pan.
                    const float k = float(std::sin(v.fFov * kPi / 180.0) * v.fEyeDist / v.viewSize[1] * dpr);
                    v.vPan.setX(v.vPan.x() + float(dx) * k);
                    v.vPan.setY(v.vPan.y() - float(dy) * k);
                }
                // Panning leaves before m_bMoved is set, since no entity changed and the release
                // has no boxes to update.
                m_bRecordUndo = true;
                Repaint();
                return;
            } else if (m_nCurAxis >= 16 && m_nCurAxis <= 18) {
                const float angle = m_fDragStep * float(-dy);
                if (angle == 0) {
                    m_bRecordUndo = true;
                    return;
                }
                QVector3D rot(0, 0, 0);
                // Axis values 16, 17 and 18 become the components 0, 1 and 2, so 17 turns about Y.
                rot[m_nCurAxis - 16] = angle;
                _RotateSelectedEntities(rot, std::vector<int>(), false);
            } else if (m_nCurAxis >= 0 && m_nCurAxis <= 2) {
                if (!__MoveSelectedEntitiesOnScreen(float(dx) * m_fPixelSize, float(-dy) * m_fPixelSize)) {
                    m_bRecordUndo = true;
                    return;
                }
            } else {
                m_bRecordUndo = true;
                return;
            }
            m_bRecordUndo = true;
            // Cleared after the transform, so that the first transform of a drag is still called
            // with the flag set.
            m_bDragStart = false;
            Repaint();
            m_bMoved = true;
            return;
        }

        // RotateXY is called after the locked block has ended; here the choice is only noted.
        if ((buttons & Qt::LeftButton) && !shift && !alt) {
            orbit = true;
        } else if (m_bRTPick) {
            // With m_bRTPick set, a move asks for a pick without a click. Clearing m_bOrientArmed
            // keeps such a hover pick apart from the click that arms it in the release handler.
            m_nPaintMode = m_nPickMode;
            m_bOrientArmed = false;
            Repaint();
            return;
        } else if ((buttons & Qt::LeftButton) && m_nPickMode == Pick_Region) {
            // A left drag without Shift or Alt has already become an orbit, so one of the two is
            // held here. Shift wins if both are.
            if (shift) {
                m_nPaintMode = Pick_Region;
                m_nRegionOp |= 1;
                m_nPickRadius = 20;
            } else if (alt) {
                m_nPaintMode = Pick_Region;
                m_bRegionRemove = true;
                m_nPickRadius = 20;
            }
            Repaint();
            return;
        }
    }
    if (orbit) RotateXY(float(dx), float(dy));
}

void CDataRender::mouseReleaseEvent(QMouseEvent* e)
{
    QPoint pos;
    // A bad position does not end the handler at once: the drag flags must still be reset and an
    // axis drag ended.
    const bool posOk = RoundPos(e->localPos(), pos);
    bool moved = false, volArea = false;
    {
        StateLock lock(m_StateMutex);
        moved = m_bMoved;
        volArea = m_bUpdateVolArea;
        m_bMoved = false;
        m_bUpdateVolArea = false;
    }
    // The flags were copied and cleared under the lock, and the slower box update and the signal
    // run without it.
    if (moved) {
        if (EditModeNow() != Edit_Texture) UpdateEntityBoxByDoc(GetSelectedIDs(T_Mesh | T_Layers, true), volArea);
        emit signal_UICmd("modeltree update");
    }
    StateLock lock(m_StateMutex);
    // Letting go of a handle ends the drag and must not also count as a click that changes the
    // selection.
    if (m_bAxisDragging) {
        m_bAxisDragging = false;
        return;
    }
    if (!posOk || e->button() != Qt::LeftButton || pos != m_PressPos) return;
    if (m_bPickingOrient) {
        m_bOrientArmed = true;
        m_nPaintMode = Pick_Facet;
        m_nPickMode = Pick_Facet;
    } else {
        m_nPaintMode = m_nPickMode;
        m_bSingleSelect = (e->modifiers() & Qt::ShiftModifier) ? 0 : 1;
    }
    Repaint();
}

bool CDataRender::__MoveSelectedEntitiesOnScreen(float dx, float dy)
{
    // False tells the move handler that nothing was moved, so it neither sets m_bMoved nor
    // repaints.
    if (dx == 0 && dy == 0) return false;
    QVector3D move;
    {
        StateLock lock(m_StateMutex);
        const QMatrix4x4& rot = View().matRotate;
        // Subtracting the mapped origin removes any translation in the matrix. What remains are
        // the screen directions of the world axes, with x and y in the screen plane and z as
        // depth.
        const QVector3D o = rot.map(QVector3D(0, 0, 0));
        const QVector3D eX = rot.map(QVector3D(1, 0, 0)) - o;
        const QVector3D eY = rot.map(QVector3D(0, 1, 0)) - o;
        const QVector3D eZ = rot.map(QVector3D(0, 0, 1)) - o;
        auto along = [&](const QVector3D& e) { return e.x() * dx + e.y() * dy; };
        if (m_nCurAxis == 2) {
            // Example: a Z axis with depth 0.6 has an image 0.8 long. A drag of 8 along it
            // projects to 6.4, and the gain 1.25 makes that a move of 8.
            move = QVector3D(0, 0, along(eZ) * AxisGain(eZ.z()));
        } else if (m_nCurAxis == 0 || m_nCurAxis == 1) {
            const QVector3D f(along(eX) * AxisGain(eX.z()), along(eY) * AxisGain(eY.z()), 0);
            const float ax = eX.x(), ay = eX.y(), bx = eY.x(), by = eY.y();
            const float la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
            // An axis that points almost straight at the viewer has no usable image, so the pair
            // cannot be solved and the separate projections in f are used.
            if (la < 0.001f || lb < 0.001f) {
                move = f;
            } else {
                // The drag as tX * a + tY * b: tX and tY are world lengths
                // along X and Y whose screen images add up to the drag.
                const float det = ax * by - ay * bx;
                // Cramer's rule. With a = (1, 0), b = (0, 0.5) and a drag of (3, 2), det is 0.5,
                // tX = 1.5 / 0.5 = 3 and tY = 2 / 0.5 = 4. If det is nearly 0 both stay 0.
                float tX = 0, tY = 0;
                if (std::fabs(det) >= 1e-5f) {
                    tX = (dx * by - dy * bx) / det;
                    tY = (ax * dy - ay * dx) / det;
                }
                // An image shorter than 0.2 would stretch the drag more than five times along that
                // axis, so only the other axis moves.
                if (la < 0.2f) {
                    move = QVector3D(0, tY, 0);
                } else if (lb < 0.2f) {
                    move = QVector3D(tX, 0, 0);
                } else {
                    const float m = std::max(la, lb);
                    // For images of equal length this is the sine of the angle between them. At
                    // 0.05 both lengths shrink to a twentieth.
                    const float s = std::fabs(det) / (m * m);
                    // Axes that nearly overlap on the screen would turn a
                    // small drag into a long move.
                    if (s < 0.1f) {
                        tX *= s;
                        tY *= s;
                    }
                    move = QVector3D(tX, tY, 0);
                }
            }
        } else {
            return false;
        }
    }
    _MoveSelectedEntities(move, std::vector<int>(), false);
    return true;
}

// ---------------------------------------------------------------- wheel

void CDataRender::mouseWheel(int, int y, int modifiers)
{
    if (modifiers & Qt::ShiftModifier) {
        if (IsShowMesh()) Repaint();
        return;
    }
    {
        StateLock lock(m_StateMutex);
        ViewState& v = View();
        // The upper limit of 90 is where the sine in the pan scale peaks; 85 * 1.1 = 93.5 is cut
        // to 90. A step down and one up leave 0.99 of the angle, not the same value.
        if (y < 0)
            v.fFov *= 0.9f;
        else
            v.fFov = std::min(v.fFov * 1.1f, 90.0f);
        SetProjectMatrix();
    }
    Repaint();
}

// ---------------------------------------------------------------- keys

std::vector<int> CDataRender::SelectedOfKind(int mask, bool* all)
{
    // If no record has the kind, the list is empty and all stays true, so a caller that needs a
    // real selection must check the list as well.
    StateLock lock(m_StateMutex);
    std::vector<int> ids;
    if (all) *all = true;
    for (const auto& kv : m_SDataMap) {
        if (!kv.second.HasType(unsigned(mask))) continue;
        if (kv.second.IsSelected())
            ids.push_back(kv.first);
        else if (all)
            *all = false;
    }
    return ids;
}

void CDataRender::keyPressEvent(int key, int modifier)
{
    CViewFlags& flags = ViewFlags();
    const bool shift = modifier & Qt::ShiftModifier;
    const bool alt = modifier & Qt::AltModifier;
    int last = key;
    switch (key) {
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6: {
        static const float angles[6] = {5, -5, 45, -45, 90, -90};
        static const float dists[6] = {1, -1, 5, -5, 10, -10};
        // One index serves both tables, which relies on the key codes 1 to 6 being consecutive.
        // Key 4 gives index 3: a turn of -45 and a move of -5.
        const int i = key - Qt::Key_1;
        RotateCurAxis(angles[i]);
        MoveCurAxis(dists[i]);
        break;
    }
    case Qt::Key_A:
        if (IsShowMesh()) {
            // A second A clears what the first selected, only while that
            // selection stands: a delete, an opened model or a click in
            // between (which the view's keys do not see) makes it select
            // every model again.
            bool all = false;
            const std::vector<int> selected = SelectedOfKind(T_Mesh, &all);
            if (s_nLastKey == Qt::Key_A && all && selected == m_SelectAllKeyIDs) {
                SelectAllEntity(T_Mesh, BIT_CLEAR);
                m_SelectAllKeyIDs.clear();
                // Stops the next A from counting as a second one, so repeated presses alternate
                // between selecting and clearing.
                last = -1;
            } else {
                SelectAllEntity(T_Mesh, BIT_SET);
                // Read back after selecting, so the next A compares with what was really selected.
                m_SelectAllKeyIDs = SelectedOfKind(T_Mesh, nullptr);
            }
        } else if (flags.Show2D()) {
            SetShownLayers(0, 100000);
        }
        break;
    case Qt::Key_B:
        ResetRot(120, -1, 1, 1);
        break;
    case Qt::Key_D:
        ResetRot(180, 1, 1, 0);
        break;
    case Qt::Key_F:
        ResetRot(-120, 1, 1, 1);
        break;
    case Qt::Key_H:
        if (shift) {
            SetAllEntityFlag(T_Mesh | T_Layers, S_Hidden, BIT_CLEAR);
        } else if (alt) {
            StateLock lock(m_StateMutex);
            for (auto& kv : m_SDataMap)
                if (kv.second.HasType(T_Mesh | T_Layers) && kv.second.IsSelected())
                    kv.second.SetStateFlag(S_Hidden, BIT_SET);
        } else {
            SetSelectedEntityFlag(T_Mesh | T_Layers, true, S_Hidden, BIT_SET);
        }
        emit signal_UICmd("modeltree update");
        break;
    case Qt::Key_L:
        ResetRot(90, -1, 0, 0);
        break;
    case Qt::Key_M:
        if (shift)
            flags.SetShow2D(flags.Show2D() ? 0 : 1);
        else
            flags.SetShow3D(flags.Show3D() ? 0 : 1);
        break;
    case Qt::Key_N:
        SelectNextEntity(T_Mesh | T_Layers);
        break;
    case Qt::Key_Q: {
        StateLock lock(m_StateMutex);
        View().bPerspective = !View().bPerspective;
        SetProjectMatrix();
        break;
    }
    case Qt::Key_R:
        ResetRot(180, 0, 1, 1);
        break;
    case Qt::Key_S:
        SetAllEntityFlag(T_Plat, S_Hidden, BIT_FLIP);
        break;
    case Qt::Key_T:
        SetSelectedEntityFlag(T_Mesh | T_Layers, true, S_Transparent, BIT_FLIP);
        emit signal_UICmd("modeltree update");
        break;
    case Qt::Key_U:
        ResetRot(-90, 0, 0, 1);
        break;
    case Qt::Key_V:
        ResetView();
        break;
    case Qt::Key_W:
        Animat(2);
        break;
    case Qt::Key_X:
    case Qt::Key_Y:
    case Qt::Key_Z: {
        const int move = key - Qt::Key_X;
        StateLock lock(m_StateMutex);
        // Repeated presses of one key cycle move, rotate, off: X takes -1 to 0, then 16, then -1.
        // Pressing another axis key starts that axis with moving.
        if (m_nCurAxis == move + 16)
            m_nCurAxis = -1;
        else if (m_nCurAxis == move)
            m_nCurAxis = move + 16;
        else
            m_nCurAxis = move;
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: {
        StateLock lock(m_StateMutex);
        ViewState& v = View();
        if (key == Qt::Key_Left) v.vPan.setX(v.vPan.x() - v.fKeyStep);
        if (key == Qt::Key_Right) v.vPan.setX(v.vPan.x() + v.fKeyStep);
        if (key == Qt::Key_Up) v.vPan.setY(v.vPan.y() + v.fKeyStep);
        if (key == Qt::Key_Down) v.vPan.setY(v.vPan.y() - v.fKeyStep);
        break;
    }
    default:
        // Keys not handled here leave s_nLastKey alone and cause no repaint.
        return;
    }
    s_nLastKey = last;
    Repaint();
}
