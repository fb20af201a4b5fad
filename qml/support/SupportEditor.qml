// The support editor panel: the six support settings (a changed value
// regenerates the supports), the list of the listed supports with their
// switches, the actions on the listed supports, the show switches of the
// parts of a support and Exit. Everything goes to the support editor model as
// its own command lines, except Exit, which leaves the editing mode through
// the command processor. Made by main.qml (supEditor) and shown on the core's
// "sup initialized" UI command (the tool bar's Support button).
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: editor
    objectName: "supEditor"
    width: content.width + 2 * dlgBorderSize
    height: content.height + 2 * dlgBorderSize
    // Opaque enough to read over the 3D view.
    color: Qt.rgba(1, 1, 1, 0.85)
    border.color: "#40000000"
    radius: 4

    property int dlgBorderSize: 10
    property color normalColor: mainWnd.bodyColor
    property color hoverColor: appConfig.btnHoverColor
    property color chooseColor: appConfig.btnEnteredColor
    // The hover colour as a light tint behind text.
    readonly property color hoverTint: Qt.rgba(hoverColor.r, hoverColor.g, hoverColor.b, hoverColor.a * 0.3)
    property int nCurSup: 0
    property int nTotalSup: 1
    property alias supListModel: supListModel
    property alias supListView: supListView
    // Kept in step with the filter list by the main window; not shown here.
    property var supFilterList: [
        {"s_id": 0, "s_type": QT_TR_NOOP("Surface"), "s_height": 0, "s_area": 0, "s_len": -1, "s_enable": true, "s_view": true}
    ]
    property var showParams: [
        {"Param": QT_TR_NOOP("Model"), "val": 1, "tip": ""}, {"Param": QT_TR_NOOP("Surface"), "val": 1, "tip": ""},
        {"Param": QT_TR_NOOP("Top"), "val": 1, "tip": ""}, {"Param": QT_TR_NOOP("Body"), "val": 1, "tip": ""},
        {"Param": QT_TR_NOOP("All"), "val": 0, "tip": ""}
    ]
    // The sort column last clicked, -1 before any.
    property int nSortColumn: -1

    readonly property var supHeaderDef: [
        {"title": QT_TR_NOOP("ID"), "width": 50}, {"title": QT_TR_NOOP("Type"), "width": 80}, {"title": QT_TR_NOOP("Height"), "width": 80},
        {"title": QT_TR_NOOP("Area"), "width": 80}, {"title": QT_TR_NOOP("Enable"), "width": 60}, {"title": QT_TR_NOOP("View"), "width": 60},
        {"title": QT_TR_NOOP("Remove"), "width": 60}
    ]
    readonly property var supParamList: [
        {"label": QT_TR_NOOP("Sup Angle"), "val": 30, "bInt": true, "min": 1, "max": 88,
         "tip": QT_TR_NOOP("The max angle with horizontal plane of support surface")},
        {"label": QT_TR_NOOP("Top Layer"), "val": 4, "bInt": true, "min": 1, "max": 10,
         "tip": QT_TR_NOOP("The layer number of top part of support")},
        {"label": QT_TR_NOOP("Top Lift"), "val": 1.0, "bInt": false, "min": 1, "max": 10,
         "tip": QT_TR_NOOP("The lift distance for suspend edge or poing")},
        {"label": QT_TR_NOOP("Draft Angle"), "val": 0, "bInt": true, "min": -30, "max": 30,
         "tip": QT_TR_NOOP("The draft angle of extrude support")},
        {"label": QT_TR_NOOP("Min Area"), "val": 5, "bInt": true, "min": 0, "max": 1000,
         "tip": QT_TR_NOOP("The min area of enabled support")},
        {"label": QT_TR_NOOP("Min Length"), "val": 5, "bInt": true, "min": 0, "max": 1000,
         "tip": QT_TR_NOOP("The min lenght of enabled suspend edge")}
    ]
    readonly property var funcButtons: [
        {"label": "Enable", "cmd": "enable on sel"}, {"label": "Disable", "cmd": "enable off sel"},
        {"label": "Show", "cmd": "show on sel"}, {"label": "Hide", "cmd": "show off sel"},
        {"label": "Clear", "cmd": "remove sel"}, {"label": "Reset", "cmd": "filter all"},
        {"label": "Filter", "cmd": "filter start"}, {"label": "Edit", "cmd": ""}
    ]

    function tr(text) { return paramControl.trans_QStr(text) }

    // A value as it goes into a command line: at most two decimals, no
    // trailing zeros, never in exponent form.
    function numText(v) {
        var n = Number(v)
        if (!isFinite(n))
            return "0"
        return String(Number(n.toFixed(2)))
    }

    function areaText(a) {
        return a < 1 ? a.toFixed(3) : (a < 10 ? a.toFixed(2) : a.toFixed(1))
    }

    // The settings as the model holds them.
    function loadParams() {
        var params = supModifier.getSupMainParams()
        if (!params)
            return
        for (var i = 0; i < paramRepeater.count && i < params.length; ++i) {
            var v = Number(params[i] ? params[i]["val"] : NaN)
            if (isFinite(v))
                paramRepeater.itemAt(i).value = v
        }
    }

    // A setting took a new value: regenerate the supports with all six.
    function sendResetSup() {
        var line = "resetsup"
        for (var i = 0; i < paramRepeater.count; ++i)
            line += " " + numText(paramRepeater.itemAt(i).value)
        mainWnd.waitOperate(60000, true, false, tr("Wait for the support design to be completed"), "")
        supModifier.processCmd(line)
    }

    function selectCurrentRow() {
        var row = supListView.currentIndex
        if (!visible || row < 0 || row >= supListModel.count)
            return
        supModifier.selectSup(supListModel.get(row).s_id)
    }

    onVisibleChanged: {
        mainWnd.bShowPrompt = !visible
        if (!visible)
            return
        var status = supModifier.getShowStatus()
        if (status)
            showParams = status
        loadParams()
    }

    ListModel { id: supListModel }

    // Wheel turns and clicks on the panel stay off the 3D view.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Column {
        id: content
        x: editor.dlgBorderSize
        y: editor.dlgBorderSize
        spacing: 8

        Grid {
            id: paramGrid
            columns: 3
            spacing: 4
            Repeater {
                id: paramRepeater
                model: editor.supParamList
                Button {
                    id: paramBtn
                    objectName: "supParam_" + modelData.label
                    property real value: modelData.val
                    width: 160
                    height: 36
                    flat: true
                    text: editor.tr(modelData.label) + ": " + editor.numText(value)
                    font.capitalization: Font.MixedCase
                    ToolTip.visible: hovered
                    ToolTip.delay: 1200
                    ToolTip.timeout: 5000
                    ToolTip.text: editor.tr(modelData.tip)
                    background: Rectangle {
                        radius: 3
                        color: paramBtn.pressed ? editor.chooseColor
                                                : (paramBtn.hovered ? editor.hoverTint : editor.normalColor)
                        border.color: "#30000000"
                    }
                    onClicked: {
                        paramInputDlg.setValue(value, modelData.min, modelData.max, modelData.bInt ? 1 : 0.1, "",
                                               editor.tr(modelData.label), modelData.bInt, paramBtn)
                        paramInputDlg.open()
                    }
                    // The number dialog's answer.
                    function receiveData(v) {
                        var n = Number(v)
                        if (!isFinite(n) || n === value)
                            return
                        value = n
                        editor.sendResetSup()
                    }
                }
            }
        }

        Row {
            id: listRow
            spacing: 8
            GroupBox {
                id: listGroup
                objectName: "supListGroup"
                width: listColumn.width + leftPadding + rightPadding
                height: 351
                title: editor.tr("Select") + " " + editor.nCurSup + " / " + editor.nTotalSup + " "
                       + editor.tr("Supports")
                Column {
                    id: listColumn
                    Row {
                        id: headerRow
                        Repeater {
                            model: editor.supHeaderDef
                            Rectangle {
                                objectName: "supHeader_" + modelData.title
                                width: modelData.width
                                height: 26
                                color: editor.nSortColumn === index ? editor.chooseColor
                                       : (headerMouse.containsMouse ? editor.hoverTint : "#20000000")
                                border.color: "#30000000"
                                Text {
                                    anchors.centerIn: parent
                                    text: editor.tr(modelData.title)
                                    font.bold: true
                                    font.pixelSize: 12
                                }
                                MouseArea {
                                    id: headerMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onClicked: {
                                        editor.nSortColumn = index
                                        supModifier.processCmd("sort " + index)
                                    }
                                }
                            }
                        }
                    }
                    ListView {
                        id: supListView
                        objectName: "supListView"
                        width: headerRow.width
                        height: listGroup.availableHeight - headerRow.height
                        clip: true
                        model: supListModel
                        boundsBehavior: Flickable.StopAtBounds
                        highlightMoveDuration: 0
                        highlight: Rectangle { color: editor.hoverTint }
                        ScrollBar.vertical: ScrollBar {}
                        Component.onCompleted: currentIndex = 1
                        onCurrentIndexChanged: {
                            if (currentIndex >= 0 && currentIndex < count)
                                positionViewAtIndex(currentIndex, ListView.Contain)
                            editor.selectCurrentRow()
                        }
                        delegate: Item {
                            id: row
                            objectName: "supRow_" + index
                            width: supListView.width
                            height: 30
                            function makeCurrent() { supListView.currentIndex = index }
                            // Text cells take the hover themselves; the controls report theirs.
                            MouseArea {
                                anchors.fill: parent
                                hoverEnabled: true
                                acceptedButtons: Qt.NoButton
                                onEntered: row.makeCurrent()
                            }
                            Row {
                                Text {
                                    objectName: "supCellId"
                                    width: editor.supHeaderDef[0].width
                                    height: 30
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    text: model.s_id + 1
                                }
                                Text {
                                    width: editor.supHeaderDef[1].width
                                    height: 30
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    text: editor.tr(model.s_type)
                                }
                                Text {
                                    objectName: "supCellHeight"
                                    width: editor.supHeaderDef[2].width
                                    height: 30
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    text: Number(model.s_height).toFixed(2)
                                }
                                Text {
                                    objectName: "supCellArea"
                                    width: editor.supHeaderDef[3].width
                                    height: 30
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    text: editor.areaText(Number(model.s_area))
                                }
                                Item {
                                    width: editor.supHeaderDef[4].width
                                    height: 30
                                    Switch {
                                        id: enableSwitch
                                        objectName: "supEnable"
                                        anchors.centerIn: parent
                                        scale: 0.85
                                        checked: model.s_enable
                                        onHoveredChanged: if (hovered) row.makeCurrent()
                                        onToggled: {
                                            supModifier.processCmd((checked ? "enable on " : "enable off ") + model.s_id)
                                            // Shows what the model reports with the next list.
                                            checked = Qt.binding(function() { return model.s_enable })
                                        }
                                    }
                                }
                                Item {
                                    width: editor.supHeaderDef[5].width
                                    height: 30
                                    Button {
                                        objectName: "supView"
                                        anchors.centerIn: parent
                                        width: 40
                                        height: 28
                                        flat: true
                                        padding: 2
                                        topInset: 0
                                        bottomInset: 0
                                        icon.source: model.s_view ? "qrc:///res/image/show.png" : "qrc:///res/image/hide.png"
                                        icon.color: "transparent"
                                        icon.width: 20
                                        icon.height: 20
                                        onHoveredChanged: if (hovered) row.makeCurrent()
                                        onClicked: {
                                            var on = !model.s_view
                                            supListModel.setProperty(index, "s_view", on)
                                            supModifier.processCmd((on ? "show on " : "show off ") + model.s_id)
                                        }
                                    }
                                }
                                Item {
                                    width: editor.supHeaderDef[6].width
                                    height: 30
                                    Button {
                                        objectName: "supRemove"
                                        anchors.centerIn: parent
                                        width: 30
                                        height: 30
                                        flat: true
                                        padding: 0
                                        topInset: 0
                                        bottomInset: 0
                                        text: "-"
                                        font.bold: true
                                        font.pixelSize: 18
                                        onHoveredChanged: if (hovered) row.makeCurrent()
                                        onClicked: supModifier.processCmd("remove " + model.s_id)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Column {
                spacing: 6
                Repeater {
                    model: editor.funcButtons
                    Button {
                        objectName: "supFunc_" + modelData.label
                        width: 100
                        height: 30
                        topInset: 0
                        bottomInset: 0
                        text: editor.tr(modelData.label)
                        enabled: modelData.label === "Reset" || editor.nCurSup > 0
                        onClicked: supModifier.processCmd(modelData.cmd)
                    }
                }
            }
        }

        Row {
            spacing: 6
            Repeater {
                model: editor.showParams
                CheckBox {
                    objectName: "supShow_" + index
                    text: editor.tr(modelData.Param)
                    checked: Number(modelData.val) === 1
                    ToolTip.visible: hovered && modelData.tip !== ""
                    ToolTip.delay: 1200
                    ToolTip.timeout: 5000
                    ToolTip.text: editor.tr(modelData.tip)
                    onToggled: supModifier.processCmd("showflag " + index + (checked ? " 1" : " 0"))
                }
            }
        }

        Item {
            width: listRow.width
            height: 30
            Button {
                objectName: "supExit"
                anchors.right: parent.right
                width: 100
                height: 30
                topInset: 0
                bottomInset: 0
                text: editor.tr("Exit")
                onClicked: mainWnd.processCmd("exitsup")
            }
        }
    }
}
