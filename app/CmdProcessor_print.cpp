// Handlers of the slicing and print words and of the printer-connection
// application.
#include "CmdProcessor.h"

#include "CDataDoc.h"

// Filled in with the build worker and the printer-connection client.
void CmdProcessor::Slice(QString) {}
void CmdProcessor::Preview(QString) {}

void CmdProcessor::Print(QString args)
{
    Tove(args);
}

void CmdProcessor::CancelOp(QString args)
{
    CDataDoc* doc = CurDoc();
    if (!doc)
        return;
    bool ok = false;
    const int value = args.trimmed().toInt(&ok);
    doc->m_nCancel = ok ? value : 1;
}

void CmdProcessor::Tove(QString) {}
void CmdProcessor::Tove_Print(QString) {}
void CmdProcessor::Server_SetMat(QString) {}
void CmdProcessor::Server_SetDia(QString) {}
void CmdProcessor::Server_Getprinters(QString) {}
void CmdProcessor::Server_Searchprinters(QString) {}
void CmdProcessor::Server_Print(QString) {}
void CmdProcessor::Server_SetCurDevice(QString) {}
void CmdProcessor::Server_ConnectUsbDevice(QString) {}
void CmdProcessor::Server_ConnectNetDevice(QString) {}
void CmdProcessor::Server_ConnectSerialDevice(QString) {}
void CmdProcessor::Server_GetCurDeviceInfo(QString) {}
