// The renderer's interface to the window, the document and the command
// processor, and the same view under Qt's threaded render loop and with a
// scaled window (each run as a child process of this test).
#include "glscene.h"

#include <QOpenGLContext>
#include <QProcess>
#include <QSignalSpy>

#include <cstring>
#include <vector>

#include "commands/CmdProcessor.h"
#include "toolpath/PrintTask.h"

using namespace glscene;

TEST_F(SceneTest, CommandPassedThroughTheRendererRunsAfterTheRenderData)
{
    QSignalSpy pickDone(r, SIGNAL(signal_PickRenderDone()));
    CmdProcessor* P = h->hub->CurProcessor();
    CMesh mesh;
    mesh.InitStorage(12);
    orvtest::AddBox(mesh, P3(0, 0, 0), P3(10, 10, 10));
    mesh.m_nEntityID = 9100;
    mesh.CalcBoundBox();
    bool ran = false, recordThere = false;
    P->SetCmdHandler("probe", [&](const QString&) {
        ran = true;
        recordThere = r->GetShaderDataByID(9100) != nullptr;
    });
    emit doc->signal_AddMeshToGL(&mesh, 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(h->root, "transmitCmd", Q_ARG(QString, "probe")));
    ASSERT_TRUE(glh::WaitFor([&] { return ran; }));
    EXPECT_TRUE(recordThere);
    r->DelEntityData({9100}, QString());
    glh::Harness::Pump();
    h->NextFrame();
    EXPECT_EQ(pickDone.count(), 0);
}

