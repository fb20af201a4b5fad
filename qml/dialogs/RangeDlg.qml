// The speed and temperature range dialog, made by main.qml (rangeDlg) and
// opened from the layer legend (LayerColors.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "rangeDlg"
    width: 540
    height: 240
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    title: paramControl.trans_QStr("Rang Setting")

    property var colors: []
    property real min: 0
    property real max: 1000
    property alias slider: slider
    property int idx: 2
    property string unit: " mm/s"
    property bool adjusting: false

    function openRange(minimum, maximum, from, to, unitText, index, titleText) {
        min = minimum
        max = maximum
        unit = unitText
        idx = index
        if (titleText !== undefined && titleText !== "")
            title = titleText
        adjusting = true
        slider.from = minimum
        slider.to = maximum
        slider.setValues(from, to)
        adjusting = false
        keepApart(true)
        open()
        slider.forceActiveFocus()
    }

    // A handle that reaches the other goes one step back.
    function keepApart(firstMoved) {
        if (adjusting || slider.second.value - slider.first.value >= slider.stepSize)
            return
        adjusting = true
        if (firstMoved && slider.second.value - slider.stepSize >= slider.from)
            slider.first.value = slider.second.value - slider.stepSize
        else if (slider.first.value + slider.stepSize <= slider.to)
            slider.second.value = slider.first.value + slider.stepSize
        else
            slider.first.value = slider.second.value - slider.stepSize
        adjusting = false
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        RangeSlider {
            id: slider
            objectName: "rangeSlider"
            width: 480
            from: 0
            to: 1000
            stepSize: 5
            snapMode: RangeSlider.SnapAlways
            first.onValueChanged: dlg.keepApart(true)
            second.onValueChanged: dlg.keepApart(false)
            Keys.onPressed: {
                event.accepted = true
                switch (event.key) {
                case Qt.Key_Left: first.value = first.value - stepSize; break
                case Qt.Key_Right: first.value = first.value + stepSize; break
                case Qt.Key_Up: second.value = second.value + stepSize; break
                case Qt.Key_Down: second.value = second.value - stepSize; break
                }
            }
        }
        Label {
            objectName: "rangeText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: slider.first.value.toFixed(1) + dlg.unit + " ~ " + slider.second.value.toFixed(1) + dlg.unit
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }

    onAccepted: {
        var a = Math.round(slider.first.value)
        var b = Math.round(slider.second.value)
        if (idx === 2) {
            layerColors.formatParameters("speedFrom", a)
            layerColors.formatParameters("speedTo", b)
        } else if (idx === 3) {
            layerColors.formatParameters("tempFrom", a)
            layerColors.formatParameters("tempTo", b)
        }
    }
}
