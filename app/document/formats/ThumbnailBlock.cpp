// Preview pictures written into print files and as image files.
#include "document/formats/ThumbnailBlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "files/safefile.h"
#include "util/RegularFile.h"
#include "util/TaskFolder.h"
#include "util/cfutility.h"

namespace {

// The print files the program saved, by path: the version each save left,
// the one its picture belongs in.
std::mutex s_SavedMutex;
std::map<QString, CFileVersion> s_Saved;

constexpr int kMarkerLines = 500;
constexpr int kLineChars = 78;

// Whether the file's first nLines lines all end with a line feed, i.e. the
// data inserted after them starts on a line of its own.
bool LinesEndWithFeed(const QString& path, int nLines, bool& ok)
{
    ok = false;
    QFile f(path);
    if (!OpenRegularQFile(f, QIODevice::ReadOnly)) return false;
    int line = 0;
    bool ended = true;
    while (line < nLines) {
        const QByteArray piece = f.readLine(64 * 1024);
        if (piece.isEmpty()) break;
        ended = piece.endsWith('\n');
        if (ended) ++line;
    }
    ok = true;
    return ended && line == nLines;
}

}  // namespace

QByteArray MakeThumbnailBlock(const QByteArray& base64, int width, int height, bool bBeginEnd)
{
    const int n = base64.size();
    const QByteArray lead = bBeginEnd ? QByteArray("; ") : QByteArray(";");
    QByteArray block;
    block.reserve(int(n * 1.1) + 64);
    if (bBeginEnd) block += QString("; thumbnail begin %1x%2 %3\n").arg(height).arg(width).arg(n).toLatin1();
    for (int i = 0; i < n; i += kLineChars) {
        block += lead;
        block.append(base64.constData() + i, std::min(kLineChars, n - i));
        block += '\n';
    }
    if (bBeginEnd) block += "; thumbnail end\n";
    return block;
}

QString SamePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void NotePrintFileSaved(const QString& path)
{
    const CFileVersion v = CFileVersion::Of(ConvertFileName(path));
    std::lock_guard<std::mutex> lock(s_SavedMutex);
    if (v.Valid())
        s_Saved[SamePath(path)] = v;
    else
        s_Saved.erase(SamePath(path));
}

CFileVersion SavedPrintFile(const QString& path)
{
    std::lock_guard<std::mutex> lock(s_SavedMutex);
    const auto it = s_Saved.find(SamePath(path));
    return it == s_Saved.end() ? CFileVersion() : it->second;
}

int EmbedThumbnail(const QString& path, const QImage& image, const QString& format, QString* reason)
{
    auto fail = [reason](const QString& why) {
        if (reason) *reason = why;
        return int(Thumb_Failed);
    };
    const CFileVersion now = CFileVersion::Of(ConvertFileName(path));
    if (!now.Valid()) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // A file the program saved gets the picture only in the version that
    // save left: a later save of the same name asked for its own.
    const CFileVersion saved = SavedPrintFile(path);
    if (saved.Valid() && saved != now) return Thumb_Superseded;
    bool bBeginEnd = true;
    int line = FindTextLineIdx(path, QStringLiteral("THUMBNAIL_BLOCK_START"), kMarkerLines);
    if (line < 0) {
        bBeginEnd = false;
        line = FindTextLineIdx(path, QStringLiteral("<Image>"), kMarkerLines);
    }
    if (line < 0) return Thumb_NoTarget;

    QByteArray bytes;
    const QSize size = Image2ByteArray(image, bytes, format);
    if (bytes.isEmpty()) return fail("The picture could not be encoded as " + format + ".");
    const QByteArray block = MakeThumbnailBlock(bytes.toBase64(), size.width(), size.height(), bBeginEnd);

    // A marker on the last line of a file without a final line feed still
    // gets the block on the lines after it.
    bool readOk = false;
    const bool feed = LinesEndWithFeed(path, line, readOk);
    if (!readOk) return fail("The file cannot be read.");
    // The file as it was when the marker was found; a save that replaced it
    // since keeps its own file.
    std::string why;
    switch (InsertFileDataInto(path, now, line, block, 0, !feed, false, &why)) {
    case Insert_Done:
        // A print file the task folder's record notes is noted as the file
        // with its picture now.
        CTaskFolderLock::NoteRewritten(path, now);
        return Thumb_Done;
    case Insert_Superseded: return Thumb_Superseded;
    default: return fail(QString::fromLocal8Bit(why.c_str()));
    }
}

int WriteSnapshotImage(const QString& path, const QImage& image, const QString& format, QString* reason)
{
    if (path.isEmpty()) return Thumb_NoTarget;
    const QString ext = GetFileExt(path).toUpper();
    if (ext == QLatin1String("TSG") || ext == QLatin1String("GCODE"))
        return EmbedThumbnail(path, image, format, reason);

    // Encoded in memory first, so that the encoder never meets a failing
    // write; the file then appears whole or not at all.
    QByteArray bytes;
    Image2ByteArray(image, bytes, format);
    if (bytes.isEmpty()) {
        if (reason) *reason = "The picture could not be encoded as " + format + ".";
        return Thumb_Failed;
    }
    // The safe writer checks the flush and the close as well: a small
    // picture sits in a buffer until then, and a full disk refuses it there.
    CSafeFile file;
    bool ok = file.Open(ConvertFileName(path));
    if (ok && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file.File()) != size_t(bytes.size()))
        ok = false;
    ok = file.Commit(!ok);
    if (!ok && reason)
        *reason = QString::fromStdString(file.Reason().empty() ? file.Error() : file.Reason());
    return ok ? Thumb_Done : Thumb_Failed;
}

QImage SnapshotImage(const QImage& framebuffer, bool bTransparent)
{
    if (framebuffer.isNull()) return QImage();
    // The pixels as drawn, with their alpha ignored: a 32-bit ARGB image is
    // read as RGB; other layouts keep their colour channels.
    const QImage::Format f = framebuffer.format();
    QImage out;
    if (f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32 || f == QImage::Format_RGB32) {
        const QImage rgb(framebuffer.constBits(), framebuffer.width(), framebuffer.height(),
                         framebuffer.bytesPerLine(), QImage::Format_RGB32);
        out = rgb.convertToFormat(QImage::Format_ARGB32);
    } else {
        out = framebuffer.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
    }
    if (bTransparent) ConvertImageToTransparent(out);
    return out;
}