TEST_F(SceneTest, ViewCentreSetsThePanWithoutARepaint)
{
    ASSERT_TRUE(h->NextFrame());
    int frames = 0;
    QMetaObject::Connection c = QObject::connect(h->window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    r->SetViewCenter(10, -20, 30);
    glh::WaitFor([] { return false; }, 300);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(r->CurView().vPan, QVector3D(-10, 20, -30));
    r->UpdateRender();
    EXPECT_TRUE(glh::WaitFor([&] { return frames > 0; }));
    QObject::disconnect(c);
}

TEST_F(SceneTest, RenderDataArrivingWithoutARepaintIsDrawnWithinTwoSeconds)
{
    const QVector3D c = PlateCentre(r);
    FrameOn(c - QVector3D(10, 10, 0), c + QVector3D(10, 10, 20));
    ASSERT_TRUE(h->NextFrame());
    CMesh mesh;
    mesh.InitStorage(12);
    orvtest::AddBox(mesh, P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    mesh.m_nEntityID = 9101;
    mesh.CalcBoundBox();
    // Straight into the renderer: nothing asks the window to update.
    r->AddMeshGLData(&mesh, 0);
    auto uploaded = [&] {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ShaderData* s = r->GetShaderDataByID(9101);
        return s && s->uploadKind == 0 && s->vbo.isCreated();
    };
    EXPECT_FALSE(uploaded());
    EXPECT_TRUE(glh::WaitFor(uploaded, 2500));
}

TEST_F(SceneTest, AnIdleViewDrawsNothingUntilRenderDataChange)
{
    const QVector3D c = PlateCentre(r);
    FrameOn(c - QVector3D(10, 10, 0), c + QVector3D(10, 10, 20));
    CMesh mesh;
    mesh.InitStorage(12);
    orvtest::AddBox(mesh, P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    mesh.m_nEntityID = 9102;
    mesh.CalcBoundBox();
    r->AddMeshGLData(&mesh, 0);
    r->UpdateRender();
    ASSERT_TRUE(h->NextFrame());
    int frames = 0;
    QMetaObject::Connection counter =
        QObject::connect(h->window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Two and a half watchdog periods with nothing new: no frame.
    glh::WaitFor([] { return false; }, 2500);
    EXPECT_EQ(frames, 0);
    // A colour that arrives without a repaint request is drawn all the same.
    r->SetEntityTypeColor(9102, -1, {QVector4D(1, 0, 0, 1)});
    EXPECT_TRUE(glh::WaitFor([&] { return frames > 0; }, 5000));
    const int afterColour = frames;
    glh::WaitFor([] { return false; }, 2500);
    EXPECT_EQ(frames, afterColour);
    QObject::disconnect(counter);
}

TEST_F(SceneTest, ViewportSizeWaitsWhileASnapshotIsPending)
{
    const qreal dpr = h->Dpr();
    const QSize full(qRound(1280 * dpr), qRound(800 * dpr));
    ASSERT_TRUE(h->NextFrame());
    EXPECT_EQ(QSize(r->CurView().viewSize[0], r->CurView().viewSize[1]), full);
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_nPaintMode = CDataRender::Pick_Snapshot;
        r->setViewportSize(QSize(320, 200));
        EXPECT_EQ(QSize(r->CurView().viewSize[0], r->CurView().viewSize[1]), full);
        r->m_nPaintMode = CDataRender::Paint_Normal;
        r->setViewportSize(QSize(320, 200));
        EXPECT_EQ(QSize(r->CurView().viewSize[0], r->CurView().viewSize[1]), QSize(320, 200));
    }
    // The next synchronisation brings the window's size back.
    ASSERT_TRUE(h->NextFrame());
    EXPECT_EQ(QSize(r->CurView().viewSize[0], r->CurView().viewSize[1]), full);
}

TEST_F(SceneTest, LoadMoveAndDraw)
{
    const QVector3D c = PlateCentre(r);
    const QVector3D lo = c - QVector3D(30, 10, 0), hi = c + QVector3D(30, 10, 20);
    const int id = LoadBox(P3(lo.x(), lo.y(), 0), P3(20, 20, 20));
    r->SelectEntities(true, {id});
    TopView(lo, hi, 2.0f);
    const QImage before = h->Grab(qEnvironmentVariable("ORV_GL_CHILD", "") + "move_before");
    r->_MoveSelectedEntities(QVector3D(40, 0, 0), {id}, false);
    const QImage after = h->Grab(qEnvironmentVariable("ORV_GL_CHILD", "") + "move_after");
    const QPoint from = Pixel(QVector3D(lo.x() + 10, c.y(), 20)), to = Pixel(QVector3D(lo.x() + 50, c.y(), 20));
    EXPECT_GT(glh::Diff(before.pixel(from), after.pixel(from)), 20);
    EXPECT_GT(glh::Diff(before.pixel(to), after.pixel(to)), 20);
    EXPECT_LE(glh::Diff(before.pixel(from), after.pixel(to)), 6);
}

namespace {

// Runs the tests of filter in a child process of this executable with the
// given environment; its output goes to this test's output.
void RunChild(const QString& kind, const QString& filter, const QStringList& env)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("ORV_GL_CHILD", kind);
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
    ASSERT_TRUE(p.waitForStarted());
    const bool finished = p.waitForFinished(280000);
    const QByteArray out = p.readAll();
    std::fprintf(stdout, "---- child %s ----\n%s\n---- end of child ----\n", qPrintable(kind), out.constData());
    ASSERT_TRUE(finished);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.contains("[  PASSED  ]"));
    EXPECT_FALSE(out.contains("[  FAILED  ]"));
    EXPECT_FALSE(out.contains("[  SKIPPED ]"));
}

}  // namespace

TEST(ChildRuns, ThreadedRenderLoop)
{
    if (qEnvironmentVariableIsSet("ORV_GL_CHILD")) GTEST_SKIP() << "inside a child run";
    RunChild("threaded_",
             "ViewStart.*:ViewFrame.*:SceneTest.LoadMoveAndDraw:SceneTest.CommandPassed*:SceneTest.RenderData*",
             {"QSG_RENDER_LOOP=threaded"});
}

TEST(ChildRuns, ScaledWindow)
{
    if (qEnvironmentVariableIsSet("ORV_GL_CHILD")) GTEST_SKIP() << "inside a child run";
    RunChild("scaled_", "ViewStart.*:ViewFrame.*:SceneTest.ViewportSize*:SceneTest.LoadMoveAndDraw",
             {"QT_SCALE_FACTOR=1.5"});
}

TEST_F(SceneTest, TaskTubesAreWrittenStraightIntoTheirBuffer)
{
    const QVector3D c = PlateCentre(r);
    const float x = c.x(), y = c.y();
    CPrintTask task;
    gltest::SetHeader(task, {CScanVector(0, 0, 0)});
    for (int i = 0; i < 3; ++i)
        task.m_ScanModel.m_LayerList.push_back(gltest::MakeScanLayer(
            i, 0.2f * float(i + 1), 0,
            {gltest::MakePath({{x - 10, y - 10}, {x + 10, y - 10}, {x + 10, y + 10}, {x - 10, y - 10}},
                              0.2f * float(i + 1), i == 1 ? 0x4 : 0x1)}));
    int colorMode;
    double from, to;
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        colorMode = r->m_nColorMode;
        from = r->m_dValueFrom;
        to = r->m_dValueTo;
    }
    GLMeshData built;
    ASSERT_TRUE(GLData::GenTaskMeshGLData(task, built, 0, true, colorMode, from, to));
    ASSERT_FALSE(built.empty());

    r->AddTaskGLData(&task, 9200, 0);
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ShaderData* s = r->GetShaderDataByID(9200);
        ASSERT_TRUE(s);
        // Measured, not built: no array waits beside the record.
        EXPECT_EQ(s->uploadKind, 3);
        EXPECT_TRUE(s->meshUpload.empty());
        EXPECT_EQ(s->DrawCount(), int(built.size()));
        EXPECT_EQ(s->LayerHeadIdx, built.HeadIdx);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectBufferHolds(9200, built));
    // The record goes before the task it reads.
    r->DelEntityData({9200}, QString());
    glh::Harness::Pump();
}
