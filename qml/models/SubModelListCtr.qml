// The texts and pictures of the view presets, made hidden by main.qml
// (viewPresetList); it draws nothing.
import QtQuick 2.15

Item {
    property var entries: []
    property var images: []
}
