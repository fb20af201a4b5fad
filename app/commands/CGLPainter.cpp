#include "commands/CGLPainter.h"

#include <QQuickWindow>
#include <QThread>

#include "commands/CUIBinder.h"
#include "base/orvassert.h"

CGLPainter::CGLPainter(QQuickItem* parent) : QQuickItem(parent)
{
    connect(this, &QQuickItem::windowChanged, this, &CGLPainter::handleWindowChanged);
}

void CGLPainter::setT(qreal t)
{
    if (t == m_t) return;
    m_t = t;
    emit tChanged();
    if (window()) window()->update();
}

void CGLPainter::handleWindowChanged(QQuickWindow* win)
{
    if (!win) return;
    connect(win, &QQuickWindow::beforeSynchronizing, this, &CGLPainter::sync, Qt::DirectConnection);
    connect(win, &QQuickWindow::sceneGraphInvalidated, this, &CGLPainter::cleanup, Qt::DirectConnection);
    // The renderer clears and draws the frame itself, under the scene.
    win->setClearBeforeRendering(false);
}

void CGLPainter::sync()
{
    CUIBinder* hub = CUIBinder::Instance();
    if (!hub->UIRoot()) {
        QObject* parentItem = parent();
        ORV_ASSERT(objectName() == "GL Painter");
        ORV_ASSERT(parentItem);
        hub->SetUIRoot(parentItem);
    }
    hub->sync(window());
    if (!m_bHandedOver) {
        m_bHandedOver = true;
        // Made here on the thread that renders the scene; they belong with
        // the item on the GUI thread, so that queued document signals, the
        // commands passed through the renderer and its timers run there.
        QThread* gui = thread();
        if (QThread::currentThread() != gui) {
            hub->CurRender()->moveToThread(gui);
            hub->CurDoc()->moveToThread(gui);
        }
    }
}

void CGLPainter::cleanup() {}
