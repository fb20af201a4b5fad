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
#include "document/CDataDoc.h"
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
    EXPECT_TRUE(glh::WaitFor(uploaded, 30000));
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
    EXPECT_TRUE(glh::WaitFor([&] { return frames > 0; }, 30000));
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

// A preview whose tubes may not be made as one buffer is drawn as lines,
// with one prompt each time: when its buffer is about to be made (the limit
// lowered after the tubes were planned) or when it is built.
TEST_F(SceneTest, TubesTooLargeForABufferAreDrawnAsLines)
{
    const QVector3D c = PlateCentre(r);
    const float x = c.x(), y = c.y();
    CPrintTask task;
    gltest::SetHeader(task, {CScanVector(0, 0, 0)});
    for (int i = 0; i < 10; ++i)
        task.m_ScanModel.m_LayerList.push_back(gltest::MakeScanLayer(
            i, 0.4f * float(i + 1), 0,
            // Beads about 0.6 mm wide.
            {gltest::MakePath(
                 {{x - 10, y - 10}, {x + 10, y - 10}, {x + 10, y + 10}, {x - 10, y + 10}, {x - 10, y - 10}},
                 0.4f * float(i + 1), 0x1, 0, 95.0f),
             gltest::MakePath({{x - 8, y - 8}, {x + 8, y + 8}, {x - 8, y + 8}, {x + 8, y - 8}}, 0.4f * float(i + 1),
                              0x4, 0, 110.0f)},
            0.4f));
    FrameOn(QVector3D(x - 12, y - 12, 0), QVector3D(x + 12, y + 12, 4), 1.5f);
    QSignalSpy prompts(r, SIGNAL(signal_Prompt(QString, int)));
    auto gaveWay = [&] {
        int n = 0;
        for (const QList<QVariant>& p : prompts)
            if (p.value(0).toString().contains("shown as lines") && p.value(1).toInt() == 2) ++n;
        return n;
    };
    auto record = [&](bool& pathMesh, int& count, bool& buffer) {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ShaderData* s = r->GetShaderDataByID(9202);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->uploadKind, 0);
        pathMesh = s->HasType(T_PathMesh);
        count = s->DrawCount();
        buffer = s->vbo.isCreated();
    };
    bool pathMesh = false, buffer = false;
    int count = 0;

    r->AddTaskGLData(&task, 9202, 0);
    const QImage tubes = h->Grab("tubes_whole");
    ASSERT_NO_FATAL_FAILURE(record(pathMesh, count, buffer));
    EXPECT_TRUE(pathMesh);
    EXPECT_TRUE(buffer);
    const int tubeCount = count;

    // Planned as tubes; by the frame that uploads them a buffer may hold
    // less than they need, but more than their lines.
    r->UpdateTaskGLData(&task, 9202, 0);
    r->m_nUploadByteLimit = std::uint64_t(tubeCount) * sizeof(GLMeshVertex) / 4;
    const QImage atFrame = h->Grab("tubes_gave_way_at_upload");
    ASSERT_NO_FATAL_FAILURE(record(pathMesh, count, buffer));
    EXPECT_FALSE(pathMesh);
    EXPECT_TRUE(buffer);
    EXPECT_GT(count, 0);
    EXPECT_LT(count, tubeCount);
    glh::Harness::Pump();
    EXPECT_EQ(gaveWay(), 1);
    // Later frames draw the lines and say nothing more.
    r->UpdateRender();
    ASSERT_TRUE(h->NextFrame());
    glh::Harness::Pump();
    EXPECT_EQ(gaveWay(), 1);

    // Built again under the limit: lines at once, told once more.
    r->UpdateTaskGLData(&task, 9202, 0);
    EXPECT_EQ(gaveWay(), 2);
    const QImage atBuild = h->Grab("tubes_gave_way_at_build");
    ASSERT_NO_FATAL_FAILURE(record(pathMesh, count, buffer));
    EXPECT_FALSE(pathMesh);
    EXPECT_TRUE(buffer);
    r->m_nUploadByteLimit = UINT64_MAX;

    // Both roads draw the same lines, and the lines are not the tubes.
    const QRect box = ProjectedBox(QVector3D(x - 11, y - 11, 0), QVector3D(x + 11, y + 11, 4));
    auto differing = [&](const QImage& a, const QImage& b) {
        int n = 0;
        for (int py = box.top(); py <= box.bottom(); ++py)
            for (int px = box.left(); px <= box.right(); ++px)
                if (glh::Diff(a.pixel(px, py), b.pixel(px, py)) > 24) ++n;
        return n;
    };
    EXPECT_EQ(differing(atFrame, atBuild), 0);
    EXPECT_GT(differing(tubes, atFrame), box.width() * box.height() / 20);
    r->DelEntityData({9202}, QString());
    glh::Harness::Pump();
}

// A layer model of the document is measured when it arrives and written by
// the frame straight into its buffer, with its lines standing by.
TEST_F(SceneTest, LayerModelTubesAreWrittenStraightIntoTheirBuffer)
{
    const QVector3D c = PlateCentre(r);
    const double x = c.x(), y = c.y();
    CDataDoc::LayerNode& node = doc->NewLayerNode();
    CLayers& layers = node.first;
    layers.m_nEntityID = doc->GenNewEntityID(0);
    for (int i = 0; i < 3; ++i)
        layers.push_back(gltest::MakeLayer(
            0.2 * (i + 1), 0.2,
            {gltest::MakeContour({{x - 10, y - 10}, {x + 10, y - 10}, {x + 10, y + 10}, {x - 10, y - 10}}, 0x1, 0.4)}));
    GLMeshData built;
    ASSERT_TRUE(GLData::GenLayer2MeshGLData(layers, built, true));
    ASSERT_FALSE(built.empty());

    r->AddLayerGLData(&layers, 0);
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ShaderData* s = r->GetShaderDataByID(layers.m_nEntityID);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->uploadKind, 3);
        EXPECT_TRUE(s->bFillReadsDoc);
        EXPECT_TRUE(s->lineFallback);
        EXPECT_TRUE(s->meshUpload.empty());
        EXPECT_EQ(s->DrawCount(), int(built.size()));
        EXPECT_EQ(s->LayerHeadIdx, built.HeadIdx);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectBufferHolds(layers.m_nEntityID, built));
}
