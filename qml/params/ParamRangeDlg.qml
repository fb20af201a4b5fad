// The Z range of a sub-configuration: a vertical range slider over a
// millimetre gauge, with number boxes for both bounds. While it is open the
// two cutting planes show the range in the 3D view. Made by ModelTree.qml
// (paramRangeDlg) and opened by main.qml on the core's "subcfg" UI command.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Popup {
    id: dlg
    objectName: "paramRangeDlg"
    modal: false
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    // Placed in the window's coordinates, not in those of the model list
    // that makes it (below the top bar).
    parent: Overlay.overlay
    x: 310
    y: Math.max(0, Math.round((mainWnd.height - height) / 2))
    width: 260
    height: gaugeHeight + 190
    padding: 6

    property string title: ""
    property int entityID: -1
    property int subID: -1
    // 500 high where the window has the room; in a lower window the gauge
    // gives up the difference, so the boxes and buttons under it stay
    // inside the window (12 pixels clear of its edges).
    readonly property int gaugeHeight: Math.max(100, Math.min(500, mainWnd.height - 190 - 24))
    property real tickStep: 2
    property int segments: 1
    readonly property real gaugeTo: slider.to
    readonly property real gaugeFrom: slider.to - segments * tickStep
    readonly property alias slider: slider
    readonly property alias lowerBox: lowerBox
    readonly property alias upperBox: upperBox

    function planeLine(show, plane, value) {
        return "showplane " + show + " " + entityID + " " + plane + " " + Math.round(value * 100)
    }

    function setValue(entityID, subID, title, minRange, maxRange, curMin, curMax) {
        dlg.entityID = entityID
        dlg.subID = subID
        dlg.title = title
        var lo = Math.floor(minRange)
        var hi = Math.ceil(maxRange)
        slider.from = lo
        slider.to = hi
        // Both handles move twice so that both change notifications fire.
        slider.first.value = curMin - 1
        slider.second.value = curMax + 1
        slider.first.value = curMin
        slider.second.value = curMax
        var range = hi - lo
        tickStep = range > 50 ? 10 * Math.floor(range / 100 + 1) : (range > 20 ? 5 : 2)
        segments = Math.max(1, Math.ceil(range / tickStep))
    }

    onOpened: {
        mainWnd.processCmd(planeLine(1, 0, slider.first.value))
        mainWnd.processCmd(planeLine(1, 1, slider.second.value))
        slider.forceActiveFocus()
    }
    onClosed: {
        mainWnd.processCmd(planeLine(0, 0, slider.first.value))
        mainWnd.processCmd(planeLine(0, 1, slider.second.value))
    }

    Label {
        id: titleLabel
        objectName: "rangeTitle"
        width: parent.width
        text: dlg.title
        font.bold: true
        elide: Text.ElideRight
    }
    FloatSpinBox {
        id: upperBox
        objectName: "rangeUpper"
        anchors.top: titleLabel.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: 160
        realStepSize: 0.1
        realFrom: slider.first.value
        realTo: slider.to
        realValue: slider.second.value
        onValueModified: slider.second.value = floatValue
    }
    Item {
        id: gaugeArea
        anchors.top: upperBox.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: 160
        height: dlg.gaugeHeight
        // The gauge: one tick and label per step, top is the range's top.
        Repeater {
            model: dlg.segments + 1
            Item {
                y: dlg.gaugeHeight * index / dlg.segments
                width: gaugeArea.width
                Rectangle { x: 70; width: 14; height: 1; color: "grey" }
                Text {
                    x: 88
                    y: -height / 2
                    font.pixelSize: 10
                    text: (dlg.gaugeTo - index * dlg.tickStep).toFixed(0)
                }
            }
        }
        RangeSlider {
            id: slider
            objectName: "rangeSlider"
            x: 20
            width: 40
            height: dlg.gaugeHeight * (slider.to - slider.from) / Math.max(1e-9, dlg.segments * dlg.tickStep)
            orientation: Qt.Vertical
            stepSize: 0.5
            snapMode: RangeSlider.NoSnap
            focusPolicy: Qt.StrongFocus
            first.onValueChanged: {
                if (dlg.opened)
                    mainWnd.processCmd(dlg.planeLine(1, 0, first.value))
            }
            second.onValueChanged: {
                if (dlg.opened)
                    mainWnd.processCmd(dlg.planeLine(1, 1, second.value))
            }
            Keys.onLeftPressed: first.value = Math.max(from, first.value - stepSize)
            Keys.onRightPressed: first.value = Math.min(second.value, first.value + stepSize)
            Keys.onUpPressed: second.value = Math.min(to, second.value + stepSize)
            Keys.onDownPressed: second.value = Math.max(first.value, second.value - stepSize)
        }
    }
    FloatSpinBox {
        id: lowerBox
        objectName: "rangeLower"
        anchors.top: gaugeArea.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: 160
        realStepSize: 0.1
        realFrom: slider.from
        realTo: slider.second.value
        realValue: slider.first.value
        onValueModified: slider.first.value = floatValue
    }
    FooterButtonBox {
        anchors.top: lowerBox.bottom
        anchors.right: parent.right
        bottomPadding: 0
        topPadding: 0
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: {
            if (index === 1)
                mainWnd.processCmd("subcfgrange " + dlg.entityID + " " + dlg.subID + " "
                                   + lowerBox.floatValue + " " + upperBox.floatValue)
            dlg.close()
        }
    }
}
