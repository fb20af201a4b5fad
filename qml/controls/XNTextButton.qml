// A flat text button that stays highlighted while chosen; used by
// XNLableCombBox.qml.
import QtQuick 2.15
import QtQuick.Controls 2.15

Item {
    id: root
    width: 40
    height: 40
    property string btnText: ""
    property bool choosed: false
    property bool bHoverColor: true
    property color chooseColor: appConfig.btnEnteredColor
    property color hoverColor: "transparent"
    property color normaColor: mainWnd.bodyColor
    signal clicked(string text)

    Component.onCompleted: {
        var c = appConfig.btnHoverColor
        hoverColor = Qt.rgba(c.r, c.g, c.b, c.a * 0.3)
    }

    Button {
        id: btn
        anchors.fill: parent
        flat: true
        text: root.btnText
        font.pixelSize: appConfig.bodyFontSize
        background: Rectangle {
            radius: 5
            color: root.choosed ? root.chooseColor : (btn.hovered && root.bHoverColor ? root.hoverColor : root.normaColor)
        }
        onClicked: root.clicked(root.btnText)
    }
}
