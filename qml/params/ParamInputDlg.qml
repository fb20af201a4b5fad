// The number dialog of parameter rows, the support editor and the context
// menus. The box counts scaled units: whole numbers for integers, hundredths
// for reals. Made by main.qml (paramInputDlg) and opened by the parameter
// rows, the support editor and the context menus.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "paramInputDlg"
    width: 320
    height: 240
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay

    property string key: ""
    property bool isInteger: false
    property int unitScale: 1
    property real baseStep: 1
    property var target: null
    property string nextCmd: ""
    readonly property real realValue: spin.value / unitScale
    readonly property alias spinBox: spin

    function setValue(value, min, max, step, key, title, isInteger, target) {
        dlg.key = key
        dlg.title = title
        dlg.isInteger = isInteger
        dlg.target = target === undefined ? null : target
        unitScale = isInteger ? 1 : 100
        baseStep = step
        spin.from = Math.max(Math.round(min * unitScale), -2000000000)
        spin.to = Math.min(Math.round(max * unitScale), 2000000000)
        spin.value = Math.round(value * unitScale)
        spin.contentItem.selectAll()
        spin.contentItem.forceActiveFocus()
    }
    function setNextCmd(cmd) {
        nextCmd = cmd
    }

    // The step follows the value shown.
    function stepFor(scaled) {
        var v = scaled / unitScale
        var s
        if (isInteger)
            s = v > 100 ? 10 : v > 50 ? 5 : v > 20 ? 2 : baseStep
        else {
            v += 0.05
            s = v > 100 ? 10 : v > 50 ? 5 : v > 20 ? 2 : v > 10 ? 1 : v > 5 ? 0.5 : baseStep
        }
        return Math.max(1, Math.round(s * unitScale))
    }

    onOpened: {
        spin.contentItem.selectAll()
        spin.contentItem.forceActiveFocus()
    }
    onClosed: nextCmd = ""

    SpinBox {
        id: spin
        objectName: "paramInputSpin"
        anchors.centerIn: parent
        width: 200
        editable: true
        wheelEnabled: true
        from: -2000000000
        to: 2000000000
        stepSize: dlg.stepFor(value)
        validator: RegExpValidator { regExp: /^[-+]?\d{0,6}([.,]\d{0,2})?$/ }
        textFromValue: function(value, locale) {
            return dlg.isInteger ? String(value) : (value / 100).toFixed(2)
        }
        valueFromText: function(text, locale) {
            var v = Number(String(text).replace(",", "."))
            return isNaN(v) ? spin.value : Math.round(v * dlg.unitScale)
        }
        Keys.onReturnPressed: dlg.accept()
        Keys.onEnterPressed: dlg.accept()

        Timer {
            interval: 600
            repeat: true
            running: spin.activeFocus || spin.contentItem.activeFocus
            onTriggered: {
                var v = spin.valueFromText(spin.contentItem.text, Qt.locale())
                if (v > spin.to) {
                    spin.value = spin.to
                    spin.contentItem.text = spin.textFromValue(spin.to, Qt.locale())
                }
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }

    onAccepted: {
        // The typed text counts even when the box has not taken it yet.
        var v = spin.valueFromText(spin.contentItem.text, Qt.locale())
        v = Math.min(Math.max(v, spin.from), spin.to)
        spin.value = v
        var value = v / unitScale
        if (nextCmd.length > 1)
            mainWnd.processQueuedCmd(nextCmd + " " + value)
        else if (target)
            target.receiveData(value)
        else if (isInteger)
            paramControl.setItemIntValue(key, value)
        else
            paramControl.setItemDoubleValue(key, value.toFixed(2))
    }
}
