import QtQuick 2.15

// The support editor panel.
Rectangle {
    width: 400
    height: 400
    color: mainWnd.bodyColor
    property int nCurSup: 0
    property int nTotalSup: 1
    property alias supListModel: supListModel
    property alias supListView: supListView
    ListModel { id: supListModel }
    ListView {
        id: supListView
        anchors.fill: parent
        model: supListModel
        delegate: Item {}
    }
}
