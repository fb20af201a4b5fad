import QtQuick 2.15

Item {
    property int nColumns: 3
    property int nRows: 4
    property var entries: []
    property int ctrType: 0
}
