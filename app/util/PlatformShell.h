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
    // Shows the file in the desktop's file manager (org.freedesktop.
    // FileManager1 on the session bus), else its folder; waits for the file
    // manager's answer.
    virtual void RevealFile(const QString& path);
    // Asks the file manager on the session bus to show the file; false when
    // there is none or it did not answer.
    static bool ShowItem(const QString& file);
    static constexpr int kShowItemTimeoutMs = 5000;
    // Starts the program detached with these arguments; false when it could
    // not be started.
    virtual bool StartDetached(const QString& program, const QStringList& args);
};
