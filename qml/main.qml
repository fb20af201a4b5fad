// The program's main window, loaded from qrc:///src/main.qml at start-up
// (app/shell/main.cpp). It makes every bar, panel and dialog below and
// answers the core's prompts, UI commands and list updates.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3 as QD
import Qt.labs.settings 1.1
import GLRenderQML 1.0
import TreeModel 1.0
import ParamControl 1.0
import "account"
import "dialogs"
import "models"
import "params"
import "relief"
import "support"

ApplicationWindow {
    id: mainWnd
    objectName: "Main QML Window"
    width: 1024
    height: 720
    visible: true
    title: Qt.application.name + " " + Qt.application.version
    // The 3D view is drawn under the scene: nothing of the window covers it.
    color: "transparent"
    background: Item {}

    readonly property color bodyColor: "#7fffffff"
    readonly property color clearColor: "transparent"
    readonly property color tempColor: "lightsteelblue"

    readonly property string promptHeader: "    Operate log:                                "
    property var promptList: [" App start! "]
    property var mainSubViews: []
    property bool bShowPrompt: true
    property int nCurCfgEntityID: -1
    property int nCurCfgSubIdx: -1
    property bool bKeyModifier: false
    // Recent-file entries shared by both menus: {text, path}.
    property var recentFileItems: []

    property alias appConfig: appConfig
    property alias webController: accountView.webController
    property alias layerSlider: winBottom.layerSlider
    property alias supEditor: supEditor
    property alias subTypeList: subTypeList
    property alias printEditor: printEditor
    property alias dialogs: dialogs
    property alias waitDlg: waitDlg
    property alias msgDialog: msgDialog
    property alias warningBar: warningBar
    property alias inquireDlg: inquireDlg
    property alias tools: tools

    // ---- signals the core connects by name ----
    signal openWithFilter(string filter, string fileType)
    signal saveWithFilter(string filter, string fileType)
    signal cmdList(string text)
    signal docStarted(string param)
    signal keyPressed(int key, int modifiers)
    signal processCmd(string cmd)
    signal processQueuedCmd(string cmd)
    signal transmitCmd(string cmd)
    signal mousePressed(real x, real y, int button, int buttons, int modifiers)
    signal mouseMove(real x, real y, int button, int buttons, int modifiers)
    signal mouseRelease(real x, real y, int button, int buttons, int modifiers)
    signal mouseWheel(int x, int y, int modifiers)
    signal setLayerPos(int layer1, int layer2, int layerBottom, int layerTop)
    signal layerPos(int left, int right, int space)
    signal receivePrompt(string text, int nType)
    signal uiCmd(string cmd)
    signal uiJsonCmd(string cmd)
    signal add2RecentFiles(string path)
    signal updateCurSupList()
    signal updateFilterSupList()
    signal curSupIdxChanged(int idx)
    signal waitOperate(int maxTime, bool bWaitIdle, bool bProgress, string prompt, string stopCmd)

    function tr(text) { return paramControl.trans_QStr(text) }

    // ---- list models ----
    ListModel { id: printerList }
    ListModel {
        id: modelSize
        ListElement { txt: "X"; sValue: "0.00 mm"; unit: "mm" }
    }
    ListModel {
        id: purgeTowerList
        ListElement { txt: "PurgeTower_1.stl"; path: "" }
    }
    ListModel {
        id: subTypeList
        ListElement { txt: QT_TR_NOOP("Union") }
        ListElement { txt: QT_TR_NOOP("Subtract") }
        ListElement { txt: QT_TR_NOOP("Infill 100%") }
        ListElement { txt: QT_TR_NOOP("Infill 50%") }
        ListElement { txt: QT_TR_NOOP("Infill 33%") }
        ListElement { txt: QT_TR_NOOP("Infill 25%") }
        ListElement { txt: QT_TR_NOOP("Infill 15%") }
        ListElement { txt: QT_TR_NOOP("Infill 10%") }
        ListElement { txt: QT_TR_NOOP("Infill 0%") }
        ListElement { txt: QT_TR_NOOP("Separate") }
        ListElement { txt: QT_TR_NOOP("Extruder 2") }
        ListElement { txt: QT_TR_NOOP("Extruder 3") }
        ListElement { txt: QT_TR_NOOP("Support") }
        ListElement { txt: QT_TR_NOOP("Surface") }
        ListElement { txt: QT_TR_NOOP("Purge Tower") }
    }
    ModelList { id: modelList }
    ModelList { id: printViewModelList }
    ListModel { id: genParamList }
    ListModel { id: modelParamList }
    ListModel { id: regionParamList }
    ListModel { id: configList }
    ListModel { id: emptyList }
    ListModel { id: configListModel }
    ListModel {
        id: fillListModel
        ListElement { txt: "|0%" }
        ListElement { txt: "5%" }
        ListElement { txt: "10%" }
        ListElement { txt: "15%" }
        ListElement { txt: "20%" }
        ListElement { txt: "30%" }
        ListElement { txt: "40%" }
        ListElement { txt: "50%" }
        ListElement { txt: "60%" }
        ListElement { txt: "70%" }
        ListElement { txt: "80%" }
        ListElement { txt: "90%" }
        ListElement { txt: "99%" }
    }

    // ---- helpers the panels call ----
    Component {
        id: delayTimer
        Timer { repeat: false }
    }

    function delay(ms, callback) {
        var t = delayTimer.createObject(mainWnd, {"interval": ms})
        var run = function() {
            t.triggered.disconnect(run)
            callback()
            t.destroy()
        }
        t.triggered.connect(run)
        t.start()
    }

    // Brings the list model to the rows of list. Rows that are there already
    // are changed in place, role by role and only where a value differs, and
    // so are the rows of their nested lists: a refresh that changes nothing
    // draws nothing, and views keep their delegates.
    function updateList(listModel, list) {
        if (!listModel)
            return
        var n = Math.min(listModel.count, list.length)
        for (var i = 0; i < n; ++i)
            updateRow(listModel, i, list[i])
        for (var j = n; j < list.length; ++j)
            listModel.append(list[j])
        if (listModel.count > list.length)
            listModel.remove(list.length, listModel.count - list.length)
    }

    function updateRow(listModel, i, values) {
        var row = listModel.get(i)
        for (var role in values) {
            var v = values[role]
            var cur = row[role]
            if (Array.isArray(v)) {
                if (cur && cur.count !== undefined && typeof cur.setProperty === "function")
                    updateList(cur, v)
                else
                    listModel.setProperty(i, role, v)
            } else if (cur !== v) {
                listModel.setProperty(i, role, v)
            }
        }
    }

    function openSubView(item) {
        for (var i = 0; i < mainSubViews.length; ++i) {
            var v = mainSubViews[i]
            if (v === item) {
                v.visible = !v.visible
                v.z = v.visible ? 99 : -1
                if (v.visible)
                    v.forceActiveFocus()
            } else {
                v.visible = false
                v.z = -1
            }
        }
    }

    function recentFileList() {
        var s = appConfig.recentFilePath
        if (typeof s !== "string")
            s = (s === undefined || s === null) ? "" : String(s)
        return s.split("*")
    }

    function rebuildRecentFiles() {
        var items = []
        var files = recentFileList()
        for (var j = 0; j < files.length; ++j) {
            if (files[j].length < 5)
                continue
            var name = files[j].substring(files[j].lastIndexOf("/") + 1)
            items.push({"text": (j + 1) + ": " + name, "path": files[j]})
        }
        recentFileItems = items
    }

    function openRecentFile(path) {
        processCmd("open entity " + path)
        if (appConfig.bAutoPlace)
            transmitCmd("layout")
    }

    function addRecentFile(path) {
        var files = recentFileList()
        var at = files.indexOf(path)
        if (at < 0) {
            files.unshift(path)
            files = files.slice(0, 10)
        } else {
            files.splice(at, 1)
            files.unshift(path)
        }
        appConfig.recentFilePath = files.join("*")
        rebuildRecentFiles()
    }

    function clearRecentFile() {
        appConfig.recentFilePath = ""
        rebuildRecentFiles()
    }

    function getModelSelectedCount() {
        var n = 0
        for (var i = 0; i < modelList.count; ++i)
            if (modelList.get(i).nSelected === 1)
                ++n
        return n
    }

    function updateModelTree() {
        if (printEditor.printConfirm.enabled || printEditor.visible) {
            var kind = appConfig.bAdvanced ? 3 : (paramControl.show3D ? 1 : 2)
            updateList(printViewModelList, modelTree.getModelList(kind))
            printEditor.checkIsSelected()
        }
        updateList(modelList, modelTree.getModelList())
        modelSize.clear()
        var sizes = modelTree.getSelected3DModelSize()
        for (var i = 0; i < sizes.length; ++i)
            modelSize.append(sizes[i])
        if (modelTree.selectedType < 1 && !printEditor.visible && !supEditor.visible)
            toolBar.closeAllItem()
        if (!appConfig.bAdvanced && modelList.count === 0)
            processCmd("view 3d t")
        winBottom.sizeFieldVisible = getModelSelectedCount() === 1 && toolBar.scaleToolShown
    }

    function updateParamTree() {
        var section = -1
        var tab = ""
        if (paramTree.nPrior > 0 && !paramTree.bShowAll) {
            section = paramTree.curSection
            tab = paramTree.curTab
        }
        var list = paramControl.getParamList(section, tab, paramTree.nPrior, paramTree.bOnlyModified)
        if (genParamList.count !== list.length)
            genParamList.clear()
        updateList(genParamList, list)
        paramTree.model = genParamList
        topBar.headerParam.updateParam()
    }

    // The parameter editor on the setting key, for the model entityID a
    // warning names: on the model's own settings where it keeps them apart
    // from the general ones (the advanced interface), else on the general
    // settings, which the models follow.
    function showSetting(key, entityID) {
        var own = false
        for (var i = 0; i < modelList.count; ++i) {
            var row = modelList.get(i)
            if (row.entityID === entityID)
                own = row.nModelType === 1 && !row.configLinked
        }
        paramControl.setCurConfig(own ? entityID : -1, -1)
        leftBar.bPacked = false
        modelTreeView.visible = false
        paramTree.reveal(key)
    }

    // Selects the model or print task a warning speaks of, as a click on
    // its row of the model list does; the simple interface shows its view
    // first (the models' after a slice has shown the layers).
    function selectWarned(entityID) {
        for (var i = 0; i < modelList.count; ++i) {
            var row = modelList.get(i)
            if (row.entityID !== entityID)
                continue
            var mesh = row.nModelType === 1
            if (!appConfig.bAdvanced && !(mesh ? paramControl.show3D : paramControl.show2D))
                processCmd(mesh ? "view 3d t" : "view 2d t")
            processCmd("sel reset " + entityID)
            return
        }
    }

    function updateGenConfigList() {
        configListModel.clear()
        var list = paramControl.getGenConfigList()
        for (var i = 0; i < list.length; ++i)
            configListModel.append(list[i])
        appConfig.curGeneralConfig = paramControl.getCurGenConfigKey()
        topBar.headerParam.updateParam()
    }

    function showPrompt(text, nType) {
        if (nType === 1)
            return
        var list = promptList.slice()
        if (nType === 0 && text === "clear")
            list = [promptHeader]
        else if (nType === 2 || nType === 3)
            list.push(" <b>\u24d8  " + text + "</b>")
        else
            list.push(text)
        if (nType === 3)
            msgDialog.openMsg(text)
        var keep = Math.max(0, appConfig.maxPromptLine)
        list = keep > 0 ? list.slice(Math.max(0, list.length - keep)) : []
        promptList = list
    }

    function closeAllToolPanels() {
        toolBar.closeAllItem()
    }

    function handleUICmd(cmd) {
        var param = cmd.split(" ")
        var word = param[0]
        switch (cmd) {
        case "tove reset": appConfig.tovePath = ""; return
        case "close sup edit":
            supFilterDlg.close()
            supEditor.visible = false
            toolBar.curIdx = -1
            return
        case "sup filter":
            if (supEditor.supListModel.count > 0)
                supFilterDlg.open()
            return
        case "sup initialized":
            supEditor.visible = true
            supModifier.processCmd("filter initset")
            return
        case "modeltree update": updateModelTree(); return
        case "paramtree update": updateParamTree(); return
        case "setmachine": processQueuedCmd("machine"); return
        case "config_ok":
            paramControl.configOperate(10)
            updateModelTree()
            if (!topBar.headerParam.curPrinterInfo.bVirtual)
                processCmd("serv_searchprinter  ")
            return
        case "config_default":
            topBar.headerParam.setCurPrinterInfo(1, "")
            paramControl.configOperate(12)
            updateParamTree()
            return
        case "config_manage": configManageDlg.open(); return
        case "config_cancel":
            paramControl.configOperate(11)
            updateParamTree()
            if (!topBar.headerParam.curPrinterInfo.bVirtual)
                processCmd("serv_searchprinter  ")
            return
        case "config_apply": paramControl.configOperate(13); updateParamTree(); return
        case "config_import": case "config_export": return
        case "config_update":
            topBar.headerParam.setCurPrinterInfo(1, "")
            updateGenConfigList()
            return
        case "lessprompt": appConfig.maxPromptLine = 6; showPrompt("", -1); return
        case "moreprompt": appConfig.maxPromptLine = 12; showPrompt("", -1); return
        case "hideprompt": appConfig.maxPromptLine = 0; showPrompt("", -1); return
        case "confirm followMaster":
            inquire(tr("Transform"), tr("Transform sub model with main model?"),
                    "setmaster -1 10 1", "", "setmaster -1 10 0", "")
            return
        case "delete model": case "delete allmodel":
            closeAllToolPanels()
            uiCmd("modeltree update")
            return
        }
        switch (word) {
        case "delPurgeTower":
            if (param.length > 1)
                inquire(tr("Delete purge tower"), tr("Delete purge tower, Print model without the Purge Tower?"),
                        "deletePurgeTower " + param[1], "", "", "")
            return
        case "imgturedlg":
            var id = param.length > 1 ? parseInt(param[1]) : -1
            imageTextureDlg.parentID = isNaN(id) ? -1 : id
            imageTextureDlg.open()
            return
        case "serv_getprinter": case "serv_searchprinter":
            updateList(printerList, paramControl.getPrinterList())
            topBar.headerParam.updateParam()
            return
        case "serv_getcurprinterinfo": topBar.headerParam.updateLinkedPrinter(0); return
        case "serv_setcurdev":
            if (param[1] === "0")
                processCmd("serv_searchprinter  ")
            return
        case "serv_contusbdev": case "serv_contnetdev": case "serv_contserialdev":
            processCmd("serv_searchprinter  ")
            return
        case "serv_setdia": case "serv_setmat":
            if (param.length > 1 && param[1] !== "0") {
                processCmd("serv_searchprinter  ")
                topBar.headerParam.matAndDiaEnable = false
            }
            return
        case "serv_print": paramControl.qml_Debug(cmd); return
        case "subcfg":
            if (param.length < 7)
                return
            var v = []
            for (var k = 1; k < 7; ++k) {
                v.push(Number(param[k]))
                if (isNaN(v[k - 1]) || param[k] === "")
                    return
            }
            modelTreeView.paramRangeDlg.setValue(Math.trunc(v[0]), Math.trunc(v[1]),
                                                 tr("Set config range - ID") + " :" + Math.trunc(v[1]),
                                                 v[2], v[3], v[4], v[5])
            modelTreeView.paramRangeDlg.open()
            return
        }
    }

    function handleUIJsonCmd(text) {
        var obj
        try {
            obj = JSON.parse(text)
        } catch (e) {
            return
        }
        if (obj === null || typeof obj !== "object" || Array.isArray(obj))
            return
        var cmd = obj["cmd"]
        if (cmd === undefined || cmd === "")
            return
        if (cmd === "purgetower") {
            purgeTowerDlg.parentID = Number(obj["parentid"])
            purgeTowerDlg.towerType = Number(obj["towertype"])
            purgeTowerDlg.towerSize = Number(obj["towersize"])
            purgeTowerDlg.towerHeight = Number(obj["towerheight"])
            purgeTowerDlg.bFoot = Number(obj["bfoot"])
            purgeTowerDlg.open()
        } else if (cmd === "imgProcessed") {
            imageTextureDlg.imgPreviewFile = ""
            imageTextureDlg.imgPreviewFile = String(obj["filename"])
        } else if (cmd === "imgUpdateModel") {
            imageTextureDlg.imgPreviewFile = String(obj["filename"])
            imageTextureDlg.previewModel()
        } else {
            paramControl.qml_Debug("Unknow json command")
            console.log("Unknow json command")
        }
    }

    function inquire(title, msg, yesCmd, yesUICmd, noCmd, noUICmd) {
        inquireDlg.title = title
        inquireDlg.msg = msg
        inquireDlg.yesCmd = yesCmd
        inquireDlg.yesUICmd = yesUICmd
        inquireDlg.noCmd = noCmd
        inquireDlg.noUICmd = noUICmd
        inquireDlg.open()
    }

    // ---- reactions to the core ----
    onReceivePrompt: showPrompt(text, nType)
    onUiCmd: handleUICmd(cmd)
    onUiJsonCmd: handleUIJsonCmd(cmd)
    onWaitOperate: {
        if (maxTime < 0) {
            waitDlg.close()
            return
        }
        waitDlg.maxWait = maxTime
        if (prompt !== "")
            waitDlg.msg = tr(prompt)
        waitDlg.stopCmd = stopCmd
        waitDlg.bWaitIdle = bWaitIdle
        waitDlg.bProgress = bProgress
        waitDlg.open()
    }
    onSetLayerPos: {
        var slider = winBottom.layerSlider
        var block = (layerTop - layerBottom) / 50 * 1000 / Math.max(1, slider.width) + 1
        slider.blockSpace = block
        slider.from = layerBottom
        slider.to = layerTop + block
        slider.setValues(layer1, layer2 + block)
    }
    onCmdList: winBottom.setCommandList(text.split(";"))
    onOpenWithFilter: dialogs.openFor(fileType, filter.split(";;"))
    onSaveWithFilter: dialogs.saveFor(fileType, filter.split(";;"))
    onAdd2RecentFiles: {
        addRecentFile(path)
        var ext = path.substring(path.lastIndexOf(".") + 1).toUpperCase()
        if (!appConfig.bAdvanced && ["STL", "MSH", "ORV3", "OBJ", "AMF"].indexOf(ext) >= 0
                && paramControl.isMultiNozzle())
            printGuideDlg.open()
    }
    onUpdateCurSupList: {
        updateList(supEditor.supListModel, supModifier.getCurSupList())
        supEditor.nCurSup = supEditor.supListModel.count
        supEditor.nTotalSup = supModifier.getTotalSupNumber()
        waitOperate(-1, false, false, "", "")
    }
    onUpdateFilterSupList: {
        supEditor.supFilterList = supModifier.getFilterSupList()
        supEditor.nCurSup = supModifier.getCurSupNumber()
        supFilterDlg.nCurSel = supEditor.nCurSup
        supFilterDlg.nCurFilter = supModifier.getFilterSupNumber()
    }
    onCurSupIdxChanged: supEditor.supListView.currentIndex = idx
    onDocStarted: {
        if (appConfig.bOnlineMode)
            processCmd("print")
        if (appConfig.bAuotLoad) {
            var first = recentFileList()[0]
            if (first.length > 5) {
                processCmd("open entity " + first)
                if (appConfig.bAutoPlace)
                    processQueuedCmd("layout")
            }
        }
        updateList(purgeTowerList, modelTree.getStandardPurgeTowers())
        processQueuedCmd("view a")
        uiCmd("paramtree update")
        paramControl.setLayerPrevMode(JSON.stringify(layerColors.getSettingConfig()))
    }

    Component.onCompleted: {
        appConfig.buildData = paramControl.buildDateTime()
        paramControl.setUIModel(appConfig.bAdvanced)
        accountView.initPage()
        mainSubViews = [accountView, bannerView, helpView, feedbackView]
        rebuildRecentFiles()
        paramControl.setUnit(appConfig.unit)
        webController.checkUpdate(appConfig.skipVersion)
        if (appConfig.tovePath.length > 5)
            paramControl.setTovePath(appConfig.tovePath)
        if (appConfig.curGeneralConfig.length > 0) {
            paramControl.setGeneralConfig(appConfig.curGeneralConfig)
            appConfig.curGeneralConfig = paramControl.getCurGenConfigKey()
        }
        if (appConfig.purgeTowerPath.length > 5)
            paramControl.setPurgeTowerPath(appConfig.purgeTowerPath)
        modelList.clear()
        if (appConfig.nGuidePage)
            guideDlg.open()
        glPainter.forceActiveFocus()
    }
    Component.onDestruction: {
        paramControl.saveGeneralConfig()
        paramControl.setLangIdx(appConfig.nLangId)
    }

    // ---- children, back to front ----
    NativeMenuBar { id: nativeMenuBar }
    HeaderModelList { id: headerParamList }

    AppConfig { id: appConfig }
    Settings {
        property alias width: mainWnd.width
        property alias height: mainWnd.height
    }

    GLPainter {
        id: glPainter
        objectName: "GL Painter"
        anchors.fill: parent
        focus: true
        Keys.onPressed: {
            if (event.key === Qt.Key_Alt || event.key === Qt.Key_Shift)
                mainWnd.bKeyModifier = true
            if (event.key === Qt.Key_Z && (event.modifiers & Qt.ControlModifier)) {
                mainWnd.processCmd("undo")
            } else {
                mainWnd.keyPressed(event.key, event.modifiers)
            }
            event.accepted = true
        }
        Keys.onReleased: {
            if (event.key === Qt.Key_Alt || event.key === Qt.Key_Shift)
                mainWnd.bKeyModifier = false
        }
    }

    DropArea {
        anchors.fill: parent
        onDropped: {
            for (var i = 0; i < drop.urls.length; ++i)
                mainWnd.processCmd("open entity " + drop.urls[i])
            if (appConfig.bAutoPlace)
                mainWnd.processQueuedCmd("layout mesh")
        }
    }

    MouseArea {
        id: viewMouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        property real pressX: 0
        property real pressY: 0
        property real lastX: 0
        property real lastY: 0
        cursorShape: paramControl.editMode === 3 ? (mainWnd.bKeyModifier ? Qt.OpenHandCursor : Qt.PointingHandCursor)
                                                 : Qt.ArrowCursor
        onPressed: {
            glPainter.forceActiveFocus()
            pressX = mouse.x
            pressY = mouse.y
            lastX = mouse.x
            lastY = mouse.y
            mainWnd.mousePressed(mouse.x, mouse.y, mouse.button, mouse.buttons, mouse.modifiers)
            mainWnd.bKeyModifier = (mouse.modifiers & (Qt.ShiftModifier | Qt.AltModifier)) !== 0
        }
        onReleased: {
            if (imageTextureDlg.visible)
                mainWnd.contentItem.forceActiveFocus()
            mainWnd.mouseRelease(mouse.x, mouse.y, mouse.button, mouse.buttons, mouse.modifiers)
        }
        onPositionChanged: {
            if (Math.abs(mouse.x - lastX) > 1.0 || Math.abs(mouse.y - lastY) > 1.0) {
                lastX = mouse.x
                lastY = mouse.y
                mainWnd.mouseMove(mouse.x, mouse.y, mouse.button, mouse.buttons, mouse.modifiers)
            }
        }
        onWheel: mainWnd.mouseWheel(wheel.angleDelta.x, wheel.angleDelta.y, wheel.modifiers)
        onClicked: {
            if (mouse.button !== Qt.RightButton)
                return
            if (Math.abs(mouse.x - pressX) + Math.abs(mouse.y - pressY) >= 0.1)
                return
            if (mouse.modifiers & Qt.ShiftModifier)
                return
            if (paramControl.editMode === 1)
                contentMenu.popupSupportMenu(mouse.x, mouse.y)
            else if (paramControl.editMode === 3)
                contentMenu.popupPaintMenu(mouse.x, mouse.y)
            else if (!imageTextureDlg.visible) {
                contentMenu.popupModelMenu(mouse.x, mouse.y)
                mainWnd.closeAllToolPanels()
            }
        }
    }

    FileMenu {
        id: fileMenu
        x: 0
        y: 0
        width: 120
        enabled: paramControl.editMode === 0
    }
    WinTop {
        id: topBar
        x: fileMenu.width
        y: 0
        width: mainWnd.width - x
        height: 40
    }
    Item {
        id: leftBar
        objectName: "leftBar"
        x: 0
        y: topBar.height
        width: (bPacked || supEditor.visible) ? 5 : 300
        height: mainWnd.height - y - winBottom.height
        property bool bPacked: false
        clip: true
        ModelTree {
            id: modelTreeView
            anchors.fill: parent
        }
        ParamTree {
            id: paramTree
            anchors.fill: parent
            visible: !modelTreeView.visible
        }
    }
    MainToolBar {
        id: toolBar
        x: leftBar.width + 4
        y: topBar.height + 4
        // Clear of the bottom bar.
        maxHeight: winBottom.y - y - 4
    }
    LayerColors {
        id: layerColors
        anchors.right: parent.right
        anchors.top: topBar.bottom
        visible: paramControl.show2D
    }
    SubModelCtr {
        id: subModelCtr
        visible: false
        nColumns: 3
        nRows: 4
        entries: ["10", "-10", "20", "-20", "50", "-50", "50"]
        ctrType: tools.subModelCtrType.LeftTableEdit
    }
    SubModelListCtr {
        id: viewPresetList
        visible: false
        entries: [QT_TR_NOOP("Free View"), QT_TR_NOOP("Top View"), QT_TR_NOOP("Bottom View"), QT_TR_NOOP("Left View"), QT_TR_NOOP("Right View"), QT_TR_NOOP("Front View"), QT_TR_NOOP("Back View")]
        images: ["free_view", "view_top", "view_bottom", "view_left", "view_right", "view_front", "view_back"]
    }
    WinBottom {
        id: winBottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 40
    }

    // Prompt log.
    Rectangle {
        id: promptLog
        objectName: "promptLog"
        x: leftBar.width + 60
        anchors.bottom: winBottom.top
        anchors.bottomMargin: 4
        visible: appConfig.bAdvanced && mainWnd.bShowPrompt && appConfig.maxPromptLine > 0
                 && paramControl.editMode === 0
        color: mainWnd.bodyColor
        radius: 3
        width: promptColumn.widest + 8
        height: promptColumn.height + 8
        Column {
            id: promptColumn
            x: 4
            y: 4
            property real widest: 0
            Repeater {
                id: promptRepeater
                model: mainWnd.promptList
                Text {
                    width: Math.min(implicitWidth, mainWnd.width * 0.4)
                    text: modelData
                    textFormat: Text.StyledText
                    font.pixelSize: 12
                    elide: Text.ElideMiddle
                    onWidthChanged: promptColumn.updateWidest()
                }
            }
            function updateWidest() {
                var w = 0
                for (var i = 0; i < children.length; ++i)
                    if (children[i] !== promptRepeater)
                        w = Math.max(w, children[i].width)
                widest = w
            }
        }
    }

    // The warnings that stand for the models and print tasks there are,
    // where the view ends above the bottom bar, in every interface: a fifth
    // of the window high at most (the rest scrolls), never over the top bar.
    WarningBar {
        id: warningBar
        objectName: "warningBar"
        warnings: modelTree.warnings
        x: leftBar.width + 60
        width: Math.min(640, mainWnd.width - x - 8)
        anchors.bottom: promptLog.visible ? promptLog.top : winBottom.top
        anchors.bottomMargin: 4
        readonly property real roomAbove: (promptLog.visible ? promptLog.y : winBottom.y) - 4 - topBar.height - 8
        maxHeight: Math.max(24, Math.min(160, Math.max(100, mainWnd.height / 5), roomAbove))
        visible: warnings.length > 0 && paramControl.editMode === 0
        onShowSetting: mainWnd.showSetting(key, entityID)
        onSelectEntity: mainWnd.selectWarned(entityID)
        onDismissed: modelTree.dismissWarnings()
    }

    // Full views switched by openSubView.
    MainAccount { id: accountView; visible: false; z: -1 }
    MainBanner { id: bannerView; x: leftBar.width; y: topBar.height; visible: false; z: -1 }
    MainHelp { id: helpView; x: leftBar.width; y: topBar.height; visible: false; z: -1 }
    MainFeedback { id: feedbackView; visible: false; z: -1 }

    QMFileDialogs { id: dialogs }
    PrinterModelEditor { id: printEditor; visible: false }
    SupportEditor {
        id: supEditor
        x: toolBar.x + toolBar.width + 4
        y: toolBar.y
        visible: false
    }
    SupportFilter { id: supFilterDlg }
    ContentMenu { id: contentMenu }

    PrinterPwdDlg { id: printerPwdDlg }
    OptionsDlg { id: optionsDlg }
    AboutDlg { id: aboutDlg }
    PreferencesDlg { id: preferencesDlg }
    PrinterSettingDlg { id: printerSettingDlg }
    ImageTextureDlg { id: imageTextureDlg }
    ParamInputDlg { id: paramInputDlg }
    XNTextEditDlg { id: xnTextEditDlg }
    RangeDlg {
        id: rangeDlg
        colors: paramControl.getGradualColor(10).split(";")
    }
    TextEditDlg { id: textEditDlg }
    ParamCopyItemDlg { id: paramCopyItemDlg }
    ParamTxtDlg { id: paramTxtDlg }
    GuideDlg { id: guideDlg }
    PurgeTowerDlg { id: purgeTowerDlg; objectName: "purgeTowerDlg" }
    XNTools { id: tools }
    MsgDialog { id: msgDialog }
    SubTypeDlg {
        id: subTypeDlg
        objectName: "subTypeDlg"
        girdMode: [
            {"nType": 0, "span": 1, "txt": QT_TR_NOOP("Union")}, {"nType": 1, "span": 2, "txt": QT_TR_NOOP("Subtract")},
            {"nType": 9, "span": 1, "txt": QT_TR_NOOP("Separate")}, {"nType": 10, "span": 1, "txt": QT_TR_NOOP("Extruder 2")},
            {"nType": 13, "span": 1, "txt": QT_TR_NOOP("Surface")}, {"nType": 11, "span": 1, "txt": QT_TR_NOOP("Extruder 3")},
            {"nType": 2, "span": 1, "txt": QT_TR_NOOP("Infill 100%")}, {"nType": 3, "span": 1, "txt": QT_TR_NOOP("Infill 50%")},
            {"nType": 4, "span": 1, "txt": QT_TR_NOOP("Infill 33%")}, {"nType": 5, "span": 1, "txt": QT_TR_NOOP("Infill 25%")},
            {"nType": 6, "span": 1, "txt": QT_TR_NOOP("Infill 15%")}, {"nType": 7, "span": 1, "txt": QT_TR_NOOP("Infill 10%")},
            {"nType": 8, "span": 1, "txt": QT_TR_NOOP("Infill 0%")}, {"nType": 12, "span": 1, "txt": QT_TR_NOOP("Support")},
            {"nType": 14, "span": 1, "txt": QT_TR_NOOP("Purge Tower")}
        ]
    }
    SubTypeDlg {
        id: baseModelDlg
        objectName: "baseModelDlg"
        girdColumns: 6
        buttonSize: 100
        sampleImg: false
        title: mainWnd.tr("Base Model")
        girdMode: [
            {"nType": 0, "span": 1, "txt": QT_TR_NOOP("Cube")}, {"nType": 1, "span": 1, "txt": QT_TR_NOOP("Sphere")},
            {"nType": 2, "span": 1, "txt": QT_TR_NOOP("Cylinde")}, {"nType": 3, "span": 1, "txt": QT_TR_NOOP("Prism")},
            {"nType": 4, "span": 1, "txt": QT_TR_NOOP("Cone")}, {"nType": 5, "span": 1, "txt": QT_TR_NOOP("Pyramid")},
            {"nType": 6, "span": 1, "txt": QT_TR_NOOP("Torus")}, {"nType": 7, "span": 1, "txt": QT_TR_NOOP("Tube")},
            {"nType": 8, "span": 1, "txt": QT_TR_NOOP("Roof")}, {"nType": 9, "span": 1, "txt": QT_TR_NOOP("Wedge")},
            {"nType": 10, "span": 1, "txt": QT_TR_NOOP("Star")}, {"nType": 11, "span": 1, "txt": QT_TR_NOOP("Files")}
        ]
        onClosed: basicShapeDlg.openSubTypeDlg()
        onRejected: subTypeDlg.close()
    }
    QD.ColorDialog {
        id: colorDlg
        title: "Select color"
        color: "#AAAAAA"
        property int nType: 0
        property int entityID: -1
        property int colorID: 0
        onAccepted: {
            var digits = color.toString().substring(1)
            if (digits.length === 8)
                digits = digits.substring(2)
            if (nType === 0)
                paramControl.setEntityColor(entityID, "#8c" + digits)
            else
                layerColors.formatParameters((nType === 2 ? "extrudercolor_" : "pathcolor_") + colorID,
                                             color.toString())
        }
    }
    AddBaseModelDlg { id: basicShapeDlg }
    ScaleToDlg { id: scaleToDlg }
    ConfigManageDlg { id: configManageDlg }
    WaitDialog { id: waitDlg }
    PrintGuideDlg { id: printGuideDlg }
    SelectPrinterDlg { id: selectPrinterDlg }
    InquireDlg { id: inquireDlg }
    AppUpdateView { id: updateView }

    Rectangle {
        id: busyIndicator
        x: leftBar.width
        y: topBar.height
        width: mainWnd.width - x
        height: mainWnd.height - y
        visible: false
        z: 0
        color: Qt.rgba(176 / 255, 196 / 255, 222 / 255, 1)
        opacity: 0.9
        // Made while the veil is shown and dropped with it: a stopped
        // indicator fades out with an animator that needs frames of a shown
        // item to end (see WaitDialog).
        Loader {
            objectName: "busySpinner"
            anchors.centerIn: parent
            active: busyIndicator.visible
            sourceComponent: BusyIndicator { running: true }
        }
        function open() {
            visible = true
            z = 99
        }
        function close() {
            visible = false
            z = 0
        }
        MouseArea { anchors.fill: parent }
    }

    SupportSettingPanel { id: supSettingPanel; visible: false }
}
