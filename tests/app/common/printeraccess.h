// Reaches the printer client's state: sets up what the printer-connection
// application would have reported, and the server name, peer user and
// thumbnail waits a test needs, without a peer to say so.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "printer/PrinterClient.h"

struct PrinterClientTestAccess {
    static QVariantList& PrinterList(PrinterClient& c) { return c.m_PrinterList; }
    static QVariantMap& CurPrinterInfo(PrinterClient& c) { return c.m_CurPrinterInfo; }
    static QString& ToveServer(PrinterClient& c) { return c.m_strToveServer; }
    static unsigned& TovePeerUid(PrinterClient& c) { return c.m_uTovePeerUid; }
    static int& ThumbWaitMs(PrinterClient& c) { return c.m_nThumbWaitMs; }
    static int& ThumbCapMs(PrinterClient& c) { return c.m_nThumbCapMs; }
};
