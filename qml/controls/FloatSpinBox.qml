// A number box for reals that counts hundredths. Used by the Z-range dialog
// (params/ParamRangeDlg.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15

SpinBox {
    id: box
    property real realValue: 0
    property real realFrom: 0
    property real realTo: 100
    property real realStepSize: 1
    readonly property real floatValue: value / 100

    from: Math.round(realFrom * 100)
    to: Math.round(realTo * 100)
    stepSize: Math.round(realStepSize * 100)
    editable: true
    // Not a binding: typing in the box must not cut it off from realValue.
    Component.onCompleted: value = Math.round(realValue * 100)
    onRealValueChanged: value = Math.round(realValue * 100)

    validator: RegExpValidator { regExp: /^[-+]?\d{0,6}([.,]\d{0,2})?$/ }
    textFromValue: function(value, locale) { return (value / 100).toFixed(2) }
    valueFromText: function(text, locale) {
        var v = Number(String(text).replace(",", "."))
        return isNaN(v) ? box.value : Math.round(v * 100)
    }

    Connections {
        target: box.contentItem
        ignoreUnknownSignals: true
        function onTextEdited() {
            var v = box.valueFromText(box.contentItem.text, Qt.locale())
            if (v >= box.from && v <= box.to && v !== box.value) {
                box.value = v
                box.valueModified()
            }
        }
    }

    // Keeps typed text inside the range while the box has the focus.
    Timer {
        interval: 600
        repeat: true
        running: box.activeFocus
        onTriggered: {
            var v = box.valueFromText(box.contentItem.text, Qt.locale())
            var c = Math.min(Math.max(v, box.from), box.to)
            if (c !== v) {
                box.value = c
                box.contentItem.text = box.textFromValue(c, Qt.locale())
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: {
            if (!box.activeFocus) {
                wheel.accepted = false
                return
            }
            var notches = Math.round(wheel.angleDelta.y / 120)
            for (var i = 0; i < Math.abs(notches); ++i)
                notches > 0 ? box.increase() : box.decrease()
            if (notches !== 0)
                box.valueModified()
        }
    }
}
