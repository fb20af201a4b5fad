import QtQuick 2.15

PlaceholderDlg {
    title: paramControl.trans_QStr("Image")
    property int parentID: -1
    property string imgPreviewFile: ""
    property int previewModelCount: 0
    function previewModel() { ++previewModelCount }
}
