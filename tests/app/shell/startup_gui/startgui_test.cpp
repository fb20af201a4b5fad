// The whole program on a display with its own main window, started with
// "-m": the start-up file is opened after the document's start notice and
// drawn; "exit" ends the program with 0, sent by the window or read from
// standard input. A task folder that links to a folder of the user's loses
// nothing at start, and nothing is made there.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "render/CRenderBase.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "shell/TGuiApplication.h"
#include "testmesh.h"

namespace {

// QML and connection warnings fail the tests.
QMutex g_warnMutex;
QStringList g_warnings;

void MessageHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const bool qmlFile = ctx.file && QByteArray(ctx.file).endsWith(".qml");
    bool counts = qmlFile;
    for (const char* k : {"qml", "QML", "TypeError", "ReferenceError", "Binding loop", "QObject::connect"})
        counts = counts || msg.contains(QLatin1String(k));
    if (counts) {
        QMutexLocker lock(&g_warnMutex);
        g_warnings.append(msg);
    }
}

// A cube file, and the user interface's settings of a user who switched
// the printer application, the reopening of the last file and the guide
// off (the settings store of the test's own home).
QString WriteFixture(const QTemporaryDir& dir)
{
    CMesh m;
    m.InitStorage(12);
    orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(30, 30, 30));
    const QString cube = dir.path() + "/cube one.stl";
    EXPECT_GE(m.SaveSTL(cube.toStdString()), 0);
    QDir().mkpath(dir.path() + "/config/Quillmar");
    QFile f(dir.path() + "/config/Quillmar/Orv Vavira3.conf");
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[ORV3.config]\nbOnlineMode=0\nbAuotLoad=0\nnGuidePage=0\n");
    return cube;
}

// Window pixel (device pixels) of a world point in the renderer's view.
QPointF Project(const ViewState& v, const QVector3D& world)
{
    QMatrix4x4 mv;
    mv.translate(v.vPan);
    mv = mv * v.matRotate;
    const QVector4D c = v.matProject * v.matCamera * mv * QVector4D(world, 1.0f);
    return QPointF((c.x() / c.w() + 1) / 2 * v.viewSize[0], (1 - c.y() / c.w()) / 2 * v.viewSize[1]);
}

// Largest difference of two pixels in a colour channel.
int ChannelDiff(QRgb p, QRgb q)
{
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
}

// Bounding box of the pixels in which two grabs differ by more than the
// level or two a channel that drawing the same thing again may differ by.
QRect DiffBox(const QImage& a, const QImage& b, int& count)
{
    QRect box;
    count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (ChannelDiff(a.pixel(x, y), b.pixel(x, y)) > 2) {
                box |= QRect(x, y, 1, 1);
                ++count;
            }
    return box;
}

