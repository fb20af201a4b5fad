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

// Whether path is a folder owned by the current user with no access for
// group or others.
bool IsPrivateDir(const QString& path);

// The folder that holds the server's socket, created when it is the cache
// folder and missing; "" (with a diagnostic line) when it is not private.
QString ToveRuntimeDir();

// The user ID of the process at the other end of a connected local socket;
// false when the system cannot tell.
bool LocalPeerUid(qintptr fd, unsigned& uid);
