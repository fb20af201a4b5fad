// Relief images prepared from pictures and texts, screenshots and
// thumbnail requests.
#include "fifoguard.h"
#include "filesizelimit.h"
#include "fulldisk.h"
#include "surfacefixture.h"

#include <optional>

namespace {


QString Json(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Red of each pixel of the first row.
std::vector<int> Row(const QString& path)
{
    const QImage img(path);
    std::vector<int> out;
    for (int x = 0; x < img.width(); ++x) out.push_back(qRed(img.pixel(x, 0)));
    return out;
}

}  // namespace

class ImagePrepTest : public SurfTest {
protected:
    void SetUp() override
    {
        SurfTest::SetUp();
        // Opaque pixels of grey 100 and 200 and pure red, green and blue.
        QImage rgb(5, 1, QImage::Format_RGB32);
        const QRgb px[5] = {qRgb(100, 100, 100), qRgb(200, 200, 200), qRgb(255, 0, 0), qRgb(0, 255, 0),
                            qRgb(0, 0, 255)};
        for (int x = 0; x < 5; ++x) rgb.setPixel(x, 0, px[x]);
        rgbFile = dirs.path() + "/grey.png";
        ASSERT_TRUE(rgb.save(rgbFile));
        // Transparent black, opaque white, half-covered black and grey 200.
        QImage rgba(4, 1, QImage::Format_ARGB32);
        const QRgb pa[4] = {qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 255), qRgba(0, 0, 0, 128),
                            qRgba(200, 200, 200, 128)};
        for (int x = 0; x < 4; ++x) rgba.setPixel(x, 0, pa[x]);
        rgbaFile = dirs.path() + "/alpha.png";
        ASSERT_TRUE(rgba.save(rgbaFile));
    }
    // Runs "_imgprev" and returns the file of its reply ("" without one).
    QString Prepare(const QString& file, int threshold, bool flat, bool reverse, bool update = false)
    {
        jsonCmds.clear();
        Run("_imgprev " + Json({{"srcFile", QUrl::fromLocalFile(file).toString()},
                                {"threshold", threshold},
                                {"flat", flat},
                                {"reverseGray", reverse},
                                {"updateMesh", update}}));
        if (jsonCmds.size() != 1) return QString();
        const QJsonObject o = QJsonDocument::fromJson(jsonCmds[0].toUtf8()).object();
        lastCmd = o.value("cmd").toString();
        return QUrl(o.value("filename").toString()).toLocalFile();
    }

    QString rgbFile, rgbaFile, lastCmd;
};

