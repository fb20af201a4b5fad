// An icon button with a tool tip that stays highlighted while chosen; no
// file uses it at present.
import QtQuick 2.15
import QtQuick.Controls 2.15

Item {
    id: root
    property string btnText: ""
    property string tipText: ""
    property url btnIcon: ""
    property int btnDisply: AbstractButton.TextUnderIcon
    property bool btnFlat: true
    property bool choosed: false
    property color chooseColor: appConfig.btnEnteredColor
    property color hoverColor: appConfig.btnHoverColor
    property color normalColor: mainWnd.bodyColor
    signal clicked()

    Button {
        id: btn
        anchors.centerIn: parent
        width: root.width * 0.8
        height: root.height
        text: root.btnText
        flat: root.btnFlat
        display: root.btnDisply
        icon.source: root.btnIcon
        icon.width: root.btnDisply === AbstractButton.TextUnderIcon ? width / 2
                    : (root.btnDisply === AbstractButton.TextBesideIcon ? height * 0.8 : width - leftPadding - rightPadding)
        icon.height: root.btnDisply === AbstractButton.TextUnderIcon ? width / 2
                     : (root.btnDisply === AbstractButton.TextBesideIcon ? height * 0.8 : height - topPadding - bottomPadding)
        ToolTip.visible: root.tipText !== "" && hovered
        ToolTip.delay: 1200
        ToolTip.timeout: 5000
        ToolTip.text: root.tipText
        background: Rectangle {
            radius: 2
            color: root.choosed ? root.chooseColor : (btn.hovered ? root.hoverColor : root.normalColor)
        }
        onClicked: root.clicked()
    }
}
