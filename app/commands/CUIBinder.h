// The hub between the QML user interface and the core. A process-wide
// singleton that owns the command processor, the renderer and the document,
// wires every signal connection between them, the QML root window and the
// support editor model once, and carries the core's prompts, UI commands
// and wait requests to the QML.
//
// The renderer and the document are made on the GUI thread, before the first
// scene-graph synchronisation of the 3D view item, which calls SetUIRoot and
// then Attach; every synchronisation then calls sync, on the thread that
// renders the scene. All of the hub's objects belong to the GUI thread; only
// the renderer's OpenGL work runs on the render thread.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "settings/CurrentView.h"

class CModelTree;
class CSupModifier;
class CmdProcessor;
class ParamControl;
class PrinterClient;
class PrinterSettingsPort;
class QQuickWindow;

class CUIBinder : public QObject {
    Q_OBJECT
public:
    static CUIBinder* Instance();
    // Whether the hub has been made, without making it.
    static bool Exists();
    // Ends the hub: stops the documents' workers, then deletes the
    // documents, renderers, processor and printer client, so that the next
    // Instance() makes a fresh one (a new window in the same process, as
    // each test of a shared test executable has).
    static void ReleaseInstance();

    CmdProcessor* CurProcessor();
    // The client of the printer-connection application, made with the hub
    // and handed to the command processor and the parameter model.
    PrinterClient* Printer() const { return m_Printer; }
    CRenderBase* CurRender();
    CDataDoc* CurDoc();

    // Stores the QML root window, connects it and builds the command table.
    // Called once.
    void SetUIRoot(QObject* root);
    QObject* UIRoot() const { return m_UIRoot; }
    // Makes the renderer for the window and then the document, each when
    // there is none yet. On the hub's thread (the GUI thread) only.
    void Attach(QQuickWindow* wnd);
    // Whether the renderer and the document have been made.
    bool Attached() const { return m_bAttached.load(); }
    // Makes the view's renderer (at most two), or takes the one given (a
    // renderer without a view, for example), and wires it.
    void AddRender(QQuickWindow* wnd);
    void AddRender(QQuickWindow* wnd, std::unique_ptr<CRenderBase> render);
    void AddDoc();
    void StartBGServer();
    // At the program's end: asks the documents' running builds and support
    // designs to stop and waits until no worker thread is left with a
    // document, delivering what the workers queue meanwhile, for limitMs at
    // most. False when a worker still runs after that.
    static constexpr int kStopWorkersMs = 8000;
    bool StopWorkers(int limitMs = kStopWorkersMs);

    // One viewport side in device pixels: the logical length times the
    // device-pixel ratio, rounded half away from zero.
    static int ViewportLength(int logical, qreal dpr);

    // A connection the hub made, as it asked for it.
    struct ConnectionRecord {
        char table;  // 'A', 'B', 'C' or 'S' (standard-input reader); 'R',
                     // 'D', 'T', 'M', 'E' or 'P' for the relays of a
                     // renderer, a document, the parameter model, the model
                     // list, the support editor or the printer client
        QString sender, signal, receiver, member;
        Qt::ConnectionType type;
        bool ok;
    };
    // The wiring between the root, the processor, the renderer, the
    // document and the reader.
    std::vector<ConnectionRecord> Connections() const;

    // Relays the renderer's or the document's prompts, UI commands and
    // command lines as the hub's own (PushPrompt, UICmd, Cmd) by direct
    // connections, so that a line emitted on a worker thread crosses to the
    // window as one pushed there does. AddRender and AddDoc relay what they
    // wire; a renderer made without the hub may be handed over too.
    void Relay(CRenderBase* render);
    void Relay(CDataDoc* doc);
    // The same for the parameter model (prompts and UI commands), the model
    // list and the support editor (UI commands). The hub relays and hands
    // its current view to each of them when it is made, or at once when it
    // exists before the hub.
    void Relay(ParamControl* params);
    void Relay(CModelTree* tree);
    void Relay(CSupModifier* editor);
    // The current document and renderer as accessors that follow them.
    CurrentView View();
    // The printer client's prompts, UI commands and wait requests likewise,
    // and its request for the application's program as the processor's.
    void Relay(PrinterClient* client);
    // The relays made, in order.
    std::vector<ConnectionRecord> Relays() const;

    // False until the first document has been created and initialised.
    std::atomic<bool> m_bDocStarted{false};

signals:
    void signal_docStarted(QString param);
    void signal_Prompt(QString prompt, int nType);
    void signal_UpdateCurSupList();
    void signal_UpdateFilterSupList();
    void signal_uiCmd(QString cmd);
    void signal_uiJsonCmd(QString cmd);
    void signal_Cmd(QString cmd);
    void signal_Wait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt, QString stopCmd);

public slots:
    // Every synchronisation of the view, on the thread that renders it
    // while the GUI thread waits: sizes the view to the window and has the
    // renderer take in the document's geometry. Nothing before Attach.
    void sync(QQuickWindow* wnd);
    void PushPrompt(std::string prompt, int nType = 0);
    void PushPrompt(QString prompt, int nType = 0);
    void UICmd(QString cmd);
    void UIJsonCmd(QString cmd);
    void Cmd(QString cmd);
    void Emit_Wait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt, QString stopCmd);
    void Emit_WaitClose();

public:
    // The hub lives until the process ends; nothing destroys it.
    ~CUIBinder() override;

private:
    explicit CUIBinder(QObject* parent = nullptr);

    void Link(char table, QObject* sender, const char* signal, QObject* receiver, const char* member,
              Qt::ConnectionType type);
    void LinkRelay(char table, QObject* sender, const char* signal, const char* member);
    // Has the parameter model, the model list and the support editor wired
    // (relayed and handed the view) when they are made.
    void WireModels();

    QObject* m_UIRoot = nullptr;
    bool m_bServerStarted = false;
    // Set once Attach has made the renderer and the document (read by the
    // render thread).
    std::atomic<bool> m_bAttached{false};
    std::list<std::unique_ptr<CRenderBase>> m_Renders;
    std::list<CDataDoc> m_Docs;
    std::list<std::unique_ptr<CRenderBase>>::iterator m_CurRenderIt;
    std::list<CDataDoc>::iterator m_CurDocIt;
    CmdProcessor* m_CmdProcessor = nullptr;
    PrinterClient* m_Printer = nullptr;
    // What the printer client reaches of the parameter model.
    std::unique_ptr<PrinterSettingsPort> m_PrinterSettings;
    // What the documents take from the parameter model and the translations.
    std::unique_ptr<CDocContext> m_DocContext;

    mutable std::mutex m_LogMutex;
    std::vector<ConnectionRecord> m_Connections;
    std::vector<ConnectionRecord> m_Relays;

    static CUIBinder* m_Instance;
    static std::mutex m_Mutex;
};
