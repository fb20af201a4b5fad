// Rows of the header bar, one per main setting: a parameter item map plus the
// prefix of its icon. The sample row only declares the roles and their types;
// the header bar drops it when it is created. Made by main.qml
// (headerParamList) and filled and read by HeaderParam.qml.
import QtQuick 2.15

ListModel {
    ListElement {
        bGeneralCfg: true
        bHasChild: false
        bModified: 0
        bRange: false
        hyperlink: ""
        inherit: 0
        key: ""
        label: ""
        max: 0.0
        min: 0.0
        nValue: 0
        prefix: ""
        prior: 0
        strValue: ""
        tip: ""
        type: 0
        stringList: [
            ListElement { txt: ""; ntype: 1 }
        ]
    }
}
