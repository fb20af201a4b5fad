#include "shell/StartupCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>

#include "util/cfutility.h"

namespace startupcheck {

namespace {

// Bytes read to find the line that spoils the file; settings files are a
// few kilobytes.
constexpr qint64 kScanBytes = qint64(1) << 20;

// The first line (from 1) that is neither empty, a comment (";"), a section
// header nor a key=value line, the lines the settings reader refuses; 0 when
// the first kScanBytes show none. Line ends are LF, CR or CR LF.
int FirstBadLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QByteArray data = f.read(kScanBytes);
    data.replace("\r\n", "\n");
    data.replace('\r', '\n');
    int number = 0;
    for (const QByteArray& raw : data.split('\n')) {
        ++number;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') ? !line.contains(']') : !line.contains('='))
            return number;
    }
    return 0;
}

}  // namespace

QString CheckSettingsFile()
{
    QString path;
    QSettings::Status status;
    {
        QSettings settings;
        path = settings.fileName();
        status = settings.status();
    }
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    // The reader's status alone is not enough: it keeps what it read of a
    // file for the whole process and reports nothing when it reads it again.
    const int bad = FirstBadLine(path);
    if (status == QSettings::NoError && bad == 0)
        return QString();
    if (status == QSettings::AccessError) {
        QFile f(path);
        const QString why = f.open(QIODevice::ReadOnly) ? QStringLiteral("it cannot be read") : f.errorString();
        return QStringLiteral("The settings file %1 cannot be read (%2); the program starts with default settings "
                              "and cannot keep changes of them.")
            .arg(path, why);
    }
    const QString why = bad > 0 ? QStringLiteral("line %1 is neither a section, a setting nor a comment").arg(bad)
                                : QStringLiteral("it is not in the settings format");
    const QString aside = MoveDamagedAside(path);
    if (aside.isEmpty()) {
        std::fprintf(stderr, "Settings file %s could not be moved aside\n", qPrintable(path));
        return QStringLiteral("The settings file %1 is damaged (%2); the program reads what it can of it.")
            .arg(path, why);
    }
    return QStringLiteral("The settings file %1 is damaged (%2); the program starts with default settings. The "
                          "damaged file is kept as %3.")
        .arg(path, why, aside);
}

QString Message(const QStringList& problems)
{
    if (problems.isEmpty())
        return QString();
    return problems.join(QLatin1Char('\n'));
}

}  // namespace startupcheck
