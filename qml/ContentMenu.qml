// The right-click menus of the 3D view: models, support editing and region
// painting. Made by main.qml (contentMenu); the view's mouse area pops the
// model, support or paint menu by edit mode.
import QtQuick 2.15
import QtQuick.Controls 2.15

Item {
    id: menus
    anchors.fill: parent
    readonly property int fontSize: 14
    // Rows grow no taller than lets the longest menu fit the window (40
    // pixels are kept free: a menu that only just overflowed would scroll
    // when the mouse rests on its last entry, cutting off its first); a
    // window lower still scrolls the menu, which never leaves the window.
    // The label keeps the height of its line in the lowest row: the rows
    // have no padding above and below it (the style's padding would leave a
    // row of 24 pixels too little room, and a label without room is not
    // drawn at all).
    readonly property real itemHeight: Math.max(fontSize * 1.6,
                                                Math.min(fontSize * 2.2, (mainWnd.height - 40) / Math.max(1, modelMenu.count)))
    // The keys go back to the view once the menu has closed.
    property bool refocusView: false

    function popupModelMenu(x, y) { modelMenu.popup(x, y) }
    function popupSupportMenu(x, y) { supportMenu.popup(x, y) }
    function popupPaintMenu(x, y) { paintMenu.popup(x, y) }

    function selectAllCmd() {
        if (appConfig.bAdvanced)
            return "setflag 0 entity 1"
        return paramControl.show3D ? "setflag 0 mesh 1" : "setflag 0 layers 1"
    }

    // The number dialog asks for the value; accepting it queues the command
    // with the value.
    function askDepth(cmd) {
        paramInputDlg.setValue(2, 0, 100, 0.1, "", paramControl.trans_QStr("Depth"), false)
        paramInputDlg.setNextCmd(cmd)
        paramInputDlg.open()
    }

    // (The row's own height, not a height set on it: the entry the menu
    // makes for a sub-menu keeps only the former.)
    component MenuRow: MenuItem {
        implicitHeight: menus.itemHeight
        topPadding: 0
        bottomPadding: 0
        font.pixelSize: menus.fontSize
    }
    component CmdItem: MenuRow {
        property string title: ""
        property string cmd: ""
        objectName: "menu_" + title
        text: paramControl.trans_QStr(title)
        onTriggered: if (cmd !== "") mainWnd.processCmd(cmd)
    }
    component CmdMenu: Menu {
        topPadding: 0
        bottomPadding: 0
        font.pixelSize: menus.fontSize
        height: Math.min(implicitHeight, mainWnd.height)
        // As wide as its widest entry, so that no label is cut short, and
        // never wider than the window.
        width: Math.min(mainWnd.width - 24, Math.max(200, widest))
        readonly property real widest: {
            var w = 0
            for (var i = 0; i < count; ++i) {
                var entry = itemAt(i)
                if (entry)
                    w = Math.max(w, entry.implicitWidth)
            }
            return w
        }
        // A menu scrolled the last time opens at its first entry again; the
        // entry the keys reached last time is forgotten first, or the list
        // would scroll back to it.
        onAboutToShow: {
            currentIndex = -1
            if (contentItem && contentItem.positionViewAtBeginning)
                contentItem.positionViewAtBeginning()
        }
    }

    CmdMenu {
        id: modelMenu
        objectName: "modelMenu"
        // The entry that opens a sub-menu (given here, not by an id: the
        // menu makes that entry before bindings are set).
        delegate: MenuRow {}
        onClosed: {
            if (menus.refocusView)
                glPainter.forceActiveFocus()
            menus.refocusView = false
        }
        CmdItem { title: "Open"; cmd: "open" }
        CmdItem { title: "Save"; cmd: "save" }
        CmdItem { title: "Open project"; cmd: "open project" }
        CmdItem { title: "Save project"; cmd: "save project" }
        CmdMenu {
            id: copyMenu
            objectName: "copyMenu"
            title: paramControl.trans_QStr("Copy")
            Repeater {
                model: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30]
                delegate: MenuRow {
                    objectName: "menu_copy" + modelData
                    text: String(modelData)
                    onTriggered: {
                        mainWnd.processCmd("copy " + modelData)
                        menus.refocusView = true
                    }
                }
            }
        }
        CmdItem { title: "Decompose"; cmd: "decomp" }
        CmdItem { title: "Decompose color model"; cmd: "dec2color" }
        CmdItem { title: "Set main model"; cmd: "setmaster -1 10" }
        CmdItem { title: "Undo"; cmd: "undo" }
        CmdItem { title: "Delete"; cmd: "del" }
        CmdItem { title: "Delete all"; cmd: "delall" }
        CmdItem { title: "Auto place"; cmd: "layout" }
        CmdItem { title: "Reload Purge Tower"; cmd: "purgetower" }
        CmdItem { title: "Select all"; cmd: menus.selectAllCmd() }
        CmdItem { title: "View all"; cmd: "view a" }
        CmdItem { title: "Show all"; cmd: "setflag 2 entity 0" }
        CmdItem { title: "Model info"; cmd: "modelinfo" }
        CmdItem { title: "Paint"; cmd: "paint" }
        CmdItem { title: "Image Texture"; cmd: "imgture" }
        // Offered where the tool bar's Slice is: with nothing to slice
        // shown and selected (the layer view a slice leaves, say) the
        // command could only answer that there is no model to slice.
        CmdItem { title: "Slice"; cmd: "slice"; enabled: toolBar.enSlice }
        CmdItem { title: "Pause Layer"; cmd: "pause -1" }
        CmdItem { title: "Support design"; cmd: "support" }
        CmdItem { title: "Enable/Disable support"; cmd: "togglesup" }
        CmdItem { title: "Clear support"; cmd: "clearsup" }
        CmdItem { title: "Clear task files"; cmd: "clearfolder s Temp_Task" }
    }

    CmdMenu {
        id: supportMenu
        objectName: "supportMenu"
        CmdItem { title: "Enable/Disable support"; cmd: "togglesup" }
        CmdItem { title: "Clear support"; cmd: "clearsup" }
        CmdItem { title: "Exit suppport edit"; cmd: "exitsup" }
    }

    CmdMenu {
        id: paintMenu
        objectName: "paintMenu"
        CmdItem { title: "Separate"; onTriggered: menus.askDepth("paintend extruder2") }
        CmdItem { title: "Cut"; onTriggered: menus.askDepth("paintend cut") }
        CmdItem { title: "Stretch"; onTriggered: menus.askDepth("paintend stretch") }
        CmdItem { title: "Delete"; cmd: "paintend rm facets" }
        CmdItem { title: "Reverse"; cmd: "paintend reverse facets" }
        CmdItem { title: "Exit"; cmd: "paintend" }
    }
}
