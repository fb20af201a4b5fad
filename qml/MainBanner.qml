// The banner carousel: the banners turn every 3.5 seconds while the mouse is
// away; a click opens the banner's page. Made hidden by main.qml (bannerView)
// among the full views that openSubView switches; no button of the window
// opens it yet.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Qt.labs.settings 1.1

Item {
    id: root
    objectName: "bannerView"
    width: parent ? parent.width - x : 600
    height: parent ? parent.height - y : 400

    Settings {
        id: webSettings
        category: "ORV3.config"
        property string webProductSite: ""
    }
    readonly property var banners: [{"url": webSettings.webProductSite,
                                     "path": "qrc:///res/image/banner_default.png"}]
    property alias currentIndex: swipe.currentIndex

    function next() {
        if (banners.length > 0)
            swipe.currentIndex = (swipe.currentIndex + 1) % banners.length
    }

    SwipeView {
        id: swipe
        objectName: "bannerSwipe"
        anchors.fill: parent
        clip: true
        Repeater {
            model: root.banners
            Image {
                width: swipe.width
                height: swipe.height
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                source: modelData.path
            }
        }
        onCurrentIndexChanged: indicator.currentIndex = currentIndex
    }

    Timer {
        id: turnTimer
        objectName: "bannerTimer"
        interval: 3500
        repeat: true
        running: root.visible
        onTriggered: root.next()
    }

    MouseArea {
        objectName: "bannerArea"
        anchors.fill: parent
        hoverEnabled: true
        onEntered: turnTimer.stop()
        onExited: turnTimer.restart()
        onClicked: {
            var b = root.banners[swipe.currentIndex]
            if (b && b.url)
                webController.openServiceUrl(String(b.url))
        }
    }

    PageIndicator {
        id: indicator
        objectName: "bannerIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        count: root.banners.length
        interactive: true
        onCurrentIndexChanged: swipe.currentIndex = currentIndex
    }
}
