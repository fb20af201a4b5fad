import QtQuick 2.15

// The printer and material header of the top bar.
Item {
    id: header
    property var curPrinterInfo: ({"sn": "", "bVirtual": 1})
    property bool bConnect: false
    property bool matAndDiaEnable: true
    property bool bErrorVisible: false

    function setCurPrinterInfo(bVirtual, sn) {
        paramControl.setCurPrinter(sn)
        curPrinterInfo = {"sn": sn, "bVirtual": bVirtual}
    }
    function updateParam() {
    }
    function updateLinkedPrinter(bRefresh) {
    }
    function setHeaderPrinterConnect(nConnect, msg) {
        matAndDiaEnable = nConnect !== 0
    }
    function resetHeaderParam() {
        setCurPrinterInfo(1, "")
        updateParam()
    }
}
