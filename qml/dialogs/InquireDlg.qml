// A yes/no question; the answer sends the commands set for it. Made by
// main.qml (inquireDlg) and opened by its inquire() on the core's UI commands
// that ask the user.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "inquireDlg"
    property string msg: "Null message"
    property string yesCmd: ""
    property string yesUICmd: ""
    property string noCmd: ""
    property string noUICmd: ""

    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: Math.max(320, implicitHeaderWidth)

    Label {
        objectName: "inquireMsg"
        width: parent.width
        text: dlg.msg
        wrapMode: Text.WordWrap
    }
    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }
    onAccepted: {
        if (yesCmd !== "")
            mainWnd.processCmd(yesCmd)
        if (yesUICmd !== "")
            mainWnd.uiCmd(yesUICmd)
    }
    onRejected: {
        if (noCmd !== "")
            mainWnd.processCmd(noCmd)
        if (noUICmd !== "")
            mainWnd.uiCmd(noUICmd)
    }
}
