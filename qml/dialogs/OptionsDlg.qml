// The Options dialog, still a placeholder; made by main.qml (optionsDlg),
// nothing opens it yet.
import QtQuick 2.15

PlaceholderDlg {
    title: paramControl.trans_QStr("Options")
}
