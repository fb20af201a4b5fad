// Adds a sub-model to a model: a generated basic shape with its sizes, or a
// model file, of a chosen sub-model type. The shape and the type are picked
// from the window's two picture grids. Made by main.qml (basicShapeDlg) and
// opened by the "+" button of a model row (models/ModelItem.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../controls"

Dialog {
    id: dlg
    objectName: "basicShapeDlg"
    property int parentEntityID: -1
    // The type grid follows the shape grid once per opening.
    property bool bSubTypeShown: false

    // Shapes: text, generator code and the labels of the four size fields
    // (an empty label hides its field).
    readonly property var shapes: [
        {"txt": QT_TR_NOOP("Cube"), "code": 1, "labels": [QT_TR_NOOP("Width"), QT_TR_NOOP("Length"), QT_TR_NOOP("Height"), ""]},
        {"txt": QT_TR_NOOP("Sphere"), "code": 2, "labels": [QT_TR_NOOP("Diameter"), "", "", ""]},
        {"txt": QT_TR_NOOP("Cylinder"), "code": 3, "labels": [QT_TR_NOOP("Diameter"), QT_TR_NOOP("Height"), "", ""]},
        {"txt": QT_TR_NOOP("Prism"), "code": 4, "labels": [QT_TR_NOOP("Diameter"), QT_TR_NOOP("Height"), "", QT_TR_NOOP("Slides")]},
        {"txt": QT_TR_NOOP("Cone"), "code": 5, "labels": [QT_TR_NOOP("Diameter"), QT_TR_NOOP("Height"), "", ""]},
        {"txt": QT_TR_NOOP("Pyramid"), "code": 6, "labels": [QT_TR_NOOP("Bottom"), QT_TR_NOOP("Top"), QT_TR_NOOP("Height"), QT_TR_NOOP("Slides")]},
        {"txt": QT_TR_NOOP("Torus"), "code": 7, "labels": [QT_TR_NOOP("Inner Diameter"), QT_TR_NOOP("Outer Diameter"), "", ""]},
        {"txt": QT_TR_NOOP("Tube"), "code": 8, "labels": [QT_TR_NOOP("Inner Diameter"), QT_TR_NOOP("Outer Diameter"), QT_TR_NOOP("Height"), ""]},
        {"txt": QT_TR_NOOP("Roof"), "code": 9, "labels": [QT_TR_NOOP("Length"), QT_TR_NOOP("Width"), QT_TR_NOOP("Height"), ""]},
        {"txt": QT_TR_NOOP("Wedge"), "code": 10, "labels": [QT_TR_NOOP("Length"), QT_TR_NOOP("Width"), QT_TR_NOOP("Height"), ""]},
        {"txt": QT_TR_NOOP("Star"), "code": 11, "labels": [QT_TR_NOOP("Inner radius"), QT_TR_NOOP("Outer radius"), QT_TR_NOOP("Height"), QT_TR_NOOP("Points")]},
        {"txt": QT_TR_NOOP("File..."), "code": -1, "labels": ["", "", "", ""]}
    ]
    readonly property var shape: shapes[Math.max(0, Math.min(shapeBox.currentIndex, shapes.length - 1))]
    readonly property bool fromFile: shape.code < 0

    function tr(text) { return paramControl.trans_QStr(text) }

    function openSubTypeDlg() {
        if (bSubTypeShown || !visible)
            return
        bSubTypeShown = true
        subTypeDlg.comBox = typeBox
        subTypeDlg.open()
    }
    function openShapePicker() {
        baseModelDlg.comBox = shapeBox
        baseModelDlg.open()
    }
    function openTypePicker() {
        subTypeDlg.comBox = typeBox
        subTypeDlg.open()
    }

    // The sub-model as the "addsubmodel" command reads it.
    function subModelJson() {
        var o = {"version": 100}
        if (!fromFile) {
            o["baseTypeName"] = shape.txt
            o["baseType"] = shape.code
            for (var i = 0; i < 4; ++i)
                o["p" + i] = Number(fields.itemAt(i).text)
        }
        o["parent"] = parentEntityID
        o["subType"] = typeBox.currentIndex
        o["subTypeName"] = subTypeList.get(typeBox.currentIndex).txt
        return JSON.stringify(o)
    }

    title: tr("Add Basic Model")
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: 420
    // As high as its rows: every size field of the chosen shape shows above
    // the footer (a Cube's Height, a Pyramid's Slides). The rows' height is
    // summed here from the controls' own heights: the grid works its
    // implicit height out while it lays out, and a dialog bound to it sees
    // it change under it.
    readonly property int shownFields: shape.labels.filter(function(l) { return l !== "" }).length
    contentHeight: 2 * shapeBox.implicitHeight + shownFields * fieldMetric.implicitHeight + (1 + shownFields) * 6

    onAboutToShow: {
        shapeBox.currentIndex = 0
        var start = ["10", "20", "30", "6"]
        for (var i = 0; i < 4; ++i)
            fields.itemAt(i).text = start[i]
        bSubTypeShown = false
    }
    onOpened: openShapePicker()

    // Cancelling the shape grid ends the picking: the type grid stays shut.
    Connections {
        target: baseModelDlg
        function onRejected() {
            if (dlg.visible)
                dlg.bSubTypeShown = true
        }
    }

    contentItem: GridLayout {
        columns: 2
        columnSpacing: 12
        rowSpacing: 6

        Label { text: dlg.tr("Base Model") + " :" }
        ComboBox {
            id: shapeBox
            objectName: "shapeBox"
            Layout.preferredWidth: 150
            model: dlg.shapes
            textRole: "txt"
            displayText: dlg.tr(currentText)
            // The picture grid takes the place of the drop-down.
            MouseArea {
                anchors.fill: parent
                onClicked: dlg.openShapePicker()
            }
            Keys.onSpacePressed: dlg.openShapePicker()
        }

        Label { text: dlg.tr("Sub model type") + " :" }
        ComboBox {
            id: typeBox
            objectName: "typeBox"
            Layout.preferredWidth: 150
            model: subTypeList
            textRole: "txt"
            displayText: dlg.tr(currentText)
            MouseArea {
                anchors.fill: parent
                onClicked: dlg.openTypePicker()
            }
            Keys.onSpacePressed: dlg.openTypePicker()
        }

        Repeater {
            id: labels
            model: 4
            Label {
                Layout.row: 2 + index
                Layout.column: 0
                visible: dlg.shape.labels[index] !== ""
                text: dlg.tr(dlg.shape.labels[index]) + " :"
            }
        }
        Repeater {
            id: fields
            model: 4
            TextField {
                objectName: "shapeParam" + index
                Layout.row: 2 + index
                Layout.column: 1
                Layout.preferredWidth: 150
                visible: dlg.shape.labels[index] !== ""
                selectByMouse: true
                validator: index === 3 ? intValidator
                                       : index === 1 ? zeroValidator : sizeValidator
            }
        }
        // The height of a size field (never shown).
        TextField {
            id: fieldMetric
            visible: false
        }
        IntValidator { id: intValidator; bottom: 3; top: 999 }
        DoubleValidator {
            id: sizeValidator
            bottom: 0.1
            top: 999
            decimals: 2
            notation: DoubleValidator.StandardNotation
            locale: "C"
        }
        DoubleValidator {
            id: zeroValidator
            bottom: 0
            top: 999
            decimals: 2
            notation: DoubleValidator.StandardNotation
            locale: "C"
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }

    onAccepted: mainWnd.processCmd("addsubmodel " + subModelJson())
}