TEST_F(ImagePrepTest, GreyThresholdFlatAndReverse)
{
    struct Case {
        int threshold;
        bool flat, reverse;
        std::vector<int> row;
    };
    // Greys 100, 200, 87, 127, 39.
    const Case cases[] = {
        {254, false, false, {100, 200, 87, 127, 39}},
        {127, true, false, {0, 255, 0, 0, 0}},
        {127, false, false, {100, 255, 87, 127, 39}},
        {254, false, true, {155, 55, 168, 128, 216}},
        {127, false, true, {255, 55, 255, 255, 255}},
        {-1, true, false, {255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        const QString out = Prepare(rgbFile, c.threshold, c.flat, c.reverse);
        ASSERT_FALSE(out.isEmpty()) << c.threshold;
        EXPECT_EQ(lastCmd, "imgProcessed");
        EXPECT_TRUE(out.startsWith(ImageDir() + "/img_")) << out.toStdString();
        EXPECT_EQ(Row(out), c.row) << c.threshold << " " << c.flat << " " << c.reverse;
        const QImage img(out);
        EXPECT_FALSE(img.hasAlphaChannel());
    }
    // The alpha puts the picture on white: 255 - a + a * grey / 256.
    EXPECT_EQ(Row(Prepare(rgbaFile, 254, false, false)), (std::vector<int>{255, 254, 127, 227}));
    EXPECT_EQ(Row(Prepare(rgbaFile, 200, true, false, true)), (std::vector<int>{255, 255, 0, 255}));
    EXPECT_EQ(lastCmd, "imgUpdateModel");
}

TEST_F(ImagePrepTest, SixteenNamesInTurnAndTheSourceAboveThreshold254)
{
    const QString first = Prepare(rgbFile, 100, false, false);
    ASSERT_FALSE(first.isEmpty());
    const int k = QFileInfo(first).completeBaseName().mid(4).toInt();
    // The reply names the file as a local-file URL.
    EXPECT_EQ(jsonCmds[0], QString(R"({"cmd":"imgProcessed","filename":"%1"})")
                               .arg(QUrl::fromLocalFile(first).toString()));
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(Prepare(rgbFile, 100, false, false), QString("%1/img_%2.bmp").arg(ImageDir()).arg((k + i) % 16));
    EXPECT_EQ(Prepare(rgbFile, 100, false, false), first);

    // Above 254 the source itself is used and nothing is written.
    const QStringList files = QDir(ImageDir()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 16);
    EXPECT_EQ(Prepare(rgbFile, 255, true, true), rgbFile);
    EXPECT_EQ(QDir(ImageDir()).entryList(QDir::Files), files);
}

TEST_F(ImagePrepTest, UnreadableImagesAndFolders)
{
    const QString missing = dirs.path() + "/none.png";
    EXPECT_TRUE(Prepare(missing, 100, false, false).isEmpty());
    EXPECT_TRUE(jsonCmds.isEmpty());
    EXPECT_EQ(CountPrompt("Can't load image file: " + missing, 3), 1);

    // Not JSON: an empty path.
    jsonCmds.clear();
    Run("_imgprev {");
    EXPECT_EQ(CountPrompt("Can't load image file: ", 3), 1);
    // A file that is no picture.
    orvtest::WriteBytes(dirs.path() + "/bad.png", QByteArray("\x89PNG\r\n\x1a\nrubbish", 16));
    EXPECT_TRUE(Prepare(dirs.path() + "/bad.png", 100, false, false).isEmpty());
    EXPECT_TRUE(jsonCmds.isEmpty());
    // A FIFO named like a picture is refused without waiting for a writer.
    {
        const QString fifoPath = dirs.path() + "/fifo.png";
        orvtest::FifoGuard fifo(fifoPath.toStdString());
        ASSERT_TRUE(fifo.ok());
        EXPECT_TRUE(Prepare(fifoPath, 100, false, false).isEmpty());
        EXPECT_FALSE(fifo.Opened());
        EXPECT_EQ(CountPrompt("Can't load image file: " + fifoPath, 3), 1);
    }

    // The image folder cannot be made under a regular file.
    orvtest::WriteBytes(dirs.path() + "/file", "x");
    pc->m_Dirs["Temp_Task"] = dirs.path() + "/file";
    EXPECT_TRUE(Prepare(rgbFile, 100, false, false).isEmpty());
    EXPECT_EQ(CountPrompt("Can't create image folder:" + dirs.path() + "/file/Image", 3), 1);
    Run(R"(_txt2img {"txt":"A","font":"Tahoma","size":32})");
    EXPECT_EQ(CountPrompt("Can't create image folder:" + dirs.path() + "/file/Image", 3), 2);
    EXPECT_TRUE(jsonCmds.isEmpty());
}

TEST_F(SurfTest, TextImageIsDarkTextOnWhite)
{
    struct Stats {
        int corner = -1, darkest = 256, brightest = -1;
    };
    auto stats = [](const QString& path) {
        const QImage img(path);
        Stats s;
        if (img.isNull()) return s;
        s.corner = qRed(img.pixel(0, 0));
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const int v = qRed(img.pixel(x, y));
                s.darkest = std::min(s.darkest, v);
                s.brightest = std::max(s.brightest, v);
            }
        return s;
    };
    const QString file = ImageDir() + "/img_Font.bmp";
    const QString url = QUrl::fromLocalFile(file).toString();
    Run(R"(_txt2img {"txt":"AB\nCD","font":"Tahoma","bold":true,"size":64})");
    ASSERT_EQ(jsonCmds, QStringList{QString(R"({"cmd":"imgProcessed","filename":"%1"})").arg(url)});
    Stats s = stats(file);
    EXPECT_EQ(s.corner, 255);
    EXPECT_LT(s.darkest, 60);
    // Two lines: taller than one line of 64 pixels.
    EXPECT_GT(QImage(file).height(), 100);

    Run(R"(_txt2img {"txt":"AB\nCD","font":"Tahoma","size":64,"reverseGray":true})");
    s = stats(file);
    EXPECT_EQ(s.corner, 0);
    EXPECT_GT(s.brightest, 200);
    EXPECT_EQ(jsonCmds.size(), 2);

    // Not an object, no size, a size no image holds: nothing.
    QFile::remove(file);
    for (const char* line : {"_txt2img [1]", "_txt2img", "_txt2img {", R"(_txt2img {"txt":"A","font":"Tahoma"})",
                             R"(_txt2img {"txt":"AAAAAAAAAAAAAAAA\nA\nA\nA\nA\nA\nA\nA","size":30000})"}) {
        Run(line);
        EXPECT_FALSE(QFile::exists(file)) << line;
    }
    EXPECT_EQ(jsonCmds.size(), 2);
}

TEST_F(SurfTest, ThumbnailAndSnapshotRequests)
{
    // The requests wait in the renderer's queue for the next frames.
    auto queue = [this] {
        std::lock_guard<std::recursive_mutex> lock(R->StateMutex());
        return std::vector<CDataRender::SnapRequest>(R->m_SnapQueue.begin(), R->m_SnapQueue.end());
    };
    R->setViewportSize(QSize(640, 400));
    Run(R"(_snapThumbnail "/tmp/a b.gcode" 1005)");
    Run("_snapThumbnail /tmp/p.tsg,1006");
    Run("_snapThumbnail /tmp/m.one.stl 1007");
    Run(R"(_snapThumbnail "/tmp/x/part.orv3" 1008)");
    Run("_snap /tmp/view.jpg");
    const std::vector<CDataRender::SnapRequest> q = queue();
    ASSERT_EQ(q.size(), 5u);
    const char* paths[] = {"/tmp/a b.gcode", "/tmp/p.tsg", "/tmp/m.one.PNG", "/tmp/x/part.PNG"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q[k].path, paths[k]);
        EXPECT_EQ(q[k].format, "PNG");
        EXPECT_EQ(q[k].size[0], 480);
        EXPECT_EQ(q[k].size[1], 480);
        EXPECT_TRUE(q[k].bTransparent);
        EXPECT_EQ(q[k].ids, std::vector<int>{1005 + k});
    }
    EXPECT_EQ(q[4].path, "/tmp/view.jpg");
    EXPECT_EQ(q[4].format, "JPG");
    EXPECT_FALSE(q[4].bTransparent);
    EXPECT_TRUE(q[4].ids.empty());
    EXPECT_EQ(q[4].size[0], 640);

    // Unknown kinds are reported; short or broken lines do nothing.
    Run(R"(_snapThumbnail "/tmp/x y.obj" 1005)");
    EXPECT_EQ(CountPrompt("Unknow file type:OBJ(/tmp/x y.obj) - sanp thumbnail fail", 2), 1);
    Prompts().clear();
    for (const char* line : {"_snapThumbnail x.gcode", "_snapThumbnail", "_snapThumbnail x.gcode abc", "_snap",
                             "_snap   "}) {
        Run(line);
        EXPECT_EQ(PromptsAt(2) + PromptsAt(3), 0) << line;
    }
    EXPECT_EQ(queue().size(), 5u);
}

