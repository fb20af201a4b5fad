/*
 * Joins the program's view, document, command processor, printer client and models into one hub,
 * so they reach each other through Qt connections made here instead of directly. The constructor
 * makes the processor and the printer client and sets the wiring for the models; SetUIRoot then
 * connects the QML root, and Attach adds first a renderer and then a document. That order matters,
 * because each step connects to objects the earlier ones made. Prompts and commands from the parts
 * come in through direct relays and go out again as the hub's own signals, whose connections
 * choose the thread they are handled on. The singleton pointer and the connection records each
 * have their own mutex.
 */
#include "commands/CUIBinder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaType>
#include <QThread>
#include <QQuickWindow>
#include <QVector4D>
#include <QVector>

#include <memory>

#include "commands/BGServer.h"
#include "printer/PrinterClient.h"
#include "render/CDataRender.h"
#include "models/CModelTree.h"
#include "models/CSupModifier.h"
#include "commands/CmdProcessor.h"
#include "settings/paramcontrol.h"
#include "util/BoxText.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "mesh/cmesh.h"
#include "mesh/meshresolve.h"
#include "base/orvassert.h"
#include "slice/path.h"
#include "fill/voxel.h"

// Null means that no hub exists. The pointer is read and written under m_Mutex.
CUIBinder* CUIBinder::m_Instance = nullptr;
std::mutex CUIBinder::m_Mutex;

namespace {

// Argument types of the queued connections, registered under the names the
// signals carry before anything can emit them.
void RegisterQueuedTypes()
{
    // The connections here are made from SIGNAL and SLOT strings, so Qt looks up the argument
    // types of a queued call by these exact names. A queued connection with an unregistered type
    // is refused by connect, so a new pointer or container type in a queued signal needs a line
    // here.
    qRegisterMetaType<const CMesh*>("const CMesh*");
    qRegisterMetaType<const CLayers*>("const CLayers*");
    qRegisterMetaType<const VoxelMesh*>("const VoxelMesh*");
    qRegisterMetaType<CPickRegion*>("CPickRegion*");
    qRegisterMetaType<const void*>("const void*");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QVector<QVector4D>>("QVector<QVector4D>");
}

// "2name(args)" / "1name(args)" as SIGNAL and SLOT make them, without the
// code digit.
QString MemberName(const char* member)
{
    // Skips the one digit the macros put in front: "2keyPressed(int,int)" becomes
    // "keyPressed(int,int)". A null or empty string gives an empty name.
    return QString::fromLatin1(member && *member ? member + 1 : "");
}

// Gives the class name from the meta-object, not the objectName property, and "null" for a null
// pointer, so a connection that failed for want of an object can still be recorded.
QString ObjectName(QObject* obj)
{
    if (!obj)
        return QStringLiteral("null");
    return QString::fromLatin1(obj->metaObject()->className());
}

// The printer client's port to the parameter model, reached when asked.
class ModelPrinterSettings : public PrinterSettingsPort {
public:
    QString CurPrinterSN() override { return ParamControl::Instance()->GetCurPrinterSN(); }
    void PrinterConnected(const QString& sn) override { ParamControl::Instance()->setCurPrinter(sn); }
    void PrinterMaterials(const QString& sn, const QVariantList& mats) override
    {
        // The arguments change places: the port passes sn first, the model takes the list first.
        ParamControl::Instance()->InsterPrinterMaterials(mats, sn);
    }
    QVariantMap MaterialInfo(const QString& key) override
    {
        return ParamControl::Instance()->getCurrentMaterialInfo(key);
    }
    QString TovePath() override { return ParamControl::Instance()->GetDir(QStringLiteral("Tove")); }
    // Overwrites the entry with an empty string; the key itself stays in m_Dirs.
    void ForgetTovePath() override { ParamControl::Instance()->m_Dirs[QStringLiteral("Tove")] = QString(); }
};

// The document's context in the program: the parameter model's folders,
// units and general configuration and the translation tables, reached when
// asked.
class ModelDocContext : public CDocContext {
public:
    // The switch has no default: a folder without a case falls through to the empty string at the
    // end, which a caller has to expect.
    QString Dir(Folder folder) override
    {
        ParamControl* pc = ParamControl::Instance();
        switch (folder) {
        case Dir_ExeData:
            return pc->GetDir("ExeData");
        case Dir_UserData:
            return pc->GetDir("Data");
        case Dir_Task:
            return pc->GetDir("Temp_Task");
        case Dir_Amf:
            return pc->GetDir("AMF");
        case Dir_UserModel:
            return pc->m_UserDirs["Model"];
        }
        return QString();
    }
    CWorkFolder* KeptFolder(Folder folder) override
    {
        // Only the Dir_Amf folder is backed by a work folder object, which stays the model's own;
        // the others give null, so callers must check before use.
        return folder == Dir_Amf ? &ParamControl::Instance()->AmfWorkFolder() : nullptr;
    }
    ParamTree& GeneralConfig() override { return ParamControl::Instance()->CfgManager().GetGeneralConfig(); }
    bool InchUnits() override { return ParamControl::Instance()->unit() == "inch"; }
    int NozzleCount() override { return ParamControl::Instance()->getNozzleNum(); }
    QString PurgeTowerPath() override { return ParamControl::Instance()->PurgeTowerPath(); }
    void ImportGeneralConfig(const QString& file, const QString& key, const QString& desc) override
    {
        ParamControl* pc = ParamControl::Instance();
        // The entry under key is deleted before the import. A result of 0 or more makes key the
        // general configuration; with a negative one, such as -1, setGeneralConfig is not called.
        pc->deleteConfig(key);
        if (pc->importConfig(file, key, desc) >= 0) pc->setGeneralConfig(key);
    }
    TextTranslator& Translator() override { return *LangTrans::Instance(); }
};

}  // namespace

