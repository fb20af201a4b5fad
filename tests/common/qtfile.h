// Whole-file reads and writes for tests working with Qt paths.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace orvtest {

// Writes the bytes as the whole file; false when it cannot be opened or
// written in full.
inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// The whole file, or nothing when it cannot be opened.
inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

}  // namespace orvtest
