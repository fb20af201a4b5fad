// Writes zip archives for the compressed AMF cases.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

// Writes the name and bytes pairs as a new zip archive and returns false if any step fails. libzip
// reads the buffers only in zip_close, so the entries must stay alive until then.
inline bool WriteZip(const QString& path, const std::vector<std::pair<std::string, QByteArray>>& entries)
{
    QFile::remove(path);
    int err = 0;
    zip_t* z = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const auto& e : entries) {
        zip_source_t* src =
            zip_source_buffer(z, e.second.constData(), static_cast<zip_uint64_t>(e.second.size()), 0);
        // A source belongs to the archive once it is added; only after a failed add must it be
        // freed here.
        if (!src || zip_file_add(z, e.first.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}
