// Helpers of the AMF tests: a scratch folder and files written by the tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Writes a zip archive holding the given entries in order. stored: keep the
// data uncompressed, so that the bytes can be found in the archive.
inline bool WriteZip(const QString& path,
                     const std::vector<std::pair<std::string, QByteArray>>& entries,
                     bool stored = false)
{
    QFile::remove(path);
    int err = 0;
    zip_t* z = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto& e : entries) {
        zip_source_t* src = zip_source_buffer(z, e.second.constData(),
                                              static_cast<zip_uint64_t>(e.second.size()), 0);
        const zip_int64_t idx = src ? zip_file_add(z, e.first.c_str(), src, ZIP_FL_OVERWRITE) : -1;
        if (idx < 0) {
            if (src)
                zip_source_free(src);
            zip_discard(z);
            return false;
        }
        if (stored)
            zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    return zip_close(z) == 0;
}
