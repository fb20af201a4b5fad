// Recording stand-ins, written in QML, of the objects the user interface
// reaches through context properties and registered types. Each records its
// calls as "name(arg1,arg2)" in `calls` and answers from `answers`, a map
// from function name to the value to return.
#pragma once

namespace qmlharness {

// Functions that return through `ans` can be steered by a test, and the second argument is what
// the window gets when `answers` has no such key. The check is against undefined, so an answer of
// 0, false or "" still replaces the default. Functions that return a literal, such as
// `copyConfig`, ignore `answers`. Some getters, `getCurlangIdx` among them, never call `rec`, so
// their absence from `calls` proves nothing. `rec` writes objects as JSON and the rest through
// String: `setLayerRange(3, 7)` records "setLayerRange(3,7)" and by default returns "3 - 7".
// `QmlHarness::Load` fills `table` before it creates the window, so the first texts are already
// translated.
inline const char* const kFakeParamControl = R"QML(
import QtQuick 2.15
QtObject {
    id: f
    property var calls: []
    property var answers: ({})
    property int editMode: 0
    property int show3D: 1
    property int show2D: 0
    property int showPickParam: 0
    property int matchParam: 0
    property string unit: "mm"
    property int progress: 0
    function rec(name, args) {
        var a = []
        for (var i = 0; i < args.length; ++i)
            a.push(typeof args[i] === "object" ? JSON.stringify(args[i]) : String(args[i]))
        calls.push(name + "(" + a.join(",") + ")")
    }
    function ans(name, dflt) { return answers[name] !== undefined ? answers[name] : dflt }

    // The translation table of the language shown (source text to its
    // translation); a text it lacks shows as it is, as the program shows it.
    property var table: ({})
    function trans_QStr(s) { var t = table[s]; return typeof t === "string" && t !== "" ? t : s }
    function qml_Debug(s) { rec("qml_Debug", arguments) }
    function buildDateTime() { rec("buildDateTime", arguments); return "Dec 14 2026 12:00:00" }
    function setUIModel(a) { rec("setUIModel", arguments) }
    function setUnit(u) { rec("setUnit", arguments); unit = u }
    function setTovePath(p) { rec("setTovePath", arguments) }
    function setPurgeTowerPath(p) { rec("setPurgeTowerPath", arguments) }
    function setGeneralConfig(n) { rec("setGeneralConfig", arguments) }
    function getCurGenConfigKey() { rec("getCurGenConfigKey", arguments); return ans("getCurGenConfigKey", "default") }
    function saveGeneralConfig() { rec("saveGeneralConfig", arguments) }
    function setLangIdx(i) { rec("setLangIdx", arguments) }
    function getCurlangIdx() { return ans("getCurlangIdx", 0) }
    function setLayerPrevMode(s) { rec("setLayerPrevMode", arguments) }
    function getParamList(a, b, c, d) { rec("getParamList", arguments); return ans("getParamList", []) }
    function getGenConfigList() { rec("getGenConfigList", arguments); return ans("getGenConfigList", []) }
    function getPrinterList() { rec("getPrinterList", arguments); return ans("getPrinterList", []) }
    function getHeaderParamList() { return ans("getHeaderParamList", []) }
    function getAllHeaderParamList(a, b) { return ans("getAllHeaderParamList", []) }
    function getCurPrinterInfo() { return ans("getCurPrinterInfo", ({})) }
    function setCurPrinter(sn) { rec("setCurPrinter", arguments) }
    function toveLaunched() { return ans("toveLaunched", false) }
    function configOperate(t) { rec("configOperate", arguments); return 0 }
    function importOrExportOperation(i, p) { rec("importOrExportOperation", arguments); return 0 }
    function copyConfig(a, b, c) { rec("copyConfig", arguments); return 0 }
    function importConfig(a, b, c) { rec("importConfig", arguments); return 0 }
    function exportConfig(a, b) { rec("exportConfig", arguments); return 0 }
    function deleteConfig(a) { rec("deleteConfig", arguments); return 0 }
    function isMultiNozzle() { return ans("isMultiNozzle", false) }
    function getNozzleNum() { return ans("getNozzleNum", 1) }
    function getProgress() { rec("getProgress", arguments); return progress }
    function getGradualColor(n) { return ans("getGradualColor", "#0000ff;#ff0000") }
    function setEntityColor(id, c) { rec("setEntityColor", arguments) }
    function setItemIntValue(k, v) { rec("setItemIntValue", arguments); return ans("setItemIntValue", true) }
    function setGeneralItemIntValue(k, v) { rec("setGeneralItemIntValue", arguments); return true }
    function getItemIntValue(k) { return ans("getItemIntValue", 0) }
    function setItemDoubleValue(k, v) { rec("setItemDoubleValue", arguments); return true }
    function setItemStrValue(k, v) { rec("setItemStrValue", arguments); return true }
    function copyItemSet(a, b, c) { rec("copyItemSet", arguments); return true }
    function removeItemSet(a, b) { rec("removeItemSet", arguments); return ans("removeItemSet", true) }
    function setCurConfig(a, b) { rec("setCurConfig", arguments) }
    function getSelectedID() { return ans("getSelectedID", -1) }
    function isEnablePurgeTower() { return ans("isEnablePurgeTower", 0) }
    function getEntityBoundBox() { return ans("getEntityBoundBox", ({})) }
    function setLayerRange(a, b) { rec("setLayerRange", arguments); return ans("setLayerRange", a + " - " + b) }
    function setPickAngleRange(a, b) { rec("setPickAngleRange", arguments); return ans("setPickAngleRange", a + "\u00b0 - " + b + "\u00b0") }
    function checkPrinterConnect(sn) { rec("checkPrinterConnect", arguments); return ans("checkPrinterConnect", -1) }
    function getMaterialID(k, name) { rec("getMaterialID", arguments); return ans("getMaterialID", 0) }
}
)QML";

