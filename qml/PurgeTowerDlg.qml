import QtQuick 2.15

PlaceholderDlg {
    title: paramControl.trans_QStr("Purge Tower")
    property int parentID: -1
    property int towerType: 0
    property real towerSize: 0
    property real towerHeight: 0
    property int bFoot: 0
}
