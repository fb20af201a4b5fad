// Settings of a model's purge tower: its shape, edge size and foot. The
// window fills the properties from the core's "purgetower" request. Made by
// main.qml (purgeTowerDlg) and opened on the core's "purgetower" JSON UI
// command.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../controls"

Dialog {
    id: dlg
    property int parentID: 0
    property int towerType: 0
    property real towerHeight: 100
    property real towerSize: minSize
    property bool bFoot: false
    readonly property int minSize: 6
    readonly property int maxSize: 50

    function tr(text) { return paramControl.trans_QStr(text) }

    // The tower as the "addsubmodel" command reads it.
    function towerJson() {
        // Typed text counts even when the box has not taken it yet.
        var size = sizeBox.valueFromText(sizeBox.contentItem.text, Qt.locale())
        // The top face keeps at least 6 mm.
        var topScale = Math.min(1.0, (size * 0.3 + 6) / size)
        var foot = bFoot ? size : 0
        var o = {"version": 100, "cmd": "addpurgetower", "parent": parentID, "subType": 14,
                 "subTypeName": "Purge Tower"}
        if (towerType === 0) {
            o["baseTypeName"] = "L Purge Tower"
            o["baseType"] = 13
            o["p0"] = 2 * size
            o["p1"] = 3 * size
            o["p2"] = size
            o["p3"] = size
            o["p4"] = towerHeight
            o["p5"] = topScale
            o["p6"] = 1.5 * foot
        } else {
            o["baseTypeName"] = "Hexagon Purge Tower"
            o["baseType"] = 14
            o["p0"] = size
            o["p1"] = towerHeight
            o["p2"] = topScale
            o["p3"] = foot
        }
        return JSON.stringify(o)
    }

    title: tr("Purge tower setting")
    width: 480
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay

    // The controls show what the window set before opening.
    onAboutToShow: {
        lShape.checked = towerType === 0
        hexagon.checked = towerType !== 0
        sizeBox.value = Math.round(towerSize)
        foot.checked = bFoot
    }

    contentItem: ColumnLayout {
        spacing: 8
        RowLayout {
            RadioButton {
                id: lShape
                objectName: "towerLShape"
                text: dlg.tr("L Shape")
                checked: true
                onToggled: if (checked) dlg.towerType = 0
            }
            RadioButton {
                id: hexagon
                objectName: "towerHexagon"
                text: dlg.tr("Hexagon")
                onToggled: if (checked) dlg.towerType = 1
            }
        }
        RowLayout {
            Label { text: dlg.tr("Edgd Size/Width") + ":" }
            SpinBox {
                id: sizeBox
                objectName: "towerSize"
                from: dlg.minSize
                to: dlg.maxSize
                stepSize: 2
                editable: true
                wheelEnabled: true
                validator: RegExpValidator { regExp: /^\d{0,2}(mm?)?$/ }
                textFromValue: function(value, locale) { return value + "mm" }
                valueFromText: function(text, locale) {
                    var v = parseInt(text)
                    return isNaN(v) ? sizeBox.value : Math.max(sizeBox.from, Math.min(sizeBox.to, v))
                }
                onValueModified: dlg.towerSize = value
            }
        }
        CheckBox {
            id: foot
            objectName: "towerFoot"
            text: dlg.tr("Foot")
            onToggled: dlg.bFoot = checked
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }

    onAccepted: mainWnd.processQueuedCmd("addsubmodel " + towerJson())
}