// Makes the hub on the first call, with m_Mutex held throughout. The mutex is not recursive, so
// nothing the constructor runs may call Instance() or Exists(), or the thread would lock itself
// out.
CUIBinder* CUIBinder::Instance()
{
    CUIBinder* hub = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Instance) {
            // Published only when the constructor has finished: if it throws, m_Instance stays
            // null and the next call tries again.
            std::unique_ptr<CUIBinder> made(new CUIBinder(nullptr));
            m_Instance = made.release();
        }
        hub = m_Instance;
    }
    return hub;
}

// Asks without making the hub, which Instance() would do.
bool CUIBinder::Exists()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Instance != nullptr;
}

// Takes the hub down in steps: stop the workers, clear the pointer, delete, then rewire the
// models. The lock is held only for the two short accesses to the pointer, because StopWorkers
// processes events and a slot run from there may call Instance().
void CUIBinder::ReleaseInstance()
{
    CUIBinder* hub = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        hub = m_Instance;
    }
    if (!hub)
        return;
    // While it is still the instance: what the workers queue meanwhile is
    // delivered to it.
    hub->StopWorkers();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Instance = nullptr;
    }
    delete hub;
    // The models outlive the hub: they see no view and no printer until the
    // next hub wires them again.
    ParamControl::SetWiring([](ParamControl* params) {
        // An empty CurrentView replaces the one from View(), whose functions capture the hub and
        // must not be called after it is deleted.
        params->SetView(CurrentView());
        params->SetPrinterClient(nullptr);
    });
    CModelTree::SetWiring([](CModelTree* tree) { tree->SetView(CurrentView()); });
    CSupModifier::SetWiring([](CSupModifier* editor) { editor->SetView(CurrentView()); });
}

// An iterator equal to end() stands for "no current renderer" or "no current document"; View() and
// the assertions in CurRender and CurDoc test for it.
CUIBinder::CUIBinder(QObject* parent)
    : QObject(parent), m_CurRenderIt(m_Renders.end()), m_CurDocIt(m_Docs.end())
{
    // Comes before any connection is made, since a queued connection needs its types when connect
    // is called.
    RegisterQueuedTypes();
    m_CmdProcessor = new CmdProcessor(nullptr);
    m_Printer = new PrinterClient(nullptr);
    m_PrinterSettings = std::make_unique<ModelPrinterSettings>();
    m_Printer->SetPrinterSettings(m_PrinterSettings.get());
    m_CmdProcessor->SetPrinterClient(m_Printer);
    // Needs the processor to exist already: one of the printer client's signals is connected
    // straight to it.
    Relay(m_Printer);
    m_DocContext = std::make_unique<ModelDocContext>();
    // Last, because the wiring it sets hands m_Printer to the parameter model.
    WireModels();
}

