// The feedback dialog: a problem report with up to three screenshots, sent to
// the web service as a ticket. Made hidden by main.qml (feedbackView) among
// the full views that openSubView switches; no button of the window opens it
// yet.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"
import QtQuick.Controls.Material 2.15
import QtQuick.Dialogs 1.3 as QD

Dialog {
    id: root
    objectName: "feedbackView"
    property var imgPaths: ["", "", ""]
    readonly property var kinds: [QT_TR_NOOP("Software Problem"), QT_TR_NOOP("Printer Failure"), QT_TR_NOOP("Print Quality"), QT_TR_NOOP("Other Options")]
    property string subject: ""

    function tr(text) { return paramControl.trans_QStr(text) }

    // The local path of a file URL ("file:///a%20b.png" is "/a b.png").
    function localPath(url) {
        var s = String(url)
        if (s.indexOf("file://") !== 0)
            return s
        s = s.substring(7)
        try {
            return decodeURIComponent(s)
        } catch (e) {
            return s
        }
    }

    function chooseImage(slot) {
        imageChooser.slot = slot
        var f = String(appConfig.curFileFolder)
        var folder = f.length >= 3 ? f : imageChooser.shortcuts.desktop
        imageChooser.folder = folder
        imageChooser.open()
        // The platform dialog made by the first opening needs the folder again.
        imageChooser.folder = folder
    }

    function send() {
        var files = []
        for (var i = 0; i < imgPaths.length; ++i)
            if (imgPaths[i] !== "")
                files.push(imgPaths[i])
        webController.feedback_SendNormal({"subject": subject, "e_mail": emailField.text,
                                           "description": description.text, "sn": snField.text,
                                           "imgfiles": files})
    }

    title: tr("Feedback")
    modal: true
    width: 600
    // 700 high where the window has the room; in a lower window the
    // description box gives up the difference, so every row stays above the
    // footer and the whole dialog inside the window.
    height: Math.min(700, mainWnd.height - 24)
    x: Math.round((mainWnd.width - width) / 2)
    y: Math.round((mainWnd.height - height) / 2)
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: root }
    // The window's view switcher raises its views; this one stays on the
    // popups' level so that message boxes opened over it show above it.
    onZChanged: {
        if (z !== 0)
            z = 0
    }
    leftPadding: 20
    rightPadding: 20
    topPadding: 8

    component Caption: Text {
        font.pixelSize: appConfig.bodyFontSize
        font.bold: true
    }

    ButtonGroup { id: kindGroup }

    Column {
        anchors.fill: parent
        spacing: 4

        Caption { text: root.tr("Type of feedback problem :") }
        // The kinds wrap onto a second row where their names take more than
        // the dialog's width.
        Flow {
            width: parent.width
            spacing: 4
            Repeater {
                model: root.kinds
                RadioButton {
                    objectName: "feedbackKind" + index
                    height: 36
                    text: root.tr(modelData)
                    ButtonGroup.group: kindGroup
                    onCheckedChanged: {
                        if (checked)
                            root.subject = modelData
                    }
                }
            }
        }

        Caption { text: root.tr("Problem Description :") }
        ScrollView {
            width: 560
            height: Math.max(60, 180 - (700 - root.height))
            clip: true
            TextArea {
                id: description
                objectName: "feedbackDescription"
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                background: Rectangle { border.color: "#ccc" }
            }
        }

        Row {
            spacing: 10
            height: 40
            Caption {
                width: 110
                anchors.verticalCenter: parent.verticalCenter
                text: root.tr("Contact :")
            }
            TextField {
                id: emailField
                objectName: "feedbackEmail"
                width: 200
                height: 40
                selectByMouse: true
                property bool touched: false
                validator: RegularExpressionValidator {
                    regularExpression: /^([a-zA-Z0-9_\.\-])+\@(([a-zA-Z0-9_\-])+\.)+([a-zA-Z0-9_\.\-])+$/
                }
                onActiveFocusChanged: touched = true
            }
            Text {
                objectName: "feedbackEmailHint"
                anchors.verticalCenter: parent.verticalCenter
                text: root.tr("Please enter a valid email address. ")
                color: Material.accent
                visible: !emailField.touched || (!emailField.activeFocus && !emailField.acceptableInput)
            }
        }
        Row {
            spacing: 10
            height: 40
            Caption {
                width: 110
                anchors.verticalCenter: parent.verticalCenter
                text: root.tr("Printer SN :")
            }
            TextField {
                id: snField
                objectName: "feedbackSn"
                width: 200
                height: 40
                selectByMouse: true
                placeholderText: root.tr(" Only Numbers")
                validator: RegularExpressionValidator { regularExpression: /^[0-9]{4,10}$/ }
            }
        }

        Caption { text: root.tr("Upload Screenshots :") }
        Repeater {
            model: 3
            Row {
                spacing: 10
                TextField {
                    objectName: "feedbackImage" + index
                    width: 440
                    readOnly: true
                    placeholderText: root.tr(" Prcture can not exceed 4MB")
                    text: root.imgPaths[index]
                }
                Button {
                    objectName: "feedbackBrowse" + index
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.tr("Browse")
                    onClicked: root.chooseImage(index)
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "feedbackOk"
            text: root.tr("OK")
            DialogButtonBox.buttonRole: DialogButtonBox.ApplyRole
            onClicked: root.send()
        }
        Button {
            objectName: "feedbackCancel"
            text: root.tr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    QD.FileDialog {
        id: imageChooser
        objectName: "imageChooser"
        property int slot: 0
        title: "Open files "
        selectExisting: true
        selectMultiple: true
        selectFolder: false
        nameFilters: ["images(*.png *.jpe *.bmp *.jpeg)"]
        onAccepted: {
            appConfig.curFileFolder = String(folder)
            if (fileUrls.length < 1)
                return
            var paths = root.imgPaths.slice()
            paths[slot] = root.localPath(fileUrls[0])
            root.imgPaths = paths
        }
    }
}
