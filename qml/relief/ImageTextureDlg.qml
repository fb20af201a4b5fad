// Turns a picture or a text into a relief on a model. The core prepares the
// picture ("_imgprev", answered by "imgProcessed" or "imgUpdateModel"),
// builds a preview relief ("_imgproc" with "preview") and the final one on
// Ok. Not modal: the picture is placed by dragging in the 3D view. Made by
// main.qml (imageTextureDlg) and opened on the core's "imgturedlg" UI
// command, which the "imgture" command sends (context menu, print guide).
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3 as QD
import QtQuick.Layouts 1.15
import "../controls"

Dialog {
    id: dlg
    objectName: "imageTextureDlg"
    property int parentID: -1
    property string imgSource: appConfig.imageTextureFile
    property string imgPreview: ""
    property alias imgPreviewFile: dlg.imgPreview
    property string transMode: "Plane"
    property int orient: 0
    property int refer: 0
    property bool bTextImg: false
    property int inputWidth: 50
    readonly property var reliefTypes: [{"txt": "Separate", "type": 9}, {"txt": "Extruder 2", "type": 10},
                                        {"txt": "Surface", "type": 13}]
    // Set while the text area is filled by the dialog itself.
    property bool bSettingText: false

    function tr(text) { return paramControl.trans_QStr(text) }

    // The relief options as the image commands read them; the request text
    // asks for a "preview" relief and for rebuilding it ("updateMesh").
    function getOptions(request) {
        var req = String(request)
        var type = reliefTypes[Math.max(0, reliefType.currentIndex)].type
        var o = {
            "version": 100,
            "parentID": parentID,
            "mode": transMode,
            "orient": orient,
            "refer": refer,
            "subMeshType": type,
            "xPos": Number(xPos.text),
            "yPos": Number(yPos.text),
            "zPos": Number(zPos.text),
            "nCopy": Number(copyW.text),
            "nCopyH": Number(copyH.text),
            "baseHeight": Number(baseThick.text),
            "xSize": Number(planeBlock.xSize),
            "ySize": Number(planeBlock.ySize),
            "zSize": Number(planeBlock.zSize),
            "uniRatio": planeBlock.uniRatio,
            "dAngle": Number(ringBlock.dAngle),
            "dHeight": Number(ringBlock.dHeight),
            "dDepth": Number(ringBlock.dDepth),
            "srcFile": bTextImg ? imgPreviewFile : imgSource,
            "prevFile": imgPreview,
            "threshold": Number(threshold.value),
            "flat": flat.checked,
            "reverseGray": reverse.checked,
            "preview": req.indexOf("preview") >= 0,
            "updateMesh": req.indexOf("updateMesh") >= 0
        }
        return JSON.stringify(o)
    }

    function previewModel() {
        mainWnd.processCmd("_imgproc " + getOptions("preview"))
    }
    // Nothing to prepare before a picture is chosen (a fresh profile has
    // none).
    function previewImage(request) {
        if (String(bTextImg ? imgPreviewFile : imgSource) === "")
            return
        mainWnd.processCmd("_imgprev " + getOptions(request))
    }
    function previewText() {
        if (!bTextImg)
            return
        mainWnd.processQueuedCmd("_txt2img " + JSON.stringify({"version": 100, "txt": textArea.text, "font": "Tahoma",
                                                                "bold": false, "size": 256,
                                                                "reverseGray": reverse.checked}))
    }
    function chooseImage() {
        var f = String(appConfig.curFileFolder)
        var folder = f.length >= 3 ? f : imageChooser.shortcuts.desktop
        imageChooser.folder = folder
        imageChooser.open()
        // The platform dialog made by the first opening needs the folder again.
        imageChooser.folder = folder
    }

    title: tr("Image Texture")
    modal: false
    // Closed by Escape (as by its Cancel), never by a click outside it.
    closePolicy: Popup.CloseOnEscape
    DialogKeys { dialog: dlg }
    width: 600
    x: mainWnd.width - width
    y: topBar.height
    height: mainWnd.height - topBar.height

    onAboutToShow: {
        imgPreview = imgSource
        previewImage("updateMesh")
    }

    // Rows of the option controls are kept low so that everything and a
    // large picture fit the window's height.
    readonly property int rowHeight: 34

    contentItem: ColumnLayout {
        spacing: 2

        RowLayout {
            Label { text: dlg.tr("Mode") + ":" }
            Repeater {
                model: [QT_TR_NOOP("Plane"), QT_TR_NOOP("Ring")]
                RadioButton {
                    objectName: "imgMode" + modelData
                    Layout.preferredHeight: dlg.rowHeight
                    text: dlg.tr(modelData)
                    checked: index === 0
                    onToggled: {
                        if (!checked)
                            return
                        dlg.transMode = modelData
                        dlg.previewModel()
                    }
                }
            }
            Item { Layout.preferredWidth: 16 }
            Label { text: dlg.tr("Orient") + ":" }
            Repeater {
                model: ["X", "Y", "Z"]
                RadioButton {
                    Layout.preferredHeight: dlg.rowHeight
                    text: modelData
                    enabled: false
                    checked: index === dlg.orient
                }
            }
        }
        RowLayout {
            Label { text: dlg.tr("Reference point") + ":" }
            Repeater {
                model: [QT_TR_NOOP("Center"), QT_TR_NOOP("Left bottom")]
                RadioButton {
                    objectName: "imgRefer" + index
                    Layout.preferredHeight: dlg.rowHeight
                    text: dlg.tr(modelData)
                    checked: index === 0
                    onToggled: {
                        if (!checked)
                            return
                        dlg.refer = index
                        dlg.previewModel()
                    }
                }
            }
            Item { Layout.fillWidth: true }
            ComboBox {
                id: reliefType
                objectName: "imgReliefType"
                Layout.preferredWidth: 150
                Layout.preferredHeight: dlg.rowHeight + 6
                model: dlg.reliefTypes
                textRole: "txt"
                displayText: dlg.tr(currentText)
            }
        }
        RowLayout {
            Label { text: dlg.tr("Duplication") + "( W X H ):" }
            TextField {
                id: copyW
                objectName: "imgCopyW"
                Layout.preferredWidth: dlg.inputWidth
                Layout.preferredHeight: dlg.rowHeight + 6
                text: "1"
                selectByMouse: true
                validator: IntValidator { bottom: 1; top: 100 }
            }
            TextField {
                id: copyH
                objectName: "imgCopyH"
                Layout.preferredWidth: dlg.inputWidth
                Layout.preferredHeight: dlg.rowHeight + 6
                text: "1"
                selectByMouse: true
                validator: IntValidator { bottom: 1; top: 100 }
            }
            Item { Layout.preferredWidth: 16 }
            Label { text: dlg.tr("Base Thick") + ":" }
            TextField {
                id: baseThick
                objectName: "imgBaseThick"
                Layout.preferredWidth: dlg.inputWidth
                Layout.preferredHeight: dlg.rowHeight + 6
                text: "3"
                selectByMouse: true
                validator: DoubleValidator {
                    bottom: 1
                    top: 1000
                    notation: DoubleValidator.StandardNotation
                    locale: "C"
                }
            }
        }
        // Where the relief sits is set by dragging it in the view.
        TextField { id: xPos; visible: false; text: "0" }
        TextField { id: yPos; visible: false; text: "0" }
        TextField { id: zPos; visible: false; text: "0" }
        ImgPlaneOptions {
            id: planeBlock
            objectName: "imgPlaneOptions"
            visible: dlg.transMode === "Plane"
            rowHeight: dlg.rowHeight
        }
        ImgRingOptions {
            id: ringBlock
            objectName: "imgRingOptions"
            visible: dlg.transMode === "Ring"
            rowHeight: dlg.rowHeight
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "grey"
        }
        RowLayout {
            Label {
                objectName: "imgThresholdLabel"
                Layout.preferredWidth: 110
                text: dlg.tr("Threshold") + ": " + threshold.value
            }
            Slider {
                id: threshold
                objectName: "imgThreshold"
                Layout.fillWidth: true
                Layout.preferredHeight: dlg.rowHeight
                from: 0
                to: 255
                stepSize: 1
                snapMode: Slider.SnapAlways
                value: 127
                // Each step prepares the picture again; the relief stays.
                onMoved: dlg.previewImage("")
            }
        }
        RowLayout {
            CheckBox {
                id: reverse
                objectName: "imgReverse"
                Layout.preferredHeight: dlg.rowHeight
                text: dlg.tr("Reverse")
                onToggled: dlg.previewImage("updateMesh")
            }
            CheckBox {
                id: flat
                objectName: "imgFlat"
                Layout.preferredHeight: dlg.rowHeight
                text: dlg.tr("Flat")
                checked: true
                onToggled: dlg.previewImage("updateMesh")
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "imgPreviewBtn"
                text: dlg.tr("Preview")
                onClicked: dlg.previewModel()
            }
            Button {
                objectName: "imgTextBtn"
                text: dlg.tr("Text")
                onClicked: {
                    dlg.bTextImg = true
                    dlg.bSettingText = true
                    textArea.text = "Input text"
                    dlg.bSettingText = false
                    dlg.previewText()
                }
            }
            Button {
                objectName: "imgLoadBtn"
                text: dlg.tr("Load")
                onClicked: {
                    dlg.bTextImg = false
                    dlg.chooseImage()
                }
            }
        }
        TextField {
            objectName: "imgSourceField"
            Layout.fillWidth: true
            Layout.preferredHeight: dlg.rowHeight + 6
            visible: !dlg.bTextImg
            readOnly: true
            text: dlg.imgSource
        }
        TextArea {
            id: textArea
            objectName: "imgTextArea"
            Layout.fillWidth: true
            Layout.maximumHeight: 80
            visible: dlg.bTextImg
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            // Tab moves on to the next field, as from any field.
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            onTextChanged: {
                if (!dlg.bSettingText)
                    dlg.previewText()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 80
            color: "#20000000"
            Image {
                id: picture
                objectName: "imgPicture"
                anchors.fill: parent
                anchors.margins: 2
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
                source: dlg.imgPreview
            }
        }
    }

    footer: FooterButtonBox {
        buttons: [QT_TR_NOOP("Cancel"), QT_TR_NOOP("Ok")]
        onClicked: index === 1 ? dlg.accept() : dlg.reject()
    }

    onAccepted: {
        if (imgPreview.length > 1)
            mainWnd.processCmd("_imgproc " + getOptions("ok"))
    }
    onRejected: {
        mainWnd.processCmd("_imgproc ")
        mainWnd.processCmd("move n setaxis")
    }

    QD.FileDialog {
        id: imageChooser
        objectName: "reliefImageChooser"
        title: dlg.tr("Select image file")
        selectExisting: true
        selectMultiple: false
        selectFolder: false
        nameFilters: ["Image file(*.bmp *.jpg *.jpeg *.gif *.png)", "all files(*.*)"]
        onAccepted: {
            appConfig.curFileFolder = String(folder)
            dlg.imgSource = String(fileUrl)
            appConfig.imageTextureFile = dlg.imgSource
            dlg.imgPreview = dlg.imgSource
        }
    }
}
