// The tool bar left of the 3D view, made by main.qml (toolBar); its buttons
// send commands and open the transform, clip, support and print panels.
import QtQuick 2.15
import QtQuick.Controls 2.15

Item {
    id: toolBar
    objectName: "toolBar"
    property int curIdx: -1
    // The height the window leaves for the column (none when not set). The
    // buttons shrink to fit it, down to minBtnSize; below that the column
    // scrolls.
    property real maxHeight: -1
    readonly property int fullBtnSize: 36
    readonly property int minBtnSize: 28
    property int btnSize: maxHeight > 0 ? Math.max(minBtnSize, Math.min(fullBtnSize, Math.floor(maxHeight / buttons.length)))
                                        : fullBtnSize
    property int barWidth: btnSize + 16
    // Where the button of the open transform panel is, below the bar's top.
    property real panelY: 0
    // The transform panel shows its scale tool (the size fields follow it).
    property bool scaleToolShown: false
    property alias transModel: transModel
    property alias clipView: clipView

    width: barWidth
    height: background.height

    readonly property int nSel: modelTree.selectedType
    readonly property bool normal: paramControl.editMode === 0
    readonly property bool enOpen: normal
    readonly property bool enSlice: normal && nSel === 2
    readonly property bool enPrint: normal && (nSel & 3) !== 0
    readonly property bool enTransform: normal && nSel !== 0
    readonly property bool enScale: normal && nSel !== 0 && (nSel & 1) === 0
    readonly property bool enUndo: paramControl.editMode !== 1 && nSel !== 0
    readonly property bool enMerge: nSel === 2 || nSel === 1

    // The tool buttons, top to bottom. A row is found by its "tool", never by
    // its place in the list, so rows can be added anywhere.
    property var buttons: [
        {"tool": XNTools.ToolBar.Fold, "name": "Fold", "tip": QT_TR_NOOP("Fold/Expand parameter Settings"), "icon": "fold.png", "cmd": ""},
        {"tool": XNTools.ToolBar.Open, "name": "Open", "tip": QT_TR_NOOP("Open 3D/2D model"), "icon": "load.png", "cmd": "open entity"},
        {"tool": XNTools.ToolBar.Slice, "name": "Slice", "tip": QT_TR_NOOP("Slice 3D model"), "icon": "slice.png", "cmd": "slice"},
        {"tool": XNTools.ToolBar.Preview, "name": "Preview", "tip": QT_TR_NOOP("Preview the slice resutl"), "icon": "preview.png", "cmd": "preview"},
        {"tool": XNTools.ToolBar.Print, "name": "Print", "tip": QT_TR_NOOP("Print 3D model"), "icon": "print.png", "cmd": "", "sep": true},
        {"tool": XNTools.ToolBar.Move, "name": "Move", "tip": QT_TR_NOOP("Move selected models"), "icon": "move.png", "cmd": ""},
        {"tool": XNTools.ToolBar.Rotate, "name": "Rotate", "tip": QT_TR_NOOP("Rotate selected models"), "icon": "rotate.png", "cmd": ""},
        {"tool": XNTools.ToolBar.Scale, "name": "Scale", "tip": QT_TR_NOOP("Scale selected models"), "icon": "scale.png", "cmd": ""},
        {"tool": XNTools.ToolBar.Mirror, "name": "Mirror", "tip": QT_TR_NOOP("Mirror selected models"), "icon": "flip.png", "cmd": ""},
        {"tool": XNTools.ToolBar.AutoPlace, "name": "AutoPlace", "tip": QT_TR_NOOP("Auto place models"), "icon": "autoplace.png", "cmd": "layout", "sep": true},
        {"tool": XNTools.ToolBar.View, "name": "View", "tip": QT_TR_NOOP("Set view"), "icon": "view.png", "cmd": ""},
        {"tool": XNTools.ToolBar.ViewMode, "name": "ViewMode", "tip": QT_TR_NOOP("Set view mode"), "icon": "display.png", "cmd": ""},
        {"tool": XNTools.ToolBar.ClipView, "name": "ClipView", "tip": QT_TR_NOOP("Clip view on XYZ"), "icon": "clip.png", "cmd": "", "sep": true},
        {"tool": XNTools.ToolBar.Fix, "name": "Fix", "tip": QT_TR_NOOP("Fix the model's error"), "icon": "fix.png", "cmd": "autonormal"},
        {"tool": XNTools.ToolBar.Merge, "name": "Merge", "tip": QT_TR_NOOP("Merge selected modele to 1 model"), "icon": "merge.png", "cmd": "merge"},
        {"tool": XNTools.ToolBar.Support, "name": "Support", "tip": QT_TR_NOOP("Design support for model"), "icon": "supports_edit.png", "cmd": "support", "sep": true},
        {"tool": XNTools.ToolBar.Undo, "name": "Undo", "tip": QT_TR_NOOP("Undo move/rotate/scale"), "icon": "undo.png", "cmd": "undo"},
        {"tool": XNTools.ToolBar.Reset, "name": "Reset", "tip": QT_TR_NOOP("Reset model to original status"), "icon": "reset.png", "cmd": "resetmodel"}
    ]

    // Button lists of the transform panel: text "t", axis "a" with
    // parameter "p", or a whole command "c"; "i" an icon, "tip" a tool tip.
    readonly property var moveButtons: [
        {"t": "X", "a": "x", "p": "setaxis"}, {"t": "5", "p": "5"}, {"t": "-5", "p": "-5"},
        {"t": "Y", "a": "y", "p": "setaxis"}, {"t": "10", "p": "10"}, {"t": "-10", "p": "-10"},
        {"t": "Z", "a": "z", "p": "setaxis"}, {"t": "50", "p": "50"}, {"t": "-50", "p": "-50"},
        {"t": "Z0", "c": "move2plat", "i": "zplat.png", "tip": QT_TR_NOOP("Move to platform")}
    ]
    readonly property var rotateButtons: [
        {"t": "X", "a": "x", "p": "setaxis"}, {"t": "30", "p": "30"}, {"t": "-30", "p": "-30"},
        {"t": "Y", "a": "y", "p": " setaxis"}, {"t": "45", "p": "45"}, {"t": "-45", "p": "-45"},
        {"t": "Z", "a": "z", "p": "setaxis"}, {"t": "90", "p": "90"}, {"t": "-90", "p": "-90"},
        {"t": "o", "c": "pick orient", "i": "orient.png", "tip": QT_TR_NOOP("Rotate facet to platform")}
    ]
    readonly property var scaleButtons: [
        {"t": "X", "a": "x", "p": "setaxis"}, {"t": "0.5", "p": "0.5"}, {"t": "0.8", "p": "0.8"},
        {"t": "Y", "a": "y", "p": " setaxis"}, {"t": "1.2", "p": "1.2"}, {"t": "1.5", "p": "1.5"},
        {"t": "Z", "a": "z", "p": "setaxis"}, {"t": "2.0", "p": "2.0"}, {"t": "10", "p": "10"},
        {"t": "All", "a": "a", "p": "setaxis", "i": "link.png"}
    ]
    readonly property var mirrorButtons: [
        {"t": "X", "c": "mirror x", "tip": QT_TR_NOOP("Mirror X")}, {"t": "Y", "c": "mirror y", "tip": QT_TR_NOOP("Mirror Y")},
        {"t": "Z", "c": "mirror z", "tip": QT_TR_NOOP("Mirror Z")}
    ]
    readonly property var viewButtons: [
        {"t": "a", "c": "view a", "i": "free_view.png", "tip": QT_TR_NOOP("View all")},
        {"t": "u", "c": "view u", "i": "view_top.png", "tip": QT_TR_NOOP("View up")},
        {"t": "d", "c": "view d", "i": "view_bottom.png", "tip": QT_TR_NOOP("View down")},
        {"t": "l", "c": "view l", "i": "view_left.png", "tip": QT_TR_NOOP("View left")},
        {"t": "r", "c": "view r", "i": "view_right.png", "tip": QT_TR_NOOP("View right")},
        {"t": "f", "c": "view f", "i": "view_front.png", "tip": QT_TR_NOOP("View front")},
        {"t": "b", "c": "view b", "i": "view_back.png", "tip": QT_TR_NOOP("View back")}
    ]
    readonly property var viewModeButtons: [
        {"t": "R", "c": "view reset", "i": "solid.png", "tip": QT_TR_NOOP("View solid")},
        {"t": "G", "c": "view group", "i": "group.png", "tip": QT_TR_NOOP("View surface")},
        {"t": "F", "c": "view frame", "i": "triangle.png", "tip": QT_TR_NOOP("View solid and wireframe")},
        {"t": "T", "c": "view transparent", "i": "transparent.png", "tip": QT_TR_NOOP("View transparent")}
    ]

    function isToolEnabled(tool) {
        switch (tool) {
        case XNTools.ToolBar.Fold: case XNTools.ToolBar.View: return true
        case XNTools.ToolBar.Open: return enOpen
        case XNTools.ToolBar.Slice: case XNTools.ToolBar.Preview: case XNTools.ToolBar.Fix:
        case XNTools.ToolBar.Support: return enSlice
        case XNTools.ToolBar.Print: return enPrint
        case XNTools.ToolBar.Move: case XNTools.ToolBar.Rotate: case XNTools.ToolBar.AutoPlace: return enTransform
        case XNTools.ToolBar.Scale: case XNTools.ToolBar.Mirror: return enScale
        case XNTools.ToolBar.ViewMode: case XNTools.ToolBar.ClipView: return nSel !== 0
        case XNTools.ToolBar.Merge: return enMerge
        case XNTools.ToolBar.Undo: return enUndo
        case XNTools.ToolBar.Reset: return normal && nSel !== 0
        }
        return false
    }

    function closeAllItem() {
        curIdx = -1
        transModel.visible = false
        clipView.visible = false
        printEditor.visible = false
        scaleToolShown = false
        winBottom.sizeFieldVisible = false
        if (supEditor.visible)
            mainWnd.processCmd("exitsup")
    }

    function updateClipSlider() {
        var box = paramControl.getEntityBoundBox()
        var num = function(key) {
            var v = box ? Number(box[key]) : NaN
            return isFinite(v) ? v : 0
        }
        clipView.clipList = [
            {"text": "X", "cmd": "clip", "axis": "x", "min": num("xMin"), "max": num("xMax")},
            {"text": "Y", "cmd": "clip", "axis": "y", "min": num("yMin"), "max": num("yMax")},
            {"text": "Z", "cmd": "clip", "axis": "z", "min": num("zMin"), "max": num("zMax")}
        ]
    }

    function updateTransBar(yPos) {
        transModel.strCmd = ""
        transModel.columns = 1
        transModel.enableInput = false
        scaleToolShown = false
        winBottom.sizeFieldVisible = false
        if (curIdx === -1) {
            transModel.visible = false
            clipView.visible = false
            printEditor.visible = false
            return
        }
        switch (curIdx) {
        case XNTools.ToolBar.ClipView:
            transModel.visible = false
            printEditor.visible = false
            updateClipSlider()
            clipView.visible = true
            return
        case XNTools.ToolBar.Move:
            setTransTool("move", "2", moveButtons, "x")
            break
        case XNTools.ToolBar.Rotate:
            setTransTool("rotate", "5", rotateButtons, "x")
            break
        case XNTools.ToolBar.Scale:
            setTransTool("scale", "1.1", scaleButtons, "a")
            scaleToolShown = true
            winBottom.sizeFieldVisible = mainWnd.getModelSelectedCount() === 1
            break
        case XNTools.ToolBar.Mirror:
            transModel.toolBtnList = mirrorButtons
            break
        case XNTools.ToolBar.View:
            transModel.toolBtnList = viewButtons
            break
        case XNTools.ToolBar.ViewMode:
            transModel.toolBtnList = viewModeButtons
            break
        case XNTools.ToolBar.Support:
            transModel.visible = false
            clipView.visible = false
            printEditor.visible = false
            return
        case XNTools.ToolBar.Print:
            transModel.visible = false
            clipView.visible = false
            supEditor.visible = false
            var kind = appConfig.bAdvanced ? 3 : (paramControl.show3D ? 1 : 2)
            mainWnd.updateList(printViewModelList, modelTree.getModelList(kind))
            if (printViewModelList.count > 0) {
                if (printEditor.printConfirm.enabled)
                    printEditor.visible = true
                else
                    selectPrinterDlg.open()
            } else {
                msgDialog.openMsg(paramControl.trans_QStr("-400"))
                curIdx = -1
            }
            return
        }
        panelY = yPos
        transModel.visible = true
        clipView.visible = false
        if (transModel.enableInput)
            transModel.focusInput()
    }

    function setTransTool(word, value, list, axis) {
        transModel.strCmd = word
        transModel.columns = 3
        transModel.toolBtnList = list
        transModel.curAxis = axis
        transModel.enableInput = true
        transModel.inputFiled.text = value
        mainWnd.processCmd(word + " " + axis + " setaxis")
    }

    // The row of `buttons` that holds the tool, -1 when none does.
    function toolRow(tool) {
        for (var i = 0; i < buttons.length; ++i)
            if (buttons[i].tool === tool)
                return i
        return -1
    }

    // The Print button's click, for the bottom bar's action button.
    function clickPrint() {
        if (!enPrint)
            return
        var row = toolRow(XNTools.ToolBar.Print)
        if (row < 0)
            return
        var cell = btnRepeater.itemAt(row)
        toolClicked(buttons[row], cell ? cell.y - scroller.contentY : 0)
    }

    function toolClicked(entry, yPos) {
        if (curIdx === XNTools.ToolBar.Support)
            return
        if (entry.tool === XNTools.ToolBar.Fold) {
            leftBar.bPacked = leftBar.width === 300
            return
        }
        if (entry.tool === XNTools.ToolBar.Support && supEditor.visible)
            return
        if (entry.cmd !== "") {
            mainWnd.processCmd(entry.cmd)
            curIdx = entry.tool === XNTools.ToolBar.Support ? XNTools.ToolBar.Support : -1
        } else {
            curIdx = curIdx === entry.tool ? -1 : entry.tool
        }
        updateTransBar(yPos)
    }

    Rectangle {
        id: background
        width: toolBar.barWidth
        height: toolBar.maxHeight > 0 ? Math.min(column.height, toolBar.maxHeight) : column.height
        radius: 4
        color: "transparent"
        // Clicks on disabled tools do not reach the view.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
        Flickable {
            id: scroller
            objectName: "toolScroller"
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.height
            clip: interactive
            interactive: contentHeight > height + 0.5
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator { active: scroller.interactive }
            Column {
                id: column
                x: 8
                y: 0
                spacing: 0
                Repeater {
                    id: btnRepeater
                    model: toolBar.buttons
                    delegate: Item {
                        id: cell
                        objectName: "tool" + modelData.name
                        width: toolBar.btnSize
                        height: toolBar.btnSize
                        enabled: toolBar.isToolEnabled(modelData.tool)
                        Button {
                            id: btn
                            width: toolBar.btnSize
                            height: toolBar.btnSize
                            padding: 0
                            topInset: 0
                            bottomInset: 0
                            leftInset: 0
                            rightInset: 0
                            flat: true
                            display: AbstractButton.IconOnly
                            icon.source: "qrc:///res/image/" + (modelData.tool === XNTools.ToolBar.Fold && leftBar.bPacked
                                                                ? "unfold.png" : modelData.icon)
                            icon.width: toolBar.btnSize * 0.53
                            icon.height: toolBar.btnSize * 0.53
                            icon.color: "transparent"
                            opacity: enabled ? 1.0 : 0.35
                            ToolTip.visible: hovered
                            ToolTip.delay: 1000
                            ToolTip.timeout: 5000
                            ToolTip.text: paramControl.trans_QStr(modelData.tip)
                            background: Rectangle {
                                radius: 3
                                readonly property color hover: appConfig.btnHoverColor
                                readonly property color idle: mainWnd.bodyColor
                                color: toolBar.curIdx === modelData.tool ? appConfig.btnEnteredColor
                                       : btn.hovered ? Qt.rgba(hover.r, hover.g, hover.b, hover.a * 0.6)
                                                     : Qt.rgba(idle.r, idle.g, idle.b, idle.a * 0.5)
                            }
                            onClicked: toolBar.toolClicked(modelData, cell.y - scroller.contentY)
                        }
                        Rectangle {
                            visible: modelData.sep === true
                            x: 3
                            y: toolBar.btnSize - 1
                            width: toolBar.btnSize - 6
                            height: 1
                            color: "grey"
                        }
                    }
                }
            }
        }
    }

    TransModel {
        id: transModel
        x: toolBar.barWidth
        // Beside its button, kept above the bottom bar.
        y: Math.max(0, Math.min(toolBar.panelY, (toolBar.maxHeight > 0 ? toolBar.maxHeight : background.height) - height))
        visible: false
    }
    ClipView {
        id: clipView
        x: toolBar.barWidth
        y: 0
        visible: false
        sliderHeight: Math.max(60, background.height - 3 * toolBar.btnSize)
    }
}
