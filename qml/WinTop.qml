// The top bar beside the file menu: the printer and material header and the
// account buttons. Made by main.qml (topBar); it holds HeaderParam.qml and
// the button that opens the account dialog.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: winTop
    objectName: "winTop"
    color: mainWnd.bodyColor
    property alias headerParam: headerParam

    HeaderParam {
        id: headerParam
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: buttons.left
    }

    Row {
        id: buttons
        anchors.right: parent.right
        height: parent.height
        Repeater {
            model: [
                {"name": QT_TR_NOOP("Account"), "icon": "Account_main.png", "on": true},
                {"name": QT_TR_NOOP("Help"), "icon": "help_doc.png", "on": false},
                {"name": QT_TR_NOOP("Skin"), "icon": "display.png", "on": false},
                {"name": QT_TR_NOOP("Feedback"), "icon": "upload.png", "on": false},
                {"name": QT_TR_NOOP("Setting"), "icon": "setting.png", "on": false}
            ]
            delegate: Button {
                objectName: "top" + modelData.name
                width: winTop.height
                height: winTop.height
                padding: 0
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                flat: true
                enabled: modelData.on
                opacity: enabled ? 1.0 : 0.35
                display: AbstractButton.IconOnly
                icon.source: "qrc:///res/image/" + modelData.icon
                icon.width: winTop.height * 0.6
                icon.height: winTop.height * 0.6
                icon.color: "transparent"
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.timeout: 5000
                ToolTip.text: paramControl.trans_QStr(modelData.name)
                onClicked: if (modelData.name === "Account") mainWnd.openSubView(accountView)
            }
        }
    }
}
