import QtQuick 2.15
import QtQuick.Controls 2.15

// The bottom bar: command box and layer slider.
Rectangle {
    color: mainWnd.bodyColor
    property alias layerSlider: layerSlider
    property alias cmdBox: cmdBox
    property bool sizeFieldVisible: false

    function setCommandList(list) {
        cmdBox.model = list
        cmdBox.editText = ""
    }

    ComboBox {
        id: cmdBox
        objectName: "cmdBox"
        x: 4
        width: 200
        height: parent.height
        editable: true
        model: []
        onAccepted: {
            mainWnd.processCmd(editText)
            editText = ""
        }
    }
    RangeSlider {
        id: layerSlider
        objectName: "layerSlider"
        anchors.left: cmdBox.right
        anchors.right: parent.right
        anchors.margins: 8
        height: parent.height
        from: 0
        to: 100
        first.value: 0
        second.value: 100
    }
}
