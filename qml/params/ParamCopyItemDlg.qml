// Copies one value set of a list parameter under a new name: first the name,
// then the set to copy from. Made by main.qml (paramCopyItemDlg) and opened
// by the "+" button of a list parameter's row (ParamElement.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "paramCopyItemDlg"
    width: 320
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    title: paramControl.trans_QStr(step === 0 ? "Input new name" : "Copy From")

    property int step: 0
    property var options: []
    property int currentIndex: 0
    property string key: ""
    property string newName: ""

    function setValue(options, currentIndex, key) {
        dlg.options = options
        dlg.currentIndex = currentIndex
        dlg.key = key
        step = 0
        nameField.text = ""
    }

    TextField {
        id: nameField
        objectName: "copyNameField"
        width: parent.width
        visible: dlg.step === 0
        focus: visible
        onAccepted: dlg.accept()
    }
    ComboBox {
        id: optionBox
        objectName: "copyOptionBox"
        width: parent.width
        visible: dlg.step === 1
        model: dlg.options
    }
    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }

    // Set while the dialog closes to open again at its second step.
    property bool reopening: false

    onAccepted: {
        if (step === 0) {
            if (nameField.text.length > 1) {
                newName = nameField.text
                optionBox.currentIndex = currentIndex
                step = 1
                reopening = true
            }
            return
        }
        paramControl.copyItemSet(optionBox.currentText, newName, key)
        mainWnd.uiCmd("paramtree update")
    }
    onClosed: {
        if (reopening) {
            reopening = false
            open()
        } else {
            step = 0
            nameField.text = ""
        }
    }
}
