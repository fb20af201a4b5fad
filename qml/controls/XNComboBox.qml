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
