import QtQuick 2.15

// The top bar beside the file menu.
Rectangle {
    color: mainWnd.bodyColor
    property alias headerParam: headerParam
    HeaderParam {
        id: headerParam
        anchors.fill: parent
    }
}
