// A small button without insets; used by the model list's rows
// (models/ModelItem.qml) and by TinyColorButton.qml.
import QtQuick 2.15
import QtQuick.Controls 2.15

Button {
    property real inset: 0
    implicitHeight: 24
    padding: 1
    topInset: inset
    bottomInset: inset
    leftInset: inset
    rightInset: inset
    font.capitalization: Font.Capitalize
    clip: true
}
