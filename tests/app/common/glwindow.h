// A real 3D view for GUI tests and benchmarks under Xvfb: the process set-up
// (GUI application, a home folder of its own, the shipped data beside the
// executable, translations, the view item's QML type), a message handler
// that collects QML and connection warnings, a test root window of
// 1280 x 800 with the main window's whole signal interface, and frame grabs
// written as PNG under the build folder's test-shots/ (ORV_SHOTS_DIR).
//
// The hub is a process-wide singleton that takes one root window, so a
// process has one such window. Tests use glharness.h, which adds GoogleTest
// glue; this header needs no test framework.
//
// Before InitApp a program may set QSG_RENDER_LOOP or QT_SCALE_FACTOR in the
// environment (the defaults are the basic loop and scale 1: the tests of
// this harness draw frames one by one and use the view's OpenGL context on
// their own thread, which only the basic loop allows; a test of the threaded
// loop names it).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMatrix4x4>
#include <QMutex>
#include <QMutexLocker>
#include <QPoint>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVector3D>
#include <QtQml>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "commands/CGLPainter.h"
#include "commands/CUIBinder.h"
#include "util/TLanguage.h"

#ifndef ORV_SHOTS_DIR
#define ORV_SHOTS_DIR "test-shots"
#endif

namespace glh {

// ---------------------------------------------------------------- warnings

inline QMutex& WarnMutex()
{
    static QMutex m;
    return m;
}

inline QStringList& WarnList()
{
    static QStringList l;
    return l;
}

// Warnings collected since the last ClearWarnings: QML warnings, binding
// loops, type and reference errors, failed connections ("No such signal",
// "No such slot") and queued arguments of unknown types.
inline QStringList Warnings()
{
    QMutexLocker lock(&WarnMutex());
    return WarnList();
}

inline void ClearWarnings()
{
    QMutexLocker lock(&WarnMutex());
    WarnList().clear();
}

inline void MessageHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    const bool qmlFile = ctx.file && QByteArray(ctx.file).endsWith(".qml");
    static const char* const kinds[] = {"qml",          "QML",           "TypeError", "ReferenceError",
                                        "Binding loop", "No such signal", "No such slot", "QObject::connect",
                                        "Cannot queue"};
    bool counts = qmlFile;
    for (const char* k : kinds) counts = counts || msg.contains(QLatin1String(k));
    if (!counts) return;
    QMutexLocker lock(&WarnMutex());
    WarnList().append(msg);
}

// ---------------------------------------------------------------- process

// Links the files of the shipped data folder into dir, so that files the
// program creates there never land in the source tree.
inline void LinkData(const QString& dir)
{
    if (QFileInfo(dir).isSymLink()) QFile::remove(dir);
    QDir().mkpath(dir);
    const QDir src(ORV_DATA_DIR);
    for (const QFileInfo& f : src.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = dir + "/" + f.fileName();
        const QFileInfo t(target);
        if (t.exists() && !t.isSymLink()) QFile::remove(target);
        if (!QFileInfo(target).isSymLink()) QFile::link(f.absoluteFilePath(), target);
    }
}

// The GUI application and what the program sets up before its QML loads.
// Once per process.
inline QGuiApplication* InitApp()
{
    static QGuiApplication* app = [] {
        // Standard input stays quiet: the hub starts its reader on it.
        std::freopen("/dev/null", "r", stdin);
        if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "basic");
        qunsetenv("QT_QUICK_BACKEND");
        qunsetenv("QSG_RHI");
        qputenv("LANG", "C.UTF-8");
        static QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        qInstallMessageHandler(MessageHandler);
        static int argc = 1;
        static char arg0[] = "orv_gl_test";
        static char* argv[] = {arg0, nullptr};
        auto* a = new QGuiApplication(argc, argv);
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("QuillmarTest");
        QCoreApplication::setApplicationName(QString("orv_gl_%1").arg(::getpid()));
        LinkData(QCoreApplication::applicationDirPath() + "/Data");
        new LangTrans();
        qmlRegisterType<CGLPainter>("GLRenderQML", 1, 0, "GLPainter");
        return a;
    }();
    return app;
}

// The main window's signal interface, the view item as its direct child with
// keyboard focus, and a mouse area over the whole window that forwards
// presses, moves (after more than 1 px), releases and the wheel.
inline const char* RootQml()
{
    return R"QML(
import QtQuick 2.12
import QtQuick.Window 2.12
import GLRenderQML 1.0

Window {
    id: root
    width: 1280
    height: 800
    visible: false
    color: "#b0c4de"
    property string log: ""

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

    onDocStarted: log += "docStarted|"
    onReceivePrompt: log += "prompt(" + text + "," + nType + ")|"
    onUiCmd: log += "uiCmd(" + cmd + ")|"
    onSetLayerPos: log += "setLayerPos(" + layer1 + "," + layer2 + "," + layerBottom + "," + layerTop + ")|"

    GLPainter {
        id: painter
        objectName: "GL Painter"
        anchors.fill: parent
        focus: true
        Keys.onPressed: {
            if (event.key === Qt.Key_Z && (event.modifiers & Qt.ControlModifier))
                root.processCmd("undo")
            else
                root.keyPressed(event.key, event.modifiers)
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: true
        property real lastX: 0
        property real lastY: 0
        onPressed: {
            lastX = mouse.x
            lastY = mouse.y
            painter.forceActiveFocus()
            root.mousePressed(mouse.x, mouse.y, mouse.button, mouse.buttons, mouse.modifiers)
        }
        onReleased: root.mouseRelease(mouse.x, mouse.y, mouse.button, mouse.buttons, mouse.modifiers)
        onPositionChanged: {
            if (Math.abs(mouse.x - lastX) > 1.0 || Math.abs(mouse.y - lastY) > 1.0) {
                lastX = mouse.x
                lastY = mouse.y
                root.mouseMove(mouse.x, mouse.y, mouse.button, mouse.buttons, mouse.modifiers)
            }
        }
        onWheel: root.mouseWheel(wheel.angleDelta.x, wheel.angleDelta.y, wheel.modifiers)
    }
}
)QML";
}

