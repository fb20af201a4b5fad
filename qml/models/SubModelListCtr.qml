import QtQuick 2.15

Item {
    property var entries: []
    property var images: []
}
