// The platform's native menu bar, made by main.qml (nativeMenuBar); on Linux
// it shows nowhere and FileMenu.qml offers the same entries.
import QtQuick 2.15
import Qt.labs.platform 1.1 as P

P.MenuBar {
    id: bar

    function tr(text) { return paramControl.trans_QStr(text) }

    // Opens a help page; only web addresses leave the program.
    function openPage(url) {
        url = String(url)
        if (/^https?:\/\//i.test(url))
            Qt.openUrlExternally(url)
        else
            paramControl.qml_Debug("not a web address: " + url)
    }

    P.Menu {
        title: Qt.application.name
        enabled: paramControl.editMode === 0
        P.MenuItem {
            text: bar.tr("About") + " " + Qt.application.name
            role: P.MenuItem.AboutRole
            onTriggered: aboutDlg.open()
        }
        P.MenuItem {
            text: bar.tr("Preferences")
            role: P.MenuItem.PreferencesRole
            onTriggered: preferencesDlg.open()
        }
        P.MenuItem {
            text: bar.tr("Quit") + " " + Qt.application.name
            role: P.MenuItem.QuitRole
            onTriggered: Qt.exit(0)
        }
    }
    P.Menu {
        title: bar.tr("File")
        enabled: paramControl.editMode === 0
        P.MenuItem {
            text: bar.tr("Open")
            shortcut: "Ctrl+O"
            onTriggered: mainWnd.processCmd("open entity")
        }
        P.MenuItem {
            text: bar.tr("Save")
            shortcut: "Ctrl+S"
            onTriggered: mainWnd.processCmd("save")
        }
        P.MenuItem {
            text: bar.tr("Open Project")
            onTriggered: mainWnd.processCmd("open project")
        }
        P.MenuItem {
            text: bar.tr("Save Project")
            onTriggered: mainWnd.processCmd("save project")
        }
        P.Menu {
            id: recentMenu
            title: bar.tr("Recent Files")
            P.MenuSeparator { id: recentSep }
            P.MenuItem {
                text: bar.tr("Clear")
                visible: String(appConfig.recentFilePath) !== ""
                onTriggered: mainWnd.clearRecentFile()
            }
        }
        P.MenuItem {
            text: bar.tr("Calibrate Model")
            onTriggered: {
                mainWnd.processQueuedCmd("delall")
                mainWnd.processQueuedCmd("loadcali")
                mainWnd.transmitCmd("layout")
            }
        }
        P.Menu {
            id: towerMenu
            title: bar.tr("Purge Tower")
            P.MenuSeparator { id: towerSep }
            P.MenuItem {
                text: bar.tr("Other")
                onTriggered: mainWnd.processQueuedCmd("open purgetower ")
            }
        }
    }
    P.Menu {
        title: bar.tr("Help")
        P.MenuItem {
            text: bar.tr("Help")
            onTriggered: bar.openPage(appConfig.helpPageUrl)
        }
        P.MenuItem {
            text: bar.tr("Feedback")
            onTriggered: bar.openPage(appConfig.supportPageUrl)
        }
    }

    property var recentInstantiator: Instantiator {
        model: mainWnd.recentFileItems
        delegate: P.MenuItem {
            text: modelData.text
            onTriggered: {
                recentMenu.close()
                mainWnd.openRecentFile(modelData.path)
            }
        }
        onObjectAdded: recentMenu.insertItem(index, object)
        onObjectRemoved: recentMenu.removeItem(object)
    }
    property var towerInstantiator: Instantiator {
        model: purgeTowerList
        delegate: P.MenuItem {
            text: model.txt
            property string path: model.path
            onTriggered: {
                towerMenu.close()
                appConfig.purgeTowerPath = path
                mainWnd.processCmd("purgetower " + path)
            }
        }
        onObjectAdded: towerMenu.insertItem(index, object)
        onObjectRemoved: towerMenu.removeItem(object)
    }
}
