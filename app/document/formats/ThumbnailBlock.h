// Snapshot images written to disk: preview thumbnails embedded into G-code
// and ".tsg" files after their marker line, or plain image files.
//
// These run on the renderer's thumbnail worker, never on the render thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "files/safefile.h"

// Outcome of one snapshot write.
enum ThumbnailResult : int {
    Thumb_Done = 0,        // the image is in the file
    Thumb_NoTarget = 1,    // nothing to write: empty path, or a print file without a marker
    Thumb_Superseded = 2,  // the print file was saved again since; that save's picture serves it
    Thumb_Failed = -1,     // the file could not be read or written; it is as it was
};

// The form of a path by which a print file, its save's report and the
// requests and notices of its picture are matched: absolute and cleaned.
QString SamePath(const QString& path);

// Notes the print file that a save just wrote at path as the one its
// picture goes into: a picture step that finds another file under the name
// (a later save of the same name) leaves it alone. Thread-safe.
void NotePrintFileSaved(const QString& path);
// The version NotePrintFileSaved noted for path; invalid when none.
CFileVersion SavedPrintFile(const QString& path);

// The thumbnail lines for a Base64 text: with bBeginEnd ("THUMBNAIL_BLOCK_START"
// files) a begin line naming height, width and the text's length, lines of at
// most 78 characters led by "; ", and an end line; without it (files marked
// "<Image>") only the lines, led by ";".
QByteArray MakeThumbnailBlock(const QByteArray& base64, int width, int height, bool bBeginEnd);

// Inserts the image, encoded in the format and then in Base64, after the
// first marker line among the file's first 500 lines ("THUMBNAIL_BLOCK_START",
// else "<Image>"), through the safe writer. Thumb_NoTarget when there is no
// marker; Thumb_Superseded when the name no longer shows the file noted for
// it, or another save replaced it while the picture was added (the newer
// file stays); Thumb_Failed when the file cannot be read or rewritten, the
// original then left unchanged and reason (when given) saying why.
int EmbedThumbnail(const QString& path, const QImage& image, const QString& format, QString* reason = nullptr);

// Writes a snapshot image: into the print file for ".gcode" and ".tsg" paths
// (any case), else as an image file in the given format, written under a
// temporary name first. An empty path writes nothing (Thumb_NoTarget).
int WriteSnapshotImage(const QString& path, const QImage& image, const QString& format,
                       QString* reason = nullptr);

// A frame read back from the snapshot framebuffer made into the image to
// write: every pixel opaque, and with bTransparent the opaque white
// background fully transparent.
QImage SnapshotImage(const QImage& framebuffer, bool bTransparent);