// The command reader is released first, so that it stops handing over lines. The processor and the
// printer client are deleted later by the event loop, which lets a call of theirs still on the
// stack finish.
CUIBinder::~CUIBinder()
{
    BGServer::ReleaseInstance();
    if (m_CmdProcessor)
        m_CmdProcessor->deleteLater();
    if (m_Printer)
        m_Printer->deleteLater();
    // Documents go before renderers: each was given a bare renderer pointer in AddDoc, which would
    // otherwise outlive its target.
    m_Docs.clear();
    m_Renders.clear();
}

// Polls until neither the processor nor a document reports work, and returns true, or returns
// false once limitMs has passed. The state is looked at before the clock, so even a limit of 0
// makes one full pass and sets the cancel flag of busy documents.
bool CUIBinder::StopWorkers(int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool running = m_CmdProcessor && m_CmdProcessor->WorkersRunning();
        for (CDataDoc& d : m_Docs) {
            if (!d.IsBusy())
                continue;
            running = true;
            // Set again each turn: a build that was just starting clears it.
            d.m_nCancel = 1;
        }
        if (!running)
            return true;
        if (clock.elapsed() >= limitMs)
            return false;
        // Lets calls queued to this thread run while it waits, so slots can be entered from here.
        // It stands outside the loop over m_Docs, so such a slot does not run in the middle of the
        // iteration.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Keeps the loop from spinning when no events are pending.
        QThread::msleep(1);
    }
}

CmdProcessor* CUIBinder::CurProcessor()
{
    ORV_ASSERT(m_CmdProcessor);
    return m_CmdProcessor;
}

// Precondition: AddRender has run. Code that may run earlier should use the functions of View(),
// which give null instead of asserting.
CRenderBase* CUIBinder::CurRender()
{
    ORV_ASSERT(m_CurRenderIt!=m_Renders.end());
    return m_CurRenderIt->get();
}

// Precondition: AddDoc has run. The pointer is to the element held in m_Docs, so the caller must
// not delete it.
CDataDoc* CUIBinder::CurDoc()
{
    ORV_ASSERT(m_CurDocIt!=m_Docs.end());
    return &*m_CurDocIt;
}

// Turns a logical length into device pixels, rounded to the nearest whole one with halves going up
// for positive lengths: 801 at 1.25 is 1001.25 and gives 1001, while 101 at 1.5 is 151.5 and gives
// 152.
int CUIBinder::ViewportLength(int logical, qreal dpr)
{
    return qRound(logical * dpr);
}

// Returns a copy made under the lock, so the caller can walk it while other connections are being
// recorded.
std::vector<CUIBinder::ConnectionRecord> CUIBinder::Connections() const
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    return m_Connections;
}

// Makes one connection and records it under a table letter: 'A' for the root, 'B' for a renderer,
// 'C' for a document, 'S' for the command reader. Signatures are matched as text at run time, so a
// misspelt one still compiles; it shows up as a record whose last field is false.
void CUIBinder::Link(char table, QObject* sender, const char* signal, QObject* receiver, const char* member,
                     Qt::ConnectionType type)
{
    const bool ok = static_cast<bool>(QObject::connect(sender, signal, receiver, member, type));
    // Taken only after connect has returned, so the mutex covers the list and not the work Qt
    // does.
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Connections.push_back(
        {table, ObjectName(sender), MemberName(signal), ObjectName(receiver), MemberName(member), type, ok});
}

std::vector<CUIBinder::ConnectionRecord> CUIBinder::Relays() const
{
    std::lock_guard<std::mutex> lock(m_LogMutex);
    return m_Relays;
}

// Connects a part's signal to one of the hub's own slots. Being direct, the slot runs on whichever
// thread emits, possibly not the GUI thread; the change of thread comes later, at the hub's
// outgoing signal.
void CUIBinder::LinkRelay(char table, QObject* sender, const char* signal, const char* member)
{
    const bool ok = static_cast<bool>(QObject::connect(sender, signal, this, member, Qt::DirectConnection));
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Relays.push_back(
        {table, ObjectName(sender), MemberName(signal), ObjectName(this), MemberName(member), Qt::DirectConnection, ok});
}

