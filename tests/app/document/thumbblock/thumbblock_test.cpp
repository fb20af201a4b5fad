// Snapshot images written into print files and image files: the thumbnail
// block, where it goes, and files that must stay as they were.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <csignal>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>

#include "document/formats/ThumbnailBlock.h"
#include "filesizelimit.h"
#include "fulldisk.h"
#include "util/TaskFolder.h"
#include "util/cfutility.h"

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A small picture: white with a red square in the middle.
QImage Picture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(0xFFFFFFFF);
    for (int y = h / 4; y < 3 * h / 4; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x) img.setPixel(x, y, 0xFFC83232);
    return img;
}

// Lines numbered "G1 X<i>\n" from 1 to n, with the marker text on line m.
QByteArray GCode(int n, int m, const QByteArray& marker)
{
    QByteArray out;
    for (int i = 1; i <= n; ++i) out += i == m ? "; " + marker + "\n" : "G1 X" + QByteArray::number(i) + "\n";
    return out;
}

QList<QByteArray> Lines(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

class ThumbBlock : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

}  // namespace

TEST(ThumbnailBlockText, LinesOf78AndTheBeginLineNamesHeightFirst)
{
    struct Case {
        int n;
        bool beginEnd;
        int lines;
        int lastLen;
    };
    // Base64 lengths around the 78-character line.
    const Case cases[] = {{0, true, 0, 0},   {1, true, 1, 1},   {78, true, 1, 78}, {79, true, 2, 1},
                          {156, true, 2, 78}, {156, false, 2, 78}, {157, false, 3, 1}};
    for (const Case& c : cases) {
        const QByteArray b64(c.n, 'A');
        const QList<QByteArray> lines = Lines(MakeThumbnailBlock(b64, 300, 200, c.beginEnd));
        const int extra = c.beginEnd ? 2 : 0;
        ASSERT_EQ(lines.size(), c.lines + extra) << c.n;
        if (c.beginEnd) {
            EXPECT_EQ(lines.front(), "; thumbnail begin 200x300 " + QByteArray::number(c.n));
            EXPECT_EQ(lines.back(), "; thumbnail end");
        }
        const QByteArray lead = c.beginEnd ? "; " : ";";
        QByteArray joined;
        for (int i = 0; i < c.lines; ++i) {
            const QByteArray& l = lines[i + (c.beginEnd ? 1 : 0)];
            ASSERT_TRUE(l.startsWith(lead)) << l.constData();
            const QByteArray body = l.mid(lead.size());
            EXPECT_FALSE(body.startsWith(' '));
            EXPECT_EQ(body.size(), i + 1 == c.lines ? c.lastLen : 78);
            joined += body;
        }
        EXPECT_EQ(joined, b64);
    }
}

TEST_F(ThumbBlock, StyleAGoesAfterTheMarkerLineAndDecodesToTheImage)
{
    const QString path = Path("a.gcode");
    const QByteArray original = GCode(20, 3, "THUMBNAIL_BLOCK_START");
    WriteAll(path, original);
    QImage img = SnapshotImage(Picture(300, 200), true);
    ASSERT_EQ(WriteSnapshotImage(path, img, "PNG"), Thumb_Done);

    const QByteArray now = ReadAll(path);
    const QList<QByteArray> orig = Lines(original);
    const QList<QByteArray> lines = Lines(now);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i], orig[i]);
    ASSERT_TRUE(lines[3].startsWith("; thumbnail begin 200x300 "));
    const int n = lines[3].mid(26).toInt();
    QByteArray b64;
    int i = 4;
    for (; i < lines.size() && lines[i] != "; thumbnail end"; ++i) {
        ASSERT_TRUE(lines[i].startsWith("; "));
        ASSERT_LE(lines[i].size(), 80);
        b64 += lines[i].mid(2);
    }
    ASSERT_LT(i, lines.size());
    EXPECT_EQ(b64.size(), n);
    // The rest of the file, byte for byte.
    const int restAt = now.indexOf("; thumbnail end\n") + 16;
    EXPECT_EQ(now.mid(restAt), original.mid(original.indexOf("G1 X4\n")));

    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray::fromBase64(b64), "PNG"));
    EXPECT_EQ(decoded.size(), QSize(300, 200));
    EXPECT_EQ(qAlpha(decoded.pixel(2, 2)), 0);
    EXPECT_EQ(decoded.pixel(150, 100), 0xFFC83232u);
}

