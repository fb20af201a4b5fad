#include "commands/CmdProcessor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include "commands/BGServer.h"
#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "commands/CUIBinder.h"
#include "shell/PlatformShell.h"
#include "util/cfutility.h"
#include "base/orvassert.h"

namespace {

const std::set<QString> s_SupModeCmds = {"modelinfo", "view", "clip", "setflag", "togglesup", "clearsup", "exitsup",
                                         ""};
const std::set<QString> s_PaintModeCmds = {"paintend", "view", "clip", "setflag", "undo", ""};
const std::map<QString, int> s_GroupFlagNames = {
    {"all", 2147483647}, {"entity", 3}, {"mesh", 1},    {"layers", 2},  {"plat", 4},  {"axis", 8},
    {"sub", 16},         {"sup", 256},  {"suspend", 512}, {"body", 1024}, {"top", 2048},
};

// Words that may run while a worker holds the document.
const std::set<QString> s_BusyCmds = {"cancel", "exit", "repaint", "ui",   "clearp", "view",
                                      "clip",   "openfolder", "test", "tove", "_snapThumbnail"};

// Qt key and modifier codes the shortcuts use.
constexpr int KEY_E = 69;
constexpr int KEY_O = 79;
constexpr int KEY_P = 80;
constexpr int KEY_DELETE = 0x01000007;
constexpr int MOD_SHIFT = 0x02000000;

// The renderer's pick-orient switch, reached through its meta-object so
// that renderers without one (a renderer for tests, say) are left alone.
bool IsPickingOrient(QObject* render)
{
    if (!render || render->metaObject()->indexOfMethod("IsPickingOrient()") < 0)
        return false;
    bool on = false;
    QMetaObject::invokeMethod(render, "IsPickingOrient", Qt::DirectConnection, Q_RETURN_ARG(bool, on));
    return on;
}

}  // namespace

CmdProcessor::CmdProcessor(QObject* parent) : QObject(parent), m_pShell(new PlatformShell) {}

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
    if (s_BusyCmds.count(word))
        return true;
    return word.startsWith(QLatin1String("serv_")) && word != QLatin1String("serv_print");
}

void CmdProcessor::SetShell(std::unique_ptr<PlatformShell> shell)
{
    ORV_ASSERT(shell);
    m_pShell = std::move(shell);
}

CDataDoc* CmdProcessor::CurDoc()
{
    CUIBinder* hub = CUIBinder::Instance();
    return hub->m_bDocStarted ? hub->CurDoc() : nullptr;
}

CRenderBase* CmdProcessor::CurRender()
{
    CUIBinder* hub = CUIBinder::Instance();
    return hub->m_bDocStarted ? hub->CurRender() : nullptr;
}

bool CmdProcessor::SetCurPrinter(QString sn)
{
    for (const QVariant& v : m_PrinterList) {
        QVariantMap p = v.toMap();
        if (p.value("sn").toString() == sn) {
            m_CurPrinterInfo = p;
            return true;
        }
    }
    return false;
}

void CmdProcessor::AddCmd(const char* word, Slot slot)
{
    m_CmdSignalMap[QString::fromLatin1(word)] = [this, slot](const QString& args) { (this->*slot)(args); };
}