// The strings name the QString form of PushPrompt; the std::string overload has another signature
// and is not what Qt looks up here.
void CUIBinder::Relay(CRenderBase* render)
{
    LinkRelay('R', render, SIGNAL(signal_Prompt(QString,int)), SLOT(PushPrompt(QString,int)));
    LinkRelay('R', render, SIGNAL(signal_UICmd(QString)), SLOT(UICmd(QString)));
    LinkRelay('R', render, SIGNAL(signal_Cmd(QString)), SLOT(Cmd(QString)));
}

void CUIBinder::Relay(CDataDoc* doc)
{
    LinkRelay('D', doc, SIGNAL(signal_Prompt(QString,int)), SLOT(PushPrompt(QString,int)));
    LinkRelay('D', doc, SIGNAL(signal_UICmd(QString)), SLOT(UICmd(QString)));
    LinkRelay('D', doc, SIGNAL(signal_Cmd(QString)), SLOT(Cmd(QString)));
}

void CUIBinder::Relay(ParamControl* params)
{
    LinkRelay('T', params, SIGNAL(signal_Prompt(QString,int)), SLOT(PushPrompt(QString,int)));
    LinkRelay('T', params, SIGNAL(signal_UICmd(QString)), SLOT(UICmd(QString)));
}

void CUIBinder::Relay(CModelTree* tree)
{
    LinkRelay('M', tree, SIGNAL(signal_UICmd(QString)), SLOT(UICmd(QString)));
}

void CUIBinder::Relay(CSupModifier* editor)
{
    LinkRelay('E', editor, SIGNAL(signal_UICmd(QString)), SLOT(UICmd(QString)));
}

void CUIBinder::Relay(PrinterClient* client)
{
    LinkRelay('P', client, SIGNAL(signal_Prompt(QString,int)), SLOT(PushPrompt(QString,int)));
    LinkRelay('P', client, SIGNAL(signal_UICmd(QString)), SLOT(UICmd(QString)));
    LinkRelay('P', client, SIGNAL(signal_Wait(int,bool,bool,QString,QString)),
              SLOT(Emit_Wait(int,bool,bool,QString,QString)));
    // The processor's request goes on to the root window (queued there).
    const bool ok = static_cast<bool>(QObject::connect(client, SIGNAL(openWithFilter(QString,QString)), m_CmdProcessor,
                                                       SIGNAL(openWithFilter(QString,QString)), Qt::DirectConnection));
    // Recorded by hand, since LinkRelay can only name the hub as receiver and this signal goes on
    // to a signal of the processor.
    std::lock_guard<std::mutex> lock(m_LogMutex);
    m_Relays.push_back({'P', ObjectName(client), MemberName(SIGNAL(openWithFilter(QString,QString))),
                        ObjectName(m_CmdProcessor), MemberName(SIGNAL(openWithFilter(QString,QString))),
                        Qt::DirectConnection, ok});
}

// The functions look at the hub's state each time they are called, so a holder follows a change of
// current document without a new view. They capture this and are valid only while the hub lives.
CurrentView CUIBinder::View()
{
    CurrentView view;
    // Becomes true later than doc becomes non-null: while InitDoc runs in AddDoc, there is a
    // document that has not started yet.
    view.started = [this] { return m_bDocStarted.load(); };
    view.doc = [this]() -> CDataDoc* { return m_CurDocIt == m_Docs.end() ? nullptr : &*m_CurDocIt; };
    view.render = [this]() -> CRenderBase* {
        return m_CurRenderIt == m_Renders.end() ? nullptr : m_CurRenderIt->get();
    };
    return view;
}

