// A grid of picture buttons that picks one entry for a combo box: the
// sub-model types of the model list and the shapes of the basic-shape dialog.
// Each entry is {"nType": id, "span": columns, "txt": text}; Ok sets the
// served box's index to the chosen entry's id. Opened from a model row's type
// box) and baseModelDlg (basic shapes, opened by AddBaseModelDlg.qml).
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../controls"

Dialog {
    id: dlg
    property int nCurType: 0
    property var comBox: null
    property int girdColumns: 7
    property int buttonSize: 125
    property bool sampleImg: true
    property var girdMode: []

    function tr(text) { return paramControl.trans_QStr(text) }

    title: tr("Subtype config")
    modal: true
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    anchors.centerIn: Overlay.overlay
    width: girdColumns * cellSize + (girdColumns - 1) * 4 + leftPadding + rightPadding

    // Rows of the grid: the entries' spans laid out girdColumns a row.
    readonly property int gridRows: {
        var cells = 0
        for (var i = 0; i < girdMode.length; ++i)
            cells += girdMode[i].span > 1 ? girdMode[i].span : 1
        return Math.max(1, Math.ceil(cells / Math.max(1, girdColumns)))
    }
    // The side of an entry that lets the whole grid, the sample (when shown)
    // and the footer show inside the window, 12 pixels clear of its edges.
    function fitCell(withSample) {
        if (!parent)
            return buttonSize
        var room = parent.width - 24 - leftPadding - rightPadding - (girdColumns - 1) * 4
        // The title and the footer take 150 at most (their own heights
        // follow the width, which follows this).
        var high = parent.height - 24 - topPadding - bottomPadding - 150 - (withSample ? 128 : 0)
                   - (gridRows - 1) * 4
        return Math.min(buttonSize, Math.floor(room / Math.max(1, girdColumns)), Math.floor(high / gridRows))
    }
    // The sample stands above the grid while the entries keep room for their
    // names (100 a side); in a lower window the entries have its room.
    readonly property bool sampleShown: sampleImg && fitCell(true) >= Math.min(100, buttonSize)
    // The side of an entry: buttonSize where the window has the room.
    readonly property int cellSize: Math.max(48, fitCell(sampleShown))

    onAboutToShow: {
        if (comBox)
            nCurType = comBox.currentIndex
    }

    contentItem: Column {
        spacing: 8
        Image {
            objectName: "subTypeSample"
            visible: dlg.sampleShown
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            fillMode: Image.PreserveAspectFit
            source: dlg.sampleImg ? "qrc:///res/image/SubType/Original.png" : ""
        }
        GridLayout {
            id: grid
            width: parent.width
            columns: dlg.girdColumns
            columnSpacing: 4
            rowSpacing: 4
            Repeater {
                model: dlg.girdMode
                Button {
                    id: entry
                    readonly property int typeID: modelData.nType
                    readonly property int span: modelData.span > 1 ? modelData.span : 1
                    readonly property bool current: dlg.nCurType === typeID
                    objectName: "subType_" + modelData.txt
                    flat: true
                    Layout.columnSpan: span
                    Layout.preferredWidth: dlg.cellSize * span + grid.columnSpacing * (span - 1)
                    Layout.preferredHeight: dlg.cellSize
                    display: AbstractButton.TextUnderIcon
                    icon.source: "qrc:///res/image/SubType/" + modelData.txt + ".png"
                    // The picture leaves room for the name under it.
                    readonly property real iconSide: Math.max(16, Math.min(dlg.cellSize * 0.75,
                                                                           availableHeight - spacing - nameMetrics.height))
                    icon.width: iconSide
                    icon.height: iconSide
                    FontMetrics {
                        id: nameMetrics
                        font: entry.font
                    }
                    // The pictures keep their own colours.
                    icon.color: "transparent"
                    text: dlg.tr(modelData.txt)
                    font.capitalization: Font.MixedCase
                    // The name gets the cell's width but for 2 pixels a side,
                    // in a smaller font where it is longer (a narrow window, a
                    // long translation: "Tour de purge"), down to 10 pixels;
                    // one longer still is cut short and shows whole in the
                    // tool tip.
                    leftPadding: 2
                    rightPadding: 2
                    TextMetrics {
                        id: nameAt14
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        text: entry.text
                    }
                    font.pixelSize: Math.max(10, Math.min(14, Math.floor(14 * (Layout.preferredWidth - 8)
                                                                         / Math.max(1, nameAt14.advanceWidth))))
                    ToolTip.visible: hovered && implicitContentWidth > availableWidth
                    ToolTip.delay: 800
                    ToolTip.text: text
                    background: Rectangle {
                        color: "lightpink"
                        radius: 8
                        opacity: 0.4
                        visible: entry.current || entry.hovered
                    }
                    onClicked: dlg.nCurType = typeID
                    onDoubleClicked: {
                        dlg.nCurType = typeID
                        dlg.accept()
                    }
                }
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }

    onAccepted: {
        if (comBox)
            comBox.currentIndex = nCurType
    }
}
