// Rows of the model list, one per entity map of the model-list model. The
// sample row only declares the roles and their types; the window clears it
// before use. main.qml makes two (modelList, printViewModelList) and fills
// them from the model-list model.
import QtQuick 2.15

ListModel {
    ListElement {
        entityID: 0
        nModelType: 1
        bkColor: "#5fccffcc"
        entityColor: "#8cffffff"
        name: ""
        fullPath: ""
        facets: 0
        vertexes: 0
        sizeX: 0.0
        sizeY: 0.0
        sizeZ: 0.0
        zmin: 0.0
        zmax: 0.0
        nSelected: 0
        nSubSelected: 0
        nHiden: 0
        nTransparent: 0
        volumn: 0.0
        area: 0.0
        configName: ""
        layerThick: 0.0
        quality: ""
        configLinked: true
        maxCfgIdx: 0
        basicInfo: [
            ListElement { info: "" }
        ]
        subModels: [
            ListElement { subID: 0; subName: ""; subType: 0; subFlag: 0; nSelected: 0 }
        ]
        subConfigs: [
            ListElement { subID: 0; name: ""; rangeZ0: 0.0; rangeZ1: 0.0; linked: true }
        ]
    }
}