void CmdProcessor::InitCmdMap()
{
    ORV_ASSERT(m_CmdSignalMap.empty());
    AddCmd("machine", &CmdProcessor::SetMachine);
    AddCmd("open", &CmdProcessor::OpenFile);
    AddCmd("save", &CmdProcessor::SaveFile);
    AddCmd("purgetower", &CmdProcessor::LoadPurgeTower);
    AddCmd("slice", &CmdProcessor::Slice);
    AddCmd("preview", &CmdProcessor::Preview);
    AddCmd("print", &CmdProcessor::Print);
    AddCmd("modelinfo", &CmdProcessor::ModelInfo);
    AddCmd("savetask", &CmdProcessor::SaveTask);
    AddCmd("test", &CmdProcessor::Test);
    AddCmd("addsubmodel", &CmdProcessor::AddSubModel);
    AddCmd("delsubmodel", &CmdProcessor::DelSubModel);
    AddCmd("setsubtype", &CmdProcessor::SetSubModelTypeFlag);
    AddCmd("parentid", &CmdProcessor::SetParentID);
    AddCmd("setmaster", &CmdProcessor::SetMasterMesh);
    AddCmd("rotate", &CmdProcessor::Rotate);
    AddCmd("move", &CmdProcessor::Move);
    AddCmd("move2", &CmdProcessor::MoveC2);
    AddCmd("movemin2", &CmdProcessor::MoveMin2);
    AddCmd("scale", &CmdProcessor::Scale);
    AddCmd("scale2", &CmdProcessor::Scale2);
    AddCmd("scaleall2", &CmdProcessor::ScaleAll2);
    AddCmd("mirror", &CmdProcessor::Mirror);
    AddCmd("resetmodel", &CmdProcessor::ResetModel);
    AddCmd("move2plat", &CmdProcessor::Move2Plat);
    AddCmd("undo", &CmdProcessor::Undo);
    AddCmd("view", &CmdProcessor::View);
    AddCmd("merge", &CmdProcessor::MergeModel);
    AddCmd("decomp", &CmdProcessor::DecomposeModel);
    AddCmd("dec2color", &CmdProcessor::Decompose2ColorModel);
    AddCmd("surf2color", &CmdProcessor::Surf2ColorModel);
    AddCmd("pause", &CmdProcessor::Pause);
    AddCmd("layout", &CmdProcessor::AutoPlace);
    AddCmd("clip", &CmdProcessor::Clip);
    AddCmd("copy", &CmdProcessor::CopyModel);
    AddCmd("selall", &CmdProcessor::SelectAllModel);
    AddCmd("sel", &CmdProcessor::SelectModels);
    AddCmd("selsingle", &CmdProcessor::SelectSingletonEntity);
    AddCmd("del", &CmdProcessor::DeleteModel);
    AddCmd("delall", &CmdProcessor::DeleteAllModel);
    AddCmd("deletePurgeTower", &CmdProcessor::DeletePurgeTower);
    AddCmd("exit", &CmdProcessor::ExitApp);
    AddCmd("surface", &CmdProcessor::Surface);
    AddCmd("pick", &CmdProcessor::PickThing);
    AddCmd("reverse", &CmdProcessor::ReverseSurf);
    AddCmd("info", &CmdProcessor::EntityInfo);
    AddCmd("autonormal", &CmdProcessor::AutoFixNormal);
    AddCmd("paint", &CmdProcessor::PaintModel);
    AddCmd("paintend", &CmdProcessor::PaintEnd);
    AddCmd("imgture", &CmdProcessor::ImageTexture);
    AddCmd("_imgprev", &CmdProcessor::ImagePreview);
    AddCmd("_imgproc", &CmdProcessor::ImageProcess);
    AddCmd("_txt2img", &CmdProcessor::Text2Image);
    AddCmd("_voxel", &CmdProcessor::Voxelization);
    AddCmd("_snap", &CmdProcessor::SnapScreen);
    AddCmd("_snapThumbnail", &CmdProcessor::SnapThumbnail);
    AddCmd("_meshpc", &CmdProcessor::MeshPointCloud);
    AddCmd("support", &CmdProcessor::SupportDesign);
    AddCmd("togglesup", &CmdProcessor::ToggleSupEnable);
    AddCmd("clearsup", &CmdProcessor::ClearSupport);
    AddCmd("exitsup", &CmdProcessor::ExitSup);
    AddCmd("hide", &CmdProcessor::HideGroup);
    AddCmd("setflag", &CmdProcessor::SetGroupFlagBit);
    AddCmd("clearp", &CmdProcessor::ClearPrompt);
    AddCmd("showplane", &CmdProcessor::ShowPlane);
    AddCmd("cfglink", &CmdProcessor::ConfigLink);
    AddCmd("subcfgrange", &CmdProcessor::SubConfigRange);
    AddCmd("addsubcfg", &CmdProcessor::AddSubConfig);
    AddCmd("delsubcfg", &CmdProcessor::DelSubConfig);
    AddCmd("tove", &CmdProcessor::Tove);
    AddCmd("ui", &CmdProcessor::UICmd);
    AddCmd("fmds", &CmdProcessor::UserFmdS);
    AddCmd("fmdd", &CmdProcessor::UserFmdD);
    AddCmd("pathcolor", &CmdProcessor::PathColor);
    AddCmd("repaint", &CmdProcessor::Repaint);
    AddCmd("cancel", &CmdProcessor::CancelOp);
    AddCmd("clearfolder", &CmdProcessor::ClearFolder);
    AddCmd("openfolder", &CmdProcessor::OpenFolder);
    AddCmd("loadcali", &CmdProcessor::LoadCali);
    AddCmd("serv_setmat", &CmdProcessor::Server_SetMat);
    AddCmd("serv_setdia", &CmdProcessor::Server_SetDia);
    AddCmd("serv_getprinter", &CmdProcessor::Server_Getprinters);
    AddCmd("serv_searchprinter", &CmdProcessor::Server_Searchprinters);
    AddCmd("serv_print", &CmdProcessor::Server_Print);
    AddCmd("serv_setcurdev", &CmdProcessor::Server_SetCurDevice);
    AddCmd("serv_contusbdev", &CmdProcessor::Server_ConnectUsbDevice);
    AddCmd("serv_contnetdev", &CmdProcessor::Server_ConnectNetDevice);
    AddCmd("serv_contserialdev", &CmdProcessor::Server_ConnectSerialDevice);
    AddCmd("serv_getcurprinterinfo", &CmdProcessor::Server_GetCurDeviceInfo);
    AddCmd("tove_print", &CmdProcessor::Tove_Print);
    ORV_ASSERT(m_CmdSignalMap.size()==90);
    EmitCmdList();
}

