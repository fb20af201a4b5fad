// Set-up shared by the benches that run the application's document and
// command processor without a window.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace bench {

// The program reads its data beside the executable: a folder of links to
// the shipped files.
inline void LinkData(const QString& dir)
{
    if (QFileInfo(dir).isSymLink()) QFile::remove(dir);
    QDir().mkpath(dir);
    const QDir src(ORV_DATA_DIR);
    for (const QFileInfo& f : src.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = dir + "/" + f.fileName();
        if (!QFileInfo(target).exists() && !QFileInfo(target).isSymLink())
            QFile::link(f.absoluteFilePath(), target);
    }
}

// Settings and user folders of the bench's own name in test mode (under the
// temporary HOME the caller has set), the shipped data linked beside it.
inline void UseBenchApp(const char* name)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("QuillmarBench");
    QCoreApplication::setApplicationName(name);
    LinkData(QCoreApplication::applicationDirPath() + "/Data");
}

}  // namespace bench
