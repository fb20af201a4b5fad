// The combo box of the top bar's settings, with a picture before the text;
// used by HeaderParam.qml.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15
import "PopupFit.js" as PopupFit

ComboBox {
    id: box
    property color bgColor: "lightpink"
    property string prefixImg: "qrc:///res/image/device.png"
    textRole: "txt"

    background: Rectangle {
        color: box.bgColor
        opacity: box.enabled ? 1.0 : 0.55
        radius: 2
    }
    contentItem: Row {
        leftPadding: 4
        spacing: 4
        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: box.prefixImg
            width: 12
            height: 12
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: box.displayText
            elide: Text.ElideRight
            width: box.width - 40
        }
    }
    readonly property int rowHeight: 40
    delegate: ItemDelegate {
        width: box.width
        height: box.rowHeight
        highlighted: box.highlightedIndex === index
        readonly property var row: box.model && box.model.get ? box.model.get(index) : modelData
        background: Rectangle {
            color: parent.hovered ? "mediumturquoise"
                                  : (row && row.ntype === 1 ? "white" : (row && row.ntype === 0 ? "gainsboro" : "WhiteSmoke"))
        }
        contentItem: Row {
            spacing: 4
            Image {
                anchors.verticalCenter: parent.verticalCenter
                visible: row && row.ntype === 0
                source: row && row.ntype === 0 && row.img ? "qrc:///res/image/" + row.img + ".png" : ""
                width: 16
                height: 16
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row ? row.txt : ""
                color: index === box.currentIndex ? box.Material.accent : "black"
            }
        }
    }
    popup.y: height
    Connections {
        target: box.popup
        function onAboutToShow() {
            if (box.Window.window)
                PopupFit.fit(box, box.count, box.rowHeight, box.Window.window.height, box.height, 12)
        }
    }
}
