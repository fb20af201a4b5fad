import QtQuick 2.15

// The column of tool buttons.
Item {
    width: 48
    height: 400
    property int curIdx: -1
    property bool scaleToolShown: false

    function closeAllItem() {
        curIdx = -1
        scaleToolShown = false
        printEditor.visible = false
        if (supEditor.visible)
            mainWnd.processCmd("exitsup")
    }
}
