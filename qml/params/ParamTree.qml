// The parameter editor of the left bar: section and view-mode controls, one
// row per listed parameter and the configuration buttons. The rows come from
// the window (updateParamTree), which reads the state below. Made by main.qml
// (paramTree) and shown while the model list (models/ModelTree.qml) is
// hidden.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: panel
    color: mainWnd.bodyColor

    property int nViewMode: 0
    property int nPrior: 0
    property int nSection: 0
    property bool bShowAll: false
    property bool bOnlyModified: false
    property var model: null
    // The setting shown to the user by reveal (marked in the list) and
    // whether reveal left the simple interface's first view for it.
    property string markedKey: ""
    property bool bRevealed: false

    readonly property var viewModes: [
        {"label": QT_TR_NOOP("Basic"), "prior": 0},
        {"label": QT_TR_NOOP("Advance"), "prior": 3},
        {"label": QT_TR_NOOP("Expert"), "prior": 6}
    ]
    readonly property var sections: [
        {"label": QT_TR_NOOP("Slice"), "section": 1, "tab": "Tab_Slice"},
        {"label": QT_TR_NOOP("Path"), "section": 1, "tab": "Tab_ScanPath"},
        {"label": QT_TR_NOOP("Special"), "section": 1, "tab": "Tab_Special"},
        {"label": QT_TR_NOOP("Print"), "section": 16, "tab": "Tab_Print"},
        {"label": QT_TR_NOOP("Printer"), "section": 256, "tab": "Tab_Machine"},
        {"label": QT_TR_NOOP("Extruder"), "section": 256, "tab": "Tab_Extruder"},
        {"label": QT_TR_NOOP("Script"), "section": 256, "tab": "Tab_Script"},
        {"label": QT_TR_NOOP("Mat lib"), "section": 4096, "tab": "Tab_MaterialLib"}
    ]
    readonly property int curSection: sections[nSection].section
    readonly property string curTab: sections[nSection].tab
    readonly property bool advanced: appConfig.bAdvanced !== 0

    function tr(text) { return paramControl.trans_QStr(text) }

    // The wheel over the panel stays with it: a list at its end lets the
    // wheel through, and it would go on to the 3D view under the panel and
    // zoom it. Clicks pass on as before.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: wheel.accepted = true
    }

    // Asks the window for the rows again.
    function refresh() {
        mainWnd.uiCmd("paramtree update")
        scrollBar.active = true
    }

    function nextViewMode() {
        nViewMode = (nViewMode + 1) % viewModes.length
        nPrior = viewModes[nViewMode].prior
        refresh()
    }

    // Back to the simple interface: the edit is dropped and the editor
    // returns to its first view.
    function setBaseViewMode() {
        mainWnd.uiCmd("config_cancel noupdate")
        nViewMode = 0
        nPrior = 0
        bShowAll = false
        bOnlyModified = false
        refresh()
    }

    // 2 when the view of mode, section index and "All" lists the setting
    // key to be changed, 1 when it lists it read-only, else 0.
    function listing(mode, section, all, key) {
        var prior = viewModes[mode].prior
        var whole = prior === 0 || all
        var list = paramControl.getParamList(whole ? -1 : sections[section].section,
                                             whole ? "" : sections[section].tab, prior, false)
        for (var i = 0; i < list.length; ++i)
            if (list[i].key === key)
                return list[i].bReadOnly ? 1 : 2
        return 0
    }

    // Shows the setting key (a warning's way to it): the editor keeps its
    // view when that lists the setting, else turns to the first view, from
    // its own on, that lists it to be changed (or at all); then the row is
    // scrolled into sight and marked. In the simple interface, which has
    // no control of the view, the editor goes back to its first view once
    // it is closed.
    function reveal(key) {
        markedKey = key
        bOnlyModified = false
        if (listing(nViewMode, nSection, bShowAll, key) !== 2) {
            var found = null
            for (var m = nViewMode; m < viewModes.length && !(found && found.level === 2); ++m) {
                for (var s = 0; s < sections.length; ++s) {
                    var level = listing(m, s, false, key)
                    if (level > (found ? found.level : 0))
                        found = {"mode": m, "section": s, "level": level}
                    if (level === 2 || viewModes[m].prior === 0)
                        break
                }
            }
            if (found) {
                bRevealed = bRevealed || (!advanced && found.mode !== nViewMode)
                nViewMode = found.mode
                nPrior = viewModes[found.mode].prior
                nSection = found.section
                bShowAll = false
            }
        }
        refresh()
        for (var i = 0; model && i < model.count; ++i) {
            if (model.get(i).key === key) {
                rows.forceLayout()
                rows.positionViewAtIndex(i, ListView.Center)
                break
            }
        }
    }

    onVisibleChanged: {
        if (visible) {
            nSection = 0
            refresh()
            return
        }
        markedKey = ""
        if (bRevealed) {
            bRevealed = false
            nViewMode = 0
            nPrior = 0
            bShowAll = false
        }
    }

    Column {
        id: controls
        x: 6
        y: 6
        width: parent.width - 12
        spacing: 4

        Grid {
            id: sectionGrid
            objectName: "sectionGrid"
            visible: panel.advanced
            enabled: panel.nViewMode !== 0
            columns: 4
            spacing: 2
            Repeater {
                model: panel.sections
                Button {
                    id: sectionButton
                    objectName: "section_" + modelData.tab
                    width: 70
                    height: 28
                    topInset: 0
                    bottomInset: 0
                    padding: 2
                    flat: true
                    text: panel.tr(modelData.label)
                    font.capitalization: Font.MixedCase
                    font.pixelSize: 13
                    opacity: enabled ? 1.0 : 0.5
                    background: Rectangle {
                        radius: 5
                        color: (panel.bShowAll || index === panel.nSection) ? appConfig.btnEnteredColor
                                                                             : (sectionButton.hovered ? "#30000000" : mainWnd.bodyColor)
                    }
                    onClicked: {
                        panel.nSection = index
                        panel.refresh()
                    }
                }
            }
        }

        Row {
            spacing: 6
            height: 32
            Button {
                id: modeButton
                objectName: "viewModeButton"
                visible: panel.advanced
                width: 96
                height: 32
                topInset: 0
                bottomInset: 0
                text: panel.tr(panel.viewModes[panel.nViewMode].label)
                font.capitalization: Font.MixedCase
                onClicked: panel.nextViewMode()
            }
            CheckBox {
                id: allBox
                objectName: "showAllBox"
                visible: panel.nViewMode !== 0
                height: 32
                text: panel.tr("All")
                checked: panel.bShowAll
                onToggled: {
                    panel.bShowAll = checked
                    checked = Qt.binding(function() { return panel.bShowAll })
                    panel.refresh()
                }
            }
            CheckBox {
                id: modifiedBox
                objectName: "onlyModifiedBox"
                visible: panel.advanced
                height: 32
                text: panel.tr("Modified")
                checked: panel.bOnlyModified
                onToggled: {
                    panel.bOnlyModified = checked
                    checked = Qt.binding(function() { return panel.bOnlyModified })
                    panel.refresh()
                }
            }
        }
    }

    ListView {
        id: rows
        objectName: "paramListView"
        x: 4
        anchors.top: controls.bottom
        anchors.topMargin: 4
        anchors.bottom: cfgButtons.top
        anchors.bottomMargin: 4
        width: parent.width - 8
        clip: true
        model: panel.model
        delegate: ParamElement {
            id: row
            width: rows.width - 8
            Rectangle {
                objectName: "markedSetting"
                anchors.fill: parent
                visible: panel.markedKey !== "" && row.key === panel.markedKey
                color: "transparent"
                border.color: "#d9951e"
                border.width: 2
                radius: 3
            }
        }
        ScrollIndicator.vertical: ScrollIndicator {
            id: scrollBar
        }
    }

    Row {
        id: cfgButtons
        objectName: "paramCfgButtons"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4
        Repeater {
            // Cancel and Ok also bring the model list back.
            model: [
                {"label": QT_TR_NOOP("Default"), "word": "config_default", "back": false},
                {"label": QT_TR_NOOP("Apply"), "word": "config_apply", "back": false},
                {"label": QT_TR_NOOP("Cancel"), "word": "config_cancel", "back": true},
                {"label": QT_TR_NOOP("Ok"), "word": "config_ok", "back": true}
            ]
            Button {
                id: cfgButton
                objectName: "cfg_" + modelData.label
                // Four to the panel's width, the text given all of it but 4
                // pixels a side; a longer word shows whole in the tool tip.
                width: (panel.width - 8 - 3 * cfgButtons.spacing) / 4
                height: 36
                topInset: 0
                bottomInset: 0
                leftPadding: 4
                rightPadding: 4
                text: panel.tr(modelData.label)
                font.capitalization: Font.MixedCase
                ToolTip.visible: hovered && implicitContentWidth > availableWidth
                ToolTip.delay: 800
                ToolTip.text: text
                onClicked: {
                    mainWnd.uiCmd(modelData.word)
                    if (modelData.back)
                        modelTreeView.visible = true
                }
            }
        }
    }
}
