// A dialog whose contents are still to come: a titled, modal box that
// opens and closes like the real one. The base of OptionsDlg,
// PrinterSettingDlg, TextEditDlg and XNTextEditDlg.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 360
    height: 200
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    standardButtons: Dialog.Close
    Label {
        anchors.centerIn: parent
        text: paramControl.trans_QStr("Not available yet")
    }
}
