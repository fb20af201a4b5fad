// A TinyButton whose text takes the accent colour; no file uses it at
// present.
import QtQuick 2.15
import QtQuick.Controls 2.15

TinyButton {
    id: btn
    property color textColor: appConfig.btnEnteredColor
    contentItem: Text {
        text: btn.text
        font: btn.font
        color: btn.textColor
        opacity: btn.enabled ? 1.0 : 0.3
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