void CUIBinder::WireModels()
{
    // Each is wired before it does anything: the parameter model before its
    // start-up reading, whose prompts the window shows.
    ParamControl::SetWiring([this](ParamControl* params) {
        // Relays are connected before the view and printer client are set, so a prompt the model
        // emits while taking them already has a way out.
        Relay(params);
        params->SetView(View());
        params->SetPrinterClient(m_Printer);
    });
    CModelTree::SetWiring([this](CModelTree* tree) {
        Relay(tree);
        tree->SetView(View());
    });
    CSupModifier::SetWiring([this](CSupModifier* editor) {
        Relay(editor);
        editor->SetView(View());
    });
}

// Accepts the root once and asserts on a second call. It must run before Attach, because AddRender
// connects the root's mouse signals.
void CUIBinder::SetUIRoot(QObject* root)
{
    ORV_ASSERT(m_UIRoot==nullptr);
    m_UIRoot = root;
    CmdProcessor* P = CurProcessor();
    CSupModifier* S = CSupModifier::Instance();

    Link('A', root, SIGNAL(keyPressed(int,int)), P, SLOT(keyPressed(int,int)), Qt::DirectConnection);
    // Direct: the command runs inside the QML emit, which returns only when the slot does. The
    // queued line below reaches the same slot but lets the QML handler finish first.
    Link('A', root, SIGNAL(processCmd(QString)), P, SLOT(ProcessCmd(QString)), Qt::DirectConnection);
    Link('A', root, SIGNAL(processQueuedCmd(QString)), P, SLOT(ProcessCmd(QString)), Qt::QueuedConnection);
    Link('A', P, SIGNAL(cmdList(QString)), root, SIGNAL(cmdList(QString)), Qt::AutoConnection);
    Link('A', P, SIGNAL(openWithFilter(QString,QString)), root, SIGNAL(openWithFilter(QString,QString)),
         Qt::QueuedConnection);
    Link('A', P, SIGNAL(saveWithFilter(QString,QString)), root, SIGNAL(saveWithFilter(QString,QString)),
         Qt::AutoConnection);
    Link('A', P, SIGNAL(signal_add2RecentFiles(QString)), root, SIGNAL(add2RecentFiles(QString)),
         Qt::QueuedConnection);
    Link('A', this, SIGNAL(signal_docStarted(QString)), root, SIGNAL(docStarted(QString)), Qt::AutoConnection);
    Link('A', this, SIGNAL(signal_Prompt(QString,int)), root, SIGNAL(receivePrompt(QString,int)),
         Qt::AutoConnection);
    // Queued because UICmd may be called on a worker thread, while the root has to be reached on
    // its own thread.
    Link('A', this, SIGNAL(signal_uiCmd(QString)), root, SIGNAL(uiCmd(QString)), Qt::QueuedConnection);
    Link('A', this, SIGNAL(signal_uiJsonCmd(QString)), root, SIGNAL(uiJsonCmd(QString)), Qt::QueuedConnection);
    Link('A', this, SIGNAL(signal_Wait(int,bool,bool,QString,QString)), root,
         SIGNAL(waitOperate(int,bool,bool,QString,QString)), Qt::QueuedConnection);
    Link('A', S, SIGNAL(signal_UpdateCurSupList()), root, SIGNAL(updateCurSupList()), Qt::QueuedConnection);
    Link('A', S, SIGNAL(signal_UpdateFilterSupList()), root, SIGNAL(updateFilterSupList()),
         Qt::QueuedConnection);
    Link('A', S, SIGNAL(signal_CurSupIdxChanged(int)), root, SIGNAL(curSupIdxChanged(int)),
         Qt::QueuedConnection);
    // Commands the parts send through Cmd() go to ProcessOwnCmd, as the document's do in AddDoc,
    // and not to ProcessCmd, which takes the root's.
    Link('A', this, SIGNAL(signal_Cmd(QString)), P, SLOT(ProcessOwnCmd(QString)), Qt::QueuedConnection);

    // After the links, so that a signal the processor emits from here already has its receivers.
    P->InitCmdMap();
}

// May be called on every polish: the empty checks make the renderer and the document once each.
// The renderer comes first because AddDoc takes the current one.
void CUIBinder::Attach(QQuickWindow* wnd)
{
    ORV_ASSERT(QThread::currentThread() == thread());
    if (m_Renders.empty())
        AddRender(wnd);
    if (m_Docs.empty())
        AddDoc();
}

