// An empty panel kept for the support settings, made hidden by main.qml
// (supSettingPanel); it draws nothing.
import QtQuick 2.15

Item {
    width: 300
    height: 400
}