// Each function here writes its own `calls` entry instead of sharing a `rec` helper. An argument
// left out is recorded as nothing, not as "undefined": `getModelList()` gives "getModelList()" and
// `getModelList(2)` gives "getModelList(2)". `selectedType` and `warnings` are plain properties
// that `answers` does not reach, so a test sets them on the object itself. `dismissWarnings`
// assigns a new empty array, because emptying the old one in place would not notify bindings on
// `warnings`. With no answer, `getStandardPurgeTowers` offers one tower with an empty path; an
// answer of [] takes its place and gives an empty list.
inline const char* const kFakeModelTree = R"QML(
import QtQuick 2.15
QtObject {
    property var calls: []
    property var answers: ({})
    property int selectedType: 0
    property var warnings: []
    function ans(name, dflt) { return answers[name] !== undefined ? answers[name] : dflt }
    function dismissWarnings() { calls.push("dismissWarnings()"); warnings = [] }
    function getModelList(kind) { calls.push("getModelList(" + (kind === undefined ? "" : kind) + ")"); return ans("getModelList", []) }
    function getSelected3DModelSize() { calls.push("getSelected3DModelSize()"); return ans("getSelected3DModelSize", []) }
    function getStandardPurgeTowers() { calls.push("getStandardPurgeTowers()"); return ans("getStandardPurgeTowers", [{"txt": "PurgeTower_1.stl", "path": ""}]) }
}
)QML";

