/*
 * Turns text command lines and key presses into calls of the processor's handler methods. A static
 * table ties a word to its handler, flags and shortcut; InitCmdMap copies the handlers into the
 * map that Dispatch searches, so a line sent before InitCmdMap finds no handler. Dispatch checks
 * the current mode, then the word, then whether the document is busy, and only then runs the
 * handler on the argument text. The mode is just the set of allowed words, swapped by
 * EnterSupMode, EnterPaintMode and LeaveMode. The runner is told of activity and ended workers,
 * and decides when held and script lines go ahead.
 */
#include "commands/CmdProcessor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <cstdio>

#include "commands/BGServer.h"
#include "commands/CmdRunner.h"
#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "commands/CUIBinder.h"
#include "util/PlatformShell.h"
#include "util/cfutility.h"
#include "base/orvassert.h"

namespace {

// The values are bit masks, so names may overlap: "entity" is 3, which is "mesh" 1 plus "layers"
// 2, and "all" is 2147483647, the 31 low bits of an int without its sign bit. The bits 32, 64 and
// 128 have no name of their own here.
const std::map<QString, int> s_GroupFlagNames = {
    {"all", 2147483647}, {"entity", 3}, {"mesh", 1},    {"layers", 2},  {"plat", 4},  {"axis", 8},
    {"sub", 16},         {"sup", 256},  {"suspend", 512}, {"body", 1024}, {"top", 2048},
};

// Qt key and modifier codes the shortcuts use.
constexpr int KEY_E = 69;
constexpr int KEY_O = 79;
constexpr int KEY_P = 80;
constexpr int KEY_DELETE = 0x01000007;
constexpr int MOD_SHIFT = 0x02000000;

// Flags of a command word.
enum : unsigned {
    // The flags combine: "view" carries all three, 1 + 2 + 4 = 7. A row with flags 0, such as
    // "slice", is refused in both modes and while the document is busy.
    kBusyOk = 1u << 0,       // runs while a worker holds the document
    kInSupMode = 1u << 1,    // accepted while the support editor is open
    kInPaintMode = 1u << 2,  // accepted while regions are painted
};

// A key of the 3D view that runs a word: the key, the modifiers that must
// be held and those that must not be (others are not looked at), and the
// argument text. Key 0: no shortcut.
struct Shortcut {
    int key = 0;
    int withMods = 0;
    int withoutMods = 0;
    const char* args = "";
};

// One command word with its handler, its flags and its shortcut.
struct CmdRow {
    const char* word;
    void (CmdProcessor::*handler)(QString);
    unsigned flags = 0;
    Shortcut key = {};
};

// The command table, in the order the words are inserted: each word once.
// Everything the processor knows about a word comes from its row.
const CmdRow s_CmdTable[] = {
    {"machine", &CmdProcessor::SetMachine},
    {"open", &CmdProcessor::OpenFile, 0, {KEY_O}},
    {"save", &CmdProcessor::SaveFile},
    {"purgetower", &CmdProcessor::LoadPurgeTower},
    {"slice", &CmdProcessor::Slice},
    {"preview", &CmdProcessor::Preview},
    {"print", &CmdProcessor::Print},
    {"modelinfo", &CmdProcessor::ModelInfo, kInSupMode},
    {"savetask", &CmdProcessor::SaveTask},
    {"test", &CmdProcessor::Test, kBusyOk},
    {"addsubmodel", &CmdProcessor::AddSubModel},
    {"delsubmodel", &CmdProcessor::DelSubModel},
    {"setsubtype", &CmdProcessor::SetSubModelTypeFlag},
    {"parentid", &CmdProcessor::SetParentID},
    {"setmaster", &CmdProcessor::SetMasterMesh},
    {"rotate", &CmdProcessor::Rotate},
    {"move", &CmdProcessor::Move},
    {"move2", &CmdProcessor::MoveC2},
    {"movemin2", &CmdProcessor::MoveMin2},
    {"scale", &CmdProcessor::Scale},
    {"scale2", &CmdProcessor::Scale2},
    {"scaleall2", &CmdProcessor::ScaleAll2},
    {"mirror", &CmdProcessor::Mirror},
    {"resetmodel", &CmdProcessor::ResetModel},
    {"move2plat", &CmdProcessor::Move2Plat},
    {"undo", &CmdProcessor::Undo, kInPaintMode},
    {"view", &CmdProcessor::View, kBusyOk | kInSupMode | kInPaintMode},
    {"merge", &CmdProcessor::MergeModel},
    {"decomp", &CmdProcessor::DecomposeModel},
    {"dec2color", &CmdProcessor::Decompose2ColorModel},
    {"surf2color", &CmdProcessor::Surf2ColorModel},
    {"pause", &CmdProcessor::Pause},
    {"layout", &CmdProcessor::AutoPlace, 0, {KEY_P, 0, 0, "50"}},
    {"clip", &CmdProcessor::Clip, kBusyOk | kInSupMode | kInPaintMode},
    {"copy", &CmdProcessor::CopyModel},
    {"selall", &CmdProcessor::SelectAllModel},
    {"sel", &CmdProcessor::SelectModels},
    {"selsingle", &CmdProcessor::SelectSingletonEntity},
    {"del", &CmdProcessor::DeleteModel, 0, {KEY_DELETE, 0, MOD_SHIFT}},
    {"delall", &CmdProcessor::DeleteAllModel, 0, {KEY_DELETE, MOD_SHIFT}},
    {"deletePurgeTower", &CmdProcessor::DeletePurgeTower},
    {"exit", &CmdProcessor::ExitApp, kBusyOk},
    {"surface", &CmdProcessor::Surface},
    {"pick", &CmdProcessor::PickThing},
    {"reverse", &CmdProcessor::ReverseSurf},
    {"info", &CmdProcessor::EntityInfo},
    {"autonormal", &CmdProcessor::AutoFixNormal},
    {"paint", &CmdProcessor::PaintModel},
    {"paintend", &CmdProcessor::PaintEnd, kInPaintMode},
    {"imgture", &CmdProcessor::ImageTexture},
    {"_imgprev", &CmdProcessor::ImagePreview},
    {"_imgproc", &CmdProcessor::ImageProcess},
    {"_txt2img", &CmdProcessor::Text2Image},
    {"_voxel", &CmdProcessor::Voxelization},
    {"_snap", &CmdProcessor::SnapScreen},
    {"_snapThumbnail", &CmdProcessor::SnapThumbnail, kBusyOk},
    {"_meshpc", &CmdProcessor::MeshPointCloud},
    {"support", &CmdProcessor::SupportDesign},
    {"togglesup", &CmdProcessor::ToggleSupEnable, kInSupMode, {KEY_E}},
    {"clearsup", &CmdProcessor::ClearSupport, kInSupMode},
    {"exitsup", &CmdProcessor::ExitSup, kInSupMode},
    {"hide", &CmdProcessor::HideGroup},
    {"setflag", &CmdProcessor::SetGroupFlagBit, kInSupMode | kInPaintMode},
    {"clearp", &CmdProcessor::ClearPrompt, kBusyOk},
    {"showplane", &CmdProcessor::ShowPlane},
    {"cfglink", &CmdProcessor::ConfigLink},
    {"subcfgrange", &CmdProcessor::SubConfigRange},
    {"addsubcfg", &CmdProcessor::AddSubConfig},
    {"delsubcfg", &CmdProcessor::DelSubConfig},
    {"tove", &CmdProcessor::Tove, kBusyOk},
    {"ui", &CmdProcessor::UICmd, kBusyOk},
    {"fmds", &CmdProcessor::UserFmdS},
    {"fmdd", &CmdProcessor::UserFmdD},
    {"pathcolor", &CmdProcessor::PathColor},
    {"repaint", &CmdProcessor::Repaint, kBusyOk},
    {"cancel", &CmdProcessor::CancelOp, kBusyOk},
    {"clearfolder", &CmdProcessor::ClearFolder},
    {"openfolder", &CmdProcessor::OpenFolder, kBusyOk},
    {"loadcali", &CmdProcessor::LoadCali},
    {"serv_setmat", &CmdProcessor::Server_SetMat, kBusyOk},
    {"serv_setdia", &CmdProcessor::Server_SetDia, kBusyOk},
    {"serv_getprinter", &CmdProcessor::Server_Getprinters, kBusyOk},
    {"serv_searchprinter", &CmdProcessor::Server_Searchprinters, kBusyOk},
    {"serv_print", &CmdProcessor::Server_Print},
    {"serv_setcurdev", &CmdProcessor::Server_SetCurDevice, kBusyOk},
    {"serv_contusbdev", &CmdProcessor::Server_ConnectUsbDevice, kBusyOk},
    {"serv_contnetdev", &CmdProcessor::Server_ConnectNetDevice, kBusyOk},
    {"serv_contserialdev", &CmdProcessor::Server_ConnectSerialDevice, kBusyOk},
    {"serv_getcurprinterinfo", &CmdProcessor::Server_GetCurDeviceInfo, kBusyOk},
    {"tove_print", &CmdProcessor::Tove_Print},
};
// Adding or removing a row means changing this number too. It counts rows only; a word entered
// twice is caught by the assertions in FindRow and InitCmdMap.
static_assert(sizeof(s_CmdTable) / sizeof(s_CmdTable[0]) == 90, "the command table holds 90 words");

// The row of a word, null for a word the table lacks.
const CmdRow* FindRow(const QString& word)
{
    // Built on the first call and kept. The pointers stay valid because they point into the static
    // table, not at copies of its rows.
    static const std::map<QString, const CmdRow*> index = [] {
        std::map<QString, const CmdRow*> m;
        for (const CmdRow& row : s_CmdTable) {
            // emplace leaves an existing entry alone and returns false for it, so a duplicate word
            // would keep its first row. The insertion stands outside the assertion, so it does not
            // depend on how that macro expands.
            const bool wordIsNew = m.emplace(QString::fromLatin1(row.word), &row).second;
            ORV_ASSERT(wordIsNew);
        }
        return m;
    }();
    const auto it = index.find(word);
    return it == index.end() ? nullptr : it->second;
}

// The words whose rows carry the flag, and the empty word (a blank line
// passes every mode, to be refused as a line without a word).
std::set<QString> WordsWith(unsigned flag)
{
    // The set begins with one member and so is never empty, whatever the flag. That matters
    // because IsCmdAllowed reads an empty allowed set as no restriction at all.
    std::set<QString> words = {QString()};
    for (const CmdRow& row : s_CmdTable)
        if (row.flags & flag)
            words.insert(QString::fromLatin1(row.word));
    return words;
}

// These two sets are filled during static initialisation by reading the table, so they have to
// stay below it in this file: objects of one source file are initialised in the order of their
// definitions.
const std::set<QString> s_SupModeCmds = WordsWith(kInSupMode);
const std::set<QString> s_PaintModeCmds = WordsWith(kInPaintMode);

// The row whose shortcut the key and modifiers press, null when none.
const CmdRow* ShortcutRow(int key, int modifiers)
{
    for (const CmdRow& row : s_CmdTable) {
        const Shortcut& k = row.key;
        // The first row that fits wins. Delete alone fits "del"; with Shift held, "del" is ruled
        // out by its withoutMods and "delall" fits. Ctrl+Shift+Delete also gives "delall", since
        // Ctrl is in neither mask.
        if (k.key != 0 && k.key == key && (modifiers & k.withMods) == k.withMods && !(modifiers & k.withoutMods))
            return &row;
    }
    return nullptr;
}

// The renderer's pick-orient switch, reached through its meta-object so
// that renderers without one (a renderer for tests, say) are left alone.
bool IsPickingOrient(QObject* render)
{
    // indexOfMethod gives -1 for a method the meta-object does not list, and it compares
    // normalised signatures, so the text must be written without extra spaces.
    if (!render || render->metaObject()->indexOfMethod("IsPickingOrient()") < 0)
        return false;
    bool on = false;
    // The connection has to be direct: the return value is needed on the next line, and a queued
    // call cannot deliver one. If the call fails, the result stays false.
    QMetaObject::invokeMethod(render, "IsPickingOrient", Qt::DirectConnection, Q_RETURN_ARG(bool, on));
    return on;
}

}  // namespace

