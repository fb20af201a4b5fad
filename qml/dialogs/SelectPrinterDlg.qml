// The printer chooser shown when printing is asked for while no printer is
// current: picks a printer of the printer-connection application and connects
// to it. Made by main.qml (selectPrinterDlg) and opened by the tool bar's
// Print button while no printer is connected.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "selectPrinterDlg"

    modal: true
    // Closed by Escape (as by its Cancel), never by a click outside it.
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: 380
    title: tr("Printer Setting")

    // Wait of Refresh while the printer-connection application starts, and
    // the delay before connecting to the first printer of a new list.
    readonly property int nLaunchWaitMs: 8000
    readonly property int nSearchWaitMs: 5000
    readonly property int nConnectDelayMs: 6000

    function tr(text) { return paramControl.trans_QStr(text) }

    function connectWord(typeConnect) {
        return typeConnect === 1 ? "serv_contusbdev" : (typeConnect === 2 ? "serv_contnetdev" : "serv_contserialdev")
    }

    // Connects to the printer at index of the list, as far as needed.
    function connectPrinter(idx) {
        if (!dlg.visible || idx < 0 || idx >= printerList.count)
            return
        var e = printerList.get(idx)
        var sn = String(e.sn)
        var header = topBar.headerParam
        if (Number(e.bLink) === 1) {
            header.setCurPrinterInfo(0, sn)
            mainWnd.processCmd("serv_setcurdev " + sn + " updata")
            return
        }
        var word = connectWord(Number(e.typeConnect))
        if (!Number(e.accessCtrl)) {
            header.setCurPrinterInfo(1, "")
            mainWnd.processCmd(word + " " + sn + "  ")
        } else {
            printerPwdDlg.setValue(word, sn, e.name !== undefined ? String(e.name) : "")
            printerPwdDlg.open()
        }
    }

    // Whether the chosen printer is another one than the header's current.
    function chosenDiffers() {
        var idx = printerBox.currentIndex
        if (idx < 0 || idx >= printerList.count)
            return false
        var cur = topBar.headerParam.curPrinterInfo
        return String(printerList.get(idx).sn) !== String(cur.sn) || Number(cur.bVirtual) !== 0
    }

    function refresh() {
        if (!paramControl.toveLaunched()) {
            mainWnd.processCmd("print")
            mainWnd.waitOperate(nLaunchWaitMs, true, false, "Tove is being opened", "")
            relaunchTimer.restart()
            return
        }
        var wasEmpty = printerBox.displayText === ""
        mainWnd.processCmd("serv_searchprinter  ")
        mainWnd.waitOperate(nSearchWaitMs, true, false, "Getting list of online printers", "")
        if (wasEmpty)
            connectTimer.restart()
    }

    function confirm() {
        if (printerBox.displayText === "") {
            mainWnd.receivePrompt(tr("Please select the printer first"), 3)
            return
        }
        if (chosenDiffers())
            connectPrinter(printerBox.currentIndex)
        dlg.accept()
        printEditor.visible = true
    }

    onAboutToShow: {
        if (printerBox.displayText === "" && printerList.count > 0) {
            printerBox.currentIndex = 0
            chosenOnOpen = true
        }
    }
    // The first printer chosen on opening is connected once the dialog shows.
    property bool chosenOnOpen: false
    onOpened: {
        if (chosenOnOpen) {
            chosenOnOpen = false
            connectPrinter(printerBox.currentIndex)
        }
    }
    // Nothing of the chooser runs on once it is closed.
    onClosed: {
        relaunchTimer.stop()
        connectTimer.stop()
        chosenOnOpen = false
    }
    onRejected: toolBar.closeAllItem()

    // Refresh runs again while the chooser is open, as long as a program is
    // set to start: with none set, "print" asks for it in a file dialog, and
    // that comes once per Refresh, not again after Cancel.
    Timer {
        id: relaunchTimer
        objectName: "printerRelaunchTimer"
        interval: dlg.nLaunchWaitMs
        repeat: false
        onTriggered: {
            if (dlg.visible && String(appConfig.tovePath) !== "")
                dlg.refresh()
        }
    }
    Timer {
        id: connectTimer
        interval: dlg.nConnectDelayMs
        repeat: false
        // The list that came meanwhile has nothing chosen yet: its first
        // printer is taken, as on opening.
        onTriggered: {
            if (printerBox.currentIndex < 0 && printerList.count > 0)
                printerBox.currentIndex = 0
            dlg.connectPrinter(printerBox.currentIndex)
        }
    }

    Column {
        width: parent.width
        spacing: 12
        Label {
            text: dlg.tr("Printer") + " :"
            font.bold: true
        }
        ComboBox {
            id: printerBox
            objectName: "printerChooser"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 280
            model: printerList
            textRole: "name"
            onActivated: dlg.connectPrinter(index)
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Refresh"), QT_TR_NOOP("Confirm"), QT_TR_NOOP("Close")]
        onClicked: {
            if (index === 0)
                dlg.refresh()
            else if (index === 1)
                dlg.confirm()
            else
                dlg.reject()
        }
    }
}
