// The modal wait shown during long operations of the core. It closes when the
// core asks, when its time runs out or when Stop is clicked; clicks outside
// and Escape leave it open. Made by main.qml (waitDlg) and opened and closed
// by the core's waitOperate signal.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls"

Popup {
    id: dlg
    objectName: "waitDlg"
    property string msg: ""
    property int maxWait: 5000
    property int progress: 0
    property bool bWaitIdle: false
    property bool bProgress: false
    property string stopCmd: ""
    // Stop sends its command once per opening, even while the box fades out.
    property bool bStopSent: false

    modal: true
    closePolicy: Popup.NoAutoClose
    // It holds the keyboard while it shows: no key reaches the 3D view.
    DialogKeys { dialog: dlg; toFirstField: false }
    anchors.centerIn: Overlay.overlay
    width: 320
    padding: 16

    // Each wait's bar starts empty, not where the last one ended.
    onAboutToShow: {
        bStopSent = false
        progress = 0
    }
    onOpened: {
        maxTimer.interval = Math.max(0, maxWait)
        maxTimer.restart()
        progressTimer.restart()
    }
    onClosed: {
        maxTimer.stop()
        progressTimer.stop()
    }

    Timer {
        id: maxTimer
        objectName: "waitMaxTimer"
        repeat: false
        onTriggered: dlg.close()
    }
    Timer {
        id: progressTimer
        interval: 500
        repeat: true
        onTriggered: {
            if (dlg.bProgress)
                dlg.progress = paramControl.getProgress()
        }
    }

    Column {
        width: parent.width
        spacing: 10
        // The indicator exists only while the box is shown. Stopping it
        // fades it out with an animator that runs with the window's frames;
        // on a box already hidden no frame comes, and the animation would
        // keep the event loop ticking sixty times a second for good.
        Loader {
            objectName: "waitBusy"
            anchors.horizontalCenter: parent.horizontalCenter
            active: dlg.visible
            sourceComponent: BusyIndicator { running: true }
        }
        Label {
            objectName: "waitMsg"
            width: parent.width
            visible: text !== ""
            text: dlg.msg
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        ProgressBar {
            objectName: "waitProgress"
            width: parent.width
            visible: dlg.bProgress
            from: 0
            to: 100
            value: dlg.progress
        }
        Button {
            objectName: "waitStop"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dlg.stopCmd !== ""
            enabled: !dlg.bStopSent
            text: paramControl.trans_QStr("Stop")
            onClicked: {
                if (dlg.bStopSent)
                    return
                dlg.bStopSent = true
                var cmd = dlg.stopCmd
                dlg.close()
                mainWnd.processCmd(cmd)
            }
        }
    }
}