// Every call the window makes here is recorded, reads included, so a test that looks for commands
// must expect getter entries among them. This `rec` uses String alone, so an object argument comes
// out as "[object Object]" and not as JSON, unlike in `kFakeParamControl`. `QmlHarness::Load`
// always starts this fake with empty answers, so whatever is read while the window loads sees the
// defaults; a test can set `answers` on the object only afterwards. An answer replaces the whole
// default and is not merged: a `getSupFilterRange` answer holding only the "area" entry leaves the
// window without x, y and z. `processCmd` returns 0 whatever `answers` holds.
inline const char* const kFakeSupModifier = R"QML(
import QtQuick 2.15
QtObject {
    property var calls: []
    property var answers: ({})
    function ans(name, dflt) { return answers[name] !== undefined ? answers[name] : dflt }
    function rec(name, args) {
        var a = []
        for (var i = 0; i < args.length; ++i)
            a.push(String(args[i]))
        calls.push(name + "(" + a.join(",") + ")")
    }
    function processCmd(c) { rec("processCmd", arguments); return 0 }
    function selectSup(i) { rec("selectSup", arguments) }
    function getCurSupList() { rec("getCurSupList", arguments); return ans("getCurSupList", []) }
    function getFilterSupList() { rec("getFilterSupList", arguments); return ans("getFilterSupList", []) }
    function getTotalSupNumber() { rec("getTotalSupNumber", arguments); return ans("getTotalSupNumber", 0) }
    function getCurSupNumber() { rec("getCurSupNumber", arguments); return ans("getCurSupNumber", 0) }
    function getFilterSupNumber() { rec("getFilterSupNumber", arguments); return ans("getFilterSupNumber", 0) }
    function getShowStatus() {
        rec("getShowStatus", arguments)
        return ans("getShowStatus", [{"Param": "Model", "val": 1, "tip": "Show or hide the 3d model"},
                                     {"Param": "Surface", "val": 1, "tip": "Show or hide the surface of support"},
                                     {"Param": "Top", "val": 1, "tip": "Show or hide the top of support"},
                                     {"Param": "Body", "val": 1, "tip": "Show or hide the body of support"},
                                     {"Param": "All", "val": 0, "tip": "Show or hide other unselected supports"}])
    }
    function getSupMainParams() {
        rec("getSupMainParams", arguments)
        return ans("getSupMainParams", [{"val": 30}, {"val": 4}, {"val": 1}, {"val": 0}, {"val": 3}, {"val": 5}])
    }
    function getSupFilterRange() {
        rec("getSupFilterRange", arguments)
        return ans("getSupFilterRange", [{"fType": "area", "min": 0, "max": 10}, {"fType": "x", "min": -1, "max": 1},
                                         {"fType": "y", "min": -1, "max": 1}, {"fType": "z", "min": -1, "max": 1}])
    }
}
)QML";

// Registered as the type WebController of module "WebController" 1.0.
inline const char* const kFakeWebController = R"QML(
import QtQuick 2.15
QtObject {
    enum RequestType {
        Help_Video = 0, Help_Banner = 1, Help_FeedBack = 2, User_Login = 5, User_Register = 6,
        User_Logout = 7, User_ResetPassword = 8, Profile_GetFilesList = 15, Profile_GetFile = 16,
        Profile_DelFile = 17, Profile_UpdateFile = 18, Check_Update = 20
    }
    signal signal_callback_result(int type, string data)
    property var calls: []
    property bool serviceHost: true
    function hasServiceHost() { return serviceHost }
    function checkUpdate(v) { calls.push("checkUpdate(" + (v === undefined ? "" : v) + ")") }
    function saveProfile(p) { calls.push("saveProfile(" + p + ")") }
    function userLogin(n, p) { calls.push("userLogin(" + n + ")") }
    function userLogout() { calls.push("userLogout()") }
    function userRegister(n, e, p, c) { calls.push("userRegister(" + n + "," + e + ")") }
    function userResetPwd(n) { calls.push("userResetPwd(" + n + ")") }
    function getPrintProfile(n) { calls.push("getPrintProfile(" + n + ")") }
    function delPrintProfile(n) { calls.push("delPrintProfile(" + n + ")") }
    function updatePrintProfile(f, n) { calls.push("updatePrintProfile(" + f + "," + n + ")") }
    function feedback_SendNormal(m) { calls.push("feedback_SendNormal()") }
    function openServiceUrl(u) { calls.push("openServiceUrl(" + u + ")"); return false }
    function openUpdateUrl(u) { calls.push("openUpdateUrl(" + u + ")"); return false }
}
)QML";

}  // namespace qmlharness
