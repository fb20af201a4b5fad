import QtQuick 2.15
import QtQuick.Controls 2.15

// The printer panel.
Rectangle {
    width: 400
    height: 300
    color: mainWnd.bodyColor
    property int nChecked: 0
    property alias printConfirm: printConfirm
    property alias modelListView: modelListView
    function checkSelection() {
    }
    ListView {
        id: modelListView
        anchors.fill: parent
        model: printViewModelList
        delegate: Item {}
    }
    Button {
        id: printConfirm
        anchors.bottom: parent.bottom
        text: mainWnd.tr("Print")
        enabled: false
    }
}