CmdProcessor::CmdProcessor(QObject* parent) : QObject(parent), m_pShell(new PlatformShell)
{
    m_pRunner = new CmdRunner(*this);
}

// Defaulted here rather than in the header, because the unique_ptr member needs the complete
// PlatformShell type to delete it and the header only declares that class.
CmdProcessor::~CmdProcessor() = default;

const std::set<QString>& CmdProcessor::SupModeCmds()
{
    return s_SupModeCmds;
}

const std::set<QString>& CmdProcessor::PaintModeCmds()
{
    return s_PaintModeCmds;
}

const std::map<QString, int>& CmdProcessor::GroupFlagNames()
{
    return s_GroupFlagNames;
}

bool CmdProcessor::IsBusyAllowed(const QString& word)
{
    // The answer comes from the static table, not from the handler map, so a word whose handler
    // was replaced through SetCmdHandler keeps its busy flag.
    const CmdRow* row = FindRow(word);
    return row && (row->flags & kBusyOk);
}

void CmdProcessor::SetShell(std::unique_ptr<PlatformShell> shell)
{
    ORV_ASSERT(shell);
    // The previous shell is destroyed here, so a pointer taken from Shell() earlier must not be
    // used afterwards.
    m_pShell = std::move(shell);
}

CDataDoc* CmdProcessor::CurDoc()
{
    CUIBinder* hub = CUIBinder::Instance();
    // Tests the started flag before asking the hub for a document, so callers get null until the
    // first document is initialised and must check for it. CurRender follows the same flag.
    return hub->m_bDocStarted ? hub->CurDoc() : nullptr;
}

