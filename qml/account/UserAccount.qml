// The account's page of cloud print profiles: download, replace, remove and
// upload them, or log out. Made by MainAccount.qml (profilePage) and shown in
// place of the login pages once logged in.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3 as QD

Rectangle {
    id: root
    color: "white"

    property var profilesList: []
    signal closeRequested()

    function tr(text) { return paramControl.trans_QStr(text) }

    // Asks for a local profile file to upload under the target name (the
    // file's own name when empty).
    function chooseProfile(targetName) {
        profileChooser.targetName = targetName
        var f = String(appConfig.curFileFolder)
        var folder = f.length >= 3 ? f : profileChooser.shortcuts.desktop
        profileChooser.folder = folder
        profileChooser.open()
        // The platform dialog made by the first opening needs the folder again.
        profileChooser.folder = folder
    }

    readonly property var columns: [{"title": QT_TR_NOOP("ID"), "w": 30}, {"title": QT_TR_NOOP("Name"), "w": 200},
                                    {"title": QT_TR_NOOP("Update"), "w": 60}, {"title": QT_TR_NOOP("Download"), "w": 60},
                                    {"title": QT_TR_NOOP("Remove"), "w": 60}]

    GroupBox {
        id: group
        x: 10
        y: 10
        width: parent.width - 20
        height: 411
        title: root.tr("Print Profile List")
        padding: 6
        topPadding: 36

        Row {
            id: header
            height: 30
            Repeater {
                model: root.columns
                Text {
                    width: modelData.w
                    height: 30
                    text: root.tr(modelData.title)
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        ListView {
            id: list
            objectName: "profileList"
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            model: root.profilesList
            currentIndex: -1
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: row
                objectName: "profileRow" + index
                width: list.width
                height: 30
                color: ListView.isCurrentItem ? "#ccc" : "transparent"
                property string name: String(modelData)
                readonly property int rowIndex: index
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: list.currentIndex = index
                }
                Row {
                    height: 30
                    Text {
                        width: 30
                        height: 30
                        text: index + 1
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    Text {
                        width: 200
                        height: 30
                        text: row.name
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    Repeater {
                        model: [{"pic": "upload", "name": "profileUpdate"},
                                {"pic": "download", "name": "profileDownload"},
                                {"pic": "remove", "name": "profileRemove"}]
                        Item {
                            width: 60
                            height: 30
                            Image {
                                objectName: modelData.name + row.rowIndex
                                anchors.centerIn: parent
                                width: 22
                                height: 22
                                fillMode: Image.PreserveAspectFit
                                source: "qrc:///res/image/" + modelData.pic + ".png"
                                MouseArea {
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onEntered: list.currentIndex = row.rowIndex
                                    onClicked: {
                                        if (modelData.pic === "upload")
                                            root.chooseProfile(row.name)
                                        else if (modelData.pic === "download")
                                            webController.getPrintProfile(row.name)
                                        else
                                            webController.delPrintProfile(row.name)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: group.bottom
        anchors.topMargin: 30
        spacing: 30
        Button {
            objectName: "logoutButton"
            width: 100
            height: 30
            text: root.tr("Logout")
            onClicked: webController.userLogout()
        }
        Button {
            objectName: "uploadButton"
            width: 100
            height: 30
            text: root.tr("Upload")
            onClicked: root.chooseProfile("")
        }
        Button {
            objectName: "profileClose"
            width: 100
            height: 30
            text: root.tr("Close")
            onClicked: root.closeRequested()
        }
    }

    QD.FileDialog {
        id: profileChooser
        objectName: "profileChooser"
        property string targetName: ""
        title: "Open files"
        selectExisting: true
        selectMultiple: false
        selectFolder: false
        nameFilters: ["conf(*.conf )"]
        onAccepted: {
            appConfig.curFileFolder = String(folder)
            webController.updatePrintProfile(String(fileUrl), targetName)
        }
    }
}
