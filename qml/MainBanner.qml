import QtQuick 2.15

Rectangle {
    width: 600
    height: 400
    color: mainWnd.bodyColor
}