CRenderBase* CmdProcessor::CurRender()
{
    CUIBinder* hub = CUIBinder::Instance();
    return hub->m_bDocStarted ? hub->CurRender() : nullptr;
}

void CmdProcessor::InitCmdMap()
{
    // The map must still be empty, so SetCmdHandler may be called only after this method, to
    // replace or extend what it filled in.
    ORV_ASSERT(m_CmdSignalMap.empty());
    for (const CmdRow& row : s_CmdTable) {
        const auto handler = row.handler;
        ORV_ASSERT(handler);
        // The lambda holds a copy of the member pointer, not a reference to the loop's row. It
        // captures this, which is sound as long as the handler is not kept beyond the processor's
        // life.
        const bool wordIsNew =
            m_CmdSignalMap.emplace(QString::fromLatin1(row.word), [this, handler](const QString& args) {
                (this->*handler)(args);
            }).second;
        ORV_ASSERT(wordIsNew);
    }
    EmitCmdList();
}

void CmdProcessor::SetCmdHandler(const QString& word, Handler handler)
{
    // A word that is not in the static table can be run this way, but it has no flags: it is
    // refused while the document is busy and in both modes. An empty handler makes Dispatch treat
    // the word as unknown, although HasCmd still reports it. The word list is not emitted again.
    m_CmdSignalMap[word] = std::move(handler);
}

