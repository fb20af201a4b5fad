// Real mouse, wheel and key events on the test window: the events go
// through the window's mouse area and key handler, the root's signals and
// the command processor to the renderer, as in the program.
#pragma once

#include <QTest>
#include <QWheelEvent>

#include "../render_gl_gui/glscene.h"

namespace inputscene {

class InputTest : public glscene::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        CDataRender::s_nLastKey = 0;
        r->Animat(0);
        h->window->requestActivate();
        h->painter->forceActiveFocus();
    }

    // One mouse event at a window position (logical pixels, may be
    // fractional or outside the window), delivered at once.
    void Mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        if (type == QEvent::MouseButtonPress) m_Buttons |= button;
        if (type == QEvent::MouseButtonRelease) m_Buttons &= ~Qt::MouseButtons(button);
        QTest::lastMouseTimestamp += (type == QEvent::MouseButtonPress) ? 600 : 1;
        qt_handleMouseEvent(h->window, pos, h->window->mapToGlobal(pos.toPoint()), m_Buttons,
                            type == QEvent::MouseMove ? Qt::NoButton : button, type, mods,
                            QTest::lastMouseTimestamp);
    }
    void Press(QPointF p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, p, b, m);
    }
    void Move(QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Mouse(QEvent::MouseMove, p, Qt::NoButton, m);
    }
    void Release(QPointF p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonRelease, p, b, m);
    }

    // A wheel turn at the window's centre.
    void Wheel(QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF c(h->window->width() / 2.0, h->window->height() / 2.0);
        QWheelEvent e(c, h->window->mapToGlobal(c.toPoint()), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QCoreApplication::sendEvent(h->window, &e);
    }

    // A key click as the platform delivers it.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        qt_handleKeyEvent(h->window, QEvent::KeyPress, key, mods);
        qt_handleKeyEvent(h->window, QEvent::KeyRelease, key, mods);
        QCoreApplication::processEvents();
    }

    ViewState View() const { return r->CurView(); }

    // Renders pending requests.
    void Frame() { ASSERT_TRUE(h->NextFrame()); }

    // Loads a 20 mm box at the plate's centre, selected, and frames it.
    int CentreBox(QVector3D offset = QVector3D())
    {
        const QVector3D c = glscene::PlateCentre(r) + offset;
        const int id = LoadBox(glscene::P3(c.x() - 10, c.y() - 10, 0), glscene::P3(20, 20, 20));
        r->SelectEntities(true, {id});
        FrameOn(c - QVector3D(10, 10, 0), c + QVector3D(10, 10, 20));
        glh::Harness::Pump();
        return id;
    }

    // Prompts the root has received since the log was last cleared.
    QString Log() const { return h->root->property("log").toString(); }
    void ClearLog() { h->root->setProperty("log", QString()); }

    Qt::MouseButtons m_Buttons = Qt::NoButton;
};

// The linear part of a matrix.
inline QMatrix3x3 Linear(const QMatrix4x4& m)
{
    return m.toGenericMatrix<3, 3>();
}

inline float MaxDiff(const QMatrix3x3& a, const QMatrix3x3& b)
{
    float d = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a(i, j) - b(i, j)));
    return d;
}

inline QMatrix3x3 Rotation(float angle, QVector3D axis)
{
    QMatrix4x4 m;
    m.rotate(angle, axis);
    return Linear(m);
}

}  // namespace inputscene
