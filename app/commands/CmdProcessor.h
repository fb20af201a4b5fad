// The command processor: runs the text command lines that the QML, the
// document, the renderer, standard input and the operating system send.
//
// A line is a command word, a space and an argument text that the word's
// handler parses itself. Every word stands once in the command table of
// CmdProcessor.cpp, with its handler, the modes that accept it, whether it
// runs while the document is busy and its key in the 3D view. The handlers
// are filled in once, when the QML root window is attached; while the
// support editor or the region painter is open only the words of that mode
// are accepted. Lines come in by three entries, one a source: the user's
// (ProcessCmd), those of the command file and standard input
// (ProcessScriptCmd) and the program's own (ProcessOwnCmd); the runner
// (CmdRunner) makes the last two wait for what they must.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector3D>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CDataDoc;
class CDataRender;
class CmdRunner;
class CRenderBase;
class PlatformShell;
class PrinterClient;

class CmdProcessor : public QObject {
    Q_OBJECT
public:
    typedef std::function<void(const QString& args)> Handler;

    explicit CmdProcessor(QObject* parent = nullptr);
    ~CmdProcessor() override;

    // Fills the command table (which must be empty) and emits cmdList with
    // every word not beginning with "_", in ordinal order, joined by ";".
    void InitCmdMap();
    // Adds or replaces the handler of a command word.
    void SetCmdHandler(const QString& word, Handler handler);
    bool HasCmd(const QString& word) const;
    // Every word of the table, in ordinal order.
    QStringList CmdWords() const;

    // Axis words of the transform and clip commands: x 0, y 1, z 2, a/all 3,
    // cx 4, cy 5, cz 6 (each in lower or upper case); anything else -1.
    static int GetAxis(const QString& word);
    // The argument's second token is "setaxis" (a handle choice, not a
    // transform).
    static bool IsSetAxis(const QString& args);

    // Modes: the support editor and the region painter accept only their
    // own words; leaving either accepts every word again.
    static const std::set<QString>& SupModeCmds();
    static const std::set<QString>& PaintModeCmds();
    // Entity-group names -> masks of the renderer's kind bits.
    static const std::map<QString, int>& GroupFlagNames();
    void EnterSupMode();
    void EnterPaintMode();
    void LeaveMode();
    const std::set<QString>& AllowedCmds() const { return m_AllowedCmds; }
    // Whether the word passes the current mode.
    bool IsCmdAllowed(const QString& word) const;

    // Whether the word still runs while the document is busy with a worker
    // (words the command table lacks do not).
    static bool IsBusyAllowed(const QString& word);

    // The hub's current document and renderer; null before they exist.
    CDataDoc* CurDoc();
    CRenderBase* CurRender();
    CDataDoc* GetCurDoc() { return CurDoc(); }

    // The desktop stand-in used by the folder and program commands.
    PlatformShell* Shell() { return m_pShell.get(); }
    void SetShell(std::unique_ptr<PlatformShell> shell);

    // A handler refuses its argument: nothing changes, and one prompt the
    // user does not see names the word and the reason. The same text goes
    // to standard error as "Command refused: WORD: REASON", so a program
    // driving the window through its command file can tell a refused
    // command from one still running.
    void RefuseArg(const QString& word, const QString& reason);
    // A line whose arguments cannot be read at all (a typo: no value, an
    // unknown axis, a word where a number belongs): only the log line
    // "Command refused: WORD: REASON", as for a word the program does not
    // know; no prompt.
    static void RefuseLine(const QString& word, const QString& reason);
    // A line that asks for what cannot be done, which a panel of the
    // window may have sent as well (a scale to a size no model can have):
    // the log line "Command refused: WORD: REASON" and a message box
    // "WHAT refused: REASON" (what: "Scale", say).
    static void RefuseWithBox(const QString& word, const QString& reason, const QString& what);

    // ---- lines of the command file and of standard input
    // A message box (a prompt of level 3) is being shown; called from any
    // thread. While a line of the command file or standard input is being
    // handled (until it has had its effect, see ProcessScriptCmd) standard
    // error gets "Message box: WORD: TEXT", WORD being that line's.
    void NoteMessageBox(const QString& text);
    // Runs one line now, whatever its source: splits it at the first space
    // and runs the word's handler with the rest; refused words and words
    // without a handler have no effect (fromScript: a line of the command
    // file or standard input, whose refusals are lines of the log).
    void Dispatch(const QString& cmdStr, bool fromScript);
    // A line of the program's log (standard error), which a script driving
    // the window reads: line breaks and NULs in it become blanks.
    static void LogLine(const QString& line);

    // The client of the printer-connection application that the printer
    // words and print jobs go to (not owned; may be null: they do nothing).
    void SetPrinterClient(PrinterClient* client) { m_pPrinter = client; }
    PrinterClient* Printer() const { return m_pPrinter; }