bool CmdProcessor::HasCmd(const QString& word) const
{
    return m_CmdSignalMap.count(word) > 0;
}

QStringList CmdProcessor::CmdWords() const
{
    QStringList words;
    for (const auto& entry : m_CmdSignalMap)
        words.append(entry.first);
    return words;
}

void CmdProcessor::EmitCmdList()
{
    // The map is ordered by QString's operator<, the ordinal order of the
    // UTF-16 code units.
    QStringList words;
    // Words starting with "_" are only left out of the announced list; Dispatch runs them like
    // others. With the table as it stands the text begins
    // "addsubcfg;addsubmodel;autonormal;cancel".
    for (const auto& entry : m_CmdSignalMap)
        if (!entry.first.startsWith(QLatin1Char('_')))
            words.append(entry.first);
    emit cmdList(words.join(QLatin1Char(';')));
}

void CmdProcessor::EnterSupMode()
{
    // The set is replaced, not added to, so modes do not nest: entering one mode from the other
    // drops the first, and LeaveMode then goes back to no restriction.
    m_AllowedCmds = s_SupModeCmds;
    m_BlockedCmds.clear();
}

void CmdProcessor::EnterPaintMode()
{
    m_AllowedCmds = s_PaintModeCmds;
    m_BlockedCmds.clear();
}

void CmdProcessor::LeaveMode()
{
    m_AllowedCmds.clear();
    m_BlockedCmds.clear();
}

