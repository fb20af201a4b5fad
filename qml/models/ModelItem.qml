// One entity row of the model list: a header with the name and the function
// buttons, and, while expanded or selected, the information lines, the
// sub-models and the configurations of the entity. The delegate of the list
// view in ModelTree.qml; the roles come from the delegate's `model`.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Rectangle {
    id: row
    objectName: "modelItem_" + entityID
    width: 284
    height: body.height + 8
    radius: 3
    color: (hovered || nSelected === 1) ? "lightpink" : bkColor

    readonly property int entityID: num(model.entityID, -1)
    readonly property int nModelType: num(model.nModelType, 1)
    readonly property string name: str(model.name)
    readonly property string fullPath: str(model.fullPath)
    readonly property string entityColor: str(model.entityColor)
    readonly property color bkColor: model.bkColor ? model.bkColor : "transparent"
    readonly property int nSelected: num(model.nSelected, 0)
    readonly property int nSubSelected: num(model.nSubSelected, 0)
    readonly property int nHiden: num(model.nHiden, 0)
    readonly property int nTransparent: num(model.nTransparent, 0)
    readonly property real zmin: num(model.zmin, 0)
    readonly property real zmax: num(model.zmax, 0)
    readonly property string configName: str(model.configName)
    readonly property bool configLinked: model.configLinked === true
    readonly property var basicInfo: model.basicInfo ? model.basicInfo : []
    readonly property var subModels: model.subModels ? model.subModels : []
    readonly property var subConfigs: model.subConfigs ? model.subConfigs : []

    property bool expanded: false
    readonly property bool hovered: rowMouse.containsMouse || nameMouse.containsMouse
    readonly property bool showDetails: expanded || nSelected === 1 || nSubSelected === 1
    readonly property bool advanced: appConfig.bAdvanced !== 0

    function num(v, dflt) { return (v === undefined || v === null || isNaN(v)) ? dflt : Number(v) }
    function str(v) { return (v === undefined || v === null) ? "" : String(v) }
    function tr(text) { return paramControl.trans_QStr(text) }
    function send(cmd) { mainWnd.processCmd(cmd) }

    // A click on the row or its name. In the simple interface a hidden
    // entity is not selectable, and Shift adds only while the entity's own
    // view (3D for meshes, layers otherwise) is shown.
    function clickRow(modifiers) {
        if (!advanced && nHiden === 1)
            return
        if (modifiers & Qt.ShiftModifier) {
            if (!advanced && !(nModelType === 1 ? paramControl.show3D : paramControl.show2D))
                return
            send("sel add " + entityID)
        } else {
            send("sel reset " + entityID)
        }
    }

    // The colour dialog starts without the alpha part of "#aarrggbb".
    function openColorDialog() {
        colorDlg.nType = 0
        colorDlg.entityID = entityID
        colorDlg.color = entityColor.length === 9 ? "#" + entityColor.substring(3) : entityColor
        colorDlg.open()
    }

    // Shows the parameter editor for a configuration of this entity.
    function editConfig(subIdx) {
        paramControl.setCurConfig(entityID, subIdx)
        modelTreeView.visible = !modelTreeView.visible
    }

    MouseArea {
        id: rowMouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clickRow(mouse.modifiers)
    }

    Column {
        id: body
        x: 4
        y: 4
        width: parent.width - 8
        spacing: 2

        // ---- header: expand button, name, function buttons ----
        Item {
            width: parent.width
            height: 26
            ToolButton {
                id: expandBtn
                objectName: "expand_" + row.entityID
                width: 22
                height: 24
                anchors.verticalCenter: parent.verticalCenter
                padding: 0
                text: row.expanded ? "\u25bc" : "\u25b6"
                font.pixelSize: 12
                onClicked: row.expanded = !row.expanded
            }
            Text {
                id: nameText
                objectName: "name_" + row.entityID
                anchors.left: expandBtn.right
                anchors.right: buttons.left
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                text: row.name
                font.bold: true
                font.pixelSize: 16
                elide: Text.ElideMiddle
                MouseArea {
                    id: nameMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: row.clickRow(mouse.modifiers)
                    ToolTip.visible: containsMouse && row.fullPath !== ""
                    ToolTip.delay: 1000
                    ToolTip.timeout: 5000
                    ToolTip.text: row.fullPath
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Rectangle {
                    id: colorDot
                    objectName: "color_" + row.entityID
                    visible: row.nModelType === 1
                    width: 16
                    height: 16
                    y: 4
                    radius: 8
                    color: row.entityColor !== "" ? row.entityColor : "transparent"
                    border.color: "gray"
                    MouseArea {
                        anchors.fill: parent
                        onClicked: row.openColorDialog()
                    }
                }
                RowIconButton {
                    objectName: "hide_" + row.entityID
                    iconName: row.nHiden === 1 ? "hide" : "show"
                    onClicked: row.send("setflag 2 " + row.entityID + " t")
                }
                RowIconButton {
                    objectName: "transparent_" + row.entityID
                    iconName: row.nTransparent === 1 ? "transparent" : "solid_vir"
                    onClicked: row.send("setflag 3 " + row.entityID + " t")
                }
                RowIconButton {
                    objectName: "save_" + row.entityID
                    iconName: "savemodel"
                    onClicked: {
                        toolBar.closeAllItem()
                        row.send("sel reset " + row.entityID)
                        row.send("save " + row.entityID)
                    }
                }
                RowIconButton {
                    objectName: "folder_" + row.entityID
                    iconName: "folder"
                    onClicked: row.send("openfolder f " + row.fullPath)
                }
                RowTextButton {
                    objectName: "addChild_" + row.entityID
                    visible: row.nModelType === 1
                    text: "+"
                    tip: row.tr("Add a child model")
                    onClicked: {
                        if (basicShapeDlg.parentEntityID !== undefined)
                            basicShapeDlg.parentEntityID = row.entityID
                        basicShapeDlg.open()
                    }
                }
                RowTextButton {
                    objectName: "delete_" + row.entityID
                    text: "-"
                    onClicked: row.send("del " + row.entityID)
                }
            }
        }

        // ---- details ----
        Column {
            id: details
            objectName: "details_" + row.entityID
            visible: row.showDetails
            width: parent.width
            spacing: 2

            Repeater {
                model: row.basicInfo
                Text {
                    width: details.width
                    text: model.info !== undefined ? model.info : ""
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }

            Repeater {
                model: row.subModels
                Row {
                    id: subLine
                    spacing: 2
                    readonly property int subID: model.subID !== undefined ? model.subID : -1
                    readonly property int subType: model.subType !== undefined ? model.subType : 0
                    readonly property bool subSelected: model.nSelected === 1
                    TinyButton {
                        objectName: "sub_" + row.entityID + "_" + subLine.subID
                        width: 120
                        height: 24
                        text: "\u25f2 " + (model.subName !== undefined ? model.subName : "")
                        font.capitalization: Font.MixedCase
                        background: Rectangle {
                            color: subLine.subSelected ? "lightpink" : mainWnd.bodyColor
                            radius: 2
                        }
                        // The button's own click carries no modifiers.
                        MouseArea {
                            anchors.fill: parent
                            onClicked: row.send((mouse.modifiers & Qt.ShiftModifier ? "sel add " : "sel reset ")
                                                + subLine.subID)
                        }
                    }
                    ComboBox {
                        id: typeBox
                        objectName: "subType_" + row.entityID + "_" + subLine.subID
                        width: 110
                        height: 24
                        font.pixelSize: 11
                        model: subTypeList
                        textRole: "txt"
                        // Set once the box shows the sub-model's own type: the
                        // first index a new box takes on is not a choice.
                        property bool ready: false
                        Component.onCompleted: {
                            currentIndex = subLine.subType
                            ready = true
                        }
                        // A new type from the list keeps the box in step.
                        Connections {
                            target: subLine
                            function onSubTypeChanged() { typeBox.currentIndex = subLine.subType }
                        }
                        onCurrentIndexChanged: {
                            if (ready && currentIndex >= 0 && currentIndex !== subLine.subType)
                                row.send("setsubtype " + row.entityID + " " + subLine.subID + " " + currentIndex
                                         + " -123")
                        }
                        // The type grid takes the place of the drop-down.
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                if (subTypeDlg.comBox !== undefined)
                                    subTypeDlg.comBox = typeBox
                                subTypeDlg.open()
                            }
                        }
                    }
                    RowTextButton {
                        objectName: "delSub_" + row.entityID + "_" + subLine.subID
                        text: "\u2715"
                        onClicked: row.send("delsubmodel " + row.entityID + " " + subLine.subID)
                    }
                }
            }

            // The main configuration (advanced interface, meshes only).
            Row {
                id: mainCfgLine
                objectName: "mainCfg_" + row.entityID
                visible: row.advanced && row.nModelType === 1
                spacing: 2
                // Back in the simple interface an expanded row links its
                // configuration to the general one again.
                onVisibleChanged: {
                    if (row.advanced || row.entityID <= 0 || !row.expanded)
                        return
                    var id = row.entityID
                    row.send("cfglink " + id + " -1 1")
                    mainWnd.delay(2000, function() {
                        paramControl.setCurConfig(id, -1)
                        mainWnd.uiCmd("config_default")
                    })
                }
                RowIconButton {
                    objectName: "mainCfgEdit_" + row.entityID
                    iconName: "setting"
                    onClicked: row.editConfig(-1)
                }
                TinyButton {
                    objectName: "mainCfgName_" + row.entityID
                    width: 150
                    height: 24
                    text: row.configName
                    font.capitalization: Font.MixedCase
                }
                LinkToggle {
                    objectName: "mainCfgLink_" + row.entityID
                    linked: row.configLinked
                    onToggled: row.send("cfglink " + row.entityID + " -1 " + (checked ? 1 : 0))
                }
                RowTextButton {
                    objectName: "addSubCfg_" + row.entityID
                    text: "+"
                    tip: row.tr("Add a config at specail height")
                    onClicked: row.send("addsubcfg " + row.entityID)
                }
            }

            // Z-range sub-configurations (advanced interface).
            Repeater {
                model: row.subConfigs
                Row {
                    id: cfgLine
                    visible: row.advanced
                    spacing: 2
                    readonly property int subID: model.subID !== undefined ? model.subID : -1
                    readonly property real z0: model.rangeZ0 !== undefined ? model.rangeZ0 : 0
                    readonly property real z1: model.rangeZ1 !== undefined ? model.rangeZ1 : 0
                    RowIconButton {
                        objectName: "subCfgEdit_" + row.entityID + "_" + cfgLine.subID
                        iconName: "setting"
                        onClicked: row.editConfig(cfgLine.subID)
                    }
                    TinyButton {
                        objectName: "subCfgRange_" + row.entityID + "_" + cfgLine.subID
                        width: Math.min(165, implicitWidth)
                        height: 24
                        font.capitalization: Font.MixedCase
                        font.pixelSize: 12
                        leftPadding: 4
                        rightPadding: 4
                        contentItem: Text {
                            text: parent.text
                            font: parent.font
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                        text: (model.name !== undefined ? model.name : "") + "(" + cfgLine.z0.toFixed(2) + "~"
                              + cfgLine.z1.toFixed(2) + ")"
                        onClicked: mainWnd.uiCmd("subcfg " + row.entityID + " " + cfgLine.subID + " "
                                                 + (row.zmin - 1.0) + " " + (row.zmax + 1.0) + " "
                                                 + cfgLine.z0 + " " + cfgLine.z1)
                    }
                    LinkToggle {
                        objectName: "subCfgLink_" + row.entityID + "_" + cfgLine.subID
                        linked: model.linked === true
                        onToggled: row.send("cfglink " + row.entityID + " " + cfgLine.subID + " " + (checked ? 1 : 0))
                    }
                    RowTextButton {
                        objectName: "delSubCfg_" + row.entityID + "_" + cfgLine.subID
                        text: "\u2715"
                        onClicked: row.send("delsubcfg " + row.entityID + " " + cfgLine.subID)
                    }
                }
            }
        }
    }

    // ---- small buttons of the row ----
    component RowIconButton: ToolButton {
        property string iconName: ""
        width: 22
        height: 24
        padding: 2
        icon.source: iconName !== "" ? "qrc:///res/image/" + iconName + ".png" : ""
        icon.width: 16
        icon.height: 16
        icon.color: "transparent"
    }
    component RowTextButton: ToolButton {
        property string tip: ""
        width: 22
        height: 24
        padding: 0
        font.pixelSize: 14
        ToolTip.visible: tip !== "" && hovered
        ToolTip.delay: 1000
        ToolTip.text: tip
    }
    component LinkToggle: ToolButton {
        property bool linked: false
        width: 22
        height: 24
        padding: 2
        checkable: true
        checked: linked
        icon.source: checked ? "qrc:///res/image/link.png" : "qrc:///res/image/unlink.png"
        icon.width: 16
        icon.height: 16
        icon.color: "transparent"
        // The list's next update sets the state the core took.
        onLinkedChanged: checked = linked
    }
}