void CUIBinder::sync(QQuickWindow* wnd)
{
    // Set at the end of AddDoc's set-up, so a synchronisation that comes earlier leaves the
    // half-made view alone and CurRender does not assert.
    if (!m_bAttached)
        return;
    if (wnd) {
        // The window reports logical units and the viewport takes device pixels: 1280 by 720 at a
        // ratio of 1.5 becomes 1920 by 1080.
        const qreal dpr = wnd->effectiveDevicePixelRatio();
        CurRender()->setViewportSize(
            QSize(ViewportLength(wnd->width(), dpr), ViewportLength(wnd->height(), dpr)));
        CurRender()->SyncDocGeometry();
    }
}

void CUIBinder::AddRender(QQuickWindow* wnd)
{
    AddRender(wnd, std::make_unique<CDataRender>());
}

// Takes ownership of the renderer and makes it the current one. The size is checked before the new
// one is added, so at most two are held.
void CUIBinder::AddRender(QQuickWindow* wnd, std::unique_ptr<CRenderBase> render)
{
    ORV_ASSERT(m_Renders.size()<2);
    ORV_ASSERT(render);
    m_Renders.push_back(std::move(render));
    m_CurRenderIt = std::prev(m_Renders.end());
    CRenderBase* R = m_CurRenderIt->get();
    // Set before AddDoc runs, which reads it to connect the document's redraw request to the
    // window.
    R->m_pWindow = wnd;
    R->SetViewFlags(ParamControl::Instance()->ViewFlags());
    CmdProcessor* P = CurProcessor();
    QObject* root = m_UIRoot;
    CSupModifier* S = CSupModifier::Instance();

    // Must stay direct: the window emits beforeRendering on the thread that renders the scene,
    // where its OpenGL context is current, and paint has to run there.
    Link('B', wnd, SIGNAL(beforeRendering()), R, SLOT(paint()), Qt::DirectConnection);
    Link('B', root, SIGNAL(mousePressed(qreal,qreal,int,int,int)), R,
         SLOT(mousePressed(qreal,qreal,int,int,int)), Qt::DirectConnection);
    Link('B', root, SIGNAL(mouseMove(qreal,qreal,int,int,int)), R, SLOT(mouseMove(qreal,qreal,int,int,int)),
         Qt::DirectConnection);
    Link('B', root, SIGNAL(mouseRelease(qreal,qreal,int,int,int)), R,
         SLOT(mouseRelease(qreal,qreal,int,int,int)), Qt::DirectConnection);
    Link('B', root, SIGNAL(mouseWheel(int,int,int)), R, SLOT(mouseWheel(int,int,int)), Qt::DirectConnection);
    Link('B', root, SIGNAL(transmitCmd(QString)), R, SLOT(TransmitCmd(QString)), Qt::QueuedConnection);
    Link('B', root, SIGNAL(layerPos(int,int,int)), R, SLOT(layerPos(int,int,int)), Qt::AutoConnection);
    Link('B', R, SIGNAL(signal_SetLayerPos(int,int,int,int)), root, SIGNAL(setLayerPos(int,int,int,int)),
         Qt::AutoConnection);
    Link('B', R, SIGNAL(signal_SetOrient(int,int)), P, SLOT(SetOrient(int,int)), Qt::AutoConnection);
    Link('B', R, SIGNAL(signal_TransmitCmd(QString)), P, SLOT(ProcessCmd(QString)), Qt::QueuedConnection);
    // Queued, so update() runs on the window's thread whichever thread asks for the redraw.
    Link('B', P, SIGNAL(signal_UpdateDataRender()), wnd, SLOT(update()), Qt::QueuedConnection);
    Link('B', R, SIGNAL(signal_SetCurSupIdx(int)), S, SLOT(SetCurSupIdx(int)), Qt::QueuedConnection);
    Relay(R);
}

