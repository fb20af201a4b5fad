// The manager of the general print configurations: choose, copy, export,
// import and delete them. Made by main.qml (configManageDlg) and opened by
// the general-settings row of the model list and the core's "config_manage"
// UI command.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3 as QD
import "../controls"

Dialog {
    id: dlg
    objectName: "configManageDlg"
    title: tr("Setting Manage")
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: 600

    function tr(text) { return paramControl.trans_QStr(text) }
    function startFolder(dialog) {
        var f = String(appConfig.curFileFolder)
        return f.length >= 3 ? f : dialog.shortcuts.desktop
    }

    onAboutToShow: mainWnd.updateGenConfigList()

    ListView {
        id: list
        objectName: "configList"
        implicitWidth: 560
        implicitHeight: 400
        clip: true
        model: configListModel
        delegate: Rectangle {
            width: list.width
            height: 32
            color: model.bCur ? "lightgrey" : "transparent"
            Row {
                anchors.fill: parent
                spacing: 6
                Button {
                    objectName: "configName_" + model.name
                    width: 140
                    height: 32
                    text: model.name
                    highlighted: !!model.bCur
                    onClicked: {
                        paramControl.setGeneralConfig(model.name)
                        mainWnd.uiCmd("config_update")
                    }
                }
                Label {
                    width: 250
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.ver + ": " + model.desc
                    elide: Text.ElideRight
                }
                ToolButton {
                    objectName: "configExport_" + model.name
                    width: 32
                    height: 32
                    icon.source: "qrc:///res/image/savemodel.png"
                    icon.color: "transparent"
                    onClicked: {
                        exportDialog.cfgKey = model.name
                        exportDialog.title = dlg.tr("Export settings: ") + model.name
                        exportDialog.folder = dlg.startFolder(exportDialog)
                        exportDialog.open()
                    }
                }
                ToolButton {
                    objectName: "configCopy_" + model.name
                    width: 32
                    height: 32
                    text: "+"
                    ToolTip.visible: hovered
                    ToolTip.text: dlg.tr("Copy the settings")
                    onClicked: nameDlg.openFor(dlg.tr("Copy") + " " + model.name + " : " + dlg.tr("new config name"),
                                               model.name, "")
                }
                ToolButton {
                    objectName: "configDelete_" + model.name
                    width: 32
                    height: 32
                    text: "-"
                    onClicked: {
                        paramControl.deleteConfig(model.name)
                        mainWnd.uiCmd("config_update")
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        Button {
            objectName: "configImport"
            flat: true
            text: dlg.tr("Import")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                importDialog.folder = dlg.startFolder(importDialog)
                importDialog.open()
            }
        }
        Button {
            objectName: "configOk"
            flat: true
            text: dlg.tr("Ok")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dlg.close()
        }
    }

    // The name of a copied or imported configuration.
    Dialog {
        id: nameDlg
        objectName: "configNameDlg"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape
        DialogKeys { dialog: nameDlg }
        width: 360
        property string source: ""
        property string importUrl: ""

        function openFor(title, source, importUrl) {
            nameDlg.title = title
            nameDlg.source = source
            nameDlg.importUrl = importUrl
            nameField.text = ""
            commentField.text = ""
            open()
        }
        onOpened: nameField.forceActiveFocus()

        Column {
            width: parent.width
            spacing: 8
            Row {
                spacing: 6
                Label { width: 90; text: dlg.tr("Name") + ":"; anchors.verticalCenter: parent.verticalCenter }
                TextField {
                    id: nameField
                    objectName: "configNameField"
                    width: 220
                    maximumLength: 24
                    placeholderText: dlg.tr("new config name")
                }
            }
            Row {
                spacing: 6
                Label { width: 90; text: dlg.tr("Comment") + ":"; anchors.verticalCenter: parent.verticalCenter }
                TextField {
                    id: commentField
                    objectName: "configCommentField"
                    width: 220
                    placeholderText: dlg.tr("description")
                }
            }
        }
        footer: FooterButtonBox {
            buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
            onClicked: index === 1 ? nameDlg.accept() : nameDlg.reject()
        }
        onAccepted: {
            if (importUrl !== "")
                paramControl.importConfig(importUrl, nameField.text, commentField.text)
            else
                paramControl.copyConfig(source, nameField.text, commentField.text)
            mainWnd.uiCmd("config_update")
        }
    }

    QD.FileDialog {
        id: importDialog
        title: dlg.tr("Import config file")
        selectExisting: true
        selectMultiple: false
        nameFilters: ["Config file(*.conf)"]
        onAccepted: {
            appConfig.curFileFolder = String(folder)
            nameDlg.openFor(dlg.tr("Imported settings name"), "", String(fileUrl))
        }
    }
    QD.FileDialog {
        id: exportDialog
        property string cfgKey: ""
        title: dlg.tr("Export config file")
        selectExisting: false
        selectMultiple: false
        nameFilters: ["Config file(*.conf)"]
        onAccepted: {
            appConfig.curFileFolder = String(folder)
            paramControl.exportConfig(cfgKey, String(fileUrl))
        }
    }
}