TEST_F(ThumbBlock, StyleBAndWhereMarkersAreFound)
{
    // "<Image>" on line 2: no begin or end line, lines ";" + Base64.
    const QString b = Path("b.tsg");
    WriteAll(b, GCode(10, 2, "<Image>"));
    ASSERT_EQ(WriteSnapshotImage(b, Picture(40, 30), "PNG"), Thumb_Done);
    const QList<QByteArray> lines = Lines(ReadAll(b));
    EXPECT_EQ(lines[1], "; <Image>");
    EXPECT_TRUE(lines[2].startsWith(";iVBOR")) << lines[2].constData();
    EXPECT_FALSE(ReadAll(b).contains("thumbnail"));

    // The marker counts among the first 500 lines only; "THUMBNAIL_BLOCK_START"
    // wins over an earlier "<Image>". Extensions in any case.
    struct Case {
        const char* name;
        QByteArray text;
        int result;
    };
    QByteArray both = GCode(30, 5, "<Image>");
    both.replace("G1 X9\n", "; THUMBNAIL_BLOCK_START\n");
    const Case cases[] = {
        {"l500.GCODE", GCode(600, 500, "THUMBNAIL_BLOCK_START"), Thumb_Done},
        {"l501.gcode", GCode(600, 501, "THUMBNAIL_BLOCK_START"), Thumb_NoTarget},
        {"none.Tsg", GCode(40, 0, ""), Thumb_NoTarget},
        {"empty.gcode", QByteArray(), Thumb_NoTarget},
        {"both.gcode", both, Thumb_Done},
    };
    for (const Case& c : cases) {
        const QString p = Path(c.name);
        WriteAll(p, c.text);
        EXPECT_EQ(WriteSnapshotImage(p, Picture(20, 20), "PNG"), c.result) << c.name;
        const QByteArray now = ReadAll(p);
        if (c.result != Thumb_Done) {
            EXPECT_EQ(now, c.text) << c.name;
            continue;
        }
        const QList<QByteArray> l = Lines(now);
        const int marker = QByteArray(c.name) == "both.gcode" ? 9 : 500;
        EXPECT_TRUE(l[marker - 1].contains("THUMBNAIL_BLOCK_START")) << c.name;
        EXPECT_TRUE(l[marker].startsWith("; thumbnail begin 20x20 ")) << c.name;
    }
}

TEST_F(ThumbBlock, OddLineEndsKeepTheBlockOnLinesOfItsOwn)
{
    // Marker on the last line without a line feed, and CR-LF text.
    const QString last = Path("last.gcode");
    WriteAll(last, "G28\n; THUMBNAIL_BLOCK_START");
    ASSERT_EQ(WriteSnapshotImage(last, Picture(8, 8), "PNG"), Thumb_Done);
    const QList<QByteArray> l = Lines(ReadAll(last));
    ASSERT_GE(l.size(), 4);
    EXPECT_EQ(l[1], "; THUMBNAIL_BLOCK_START");
    EXPECT_TRUE(l[2].startsWith("; thumbnail begin 8x8 "));
    EXPECT_EQ(l.back(), "; thumbnail end");

    const QString crlf = Path("crlf.gcode");
    WriteAll(crlf, "G28\r\n; THUMBNAIL_BLOCK_START\r\nG1 X1\r\nG1 X2");
    ASSERT_EQ(WriteSnapshotImage(crlf, Picture(8, 8), "PNG"), Thumb_Done);
    const QList<QByteArray> c = Lines(ReadAll(crlf));
    EXPECT_TRUE(c[1].startsWith("; THUMBNAIL_BLOCK_START"));
    EXPECT_TRUE(c[2].startsWith("; thumbnail begin 8x8 "));
    EXPECT_TRUE(c[c.size() - 2].startsWith("G1 X1"));
    EXPECT_EQ(c.back(), "G1 X2");
}

