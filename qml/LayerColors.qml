// The colour legend of the layer preview: preview mode, colour scheme and one
// row per path class, extruder or value band. Made by main.qml (layerColors)
// at the window's right and shown while the layer view is on.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: legend
    objectName: "layerColors"
    width: 144
    height: 400
    color: mainWnd.bodyColor
    radius: 4

    property var rangeColor: []
    property int curScheme: 0
    property var rows: []

    readonly property var modeNames: [[QT_TR_NOOP("Auto"), QT_TR_NOOP("Automatic")], [QT_TR_NOOP("3D"), QT_TR_NOOP("3D mesh mode")],
        [QT_TR_NOOP("Contour"), QT_TR_NOOP("Scan line with contours")], [QT_TR_NOOP("Lines"), QT_TR_NOOP("Scan Line")]]
    readonly property var schemeNames: [[QT_TR_NOOP("Line type"), QT_TR_NOOP("Type color display")],
        [QT_TR_NOOP("Extruder"), QT_TR_NOOP("Differential display of Nozzle")], [QT_TR_NOOP("Speed"), QT_TR_NOOP("Print speed differential display")],
        [QT_TR_NOOP("Temperature"), QT_TR_NOOP("Print temperature differential display")]]
    readonly property var classNames: [[QT_TR_NOOP("Perimeters"), QT_TR_NOOP("Outer perimeters")], [QT_TR_NOOP("Inner"), QT_TR_NOOP("Inner perimeters")],
        [QT_TR_NOOP("Infill perimeters"), QT_TR_NOOP("Infill perimeters")], [QT_TR_NOOP("Top/Bottom"), QT_TR_NOOP("Infill lines of leveling surface")],
        [QT_TR_NOOP("Infill"), QT_TR_NOOP("Infill lines")], [QT_TR_NOOP("Support perimeters"), QT_TR_NOOP("Perimeter of support")], [QT_TR_NOOP("Support"), QT_TR_NOOP("Support")],
        [QT_TR_NOOP("Support infill"), QT_TR_NOOP("Infill lines of support")], [QT_TR_NOOP("Raft perimeters"), QT_TR_NOOP("Raft perimeters")],
        [QT_TR_NOOP("Raft lines"), QT_TR_NOOP("Raft lines")]]

    readonly property var resetValues: ({
        "geomode": 0, "colormode": 0, "speedFrom": 10, "speedTo": 100, "tempFrom": 190, "tempTo": 280,
        "pathcolor_0": "#FF4522", "pathcolor_1": "#E91E63", "pathcolor_2": "#FF9800",
        "pathcolor_3": "#FFC107", "pathcolor_4": "#FFe838", "pathcolor_5": "#00BCD4",
        "pathcolor_6": "#03A9F4", "pathcolor_7": "#009688", "pathcolor_8": "#BC37A0",
        "pathcolor_9": "#8B008B", "extrudercolor_0": "#FF4522", "extrudercolor_1": "#03A9F4",
        "extrudercolor_2": "#EEE685", "extrudercolor_3": "#4F94CD"
    })

    readonly property var settingKeys: {
        var keys = ["geomode", "colormode", "speedFrom", "speedTo", "tempFrom", "tempTo"]
        for (var i = 0; i < 10; ++i)
            keys.push("pathcolor_" + i, "pathcheck_" + i)
        for (var j = 0; j < 4; ++j)
            keys.push("extrudercolor_" + j)
        return keys
    }

    function getSettingConfig() {
        var obj = {}
        for (var i = 0; i < settingKeys.length; ++i)
            obj[settingKeys[i]] = appConfig[settingKeys[i]]
        return obj
    }

    function hasSetting(key) {
        var v = appConfig[key]
        return v !== undefined && typeof v !== "function"
    }

    function formatParameters(key, value) {
        if (!hasSetting(key))
            return
        appConfig[key] = value
        paramControl.setLayerPrevMode(JSON.stringify(getSettingConfig()))
        fillRows()
    }

    function resetLayerColors() {
        for (var k in resetValues)
            appConfig[k] = resetValues[k]
        for (var i = 0; i < 10; ++i)
            appConfig["pathcheck_" + i] = true
        modeRepeater.itemAt(0).checked = true
        modeChosen(0)
        schemeRepeater.itemAt(0).checked = true
        schemeChosen(0)
    }

    function modeChosen(i) {
        formatParameters("geomode", i)
    }
    function schemeChosen(i) {
        curScheme = i
        formatParameters("colormode", i)
    }

    function bandColor(i) {
        return i < rangeColor.length && rangeColor[i] !== "" ? rangeColor[i] : "grey"
    }

    function fillRows() {
        var list = []
        var i
        if (curScheme === 0) {
            for (i = 0; i < 10; ++i)
                list.push({"text": classNames[i][0], "tip": classNames[i][1], "color": String(appConfig["pathcolor_" + i]),
                           "check": appConfig["pathcheck_" + i] ? true : false, "showCheck": true, "shown": true})
        } else if (curScheme === 1) {
            for (i = 0; i < 10; ++i) {
                var n = "Extruder " + (i + 1)
                list.push({"text": n, "tip": (i + 1) + " " + paramControl.trans_QStr("Extruder Color"),
                           "color": i < 3 ? String(appConfig["extrudercolor_" + i]) : "grey",
                           "check": false, "showCheck": false, "shown": i < 3})
            }
        } else {
            var speed = curScheme === 2
            var from = Number(appConfig[speed ? "speedFrom" : "tempFrom"])
            var to = Number(appConfig[speed ? "speedTo" : "tempTo"])
            var unit = speed ? " mm/s" : "\u2103"
            var step = (to - from) / 9
            for (i = 0; i < 10; ++i) {
                var v = from + i * step
                var lower = i === 0 ? "0" : (v - step / 2).toFixed(1)
                var upper = i === 9 ? "\u221e" : (v + step / 2).toFixed(1)
                list.push({"text": v.toFixed(1) + unit, "tip": lower + unit + " ~ " + upper + unit,
                           "color": bandColor(i), "check": false, "showCheck": false, "shown": true})
            }
        }
        rows = list
    }

    function rowClicked(i) {
        if (curScheme === 0 || curScheme === 1) {
            colorDlg.color = rows[i].color
            colorDlg.entityID = i
            colorDlg.colorID = i
            colorDlg.nType = curScheme + 1
            colorDlg.open()
            return
        }
        var speed = curScheme === 2
        var max = speed ? 1000 : 500
        rangeDlg.openRange(0, max, Number(appConfig[speed ? "speedFrom" : "tempFrom"]),
                           Number(appConfig[speed ? "speedTo" : "tempTo"]), speed ? " mm/s" : "\u2103", curScheme,
                           paramControl.trans_QStr("Rang Setting") + " ( 0 ~ " + max + (speed ? " mm/s )" : " \u2103)"))
    }

    Component.onCompleted: {
        rangeColor = String(paramControl.getGradualColor(10)).split(";")
        var m = Math.max(0, Math.min(3, Number(appConfig.geomode) || 0))
        var s = Math.max(0, Math.min(3, Number(appConfig.colormode) || 0))
        modeRepeater.itemAt(m).checked = true
        schemeRepeater.itemAt(s).checked = true
        curScheme = s
        fillRows()
    }

    // Clicks and wheel turns over the legend do not reach the view.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    ButtonGroup { id: modeGroup }
    ButtonGroup { id: schemeGroup }

    Column {
        x: 4
        y: 4
        width: parent.width - 8
        spacing: 0
        Repeater {
            id: modeRepeater
            model: legend.modeNames
            delegate: RadioButton {
                objectName: "geomode" + index
                ButtonGroup.group: modeGroup
                height: 22
                padding: 0
                font.pixelSize: 12
                text: paramControl.trans_QStr(modelData[0])
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: paramControl.trans_QStr(modelData[1])
                onClicked: legend.modeChosen(index)
            }
        }
        Rectangle { width: parent.width; height: 1; color: "grey" }
        Repeater {
            id: schemeRepeater
            model: legend.schemeNames
            delegate: RadioButton {
                objectName: "colormode" + index
                ButtonGroup.group: schemeGroup
                height: 22
                padding: 0
                font.pixelSize: 12
                text: paramControl.trans_QStr(modelData[0])
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: paramControl.trans_QStr(modelData[1])
                onClicked: legend.schemeChosen(index)
            }
        }
        Rectangle { width: parent.width; height: 1; color: "grey" }
        Repeater {
            model: legend.rows
            delegate: Item {
                id: row
                objectName: "legendRow" + index
                width: parent.width
                height: modelData.shown ? 18 : 0
                visible: modelData.shown
                Rectangle {
                    id: swatch
                    x: 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 12
                    color: modelData.color
                    border.color: "#606060"
                }
                // A long name takes a smaller font; one that does not fit
                // even so is cut short and shows whole in the tool tip.
                Text {
                    id: rowText
                    objectName: "legendText" + index
                    anchors.left: swatch.right
                    anchors.leftMargin: 4
                    anchors.right: check.visible ? check.left : parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 11
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    elide: Text.ElideRight
                    text: paramControl.trans_QStr(modelData.text)
                }
                MouseArea {
                    id: rowArea
                    anchors.left: parent.left
                    anchors.right: check.visible ? check.left : parent.right
                    height: parent.height
                    hoverEnabled: true
                    onClicked: legend.rowClicked(index)
                    ToolTip.visible: containsMouse
                    ToolTip.delay: 800
                    ToolTip.text: (rowText.truncated ? rowText.text + ": " : "") + paramControl.trans_QStr(modelData.tip)
                }
                CheckBox {
                    id: check
                    objectName: "legendCheck" + index
                    visible: modelData.showCheck
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    padding: 0
                    checked: modelData.check
                    onClicked: legend.formatParameters("pathcheck_" + index, checked)
                }
            }
        }
    }
}
