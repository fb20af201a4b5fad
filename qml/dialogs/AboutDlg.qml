// The About box, made by main.qml (aboutDlg) and opened by the About entry
// of the native menu bar (NativeMenuBar.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "aboutDlg"
    title: paramControl.trans_QStr("About") + " " + Qt.application.name
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: 360
    Column {
        width: parent.width
        spacing: 6
        Label { text: Qt.application.name + " " + Qt.application.version; font.bold: true }
        Label { text: paramControl.trans_QStr("Build") + ": " + appConfig.buildData }
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Copyright \u00a9 Quillmar. All rights reserved."
        }
    }
    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Ok")]
        onClicked: dlg.close()
    }
}
