// The warnings that stand for the models and print tasks of the window (a
// part of a model that prints nothing, say), each whole and wrapped to the
// bar's width, the model's name first. The bar grows up to maxHeight; past
// it the first warnings show and the rest scroll. A click on a warning's
// line asks to select the model or print task it speaks of; a warning that
// names a setting offers the way there; the close button, always at the
// bar's top right, puts them all away. The wheel over the bar scrolls it,
// never the 3D view under it. Made by main.qml (warningBar) over
// modelTree.warnings.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: bar
    // Maps with "text", "model", "entityID" and "setting" (see CModelTree).
    property var warnings: []
    // The tallest the bar grows; main.qml keeps it clear of the top bar.
    property real maxHeight: 160

    // The user asks for the setting a warning names, for the model or print
    // task it speaks of, or puts the bar away.
    signal showSetting(string key, int entityID)
    signal selectEntity(int entityID)
    signal dismissed()

    function tr(text) { return paramControl.trans_QStr(text) }

    height: Math.min(warningColumn.height + 12, maxHeight)
    color: "#fff3d4"
    border.color: "#d9951e"
    radius: 3

    // The wheel over the bar is the bar's: at either end of its list, and
    // when it has nothing to scroll, the wheel does not reach the view
    // under it (which would zoom).
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: wheel.accepted = true
    }

    Rectangle {
        id: warningMark
        x: 8
        y: 7
        width: 18
        height: 18
        radius: 9
        color: "#d9951e"
        Text {
            anchors.centerIn: parent
            text: "!"
            color: "white"
            font.bold: true
            font.pixelSize: 13
        }
    }
    Flickable {
        id: warningView
        objectName: "warningView"
        x: warningMark.x + warningMark.width + 8
        y: 6
        width: closeButton.x - x - 4
        height: bar.height - 12
        contentWidth: width
        contentHeight: warningColumn.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        readonly property bool scrolls: contentHeight > height + 1
        interactive: scrolls
        ScrollBar.vertical: ScrollBar {
            objectName: "warningScroll"
            visible: warningView.scrolls
            policy: ScrollBar.AlwaysOn
            contentItem: Rectangle {
                implicitWidth: 6
                radius: 3
                color: "#d9951e"
            }
        }
        Column {
            id: warningColumn
            // Room for the scroll bar, whether it shows or not.
            width: warningView.width - 12
            spacing: 4
            Repeater {
                model: bar.warnings
                Column {
                    width: warningColumn.width
                    spacing: 2
                    Text {
                        objectName: "warningText"
                        width: parent.width
                        text: modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: "#4a3000"
                        font.pixelSize: 13
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: bar.selectEntity(modelData.entityID)
                        }
                    }
                    Text {
                        objectName: "warningSettingLink"
                        visible: modelData.setting !== ""
                        text: bar.tr("Show \"%1\" in the settings").arg(bar.tr(modelData.setting))
                        textFormat: Text.PlainText
                        color: "#1a5fb4"
                        font.pixelSize: 13
                        font.underline: true
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -3
                            cursorShape: Qt.PointingHandCursor
                            onClicked: bar.showSetting(modelData.setting, modelData.entityID)
                        }
                    }
                }
            }
        }
    }
    Text {
        id: closeButton
        objectName: "closeWarnings"
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 4
        text: "\u00d7"
        color: "#4a3000"
        font.pixelSize: 18
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            cursorShape: Qt.PointingHandCursor
            onClicked: bar.dismissed()
        }
    }
}
