// Walks the items of a shown dialog or panel as a user meets them: finds the
// controls one works with (buttons, boxes, fields, sliders) and tells where
// one lies outside its dialog or the window, or under something else that
// is drawn or takes the clicks at its centre.
#pragma once

#include <QColor>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace dialogwalker {

inline QRectF SceneRect(QQuickItem* item)
{
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

inline QString Describe(const QRectF& r)
{
    return QString("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What names an item in a failure: its object name, else its type, with the
// text it shows.
inline QString Name(QQuickItem* item)
{
    QString n = item->objectName().isEmpty() ? QString(item->metaObject()->className()) : item->objectName();
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        n += " \"" + text.left(40) + "\"";
    return n;
}

// Shown: visible and not faded out, up to the window's root.
inline bool Shown(QQuickItem* item)
{
    for (QQuickItem* it = item; it; it = it->parentItem())
        if (!it->isVisible() || it->opacity() <= 0.0)
            return false;
    return true;
}

// The items below root in the order the window draws them: an item before
// its children of z >= 0 and after those of z < 0, siblings by z and then in
// their order; hidden and faded-out branches are left out.
inline void PaintOrder(QQuickItem* root, std::vector<QQuickItem*>& out)
{
    if (!root->isVisible() || root->opacity() <= 0.0)
        return;
    QList<QQuickItem*> kids = root->childItems();
    std::stable_sort(kids.begin(), kids.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* k : kids)
        if (k->z() < 0)
            PaintOrder(k, out);
    out.push_back(root);
    for (QQuickItem* k : kids)
        if (k->z() >= 0)
            PaintOrder(k, out);
}

// A control a user types into, clicks or drags.
inline bool IsControl(QQuickItem* item)
{
    static const char* const kinds[] = {"QQuickAbstractButton", "QQuickTextInput", "QQuickTextEdit",
                                        "QQuickComboBox",       "QQuickSpinBox",   "QQuickSlider",
                                        "QQuickRangeSlider",    "QQuickDial",      "QQuickTumbler"};
    for (const char* k : kinds)
        if (item->inherits(k))
            return true;
    return false;
}

// The shown controls below root, in the order of the scene; the parts of a
// control (a spin box's field, a combo box's text) count as the control.
inline QList<QQuickItem*> Controls(QQuickItem* root)
{
    QList<QQuickItem*> found;
    std::vector<QQuickItem*> order;
    PaintOrder(root, order);
    for (QQuickItem* it : order) {
        if (!IsControl(it) || it->width() <= 0 || it->height() <= 0)
            continue;
        bool inner = false;
        for (QQuickItem* p = it->parentItem(); p && p != root && !inner; p = p->parentItem())
            inner = IsControl(p);
        if (!inner)
            found << it;
    }
    return found;
}

// Whether the item draws anything or takes the mouse: a plain item that
// only holds others, or a rectangle without colour or border, covers nothing.
inline bool Covers(QQuickItem* item)
{
    if (item->acceptedMouseButtons() != Qt::NoButton)
        return true;
    if (!(item->flags() & QQuickItem::ItemHasContents))
        return false;
    // A control's shadow (the style draws it through a shader effect wider
    // than the control) lies around it and lets the clicks through.
    if (item->inherits("QQuickShaderEffectSource") || item->inherits("QQuickShaderEffect"))
        return false;
    if (item->inherits("QQuickRectangle")) {
        const QColor fill = item->property("color").value<QColor>();
        const QColor border = QQmlProperty::read(item, "border.color").value<QColor>();
        const double borderWidth = QQmlProperty::read(item, "border.width").toDouble();
        if (fill.alpha() == 0 && (borderWidth <= 0 || border.alpha() == 0))
            return false;
    }
    return true;
}

// Whether a clipping ancestor of the item cuts the scene point away.
inline bool ClippedAway(QQuickItem* item, const QPointF& at)
{
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem())
        if (p->clip() && !SceneRect(p).contains(at))
            return true;
    return false;
}

// The first item drawn over the centre of the control that is not a part
// of it (and not cut away by a clipping ancestor); none when it lies free.
inline QQuickItem* CoverOf(QQuickWindow* window, QQuickItem* control)
{
    std::vector<QQuickItem*> order;
    PaintOrder(window->contentItem(), order);
    const auto at = std::find(order.begin(), order.end(), control);
    if (at == order.end())
        return nullptr;
    const QPointF centre = SceneRect(control).center();
    for (auto it = at + 1; it != order.end(); ++it) {
        QQuickItem* item = *it;
        if (control->isAncestorOf(item) || !Covers(item))
            continue;
        if (!SceneRect(item).contains(centre) || ClippedAway(item, centre))
            continue;
        return item;
    }
    return nullptr;
}

// The control's faults as lines: outside the frame (the dialog's or the
// panel's own item), outside the window, cut away by a clipping ancestor
// (a list scrolled off) or covered at its centre. Empty when it is whole.
inline QStringList Faults(QQuickWindow* window, QQuickItem* frame, QQuickItem* control)
{
    QStringList faults;
    const QRectF r = SceneRect(control);
    const QRectF f = SceneRect(frame).adjusted(-0.5, -0.5, 0.5, 0.5);
    const QRectF w(-0.5, -0.5, window->width() + 1.0, window->height() + 1.0);
    const QString what = Name(control) + " " + Describe(r);
    if (!f.contains(r))
        faults << what + " outside its dialog " + Describe(SceneRect(frame));
    if (!w.contains(r))
        faults << what + " outside the window";
    if (ClippedAway(control, r.center()))
        faults << what + " cut away by a clipping parent";
    else if (QQuickItem* cover = CoverOf(window, control))
        faults << what + " covered by " + Name(cover) + " " + Describe(SceneRect(cover));
    return faults;
}

// The faults of every shown control below frame.
inline QStringList AllFaults(QQuickWindow* window, QQuickItem* frame, int* count = nullptr)
{
    QStringList faults;
    const QList<QQuickItem*> controls = Controls(frame);
    if (count)
        *count = controls.size();
    for (QQuickItem* c : controls)
        faults << Faults(window, frame, c);
    return faults;
}

// The item a popup (dialog, menu) draws itself in: its content's parent.
inline QQuickItem* PopupItem(QObject* popup)
{
    QQuickItem* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

}  // namespace dialogwalker
