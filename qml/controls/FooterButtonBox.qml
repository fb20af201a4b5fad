// A right-aligned row of flat buttons made from a list of texts; clicked
// gives the index of the button. Used at the foot of the dialogs in
// dialogs/, params/, relief/ and support/.
import QtQuick 2.15
import QtQuick.Controls 2.15

DialogButtonBox {
    id: box
    property var buttons: []
    signal clicked(int index)
    alignment: Qt.AlignRight
    bottomPadding: 20
    Repeater {
        model: box.buttons
        Button {
            objectName: "footer_" + modelData
            flat: true
            text: paramControl.trans_QStr(modelData)
            font.capitalization: Font.AllUppercase
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: box.clicked(index)
        }
    }
}
