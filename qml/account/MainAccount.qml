// The account dialog: the login pages and the page of cloud print profiles,
// over the program's one web-service client. Made by main.qml (accountView)
// and opened by the Account button of the top bar (WinTop.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"
import WebController 1.0

Popup {
    id: root
    objectName: "accountView"
    property alias webController: webController
    property alias loginPage: loginPage
    property alias profilePage: profilePage

    modal: true
    padding: 0
    width: 450
    height: 540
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

    function tr(text) { return paramControl.trans_QStr(text) }

    function initPage() {
        loginPage.initPage()
    }

    function prompt(text) {
        mainWnd.receivePrompt(tr(String(text)), 3)
    }

    // Remembers the login in the settings and the credential store, or
    // forgets it, as the "Auto Login" box says.
    function rememberLogin() {
        var info = appConfig.usr_Info
        var before = info && typeof info.Name === "string" ? info.Name : ""
        if (loginPage.autoFlag && loginPage.userName !== "") {
            // One remembered account: a password kept for another name goes.
            var store = appConfig.credentials()
            if (store && before !== "" && before !== loginPage.userName)
                store.remove(before)
            appConfig.rememberLogin(loginPage.userName, loginPage.password)
        } else {
            appConfig.forgetLogin()
        }
    }

    // The profile names of a list reply: "profiles" holds them as JSON text.
    function profileNames(profiles) {
        var list = profiles
        if (typeof profiles === "string") {
            if (profiles === "")
                return []
            try {
                list = JSON.parse(profiles)
            } catch (e) {
                return []
            }
        }
        if (!Array.isArray(list))
            return []
        var names = []
        for (var i = 0; i < list.length; ++i)
            names.push(typeof list[i] === "string" ? list[i] : JSON.stringify(list[i]))
        return names
    }

    function showProfiles(show) {
        loginPage.visible = !show
        profilePage.visible = show
        // The keyboard goes on to the page shown: the field it was in is
        // gone with the other page.
        var page = show ? profilePage : loginPage
        var field = visible ? page.nextItemInFocusChain(true) : null
        for (var it = field; it; it = it.parent) {
            if (it === page) {
                field.forceActiveFocus(Qt.TabFocusReason)
                break
            }
        }
    }

    function handleReply(type, data) {
        busyIndicator.close()
        if (!tools.isJsonString(data)) {
            msgDialog.openMsg(tr("-102") + " : " + data)
            return
        }
        var obj = JSON.parse(data)
        var msg = obj["message"]
        var result = obj["result"]
        if (type == WebController.User_Login) {
            if (result == 0)
                rememberLogin()
        } else if (type == WebController.Profile_GetFilesList) {
            if (result == 0) {
                showProfiles(true)
                profilePage.profilesList = profileNames(obj["profiles"])
            }
        } else if (type == WebController.Profile_GetFile) {
            if (result == 0) {
                dialogs.saveFor("webprofile", ["conf(*.conf )"])
            }
        } else if (type == WebController.User_Logout) {
            if (result == 0)
                showProfiles(false)
        } else if (type == WebController.User_Register || type == WebController.User_ResetPassword) {
            if (msg !== undefined)
                prompt(msg)
            if (result == 0)
                loginPage.showPage(0)
        } else if (type == WebController.Check_Update) {
            if (obj["Status"] === "success") {
                if (obj["bLatest"] === true) {
                    mainWnd.receivePrompt(" [ V" + Qt.application.version + " ] "
                                          + tr("The current version is already the latest version"), 3)
                } else if (obj["showVersion"] === true) {
                    updateView.notes = String(obj["NOTE"] === undefined ? "" : obj["NOTE"])
                    updateView.urlUpdate = String(obj["URL"] === undefined ? "" : obj["URL"])
                    updateView.strVerison = String(obj["Version"] === undefined ? "" : obj["Version"])
                    updateView.open()
                }
            }
        } else {
            paramControl.qml_Debug("MainAccount Unkonw WebController Type : " + type)
            paramControl.qml_Debug(" MainAccount onSignal_callback_result data : " + data)
        }
        if (msg !== undefined && msg !== null && result != 0 && String(msg).length > 1)
            prompt(msg)
    }

    background: Rectangle {
        color: "white"
        radius: 5
    }

    WebController {
        id: webController
        onSignal_callback_result: root.handleReply(type, data)
    }

    XNLogin {
        id: loginPage
        objectName: "loginPage"
        anchors.fill: parent
    }
    UserAccount {
        id: profilePage
        objectName: "profilePage"
        anchors.fill: parent
        visible: false
        onCloseRequested: root.close()
    }
}