    // ---- model editing and view helpers
    // The current renderer when it is the view's renderer; null otherwise.
    CDataRender* CurDataRender();
    // A renderer transform: value, entity IDs (empty: the handled ones) and
    // whether the document refreshes their boxes afterwards.
    typedef void (CDataRender::*TransFunc)(QVector3D, std::vector<int>, bool);
    // Runs "axis value" through the transform; whether it was applied. A
    // line it cannot read (no value, an unknown axis, a value that is not a
    // number) changes nothing and is logged as refused under word, the
    // command word that brought it.
    bool TransformEntity(QString param, TransFunc func, const QString& word);
    // Whether the transform func with the vector v (from value) may go
    // ahead: a scale by a factor of 0, to a size of 0 or less, or one that
    // would shrink a model below CDataRender::kMinScaledSize or grow it
    // above kMaxScaledSize on an axis is refused with a message box (see
    // RefuseWithBox). Other transforms always may.
    bool ScaleCanBeDone(CDataRender* render, TransFunc func, const QString& word, double value, const QVector3D& v);

    // ---- print road
    // Pause between the end of a build and closing its wait dialog (none:
    // the wait closes when the build ends).
    int m_nBuildPauseMs = 0;
    // Build workers running (taken before the worker starts, given back on
    // the window's thread once it has ended: see WorkerEnded).
    std::atomic<int> m_nBuildWorkers{0};
    // Support-design workers running (likewise).
    std::atomic<int> m_nSupWorkers{0};
    bool WorkersRunning() const { return m_nBuildWorkers > 0 || m_nSupWorkers > 0; }
    // Called by a worker as the last thing it does: the count goes down on
    // the window's thread, where the lines waiting for the worker hear of
    // it.
    void WorkerEnded(std::atomic<int>& count);
    // Parent and sub-model type of sub-models opened with the kind
    // "submodel".
    int m_nParentID = -1;
    int m_nSubType = 0;

signals:
    void cmdList(QString cmds);
    void openWithFilter(QString filter, QString fileType);
    void saveWithFilter(QString filter, QString fileType);
    void signal_add2RecentFiles(QString path);
    void signal_UpdateDataRender();

public slots:
    // A line of the user's (the window's command signals, its keys, the
    // files it is given to open) or one a handler runs: it runs at once
    // (see Dispatch), after the program's own lines held before it.
    void ProcessCmd(QString cmdStr);
    // A line of the program's own (the hub's queued lines): while a worker
    // holds the document it is held instead of refused, and held lines run
    // in the order they came as soon as the document is free; a word that
    // runs while the document is busy is never held.
    void ProcessOwnCmd(QString cmdStr);
    // A line of the command file or of standard input: it acts on what the
    // lines before it did. It runs once the line before it has had its
    // effect: the view has taken in what that line handed it, the command
    // lines that followed from it (the view's selection of an opened model,
    // say) have run, the builds and support designs running then have
    // ended, and the preview pictures asked for meanwhile (a saved G-code
    // file's) are in their files, with the message boxes that follow them.
    // Only a word that runs while the document is busy ("cancel", "exit")
    // goes ahead of a running build, never of a picture: "exit" after
    // "slice" ends the program and the slice with it. A word that is not
    // run (no such word, a line without a word, or not accepted in the
    // current mode) leaves a line "Command refused: WORD: REASON" on
    // standard error.
    void ProcessScriptCmd(QString cmdStr);
    // A warning the window's bar shows from now on: standard error gets
    // "Warning: " and its text, whatever brought it, so that a script
    // driving the window reads what the bar shows.
    void NoteWarning(QString text);
    void keyPressed(int key, int modifiers);
    void SetOrient(int nEntityID, int nElementID);
    // "setflag" of the group-colour bit on the selected records with the
    // given operation, then a repaint.
    void ShowGroup(QString op);
    void UpdateModelTree();
    void UpdateDataRender();

