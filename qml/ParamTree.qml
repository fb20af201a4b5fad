import QtQuick 2.15

// The parameter panel of the left bar.
Rectangle {
    color: mainWnd.bodyColor
    property int nPrior: 0
    property bool bShowAll: false
    property bool bOnlyModified: false
    property int curSection: -1
    property string curTab: ""
    property var model: null

    function setBaseViewMode() {
        mainWnd.uiCmd("config_cancel noupdate")
        nPrior = 0
        bShowAll = false
        bOnlyModified = false
    }
}