void CmdProcessor::SetCmdHandler(const QString& word, Handler handler)
{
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
    for (const auto& entry : m_CmdSignalMap)
        if (!entry.first.startsWith(QLatin1Char('_')))
            words.append(entry.first);
    emit cmdList(words.join(QLatin1Char(';')));
}

void CmdProcessor::EnterSupMode()
{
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
    if (!m_AllowedCmds.empty() && !m_AllowedCmds.count(word))
        return false;
    return !m_BlockedCmds.count(word);
}

void CmdProcessor::RefuseArg(const QString& word, const QString& reason)
{
    CUIBinder::Instance()->PushPrompt(word + QStringLiteral(": ") + reason, 1);
}

void CmdProcessor::ProcessCmd(QString cmdStr)
{
    const QStringList parts = SplitAtFirstSpace(cmdStr);
    const QString& word = parts.at(0);
    if (!IsCmdAllowed(word))
        return;
    const auto it = m_CmdSignalMap.find(word);
    if (it == m_CmdSignalMap.end() || !it->second)
        return;
    CDataDoc* doc = CurDoc();
    if (doc && doc->IsBusy() && !IsBusyAllowed(word)) {
        RefuseArg(word, QStringLiteral("the document is busy"));
        return;
    }
    CRenderBase* render = CurRender();
    if (IsPickingOrient(render))
        QMetaObject::invokeMethod(render, "EnterPickOrientMode", Qt::DirectConnection, Q_ARG(bool, false));
    // The handler may replace its own table entry: run a copy.
    const Handler handler = it->second;
    handler(parts.at(1));
}

void CmdProcessor::keyPressed(int key, int modifiers)
{
    if (key == KEY_E)
        ProcessCmd(QStringLiteral("togglesup"));
    else if (key == KEY_O)
        ProcessCmd(QStringLiteral("open"));
    else if (key == KEY_P)
        ProcessCmd(QStringLiteral("layout 50"));
    else if (key == KEY_DELETE)
        ProcessCmd((modifiers & MOD_SHIFT) ? QStringLiteral("delall") : QStringLiteral("del"));
    else {
        CRenderBase* render = CurRender();
        if (render && render->metaObject()->indexOfMethod("keyPressEvent(int,int)") >= 0)
            QMetaObject::invokeMethod(render, "keyPressEvent", Qt::DirectConnection, Q_ARG(int, key),
                                      Q_ARG(int, modifiers));
    }
    emit signal_UpdateDataRender();
}

int CmdProcessor::GetAxis(const QString& word)
{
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
    return tokens.size() >= 2 && tokens.at(1) == QLatin1String("setaxis");
}

void CmdProcessor::UpdateModelTree()
{
    CUIBinder::Instance()->UICmd(QStringLiteral("modeltree update"));
}

void CmdProcessor::UpdateDataRender()
{
    emit signal_UpdateDataRender();
}

