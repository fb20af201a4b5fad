// The text dialog of text parameters, made by main.qml (paramTxtDlg) and
// opened by the text button of a parameter row (ParamElement.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "paramTxtDlg"
    width: 640
    height: 480
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    property string key: ""

    function setValue(text, key, title) {
        area.text = text
        dlg.key = key
        dlg.title = title
    }
    onOpened: {
        area.cursorPosition = area.length
        area.forceActiveFocus()
    }

    ScrollView {
        anchors.centerIn: parent
        width: 400
        height: 300
        TextArea {
            id: area
            objectName: "paramTxtArea"
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            // Tab moves on to the dialog's buttons, as from any field (a
            // script has no use for tab characters).
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
        }
    }
    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }
    onAccepted: paramControl.setItemStrValue(key, area.text)
}
