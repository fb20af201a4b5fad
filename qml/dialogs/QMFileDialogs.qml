import QtQuick 2.15
import QtQuick.Dialogs 1.3

// The open, save and configuration file dialogs that answer the core's
// requests for a file of some kind.
Item {
    id: root
    property alias openFD: openFD
    property alias saveFD: saveFD
    property alias importOrExportDialog: importOrExportDialog

    readonly property var defaultFilters: ["3d models(*.stl *.orv3 *.msh *.obj *.amf)", "task files(*.tsk)"]

    function startFolder(dialog) {
        var f = String(appConfig.curFileFolder)
        return f.length >= 3 ? f : dialog.shortcuts.desktop
    }

    // Opens a dialog in the folder of the last choice. A bundle of the
    // printer-connection application is a plain program here, whatever its
    // name, so its dialog always offers all files too (the filters are set
    // anew for every request).
    function openIn(dialog) {
        if (dialog === openFD && openFD.fileType === "toveapp" && openFD.nameFilters.indexOf("All files (*)") < 0)
            openFD.nameFilters = openFD.nameFilters.concat(["All files (*)"])
        var folder = startFolder(dialog)
        dialog.folder = folder
        dialog.open()
        // The first opening makes the platform dialog, which starts in the
        // working folder unless told again.
        dialog.folder = folder
    }

    // Opening an accepted choice of files of the open dialog's kind.
    function openFiles(kind, urls) {
        if (kind === "toveapp") {
            if (urls.length < 1)
                return
            var app = String(urls[0])
            appConfig.tovePath = app
            paramControl.setTovePath(app)
            mainWnd.receivePrompt("Set tove app: " + app, 0)
            mainWnd.processCmd("tove")
            return
        }
        for (var i = 0; i < urls.length; ++i) {
            var url = String(urls[i])
            mainWnd.processCmd("open " + kind + " " + url)
            if (kind === "purgetower") {
                appConfig.purgeTowerPath = url
                paramControl.setPurgeTowerPath(url)
            }
        }
        if (kind === "entity" && appConfig.bAutoPlace)
            mainWnd.processQueuedCmd("layout mesh")
    }

    FileDialog {
        id: openFD
        objectName: "openFD"
        property string fileType: "entity"
        title: "Open files "
        selectExisting: true
        selectMultiple: true
        selectFolder: false
        nameFilters: root.defaultFilters
        onAccepted: {
            appConfig.curFileFolder = String(folder)
            root.openFiles(fileType, fileUrls)
        }
    }

    FileDialog {
        id: saveFD
        objectName: "saveFD"
        property string fileType: "entity"
        property bool bWeb: false
        title: "Save file"
        selectExisting: false
        selectMultiple: false
        nameFilters: root.defaultFilters
        onAccepted: {
            appConfig.curFileFolder = String(folder)
            var url = String(fileUrl)
            if (bWeb) {
                bWeb = false
                mainWnd.webController.saveProfile(url)
            } else {
                mainWnd.processCmd("save " + fileType + " " + url)
            }
        }
        onRejected: bWeb = false
    }

    FileDialog {
        id: importOrExportDialog
        objectName: "importOrExportDialog"
        property int nIndex: -1
        selectMultiple: false
        nameFilters: ["Config files(*.conf)"]
        onAccepted: {
            appConfig.curFileFolder = String(folder)
            paramControl.importOrExportOperation(nIndex, String(fileUrl))
        }
        function initValue(bOpen, index) {
            nIndex = index
            selectExisting = bOpen
        }
    }
}
