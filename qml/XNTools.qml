// Enumerations and helpers shared by the panels, made once by main.qml
// (tools); MainToolBar.qml also reads its enumerations by type name.
import QtQuick 2.15

QtObject {
    enum OperationType {
        Undef = 99999, Move = 0, Rotate = 1, Scale = 2, Flip = 3, AutoPlace = 4, View = 5, DisplayMode = 6,
        ClipView = 7, FixErrors = 8, Merge = 9, SupportsEditor = 10, SaveModel = 11, Undo = 12, Reset = 13
    }
    enum ColorType {
        Undef = 99999, Layer_Auto = 0, Layer_Grids = 1, Layer_ContourLine = 2, Layer_ScanLine = 3,
        Path_Type = 5, Path_Nozzle = 6, Path_Speed = 7, Path_Temp = 8, Color_External = 10,
        Color_Internal = 11, Color_Filling = 12, Color_IntensiveFill = 13, Color_SparseFill = 14,
        Color_RaftFill = 15, Color_Supporting = 16, Color_IntensiveSup = 17, Color_SparseSup = 18,
        Color_RaftSup = 19
    }
    enum ToolBar {
        Undef = 99999, Open = 0, Save = 1, Move = 2, Rotate = 3, Scale = 4, Mirror = 5, AutoPlace = 6,
        View = 7, ViewMode = 8, ClipView = 9, Fix = 10, Merge = 11, Support = 12, Undo = 13, Reset = 14,
        Slice = 15, Preview = 16, Print = 17, Fold = 18
    }
    enum SubModelCtrType {
        None = 0, LeftTableEdit = 1, ListOperation = 2, TopTableEdit = 3
    }

    // The enumeration values as properties, for code outside this file.
    readonly property var subModelCtrType: ({"None": 0, "LeftTableEdit": 1, "ListOperation": 2, "TopTableEdit": 3})

    function version2Number(version) {
        return Number(String(version).replace(/\./g, ""))
    }
    function isInFamily(text, list) {
        if (!list)
            return false
        for (var i = 0; i < list.length; ++i)
            if (list[i] === text)
                return true
        return false
    }
    function isJsonString(text) {
        try {
            var v = JSON.parse(text)
            return v !== null && typeof v === "object"
        } catch (e) {
            return false
        }
    }
}