    // ---- handlers, one per command word
    // files and program
    void SetMachine(QString args);
    void OpenFile(QString args);
    void SaveFile(QString args);
    void LoadPurgeTower(QString args);
    void SaveTask(QString args);
    void Test(QString args);
    void ExitApp(QString args);
    void UICmd(QString args);
    void Repaint(QString args);
    // what "open" and "save" do with a kind and a file URL, and saving the
    // single handled entity (asking for a file when the path is empty)
    void OpenFileAsType(QString url, QString kind);
    void PlaceOnPlatformIfBeside(int nEntityID);
    // Brings a model opened beside the platform onto it, unless something
    // placed it since it was opened.
    void PlaceAwaited(CDataDoc* doc, int nEntityID);
    void SaveFileAsType(QString url, QString kind);
    void SaveCurModel(QString path);
    // folders, calibration and material files
    void ClearFolder(QString args);
    void OpenFolder(QString args);
    void LoadCali(QString args);
    void UserFmdS(QString args);
    void UserFmdD(QString args);
    // model editing
    void ModelInfo(QString args);
    void AddSubModel(QString args);
    void DelSubModel(QString args);
    void SetSubModelTypeFlag(QString args);
    void SetParentID(QString args);
    void SetMasterMesh(QString args);
    void Rotate(QString args);
    void Move(QString args);
    void MoveC2(QString args);
    void MoveMin2(QString args);
    void Scale(QString args);
    void Scale2(QString args);
    void ScaleAll2(QString args);
    void Mirror(QString args);
    void ResetModel(QString args);
    void Move2Plat(QString args);
    void Undo(QString args);
    void MergeModel(QString args);
    void DecomposeModel(QString args);
    void Decompose2ColorModel(QString args);
    void Surf2ColorModel(QString args);
    void Pause(QString args);
    void AutoPlace(QString args);
    void CopyModel(QString args);
    void DeleteModel(QString args);
    void DeleteAllModel(QString args);
    void DeletePurgeTower(QString args);
    void EntityInfo(QString args);
    void ConfigLink(QString args);
    void SubConfigRange(QString args);
    void AddSubConfig(QString args);
    void DelSubConfig(QString args);
    // view, selection and clip
    void View(QString args);
    void Clip(QString args);
    void SelectAllModel(QString args);
    void SelectModels(QString args);
    void SelectSingletonEntity(QString args);
    void HideGroup(QString args);
    void SetGroupFlagBit(QString args);
    void ClearPrompt(QString args);
    void ShowPlane(QString args);
    void PathColor(QString args);
    // surfaces, painting, images and supports
    void Surface(QString args);
    void PickThing(QString args);
    void ReverseSurf(QString args);
    void AutoFixNormal(QString args);
    void PaintModel(QString args);
    void PaintEnd(QString args);
    void ImageTexture(QString args);
    void ImagePreview(QString args);
    void ImageProcess(QString args);
    void Text2Image(QString args);
    void Voxelization(QString args);
    void SnapScreen(QString args);
    void SnapThumbnail(QString args);
    void MeshPointCloud(QString args);
    void SupportDesign(QString args);
    void ToggleSupEnable(QString args);
    void ClearSupport(QString args);
    void ExitSup(QString args);
    // slicing, printing and the printer-connection application
    void Slice(QString args);
    void Preview(QString args);
    void Print(QString args);
    void CancelOp(QString args);
    void Tove(QString args);
    void Tove_Print(QString args);
    void Server_SetMat(QString args);
    void Server_SetDia(QString args);
    void Server_Getprinters(QString args);
    void Server_Searchprinters(QString args);
    void Server_Print(QString args);
    void Server_SetCurDevice(QString args);
    void Server_ConnectUsbDevice(QString args);
    void Server_ConnectNetDevice(QString args);
    void Server_ConnectSerialDevice(QString args);
    void Server_GetCurDeviceInfo(QString args);

    // ---- print road
    // Starts a build worker; "mode entity save auto-print copies".
    void BuildPath(QString args);
    // A picture asked of the renderer for that file has ended (result < 0:
    // failed, for the reason given): the print jobs and the line waiting
    // for it go on.
    void ThumbnailDone(QString path, int result, QString reason = QString());
    // The line waiting for that picture gave it up: it ends as failed for
    // the reason, and the document reports the save that waited for it.
    void PictureGivenUp(const QString& path, const QString& reason);

private:
    void EmitCmdList();
    // Looks a scope word and key up in the parameter model's folder maps;
    // "" (after a refusal prompt) for a refused scope, key or folder.
    QString NamedFolder(const QString& word, const QString& args);

    std::map<QString, Handler> m_CmdSignalMap;
    std::set<QString> m_AllowedCmds;
    std::set<QString> m_BlockedCmds;
    std::unique_ptr<PlatformShell> m_pShell;

    // ---- print road
    // Passes the renderer's thumbnail notices and the window's frames on
    // to the printer client's waiting jobs.
    void WatchThumbnails();
public:
    // Hears the current renderer's pictures asked for and ended. The hub
    // links it once the document has heard the renderer.
    void LinkThumbnailSignal();

private:
    std::vector<int> CurMasterMeshes();
    // ---- support design
    // No single current master model for the support design: code -7203,
    // the editor closed and the wait dialog with it.
    void NoSupportModel();

    PrinterClient* m_pPrinter = nullptr;
    // The renderer whose picture signals are heard.
    CRenderBase* m_pThumbSignalsOf = nullptr;

    // ---- placement
    // Models opened beside the platform whose placement onto it is still
    // to come (see PlaceOnPlatformIfBeside).
    std::set<int> m_AwaitingPlace;

    // Lines of the command file and the program's own held lines.
    CmdRunner* m_pRunner = nullptr;
    // Handlers running: a line a handler runs is not a new arrival.
    int m_nDepth = 0;
};
