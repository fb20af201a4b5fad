// The model list of the left bar: the general settings row over one row per
// entity of the window's model list. It owns the Z-range dialog of the
// sub-configurations. Made by main.qml (modelTreeView); it takes turns with
// the parameter editor (params/ParamTree.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../params"

Rectangle {
    id: tree
    color: mainWnd.bodyColor
    property alias paramRangeDlg: paramRangeDlg
    property alias listView: list

    function tr(text) { return paramControl.trans_QStr(text) }

    // The wheel over the panel stays with it: a list at its end lets the
    // wheel through, and it would go on to the 3D view under the panel and
    // zoom it. Clicks pass on as before.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: wheel.accepted = true
    }

    Row {
        id: generalRow
        objectName: "generalRow"
        x: 8
        y: 6
        height: 32
        spacing: 6
        enabled: paramControl.editMode === 0
        ToolButton {
            id: generalSettings
            objectName: "generalSettings"
            width: 32
            height: 32
            padding: 4
            icon.source: "qrc:///res/image/setting.png"
            icon.width: 22
            icon.height: 22
            icon.color: "transparent"
            onClicked: {
                paramControl.setCurConfig(-1, -1)
                tree.visible = !tree.visible
            }
        }
        Button {
            id: generalConfig
            objectName: "generalConfig"
            width: 240
            height: 32
            topInset: 0
            bottomInset: 0
            flat: true
            text: appConfig.curGeneralConfig
            font.bold: true
            font.capitalization: Font.Capitalize
            ToolTip.visible: hovered
            ToolTip.delay: 1000
            ToolTip.text: tree.tr("Select general settings")
            onClicked: configManageDlg.open()
        }
    }

    ListView {
        id: list
        objectName: "modelListView"
        x: 8
        anchors.top: generalRow.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: 284
        spacing: 10
        clip: true
        model: modelList
        delegate: ModelItem {}
        ScrollIndicator.vertical: ScrollIndicator {}
    }

    ParamRangeDlg {
        id: paramRangeDlg
    }
}
