// Announces a newer release: its version and notes, a download button and the
// choice to skip the release or be asked later. Made by main.qml (updateView)
// and opened by the account dialog when the web service's update check finds
// a newer release.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: root
    objectName: "updateView"
    property string urlUpdate: ""
    property string strVerison: ""
    property alias notes: notesArea.text

    function tr(text) { return paramControl.trans_QStr(text) }

    modal: true
    width: 380
    x: Math.round((mainWnd.width - width) / 2)
    y: Math.round((mainWnd.height - height) / 2)
    padding: 20
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: root }

    background: Rectangle {
        color: "white"
        radius: 5
    }

    contentItem: Column {
        spacing: 10
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            source: "qrc:///ico/brio.ico"
            sourceSize: Qt.size(120, 120)
            fillMode: Image.PreserveAspectFit
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Qt.application.name
            font.bold: true
            font.pixelSize: appConfig.bodyFontSize * 2
        }
        TextField {
            objectName: "updateVersion"
            width: 340
            enabled: false
            text: root.tr("Version") + " :" + root.strVerison
        }
        Text {
            text: root.tr("Release Notes") + " :"
            font.bold: true
            font.pixelSize: appConfig.bodyFontSize
        }
        ScrollView {
            id: notesView
            width: 340
            height: Math.min(380, Math.max(40, notesArea.implicitHeight))
            clip: true
            TextArea {
                id: notesArea
                objectName: "updateNotes"
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: appConfig.titleFontSize
            }
        }
        Button {
            objectName: "updateButton"
            width: 340
            height: 40
            highlighted: true
            text: root.tr("Update")
            onClicked: webController.openUpdateUrl(root.urlUpdate)
        }
        Button {
            objectName: "skipButton"
            width: 340
            flat: true
            text: root.tr("Skip this version")
            onClicked: {
                appConfig.skipVersion = root.strVerison
                root.close()
            }
        }
        Button {
            objectName: "laterButton"
            width: 340
            flat: true
            text: root.tr("Later")
            onClicked: root.close()
        }
    }
}
