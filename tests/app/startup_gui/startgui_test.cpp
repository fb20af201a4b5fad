// The whole program on a display: a window holding the 3D view item with the
// main window's signals, started with "-m". The start-up file is opened
// after the document's start notice; "exit" ends the program with 0, typed
// into the window's command path or read from standard input.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "CDataDoc.h"
#include "CRenderBase.h"
#include "CUIBinder.h"
#include "CmdProcessor.h"
#include "TGuiApplication.h"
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

// The main window's signals around the 3D view item.
const char* const kRootQml = R"QML(
import QtQuick 2.12
import QtQuick.Window 2.12
import GLRenderQML 1.0

Window {
    id: root
    width: 800
    height: 600
    visible: true
    color: "#b0c4de"
    property int started: 0

    signal keyPressed(int key, int modifiers)
    signal processCmd(string cmd)
    signal processQueuedCmd(string cmd)
    signal transmitCmd(string cmd)
    signal mousePressed(real x, real y, int button, int buttons, int modifiers)
    signal mouseMove(real x, real y, int button, int buttons, int modifiers)
    signal mouseRelease(real x, real y, int button, int buttons, int modifiers)
    signal mouseWheel(int x, int y, int modifiers)
    signal layerPos(int left, int right, int space)

    signal cmdList(string text)
    signal openWithFilter(string filter, string fileType)
    signal saveWithFilter(string filter, string fileType)
    signal add2RecentFiles(string path)
    signal docStarted(string param)
    signal receivePrompt(string text, int nType)
    signal uiCmd(string cmd)
    signal uiJsonCmd(string cmd)
    signal waitOperate(int maxTime, bool bWaitIdle, bool bProgress, string prompt, string stopCmd)
    signal updateCurSupList()
    signal updateFilterSupList()
    signal curSupIdxChanged(int idx)
    signal setLayerPos(int layer1, int layer2, int layerBottom, int layerTop)

    onDocStarted: started += 1

    GLPainter {
        objectName: "GL Painter"
        anchors.fill: parent
    }
    Text { x: 20; y: 20; text: "start-up test" }
}
)QML";

QString WriteFixture(const QTemporaryDir& dir, QString& cube)
{
    CMesh m;
    m.InitStorage(12);
    orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(30, 30, 30));
    cube = dir.path() + "/cube one.stl";
    EXPECT_GE(m.SaveSTL(cube.toStdString()), 0);
    const QString qml = dir.path() + "/root.qml";
    QFile f(qml);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kRootQml);
    return qml;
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
    QString cube;
    const QString qml = WriteFixture(dir, cube);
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
    int facets = 0, drawn = 0, notices = 0;
    QImage shot;
    const int code = RunOrvApplication(argc, argv.data(), QUrl::fromLocalFile(qml), [&](QQmlApplicationEngine& e) {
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
            notices = win->property("started").toInt();
            shot = win->grabWindow();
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
    EXPECT_EQ(notices, 1);
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(ORV_SHOTS_DIR);
    EXPECT_TRUE(shot.save(QString(ORV_SHOTS_DIR) + "/startup_dash_m.png"));
    QMutexLocker lock(&g_warnMutex);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join("\n").toStdString();
}

TEST(StartupGui, ProgramFedExitOnStandardInputEndsWithZero)
{
    QTemporaryDir dir;
    QString cube;
    const QString qml = WriteFixture(dir, cube);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORV_START_QML", qml);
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

}  // namespace
