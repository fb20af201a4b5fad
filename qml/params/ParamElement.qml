// One parameter row of the parameter editor: the label and an editor chosen
// by the item's type. Every change goes straight into the configuration
// being edited. The delegate of the list in ParamTree.qml; the roles come
// from the delegate's `model`.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: elem
    objectName: "param_" + key
    height: bold ? 33 : 24
    color: bModified ? "#afff0000" : mainWnd.bodyColor
    enabled: !bReadOnly

    readonly property string label: str(model.label)
    readonly property string tip: str(model.tip)
    readonly property string key: str(model.key)
    readonly property string hyperlink: str(model.hyperlink)
    readonly property int type: num(model.type, 0)
    readonly property int nValue: num(model.nValue, 0)
    readonly property real fValue: num(model.fValue, 0)
    readonly property string strValue: str(model.strValue)
    readonly property var options: model.stringList ? model.stringList : null
    readonly property bool bRange: model.bRange === true
    readonly property real minValue: num(model.min, -10000000)
    readonly property real maxValue: num(model.max, 10000000)
    readonly property bool bHasChild: model.bHasChild === true
    readonly property bool bGeneralCfg: model.bGeneralCfg === true
    readonly property bool bModified: num(model.bModified, 0) !== 0
    readonly property bool bReadOnly: model.bReadOnly === true || num(model.bReadOnly, 0) !== 0
    readonly property bool bold: type === 10 || bHasChild
    readonly property string optionText: optionAt(nValue)
    readonly property color hoverColor: "#afff0000"

    function num(v, dflt) {
        if (v === undefined || v === null || typeof v === "object")
            return dflt
        var n = Number(v)
        return isNaN(n) ? dflt : n
    }
    function str(v) { return (v === undefined || v === null) ? "" : String(v) }
    function tr(text) { return paramControl.trans_QStr(text) }
    function optionCount() { return options && options.count !== undefined ? options.count : 0 }
    function optionAt(i) {
        if (i < 0 || i >= optionCount())
            return ""
        var o = options.get(i)
        return o && o.txt !== undefined ? String(o.txt) : ""
    }

    // Links come from configuration files, imported ones included: only
    // web pages are handed to the browser.
    function openLink(url) {
        var text = String(url).trim()
        var colon = text.indexOf(":")
        var scheme = colon > 0 ? text.substring(0, colon).toLowerCase() : ""
        if (scheme === "http" || scheme === "https")
            Qt.openUrlExternally(text)
        else
            console.log("Parameter link not opened (not a web address): " + text)
    }

    // Range text: whole numbers for integers, fewer decimals for larger reals.
    function boundText(v) {
        if (type === 2)
            return String(Math.round(v))
        return v < 10 ? v.toFixed(2) : (v < 100 ? v.toFixed(1) : v.toFixed(0))
    }

    function openNumberDialog() {
        var isInt = type === 2
        paramInputDlg.setValue(isInt ? nValue : fValue, minValue, maxValue, isInt ? 1 : 0.1, key, label, isInt, null)
        paramInputDlg.open()
    }

    // An option of a list item; a connected printer gets nozzle and material
    // choices too.
    function chooseOption(index) {
        paramControl.setItemIntValue(key, index)
        optionPopup.close()
        if (paramControl.checkPrinterConnect(topBar.headerParam.curPrinterInfo.sn) !== 1)
            return
        var txt = optionAt(index)
        if (key === "E1 Dia")
            mainWnd.processCmd("serv_setdia " + txt.substring(0, txt.length - 2))
        else if (key === "E1 Mat" || key === "E2 Mat")
            mainWnd.processCmd("serv_setmat " + (key === "E1 Mat" ? 0 : 1) + " "
                               + paramControl.getMaterialID(key, txt))
    }

    function optionTexts() {
        var l = []
        for (var i = 0; i < optionCount(); ++i)
            l.push(optionAt(i))
        return l
    }

    Text {
        id: labelText
        objectName: "paramLabel_" + elem.key
        x: 4
        width: editorArea.x - 8
        anchors.verticalCenter: parent.verticalCenter
        text: elem.label + (elem.hyperlink !== "" ? " \u24d8" : "")
        font.bold: elem.bold
        font.pixelSize: 12
        elide: Text.ElideRight
        MouseArea {
            id: labelMouse
            anchors.fill: parent
            hoverEnabled: true
            onPressed: {
                if (elem.hyperlink !== "")
                    elem.openLink(elem.hyperlink)
            }
            // A name cut short shows whole in the tool tip, over its tip.
            ToolTip.visible: containsMouse && (elem.tip !== "" || labelText.truncated)
            ToolTip.delay: 500
            ToolTip.timeout: 10000
            ToolTip.text: labelText.truncated ? labelText.text + (elem.tip !== "" ? "\n" + elem.tip : "") : elem.tip
        }
    }

    Item {
        id: editorArea
        x: parent.width - width
        width: 150
        height: parent.height

        // Integer and real values.
        Button {
            id: valueButton
            objectName: "paramValue_" + elem.key
            visible: elem.type === 2 || elem.type === 3
            x: parent.width - width
            y: 1
            width: elem.bRange ? 80 : parent.width
            height: 22
            topInset: 0
            bottomInset: 0
            padding: 2
            flat: true
            text: elem.type === 2 ? String(elem.nValue) : elem.fValue.toFixed(2)
            font.pixelSize: 12
            background: Rectangle {
                radius: 2
                color: valueButton.hovered ? elem.hoverColor : mainWnd.bodyColor
                border.color: "lightgray"
            }
            onClicked: elem.openNumberDialog()
        }
        Text {
            objectName: "paramRange_" + elem.key
            visible: valueButton.visible && elem.bRange
            width: valueButton.x - 4
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
            text: elem.boundText(elem.minValue) + " ~ " + elem.boundText(elem.maxValue)
            font.pixelSize: 10
            color: "dimgray"
        }

        CheckBox {
            id: checkBox
            objectName: "paramCheck_" + elem.key
            visible: elem.type === 4
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 24
            padding: 0
            Component.onCompleted: checked = elem.nValue !== 0
            Connections {
                target: elem
                function onNValueChanged() { checkBox.checked = elem.nValue !== 0 }
            }
            // A refused write leaves the box as it was.
            onToggled: {
                if (!paramControl.setItemIntValue(elem.key, checked ? 1 : 0))
                    checked = !checked
            }
        }

        // List items: the current option, a drop button and the option popup.
        Row {
            visible: elem.type === 6
            anchors.right: parent.right
            height: parent.height
            spacing: 1
            RowButton {
                objectName: "paramSetRemove_" + elem.key
                visible: elem.bHasChild && elem.bGeneralCfg && paramTree.nViewMode === 2
                text: "-"
                onClicked: {
                    paramControl.removeItemSet(elem.key, elem.nValue)
                    mainWnd.uiCmd("paramtree update")
                }
            }
            RowButton {
                objectName: "paramSetAdd_" + elem.key
                visible: elem.bHasChild && elem.bGeneralCfg && paramTree.nViewMode === 2
                text: "+"
                onClicked: {
                    paramCopyItemDlg.setValue(elem.optionTexts(), elem.nValue, elem.key)
                    paramCopyItemDlg.open()
                }
            }
            Button {
                id: listButton
                objectName: "paramList_" + elem.key
                y: 1
                width: 150 - 24 - 1 - (elem.bHasChild && elem.bGeneralCfg && paramTree.nViewMode === 2 ? 46 : 0)
                height: 22
                topInset: 0
                bottomInset: 0
                padding: 2
                flat: true
                text: elem.optionText
                font.pixelSize: 12
                font.capitalization: Font.MixedCase
                contentItem: Text {
                    id: listText
                    text: listButton.text
                    font: listButton.font
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                ToolTip.visible: hovered && listText.truncated
                ToolTip.delay: 500
                ToolTip.text: text
                background: Rectangle {
                    radius: 2
                    color: listButton.hovered ? elem.hoverColor : mainWnd.bodyColor
                    border.color: "lightgray"
                }
                onClicked: optionPopup.open()
            }
            RowButton {
                objectName: "paramDrop_" + elem.key
                text: "\u25bc"
                onClicked: optionPopup.open()
            }
        }

        // Text items.
        Button {
            id: textButton
            objectName: "paramText_" + elem.key
            visible: elem.type === 5 || elem.type === 7 || elem.type === 8
            y: 1
            width: parent.width
            height: 22
            topInset: 0
            bottomInset: 0
            padding: 2
            flat: true
            text: elem.strValue
            font.pixelSize: 12
            font.capitalization: Font.MixedCase
            contentItem: Text {
                id: textText
                text: textButton.text
                font: textButton.font
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            // A value cut short shows in the tool tip (a long script up to a
            // screenful; the text dialog shows it all).
            ToolTip.visible: hovered && textText.truncated
            ToolTip.delay: 500
            ToolTip.text: elem.strValue.length > 600 ? elem.strValue.substring(0, 600) + "\u2026" : elem.strValue
            background: Rectangle {
                radius: 2
                color: textButton.hovered ? elem.hoverColor : mainWnd.bodyColor
                border.color: "lightgray"
            }
            onClicked: {
                paramTxtDlg.setValue(elem.strValue, elem.key, elem.label)
                paramTxtDlg.open()
            }
        }
    }

    Popup {
        id: optionPopup
        objectName: "paramOptions_" + elem.key
        x: editorArea.x
        y: elem.height
        width: editorArea.width
        height: Math.min(optionList.contentHeight + 2, 300)
        padding: 1
        ListView {
            id: optionList
            anchors.fill: parent
            clip: true
            model: elem.options
            delegate: ItemDelegate {
                objectName: "paramOption_" + elem.key + "_" + index
                width: optionList.width
                height: 26
                text: model.txt !== undefined ? model.txt : ""
                font.pixelSize: 12
                highlighted: index === elem.nValue
                onClicked: elem.chooseOption(index)
                ToolTip.visible: hovered && implicitContentWidth > availableWidth
                ToolTip.delay: 500
                ToolTip.text: text
            }
        }
    }

    component RowButton: Button {
        y: 1
        width: 22
        height: 22
        topInset: 0
        bottomInset: 0
        padding: 0
        flat: true
        font.pixelSize: 11
    }
}