TEST(StartupGui, DashMFileOpensAfterTheStartNoticeAndExitEndsWithZero)
{
    // Standard input stays quiet: the hub starts its reader on it.
    std::freopen("/dev/null", "r", stdin);
    // The application object closes the display on the way out, which
    // unloads the Mesa driver; kept mapped, the driver's own leaks keep their
    // library names and the leak suppressions apply to them.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    qInstallMessageHandler(MessageHandler);
    QTemporaryDir dir;
    const QString cube = WriteFixture(dir);
    // The user's folders and the log folder are the test's own.
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toUtf8());
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());

    std::vector<std::string> args = {"test_app_startup_gui", "-m", cube.toStdString()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = int(args.size());

    QString opened;
    int facets = 0, drawn = 0;
    QImage shot, hidden;
    QRectF projected;
    const int code = RunOrvApplication(argc, argv.data(), QUrl("qrc:///src/main.qml"), [&](QQmlApplicationEngine& e) {
        auto* win = qobject_cast<QQuickWindow*>(e.rootObjects().first());
        ASSERT_NE(win, nullptr);
        auto* poll = new QTimer(win);
        QObject::connect(poll, &QTimer::timeout, [&, win, poll] {
            CUIBinder* hub = CUIBinder::Instance();
            if (!hub->m_bDocStarted || hub->CurDoc()->m_Meshes.empty()) return;
            const auto& node = hub->CurDoc()->m_Meshes.front();
            ShaderData* rec = hub->CurRender()->GetShaderDataByID(node.first.m_nEntityID);
            if (!rec || rec->DrawCount() == 0) return;
            poll->stop();
            opened = node.second.path;
            facets = int(node.first.m_Facets.size());
            drawn = rec->DrawCount();
            shot = win->grabWindow();
            // The same frame without the cube.
            auto* view = dynamic_cast<CDataRender*>(hub->CurRender());
            ASSERT_NE(view, nullptr);
            const ViewState v = view->CurView();
            for (int k = 0; k < 8; ++k) {
                const QVector3D c((k & 1) ? rec->boxMax.x() : rec->boxMin.x(),
                                  (k & 2) ? rec->boxMax.y() : rec->boxMin.y(),
                                  (k & 4) ? rec->boxMax.z() : rec->boxMin.z());
                const QPointF p = Project(v, c);
                projected |= QRectF(p, QSizeF(0.001, 0.001));
            }
            view->SetEntityFlag(node.first.m_nEntityID, S_Hidden, BIT_SET);
            hidden = win->grabWindow();
            // As the window's command box sends it.
            QMetaObject::invokeMethod(win, "processCmd", Q_ARG(QString, QStringLiteral("exit")));
        });
        poll->start(100);
        // Never hang: a program that does not get there ends with 3.
        QTimer::singleShot(120000, win, [] { QCoreApplication::exit(3); });
    });

    QDir::setCurrent(oldCwd);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(opened, cube);
    EXPECT_EQ(facets, 12);
    EXPECT_EQ(drawn, 36);
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), hidden.size());
    QDir().mkpath(ORV_SHOTS_DIR);
    EXPECT_TRUE(shot.save(QString(ORV_SHOTS_DIR) + "/startup_dash_m.png"));
    EXPECT_TRUE(hidden.save(QString(ORV_SHOTS_DIR) + "/startup_dash_m_hidden.png"));
    // The cube is what the two frames differ in, inside its projected box.
    int count = 0;
    const QRect diff = DiffBox(shot, hidden, count);
    EXPECT_GT(count, 50);
    EXPECT_TRUE(projected.adjusted(-3, -3, 3, 3).contains(QRectF(diff)))
        << "diff " << diff.x() << "," << diff.y() << " " << diff.width() << "x" << diff.height() << " box "
        << projected.x() << "," << projected.y() << " " << projected.width() << "x" << projected.height();
    QMutexLocker lock(&g_warnMutex);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join("\n").toStdString();
}

TEST(StartupGui, ProgramFedExitOnStandardInputEndsWithZero)
{
    QTemporaryDir dir;
    const QString cube = WriteFixture(dir);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    env.insert("XDG_CACHE_HOME", dir.path() + "/cache");
    p.setProcessEnvironment(env);
    // The program writes its log folder into the working folder.
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QString(ORV_TEST_BIN_DIR) + "/startgui_child", {"-m", cube});
    ASSERT_TRUE(p.waitForStarted(30000));
    p.write("exit\n");
    // A bound against a hang only (the sanitizers make start-up slow).
    const bool ended = p.waitForFinished(120000);
    if (!ended) p.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(StartupGui, ALinkedTaskFolderLosesNothingAtStart)
{
    // The task folder is a link to a folder of the user's that holds print
    // files of the user's own and other files.
    QTemporaryDir dir;
    const QString cube = WriteFixture(dir);
    const QString mine = dir.path() + "/my prints";
    ASSERT_TRUE(QDir().mkpath(mine));
    const QStringList names = {"a.gcode", "b.tsk", "c.txt"};
    for (const QString& n : names) {
        QFile f(mine + "/" + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine: " + n.toUtf8());
    }
    ASSERT_TRUE(QFile::link(mine, dir.path() + "/Temp_Task"));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    env.insert("XDG_CACHE_HOME", dir.path() + "/cache");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QString(ORV_TEST_BIN_DIR) + "/startgui_child", {"-m", cube});
    ASSERT_TRUE(p.waitForStarted(30000));
    p.write("exit\n");
    const bool ended = p.waitForFinished(120000);
    if (!ended) p.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());

    for (const QString& n : names) {
        QFile f(mine + "/" + n);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << n.toStdString();
        EXPECT_EQ(f.readAll(), "mine: " + n.toUtf8());
    }
    EXPECT_TRUE(QFileInfo(dir.path() + "/Temp_Task").isSymLink());
    // Nor is anything made there (the work folder of AMF archives lives
    // elsewhere then).
    EXPECT_EQ(QDir(mine).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              names);
    // The log says why nothing was cleared.
    EXPECT_TRUE(out.contains("The task folder " + dir.path() + "/Temp_Task is a link or no folder; nothing in it "
                             "is removed at start."))
        << out.toStdString();
}

}  // namespace
