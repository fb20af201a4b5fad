// Shape of a relief wrapped round a ring: the angle it spans, its height and
// its depth. Made by ImageTextureDlg.qml.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

RowLayout {
    id: block
    readonly property alias dAngle: angleField.text
    readonly property alias dHeight: heightField.text
    readonly property alias dDepth: depthField.text
    property int rowHeight: 34

    function tr(text) { return paramControl.trans_QStr(text) }

    Label { text: block.tr("Angle") + ":" }
    TextField {
        id: angleField
        objectName: "imgRingAngle"
        Layout.preferredWidth: 60
        Layout.preferredHeight: block.rowHeight + 6
        text: "90"
        selectByMouse: true
        validator: IntValidator { bottom: 1; top: 360 }
    }
    Label { text: block.tr("Height") + ":" }
    TextField {
        id: heightField
        objectName: "imgRingHeight"
        Layout.preferredWidth: 60
        Layout.preferredHeight: block.rowHeight + 6
        text: "50"
        selectByMouse: true
        validator: DoubleValidator {
            bottom: 0
            top: 1000
            notation: DoubleValidator.StandardNotation
            locale: "C"
        }
    }
    Label { text: block.tr("Depth") + ":" }
    TextField {
        id: depthField
        objectName: "imgRingDepth"
        Layout.preferredWidth: 60
        Layout.preferredHeight: block.rowHeight + 6
        text: "1"
        selectByMouse: true
        validator: DoubleValidator {
            bottom: 0
            top: 100
            notation: DoubleValidator.StandardNotation
            locale: "C"
        }
    }
}
