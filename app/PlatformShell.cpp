#include "PlatformShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

void PlatformShell::OpenFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void PlatformShell::RevealFile(const QString& path)
{
    // Without a file-manager interface to point at the file, its folder is
    // shown; a missing file shows nothing.
    const QFileInfo info(path);
    if (!info.exists())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

bool PlatformShell::StartDetached(const QString& program, const QStringList& args)
{
    return QProcess::startDetached(program, args);
}
