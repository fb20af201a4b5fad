#include "document/formats/ThumbnailBlock.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

#include "util/cfutility.h"

namespace {

constexpr int kMarkerLines = 500;
constexpr int kLineChars = 78;

// Whether the file's first nLines lines all end with a line feed, i.e. the
// data inserted after them starts on a line of its own.
bool LinesEndWithFeed(const QString& path, int nLines, bool& ok)
{
    ok = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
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

int EmbedThumbnail(const QString& path, const QImage& image, const QString& format)
{
    if (!QFile::exists(path)) return Thumb_Failed;
    bool bBeginEnd = true;
    int line = FindTextLineIdx(path, QStringLiteral("THUMBNAIL_BLOCK_START"), kMarkerLines);
    if (line < 0) {
        bBeginEnd = false;
        line = FindTextLineIdx(path, QStringLiteral("<Image>"), kMarkerLines);
    }
    if (line < 0) return Thumb_NoTarget;

    QByteArray bytes;
    const QSize size = Image2ByteArray(image, bytes, format);
    if (bytes.isEmpty()) return Thumb_Failed;
    const QByteArray block = MakeThumbnailBlock(bytes.toBase64(), size.width(), size.height(), bBeginEnd);

    // A marker on the last line of a file without a final line feed still
    // gets the block on the lines after it.
    bool readOk = false;
    const bool feed = LinesEndWithFeed(path, line, readOk);
    if (!readOk) return Thumb_Failed;
    return InsertFileData(path, line, block, 0, !feed, false) ? Thumb_Done : Thumb_Failed;
}

int WriteSnapshotImage(const QString& path, const QImage& image, const QString& format)
{
    if (path.isEmpty()) return Thumb_NoTarget;
    const QString ext = GetFileExt(path).toUpper();
    if (ext == QLatin1String("TSG") || ext == QLatin1String("GCODE")) return EmbedThumbnail(path, image, format);

    // Encoded in memory first, so that the encoder never meets a failing
    // write; the file then appears whole or not at all.
    QByteArray bytes;
    Image2ByteArray(image, bytes, format);
    if (bytes.isEmpty()) return Thumb_Failed;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Thumb_Failed;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return Thumb_Failed;
    }
    return file.commit() ? Thumb_Done : Thumb_Failed;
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
