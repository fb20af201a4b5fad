// Size of a flat relief: width, height and depth in mm; with a uniform ratio
// the height follows the picture. Made by ImageTextureDlg.qml.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

RowLayout {
    id: block
    readonly property alias xSize: widthField.text
    readonly property alias ySize: heightField.text
    readonly property alias zSize: depthField.text
    readonly property alias uniRatio: uniform.checked
    property int rowHeight: 34

    function tr(text) { return paramControl.trans_QStr(text) }

    DoubleValidator {
        id: sizeRange
        bottom: 1
        top: 1000
        notation: DoubleValidator.StandardNotation
        locale: "C"
    }
    Label { text: block.tr("Size") + " (W*H*D mm):" }
    TextField {
        id: widthField
        objectName: "imgXSize"
        Layout.preferredWidth: 60
        Layout.preferredHeight: block.rowHeight + 6
        text: "50"
        selectByMouse: true
        validator: sizeRange
    }
    TextField {
        id: heightField
        objectName: "imgYSize"
        Layout.preferredWidth: 60
        Layout.preferredHeight: block.rowHeight + 6
        text: "100"
        enabled: !uniform.checked
        selectByMouse: true
        validator: sizeRange
    }
    TextField {
        id: depthField
        objectName: "imgZSize"
        Layout.preferredWidth: 60
        Layout.preferredHeight: block.rowHeight + 6
        text: "1"
        selectByMouse: true
        validator: sizeRange
    }
    CheckBox {
        id: uniform
        objectName: "imgUniRatio"
        Layout.preferredHeight: block.rowHeight
        text: block.tr("Uniform ratio")
        checked: true
    }
}
