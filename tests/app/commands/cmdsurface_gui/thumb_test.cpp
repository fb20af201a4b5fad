// Thumbnail and screenshot words over the real view: pictures beside saved
// meshes, a thumbnail block in a print file, a screenshot of the window.
#include "../../render/render_gl_gui/glscene.h"

#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "document/formats/ThumbnailBlock.h"

using namespace glscene;

namespace {

// Runs the thumbnail and screenshot words over the real view and reads back the files they leave.
// Pictures are finished later than the command returns: signal_ThumbnailDone reaches the fixture
// through the window's event queue and is collected in done, and WaitDone keeps the view drawing
// until enough entries have come. Each test therefore sends its command, waits, and only then
// opens the result. A file that cannot be opened reads as empty, so the searches in it fail.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ThumbTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        P = h->hub->CurProcessor();
        // The queued connection runs the lambda in the window's thread, and only while events are
        // processed, so done grows during waits or pumping and not inside a command.
        conn = QObject::connect(
            r, &CDataRender::signal_ThumbnailDone, h->window,
            [this](QString path, int result) { done.emplace_back(path, result); }, Qt::QueuedConnection);
    }
    void TearDown() override
    {
        // The lambda holds this fixture, so the link is cut before the base class takes the scene
        // down.
        QObject::disconnect(conn);
        SceneTest::TearDown();
    }
    // n is the total held in done, not the number of new entries, so a test that waits in stages
    // must clear done first. Gives false after 30000 ms.
    bool WaitDone(size_t n)
    {
        return glh::WaitFor(
            [&] {
                // A repaint is requested at each check so that the view keeps drawing while the
                // test waits.
                h->window->update();
                return done.size() >= n;
            },
            30000);
    }

    CmdProcessor* P = nullptr;
    std::vector<std::pair<QString, int>> done;
    QMetaObject::Connection conn;
};

}  // namespace

TEST_F(ThumbTest, SavedMeshesGetAPictureEach)
{
    const QVector3D c = PlateCentre(r);
    const int a = LoadBox(P3(c.x() - 30, c.y() - 10, 0), P3(20, 20, 20));
    const int b = LoadBox(P3(c.x() + 10, c.y() - 10, 0), P3(10, 10, 30));
    r->SelectEntities(true, {a, b});
    // The space in the name checks that the path is not cut at it. Each selected mesh gets its own
    // file, with its number added before the suffix.
    const QString base = dir.path() + "/two parts.stl";
    P->ProcessCmd("save mesh " + QUrl::fromLocalFile(base).toString());
    ASSERT_TRUE(WaitDone(2));
    for (int id : {a, b}) {
        const QString png = dir.path() + QString("/two parts_%1.PNG").arg(id);
        EXPECT_TRUE(QFile::exists(dir.path() + QString("/two parts_%1.stl").arg(id)));
        const QImage img(png);
        ASSERT_FALSE(img.isNull()) << png.toStdString();
        EXPECT_EQ(img.size(), QSize(480, 480));
        EXPECT_TRUE(img.save(glh::ShotsDir() + QString("/cmd_thumbnail_mesh_%1.png").arg(id == a ? "a" : "b")));
        // The model alone, framed, on a transparent ground.
        EXPECT_EQ(qAlpha(img.pixel(2, 2)), 0);
        EXPECT_EQ(qAlpha(img.pixel(240, 240)), 255);
    }
    h->Grab("cmd_thumbnail_window");
}

