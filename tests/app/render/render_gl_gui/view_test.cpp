// The view item, the renderer's start in the first synchronisation and the
// empty scene's frame.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>

#include <cstring>
#include <vector>

#include "glharness.h"
#include "glscene.h"

// The view's background is glscene::kBg.

TEST(ViewStart, FirstSynchronisationMakesRendererAndDocumentOnce)
{
    glh::Harness& h = glh::Get();
    CUIBinder* hub = CUIBinder::Instance();
    EXPECT_TRUE(h.earlyUpdateDidNothing);
    ASSERT_TRUE(h.window);
    EXPECT_EQ(hub->UIRoot(), h.root);
    EXPECT_EQ(h.painter->parent(), h.root);
    CDataRender* r = h.Render();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->m_pWindow, h.window);
    EXPECT_TRUE(r->m_bGLInited);
    EXPECT_TRUE(r->m_ShaderLog.isEmpty()) << r->m_ShaderLog.toStdString();
    ASSERT_TRUE(r->m_MeshProgram && r->m_PathProgram);
    EXPECT_TRUE(r->m_MeshProgram->isLinked());
    EXPECT_TRUE(r->m_PathProgram->isLinked());
    // The renderer and the document live on the GUI thread.
    EXPECT_EQ(r->thread(), h.window->thread());
    EXPECT_EQ(h.Doc()->thread(), h.window->thread());

    // Later frames make nothing again.
    QOpenGLShaderProgram* mesh = r->m_MeshProgram;
    const size_t links = hub->Connections().size();
    const long long frames = r->m_FrameStats.nFrames;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.NextFrame());
    EXPECT_GE(r->m_FrameStats.nFrames, frames + 3);
    EXPECT_EQ(r->m_MeshProgram, mesh);
    EXPECT_EQ(hub->Connections().size(), links);
    EXPECT_EQ(h.root->property("log").toString().count("docStarted|"), 1);

    // The unused property t notifies only on a change.
    QSignalSpy spy(h.painter, &CGLPainter::tChanged);
    h.painter->setT(0.0);
    h.painter->setT(0.5);
    h.painter->setT(0.5);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(h.painter->t(), 0.5);
    EXPECT_TRUE(glh::Warnings().isEmpty()) << glh::Warnings().join("\n").toStdString();
}

TEST(ViewFrame, EmptySceneShowsBackgroundPlatformAndAxisSign)
{
    glh::Harness& h = glh::Get();
    h.ClearScene();
    h.Render()->ResetView();
    const QImage img = h.Grab(qEnvironmentVariable("ORV_GL_CHILD", "") + "empty_scene");
    const qreal dpr = h.Dpr();
    const int w = qRound(1280 * dpr), ht = qRound(800 * dpr);
    ASSERT_EQ(img.size(), QSize(w, ht));

    for (QPoint p : {QPoint(2, 2), QPoint(w - 3, 2)})
        EXPECT_TRUE(glh::Near(img.pixel(p), glscene::kBg[0], glscene::kBg[1], glscene::kBg[2], 2))
            << p.x() << "," << p.y() << " " << std::hex << img.pixel(p);

    // The plate at its centre: not background, and green before all.
    ShaderData* plat = h.Render()->GetShaderDataByID(100);
    ASSERT_TRUE(plat);
    const QVector3D centre((plat->boxMin.x() + plat->boxMax.x()) / 2, (plat->boxMin.y() + plat->boxMax.y()) / 2,
                           plat->boxMin.z());
    QPointF px;
    ASSERT_TRUE(h.Project(centre, px));
    const QRgb c = img.pixel(px.toPoint());
    EXPECT_GE(glh::Diff(c, qRgb(glscene::kBg[0], glscene::kBg[1], glscene::kBg[2])), 20) << std::hex << c;
    EXPECT_GT(qGreen(c), qRed(c)) << std::hex << c;
    EXPECT_GT(qGreen(c), qBlue(c)) << std::hex << c;

    // The corner axis sign: 100 x 100 logical pixels, 60 device pixels
    // above the bottom edge.
    const int side = qRound(100 * dpr);
    int signPixels = 0;
    for (int y = ht - 60 - side; y < ht - 60; ++y)
        for (int x = 0; x < side; ++x)
            if (glh::Diff(img.pixel(x, y), qRgb(glscene::kBg[0], glscene::kBg[1], glscene::kBg[2])) > 30) ++signPixels;
    EXPECT_GT(signPixels, 100);
    EXPECT_TRUE(glh::Warnings().isEmpty()) << glh::Warnings().join("\n").toStdString();
}

