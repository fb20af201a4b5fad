/*
 * Shows a small QML window under a real QGuiApplication and checks how CUIBinder wires itself to
 * it on the first frame. The global environment prepares the application and a message handler
 * before the tests run; the handler collects QML and connection warnings that the last test
 * asserts to be absent. That test compares the hub's recorded connections with a fixed table, then
 * sends commands, prompts and document signals and reads what came back from the window's log
 * property. The tests share one hub singleton per process, so they depend on running in the order
 * written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>
#include <QVector4D>

#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "commands/CGLPainter.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "settings/paramcontrol.h"
#include "util/TLanguage.h"

namespace {

// QML and connection warnings fail the tests.
QMutex g_warnMutex;
// Guarded by g_warnMutex, because Qt calls the message handler on whichever thread logs. Nothing
// empties it, so an entry made during start-up or an earlier test still counts at the final check.
QStringList g_warnings;

// Replaces Qt's own output, so it prints each message itself before sorting it. Debug and info
// messages stop there; the more severe ones are kept if they come from a QML file or hold one of
// the listed words.
void MessageHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    // ctx.file can be null when message context is not compiled in; the words below then decide
    // alone. With a file such as "qrc:/test/HubRoot.qml" a warning counts whatever its text.
    const bool qmlFile = ctx.file && QByteArray(ctx.file).endsWith(".qml");
    // The match is case-sensitive, hence both "qml" and "QML". "Cannot queue" catches Qt's
    // complaint about an argument type it does not know on a queued connection, which the block of
    // document signals at the end depends on.
    static const char* const kinds[] = {"qml", "QML", "TypeError", "ReferenceError", "Binding loop",
                                        "QObject::connect", "Cannot queue"};
    bool counts = qmlFile;
    for (const char* k : kinds)
        counts = counts || msg.contains(QLatin1String(k));
    if (counts) {
        // The mutex is not recursive: anything that logs through Qt while it is held would
        // re-enter this handler and could deadlock, so only the append happens under it.
        QMutexLocker lock(&g_warnMutex);
        g_warnings.append(msg);
    }
}

// Hands out a copy taken under the lock, so the caller can read it while other threads go on
// logging.
QStringList Warnings()
{
    QMutexLocker lock(&g_warnMutex);
    return g_warnings;
}

// GoogleTest runs SetUp once before the first test. The "threadsafe" death tests start the
// executable again, so their child processes go through it too.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Standard input stays quiet: the hub starts its reader on it.
        std::freopen("/dev/null", "r", stdin);
        // Qt reads the scale factor while the application object is built, so it has to be set
        // before that. The 1600 by 1200 viewport expected later comes from it.
        qputenv("QT_SCALE_FACTOR", "2");
        qInstallMessageHandler(MessageHandler);
        // QGuiApplication keeps a reference to argc and the argv pointer for its whole life, so
        // all three are static and outlive this call.
        static int argc = 1;
        static char arg0[] = "test_app_hub_gui";
        static char* argv[] = {arg0, nullptr};
        m_app = new QGuiApplication(argc, argv);
        // As at program start: the document's start-up reaches the
        // translations through the parameter model.
        new LangTrans();
        // Must come before the component is compiled: the root's QML imports GLRenderQML 1.0 and
        // would fail to load without the registration.
        qmlRegisterType<CGLPainter>("GLRenderQML", 1, 0, "GLPainter");
    }

private:
    QGuiApplication* m_app = nullptr;
};

// The initialiser does the work: it registers the environment before main starts the tests.
// GoogleTest owns the object from then on, so it must not be deleted here.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// The main window's interface: the 9 signals it emits itself and the 13 it
// relays to its handlers, each handler logging what arrived.
const char* const kRootQml = R"QML(
import QtQuick 2.12
import QtQuick.Window 2.12
import GLRenderQML 1.0

Window {
    id: root
    width: 800
    height: 600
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

    onCmdList: log += "cmdList(" + text + ")|"
    onDocStarted: log += "docStarted(" + param + ")|"
    onReceivePrompt: log += "prompt(" + text + "," + nType + ")|"
    onUiCmd: log += "uiCmd(" + cmd + ")|"
    onUiJsonCmd: log += "uiJsonCmd(" + cmd + ")|"
    onWaitOperate: log += "wait(" + maxTime + "," + bWaitIdle + "," + bProgress + ",'" + prompt + "','" + stopCmd + "')|"

    Rectangle {
        x: 40; y: 40; width: 200; height: 80
        color: "#88b04b"
        Text { anchors.centerIn: parent; text: "hub test" }
    }
    GLPainter {
        objectName: "GL Painter"
        anchors.fill: parent
    }
}
)QML";

// Turns the GUI thread's event loop in slices of up to 20 ms until the condition holds or 30 s
// have passed, so queued slots are delivered during the wait. The condition runs many times and
// once more at the end, so it must have no side effects.
template <typename Cond>
bool WaitFor(Cond cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

// Call it on the GUI thread, as grabWindow requires. A failed grab or save marks the test as
// failed but lets it go on.
void SaveShot(QQuickWindow* w, const QString& name)
{
    const QString dir = QString(ORV_SHOTS_DIR);
    QDir().mkpath(dir);
    const QImage img = w->grabWindow();
    EXPECT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(dir + "/" + name));
}

// Sees in which thread the root's prompt signal fires.
class PromptRecorder : public QObject {
    Q_OBJECT
public:
    // One entry per prompt, in order of arrival; the test checks the count before it reads an
    // entry.
    QList<QThread*> threads;
public slots:
    void onPrompt(QString, int) { threads.append(QThread::currentThread()); }
};

// One expected row of the hub's connection list. The member may be a slot or, as with
// "receivePrompt(QString,int)", a signal of the root that passes the call on.
struct Kind {
    char table;
    const char* signal;
    const char* member;
    Qt::ConnectionType type;
};

const Qt::ConnectionType D = Qt::DirectConnection, Q = Qt::QueuedConnection, A = Qt::AutoConnection;

// Compared index by index with Connections(), so the rows must stand in the order in which the hub
// connects. A new connection needs its row at the same place and a higher count for its table in
// the test: 16 + 12 + 25 + 1 = 54 now.
const Kind kExpected[] = {
    {'A', "keyPressed(int,int)", "keyPressed(int,int)", D},
    {'A', "processCmd(QString)", "ProcessCmd(QString)", D},
    {'A', "processQueuedCmd(QString)", "ProcessCmd(QString)", Q},
    {'A', "cmdList(QString)", "cmdList(QString)", A},
    {'A', "openWithFilter(QString,QString)", "openWithFilter(QString,QString)", Q},
    {'A', "saveWithFilter(QString,QString)", "saveWithFilter(QString,QString)", A},
    {'A', "signal_add2RecentFiles(QString)", "add2RecentFiles(QString)", Q},
    {'A', "signal_docStarted(QString)", "docStarted(QString)", A},
    {'A', "signal_Prompt(QString,int)", "receivePrompt(QString,int)", A},
    {'A', "signal_uiCmd(QString)", "uiCmd(QString)", Q},
    {'A', "signal_uiJsonCmd(QString)", "uiJsonCmd(QString)", Q},
    {'A', "signal_Wait(int,bool,bool,QString,QString)", "waitOperate(int,bool,bool,QString,QString)", Q},
    {'A', "signal_UpdateCurSupList()", "updateCurSupList()", Q},
    {'A', "signal_UpdateFilterSupList()", "updateFilterSupList()", Q},
    {'A', "signal_CurSupIdxChanged(int)", "curSupIdxChanged(int)", Q},
    {'A', "signal_Cmd(QString)", "ProcessOwnCmd(QString)", Q},
    {'B', "beforeRendering()", "paint()", D},
    {'B', "mousePressed(qreal,qreal,int,int,int)", "mousePressed(qreal,qreal,int,int,int)", D},
    {'B', "mouseMove(qreal,qreal,int,int,int)", "mouseMove(qreal,qreal,int,int,int)", D},
    {'B', "mouseRelease(qreal,qreal,int,int,int)", "mouseRelease(qreal,qreal,int,int,int)", D},
    {'B', "mouseWheel(int,int,int)", "mouseWheel(int,int,int)", D},
    {'B', "transmitCmd(QString)", "TransmitCmd(QString)", Q},
    {'B', "layerPos(int,int,int)", "layerPos(int,int,int)", A},
    {'B', "signal_SetLayerPos(int,int,int,int)", "setLayerPos(int,int,int,int)", A},
    {'B', "signal_SetOrient(int,int)", "SetOrient(int,int)", A},
    {'B', "signal_TransmitCmd(QString)", "ProcessCmd(QString)", Q},
    {'B', "signal_UpdateDataRender()", "update()", Q},
    {'B', "signal_SetCurSupIdx(int)", "SetCurSupIdx(int)", Q},
    {'C', "signal_SelectEntity(int)", "SelectEntifyInfo(int)", A},
    {'C', "signal_ElementInfo(int,int)", "ElementInfo(int,int)", A},
    {'C', "signal_PreviewModeChanged()", "PreviewModeChanged()", A},
    {'C', "signal_PickRegion(int,int,QVector<int>)", "PickRegion(int,int,QVector<int>)", A},
    {'C', "signal_ActionFinish(int,int)", "ActionFinish(int,int)", Q},
    {'C', "signal_AddLayerToGL(const CLayers*,int)", "AddLayerGLData(const CLayers*,int)", Q},
    {'C', "signal_AddTaskToGL(const void*,int,int)", "AddTaskGLData(const void*,int,int)", Q},
    {'C', "signal_AddMeshToGL(const CMesh*,int)", "AddMeshGLData(const CMesh*,int)", Q},
    {'C', "signal_AddVoxelToGL(const VoxelMesh*,int)", "AddVoxelGLData(const VoxelMesh*,int)", Q},
    {'C', "signal_UpdateMeshGLData(const CMesh*,int)", "UpdateMeshGLData(const CMesh*,int)", Q},
    {'C', "signal_UpdateSupportsData(const void*)", "UpdateSupportsData(const void*)", Q},
    {'C', "signal_UpdateLayerGLData(const CLayers*,int)", "UpdateLayersGLData(const CLayers*,int)", Q},
    {'C', "signal_UpdateTaskGLData(const void*,int,int)", "UpdateTaskGLData(const void*,int,int)", Q},
    {'C', "signal_DeleteGLData(QVector<int>,QString)", "DelEntityData(QVector<int>,QString)", Q},
    {'C', "signal_SetMeshTypeColor(int,int,QVector<QVector4D>)", "SetEntityTypeColor(int,int,QVector<QVector4D>)", Q},
    {'C', "signal_SetEntitySDataFlags(int,QVector<int>,QVector<int>)",
     "SetEntitySDataFlags(int,QVector<int>,QVector<int>)", Q},
    {'C', "signal_SetParent(int,int)", "SetParent(int,int)", Q},
    {'C', "signal_UpdateSupGLData(const void*,int)", "UpdateSupportData(const void*,int)", Q},
    {'C', "signal_UpdateDataRender()", "update()", Q},
    {'C', "signal_UpdateModelTreeByRender()", "UpdateModelTreeByRender()", Q},
    {'C', "signal_UpdatePickRegion(CPickRegion*)", "UpdatePickRegion(CPickRegion*)", Q},
    {'C', "signal_ProcessCmd(QString)", "ProcessOwnCmd(QString)", Q},
    {'C', "signal_EntityDataReleased(QVector<int>)", "ReleaseEntityData(QVector<int>)", Q},
    {'C', "signal_WarningsChanged()", "WarningsChanged()", Q},
    {'C', "signal_Warning(QString)", "NoteWarning(QString)", Q},
    {'S', "signal_BGCmd(QString)", "ProcessScriptCmd(QString)", A},
};

}  // namespace

// Each statement runs in a child process, so neither the aborts nor the root set there reach this
// process. The first-synchronisation test needs that: it starts by asserting that the hub has no
// root.
TEST(HubDeath, AccessorsBeforeTheFirstSyncAndASecondRoot)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The pattern is matched against the child's standard error, that is, against the text of the
    // failed assertion. Renaming these members or rewording the condition means changing the
    // pattern too.
    EXPECT_DEATH(CUIBinder::Instance()->CurDoc(), "m_CurDocIt!=m_Docs.end\\(\\)");
    EXPECT_DEATH(CUIBinder::Instance()->CurRender(), "m_CurRenderIt!=m_Renders.end\\(\\)");
    // The same object is passed twice: the hub takes a root once, and even repeating the one it
    // has is expected to trip the assertion.
    EXPECT_DEATH(
        {
            QObject root;
            CUIBinder::Instance()->SetUIRoot(&root);
            CUIBinder::Instance()->SetUIRoot(&root);
        },
        "m_UIRoot==nullptr");
}

TEST(Hub, ViewportRounding)
{
    // 333 * 1.5 = 499.5 must give 500, which rules out cutting off the fraction; 1 * 1.25 = 1.25
    // must give 1, which rules out rounding up throughout.
    EXPECT_EQ(CUIBinder::ViewportLength(333, 1.5), 500);
    EXPECT_EQ(CUIBinder::ViewportLength(800, 2.0), 1600);
    EXPECT_EQ(CUIBinder::ViewportLength(1, 1.25), 1);
}

// The hub's first synchronisation happens once per process, so everything that depends on it is
// checked in this one test, and the steps build on each other.
TEST(Hub, FirstSynchronisationWiresEverythingOnce)
{
    CUIBinder* hub = CUIBinder::Instance();
    // Guards the starting state: a test placed earlier that gave the hub a root in this process
    // would make the checks below meaningless.
    ASSERT_EQ(hub->UIRoot(), nullptr);
    ASSERT_FALSE(hub->m_bDocStarted);
    // Asked for before any frame, unlike the document and the renderer, whose accessors assert
    // until the first synchronisation.
    CmdProcessor* P = hub->CurProcessor();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The URL ends in ".qml" so that warnings raised by this inline text pass the file check in
    // MessageHandler.
    component.setData(kRootQml, QUrl("qrc:/test/HubRoot.qml"));
    QObject* obj = component.create();
    ASSERT_TRUE(obj) << component.errorString().toStdString();
    QQuickWindow* window = qobject_cast<QQuickWindow*>(obj);
    ASSERT_TRUE(window);

    // Before the first frame the root's command signals reach nobody.
    ASSERT_TRUE(QMetaObject::invokeMethod(obj, "processCmd", Q_ARG(QString, "exit")));
    // invokeMethod succeeds even when nobody listens, so the proof is here: a disconnect with
    // wildcards returns false when there was no connection to break.
    EXPECT_FALSE(QObject::disconnect(obj, SIGNAL(processCmd(QString)), nullptr, nullptr));
    EXPECT_TRUE(hub->Connections().empty());

    window->show();
    // Waiting lets the window draw its first frame. It is an ASSERT because CurDoc() and
    // CurRender() below would abort the process if the start had not happened.
    ASSERT_TRUE(WaitFor([&] { return hub->m_bDocStarted.load(); }));
    EXPECT_EQ(hub->UIRoot(), obj);

    // Tables A, B, C and the reader, each with its kind.
    const std::vector<CUIBinder::ConnectionRecord> links = hub->Connections();
    // Stops the test on a different size, since the loop below uses the same index for both lists
    // and would read past the end of kExpected.
    ASSERT_EQ(links.size(), std::size(kExpected));
    std::map<char, int> perTable;
    for (size_t i = 0; i < links.size(); ++i) {
        const CUIBinder::ConnectionRecord& l = links[i];
        ++perTable[l.table];
        EXPECT_TRUE(l.ok) << i << " " << l.signal.toStdString();
        EXPECT_EQ(l.table, kExpected[i].table) << i;
        // Both sides are normalised, so spacing and "const QString&" against "QString" make no
        // difference; the argument types still have to agree.
        EXPECT_EQ(QMetaObject::normalizedSignature(l.signal.toLatin1()),
                  QMetaObject::normalizedSignature(kExpected[i].signal))
            << i;
        EXPECT_EQ(QMetaObject::normalizedSignature(l.member.toLatin1()),
                  QMetaObject::normalizedSignature(kExpected[i].member))
            << i;
        // This is the kind asked for, not the one that takes effect: Qt::AutoConnection becomes
        // direct or queued at each emit, depending on the threads.
        EXPECT_EQ(l.type, kExpected[i].type) << i << " " << l.signal.toStdString();
    }
    EXPECT_EQ(perTable['A'], 16);
    EXPECT_EQ(perTable['B'], 12);
    EXPECT_EQ(perTable['C'], 25);
    EXPECT_EQ(perTable['S'], 1);

    // The relays, all direct: the parameter model's and the support
    // editor's, made when the wiring first asked for them, the printer
    // client's, and the renderer's and the document's.
    std::map<char, int> relaysPerTable;
    // Relays are checked by result, kind and number per table, not by signature. A table without
    // any relay reads as 0 from the map and fails its count.
    for (const CUIBinder::ConnectionRecord& r : hub->Relays()) {
        ++relaysPerTable[r.table];
        EXPECT_TRUE(r.ok) << r.table << " " << r.signal.toStdString();
        EXPECT_EQ(r.type, D) << r.table << " " << r.signal.toStdString();
    }
    EXPECT_EQ(relaysPerTable['T'], 2);
    EXPECT_EQ(relaysPerTable['E'], 1);
    EXPECT_EQ(relaysPerTable['P'], 4);
    EXPECT_EQ(relaysPerTable['R'], 3);
    EXPECT_EQ(relaysPerTable['D'], 3);

    // The command list arrives before the one start notice.
    const QString docStarted = "docStarted(\n -------  Add a new Doc --------- \n)|";
    // The QML handlers append to one string and close each entry with "|". Searching with the bar
    // included matches a whole entry, not just the start of a longer one.
    QString log = obj->property("log").toString();
    EXPECT_TRUE(log.startsWith("cmdList(addsubcfg;addsubmodel;")) << log.toStdString();
    EXPECT_EQ(log.count("cmdList("), 1);
    EXPECT_EQ(log.count("docStarted("), 1);
    EXPECT_TRUE(log.contains(docStarted)) << log.toStdString();
    EXPECT_LT(log.indexOf("cmdList("), log.indexOf("docStarted("));

    // The viewport is the window size in device pixels (scale factor 2).
    EXPECT_EQ(window->width(), 800);
    EXPECT_EQ(hub->CurRender()->ViewportSize(), QSize(1600, 1200));
    EXPECT_EQ(hub->CurRender()->m_pWindow, window);
    EXPECT_EQ(hub->CurDoc()->m_pBinder, hub);

    // Later frames create nothing.
    for (int i = 0; i < 3; ++i) {
        bool swapped = false;
        // Connected before update() so the swap cannot be missed, and disconnected in the same
        // pass because the lambda refers to a variable that ends with it.
        QMetaObject::Connection c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        window->update();
        EXPECT_TRUE(WaitFor([&] { return swapped; }));
        QObject::disconnect(c);
    }
    EXPECT_EQ(hub->Connections().size(), links.size());
    EXPECT_EQ(obj->property("log").toString().count("docStarted("), 1);

    // processCmd runs its handler before the emit returns; processQueuedCmd
    // only when the event loop turns.
    QStringList handled;
    // The handler gets the text after the command word: "probe direct one" arrives as "direct
    // one". The waits below count entries up to 4, so an extra "probe" anywhere would upset them.
    P->SetCmdHandler("probe", [&](const QString& args) { handled.append(args); });
    ASSERT_TRUE(QMetaObject::invokeMethod(obj, "processCmd", Q_ARG(QString, "probe direct one")));
    EXPECT_EQ(handled, QStringList{"direct one"});
    ASSERT_TRUE(QMetaObject::invokeMethod(obj, "processQueuedCmd", Q_ARG(QString, "probe queued")));
    // Still one entry, as no event has been processed since the emit. Anything that turns the
    // event loop between these two lines would break the check.
    EXPECT_EQ(handled, QStringList{"direct one"});
    EXPECT_TRUE(WaitFor([&] { return handled.size() == 2; }));
    EXPECT_EQ(handled.value(1), "queued");
    hub->Cmd("probe from hub");
    EXPECT_TRUE(WaitFor([&] { return handled.size() == 3; }));

    // Prompts without a level arrive at level 0, from a worker on the GUI
    // thread; the wait-close request carries -1 and empty texts.
    PromptRecorder recorder;
    // The direct connection makes the slot run in the thread that emits the root's signal. An
    // automatic one would move the call to the recorder's own thread and hide a prompt raised on
    // the worker.
    ASSERT_TRUE(QObject::connect(obj, SIGNAL(receivePrompt(QString,int)), &recorder, SLOT(onPrompt(QString,int)),
                                 Qt::DirectConnection));
    std::thread worker([hub] { hub->PushPrompt(std::string("from worker")); });
    // The GUI thread is blocked here, so PushPrompt has to return without waiting for it; the
    // prompt is delivered once WaitFor turns the event loop.
    worker.join();
    EXPECT_TRUE(WaitFor([&] { return obj->property("log").toString().contains("prompt(from worker,0)|"); }));
    ASSERT_EQ(recorder.threads.size(), 1);
    EXPECT_EQ(recorder.threads[0], QThread::currentThread());
    // The parameter model's prompts take the same road.
    ParamControl* pc = ParamControl::Instance();
    const QString modelDir = pc->m_UserDirs["Model"];
    std::thread pcWorker([pc] { pc->SetDir("Model", "/models/from-worker"); });
    pcWorker.join();
    EXPECT_TRUE(WaitFor([&] {
        return obj->property("log").toString().contains("prompt(Set dir Model as:/models/from-worker,0)|");
    }));
    ASSERT_EQ(recorder.threads.size(), 2);
    EXPECT_EQ(recorder.threads[1], QThread::currentThread());
    // Written straight into the map: going through SetDir would restore the folder too, but send
    // one more prompt.
    pc->m_UserDirs["Model"] = modelDir;
    hub->PushPrompt(QString("direct"), 2);
    // Checked without a wait: a prompt pushed on the GUI thread must reach the window before
    // PushPrompt returns.
    EXPECT_TRUE(obj->property("log").toString().contains("prompt(direct,2)|"));
    hub->Emit_WaitClose();
    hub->UICmd("modeltree update");
    hub->UIJsonCmd("{\"cmd\":\"imgProcessed\"}");
    // Waiting for the last of the three is enough, because queued calls to one object arrive in
    // the order they were sent.
    EXPECT_TRUE(WaitFor([&] { return obj->property("log").toString().contains("uiJsonCmd("); }));
    log = obj->property("log").toString();
    EXPECT_TRUE(log.contains("wait(-1,false,false,'','')|")) << log.toStdString();
    EXPECT_TRUE(log.contains("uiCmd(modeltree update)|"));

    // Every queued argument type crosses to the renderer without complaint.
    CDataDoc* doc = hub->CurDoc();
    // Null pointers will do, as the point is whether the arguments can be queued. A type unknown
    // to Qt's meta-type system would log "Cannot queue arguments", which the warning check below
    // reports.
    emit doc->signal_AddMeshToGL(nullptr, 0);
    emit doc->signal_AddLayerToGL(nullptr, 1);
    emit doc->signal_AddTaskToGL(nullptr, 1000, 1);
    emit doc->signal_AddVoxelToGL(nullptr, 0);
    emit doc->signal_SetMeshTypeColor(1000, 0, QVector<QVector4D>{QVector4D(1, 0, 0, 1)});
    emit doc->signal_SetEntitySDataFlags(1000, QVector<int>{1}, QVector<int>{0});
    emit doc->signal_UpdateMeshGLData(nullptr, 0);
    emit doc->signal_UpdateSupportsData(nullptr);
    emit doc->signal_UpdateSupGLData(nullptr, 1000);
    emit doc->signal_UpdateLayerGLData(nullptr, 0);
    emit doc->signal_UpdateTaskGLData(nullptr, 1000, 0);
    emit doc->signal_SetParent(1000, 1001);
    emit doc->signal_ActionFinish(112, 0);
    emit doc->signal_DeleteGLData(QVector<int>{1000}, QString());
    emit doc->signal_UpdateDataRender();
    emit doc->signal_ProcessCmd("probe from doc");
    emit doc->signal_UpdateModelTreeByRender();
    emit doc->signal_UpdatePickRegion(nullptr);
    emit hub->CurRender()->signal_PickRegion(1000, 6, QVector<int>{1, 2});
    // The document's "probe" is the fourth entry and shows that the queue has moved. Three signals
    // were emitted after it, so the extra processEvents gives them their turn before the warnings
    // are read.
    EXPECT_TRUE(WaitFor([&] { return handled.size() == 4; }));
    QCoreApplication::processEvents();

    // Taken before the warnings are checked, so that those raised while the window is drawn for
    // the grab count as well.
    SaveShot(window, "hub_first_frame.png");
    EXPECT_TRUE(Warnings().isEmpty()) << Warnings().join("\n").toStdString();
    // The caller owns what create() returns. The window has to go before the engine, which is
    // destroyed when the test returns.
    delete obj;
}

#include "hub_test.moc"
