// The transform panel of the tool bar: axis and step buttons of the move,
// rotate and scale tools, the mirror, view and view-mode buttons, and a
// number field for a free step. Made by MainToolBar.qml and shown by its
// Move, Rotate, Scale, Mirror, View and ViewMode buttons.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: trans
    objectName: "transModel"
    property string strCmd: "move"
    property string curAxis: "x"
    property var toolBtnList: []
    property bool enableInput: false
    property int columns: 1
    readonly property int rows: Math.ceil((toolBtnList.length + (enableInput ? 2 : 0)) / Math.max(1, columns))
    property int btnSize: 32
    property alias inputFiled: inputField

    width: columns * (btnSize + flow.spacing) - flow.spacing + 8
    height: flow.implicitHeight + 8
    radius: 4
    color: appConfig.backGroundColor

    // No gizmo handle while the panel is hidden or changes its tool.
    onStrCmdChanged: if (visible && strCmd !== "") mainWnd.processCmd("move n setaxis")
    onVisibleChanged: if (!visible) mainWnd.processCmd("move n setaxis")

    function focusInput() {
        inputField.forceActiveFocus()
        inputField.selectAll()
    }

    // A decimal typed with "." or "," as the C-locale number text, or ""
    // when the text is no number.
    function numberText(text) {
        var s = String(text).trim().replace(",", ".")
        if (!/^-?(\d+\.?\d*|\.\d+)$/.test(s))
            return ""
        return String(Number(s))
    }

    function buttonClicked(entry) {
        if (entry.c !== undefined) {
            mainWnd.processCmd(entry.c)
            return
        }
        if (entry.a !== undefined)
            curAxis = entry.a
        mainWnd.processCmd(strCmd + " " + curAxis + " " + entry.p)
    }

    function sendInput() {
        var n = numberText(inputField.text)
        if (n !== "")
            mainWnd.processCmd(strCmd + " " + curAxis + " " + n)
    }

    // Clicks and wheel turns over the panel do not reach the view.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Flow {
        id: flow
        x: 4
        y: 4
        width: trans.width - 8
        spacing: 2
        Repeater {
            model: trans.toolBtnList
            delegate: Button {
                id: btn
                objectName: "trans_" + modelData.t
                width: trans.btnSize
                height: trans.btnSize
                padding: 0
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                flat: true
                text: modelData.t
                font.pixelSize: 13
                display: modelData.i !== undefined ? AbstractButton.IconOnly : AbstractButton.TextOnly
                icon.source: modelData.i !== undefined ? "qrc:///res/image/" + modelData.i : ""
                icon.width: trans.btnSize * 0.6
                icon.height: trans.btnSize * 0.6
                icon.color: "transparent"
                readonly property bool chosen: modelData.a !== undefined
                                               && (trans.curAxis === modelData.a || trans.curAxis === "a")
                ToolTip.visible: modelData.tip !== undefined && hovered
                ToolTip.delay: 1000
                ToolTip.timeout: 5000
                ToolTip.text: modelData.tip !== undefined ? paramControl.trans_QStr(modelData.tip) : ""
                background: Rectangle {
                    radius: 3
                    readonly property color hover: appConfig.btnHoverColor
                    color: btn.chosen ? appConfig.btnEnteredColor
                                      : btn.hovered ? Qt.rgba(hover.r, hover.g, hover.b, hover.a * 0.6) : "transparent"
                }
                onClicked: trans.buttonClicked(modelData)
                onPressAndHold: {
                    if (trans.strCmd === "scale" && modelData.a !== undefined && modelData.a !== "a")
                        scaleToDlg.open()
                }
            }
        }
        TextField {
            id: inputField
            objectName: "transInput"
            visible: trans.enableInput
            width: trans.btnSize * 2 + flow.spacing
            height: trans.btnSize
            topPadding: 0
            bottomPadding: 0
            font.pixelSize: 13
            horizontalAlignment: TextInput.AlignHCenter
            selectByMouse: true
            validator: RegExpValidator { regExp: /^-?\d{0,5}([.,]\d{0,4})?$/ }
            Keys.onReturnPressed: trans.sendInput()
            Keys.onEnterPressed: trans.sendInput()
        }
    }
}
