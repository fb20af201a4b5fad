// Snapshots of the real view: thumbnails embedded into print files, image
// files, the request queue and the completion signal, and the alpha of the
// visible frame.
#include "../render_gl_gui/glscene.h"

#include <QOpenGLFramebufferObject>

using namespace glscene;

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

class SnapTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        conn = QObject::connect(
            r, &CDataRender::signal_ThumbnailDone, h->window,
            [this](QString path, int result) { done.emplace_back(path, result); }, Qt::QueuedConnection);
    }
    void TearDown() override
    {
        QObject::disconnect(conn);
        SceneTest::TearDown();
    }
    bool WaitDone(size_t n)
    {
        return glh::WaitFor([&] { return done.size() >= n; }, 20000);
    }

    std::vector<std::pair<QString, int>> done;
    QMetaObject::Connection conn;
};

}  // namespace

TEST_F(SnapTest, ThumbnailOfOneEntityGoesIntoTheGCode)
{
    const QVector3D c = PlateCentre(r);
    const int id = LoadBox(P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    // Another model and a changed view: the snapshot frames its entity alone.
    LoadBox(P3(c.x() + 30, c.y() - 10, 0), P3(10, 10, 10));
    r->ResetView();
    const ViewState before = r->CurView();

    const QString path = dir.path() + "/part.gcode";
    QByteArray original = ";FLAVOR\n;TIME:10\n; THUMBNAIL_BLOCK_START\n";
    for (int i = 0; i < 200; ++i) original += "G1 X" + QByteArray::number(i) + " Y1 E0.1\n";
    WriteAll(path, original);
    r->ScreenShot(path, "PNG", 300, 200, true, {id});
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(done[0], std::make_pair(path, 0));

    const QByteArray now = ReadAll(path);
    ASSERT_TRUE(now.startsWith(original.left(original.indexOf("G1 X0"))));
    const int begin = now.indexOf("; thumbnail begin 200x300 ");
    const int end = now.indexOf("; thumbnail end\n");
    ASSERT_EQ(begin, original.indexOf("G1 X0"));
    ASSERT_GT(end, begin);
    EXPECT_EQ(now.mid(end + 16), original.mid(original.indexOf("G1 X0")));
    QByteArray b64;
    const QList<QByteArray> lines = now.mid(begin, end - begin).split('\n');
    for (int i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty()) b64 += lines[i].mid(2);
    EXPECT_EQ(lines[0].mid(26).toInt(), b64.size());
    QImage img;
    ASSERT_TRUE(img.loadFromData(QByteArray::fromBase64(b64), "PNG"));
    EXPECT_TRUE(img.save(glh::ShotsDir() + "/snapshot_thumbnail_300x200.png"));
    ASSERT_EQ(img.size(), QSize(300, 200));
    // Transparent white around, the model opaque in the middle.
    for (QPoint p : {QPoint(1, 1), QPoint(298, 1), QPoint(1, 198), QPoint(298, 198)})
        EXPECT_EQ(qAlpha(img.pixel(p)), 0);
    const QRgb mid = img.pixel(150, 100);
    EXPECT_EQ(qAlpha(mid), 255);
    EXPECT_GT(glh::Diff(mid, qRgb(255, 255, 255)), 30);
    // The model is framed: it spans a good part of the picture's height.
    int rows = 0;
    for (int y = 0; y < 200; ++y) rows += qAlpha(img.pixel(150, y)) ? 1 : 0;
    EXPECT_GT(rows, 60);

    // The window's view is as it was.
    const ViewState after = r->CurView();
    EXPECT_EQ(r->m_ViewStack.size(), 1u);
    EXPECT_EQ(after.viewSize[0], before.viewSize[0]);
    EXPECT_EQ(after.matRotate, before.matRotate);
    EXPECT_EQ(after.fEyeDist, before.fEyeDist);
    h->Grab("snapshot_window_after");
}

TEST_F(SnapTest, RequestsAreServedInOrderOnePerFrame)
{
    const QVector3D c = PlateCentre(r);
    const int id = LoadBox(P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    const QString a = dir.path() + "/a.png", b = dir.path() + "/b.jpg", gone = dir.path() + "/no/c.png";
    const QString g = dir.path() + "/plain.gcode";
    WriteAll(g, "G28\nG1 X1\n");
    // A pick asked for before keeps its frame; the snapshots follow.
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_MousePos[0] = 3;
        r->m_MousePos[1] = 3;
        r->m_nPaintMode = CDataRender::Pick_Entity;
    }
    r->ScreenShot(a, "PNG", 0, 0);
    r->ScreenShot(b, "JPG", 64, 32, false, {id});
    r->ScreenShot(gone, "PNG", 32, 32, false);
    r->ScreenShot(g, "PNG", 32, 32, true, {id});
    ASSERT_TRUE(WaitDone(4));
    ASSERT_EQ(done.size(), 4u);
    EXPECT_EQ(done[0], std::make_pair(a, 0));
    EXPECT_EQ(done[1], std::make_pair(b, 0));
    EXPECT_EQ(done[2], std::make_pair(gone, -1));
    EXPECT_EQ(done[3], std::make_pair(g, 1));
    EXPECT_EQ(QImage(a).size(), QSize(1280, 800) * h->Dpr());
    EXPECT_EQ(QImage(b).size(), QSize(64, 32));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/no"));
    EXPECT_EQ(ReadAll(g), QByteArray("G28\nG1 X1\n"));
    EXPECT_EQ(r->m_ViewStack.size(), 1u);
    EXPECT_TRUE(r->m_SnapQueue.empty());
}

TEST_F(SnapTest, TheVisibleFrameIsOpaque)
{
    const QVector3D c = PlateCentre(r);
    LoadBox(P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    r->ResetView();
    // Draw the visible frame into a target that keeps alpha, as a window
    // on a compositing desktop does.
    QImage frame;
    QMetaObject::Connection conn = QObject::connect(
        h->window, &QQuickWindow::afterRendering, h->window,
        [&] {
            if (!frame.isNull()) return;
            QOpenGLFramebufferObject fbo(h->window->size() * h->Dpr(),
                                         QOpenGLFramebufferObject::CombinedDepthStencil);
            fbo.bind();
            r->paint();
            frame = fbo.toImage(true);
            fbo.release();
        },
        Qt::DirectConnection);
    ASSERT_TRUE(h->NextFrame());
    QObject::disconnect(conn);
    ASSERT_FALSE(frame.isNull());
    frame.convertToFormat(QImage::Format_RGB32).save(glh::ShotsDir() + "/snapshot_visible_frame_alpha_target.png");
    long translucent = 0;
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4)
            if (qAlpha(frame.pixel(x, y)) != 255) ++translucent;
    EXPECT_EQ(translucent, 0);
}

// A window that shows nothing (hidden, unmapped, minimised) draws no frame:
// a snapshot asked of it is drawn off screen at once, with its model, and
// the window draws as before once it shows again.
TEST_F(SnapTest, AWindowThatShowsNothingHasItsSnapshotDrawnAtOnce)
{
    const QVector3D c = PlateCentre(r);
    const int id = LoadBox(P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    const QImage before = h->Grab();
    struct ShowAgain {
        QQuickWindow* w;
        ~ShowAgain() { w->show(); }
    } showAgain{h->window};
    h->window->hide();
    ASSERT_TRUE(glh::WaitFor([&] { return !h->window->isExposed(); }, 10000));

    const QString path = dir.path() + "/hidden.png";
    r->ScreenShot(path, "PNG", 200, 200, false, {id});
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        EXPECT_TRUE(r->m_SnapQueue.empty()) << "the request waits for a frame";
    }
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(done[0], std::make_pair(path, 0));
    const QImage img(path);
    EXPECT_TRUE(img.save(glh::ShotsDir() + "/snapshot_window_hidden.png"));
    ASSERT_EQ(img.size(), QSize(200, 200));
    EXPECT_LE(glh::Diff(img.pixel(1, 1), qRgb(255, 255, 255)), 2);
    EXPECT_GT(glh::Diff(img.pixel(100, 100), qRgb(255, 255, 255)), 30);

    h->window->show();
    ASSERT_TRUE(glh::WaitFor([&] { return h->window->isExposed(); }, 10000));
    ASSERT_TRUE(h->NextFrame());
    const QImage after = h->Grab("snapshot_window_shown_again");
    ASSERT_EQ(after.size(), before.size());
    long differ = 0;
    for (int y = 0; y < after.height(); y += 2)
        for (int x = 0; x < after.width(); x += 2)
            if (glh::Diff(after.pixel(x, y), before.pixel(x, y)) > 24) ++differ;
    EXPECT_LT(differ, long(after.width()) * after.height() / 4 / 100) << differ << " pixels differ";
}

// A window that has never been on screen draws no frame either: a snapshot
// asked of it still ends, without a frame, here failed (its folder does not
// exist), with the reason. Without a context yet it ends at once, saying so;
// in a process whose view already drew, the shared context draws it off
// screen.
TEST(SnapNoView, AWindowNeverShownStillEndsItsSnapshotWithTheReason)
{
    CDataRender render;
    QQuickWindow window;
    render.m_pWindow = &window;
    const bool noContext = window.openglContext() == nullptr;
    std::vector<std::pair<QString, int>> done;
    QString why;
    QObject::connect(&render, &CDataRender::signal_ThumbnailDone, &window,
                     [&](QString path, int result, QString reason) {
                         done.emplace_back(path, result);
                         why = reason;
                     }, Qt::QueuedConnection);
    render.ScreenShot("/nowhere/never.gcode", "PNG", 48, 48, true, {1});
    ASSERT_TRUE(glh::WaitFor([&] { return !done.empty(); }, 20000));
    render.WaitSnapshotsWritten();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], std::make_pair(QString("/nowhere/never.gcode"), -1));
    EXPECT_FALSE(why.isEmpty());
    if (noContext) EXPECT_TRUE(why.contains("has not been on screen")) << why.toStdString();
    std::lock_guard<std::recursive_mutex> lock(render.StateMutex());
    EXPECT_TRUE(render.m_SnapQueue.empty());
}