bool CmdProcessor::IsCmdAllowed(const QString& word) const
{
    // An empty allowed set means every word passes this test. In support mode "slice" fails it,
    // while "view" passes in both modes. The blocked set is consulted second and can still refuse
    // an allowed word.
    if (!m_AllowedCmds.empty() && !m_AllowedCmds.count(word))
        return false;
    return !m_BlockedCmds.count(word);
}

void CmdProcessor::RefuseArg(const QString& word, const QString& reason)
{
    const QString text = word + QStringLiteral(": ") + reason;
    LogLine(QStringLiteral("Command refused: ") + text);
    CUIBinder::Instance()->PushPrompt(text, 1);
}

void CmdProcessor::RefuseLine(const QString& word, const QString& reason)
{
    LogLine(QStringLiteral("Command refused: ") + word + QStringLiteral(": ") + reason);
}

void CmdProcessor::RefuseWithBox(const QString& word, const QString& reason, const QString& what)
{
    LogLine(QStringLiteral("Command refused: ") + word + QStringLiteral(": ") + reason);
    CUIBinder::Instance()->PushPrompt(what + QStringLiteral(" refused: ") + reason, 3);
}

// Held lines are released only at depth 0, when no handler is running. A line that a handler sends
// through here belongs to that handler's work, and letting held lines in first would run them in
// the middle of it.
void CmdProcessor::ProcessCmd(QString cmdStr)
{
    // A new arrival comes after the program's own lines held before it.
    if (m_nDepth == 0) m_pRunner->RunFreedOwnLines();
    // Passing false keeps refusals for the mode or for an unknown word silent; only the busy
    // refusal is still reported.
    Dispatch(cmdStr, false);
}

void CmdProcessor::ProcessOwnCmd(QString cmdStr)
{
    // The view selects the print task a build hands it while that build is
    // still writing its files: the line waits for the build instead of
    // being refused.
    if (m_pRunner->HoldOwnLine(cmdStr)) return;
    Dispatch(cmdStr, false);
}

void CmdProcessor::ProcessScriptCmd(QString cmdStr)
{
    m_pRunner->ScriptLine(cmdStr);
}

void CmdProcessor::NoteMessageBox(const QString& text)
{
    m_pRunner->NoteMessageBox(text);
}

