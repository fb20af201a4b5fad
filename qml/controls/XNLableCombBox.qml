// A labelled combo box with an optional "@" button; no file uses it at
// present.
import QtQuick 2.15
import QtQuick.Controls 2.15

Item {
    id: root
    height: 40
    property alias strText: label.text
    property alias model: combo.model
    property alias currentIndex: combo.currentIndex
    property alias bRightButton: atButton.visible
    property alias target: combo.target
    property alias comBox: combo
    property alias fontBold: label.font.bold
    property alias fontSize: label.font.pixelSize
    signal clickSetting()

    Text {
        id: label
        width: root.width * 0.3
        height: root.height
        font.bold: true
        font.pixelSize: appConfig.bodyFontSize
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    XNComboBox {
        id: combo
        anchors.left: label.right
        width: root.width * (atButton.visible ? 0.6 : 0.7)
        height: root.height
    }
    XNTextButton {
        id: atButton
        anchors.left: combo.right
        width: root.width * 0.1
        height: root.height
        btnText: "@"
        onClicked: root.clickSetting()
    }
}
