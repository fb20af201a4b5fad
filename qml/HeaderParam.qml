// The main settings in the top bar: one combo box per row of the window's
// headerParamList (printer, nozzle, materials, quality). The boxes edit the
// general configuration directly; the printer box also chooses and connects
// printers of the printer-connection application. Made by WinTop.qml
// (topBar.headerParam).
import QtQuick 2.15
import QtQuick.Controls 2.15
import "controls"

Item {
    id: header
    objectName: "headerParam"
    enabled: paramControl.editMode === 0

    property var curPrinterInfo: ({"sn": "", "bVirtual": 1})
    property bool bConnect: false
    property bool matAndDiaEnable: true
    property bool bErrorVisible: false
    readonly property var printerComBox: boxAt(0)
    // Roles of the first header item, taken once for merging updates.
    property var roleNames: []
    // The boxes share the bar's width, at most 156 pixels each, so that
    // five of them (two extruders) stay clear of the buttons at its right,
    // leaving the warning room for its sign at least.
    readonly property real warningRoom: warning.visible ? 36 : 0
    readonly property real boxWidth: boxes.count > 0
                                     ? Math.max(60, Math.min(156, (width - boxRow.x - 4 - warningRoom
                                                                   - boxRow.spacing * (boxes.count - 1)) / boxes.count))
                                     : 156
    readonly property string defaultWarning: QT_TR_NOOP("Nont system parameter set")
    property string warningText: defaultWarning

    function tr(text) { return paramControl.trans_QStr(text) }

    function boxAt(i) {
        var cell = boxes.count > i ? boxes.itemAt(i) : null
        return cell ? cell.box : null
    }

    function setOperationPermissions(bEnable) {
        printEditor.printConfirm.enabled = bEnable
        if (!bEnable && printEditor.visible)
            toolBar.closeAllItem()
    }
    function setCurPrinterInfo(bVirtual, sn) {
        paramControl.setCurPrinter(sn)
        curPrinterInfo = {"sn": sn, "bVirtual": bVirtual ? 1 : 0}
        setOperationPermissions(sn !== "")
    }
    function isKlipperPrinter(typeID) {
        return typeID > 30000
    }
    // Online printers listed in the printer box: those of the window's
    // printer list with a serial number.
    function getOnlinePrintersCount() {
        if (!paramControl.toveLaunched())
            printerList.clear()
        var n = 0
        for (var i = 0; i < printerList.count; ++i) {
            var sn = printerList.get(i).sn
            if (sn !== undefined && sn !== null && String(sn) !== "")
                ++n
        }
        return n
    }
    function printerEntry(i) {
        if (headerParamList.count < 1)
            return null
        var opts = headerParamList.get(0).stringList
        return opts && i >= 0 && i < opts.count ? opts.get(i) : null
    }
    function connectWord(typeConnect) {
        return typeConnect === 1 ? "serv_contusbdev" : (typeConnect === 2 ? "serv_contnetdev" : "serv_contserialdev")
    }

    function updateLinkedPrinter(bRefresh) {
        var box = printerComBox
        if (!box)
            return
        var e = printerEntry(box.currentIndex)
        if (!e)
            return
        if (e.ntype !== 0) {
            paramControl.setGeneralItemIntValue("Model Name", box.currentIndex - getOnlinePrintersCount())
            setCurPrinterInfo(1, "")
            return
        }
        var info = paramControl.getCurPrinterInfo()
        var curSn = info && info.sn !== undefined ? String(info.sn) : ""
        if ((String(e.sn) === curSn || isKlipperPrinter(e.typeID)) && bConnect) {
            setCurPrinterInfo(0, String(e.sn))
            if (bRefresh)
                mainWnd.processCmd("serv_setcurdev " + e.sn + " updata")
        }
    }

    function setHeaderPrinterConnect(nConnect, msg) {
        if (msg === "")
            msg = defaultWarning
        matAndDiaEnable = nConnect !== 0
        warningText = msg
        bErrorVisible = !matAndDiaEnable
        setOperationPermissions(nConnect === 1)
    }

    function resetHeaderParam() {
        setCurPrinterInfo(1, "")
        updateParam()
    }

    // Merges the rows in place: option lists element by element, the other
    // roles one by one, so that the boxes keep their state.
    function mergeRows(list) {
        if (roleNames.length === 0 && list.length > 0)
            roleNames = Object.keys(list[0])
        var n = Math.min(headerParamList.count, list.length)
        for (var i = 0; i < n; ++i) {
            var src = list[i]
            var opts = headerParamList.get(i).stringList
            if (opts && opts.count !== undefined && Array.isArray(src.stringList))
                mainWnd.updateList(opts, src.stringList)
            else if (src.stringList !== undefined)
                headerParamList.setProperty(i, "stringList", src.stringList)
            for (var k = 0; k < roleNames.length; ++k) {
                var role = roleNames[k]
                if (role !== "stringList" && src[role] !== undefined)
                    headerParamList.setProperty(i, role, src[role])
            }
        }
        for (var j = n; j < list.length; ++j)
            headerParamList.append(list[j])
        if (headerParamList.count > list.length)
            headerParamList.remove(list.length, headerParamList.count - list.length)
    }

    function updateParam() {
        var running = paramControl.toveLaunched()
        if (!running)
            setCurPrinterInfo(1, "")
        var list = paramControl.getAllHeaderParamList(running ? 1 : 0)
        mergeRows(Array.isArray(list) ? list : [])
        for (var i = 0; i < headerParamList.count; ++i) {
            var box = boxAt(i)
            if (box)
                box.currentIndex = headerParamList.get(i).nValue
        }
        var answer = paramControl.checkPrinterConnect(curPrinterInfo.sn)
        bConnect = answer !== 0
        setHeaderPrinterConnect(answer, bConnect ? "" : QT_TR_NOOP("Printer lost connection"))
        if (answer === 2)
            setCurPrinterInfo(true, "")
    }

    // A choice in the printer box, by the kind of entry.
    function choosePrinter(index) {
        var e = printerEntry(index)
        if (!e)
            return
        if (e.ntype === -1) {
            mainWnd.processCmd("print")
            updateParam()
        } else if (e.ntype === 0) {
            var sn = String(e.sn)
            if (e.blink === 1) {
                setCurPrinterInfo(0, sn)
                mainWnd.processCmd("serv_setcurdev " + sn + " updata")
            } else if (!e.accessCtrl) {
                setCurPrinterInfo(1, "")
                mainWnd.processCmd(connectWord(e.typeConnect) + " " + sn + "  ")
            } else {
                if (typeof printerPwdDlg.setValue === "function")
                    printerPwdDlg.setValue(connectWord(e.typeConnect), sn, String(e.txt))
                printerPwdDlg.open()
            }
        } else {
            paramControl.setGeneralItemIntValue(headerParamList.get(0).key, index - getOnlinePrintersCount())
            setCurPrinterInfo(1, "")
        }
    }

    // A choice in another box; a real printer gets nozzle and material
    // choices too.
    function chooseSetting(key, index, txt) {
        paramControl.setGeneralItemIntValue(key, index)
        if (String(curPrinterInfo.sn).length <= 5)
            return
        if (key === "E1 Dia")
            mainWnd.processCmd("serv_setdia " + txt.substring(0, txt.length - 2))
        else if (key === "E1 Mat" || key === "E2 Mat")
            mainWnd.processCmd("serv_setmat " + (key === "E1 Mat" ? 0 : 1) + " " + paramControl.getMaterialID(key, txt))
    }

    Component.onCompleted: headerParamList.clear()

    Row {
        id: boxRow
        x: 4
        height: parent.height
        spacing: 4
        Repeater {
            id: boxes
            model: headerParamList
            Item {
                id: cell
                width: header.boxWidth
                height: boxRow.height
                readonly property alias box: box
                readonly property string key: model.key !== undefined ? String(model.key) : ""
                readonly property string prefix: model.prefix !== undefined ? String(model.prefix) : ""
                readonly property int nValue: model.nValue !== undefined ? model.nValue : -1
                readonly property var opts: model.stringList ? model.stringList : null
                readonly property bool isPrinter: index === 0
                readonly property bool needsPrinterState: key === "E1 Dia" || key === "E1 Mat" || key === "E2 Mat"

                function entry(i) {
                    return opts && i >= 0 && i < opts.count ? opts.get(i) : null
                }
                function prefixImage() {
                    var e = entry(box.currentIndex)
                    var name = e && e.ntype === 0 && e.img ? String(e.img) : prefix
                    return name !== "" ? "qrc:///res/image/" + name + ".png" : ""
                }

                CComboBox {
                    id: box
                    objectName: "header_" + cell.key
                    anchors.verticalCenter: parent.verticalCenter
                    width: header.boxWidth
                    height: 36
                    model: cell.opts
                    enabled: !paramTree.visible && !supEditor.visible
                             && (!cell.needsPrinterState || header.matAndDiaEnable)
                    bgColor: paramControl.matchParam ? mainWnd.bodyColor : "lightpink"
                    prefixImg: cell.opts && cell.opts.count > 0 ? cell.prefixImage() : ""
                    Component.onCompleted: currentIndex = cell.opts && cell.opts.count > 0 ? cell.nValue : -1
                    onActivated: {
                        if (cell.isPrinter) {
                            header.choosePrinter(index)
                        } else {
                            var e = cell.entry(index)
                            header.chooseSetting(cell.key, index, e && e.txt !== undefined ? String(e.txt) : "")
                        }
                    }
                    Connections {
                        target: box.popup
                        function onAboutToShow() {
                            if (cell.isPrinter) {
                                mainWnd.processCmd("serv_searchprinter  ")
                                header.matAndDiaEnable = true
                            }
                        }
                    }
                }
            }
        }
    }

    // Where the bar has no room for the whole warning it is cut short (to
    // its sign at least) and shows whole in the tool tip.
    Text {
        id: warning
        objectName: "headerWarning"
        anchors.left: boxRow.right
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 4
        elide: Text.ElideRight
        visible: !paramControl.matchParam || header.bErrorVisible
        text: "\u26a0\ufe0f " + header.tr(header.warningText)
        color: appConfig.btnEnteredColor
        font.pixelSize: 13
        font.bold: true
        onVisibleChanged: {
            if (!visible)
                header.warningText = header.defaultWarning
        }
        MouseArea {
            id: warningArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
            ToolTip.visible: containsMouse && warning.truncated
            ToolTip.delay: 500
            ToolTip.text: warning.text
        }
    }
}
