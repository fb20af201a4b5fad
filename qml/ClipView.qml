// The clip panel: one vertical slider and one plane button per axis, and a
// text button showing the last position. Made by MainToolBar.qml and shown by
// its ClipView button.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: clipPanel
    objectName: "clipView"
    property var clipList: [
        {"text": "X", "cmd": "clip", "axis": "x", "min": 0, "max": 100},
        {"text": "Y", "cmd": "clip", "axis": "y", "min": 0, "max": 100},
        {"text": "Z", "cmd": "clip", "axis": "z", "min": 0, "max": 100}
    ]
    property int btnSize: 36
    property int sliderHeight: 200
    // Plane state per axis: 0 off, 1 on, 2 on with the other side kept.
    property var planeStates: [1, 0, 0]
    property string lastText: ""
    property bool building: false

    width: 3 * (btnSize + 4) + 8
    height: column.height + 8
    radius: 4
    color: appConfig.backGroundColor

    onClipListChanged: rebuild()
    onVisibleChanged: mainWnd.bShowPrompt = !visible

    function fmt(v) {
        return Number(v).toFixed(2)
    }

    // Every slider to the middle of its range, the X plane on and the
    // others off.
    function rebuild() {
        if (repeater.count < 3)
            return
        building = true
        var i
        for (i = 0; i < 3; ++i) {
            var e = clipList[i]
            var s = repeater.itemAt(i).slider
            s.from = e.min
            s.to = e.max
            s.value = (e.min + e.max) / 2
        }
        building = false
        for (i = 0; i < 3; ++i)
            mainWnd.processCmd(clipList[i].cmd + " " + clipList[i].axis + " "
                               + fmt(repeater.itemAt(i).slider.value))
        planeStates = [1, 0, 0]
        mainWnd.processCmd(clipList[0].cmd + " " + clipList[0].text + " on")
        mainWnd.processCmd(clipList[1].cmd + " " + clipList[1].text + " off")
        mainWnd.processCmd(clipList[2].cmd + " " + clipList[2].text + " off")
        lastText = ""
    }

    function turn(i) {
        var st = planeStates.slice()
        st[i] = (st[i] + 1) % 3
        planeStates = st
        mainWnd.processCmd(clipList[i].cmd + " " + clipList[i].axis + " turn")
    }

    function moved(i, value) {
        if (building)
            return
        mainWnd.processCmd(clipList[i].cmd + " " + clipList[i].axis + " " + fmt(value))
        lastText = clipList[i].axis + ": " + fmt(value)
    }

    // Clicks and wheel turns over the panel do not reach the view.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Column {
        id: column
        x: 4
        y: 4
        spacing: 4
        Row {
            spacing: 4
            Repeater {
                id: repeater
                model: 3
                onCountChanged: if (count === 3) clipPanel.rebuild()
                delegate: Column {
                    id: cell
                    spacing: 2
                    property alias slider: slider
                    readonly property int planeState: clipPanel.planeStates[index]
                    Slider {
                        id: slider
                        objectName: "clipSlider" + clipPanel.clipList[index].text
                        orientation: Qt.Vertical
                        width: clipPanel.btnSize
                        height: clipPanel.sliderHeight
                        stepSize: 0.1
                        enabled: cell.planeState !== 0
                        onValueChanged: clipPanel.moved(index, value)
                        background: Item {
                            x: slider.leftPadding + slider.availableWidth / 2 - 2
                            y: slider.topPadding
                            width: 4
                            height: slider.availableHeight
                            readonly property real handleY: slider.visualPosition * (height - slider.handle.height)
                                                            + slider.handle.height / 2
                            Rectangle {
                                anchors.fill: parent
                                radius: 2
                                color: "#c0c0c0"
                            }
                            Rectangle {
                                visible: cell.planeState !== 0
                                width: parent.width
                                radius: 2
                                y: cell.planeState === 1 ? parent.handleY : 0
                                height: cell.planeState === 1 ? parent.height - parent.handleY : parent.handleY
                                color: appConfig.btnEnteredColor
                            }
                        }
                    }
                    Button {
                        objectName: "clipBtn" + clipPanel.clipList[index].text
                        width: clipPanel.btnSize
                        height: clipPanel.btnSize
                        padding: 0
                        topInset: 0
                        bottomInset: 0
                        flat: true
                        text: clipPanel.clipList[index].text
                        background: Rectangle {
                            radius: 3
                            color: cell.planeState === 0 ? "transparent"
                                   : cell.planeState === 1 ? appConfig.btnEnteredColor : appConfig.btnHoverColor
                            opacity: cell.planeState === 2 ? 0.6 : 1.0
                        }
                        onClicked: clipPanel.turn(index)
                    }
                }
            }
        }
        Button {
            objectName: "clipText"
            width: 3 * (clipPanel.btnSize + 4) - 4
            height: 28
            topInset: 0
            bottomInset: 0
            flat: true
            font.pixelSize: 12
            text: clipPanel.lastText
        }
    }
}
