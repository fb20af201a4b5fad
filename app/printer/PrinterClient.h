// Where the printer-connection application's local server is found and who
// may serve it.
//
// The server's socket lives in a folder only this user can reach: the
// session's runtime folder ($XDG_RUNTIME_DIR) when it is ours and closed to
// others, else a folder made for it in the user's cache folder. A folder of
// another owner or open to others is not used at all, and the process at
// the other end of a connection must run as the expected user before
// anything is written to it (jobs and printer passwords travel there).
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// What the printer client needs of the program's settings, and where it
// hands over what the printer-connection application reports. The client
// knows the settings only through this port (the hub hands it one that
// reaches the parameter model); the settings ask the client for its printer
// list, its current printer's record and whether the application is up.
// Without a port nothing is current, no material is known and the
// application's path is asked for.
class PrinterSettingsPort {
public:
    virtual ~PrinterSettingsPort() = default;
    // Serial number of the current printer, "" for none; it ends every
    // message sent.
    virtual QString CurPrinterSN() = 0;
    // The application connected the printer sn: the settings make it the
    // current printer and take its setup over.
    virtual void PrinterConnected(const QString& sn) = 0;
    // The material records (whole ones only) of the printer sn.
    virtual void PrinterMaterials(const QString& sn, const QVariantList& mats) = 0;
    // The material record the current configuration's item names ("E1 Mat",
    // "E2 Mat"); empty when it names none.
    virtual QVariantMap MaterialInfo(const QString& key) = 0;
    // The application's program; "" when not known.
    virtual QString TovePath() = 0;
    virtual void ForgetTovePath() = 0;
};

// Whether path is a folder owned by the current user with no access for
// group or others.
bool IsPrivateDir(const QString& path);

// The folder that holds the server's socket, created when it is the cache
// folder and missing; "" (with a diagnostic line) when it is not private.
QString ToveRuntimeDir();

// The user ID of the process at the other end of a connected local socket;
// false when the system cannot tell.
bool LocalPeerUid(qintptr fd, unsigned& uid);
