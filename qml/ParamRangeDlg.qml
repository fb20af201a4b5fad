import QtQuick 2.15

PlaceholderDlg {
    function setValue(entityID, subID, title, minRange, maxRange, curMin, curMax) {
        this.title = title
    }
}
