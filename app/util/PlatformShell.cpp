#include "util/PlatformShell.h"

#include <QDBusConnection>
#include <QDBusMessage>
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
    // A missing file shows nothing; without a file manager on the session
    // bus the file's folder is shown.
    const QFileInfo info(path);
    if (!info.exists())
        return;
    if (ShowItem(info.absoluteFilePath()))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

bool PlatformShell::ShowItem(const QString& file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The file travels as a URL inside the message: no text of it is parsed
    // by anyone but the file manager.
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    return bus.call(call, QDBus::Block, kShowItemTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool PlatformShell::StartDetached(const QString& program, const QStringList& args)
{
    return QProcess::startDetached(program, args);
}
