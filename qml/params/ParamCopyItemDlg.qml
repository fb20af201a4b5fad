// Copies one value set of a list parameter under a new name: first the name,
// then the set to copy from. Made by main.qml (paramCopyItemDlg) and opened
// by the "+" button of a list parameter's row (ParamElement.qml). The name
// field has the keyboard when the dialog opens; a name it refuses is said
// under the field and the dialog stays.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../controls"

Dialog {
    id: dlg
    objectName: "paramCopyItemDlg"
    width: 320
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    title: paramControl.trans_QStr(step === 0 ? "Input new name" : "Copy From")

    property int step: 0
    property var options: []
    property int currentIndex: 0
    property string key: ""
    property string newName: ""
    // Why the typed name was refused; empty while there is nothing to say.
    property string refusal: ""

    function setValue(options, currentIndex, key) {
        dlg.options = options
        dlg.currentIndex = currentIndex
        dlg.key = key
        step = 0
        nameField.text = ""
        refusal = ""
    }

    // Ok or Return: the first step goes on only with a name of two
    // characters or more, the second makes the copy.
    function confirm() {
        if (step === 0 && nameField.text.length < 2) {
            refusal = paramControl.trans_QStr("The name needs at least two characters.")
            nameField.forceActiveFocus()
            return
        }
        accept()
    }

    onOpened: {
        if (step === 0)
            nameField.forceActiveFocus()
        else
            optionBox.forceActiveFocus()
    }

    // The one child of the dialog: the dialog takes its height.
    ColumnLayout {
        width: parent.width
        spacing: 6
        TextField {
            id: nameField
            objectName: "copyNameField"
            Layout.fillWidth: true
            visible: dlg.step === 0
            selectByMouse: true
            onAccepted: dlg.confirm()
            onTextEdited: dlg.refusal = ""
        }
        Label {
            objectName: "copyNameRefusal"
            Layout.fillWidth: true
            visible: dlg.step === 0 && dlg.refusal !== ""
            text: dlg.refusal
            color: "#d03030"
            wrapMode: Text.Wrap
        }
        ComboBox {
            id: optionBox
            objectName: "copyOptionBox"
            Layout.fillWidth: true
            visible: dlg.step === 1
            model: dlg.options
        }
    }
    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.confirm() : dlg.reject()
    }

    // Set while the dialog closes to open again at its second step.
    property bool reopening: false

    onAccepted: {
        if (step === 0) {
            newName = nameField.text
            optionBox.currentIndex = currentIndex
            step = 1
            reopening = true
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
            refusal = ""
        }
    }
}
