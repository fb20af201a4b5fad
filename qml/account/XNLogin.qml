// The login pages of the account dialog, made by MainAccount.qml
// (loginPage) and shown while no user is logged in.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import Qt.labs.settings 1.1

Rectangle {
    id: root
    color: "white"

    property alias userName: nameField.text
    property alias password: pwdField.text
    property alias autoFlag: autoBox.checked
    property int curPage: 0

    function tr(text) { return paramControl.trans_QStr(text) }

    // 0 the login page, 1 the forgotten-password page, 2 the sign-up page.
    function showPage(n) {
        curPage = n
    }

    function initPage() {
        // A password left in the settings by an older version moves to the
        // credential store first.
        appConfig.checkUserInfo()
        var info = appConfig.usr_Info
        if (!info || Number(info.autoLogin) !== 1) {
            pwdField.text = ""
        } else {
            autoBox.checked = true
            nameField.text = typeof info.Name === "string" ? info.Name : ""
            pwdField.text = appConfig.savedPassword()
        }
        var fields = [suName, suEmail, suPwd, suConfirm]
        for (var i = 0; i < fields.length; ++i) {
            fields[i].text = ""
            fields[i].errorShown = false
        }
    }

    function login() {
        if (nameField.text === "" || pwdField.text === "") {
            msgDialog.openMsg(tr("Username and password cannot be null"))
            return
        }
        busyIndicator.open()
        webController.userLogin(nameField.text, pwdField.text)
    }

    // The product web site, a setting beside the service's address.
    Settings {
        id: webSettings
        category: "ORV3.config"
        property string webProductSite: ""
    }
    function agreementUrl() {
        var site = String(webSettings.webProductSite).replace(/\/+$/, "")
        return site === "" ? "" : site + "/sevrin/web?locale=en&actionName=license"
    }

    // ---- login ----
    Item {
        id: loginItem
        anchors.fill: parent
        visible: root.curPage === 0

        Text {
            id: loginTitle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 50
            text: root.tr("Login")
            font.pixelSize: 24
        }
        Column {
            id: loginFields
            anchors.horizontalCenter: parent.horizontalCenter
            y: 130
            spacing: 16
            Row {
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    source: "qrc:///res/image/Account_main.png"
                    fillMode: Image.PreserveAspectFit
                }
                TextField {
                    id: nameField
                    objectName: "loginName"
                    width: 300
                    selectByMouse: true
                    placeholderText: root.tr("UserName or Email")
                }
            }
            Row {
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    source: "qrc:///res/image/pwd.png"
                    fillMode: Image.PreserveAspectFit
                }
                TextField {
                    id: pwdField
                    objectName: "loginPassword"
                    width: 300
                    selectByMouse: true
                    echoMode: TextInput.Password
                    placeholderText: root.tr("Please Enter Password")
                    onAccepted: root.login()
                }
            }
            Row {
                spacing: 60
                anchors.horizontalCenter: parent.horizontalCenter
                CheckBox {
                    id: autoBox
                    objectName: "autoLogin"
                    text: root.tr("Auto Login")
                }
                Button {
                    objectName: "forgetButton"
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    text: root.tr("Forget Password")
                    onClicked: root.showPage(1)
                }
            }
            Button {
                objectName: "loginButton"
                width: 336
                height: 48
                highlighted: true
                text: root.tr("Login")
                onClicked: root.login()
            }
            Button {
                objectName: "signUpPageButton"
                width: 336
                height: 48
                flat: true
                text: root.tr("Sign Up")
                onClicked: root.showPage(2)
            }
        }
    }

    // ---- forgotten password ----
    Item {
        anchors.fill: parent
        visible: root.curPage === 1

        Button {
            objectName: "forgetBack"
            x: 10
            y: 10
            width: 40
            flat: true
            text: "<"
            onClicked: root.showPage(0)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 50
            text: root.tr("Forget Password")
            font.pixelSize: 24
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 150
            spacing: 24
            TextField {
                id: forgetField
                objectName: "forgetName"
                width: 336
                selectByMouse: true
                placeholderText: root.tr("UserName or Email")
            }
            Button {
                objectName: "forgetConfirm"
                width: 336
                height: 48
                highlighted: true
                text: root.tr("Confirm")
                onClicked: {
                    if (forgetField.text === "")
                        msgDialog.openMsg(root.tr("Please input UserName or Email"))
                    else
                        webController.userResetPwd(forgetField.text)
                }
            }
        }
    }

    // ---- sign-up ----
    component SignUpField: Column {
        id: field
        property alias text: input.text
        property alias input: input
        property string placeholder: ""
        property string errorText: ""
        property var pattern: /.*/
        property bool errorShown: false
        // A test beyond the pattern (the confirmation's equality).
        property bool extraOk: true
        readonly property bool valid: input.acceptableInput && extraOk
        spacing: 0
        TextField {
            id: input
            objectName: field.objectName + "Input"
            width: 336
            selectByMouse: true
            placeholderText: root.tr(field.placeholder)
            validator: RegularExpressionValidator { regularExpression: field.pattern }
            onActiveFocusChanged: {
                field.errorShown = activeFocus ? false : !field.valid
            }
        }
        Text {
            width: 336
            height: 14
            text: root.tr(field.errorText) + ":" + root.tr(field.placeholder)
            font.pixelSize: 10
            color: Material.accent
            elide: Text.ElideRight
            opacity: field.errorShown ? 1 : 0
        }
    }

    Item {
        anchors.fill: parent
        visible: root.curPage === 2

        Button {
            objectName: "signUpBack"
            x: 10
            y: 10
            width: 40
            flat: true
            text: "<"
            onClicked: root.showPage(0)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 30
            text: root.tr("Sign Up")
            font.pixelSize: 24
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 90
            spacing: 6
            SignUpField {
                id: suName
                objectName: "signUpName"
                placeholder: QT_TR_NOOP("Username (3-20 Characters Starting with a Letter)")
                pattern: /^[a-zA-Z][a-zA-Z0-9_]{2,19}$/
                errorText: QT_TR_NOOP("Invalid UserName")
            }
            SignUpField {
                id: suEmail
                objectName: "signUpEmail"
                placeholder: QT_TR_NOOP("Email (Enter an Email Address)")
                pattern: /^([a-zA-Z0-9_\.\-])+\@(([a-zA-Z0-9_\-])+\.)+([a-zA-Z0-9_\.\-])+$/
                errorText: QT_TR_NOOP("Invalid Email Address")
            }
            SignUpField {
                id: suPwd
                objectName: "signUpPassword"
                placeholder: QT_TR_NOOP("Password (6-32 numbers or letters)")
                pattern: /^[a-zA-Z0-9]{6,32}$/
                errorText: QT_TR_NOOP("Invalid Password")
            }
            SignUpField {
                id: suConfirm
                objectName: "signUpConfirm"
                placeholder: QT_TR_NOOP("Confirm Password (Input Password Agin)")
                pattern: /^[a-zA-Z0-9]{6,32}$/
                errorText: QT_TR_NOOP("Confirm that the password is inconsistent with the password")
                extraOk: suConfirm.text === suPwd.text
            }
            Row {
                spacing: 4
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.tr("Registration means you agree with")
                    font.pixelSize: 12
                }
                Text {
                    objectName: "agreementLink"
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: 12
                    textFormat: Text.StyledText
                    text: "<a href=\"#\">" + root.tr("Quillmar End User Agreement") + "</a>"
                    onLinkActivated: {
                        var url = root.agreementUrl()
                        if (url !== "")
                            Qt.openUrlExternally(url)
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        cursorShape: Qt.PointingHandCursor
                    }
                }
            }
            Button {
                id: signUpButton
                objectName: "signUpButton"
                width: 336
                height: 48
                highlighted: true
                text: root.tr("Sign Up")
                // Every field must match its pattern (and the confirmation
                // the password) before a registration is sent.
                enabled: suName.valid && suEmail.valid && suPwd.valid && suConfirm.valid
                         && !suName.errorShown && !suEmail.errorShown && !suPwd.errorShown && !suConfirm.errorShown
                onClicked: {
                    busyIndicator.open()
                    webController.userRegister(suName.text, suEmail.text, suPwd.text, suConfirm.text)
                }
            }
        }
    }
}
