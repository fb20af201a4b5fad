// The first-start guide: one step per main setting of the header bar, the
// printer model first. Made by main.qml (guideDlg) and opened when the window
// is complete while appConfig.nGuidePage is set.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "../controls"
import "../controls/PopupFit.js" as PopupFit

Dialog {
    id: dlg
    objectName: "guideDlg"

    // The current step and the "Double nozzle" choice.
    property int nIndex: 0
    property bool bChecked: false
    readonly property var dualNozzleModels: ["OrvTern", "OrvRook", "OrvKite", "Pellan2"]
    readonly property bool bDualModel: nIndex === 0 && dualNozzleModels.indexOf(stepBox.currentText) >= 0

    modal: true
    // Closed by Escape, never by a click outside it.
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: 380
    title: tr("Configuration boot page")

    function tr(text) { return paramControl.trans_QStr(text) }

    function step(i) {
        return i >= 0 && i < headerParamList.count ? headerParamList.get(i) : null
    }

    function rebuildList() {
        var list = paramControl.getAllHeaderParamList(0, 0)
        if (!Array.isArray(list))
            list = []
        if (typeof topBar.headerParam.mergeRows === "function")
            topBar.headerParam.mergeRows(list)
        else
            mainWnd.updateList(headerParamList, list)
    }

    // Shows the list and the tip of the current step.
    // The step's entries are copied: the rows of the header list may be
    // replaced while the guide shows them.
    function showStep() {
        var s = step(nIndex)
        var opts = s ? s.stringList : null
        var n = opts && opts.count !== undefined ? opts.count : 0
        var entries = []
        for (var i = 0; i < n; ++i)
            entries.push({"txt": String(opts.get(i).txt)})
        mainWnd.updateList(stepOptions, entries)
        stepBox.currentIndex = s && n > 0 ? Math.min(Math.max(s.nValue, -1), n - 1) : -1
        tipLabel.text = s ? tr(String(s.tip)) + ":" : ""
    }

    function next() {
        if (nIndex >= headerParamList.count - 1) {
            dlg.close()
            appConfig.nGuidePage = 0
            return
        }
        // The second nozzle as the box showed it: only the models that have
        // one can turn it on.
        var dual = bDualModel && bChecked
        ++nIndex
        showStep()
        if (nIndex === 1)
            paramControl.setItemIntValue("Extruder 2", dual ? 1 : 0)
    }

    function undo() {
        if (nIndex === 0)
            return
        --nIndex
        if (nIndex === 0)
            rebuildList()
        showStep()
    }

    onAboutToShow: {
        nIndex = 0
        rebuildList()
        showStep()
    }
    // Opened at start-up, the header bar may empty the list while the
    // window is still being completed.
    onOpened: {
        if (headerParamList.count === 0) {
            rebuildList()
            showStep()
        }
    }

    ListModel { id: stepOptions }

    Column {
        width: parent.width
        spacing: 12
        Label {
            id: tipLabel
            objectName: "guideTip"
            width: parent.width
            wrapMode: Text.WordWrap
            font.bold: true
        }
        ComboBox {
            id: stepBox
            objectName: "guideCombo"
            width: parent.width
            textRole: "txt"
            model: stepOptions
            onActivated: {
                var s = dlg.step(dlg.nIndex)
                if (s)
                    paramControl.setGeneralItemIntValue(s.key, index)
            }
            Connections {
                target: stepBox.popup
                function onAboutToShow() {
                    if (dlg.nIndex === 0) {
                        dlg.rebuildList()
                        dlg.showStep()
                    }
                    // The printer list is longer than the window is high.
                    PopupFit.fit(stepBox, stepBox.count, stepBox.Material.delegateHeight, mainWnd.height, 0, 12)
                }
            }
        }
        CheckBox {
            id: dualBox
            objectName: "guideDoubleNozzle"
            visible: dlg.bDualModel
            text: dlg.tr("Double nozzle")
            checked: dlg.bDualModel && dlg.bChecked
            onClicked: {
                dlg.bChecked = checked
                checked = Qt.binding(function() { return dlg.bDualModel && dlg.bChecked })
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Undo"), QT_TR_NOOP("Next")]
        onClicked: index === 0 ? dlg.undo() : dlg.next()
    }
}
