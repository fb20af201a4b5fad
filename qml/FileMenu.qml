// The window's own file menu at the top left, made by main.qml (fileMenu).
import QtQuick 2.15
import QtQuick.Controls 2.15

MenuBar {
    id: bar
    objectName: "fileMenu"
    height: 40
    font.pixelSize: 14

    function tr(text) { return paramControl.trans_QStr(text) }

    component Entry: MenuItem {
        font.pixelSize: 14
        implicitHeight: Math.round(contentItem.implicitHeight + topPadding + bottomPadding) * 0.8
    }

    // One of the (at most ten) recent files; hidden while unused.
    component RecentEntry: Entry {
        property int slot: 0
        readonly property var entry: slot < mainWnd.recentFileItems.length ? mainWnd.recentFileItems[slot] : null
        objectName: "fileRecent" + slot
        visible: entry !== null
        height: visible ? implicitHeight : 0
        text: entry ? entry.text : ""
        // A long name is cut short at the menu's edge: the tool tip shows
        // it whole, with its folder.
        ToolTip.visible: hovered && entry !== null
        ToolTip.delay: 800
        ToolTip.text: entry ? entry.text + "\n" + entry.path : ""
        onTriggered: {
            menu.close()
            if (entry)
                mainWnd.openRecentFile(entry.path)
        }
    }

    Menu {
        id: menu
        objectName: "fileMenuMenu"
        title: "Quillmar       "
        font.pixelSize: 14
        // As wide as its widest entry (a recent file's name is cut short at
        // 420), never narrower than 260 nor wider than the window.
        width: Math.min(mainWnd.width - 24, Math.max(260, Math.min(420, widest)))
        readonly property real widest: {
            var w = 0
            for (var i = 0; i < count; ++i) {
                var entry = itemAt(i)
                if (entry && entry.visible)
                    w = Math.max(w, entry.implicitWidth)
            }
            return w
        }

        Entry {
            objectName: "fileOpen"
            text: bar.tr("Open")
            action: Action { shortcut: StandardKey.Open; onTriggered: mainWnd.processCmd("open entity") }
        }
        Entry {
            objectName: "fileSave"
            text: bar.tr("Save")
            action: Action { shortcut: StandardKey.Save; onTriggered: mainWnd.processCmd("save") }
        }
        Entry {
            objectName: "fileOpenProject"
            text: bar.tr("Open Project")
            onTriggered: mainWnd.processCmd("open project")
        }
        Entry {
            objectName: "fileSaveProject"
            text: bar.tr("Save Project")
            onTriggered: mainWnd.processCmd("save project")
        }
        Entry {
            objectName: "fileAutoPlace"
            text: bar.tr("Auto Place")
            checkable: true
            checked: appConfig.bAutoPlace !== 0
            onTriggered: appConfig.bAutoPlace = appConfig.bAutoPlace ? 0 : 1
        }
        Entry {
            objectName: "fileAutoLoad"
            text: bar.tr("Auto Load")
            checkable: true
            checked: appConfig.bAuotLoad !== 0
            onTriggered: appConfig.bAuotLoad = appConfig.bAuotLoad ? 0 : 1
        }
        Entry {
            objectName: "fileUnitInch"
            text: bar.tr("Uint: inch")
            checkable: true
            checked: appConfig.unit === "inch"
            onTriggered: {
                appConfig.unit = appConfig.unit === "inch" ? "mm" : "inch"
                paramControl.setUnit(appConfig.unit)
            }
        }
        Entry {
            objectName: "filePreferences"
            text: bar.tr("Preferences")
            onTriggered: preferencesDlg.open()
        }
        MenuSeparator {}
        RecentEntry { slot: 0 }
        RecentEntry { slot: 1 }
        RecentEntry { slot: 2 }
        RecentEntry { slot: 3 }
        RecentEntry { slot: 4 }
        RecentEntry { slot: 5 }
        RecentEntry { slot: 6 }
        RecentEntry { slot: 7 }
        RecentEntry { slot: 8 }
        RecentEntry { slot: 9 }
        Entry {
            id: clearEntry
            objectName: "fileClearRecent"
            text: bar.tr("Clear")
            onTriggered: mainWnd.clearRecentFile()
        }
        MenuSeparator {}
        Entry {
            objectName: "fileCalibrate"
            text: bar.tr("Calibrate Model")
            onTriggered: {
                mainWnd.processQueuedCmd("delall")
                mainWnd.processQueuedCmd("loadcali")
                mainWnd.transmitCmd("layout")
            }
        }
        Entry {
            objectName: "fileExit"
            text: bar.tr("Exit")
            action: Action { shortcut: StandardKey.Quit; onTriggered: Qt.exit(0) }
        }
    }

}
