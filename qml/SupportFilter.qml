import QtQuick 2.15

PlaceholderDlg {
    title: paramControl.trans_QStr("Filter")
    property var supFilterList: []
    property int nCurSup: 0
    property int nFilterSup: 0
}