TEST_F(ThumbBlock, ImageFilesTakeTheRequestedFormat)
{
    const QString p = Path("shot.png");
    ASSERT_EQ(WriteSnapshotImage(p, Picture(64, 48), "JPG"), Thumb_Done);
    QImageReader reader(p);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(64, 48));
    EXPECT_EQ(WriteSnapshotImage(QString(), Picture(4, 4), "PNG"), Thumb_NoTarget);
}

TEST_F(ThumbBlock, FailuresLeaveFilesAsTheyWere)
{
    // A missing folder: nothing is written, for print files and images.
    EXPECT_EQ(WriteSnapshotImage(Path("nope/a.gcode"), Picture(8, 8), "PNG"), Thumb_Failed);
    EXPECT_EQ(WriteSnapshotImage(Path("nope/a.png"), Picture(8, 8), "PNG"), Thumb_Failed);
    EXPECT_FALSE(QFile::exists(Path("nope")));

    // A file-size limit below the rewritten file's size.
    const QString g = Path("big.gcode");
    const QByteArray original = GCode(2000, 3, "THUMBNAIL_BLOCK_START");
    WriteAll(g, original);
    const QString img = Path("big.png");
    WriteAll(img, QByteArray(100, 'x'));
    orvtest::FileSizeLimit limit(original.size() + 100);
    ASSERT_TRUE(limit.ok());
    QImage noise(400, 400, QImage::Format_ARGB32);
    std::mt19937 rng(5);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) noise.setPixel(x, y, rng() | 0xFF000000u);
    const int r1 = WriteSnapshotImage(g, noise, "PNG");
    ASSERT_TRUE(limit.Set(100));
    const int r2 = WriteSnapshotImage(img, noise, "PNG");
    limit.Lift();
    EXPECT_EQ(r1, Thumb_Failed);
    EXPECT_EQ(r2, Thumb_Failed);
    EXPECT_EQ(ReadAll(g), original);
    EXPECT_EQ(ReadAll(img), QByteArray(100, 'x'));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter("new_").size(), 0);
}

TEST_F(ThumbBlock, DamagedPrintFilesNeverBreakTheWriter)
{
    const QByteArray valid = GCode(60, 4, "THUMBNAIL_BLOCK_START");
    std::mt19937 rng(11);
    const QString p = Path("fuzz.gcode");
    const QImage pic = Picture(16, 16);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes = valid.left(int(rng() % (valid.size() + 1)));
        for (int k = int(rng() % 6); k > 0 && !bytes.isEmpty(); --k)
            bytes[int(rng() % bytes.size())] = char(rng() & 0xFF);
        WriteAll(p, bytes);
        const int r = WriteSnapshotImage(p, pic, "PNG");
        const QByteArray now = ReadAll(p);
        if (r == Thumb_Done) {
            EXPECT_TRUE(now.contains("; thumbnail end\n"));
        } else {
            EXPECT_EQ(now, bytes) << round;
        }
    }
}

// Names beside the print file are none of the picture writer's business: a
// file of the user's called new_<name> and a link of that name pointing
// elsewhere stay as they were, and the print file gets its picture.
TEST_F(ThumbBlock, FilesAndLinksBesideThePrintFileStayUntouched)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString theirs = elsewhere.path() + "/theirs.gcode";
    WriteAll(theirs, "not yours\n");
    WriteAll(Path("new_b.gcode"), "the user's own file\n");
    ASSERT_TRUE(QFile::link(theirs, Path("new_c.gcode")));
    const QByteArray original = GCode(40, 2, "THUMBNAIL_BLOCK_START");
    for (const char* name : {"b.gcode", "c.gcode"}) {
        const std::string path = Path(name).toStdString();
        WriteAll(Path(name), original);
        ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
        EXPECT_EQ(WriteSnapshotImage(Path(name), Picture(32, 32), "PNG"), Thumb_Done) << name;
        const QByteArray now = ReadAll(Path(name));
        EXPECT_TRUE(now.startsWith(original.left(original.indexOf("G1 X3\n")) + "; thumbnail begin 32x32 ")) << name;
        EXPECT_TRUE(now.endsWith("; thumbnail end\n" + original.mid(original.indexOf("G1 X3\n")))) << name;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0604u) << name;
    }
    EXPECT_EQ(ReadAll(Path("new_b.gcode")), "the user's own file\n");
    EXPECT_TRUE(QFileInfo(Path("new_c.gcode")).isSymLink());
    EXPECT_EQ(QFileInfo(Path("new_c.gcode")).symLinkTarget(), theirs);
    EXPECT_EQ(ReadAll(theirs), "not yours\n");
    // Nothing else was left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);
}

