// Sizes to scale the selection to. It applies nothing: scaling to a size is
// done with the bottom bar's size fields. Made by main.qml (scaleToDlg) and
// opened by holding a scale button of the transform panel (TransModel.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../controls"

Dialog {
    id: dlg
    objectName: "scaleToDlg"

    function tr(text) { return paramControl.trans_QStr(text) }

    title: tr("Scale to:")
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: 380

    contentItem: ColumnLayout {
        RowLayout {
            Repeater {
                model: ["X", "Y", "Z"]
                RowLayout {
                    Label { text: modelData + ":" }
                    TextField {
                        objectName: "scaleTo" + modelData
                        Layout.preferredWidth: 80
                        selectByMouse: true
                        onAccepted: paramControl.qml_Debug("scale to " + modelData + " " + text)
                    }
                }
            }
        }
        CheckBox {
            objectName: "scaleToUniform"
            text: dlg.tr("uniform")
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: dlg.close()
    }
}
