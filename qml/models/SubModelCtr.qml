// The settings of a sub-model step-button table, made hidden by main.qml
// (subModelCtr); it draws nothing.
import QtQuick 2.15

Item {
    property int nColumns: 3
    property int nRows: 4
    property var entries: []
    property int ctrType: 0
}