void CUIBinder::AddDoc()
{
    ORV_ASSERT(m_Renders.size()<2);
    // Built in place and without a QObject parent: m_Docs owns the document, and a parent would
    // try to delete it too.
    m_Docs.emplace_back(nullptr);
    m_CurDocIt = std::prev(m_Docs.end());
    CRenderBase* R = CurRender();
    CDataDoc* D = CurDoc();
    // The binder, renderer and context are all set before InitDoc, which may rely on them.
    D->m_pBinder = this;
    D->SetRender(R);
    D->SetContext(m_DocContext.get());
    Relay(D);
    QObject* W = R->m_pWindow;
    CmdProcessor* P = CurProcessor();

    // The document's calls to the renderer are all queued, so those emitted from one thread arrive
    // in the order sent, such as an add before its update. Making one direct would let it overtake
    // the others.
    const auto Q = Qt::QueuedConnection;
    Link('C', R, SIGNAL(signal_SelectEntity(int)), D, SLOT(SelectEntifyInfo(int)), Qt::AutoConnection);
    Link('C', R, SIGNAL(signal_ElementInfo(int,int)), D, SLOT(ElementInfo(int,int)), Qt::AutoConnection);
    Link('C', R, SIGNAL(signal_PreviewModeChanged()), D, SLOT(PreviewModeChanged()), Qt::AutoConnection);
    Link('C', R, SIGNAL(signal_PickRegion(int,int,QVector<int>)), D, SLOT(PickRegion(int,int,QVector<int>)),
         Qt::AutoConnection);
    Link('C', D, SIGNAL(signal_ActionFinish(int,int)), R, SLOT(ActionFinish(int,int)), Q);
    // Only the address is queued here and in the other signals with pointers, not the data behind
    // it. What it points to must stay alive until the renderer's slot has run.
    Link('C', D, SIGNAL(signal_AddLayerToGL(const CLayers*,int)), R, SLOT(AddLayerGLData(const CLayers*,int)), Q);
    Link('C', D, SIGNAL(signal_AddTaskToGL(const void*,int,int)), R, SLOT(AddTaskGLData(const void*,int,int)), Q);
    Link('C', D, SIGNAL(signal_AddMeshToGL(const CMesh*,int)), R, SLOT(AddMeshGLData(const CMesh*,int)), Q);
    Link('C', D, SIGNAL(signal_AddVoxelToGL(const VoxelMesh*,int)), R, SLOT(AddVoxelGLData(const VoxelMesh*,int)),
         Q);
    Link('C', D, SIGNAL(signal_UpdateMeshGLData(const CMesh*,int)), R, SLOT(UpdateMeshGLData(const CMesh*,int)),
         Q);
    Link('C', D, SIGNAL(signal_UpdateSupportsData(const void*)), R, SLOT(UpdateSupportsData(const void*)), Q);
    Link('C', D, SIGNAL(signal_UpdateLayerGLData(const CLayers*,int)), R,
         SLOT(UpdateLayersGLData(const CLayers*,int)), Q);
    Link('C', D, SIGNAL(signal_UpdateTaskGLData(const void*,int,int)), R,
         SLOT(UpdateTaskGLData(const void*,int,int)), Q);
    Link('C', D, SIGNAL(signal_DeleteGLData(QVector<int>,QString)), R, SLOT(DelEntityData(QVector<int>,QString)),
         Q);
    Link('C', D, SIGNAL(signal_SetMeshTypeColor(int,int,QVector<QVector4D>)), R,
         SLOT(SetEntityTypeColor(int,int,QVector<QVector4D>)), Q);
    Link('C', D, SIGNAL(signal_SetEntitySDataFlags(int,QVector<int>,QVector<int>)), R,
         SLOT(SetEntitySDataFlags(int,QVector<int>,QVector<int>)), Q);
    Link('C', D, SIGNAL(signal_SetParent(int,int)), R, SLOT(SetParent(int,int)), Q);
    Link('C', D, SIGNAL(signal_UpdateSupGLData(const void*,int)), R, SLOT(UpdateSupportData(const void*,int)), Q);
    Link('C', D, SIGNAL(signal_UpdateDataRender()), W, SLOT(update()), Q);
    Link('C', D, SIGNAL(signal_UpdateModelTreeByRender()), R, SLOT(UpdateModelTreeByRender()), Q);
    Link('C', D, SIGNAL(signal_UpdatePickRegion(CPickRegion*)), R, SLOT(UpdatePickRegion(CPickRegion*)), Q);
    // The document's own lines wait for its work like the view's, instead of
    // being refused as a user's would be.
    Link('C', D, SIGNAL(signal_ProcessCmd(QString)), P, SLOT(ProcessOwnCmd(QString)), Q);
    Link('C', R, SIGNAL(signal_EntityDataReleased(QVector<int>)), D, SLOT(ReleaseEntityData(QVector<int>)), Q);
    // The warnings that stand: the window's bar reads them from the model
    // list, and standard error gets each new one.
    Link('C', D, SIGNAL(signal_WarningsChanged()), CModelTree::Instance(), SLOT(WarningsChanged()), Q);
    Link('C', D, SIGNAL(signal_Warning(QString)), P, SLOT(NoteWarning(QString)), Q);

    // Follows the links, because a signal emitted during the start would be lost without a
    // receiver.
    D->InitDoc();
    // The renderer gets its document before m_bAttached lets sync() through to it.
    R->m_pDoc = D;
    m_bAttached = true;
    m_bDocStarted = true;
    // The ends of the pictures the document asks for reach the document
    // (SetRender) before the processor's waiting lines and print jobs; the
    // processor sees the renderer once the document has started.
    P->LinkThumbnailSignal();
    // Emitted after the flags are set, so a handler called directly already sees the document as
    // started.
    emit signal_docStarted(QStringLiteral("\n -------  Add a new Doc --------- \n"));
    // Last of all, so that no outside command arrives before there is a document to act on.
    StartBGServer();
}

