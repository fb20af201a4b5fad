// The keyboard of a dialog. Opened, the dialog takes the keyboard on its
// first field (of the items that take Tab, the first in reading order),
// unless it chose a field itself or a dialog opened from it has taken the
// keyboard meanwhile; Tab then goes round its fields only. Closed, it gives
// the keyboard back to the item that had it before (the 3D view, a field of
// the dialog it was opened from), or to the 3D view where that item is
// gone. Each dialog of the window holds one: DialogKeys { dialog: dlg }.
import QtQuick 2.15

QtObject {
    id: keys
    // The dialog (a Popup or Dialog).
    property var dialog: null
    // Whether the first field takes the keyboard (a dialog without fields
    // one should reach by the keys, like the wait, only holds it).
    property bool toFirstField: true
    // The item that had the keyboard when the dialog opened, and the field
    // of the dialog that had it when it closed.
    property Item before: null
    property Item lastField: null

    function inside(item, root) {
        for (var it = item; it; it = it.parent)
            if (it === root)
                return true
        return false
    }
    function isDialogItem(item) {
        return item !== null && String(item).indexOf("QQuickPopupItem") === 0
    }
    // The first field of the dialog drawn in frame: of the items that take
    // Tab in it, the first in reading order (top to bottom, then left to
    // right), so its content's before its footer's buttons.
    function firstField(frame) {
        var best = null
        var bestAt = null
        var start = frame.nextItemInFocusChain(true)
        var it = start
        for (var n = 0; it && it !== frame && inside(it, frame) && n < 200; ++n) {
            var at = it.mapToItem(null, 0, 0)
            if (!best || at.y < bestAt.y - 4 || (Math.abs(at.y - bestAt.y) <= 4 && at.x < bestAt.x)) {
                best = it
                bestAt = at
            }
            it = it.nextItemInFocusChain(true)
            if (it === start)
                break
        }
        return best
    }
    function frame() {
        return dialog && dialog.contentItem ? dialog.contentItem.parent : null
    }

    Component.onCompleted: {
        if (dialog)
            dialog.focus = true
    }

    // The field of the dialog the keyboard is in, followed while it shows
    // (on closing, the keyboard leaves before the dialog hears of it).
    property Connections follow: Connections {
        target: mainWnd
        enabled: keys.dialog !== null && keys.dialog.visible
        function onActiveFocusItemChanged() {
            var root = keys.frame()
            var now = mainWnd.activeFocusItem
            if (now && now !== root && keys.inside(now, root))
                keys.lastField = now
        }
    }

    property Connections watch: Connections {
        target: keys.dialog
        function onAboutToShow() {
            keys.before = mainWnd.activeFocusItem
        }
        function onOpened() {
            var root = keys.frame()
            if (!root || !keys.toFirstField)
                return
            var now = mainWnd.activeFocusItem
            // A field it chose itself.
            if (now && now !== root && keys.inside(now, root))
                return
            // A dialog opened from it.
            if (now && now !== root && now !== keys.before && now !== mainWnd.contentItem)
                return
            var f = keys.firstField(root)
            if (f)
                f.forceActiveFocus(Qt.TabFocusReason)
        }
        function onClosed() {
            var root = keys.frame()
            // The dialog forgets the field it closed on: opened again, it
            // starts on its first field.
            for (var it = keys.lastField; it && it !== root; it = it.parent)
                it.focus = false
            keys.lastField = null
            var now = mainWnd.activeFocusItem
            var to = null
            if (!now || now === mainWnd.contentItem || keys.inside(now, root))
                to = keys.before
            else if (keys.isDialogItem(now))
                // Another open dialog, on none of its fields: the field of it
                // that had the keyboard, else its first.
                to = keys.before && keys.inside(keys.before, now) ? keys.before : now
            else
                return  // something else took the keyboard meanwhile
            if (keys.isDialogItem(to))
                to = keys.firstField(to) || to
            if (!to || !to.visible || keys.inside(to, root))
                to = glPainter
            to.forceActiveFocus()
            keys.before = null
        }
    }
}
