// A flat combo box that hands its choice to a target item; used by
// XNLableCombBox.qml.
import QtQuick 2.15
import QtQuick.Controls 2.15

ComboBox {
    id: box
    property var target: null
    flat: true
    popup.y: height
    onActivated: {
        if (target)
            target.receiveCurrentIndex(index)
    }
}
