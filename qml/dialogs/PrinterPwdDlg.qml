// Asks for a printer's password before connecting to it. The password goes
// into the connect command and nowhere else, and is forgotten when the dialog
// closes. Made by main.qml (printerPwdDlg) and opened when a printer that
// needs a password is chosen in the top bar's printer box (HeaderParam.qml)
// or in the printer chooser (SelectPrinterDlg.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "printerPwdDlg"

    // The connect command word and the printer's serial number.
    property string cmd: ""
    property string sn: ""
    property string printerName: ""

    modal: true
    // Closed by Escape (as by its Cancel), never by a click outside it.
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: 480
    height: 200
    title: paramControl.trans_QStr("Please enter your printer password")

    function setValue(strCmd, strSN, strName) {
        cmd = strCmd
        sn = strSN
        printerName = strName
    }

    function confirm() {
        if (cmd === "" || sn === "") {
            dlg.reject()
            return
        }
        var line = cmd + " " + sn + " " + pwdField.text
        pwdField.text = ""
        topBar.headerParam.setCurPrinterInfo(1, "")
        dlg.accept()
        mainWnd.processCmd(line)
    }

    onOpened: pwdField.forceActiveFocus()
    onClosed: pwdField.text = ""
    onRejected: topBar.headerParam.updateParam()

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Label {
            objectName: "pwdPrinterName"
            anchors.verticalCenter: parent.verticalCenter
            width: 160
            text: dlg.printerName
            elide: Text.ElideRight
            font.bold: true
        }
        TextField {
            id: pwdField
            objectName: "pwdField"
            anchors.verticalCenter: parent.verticalCenter
            width: 260
            echoMode: TextInput.Password
            selectByMouse: true
            placeholderText: paramControl.trans_QStr("Password")
            onAccepted: dlg.confirm()
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.confirm() : dlg.reject()
    }
}
