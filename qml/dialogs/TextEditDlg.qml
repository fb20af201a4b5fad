// The text edit dialog, still a placeholder; made by main.qml
// (textEditDlg), nothing opens it yet.
import QtQuick 2.15

PlaceholderDlg {
    title: paramControl.trans_QStr("Text edit")
}
