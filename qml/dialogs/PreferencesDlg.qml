// The user's preferences: language, options, reset and the cache folder. Made
// by main.qml (preferencesDlg) and opened by the Preferences entries of the
// file menu and the native menu bar.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Dialog {
    id: dlg
    objectName: "preferencesDlg"
    title: tr("Preferences")
    width: 400
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay

    function tr(text) { return paramControl.trans_QStr(text) }

    readonly property var languages: [
        {"txt": "English", "idx": 0}, {"txt": "Français", "idx": 1}, {"txt": "Español", "idx": 3},
        {"txt": "日本語", "idx": 5}, {"txt": "한국어", "idx": 6}, {"txt": "Pусский", "idx": 8},
        {"txt": "ภาษาไทย", "idx": 9}, {"txt": "简体中文", "idx": 10}, {"txt": "繁體中文", "idx": 11}
    ]

    function languageRow(idx) {
        for (var i = 0; i < languages.length; ++i)
            if (languages[i].idx === idx)
                return i
        return -1
    }

    onAboutToShow: {
        var row = languageRow(appConfig.nLangId)
        if (row < 0) {
            appConfig.nLangId = 0
            row = 0
        }
        langBox.currentIndex = row
    }
    onAccepted: {
        var chosen = languages[langBox.currentIndex].idx
        if (chosen !== appConfig.nLangId) {
            appConfig.nLangId = chosen
            mainWnd.receivePrompt(tr("Please restart the app to apply this setting"), 3)
        }
    }

    Column {
        width: parent.width
        spacing: 4
        Row {
            spacing: 8
            Label { text: dlg.tr("Languages") + " :"; anchors.verticalCenter: parent.verticalCenter }
            ComboBox {
                id: langBox
                objectName: "prefLanguage"
                width: 200
                textRole: "txt"
                model: dlg.languages
            }
        }
        CheckBox {
            objectName: "prefAutoPlace"
            text: dlg.tr("Auto Place")
            checked: appConfig.bAutoPlace !== 0
            onClicked: appConfig.bAutoPlace = appConfig.bAutoPlace ? 0 : 1
        }
        CheckBox {
            objectName: "prefAutoLoad"
            text: dlg.tr("Auto Load")
            checked: appConfig.bAuotLoad !== 0
            onClicked: appConfig.bAuotLoad = appConfig.bAuotLoad ? 0 : 1
        }
        CheckBox {
            objectName: "prefUnitInch"
            text: dlg.tr("Uint: inch")
            checked: appConfig.unit === "inch"
            onClicked: {
                appConfig.unit = appConfig.unit === "inch" ? "mm" : "inch"
                paramControl.setUnit(appConfig.unit)
            }
        }
        CheckBox {
            objectName: "prefAdvanced"
            text: dlg.tr("Advanced UI")
            checked: appConfig.bAdvanced !== 0
            onClicked: {
                if (appConfig.bAdvanced)
                    mainWnd.receivePrompt(dlg.tr("Please restart the app to update related settings"), 3)
                appConfig.bAdvanced = appConfig.bAdvanced ? 0 : 1
                paramControl.setUIModel(appConfig.bAdvanced)
                if (!appConfig.bAdvanced)
                    paramTree.setBaseViewMode()
                mainWnd.closeAllToolPanels()
                mainWnd.processCmd("setflag 0 entity 0")
            }
        }
        CheckBox {
            objectName: "prefOnlineMode"
            text: dlg.tr("Online Mode")
            checked: appConfig.bOnlineMode !== 0
            onClicked: {
                appConfig.bOnlineMode = appConfig.bOnlineMode ? 0 : 1
                if (!appConfig.bOnlineMode)
                    topBar.headerParam.resetHeaderParam()
            }
        }
        Row {
            spacing: 8
            Label { text: dlg.tr("Reset Settings") + ":"; anchors.verticalCenter: parent.verticalCenter }
            Button {
                id: resetButton
                objectName: "prefReset"
                text: dlg.tr("Reset")
                onClicked: {
                    // The pause keeps repeated clicks from rewriting the
                    // configuration files in quick succession.
                    enabled = false
                    appConfig.maxPromptLine = 6
                    layerColors.resetLayerColors()
                    appConfig.skipVersion = Qt.application.version
                    paramControl.setGeneralConfig("default")
                    mainWnd.uiCmd("config_update")
                    appConfig.nGuidePage = 1
                    mainWnd.delay(5000, function() {
                        mainWnd.uiCmd("config_default")
                        resetButton.enabled = true
                    })
                }
            }
        }
        Row {
            spacing: 8
            Label { text: dlg.tr("Cache files") + " :"; anchors.verticalCenter: parent.verticalCenter }
            Button {
                objectName: "prefCacheFolder"
                text: dlg.tr("Folder")
                onClicked: mainWnd.processCmd("openfolder s Temp_Task")
            }
            Button {
                objectName: "prefCacheClear"
                text: dlg.tr("Clear")
                onClicked: mainWnd.processCmd("clearfolder s Temp_Task")
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Check Update"), QT_TR_NOOP("Ok")]
        onClicked: {
            if (index === 0) {
                if (mainWnd.webController.hasServiceHost())
                    mainWnd.webController.checkUpdate("")
                else
                    mainWnd.receivePrompt(dlg.tr("No update server is configured"), 3)
            } else
                dlg.accept()
        }
    }
}