// Runs once per hub, as the assertion holds; AddDoc calls it, so the same bound applies to a
// second document.
void CUIBinder::StartBGServer()
{
    ORV_ASSERT(!m_bServerStarted);
    m_bServerStarted = true;
    // Connected before either reader starts, so the first word is not lost. The readers emit on
    // their own threads, so the automatic connection queues each line to the processor's thread.
    BGServer* server = BGServer::Instance();
    // Each line acts on what the lines before it did (see ProcessScriptCmd).
    Link('S', server, SIGNAL(signal_BGCmd(QString)), CurProcessor(), SLOT(ProcessScriptCmd(QString)),
         Qt::AutoConnection);
    server->StartConsoleThread();
    // A run and test hook: a command file named by ORV3_COMMAND_FILE is read
    // line by line, each line one command, and removed.
    const QByteArray commandFile = qgetenv("ORV3_COMMAND_FILE");
    // An unset variable and an empty one both give an empty array, and then no command file is
    // read. The path is set before the reader that uses it starts.
    if (!commandFile.isEmpty()) {
        server->SetBatfilePath(QString::fromLocal8Bit(commandFile));
        server->StartBatfileThread();
    }
}

void CUIBinder::PushPrompt(std::string prompt, int nType)
{
    PushPrompt(ConvertStdString(prompt), nType);
}

// Reached directly from the relays, so it runs on the emitting part's thread, and so does
// NoteMessageBox.
void CUIBinder::PushPrompt(QString prompt, int nType)
{
    // A message box a line of the command file or standard input brought
    // is a line of the log too.
    if (nType == 3 && m_CmdProcessor)
        m_CmdProcessor->NoteMessageBox(prompt);
    // The log keeps the whole text; the window lays out a bounded one.
    emit signal_Prompt(boxtext::Bounded(prompt), nType);
}

void CUIBinder::UICmd(QString cmd)
{
    emit signal_uiCmd(cmd);
}

void CUIBinder::UIJsonCmd(QString cmd)
{
    emit signal_uiJsonCmd(cmd);
}

// Returns before the command has run, because signal_Cmd is queued to the processor. That
// connection is made in SetUIRoot; a command sent earlier has no receiver and is dropped.
void CUIBinder::Cmd(QString cmd)
{
    emit signal_Cmd(cmd);
}

void CUIBinder::Emit_Wait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt, QString stopCmd)
{
    emit signal_Wait(nMaxTime, bWaitIdle, bProgress, prompt, stopCmd);
}

// Ends a wait through the same signal, with -1 as the time and empty texts. Sharing one queued
// connection keeps it behind an Emit_Wait made earlier on the same thread.
void CUIBinder::Emit_WaitClose()
{
    Emit_Wait(-1, false, false, QString(), QString());
}
