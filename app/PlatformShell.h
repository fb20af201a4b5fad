// What the command processor asks of the desktop: show a folder, reveal a
// file, start a program. Arguments always travel as separate strings; no
// shell ever parses them. Tests put a recording stand-in in its place.
#pragma once

#include <QString>
#include <QStringList>

class PlatformShell {
public:
    virtual ~PlatformShell() = default;

    // Shows the folder in the desktop's file manager; does not wait.
    virtual void OpenFolder(const QString& path);
    // Shows the file's folder in the file manager (the file itself when the
    // desktop can point at it).
    virtual void RevealFile(const QString& path);
    // Starts the program detached with these arguments; false when it could
    // not be started.
    virtual bool StartDetached(const QString& program, const QStringList& args);
};
