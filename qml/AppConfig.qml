// The user interface's own settings, kept in the platform's settings store
// under the category "ORV3.config". Made once by main.qml as appConfig;
// panels and dialogs read and write them by that id.
import QtQuick 2.15
import QtQuick.Controls.Material 2.15
import Qt.labs.settings 1.1

Settings {
    id: root
    category: "ORV3.config"

    property color btnEnteredColor: Material.accent
    property color btnHoverColor: Material.accent
    property color backGroundColor: "#FFB0C4DE"
    property int titleFontSize: 14
    property int bodyFontSize: 12
    property int usr_Prior: 0
    property int nGuidePage: 1
    property string skipVersion: Qt.application.version
    property string buildData: ""
    property var usr_Info: ({"autoLogin": 0, "Name": ""})
    property var paramKeys: ["Slice", "Print", "Machine", "Material lib"]
    property int maxPromptLine: 6
    property int bAuotLoad: 1
    property int bAutoPlace: 1
    property int bOnlineMode: 1
    property int bAdvanced: 0
    property string recentFilePath: "Null"
    property string unit: "mm"
    property string tovePath: ""
    property string purgeTowerPath: ""
    property string uiLang: "EN"
    property int nLangId: 0
    property string uiColor: ""
    property string curGeneralConfig: ""
    property string curFileFolder: "/"
    // The folder last used for each kind of file dialog, as a JSON object
    // ("open project": folder URL).
    property string kindFolders: "{}"
    property string imageTextureFile: ""
    property int geomode: 0
    property int colormode: 0
    property int speedFrom: 0
    property int speedTo: 100
    property int tempFrom: 190
    property int tempTo: 280
    property string pathcolor_0: "#FF4522"
    property string pathcolor_1: "#E91E63"
    property string pathcolor_2: "#FF9800"
    property string pathcolor_3: "#FFC107"
    property string pathcolor_4: "#FFe838"
    property string pathcolor_5: "#00BCD4"
    property string pathcolor_6: "#03A9F4"
    property string pathcolor_7: "#009688"
    property string pathcolor_8: "#BC37A0"
    property string pathcolor_9: "#8B008B"
    property bool pathcheck_0: true
    property bool pathcheck_1: true
    property bool pathcheck_2: true
    property bool pathcheck_3: true
    property bool pathcheck_4: true
    property bool pathcheck_5: true
    property bool pathcheck_6: true
    property bool pathcheck_7: true
    property bool pathcheck_8: true
    property bool pathcheck_9: true
    property string extrudercolor_0: "#FF4522"
    property string extrudercolor_1: "#03A9F4"
    property string extrudercolor_2: "#EEE685"
    property string extrudercolor_3: "#4F94CD"
    // Pages of the maker's site that the Help menu opens.
    property string helpPageUrl: "https://www.quillmar.example/help/layer-preview"
    property string supportPageUrl: "https://www.quillmar.example/support/request"

    onUsr_PriorChanged: paramControl.qml_Debug("usr_Prior: " + usr_Prior)

    // ---- the remembered account login ----
    readonly property var defaultUserInfo: ({"autoLogin": 0, "Name": ""})

    // The platform's credential store, when the program offers one.
    function credentials() {
        return typeof credentialStore !== "undefined" && credentialStore ? credentialStore : null
    }

    // usr_Info as a clean record; a password left by an older version is
    // moved to the credential store (or dropped when there is none).
    function checkUserInfo() {
        var info = usr_Info
        if (info === null || typeof info !== "object" || Array.isArray(info)) {
            usr_Info = defaultUserInfo
            return
        }
        var name = typeof info.Name === "string" ? info.Name : ""
        var auto = Number(info.autoLogin) === 1 ? 1 : 0
        if (info.Pwd !== undefined) {
            var store = credentials()
            if (!store || !store.write(name, String(info.Pwd)))
                auto = 0
        }
        if (info.Pwd !== undefined || info.Name !== name || info.autoLogin !== auto)
            usr_Info = {"autoLogin": auto, "Name": auto ? name : ""}
    }

    // Remembers or forgets the login; without a credential store nothing
    // is remembered.
    function rememberLogin(name, password) {
        var store = credentials()
        if (store && name !== "" && store.write(name, password))
            usr_Info = {"autoLogin": 1, "Name": name}
        else
            forgetLogin()
    }
    function forgetLogin() {
        var info = usr_Info
        var store = credentials()
        if (store && info && typeof info.Name === "string" && info.Name !== "")
            store.remove(info.Name)
        usr_Info = defaultUserInfo
    }
    // The remembered password of the remembered user, or "".
    function savedPassword() {
        var info = usr_Info
        var store = credentials()
        if (!store || !info || info.autoLogin !== 1 || typeof info.Name !== "string")
            return ""
        return store.read(info.Name)
    }

    Component.onCompleted: checkUserInfo()
}
