import QtQuick 2.15

// The model list of the left bar; it owns the Z-range dialog.
Rectangle {
    color: mainWnd.bodyColor
    property alias paramRangeDlg: paramRangeDlg
    ParamRangeDlg {
        id: paramRangeDlg
    }
}
