// The message box of level-3 prompts; a second message while it is open
// replaces the text. Made by main.qml (msgDialog); error prompts open it
// (showPrompt), and so do the tool bar and the account dialog. The text it
// lays out is bounded as the program bounds every text the window shows
// (BoxText: long paths keep their two ends, a long text its beginning and
// end; the log keeps them whole). A text taller than the window leaves
// scrolls inside the box.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"
import BoxText 1.0

Popup {
    id: dlg
    objectName: "msgDialog"
    property alias text: body.text
    // The most the text takes of the window's height.
    readonly property int maxTextHeight: Math.max(60, mainWnd.height - 124 - 60)
    // Whether the text is taller than that (measured apart from the text
    // shown, whose width gives way to the scroll bar).
    readonly property bool scrolls: measure.implicitHeight > maxTextHeight

    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    padding: 0
    width: measure.implicitWidth <= 100 ? 100 : (measure.implicitWidth > 300 ? 324 : measure.implicitWidth + 24)
    height: scroller.height + 124

    function openMsg(text) {
        body.text = BoxText.bounded(String(text))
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
    Flickable {
        id: scroller
        objectName: "msgScroll"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: Math.min(measure.implicitHeight, dlg.maxTextHeight)
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            id: bar
            policy: dlg.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Text {
            id: body
            objectName: "msgText"
            // Clear of the scroll bar while it shows.
            width: scroller.width - (dlg.scrolls ? bar.width + 4 : 0)
            color: "grey"
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            horizontalAlignment: Text.AlignHCenter
            // A new text is read from its top.
            onTextChanged: scroller.contentY = 0
        }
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
