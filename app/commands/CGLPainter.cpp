// The 3D view item: hands its window to the hub (see CGLPainter.h).
#include "commands/CGLPainter.h"

#include <QQuickWindow>
#include <QThread>

#include "commands/CUIBinder.h"
#include "base/orvassert.h"

CGLPainter::CGLPainter(QQuickItem* parent) : QQuickItem(parent)
{
    // The hub, and the command processor it makes, belong to the GUI
    // thread, on which the QML makes this item.
    CUIBinder::Instance();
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
    // Every frame, and every grab of the window, polishes the items on the
    // GUI thread before it synchronises: the first polish makes the view's
    // objects there.
    polish();
}

void CGLPainter::updatePolish()
{
    Attach();
}

void CGLPainter::Attach()
{
    CUIBinder* hub = CUIBinder::Instance();
    if (!hub->UIRoot()) {
        QObject* parentItem = parent();
        ORV_ASSERT(objectName() == "GL Painter");
        ORV_ASSERT(parentItem);
        hub->SetUIRoot(parentItem);
    }
    hub->Attach(window());
}

void CGLPainter::sync()
{
    CUIBinder* hub = CUIBinder::Instance();
    // Drawn on the GUI thread (the basic render loop): a synchronisation
    // that came without a polish before it attaches here. On Qt's render
    // thread the GUI thread waits: the next frame's polish attaches.
    if (QThread::currentThread() == thread())
        Attach();
    else if (!hub->Attached())
        QMetaObject::invokeMethod(this, [this] { polish(); }, Qt::QueuedConnection);
    hub->sync(window());
}

void CGLPainter::cleanup() {}
