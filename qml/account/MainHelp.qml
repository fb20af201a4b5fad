// The help grid: one picture per help item, opening the item's page. Made
// hidden by main.qml (helpView) among the full views that openSubView
// switches; no button of the window opens it yet.
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: root
    objectName: "helpView"
    // Items {"title", "url", "url_pic"}, as the service's video list holds them.
    property var helpModel: []
    width: parent ? parent.width - x : 600
    height: parent ? parent.height - y : 400
    color: "lightsteelblue"

    MouseArea {
        anchors.fill: parent
        onClicked: paramControl.qml_Debug(" MainHelp OnClicked :" + JSON.stringify(root.helpModel))
    }

    GridView {
        id: grid
        objectName: "helpGrid"
        anchors.fill: parent
        anchors.topMargin: 40
        anchors.leftMargin: 126
        anchors.rightMargin: 126
        anchors.bottomMargin: 10
        cellWidth: 220
        cellHeight: 220
        clip: true
        model: root.helpModel
        delegate: Item {
            width: 220
            height: 220
            Image {
                id: pic
                objectName: "helpPicture" + index
                anchors.horizontalCenter: parent.horizontalCenter
                width: 180
                height: 180
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: modelData && modelData.url_pic ? String(modelData.url_pic) : ""
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (modelData && modelData.url)
                            webController.openServiceUrl(String(modelData.url))
                    }
                }
            }
            Text {
                anchors.top: pic.bottom
                anchors.topMargin: 4
                anchors.horizontalCenter: parent.horizontalCenter
                width: 200
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: modelData && modelData.title !== undefined ? String(modelData.title) : ""
                font.pixelSize: appConfig.bodyFontSize
            }
        }
    }
}
