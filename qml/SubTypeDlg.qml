import QtQuick 2.15

PlaceholderDlg {
    property var typeList: []
    property int girdColumns: 3
    property int btnSize: 80
    property bool sampleImg: true
}
