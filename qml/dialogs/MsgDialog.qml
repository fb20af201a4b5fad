// The message box of level-3 prompts; a second message while it is open
// replaces the text. Made by main.qml (msgDialog); error prompts open it
// (showPrompt), and so do the tool bar and the account dialog. The text it
// lays out is bounded: the program's prompts come shortened already (the log
// keeps them whole); a text given here directly is cut to its two ends, and
// the box shows at most maxLines lines of it.
import QtQuick 2.15
import QtQuick.Controls 2.15

Popup {
    id: dlg
    objectName: "msgDialog"
    property alias text: body.text
    // A text given directly keeps this many characters (as many as the
    // lines show), its end among them.
    readonly property int maxChars: 600
    readonly property int maxLines: 24

    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    width: measure.implicitWidth <= 100 ? 100 : (measure.implicitWidth > 300 ? 324 : measure.implicitWidth + 24)
    height: measure.implicitHeight + 124

    function openMsg(text) {
        var s = String(text)
        if (s.length > maxChars)
            s = s.substring(0, 200) + "\u2026" + s.substring(s.length - (maxChars - 201))
        body.text = s
        x = Math.round((mainWnd.width - width) / 2)
        y = Math.round((mainWnd.height - height) / 2)
        open()
    }

    // Measures the text as the box shows it: wrapped at 300 pixels, between
    // words where it can and inside a long word (a path) where it must.
    Text {
        id: measure
        visible: false
        width: 300
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        maximumLineCount: dlg.maxLines
        elide: Text.ElideRight
        text: body.text
        font: body.font
    }

    background: Rectangle {
        color: "white"
        radius: 5
    }

    Item {
        id: header
        width: parent.width
        height: 50
    }
    Text {
        id: body
        objectName: "msgText"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 12
        anchors.topMargin: 0
        color: "grey"
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        maximumLineCount: dlg.maxLines
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
    }
    Item {
        width: parent.width
        height: 50
        anchors.bottom: parent.bottom
        Button {
            objectName: "msgOk"
            anchors.centerIn: parent
            width: 80
            height: 30
            text: paramControl.trans_QStr("Ok")
            onClicked: dlg.close()
        }
    }
}
