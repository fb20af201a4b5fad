import QtQuick 2.15
import QtQuick.Controls 2.15

// The right-click menus of the 3D view.
Item {
    anchors.fill: parent
    function popupModelMenu(x, y) { modelMenu.popup(x, y) }
    function popupSupportMenu(x, y) { supportMenu.popup(x, y) }
    function popupPaintMenu(x, y) { paintMenu.popup(x, y) }
    Menu {
        id: modelMenu
        objectName: "modelMenu"
        MenuItem { text: mainWnd.tr("Select All"); onTriggered: mainWnd.processCmd("selall") }
    }
    Menu {
        id: supportMenu
        objectName: "supportMenu"
        MenuItem { text: mainWnd.tr("Exit"); onTriggered: mainWnd.processCmd("exitsup") }
    }
    Menu {
        id: paintMenu
        objectName: "paintMenu"
        MenuItem { text: mainWnd.tr("Exit"); onTriggered: mainWnd.processCmd("exitpaint") }
    }
}
