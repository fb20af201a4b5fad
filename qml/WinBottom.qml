// The bottom bar: action button or command box, size fields, the layer and
// pick-angle sliders and the view switches. Made by main.qml (winBottom).
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: bottomBar
    objectName: "winBottom"
    color: mainWnd.bodyColor
    property alias cmdInput: cmdBox
    property alias layerSlider: layerSlider
    property alias pickSlider: pickSlider
    property alias scale2Model: sizeFields
    property bool sizeFieldVisible: false

    readonly property bool normal: paramControl.editMode === 0
    // The sliders report to the core only after the bar is complete.
    property bool ready: false
    Component.onCompleted: ready = true
    readonly property bool painting: paramControl.editMode === 3
    // The sliders are 600 wide where the bar has the room, else as wide as
    // the room between the items before them and the view switches.
    readonly property real sliderWidth: Math.max(0, Math.min(600, viewRow.x - leftRow.spacing
                                                             - (leftRow.x + sliderLabel.x + sliderLabel.width + leftRow.spacing)))

    function setCommandList(list) {
        cmdBox.model = list
        cmdBox.editText = ""
    }

    // A decimal typed with "." or "," as a number, NaN when it is none.
    function parseDecimal(text) {
        var s = String(text).trim().replace(",", ".")
        return /^-?(\d+\.?\d*|\.\d+)$/.test(s) ? Number(s) : NaN
    }

    function actionText() {
        if (paramControl.show3D)
            return modelList.count > 0 ? "Slice" : "Load"
        return printEditor.printConfirm.enabled ? "Print" : "Save"
    }

    function actionClicked() {
        var what = actionText()
        toolBar.closeAllItem()
        if (what === "Slice")
            mainWnd.processCmd("slice")
        else if (what === "Load")
            mainWnd.processCmd("open entity")
        else if (what === "Print") {
            toolBar.clickPrint()
        } else
            mainWnd.processCmd("save")
    }

    // Size of one row of the window's size list, in the rows' unit.
    function rowSize(i) {
        var v = parseFloat(modelSize.get(i).sValue)
        return isFinite(v) ? v : 0
    }

    // Scales the selected model so that row i's size becomes the field's
    // value. A positive value under the row's share of 0.1 mm on the
    // smallest side is raised to it; 0 or less goes as typed, and the core
    // refuses it in a message box. The field then shows the model's size
    // again, as the list has it: the new size once the list is updated,
    // the old one when the scale was refused.
    function applySize(i, field) {
        var v = parseDecimal(field.text)
        if (isNaN(v))
            return
        var m = -1
        for (var k = 0; k < modelSize.count; ++k) {
            var s = rowSize(k)
            if (m < 0 || s < m)
                m = s
        }
        var text = String(v)
        if (m > 0 && v > 0) {
            var minimum = 0.1 * rowSize(i) / m
            if (v < minimum)
                text = minimum.toFixed(2)
        }
        var word = toolBar.transModel.curAxis === "a" ? "scaleall2" : "scale2"
        // The box of a refusal takes the focus from the field while the
        // line runs: that is no second request.
        field.sentText = field.text
        mainWnd.processCmd(word + " " + modelSize.get(i).txt + " " + text)
        if (i < modelSize.count)
            field.text = rowSize(i).toFixed(2)
        field.sentText = field.text
    }

    Row {
        id: leftRow
        x: 8
        height: parent.height
        spacing: 8

        Button {
            id: actionBtn
            objectName: "actionBtn"
            visible: !appConfig.bAdvanced && bottomBar.normal
            anchors.verticalCenter: parent.verticalCenter
            height: bottomBar.height - 4
            topInset: 0
            bottomInset: 0
            font.bold: true
            font.pixelSize: appConfig.bodyFontSize * 1.6
            text: paramControl.trans_QStr(bottomBar.actionText())
            onClicked: bottomBar.actionClicked()
        }
        Label {
            visible: appConfig.bAdvanced && bottomBar.normal
            anchors.verticalCenter: parent.verticalCenter
            text: paramControl.trans_QStr("Cmd") + ": "
        }
        ComboBox {
            id: cmdBox
            objectName: "cmdBox"
            visible: appConfig.bAdvanced && bottomBar.normal
            width: 240
            height: bottomBar.height
            editable: true
            model: ["stl", "rx", "path", "scale"]
            currentIndex: -1
            onAccepted: {
                mainWnd.processCmd(editText)
                editText = ""
            }
        }

        Row {
            id: sizeFields
            objectName: "sizeFields"
            visible: bottomBar.sizeFieldVisible
            height: parent.height
            spacing: 4
            Repeater {
                model: modelSize
                delegate: Row {
                    spacing: 2
                    height: sizeFields.height
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.txt + " :"
                    }
                    TextField {
                        id: sizeField
                        objectName: "sizeField" + model.txt
                        property string sentText: ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: 70
                        height: bottomBar.height - 4
                        topPadding: 0
                        bottomPadding: 0
                        selectByMouse: true
                        horizontalAlignment: TextInput.AlignHCenter
                        text: parseFloat(model.sValue).toFixed(2)
                        onTextChanged: if (!activeFocus) sentText = text
                        // As many digits as a size may be typed with: one too large
                        // for a model is refused in words, not cut short.
                        validator: RegExpValidator { regExp: /^-?\d{0,10}([.,]\d{0,4})?$/ }
                        Keys.onReturnPressed: bottomBar.applySize(index, sizeField)
                        Keys.onEnterPressed: bottomBar.applySize(index, sizeField)
                        onActiveFocusChanged: {
                            if (!activeFocus && text !== sentText)
                                bottomBar.applySize(index, sizeField)
                        }
                    }
                }
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "(" + (modelSize.count > 0 ? modelSize.get(0).unit : "mm") + ")"
            }
        }

        Label {
            id: sliderLabel
            visible: layerSlider.visible || pickSlider.visible
            anchors.verticalCenter: parent.verticalCenter
            text: paramControl.trans_QStr(bottomBar.painting ? "Angle" : "Layer") + ":"
        }

        RangeSlider {
            id: layerSlider
            objectName: "layerSlider"
            visible: paramControl.show2D && bottomBar.normal
            width: bottomBar.sliderWidth
            height: bottomBar.height
            from: 0
            to: 100
            first.value: 0
            second.value: 100
            stepSize: 1
            snapMode: RangeSlider.SnapAlways
            property real blockSpace: 3
            property bool dragFirst: first.pressed
            property bool dragSecond: second.pressed
            property string rangeText: ""
            property bool adjusting: false

            function report() {
                if (!bottomBar.ready)
                    return
                rangeText = paramControl.setLayerRange(Math.round(first.value + 1),
                                                       Math.round(second.value - blockSpace + 1))
            }
            function firstChanged() {
                if (adjusting)
                    return
                adjusting = true
                if (first.value > to - blockSpace)
                    first.value = to - blockSpace
                if (first.pressed && second.value < first.value + blockSpace)
                    second.value = first.value + blockSpace
                adjusting = false
                report()
            }
            function secondChanged() {
                if (adjusting)
                    return
                adjusting = true
                if (second.value < from + blockSpace)
                    second.value = from + blockSpace
                if (second.pressed && first.value > second.value - blockSpace)
                    first.value = second.value - blockSpace
                adjusting = false
                report()
            }
            first.onValueChanged: firstChanged()
            second.onValueChanged: secondChanged()

            onHoveredChanged: if (hovered) forceActiveFocus()
            ToolTip {
                parent: layerSlider
                visible: layerSlider.visible && layerSlider.rangeText !== ""
                         && (layerSlider.hovered || layerSlider.activeFocus)
                y: -height - 4
                text: layerSlider.rangeText
            }
            Keys.onPressed: {
                event.accepted = true
                adjusting = true
                switch (event.key) {
                case Qt.Key_Left:
                    first.value = Math.max(from, first.value - 1)
                    break
                case Qt.Key_Right:
                    var f = Math.min(to - blockSpace, first.value + 1)
                    if (second.value < f + blockSpace)
                        second.value = f + blockSpace
                    first.value = f
                    break
                case Qt.Key_Up:
                    second.value = Math.min(to, second.value + 1)
                    break
                case Qt.Key_Down:
                    var sv = Math.max(from + blockSpace, second.value - 1)
                    if (first.value > sv - blockSpace)
                        first.value = sv - blockSpace
                    second.value = sv
                    break
                default:
                    adjusting = false
                    return
                }
                adjusting = false
                report()
            }
        }

        RangeSlider {
            id: pickSlider
            objectName: "pickSlider"
            visible: bottomBar.painting
            width: bottomBar.sliderWidth
            height: bottomBar.height
            from: -180
            to: 185
            first.value: -10
            second.value: 35
            stepSize: 1
            snapMode: RangeSlider.SnapAlways
            property string rangeText: ""
            property bool adjusting: false
            function report() {
                if (!bottomBar.ready)
                    return
                rangeText = paramControl.setPickAngleRange(Math.round(first.value), Math.round(second.value - 5))
            }
            function clampAndReport() {
                if (adjusting)
                    return
                adjusting = true
                if (first.value > 0)
                    first.value = 0
                if (second.value < 5)
                    second.value = 5
                adjusting = false
                report()
            }
            first.onValueChanged: clampAndReport()
            second.onValueChanged: clampAndReport()
            onHoveredChanged: if (hovered) forceActiveFocus()
            ToolTip {
                parent: pickSlider
                visible: pickSlider.visible && pickSlider.rangeText !== ""
                         && (pickSlider.hovered || pickSlider.activeFocus)
                y: -height - 4
                text: pickSlider.rangeText
            }
            Keys.onPressed: {
                event.accepted = true
                switch (event.key) {
                case Qt.Key_Left: first.value = first.value - 1; break
                case Qt.Key_Right: first.value = first.value + 1; break
                case Qt.Key_Up: second.value = second.value + 1; break
                case Qt.Key_Down: second.value = second.value - 1; break
                }
            }
        }
    }

    Row {
        id: viewRow
        anchors.right: parent.right
        anchors.rightMargin: 8
        height: parent.height
        spacing: 4
        Button {
            objectName: "btnModel"
            visible: bottomBar.normal
            anchors.verticalCenter: parent.verticalCenter
            height: bottomBar.height - 4
            topInset: 0
            bottomInset: 0
            highlighted: paramControl.show3D
            text: paramControl.trans_QStr("Model")
            onClicked: {
                mainWnd.processCmd("view 3d t")
                if (!appConfig.bAdvanced && !supEditor.visible) {
                    toolBar.closeAllItem()
                    mainWnd.processCmd("selsingle 3d 0")
                }
            }
        }
        Button {
            objectName: "btnLayer"
            visible: bottomBar.normal
            anchors.verticalCenter: parent.verticalCenter
            height: bottomBar.height - 4
            topInset: 0
            bottomInset: 0
            highlighted: paramControl.show2D
            text: paramControl.trans_QStr("Layer")
            onClicked: {
                mainWnd.processCmd("view 2d t")
                if (!appConfig.bAdvanced && !supEditor.visible) {
                    toolBar.closeAllItem()
                    mainWnd.processCmd("selsingle 2d 0")
                }
            }
        }
        Button {
            objectName: "btnPaintExit"
            visible: bottomBar.painting
            anchors.verticalCenter: parent.verticalCenter
            height: bottomBar.height - 4
            topInset: 0
            bottomInset: 0
            text: paramControl.trans_QStr("Exit")
            onClicked: mainWnd.processCmd("paintend")
        }
    }
}