// A print file saved again before the picture of the first save went in:
// the first picture step leaves the second file alone (that save asked for
// its own picture), and a step that finds the name replaced while it
// worked does not put the old text back.
TEST_F(ThumbBlock, APictureGoesOnlyIntoTheFileItsSaveWrote)
{
    const QString g = Path("twice.gcode");
    const QByteArray first = GCode(30, 2, "THUMBNAIL_BLOCK_START");
    WriteAll(g, first);
    NotePrintFileSaved(g);
    // The second save lands before the first one's picture step.
    const QByteArray second = GCode(50, 2, "THUMBNAIL_BLOCK_START");
    QFile::remove(g);
    WriteAll(g, second);
    EXPECT_EQ(WriteSnapshotImage(g, Picture(16, 16), "PNG"), Thumb_Superseded);
    EXPECT_EQ(ReadAll(g), second);
    NotePrintFileSaved(g);
    EXPECT_EQ(WriteSnapshotImage(g, Picture(16, 16), "PNG"), Thumb_Done);
    EXPECT_EQ(ReadAll(g).count("; thumbnail begin"), 1);
    // Its picture is in; a further request for the same file adds none.
    EXPECT_EQ(WriteSnapshotImage(g, Picture(16, 16), "PNG"), Thumb_Superseded);
    EXPECT_EQ(ReadAll(g).count("; thumbnail begin"), 1);

    // The name replaced while the text was being rewritten.
    const QString h = Path("during.gcode");
    WriteAll(h, first);
    const CFileVersion read = CFileVersion::Of(h.toStdString());
    QFile::remove(h);
    WriteAll(h, second);
    std::string why;
    EXPECT_EQ(InsertFileDataInto(h, read, 2, "; picture\n", 0, false, false, &why), Insert_Superseded);
    EXPECT_EQ(ReadAll(h), second);
}

TEST_F(ThumbBlock, AFullDiskLeavesTheFileAndSaysWhy)
{
    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    const QString g = QString::fromStdString(disk.Dir()) + "/full.gcode";
    const QByteArray original = GCode(3000, 2, "THUMBNAIL_BLOCK_START");
    ASSERT_TRUE(disk.Free(1 << 20));
    WriteAll(g, original);
    ASSERT_TRUE(disk.Refill());
    QString why;
    EXPECT_EQ(WriteSnapshotImage(g, Picture(64, 64), "PNG", &why), Thumb_Failed);
    EXPECT_EQ(why, "No space left on device");
    EXPECT_EQ(ReadAll(g), original);
    EXPECT_EQ(QDir(QString::fromStdString(disk.Dir())).entryList(QDir::Files | QDir::Hidden).filter("full.gcode").size(),
              1);
}

// A print file the task folder's record notes stays noted as the program's
// once its picture is in (the safe writer makes it another file): the next
// start removes it. A file of the user's that got a picture is not noted by
// it.
TEST_F(ThumbBlock, APictureKeepsThePrintFileNotedInTheTaskFolder)
{
    const QByteArray text = GCode(40, 3, "THUMBNAIL_BLOCK_START");
    WriteAll(Path("sliced.gcode"), text);
    WriteAll(Path("mine.gcode"), text);
    CTaskFolderLock::NoteWritten(Path("sliced.gcode"));
    for (const char* f : {"sliced.gcode", "mine.gcode"}) {
        ASSERT_EQ(WriteSnapshotImage(Path(f), Picture(32, 32), "PNG"), Thumb_Done) << f;
        ASSERT_GT(ReadAll(Path(f)).size(), text.size()) << f;
    }
    CTaskFolderLock next;
    EXPECT_EQ(next.Join(dir.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(Path("sliced.gcode")));
    EXPECT_TRUE(QFileInfo::exists(Path("mine.gcode")));
}
