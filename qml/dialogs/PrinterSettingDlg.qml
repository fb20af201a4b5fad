// The printer settings dialog, still a placeholder; made by main.qml
// (printerSettingDlg), nothing opens it yet.
import QtQuick 2.15

PlaceholderDlg {
    title: paramControl.trans_QStr("Printer settings")
}
