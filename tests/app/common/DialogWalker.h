// Walks the items of a shown dialog or panel as a user meets them: finds the
// controls one works with (buttons, boxes, fields, sliders) and tells where
// one lies outside its dialog or the window, or under something else that
// is drawn or takes the clicks at its centre; finds the texts it shows and
// tells where one is shortened, cut or drawn outside it; and tells where the
// keyboard is.
#pragma once

#include <QColor>
#include <QImage>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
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

// The faults that faultsOf finds in each of items; their number in count.
template <typename FaultsOf>
QStringList FaultsOfEach(const QList<QQuickItem*>& items, int* count, FaultsOf faultsOf)
{
    QStringList faults;
    if (count)
        *count = items.size();
    for (QQuickItem* i : items)
        faults << faultsOf(i);
    return faults;
}

// The faults of every shown control below frame.
inline QStringList AllFaults(QQuickWindow* window, QQuickItem* frame, int* count = nullptr)
{
    return FaultsOfEach(Controls(frame), count, [&](QQuickItem* c) { return Faults(window, frame, c); });
}

// The item a popup (dialog, menu) draws itself in: its content's parent.
inline QQuickItem* PopupItem(QObject* popup)
{
    QQuickItem* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

// ---- texts ----

// The rectangle the glyphs of a text item take, in the scene: its content
// placed by its alignment and padding inside the item.
inline QRectF PaintedRect(QQuickItem* text)
{
    const double w = text->width(), h = text->height();
    const double cw = text->property("contentWidth").toDouble();
    const double ch = text->property("contentHeight").toDouble();
    const double lp = text->property("leftPadding").toDouble(), rp = text->property("rightPadding").toDouble();
    const double tp = text->property("topPadding").toDouble(), bp = text->property("bottomPadding").toDouble();
    int ha = text->property("effectiveHorizontalAlignment").toInt();
    if (!ha)
        ha = text->property("horizontalAlignment").toInt();
    const int va = text->property("verticalAlignment").toInt();
    double x = lp, y = tp;
    if (ha & Qt::AlignRight)
        x = w - rp - cw;
    else if (ha & Qt::AlignHCenter)
        x = lp + (w - lp - rp - cw) / 2;
    if (va & Qt::AlignBottom)
        y = h - bp - ch;
    else if (va & Qt::AlignVCenter)
        y = tp + (h - tp - bp - ch) / 2;
    return text->mapRectToScene(QRectF(x, y, cw, ch));
}

// A label's text: a text item (labels, the texts of buttons, boxes and
// entries), or the field of a box one cannot type into (a combo box shows
// its choice in one).
inline bool IsLabel(QQuickItem* item)
{
    if (item->inherits("QQuickText"))
        return true;
    return item->inherits("QQuickTextInput") && item->property("readOnly").toBool();
}

// The shown labels below root with a text that is not blank, in the order
// of the scene.
inline QList<QQuickItem*> Labels(QQuickItem* root)
{
    QList<QQuickItem*> found;
    std::vector<QQuickItem*> order;
    PaintOrder(root, order);
    for (QQuickItem* it : order)
        if (IsLabel(it) && !it->property("text").toString().trimmed().isEmpty() && it->width() > 0 &&
            it->height() > 0)
            found << it;
    return found;
}

// The tool tip of an item as the window's code sets it ("" for none).
inline QString ToolTipOf(QQuickItem* item)
{
    QQmlContext* ctx = qmlContext(item);
    if (!ctx)
        return QString();
    QQmlExpression expr(ctx, item, "ToolTip.text");
    const QVariant v = expr.evaluate();
    return expr.hasError() ? QString() : v.toString();
}

// Whether the item, one of its ancestors up to root or an item laid over it
// (a mouse area in it or beside it that shows the tips) carries the whole
// text in its tool tip.
inline bool WholeInToolTip(QQuickItem* item, QQuickItem* root, const QString& text)
{
    auto carries = [&](QQuickItem* it) {
        const QString tip = ToolTipOf(it);
        return !tip.isEmpty() && tip.contains(text);
    };
    const QPointF centre = SceneRect(item).center();
    for (QQuickItem* it = item; it; it = it->parentItem()) {
        if (carries(it))
            return true;
        for (QQuickItem* c : it->childItems())
            if (c != item && SceneRect(c).contains(centre) && carries(c))
                return true;
        if (it == root)
            break;
    }
    return false;
}

// Whether the label's whole text is laid out: not elided, and a field's
// text not wider than the field.
inline bool Shortened(QQuickItem* label)
{
    if (label->inherits("QQuickText"))
        return label->property("truncated").toBool();
    return label->property("contentWidth").toDouble() > label->width() + 0.5;
}

// The list (a clipping flickable) the item scrolls in, or none.
inline QQuickItem* ScrollingList(QQuickItem* item, QQuickItem* root)
{
    for (QQuickItem* p = item->parentItem(); p && p != root; p = p->parentItem())
        if (p->clip() && p->inherits("QQuickFlickable"))
            return p;
    return nullptr;
}

// The label's faults as lines: shortened without its whole text in a tool
// tip, drawn outside the frame or the window, or cut by a clipping ancestor.
// A label in a list that scrolls counts where the list shows it: a row
// scrolled out of sight is not drawn, one at the list's edge is cut by the
// scrolling, not by the layout. Empty when it is whole.
inline QStringList LabelFaults(QQuickWindow* window, QQuickItem* frame, QQuickItem* label)
{
    QStringList faults;
    const QString text = label->property("text").toString();
    const QRectF r = PaintedRect(label);
    const QString what = QString(label->metaObject()->className()) + " \"" + text.left(60) + "\" " + Describe(r);
    QQuickItem* list = ScrollingList(label, frame);
    QRectF bounds = SceneRect(frame).adjusted(-0.5, -0.5, 0.5, 0.5);
    if (list) {
        const QRectF shown = SceneRect(list);
        if (!shown.intersects(r))
            return faults;
        bounds = QRectF(shown.left() - 0.5, -1e9, shown.width() + 1.0, 2e9);
    }
    if (Shortened(label) && !WholeInToolTip(label, frame, text))
        faults << what + " shortened";
    if (r.width() < 0.5 || r.height() < 0.5) {
        faults << what + " has no room to be drawn";
        return faults;
    }
    if (!bounds.contains(r))
        faults << what + " drawn outside its dialog " + Describe(SceneRect(frame));
    const QRectF w(-0.5, -0.5, window->width() + 1.0, window->height() + 1.0);
    if (!w.contains(r))
        faults << what + " drawn outside the window";
    for (QQuickItem* p = label->parentItem(); p && p != list; p = p->parentItem()) {
        if (!p->clip())
            continue;
        const QRectF c = SceneRect(p).adjusted(-0.5, -0.5, 0.5, 0.5);
        if (list ? (r.left() < c.left() || r.right() > c.right()) : !c.contains(r)) {
            faults << what + " cut by " + Name(p) + " " + Describe(SceneRect(p));
            break;
        }
    }
    return faults;
}

// The faults of every shown label below frame.
inline QStringList AllLabelFaults(QQuickWindow* window, QQuickItem* frame, int* count = nullptr)
{
    return FaultsOfEach(Labels(frame), count, [&](QQuickItem* l) { return LabelFaults(window, frame, l); });
}

// The pixels of a grab inside a scene rectangle that are darker than the
// paper and the highlight bands of lists and menus (grey below 200): the
// ink of a drawn text.
inline int InkPixels(const QImage& grab, const QRectF& r, double dpr = 1.0)
{
    const QRect px = QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect() &
                     grab.rect();
    int ink = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            if (qGray(grab.pixel(x, y)) < 200)
                ++ink;
    return ink;
}

// ---- keyboard ----

// Whether the item, or a part of it (a spin box's field, a slider's
// handle), takes the keyboard on Tab.
inline bool TakesTab(QQuickItem* item)
{
    if (!item->isEnabled() || !Shown(item))
        return false;
    if (item->activeFocusOnTab())
        return true;
    for (QQuickItem* c : item->childItems())
        if (TakesTab(c))
            return true;
    return false;
}

// The control the keyboard is in, below frame (the control itself where
// the focus is in one of its parts); none when the focus is elsewhere.
inline QQuickItem* FocusedControl(QQuickWindow* window, QQuickItem* frame)
{
    QQuickItem* focus = window->activeFocusItem();
    if (!focus || !frame->isAncestorOf(focus))
        return nullptr;
    QQuickItem* control = focus;
    for (QQuickItem* it = focus; it && it != frame; it = it->parentItem())
        if (IsControl(it))
            control = it;
    return control;
}

// The first field of a dialog: of the controls of its content that take
// the keyboard on Tab, the first in reading order (top to bottom in rows of
// a few pixels, then left to right); the footer's buttons where the content
// has none.
inline QQuickItem* FirstField(QQuickItem* frame, QQuickItem* content)
{
    auto first = [](const QList<QQuickItem*>& items) -> QQuickItem* {
        QQuickItem* best = nullptr;
        for (QQuickItem* it : items) {
            if (!TakesTab(it))
                continue;
            const QRectF r = SceneRect(it), b = best ? SceneRect(best) : QRectF();
            if (!best || r.top() < b.top() - 4 || (std::abs(r.top() - b.top()) <= 4 && r.left() < b.left()))
                best = it;
        }
        return best;
    };
    if (content)
        if (QQuickItem* f = first(Controls(content)))
            return f;
    return first(Controls(frame));
}

}  // namespace dialogwalker