template <typename Cond>
bool WaitFor(Cond cond, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

// Folder of the grabs.
inline QString ShotsDir()
{
    const QString dir = QString(ORV_SHOTS_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Writes img as test-shots/<name>.png.
inline bool SaveShot(const QImage& img, const QString& name)
{
    return !img.isNull() && img.save(ShotsDir() + "/" + name + ".png");
}

// ---------------------------------------------------------------- harness

class Harness {
public:
    QQmlEngine* engine = nullptr;
    QObject* root = nullptr;
    QQuickWindow* window = nullptr;
    CGLPainter* painter = nullptr;
    CUIBinder* hub = nullptr;
    // Whether a repaint asked for before the window was shown left the hub
    // untouched.
    bool earlyUpdateDidNothing = false;
    // Grabs that could not be written.
    int shotFailures = 0;

    CDataRender* Render() const { return static_cast<CDataRender*>(hub->CurRender()); }
    CDataDoc* Doc() const { return hub->CurDoc(); }

    // Creates and shows the window and waits until the hub has made the
    // renderer and document and the view has drawn a frame.
    bool Start()
    {
        InitApp();
        hub = CUIBinder::Instance();
        engine = new QQmlEngine();
        QQmlComponent component(engine);
        component.setData(RootQml(), QUrl("qrc:/test/GlRoot.qml"));
        root = component.create();
        if (!root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        window = qobject_cast<QQuickWindow*>(root);
        painter = root->findChild<CGLPainter*>("GL Painter");
        if (!window || !painter) return false;
        // A repaint request before the first synchronisation does nothing.
        window->update();
        Pump();
        earlyUpdateDidNothing = !hub->UIRoot() && !hub->m_bDocStarted && hub->Connections().empty();
        window->show();
        window->requestActivate();
        if (!WaitFor([&] { return hub->m_bDocStarted.load(); })) return false;
        return WaitFor([&] {
            std::lock_guard<std::recursive_mutex> lock(Render()->StateMutex());
            return Render()->m_bGLInited && Render()->m_FrameStats.nFrames > 0;
        });
    }

    // Delivers queued signals (the document's render data among them).
    static void Pump(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Waits for the next frame the window shows.
    bool NextFrame()
    {
        bool swapped = false;
        QMetaObject::Connection c =
            QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        window->update();
        const bool ok = WaitFor([&] { return swapped; }, 10000);
        QObject::disconnect(c);
        return ok;
    }

    // Delivers pending signals, renders a fresh frame and grabs it; with a
    // name the grab is written as test-shots/<name>.png.
    QImage Grab(const QString& name = QString())
    {
        Pump();
        QImage img = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        if (!name.isEmpty() && !SaveShot(img, name)) {
            std::fprintf(stderr, "cannot write the grab %s\n", qPrintable(name));
            shotFailures++;
        }
        return img;
    }

    // Window pixel (device pixels, top-left origin) of a world point in the
    // current view; false when it lies behind the camera.
    // Device pixels per logical pixel of the window.
    qreal Dpr() const { return window->effectiveDevicePixelRatio(); }

    bool Project(QVector3D world, QPointF& px) const
    {
        const ViewState v = Render()->CurView();
        QMatrix4x4 mv;
        mv.translate(v.vPan);
        mv = mv * v.matRotate;
        const QVector4D c = v.matProject * v.matCamera * mv * QVector4D(world, 1.0f);
        if (c.w() <= 0) return false;
        const float nx = c.x() / c.w(), ny = c.y() / c.w();
        px = QPointF((nx + 1) / 2 * v.viewSize[0], (1 - ny) / 2 * v.viewSize[1]);
        return true;
    }

    // Removes every user entity and waits until the renderer has dropped
    // their records; the view is framed again and nothing stays selected.
    void ClearScene()
    {
        CDataRender* r = Render();
        Doc()->ClearAllEntity();
        Pump();
        // Records given to the renderer directly have no entity to delete.
        QVector<int> left;
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            for (auto& kv : r->m_SDataMap)
                if (IsEntity(kv.first)) left.push_back(kv.first);
        }
        if (!left.isEmpty()) r->DelEntityData(left, QString());
        WaitFor([&] {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            for (auto& kv : r->m_SDataMap)
                if (IsEntity(kv.first)) return false;
            return true;
        });
        Pump();
    }
};

// ---------------------------------------------------------------- pixels

inline bool Near(QRgb p, int r, int g, int b, int tol)
{
    return std::abs(qRed(p) - r) <= tol && std::abs(qGreen(p) - g) <= tol && std::abs(qBlue(p) - b) <= tol;
}

// Largest channel difference between two pixels.
inline int Diff(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace glh