TEST_F(ThumbTest, PrintFileGetsA480PixelThumbnailBlock)
{
    const QVector3D c = PlateCentre(r);
    const int id = LoadBox(P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    const QString path = dir.path() + "/a b.gcode";
    // The marker line marks the place for the block; the numbered moves after it make any lost or
    // altered text visible.
    QByteArray original = ";FLAVOR\n; THUMBNAIL_BLOCK_START\n";
    for (int i = 0; i < 50; ++i) original += "G1 X" + QByteArray::number(i) + " Y1 E0.1\n";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(original);
    f.close();

    // The path holds a space, so it is quoted to keep it apart from the entity number.
    P->ProcessCmd(QString("_snapThumbnail \"%1\" %2").arg(path).arg(id));
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(done[0], std::make_pair(path, 0));
    const QByteArray now = ReadAll(path);
    const int begin = now.indexOf("; thumbnail begin 480x480 ");
    const int end = now.indexOf("; thumbnail end\n");
    ASSERT_GE(begin, 0);
    ASSERT_GT(end, begin);
    QByteArray b64;
    const QList<QByteArray> lines = now.mid(begin, end - begin).split('\n');
    // Starts at 1 to skip the begin line. Each data line carries "; " in front, so mid(2) turns ";
    // iVBOR" into "iVBOR" before the pieces are joined and decoded.
    for (int i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty()) b64 += lines[i].mid(2);
    QImage img;
    ASSERT_TRUE(img.loadFromData(QByteArray::fromBase64(b64), "PNG"));
    EXPECT_EQ(img.size(), QSize(480, 480));
    EXPECT_TRUE(img.save(glh::ShotsDir() + "/cmd_thumbnail_gcode.png"));
    EXPECT_EQ(qAlpha(img.pixel(240, 240)), 255);
    // The rest of the file is untouched.
    EXPECT_TRUE(now.endsWith(original.mid(original.indexOf("G1 X0"))));
}

TEST_F(ThumbTest, SnapWritesTheWholeView)
{
    const QVector3D c = PlateCentre(r);
    LoadBox(P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    const QString path = dir.path() + "/view.jpg";
    P->ProcessCmd("_snap " + path);
    ASSERT_TRUE(WaitDone(1));
    const QImage img(path);
    ASSERT_FALSE(img.isNull());
    const ViewState v = r->CurView();
    // The screenshot takes the size of the view, not the fixed 480 by 480 of the thumbnails.
    EXPECT_EQ(img.size(), QSize(v.viewSize[0], v.viewSize[1]));
    EXPECT_TRUE(img.save(glh::ShotsDir() + "/cmd_snap_view.png"));
}

// A print file saved twice in a row, both saves before either picture step:
// the file holds the second save whole with one picture, and each save is
// reported once the picture step it waited for has ended.
TEST_F(ThumbTest, APrintFileSavedTwiceInARowHoldsTheSecondSaveWithOnePicture)
{
    // G-code with the "THUMBNAIL_BLOCK_START" marker.
    ParamTree& general = pc->CfgManager().GetGeneralConfig();
    int style = 0;
    general.GetItem("GCode Style")->GetCurIntValue(style);
    // Puts the old style back even when an ASSERT leaves the test early, since the setting belongs
    // to the shared configuration.
    struct Restore {
        ParamTree& t;
        int v;
        ~Restore() { t.SetItemIntValue("GCode Style", v); }
    } restore{general, style};
    general.SetItemIntValue("GCode Style", 1);
    const QVector3D c = PlateCentre(r);
    const int mesh = LoadBox(P3(c.x() - 6, c.y() - 6, 0), P3(12, 12, 12));
    ASSERT_EQ(doc->BuildPath(ALGVER_2, {mesh}, false), 0);
    glh::Harness::Pump();
    const int sliced = doc->m_LayerModels.back().first.m_nEntityID;
    const int task = doc->SaveScanPath(dir.path() + "/first.gcode", sliced, mesh);
    ASSERT_GT(task, 0);
    // The first save's picture is waited for here, so that after done.clear() only the two saves
    // below are counted.
    ASSERT_TRUE(WaitDone(1));
    WaitRecord(task);

    QStringList prompts;
    // A direct connection records each prompt at the moment it is emitted, so the check right
    // after the saves misses nothing already reported. It is cut again before the local list goes
    // away.
    const QMetaObject::Connection link = QObject::connect(
        h->hub, &CUIBinder::signal_Prompt, h->window, [&](QString text, int) { prompts << text; },
        Qt::DirectConnection);
    done.clear();
    const QString path = dir.path() + "/twice.gcode";
    ASSERT_EQ(doc->SaveScanPath(path, task), 0);
    ASSERT_EQ(doc->SaveScanPath(path, task), 0);
    // Read before events run, so this is the second save's text without a picture, the reference
    // for the last check.
    const QByteArray second = ReadAll(path);
    EXPECT_TRUE(prompts.filter("successed").isEmpty()) << "reported before its picture step";
    ASSERT_TRUE(WaitDone(2));
    glh::Harness::Pump();
    QObject::disconnect(link);
    // Both saves report the same path, but only one step adds the picture; the other ends as
    // superseded.
    EXPECT_EQ(done[0], std::make_pair(path, int(Thumb_Done)));
    EXPECT_EQ(done[1], std::make_pair(path, int(Thumb_Superseded)));
    EXPECT_EQ(prompts.filter("Save " + path + " successed!").size(), 2) << prompts.join(" | ").toStdString();

    const QByteArray now = ReadAll(path);
    EXPECT_EQ(now.count("; thumbnail begin 480x480 "), 1);
    const int begin = now.indexOf("; thumbnail begin");
    const QByteArray endLine = "; thumbnail end\n";
    const int end = now.indexOf(endLine);
    ASSERT_GE(begin, 0);
    ASSERT_GT(end, begin);
    // Cuts the block out with its end line, 16 characters including the line break, and expects
    // the rest to match byte for byte.
    EXPECT_TRUE(now.left(begin) + now.mid(end + endLine.size()) == second) << "the second save's text around it";
}
