// The print panel: the models and print results with a check box each, the
// number of copies and the button that hands the print job over. Made by
// main.qml (printEditor) and shown by the tool bar's Print button while a
// printer is connected.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: editor
    objectName: "printEditor"

    property int dlgBorderSize: 10
    property color normalColor: mainWnd.bodyColor
    property color hoverColor: appConfig.btnHoverColor
    property color chooseColor: appConfig.btnEnteredColor
    // Rows whose box shows checked.
    property int nChecked: 0
    property alias modelListView: modelListView
    property alias printConfirm: printConfirm

    readonly property var columnTitles: ["ID", "Name", "Type", "Print"]
    // The name column is 300 wide where the window has the room beside the
    // tool bar; in a narrower window it gives up the difference (down to
    // 150), so the whole panel stays inside the window.
    readonly property int nameWidth: Math.max(150, Math.min(300, mainWnd.width - x - 8 - 2 * dlgBorderSize - 220))
    readonly property var columnWidths: [80, nameWidth, 70, 70]

    x: toolBar.x + toolBar.barWidth + 8
    y: toolBar.y
    width: 220 + nameWidth + 2 * dlgBorderSize
    height: frame.y + frame.height + 96
    radius: 5
    color: appConfig.backGroundColor

    function tr(text) { return paramControl.trans_QStr(text) }

    // Whether a row of this kind is visible in the current view.
    function kindShown(nModelType) {
        return nModelType === 1 ? !!paramControl.show3D : !!paramControl.show2D
    }
    function rowChecked(row) {
        return row.nHiden === 0 && kindShown(row.nModelType) && row.nSelected === 1
    }
    function countChecked() {
        var n = 0
        for (var i = 0; i < printViewModelList.count; ++i)
            if (rowChecked(printViewModelList.get(i)))
                ++n
        return n
    }
    // A row's box changed its state.
    function rowCheckChanged() {
        nChecked = countChecked()
        if (printViewModelList.count <= nChecked)
            allBox.checked = true
    }
    function checkIsSelected() {
        nChecked = countChecked()
        allBox.checked = printViewModelList.count === nChecked
    }
    function groupWord() {
        if (appConfig.bAdvanced)
            return "entity"
        return paramControl.show3D ? "mesh" : "layers"
    }
    function viewCmd(nModelType) {
        return nModelType === 1 ? "view 3d t" : "view 2d t"
    }

    // A click on a row's box: show the entity and its view first; select
    // it only when that is still needed.
    function rowClicked(row, nowChecked) {
        var id = row.entityID
        if (row.nHiden !== 0 && nowChecked) {
            mainWnd.processCmd("setflag 2 " + id + " t")
            if (row.nSelected === 1)
                return
        }
        if (!kindShown(row.nModelType) && nowChecked) {
            mainWnd.processCmd(viewCmd(row.nModelType))
            if (row.nSelected === 1)
                return
        }
        mainWnd.processCmd("sel add " + id)
    }

    function allClicked(nowChecked) {
        var group = groupWord()
        if (!nowChecked) {
            mainWnd.processCmd("setflag 0 " + group + " 0")
            return
        }
        mainWnd.processCmd("setflag 0 " + group + " 1")
        for (var i = 0; i < printViewModelList.count; ++i) {
            var row = printViewModelList.get(i)
            if (row.nHiden !== 0)
                mainWnd.processCmd("setflag 2 " + row.entityID + " t")
            if (!kindShown(row.nModelType))
                mainWnd.processCmd(viewCmd(row.nModelType))
        }
    }

    onVisibleChanged: {
        mainWnd.bShowPrompt = !visible
        copies.selectAll()
        if (visible)
            checkIsSelected()
    }

    Connections {
        target: printViewModelList
        function onCountChanged() { editor.nChecked = editor.countChecked() }
    }

    // Wheel turns and clicks stay in the panel, away from the 3D view.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Rectangle {
        id: frame
        x: editor.dlgBorderSize
        y: editor.dlgBorderSize
        width: parent.width - 2 * editor.dlgBorderSize
        height: 351
        color: "transparent"
        border.color: "#a0a0a0"
        radius: 3

        Label {
            x: 8
            y: 4
            text: editor.tr("Select the model to print")
            font.bold: true
        }

        ButtonGroup { id: headerGroup }
        Row {
            id: headerRow
            x: 0
            y: 50 - height
            height: 26
            Repeater {
                model: editor.columnTitles.length
                Button {
                    objectName: "printHeader_" + editor.columnTitles[index]
                    width: editor.columnWidths[index]
                    height: 26
                    checkable: true
                    ButtonGroup.group: headerGroup
                    text: editor.tr(editor.columnTitles[index])
                    background: Rectangle {
                        color: parent.checked ? editor.chooseColor : (parent.hovered ? editor.hoverColor : "gainsboro")
                        opacity: parent.checked || parent.hovered ? 0.6 : 1.0
                        border.color: "white"
                    }
                    contentItem: Text {
                        text: parent.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 13
                    }
                }
            }
        }

        ListView {
            id: modelListView
            objectName: "printModelList"
            x: 0
            y: 50
            width: parent.width
            height: parent.height - y - 4
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: printViewModelList
            currentIndex: -1
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: Rectangle {
                id: rowItem
                objectName: "printRow_" + model.entityID
                width: modelListView.width
                height: 30
                color: ListView.isCurrentItem ? editor.normalColor : "transparent"

                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: modelListView.currentIndex = index
                }
                Row {
                    height: parent.height
                    Text {
                        width: editor.columnWidths[0]
                        height: parent.height
                        text: model.entityID
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    Text {
                        id: nameText
                        width: editor.columnWidths[1]
                        height: parent.height
                        text: model.name
                        elide: Text.ElideMiddle
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        MouseArea {
                            id: nameHover
                            anchors.fill: parent
                            hoverEnabled: true
                            onEntered: modelListView.currentIndex = index
                        }
                        ToolTip.visible: nameHover.containsMouse && model.fullPath !== ""
                        ToolTip.delay: 1000
                        ToolTip.text: model.fullPath
                    }
                    Text {
                        objectName: "printRowType"
                        width: editor.columnWidths[2]
                        height: parent.height
                        text: model.nModelType === 1 ? "STL" : "TSK"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    Item {
                        width: editor.columnWidths[3]
                        height: parent.height
                        CheckBox {
                            id: rowBox
                            objectName: "printRowCheck"
                            anchors.centerIn: parent
                            scale: 0.85
                            checked: model.nHiden === 0 && editor.kindShown(model.nModelType)
                                     && model.nSelected === 1
                            onCheckedChanged: editor.rowCheckChanged()
                            onClicked: {
                                editor.rowClicked(printViewModelList.get(index), checked)
                                // The box follows the list again; the core's
                                // answer refreshes it.
                                checked = Qt.binding(function() {
                                    return model.nHiden === 0 && editor.kindShown(model.nModelType)
                                            && model.nSelected === 1
                                })
                            }
                        }
                    }
                }
            }
        }
    }

    Row {
        id: optionRow
        x: editor.dlgBorderSize
        anchors.top: frame.bottom
        anchors.topMargin: 6
        height: 36
        spacing: 12
        CheckBox {
            id: allBox
            objectName: "printAll"
            anchors.verticalCenter: parent.verticalCenter
            text: editor.tr("All")
            ToolTip.visible: hovered
            ToolTip.delay: 1000
            ToolTip.text: editor.tr("Select all layers and models")
            onClicked: editor.allClicked(checked)
        }
        Item { width: 40; height: 1 }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: editor.tr("Repeat times") + " :"
            font.bold: true
        }
        TextField {
            id: copies
            objectName: "printCopies"
            anchors.verticalCenter: parent.verticalCenter
            width: 50
            text: "1"
            horizontalAlignment: TextInput.AlignHCenter
            font.bold: true
            selectByMouse: true
            validator: RegularExpressionValidator { regularExpression: /[1-9][0-9]/ }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: editor.dlgBorderSize
        anchors.bottom: parent.bottom
        anchors.bottomMargin: editor.dlgBorderSize
        spacing: 10
        Button {
            id: printConfirm
            objectName: "printConfirm"
            width: 100
            height: 30
            text: editor.tr("Print")
            enabled: false
            onClicked: {
                var cmd = "serv_print " + copies.text
                toolBar.closeAllItem()
                mainWnd.delay(100, function() { mainWnd.processCmd(cmd) })
            }
        }
        Button {
            objectName: "printCancel"
            width: 100
            height: 30
            text: editor.tr("Cancel")
            onClicked: toolBar.closeAllItem()
        }
    }
}
