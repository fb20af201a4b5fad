// The open, save and configuration file dialogs that answer the core's
// requests for a file of some kind. Made by main.qml (dialogs) and opened on
// the core's openWithFilter and saveWithFilter requests and by the account
// dialog.
//
// Every kind of file has dialogs of its own, one to open and one to save
// ("open entity", "open project", "save task", ...): a dialog keeps the name
// last chosen in it, so a shared one would offer a model's name under the
// project filter. Each kind also starts in the folder last used for it (kept
// in the settings); a kind never used yet starts in the folder last used for
// any file.
import QtQuick 2.15
import QtQuick.Dialogs 1.3

Item {
    id: root
    // The dialogs last asked for, to open and to save.
    property var openFD: null
    property var saveFD: null
    property alias importOrExportDialog: importOrExportDialog
    // The dialogs made so far, by way and kind ("open entity").
    property var kindDialogs: ({})

    readonly property var defaultFilters: ["3d models(*.stl *.orv3 *.msh *.obj *.amf)", "task files(*.tsk)"]

    function kindKey(dialog) {
        return (dialog.selectExisting ? "open " : "save ") + dialog.fileType
    }

    // The folders last used, by kind, from their settings text (a JSON
    // object); a damaged text counts as none.
    function kindFolders() {
        try {
            var map = JSON.parse(appConfig.kindFolders)
            return map !== null && typeof map === "object" && !Array.isArray(map) ? map : {}
        } catch (e) {
            return {}
        }
    }

    function startFolder(dialog) {
        var own = kindFolders()[kindKey(dialog)]
        var f = typeof own === "string" ? own : String(appConfig.curFileFolder)
        return f.length >= 3 ? f : dialog.shortcuts.desktop
    }

    function rememberFolder(dialog) {
        var folder = String(dialog.folder)
        var map = kindFolders()
        map[kindKey(dialog)] = folder
        appConfig.kindFolders = JSON.stringify(map)
        appConfig.curFileFolder = folder
    }

    // Opens a dialog in its kind's folder. A bundle of the
    // printer-connection application is a plain program here, whatever its
    // name, so its dialog always offers all files too (the filters are set
    // anew for every request).
    function openIn(dialog) {
        if (dialog.selectExisting && dialog.fileType === "toveapp" && dialog.nameFilters.indexOf("All files (*)") < 0)
            dialog.nameFilters = dialog.nameFilters.concat(["All files (*)"])
        var folder = startFolder(dialog)
        dialog.folder = folder
        dialog.open()
        // The first opening makes the platform dialog, which starts in the
        // working folder unless told again.
        dialog.folder = folder
    }

    function dialogFor(way, kind) {
        var key = way + " " + kind
        var dialog = kindDialogs[key]
        if (!dialog) {
            dialog = (way === "open" ? openDialog : saveDialog).createObject(root, {"fileType": kind})
            var made = kindDialogs
            made[key] = dialog
            kindDialogs = made
        }
        return dialog
    }

    // The dialog of that kind, to open files, with those name filters.
    function openFor(kind, filters) {
        var dialog = dialogFor("open", kind)
        dialog.nameFilters = filters
        openFD = dialog
        openIn(dialog)
    }

    // The dialog of that kind, to save a file. The kind "webprofile" saves
    // a print profile of the account to a file through the web client;
    // every other kind goes to the core's "save".
    function saveFor(kind, filters) {
        var dialog = dialogFor("save", kind)
        dialog.nameFilters = filters
        saveFD = dialog
        openIn(dialog)
    }

    // The extensions a name filter offers, in lower case: ["gcode"] for
    // "GCode file(*.gcode)"; none for a filter of any name ("All files (*)").
    function filterExtensions(filter) {
        var exts = []
        var m = /\(([^)]*)\)/.exec(String(filter))
        if (!m)
            return exts
        var patterns = m[1].split(/\s+/)
        for (var i = 0; i < patterns.length; ++i) {
            var p = patterns[i]
            if (p.length > 2 && p.indexOf("*.") === 0 && p.indexOf("*", 1) < 0 && p.indexOf("?") < 0)
                exts.push(p.substring(2).toLowerCase())
        }
        return exts
    }

    // The saved file's format goes by its extension: a name typed without
    // one of the extensions the dialog offers gets the chosen filter's.
    function withFilterExtension(url, filters, chosen) {
        var wanted = filterExtensions(chosen)
        if (wanted.length < 1)
            return url
        var offered = []
        for (var i = 0; i < filters.length; ++i)
            offered = offered.concat(filterExtensions(filters[i]))
        var name = url.substring(url.lastIndexOf("/") + 1)
        var dot = name.lastIndexOf(".")
        if (dot >= 0 && offered.indexOf(name.substring(dot + 1).toLowerCase()) >= 0)
            return url
        if (dot === name.length - 1)
            url = url.substring(0, url.length - 1)
        return url + "." + wanted[0]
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

    function saveFile(kind, url) {
        if (kind === "webprofile")
            mainWnd.webController.saveProfile(url)
        else
            mainWnd.processCmd("save " + kind + " " + url)
    }

    Component {
        id: openDialog
        FileDialog {
            id: openOne
            property string fileType: "entity"
            objectName: "open_" + fileType
            title: "Open files "
            selectExisting: true
            selectMultiple: true
            selectFolder: false
            nameFilters: root.defaultFilters
            onAccepted: {
                root.rememberFolder(openOne)
                root.openFiles(fileType, fileUrls)
            }
        }
    }

    Component {
        id: saveDialog
        FileDialog {
            id: saveOne
            property string fileType: "entity"
            objectName: "save_" + fileType
            title: "Save file"
            selectExisting: false
            selectMultiple: false
            nameFilters: root.defaultFilters
            onAccepted: {
                root.rememberFolder(saveOne)
                root.saveFile(fileType, root.withFilterExtension(String(fileUrl), nameFilters, selectedNameFilter))
            }
        }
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
