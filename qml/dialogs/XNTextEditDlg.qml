// The text dialog, still a placeholder; made by main.qml (xnTextEditDlg),
// nothing opens it yet.
import QtQuick 2.15

PlaceholderDlg {
    title: paramControl.trans_QStr("Text")
}