TEST(ViewStart, ARendererOutlivesItsWindow)
{
    glh::Get();
    // A renderer of its own on a window of its own, as the hub pairs them.
    CDataRender r;
    auto* w = new QQuickWindow;
    w->resize(320, 240);
    w->setColor(QColor(glscene::kBg[0], glscene::kBg[1], glscene::kBg[2]));
    QObject::connect(w, &QQuickWindow::beforeRendering, &r, &CDataRender::paint, Qt::DirectConnection);
    r.m_pWindow = w;
    w->show();
    QTimer* watchdog = nullptr;
    ASSERT_TRUE(glh::WaitFor([&] {
        watchdog = r.findChild<QTimer*>("watchdog");
        return watchdog && watchdog->isActive();
    }));
    QDir().mkpath(ORV_SHOTS_DIR);
    EXPECT_TRUE(w->grabWindow().save(QString(ORV_SHOTS_DIR) + "/render_own_window.png"));

    // The window goes first; the watchdog stops with it and, if it were
    // still due, finds no window to touch.
    delete w;
    EXPECT_TRUE(r.m_pWindow.isNull());
    EXPECT_FALSE(watchdog->isActive());
    // Two of its periods pass with the event loop turning.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(watchdog->isActive());
    EXPECT_TRUE(glh::Warnings().isEmpty()) << glh::Warnings().join("\n").toStdString();
}

// Last in this program: the model it loads takes an entity ID, and the
// colours of the scenes drawn before depend on theirs.
using glscene::SceneTest;
// A model of the document is measured when it arrives and written by the
// frame straight into its buffer: the bytes the array builder gives, with
// and without surfaces. A mesh the document does not hold is still built
// into an array at once.
TEST_F(SceneTest, ModelTrianglesAreWrittenStraightIntoTheirBuffer)
{
    const QVector3D c = glscene::PlateCentre(r);
    const int id = LoadBox(glscene::P3(c.x() - 10, c.y() - 10, 0), glscene::P3(20, 20, 20));
    CMesh& mesh = doc->m_Meshes.back().first;
    ASSERT_EQ(mesh.m_nEntityID, id);
    for (bool surfaces : {false, true}) {
        SCOPED_TRACE(surfaces ? "surfaces" : "plain");
        if (surfaces) {
            mesh.AnalyseSurface(30);
            ASSERT_FALSE(mesh.m_Surfaces.empty());
        }
        // What the document's queued update calls; the frame has not run.
        r->UpdateMeshGLData(&mesh, 0);
        GLMeshData built;
        GLData::GenMeshGLData(mesh, built);
        ASSERT_FALSE(built.empty());
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            ShaderData* s = r->GetShaderDataByID(id);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->uploadKind, 3);
            EXPECT_TRUE(s->bFillReadsDoc);
            EXPECT_TRUE(s->meshUpload.empty());
            EXPECT_EQ(s->DrawCount(), int(built.size()));
            EXPECT_EQ(s->LayerHeadIdx, built.HeadIdx);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectBufferHolds(id, built));
    }

    CMesh own;
    own.InitStorage(12);
    orvtest::AddBox(own, glscene::P3(0, 0, 0), glscene::P3(10, 10, 10));
    own.m_nEntityID = 9300;
    own.CalcBoundBox();
    r->AddMeshGLData(&own, 0);
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ShaderData* s = r->GetShaderDataByID(9300);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->uploadKind, 1);
        EXPECT_EQ(s->meshUpload.size(), 36u);
    }
    r->DelEntityData({9300}, QString());
    glh::Harness::Pump();
}
