import QtQuick 2.15
import WebController 1.0

// The account view; it holds the one web-service client.
Rectangle {
    anchors.fill: parent
    color: mainWnd.bodyColor
    property alias webController: webController
    WebController {
        id: webController
    }
    function initPage() {
    }
}
