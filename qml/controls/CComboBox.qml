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
            id: shown
            anchors.verticalCenter: parent.verticalCenter
            text: box.displayText
            elide: Text.ElideRight
            width: box.width - 40
        }
    }
    // A choice cut short in a narrow box shows whole in the tool tip.
    ToolTip.visible: hovered && shown.truncated && !popup.visible
    ToolTip.delay: 800
    ToolTip.text: displayText
    readonly property int rowHeight: 40
    delegate: ItemDelegate {
        width: box.popup.availableWidth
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
    // The widest entry's text (with the picture before it), for the list's
    // width.
    TextMetrics {
        id: entryMetrics
    }
    function widestEntry() {
        var w = 0
        for (var i = 0; i < count; ++i) {
            entryMetrics.text = textAt(i)
            w = Math.max(w, entryMetrics.advanceWidth)
        }
        return Math.ceil(w) + 16 + 4 + 2 * 16
    }
    Connections {
        target: box.popup
        function onAboutToShow() {
            var win = box.Window.window
            if (!win)
                return
            PopupFit.fit(box, box.count, box.rowHeight, win.height, box.height, 12)
            // The list as wide as its widest entry (the box's entries are
            // wider than the boxes of a narrow bar: "Printer Manage" at 800
            // pixels), inside the window.
            var w = Math.min(Math.max(box.width, box.widestEntry() + box.popup.leftPadding + box.popup.rightPadding),
                             win.width - 24)
            var left = box.mapToItem(null, 0, 0).x
            box.popup.width = w
            box.popup.x = Math.min(0, win.width - 12 - left - w)
        }
    }
}
