// Offered after a model file was added on a printer with two nozzles: add a
// sub-model for the second extruder, or a relief image. Made by main.qml
// (printGuideDlg) and opened when a model file is added in simple mode with
// more than one nozzle.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "printGuideDlg"

    modal: true
    // Closed by Escape, never by a click outside it.
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: 380
    title: tr("Add a Model for extruder2")

    function tr(text) { return paramControl.trans_QStr(text) }

    function addSubModel() {
        var id = paramControl.getSelectedID()
        if (id !== 0) {
            var desc = {"version": 100, "parent": id, "subType": 10, "subTypeName": "Extruder 2"}
            mainWnd.processCmd("addsubmodel " + JSON.stringify(desc))
        }
        dlg.close()
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 40
        Button {
            objectName: "guideAddSubModel"
            width: 100
            height: 100
            icon.source: "qrc:///res/image/add-stl.png"
            icon.width: 64
            icon.height: 64
            icon.color: "transparent"
            display: AbstractButton.IconOnly
            ToolTip.visible: hovered
            ToolTip.delay: 1000
            ToolTip.timeout: 5000
            ToolTip.text: dlg.tr("Add submodel for dual nozzle printing")
            onClicked: dlg.addSubModel()
        }
        Button {
            objectName: "guideAddImage"
            width: 100
            height: 100
            icon.source: "qrc:///res/image/add-image.png"
            icon.width: 64
            icon.height: 64
            icon.color: "transparent"
            display: AbstractButton.IconOnly
            ToolTip.visible: hovered
            ToolTip.delay: 1000
            ToolTip.timeout: 5000
            ToolTip.text: dlg.tr("Add images to the model")
            onClicked: {
                mainWnd.processCmd("imgture")
                dlg.close()
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Close")]
        onClicked: dlg.close()
    }
}
