// The filter of the support editor: by kind, by state, by top area and by
// position. It stands in for the editor panel while it is open; each change
// previews the filtered supports in the view, Ok keeps them as the listed
// supports and Cancel returns to the list as it was. Made by main.qml
// (supFilterDlg) and opened on the "sup filter" UI command that the support
// editor's Filter button brings.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "supFilterDlg"
    x: supEditor.x
    y: supEditor.y
    modal: false
    // Closed by Escape (as by its Cancel), never by a click outside it.
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    title: tr("Filter") + " " + nCurFilter + " / " + nCurSel + " " + tr("Supports")

    property int nCurFilter: 0
    property int nCurSel: 1

    readonly property var typeList: [
        {"word": "all", "txt": QT_TR_NOOP("All")}, {"word": "surf", "txt": QT_TR_NOOP("Surface")},
        {"word": "edge", "txt": QT_TR_NOOP("Edge")}, {"word": "point", "txt": QT_TR_NOOP("Point")}
    ]
    readonly property var statusList: [
        {"word": "all", "txt": QT_TR_NOOP("All")}, {"word": "enabled", "txt": QT_TR_NOOP("Enabled")},
        {"word": "disabled", "txt": QT_TR_NOOP("Disabled")}
    ]
    readonly property var rowLabels: [QT_TR_NOOP("Type"), QT_TR_NOOP("Status"), QT_TR_NOOP("Area"), QT_TR_NOOP("X"), QT_TR_NOOP("Y"), QT_TR_NOOP("Z")]
    property var sliderList: [
        {"word": "area", "min": 0, "max": 100}, {"word": "x", "min": 0, "max": 100},
        {"word": "y", "min": 0, "max": 100}, {"word": "z", "min": 0, "max": 100}
    ]
    property int nType: 0
    property int nStatus: 0

    function tr(text) { return paramControl.trans_QStr(text) }

    function setRanges(ranges) {
        var list = []
        for (var i = 0; i < sliderList.length; ++i) {
            var r = ranges && ranges[i] ? ranges[i] : null
            var lo = r ? Number(r["min"]) : NaN
            var hi = r ? Number(r["max"]) : NaN
            if (!isFinite(lo) || !isFinite(hi) || hi < lo) {
                lo = 0
                hi = 0
            }
            list.push({"word": sliderList[i].word, "min": lo, "max": hi})
        }
        sliderList = list
    }

    // Ok keeps the filtered supports, Cancel (and Escape) the list as it
    // was; either way the editor panel shows again.
    function finish(cmd) {
        supModifier.processCmd(cmd)
        supEditor.visible = true
    }
    onAccepted: finish("filter ok")
    onRejected: finish("filter cancel")

    onAboutToShow: {
        supEditor.visible = false
        // Every range changes on each opening, so the sliders take them all.
        var reset = []
        for (var i = 0; i < sliderList.length; ++i)
            reset.push({"word": sliderList[i].word, "min": -1000, "max": -1000})
        sliderList = reset
        setRanges(supModifier.getSupFilterRange())
        nType = 0
        nStatus = 0
        // Taking the ranges resets the filter to the listed supports: the
        // counts are read after it.
        nCurSel = supModifier.getCurSupNumber()
        nCurFilter = supModifier.getFilterSupNumber()
    }

    Column {
        spacing: 4

        Row {
            Label {
                width: 70
                anchors.verticalCenter: parent.verticalCenter
                text: dlg.tr(dlg.rowLabels[0])
                font.bold: true
            }
            Repeater {
                model: dlg.typeList
                RadioButton {
                    objectName: "filterType_" + modelData.word
                    text: dlg.tr(modelData.txt)
                    checked: dlg.nType === index
                    onToggled: {
                        if (!checked)
                            return
                        dlg.nType = index
                        supModifier.processCmd("filter type " + modelData.word)
                    }
                }
            }
        }

        Row {
            Label {
                width: 70
                anchors.verticalCenter: parent.verticalCenter
                text: dlg.tr(dlg.rowLabels[1])
                font.bold: true
            }
            Repeater {
                model: dlg.statusList
                RadioButton {
                    objectName: "filterStatus_" + modelData.word
                    text: dlg.tr(modelData.txt)
                    checked: dlg.nStatus === index
                    onToggled: {
                        if (!checked)
                            return
                        dlg.nStatus = index
                        supModifier.processCmd("filter status " + modelData.word)
                    }
                }
            }
        }

        Repeater {
            model: dlg.sliderList
            Row {
                spacing: 8
                Label {
                    width: 62
                    anchors.verticalCenter: parent.verticalCenter
                    text: dlg.tr(dlg.rowLabels[2 + index])
                    font.bold: true
                }
                RangeSlider {
                    id: slider
                    objectName: "filterSlider_" + modelData.word
                    width: 240
                    stepSize: 0.5
                    snapMode: RangeSlider.SnapAlways
                    from: modelData.min
                    to: modelData.max
                    first.value: modelData.min
                    second.value: modelData.max
                    function send() {
                        supModifier.processCmd("filter " + modelData.word + " " + first.value.toFixed(1) + " "
                                               + second.value.toFixed(1))
                    }
                    first.onPressedChanged: if (!first.pressed) send()
                    second.onPressedChanged: if (!second.pressed) send()
                    // A hovered slider takes the keys from the 3D view.
                    onHoveredChanged: if (hovered) forceActiveFocus()
                    Keys.onPressed: {
                        switch (event.key) {
                        case Qt.Key_Left: first.decrease(); break
                        case Qt.Key_Right: first.increase(); break
                        case Qt.Key_Up: second.increase(); break
                        case Qt.Key_Down: second.decrease(); break
                        default: return
                        }
                        event.accepted = true
                        send()
                    }
                }
                Label {
                    objectName: "filterRange_" + modelData.word
                    width: 110
                    anchors.verticalCenter: parent.verticalCenter
                    text: slider.first.value.toFixed(1) + " ~ " + slider.second.value.toFixed(1)
                }
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }
}
