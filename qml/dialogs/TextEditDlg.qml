import QtQuick 2.15

PlaceholderDlg {
    title: paramControl.trans_QStr("Text edit")
}