// The image folder on a full file system: the prepared picture cannot be
// written, and the message names the file and the lack of room; no reply
// names a file that is not there. Where the test cannot mount a small full
// disk, a file-size limit refuses the write in its own words.
TEST_F(ImagePrepTest, APictureThatCannotBeWrittenSaysWhy)
{
    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    QString task = dirs.path() + "/task", why = "File too large";
    std::optional<orvtest::FileSizeLimit> limit;
    if (disk.Real()) {
        ASSERT_TRUE(disk.FreeAll());
        task = QString::fromStdString(disk.Dir()) + "/task";
        ASSERT_TRUE(QDir().mkpath(task + "/Image"));
        ASSERT_TRUE(disk.Refill());
        why = "No space left on device";
    } else {
        CSafeFile::FailWritesAfter(-1, 0);
        ASSERT_TRUE(QDir().mkpath(task + "/Image"));
        limit.emplace(16);
        ASSERT_TRUE(limit->ok());
    }
    pc->m_Dirs["Temp_Task"] = task;
    orvtest::Env().prompts.clear();
    EXPECT_TRUE(Prepare(rgbFile, 100, false, false).isEmpty());
    limit.reset();
    EXPECT_TRUE(jsonCmds.isEmpty()) << jsonCmds.join("|").toStdString();
    QStringList shown;
    for (const auto& p : orvtest::Env().prompts)
        if (p.second == 3) shown << p.first;
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown[0].startsWith("Can't save image file: " + task + "/Image/img_")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(".bmp : " + why + ".")) << shown[0].toStdString();
    EXPECT_TRUE(QDir(task + "/Image").entryList(QDir::Files | QDir::Hidden).isEmpty());
}
