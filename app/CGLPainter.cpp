/*
 * Follows the item from window to window and, at each synchronisation, passes the window to the
 * hub, after giving it the UI root if it has none.
 */
#include "CGLPainter.h"

#include <QQuickWindow>

#include "CUIBinder.h"
#include "orvassert.h"

CGLPainter::CGLPainter(QQuickItem* parent) : QQuickItem(parent)
{
    connect(this, &QQuickItem::windowChanged, this, &CGLPainter::handleWindowChanged);
}

void CGLPainter::handleWindowChanged(QQuickWindow* win)
{
    // Direct, because the signal comes from the render thread while the GUI thread is blocked; a
    // queued call would run after that moment has passed.
    if (win)
        connect(win, &QQuickWindow::beforeSynchronizing, this, &CGLPainter::sync, Qt::DirectConnection);
}

void CGLPainter::sync()
{
    CUIBinder* hub = CUIBinder::Instance();
    if (!hub->UIRoot()) {
        ORV_ASSERT(objectName()=="GL Painter");
        ORV_ASSERT(parent());
        hub->SetUIRoot(parent());
    }
    hub->sync(window());
}