void CmdProcessor::LogLine(const QString& line)
{
    // Standard error is the program's log: standard output carries other
    // lines (std::cout is silenced once the document exists, printf is
    // not). Line breaks in the text would split the line.
    QString one = line;
    // Each character is replaced singly, so a "\r\n" pair becomes two blanks.
    one.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    one.replace(QChar(0), QLatin1Char(' '));
    // The line end is part of the same buffer, so text and line end go out in one write. The flush
    // after it lets a program reading the log see the line at once.
    const QByteArray bytes = one.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void CmdProcessor::NoteWarning(QString text)
{
    LogLine(QStringLiteral("Warning: ") + text);
}

void CmdProcessor::WorkerEnded(std::atomic<int>& count)
{
    // The counter is captured by reference and must outlive the queued call, as the processor's
    // own two counters do; Qt drops the call if the processor is destroyed first. The count goes
    // down before the runner is told, so that the runner already sees the new value when it looks
    // for lines to release.
    QMetaObject::invokeMethod(
        this,
        [this, &count] {
            --count;
            m_pRunner->WorkerEnded();
        },
        Qt::QueuedConnection);
}

void CmdProcessor::Dispatch(const QString& cmdStr, bool scriptLine)
{
    m_pRunner->CountActivity();
    // Both parts are read by index below, so the split must give two entries even for a line
    // without a space. "layout 50" gives the word "layout" and the argument "50".
    const QStringList parts = SplitAtFirstSpace(cmdStr);
    const QString& word = parts.at(0);
    // The mode is tested before the word is looked up, so in support mode a misspelt word is
    // logged as not accepted rather than as unknown.
    if (!IsCmdAllowed(word)) {
        // A script driving the window learns that its line did nothing.
        if (scriptLine) {
            // No separate mode variable exists; the mode is recognised by comparing the allowed
            // set with the two fixed sets.
            const bool sup = m_AllowedCmds == s_SupModeCmds;
            const bool paint = m_AllowedCmds == s_PaintModeCmds;
            LogLine(QStringLiteral("Command refused: ") + word +
                    (sup     ? QStringLiteral(": not accepted while the support editor is open")
                     : paint ? QStringLiteral(": not accepted while regions are painted")
                             : QStringLiteral(": not accepted now")));
        }
        return;
    }
    const auto it = m_CmdSignalMap.find(word);
    if (it == m_CmdSignalMap.end() || !it->second) {
        if (scriptLine)
            LogLine(QStringLiteral("Command refused: ") + word +
                    (word.isEmpty() ? QStringLiteral(": the line holds no command word")
                                    : QStringLiteral(": unknown command word")));
        return;
    }
    CDataDoc* doc = CurDoc();
    // Before a document exists this test is skipped. Unlike the two refusals above, this one is
    // reported whatever the line's source: "slice" during a build is refused with a prompt, while
    // "cancel" goes on to its handler.
    if (doc && doc->IsBusy() && !IsBusyAllowed(word)) {
        RefuseArg(word, QStringLiteral("the document is busy"));
        return;
    }
    // A line that gets this far ends the pick-orient mode before its handler runs; a refused line
    // has already returned and leaves the mode on.
    CRenderBase* render = CurRender();
    if (IsPickingOrient(render))
        QMetaObject::invokeMethod(render, "EnterPickOrientMode", Qt::DirectConnection, Q_ARG(bool, false));
    // The handler may replace its own table entry: run a copy.
    const Handler handler = it->second;
    // A counter and not a flag, because handlers can nest: a handler that sends another line
    // through ProcessCmd raises it to 2, and it must not read 0 until the outermost handler
    // returns.
    ++m_nDepth;
    handler(parts.at(1));
    --m_nDepth;
}

void CmdProcessor::keyPressed(int key, int modifiers)
{
    if (const CmdRow* row = ShortcutRow(key, modifiers)) {
        const QString word = QString::fromLatin1(row->word);
        // P becomes "layout 50", and E becomes "togglesup" with no trailing space. The line is
        // subject to the mode and busy checks like a typed one. A shortcut refused there is still
        // used up: while regions are painted, E neither toggles supports nor reaches the renderer.
        ProcessCmd(*row->key.args ? word + QLatin1Char(' ') + QLatin1String(row->key.args) : word);
    } else {
        CRenderBase* render = CurRender();
        if (render && render->metaObject()->indexOfMethod("keyPressEvent(int,int)") >= 0)
            QMetaObject::invokeMethod(render, "keyPressEvent", Qt::DirectConnection, Q_ARG(int, key),
                                      Q_ARG(int, modifiers));
    }
    // Sent after both branches, even when the command was refused or no renderer took the key.
    emit signal_UpdateDataRender();
}

int CmdProcessor::GetAxis(const QString& word)
{
    // Only the listed spellings count, so mixed case such as "All" or "cX" gives -1. Callers must
    // test for -1 before using the result as an index.
    static const std::map<QString, int> axes = {
        {"x", 0},  {"X", 0},  {"y", 1},  {"Y", 1},  {"z", 2},  {"Z", 2},   {"a", 3},   {"A", 3},
        {"all", 3}, {"ALL", 3}, {"cx", 4}, {"CX", 4}, {"cy", 5}, {"CY", 5}, {"cz", 6}, {"CZ", 6},
    };
    const auto it = axes.find(word);
    return it == axes.end() ? -1 : it->second;
}

bool CmdProcessor::IsSetAxis(const QString& args)
{
    const QStringList tokens = Str2StrList(args);
    // The size test comes first, so an argument with fewer than two tokens gives false without
    // at(1) being reached.
    return tokens.size() >= 2 && tokens.at(1) == QLatin1String("setaxis");
}

void CmdProcessor::UpdateModelTree()
{
    // Goes to the window as a UI command through the hub, not through Dispatch, so neither the
    // mode nor a busy document holds it back.
    CUIBinder::Instance()->UICmd(QStringLiteral("modeltree update"));
}

void CmdProcessor::UpdateDataRender()
{
    emit signal_UpdateDataRender();
}

