// Handlers of the slicing and print words: builds on a worker thread under
// the wait dialog, the print request that chains a build and a job, and the
// words of the printer-connection application, passed to its client.
#include "commands/CmdProcessor.h"

#include <chrono>
#include <future>
#include <thread>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "render/CRenderBase.h"
#include "commands/CUIBinder.h"
#include "printer/PrinterClient.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"

namespace {

// The longest a build may keep the wait dialog open.
constexpr int kBuildWaitMs = 300000;

}  // namespace

std::vector<int> CmdProcessor::CurMasterMeshes()
{
    CRenderBase* render = CurRender();
    if (!render)
        return {};
    if (auto* r = dynamic_cast<CDataRender*>(render))
        return r->GetCurMasterMeshes();
    // Another renderer: its selected meshes that are top-level entities.
    std::vector<int> ids;
    CDataDoc* doc = CurDoc();
    for (int id : render->GetSelectedIDs(T_Mesh, true))
        if (doc && doc->GetEntityType(id) == CDataDoc::MeshEntity)
            ids.push_back(id);
    return ids;
}

void CmdProcessor::Slice(QString)
{
    BuildPath(QStringLiteral("15 -1 1"));
}

void CmdProcessor::Preview(QString args)
{
    BuildPath(args);
    UpdateModelTree();
}

void CmdProcessor::Print(QString args)
{
    Tove(args);
}

void CmdProcessor::CancelOp(QString args)
{
    CDataDoc* doc = CurDoc();
    if (!doc)
        return;
    bool ok = false;
    const int value = args.trimmed().toInt(&ok);
    doc->m_nCancel = ok ? value : 1;
}

void CmdProcessor::BuildPath(QString args)
{
    CUIBinder* hub = CUIBinder::Instance();
    CDataDoc* doc = CurDoc();
    // One build at a time: a second worker would share the document, and the
    // first one's print job would be refused while the second builds.
    if (m_nBuildWorkers > 0 || (doc && doc->IsBusy())) {
        RefuseArg(QStringLiteral("build"), QStringLiteral("a build is running"));
        return;
    }
    CreateDir(ParamControl::Instance()->GetDir(QStringLiteral("Temp_Task")));
    if (!doc)
        return;

    const std::vector<int> v = Str2IntVec(args);
    AlgorithmVer ver = ALGVER_2;
    if (!v.empty() && v[0] == 10)
        ver = ALGVER_1;
    else if (!v.empty() && v[0] == 20)
        ver = ALGVER_3;

    std::vector<int> ids;
    if (v.size() >= 2 && v[1] >= 0)
        ids.push_back(v[1]);
    else
        ids = CurMasterMeshes();
    if (ids.empty()) {
        hub->PushPrompt(LangTrans::Instance()->Trans_Code(-7201), 3);
        return;
    }
    const int save = v.size() >= 3 ? v[2] : 0;
    const int autoPrint = v.size() >= 4 ? v[3] : 0;
    const int copies = v.size() >= 5 ? v[4] : 1;

    // From the moment the wait shows its Stop button, a "cancel" stops this
    // build, even one that comes before the worker runs; the bar starts
    // empty.
    doc->ArmCancel();
    hub->Emit_Wait(kBuildWaitMs, false, true, LangTrans::Instance()->Trans_QStr(QStringLiteral("Slicing model")),
                   QStringLiteral("cancel"));

    // The worker marks the document busy before this handler returns, so no
    // command slips in between.
    ++m_nBuildWorkers;
    std::promise<void> entered;
    std::future<void> started = entered.get_future();
    const int pauseMs = m_nBuildPauseMs;
    std::thread([this, hub, doc, ver, ids, save, autoPrint, copies, pauseMs, entered = std::move(entered)]() mutable {
        int result;
        {
            CDataDoc::BusyScope busy(doc);
            entered.set_value();
            result = doc->BuildPath(ver, ids, save != 0);
        }
        // An optional pause before the wait closes, cut short by a cancel.
        for (int waited = 0; waited < pauseMs && doc->m_nCancel.load() == 0; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hub->Emit_WaitClose();
        if (result == 0 && autoPrint != 0)
            hub->Cmd(QStringLiteral("tove_print ") + QString::number(copies));
        WorkerEnded(m_nBuildWorkers);
    }).detach();
    started.wait();
}

void CmdProcessor::Server_Print(QString args)
{
    if (args.trimmed().isEmpty())
        return;
    const QString first = SplitAtFirstSpace(args).at(0);
    bool ok = false;
    first.toInt(&ok, 10);
    const QString copies = ok ? first : QStringLiteral("1");

    CDataDoc* doc = CurDoc();
    if (!doc || (doc->m_Meshes.empty() && doc->m_LayerModels.empty()))
        return;
    doc->m_ProcessedList.clear();
    if (CRenderBase* render = CurRender())
        doc->Add2ProcessedEntityList(render->GetSelectedIDs(T_Layers, true));
    if (CurMasterMeshes().empty())
        CUIBinder::Instance()->Cmd(QStringLiteral("tove_print ") + copies);
    else
        BuildPath(QStringLiteral("15 -1 1 1 ") + copies);
}

void CmdProcessor::Tove(QString args)
{
    if (m_pPrinter)
        m_pPrinter->Tove(args, Shell());
}

void CmdProcessor::Server_Getprinters(QString)
{
    if (m_pPrinter)
        m_pPrinter->GetPrinters(Shell());
}

void CmdProcessor::Server_Searchprinters(QString)
{
    if (m_pPrinter)
        m_pPrinter->SearchPrinters();
}

void CmdProcessor::Server_GetCurDeviceInfo(QString)
{
    if (m_pPrinter)
        m_pPrinter->GetCurDeviceInfo();
}

void CmdProcessor::Server_SetCurDevice(QString args)
{
    if (m_pPrinter)
        m_pPrinter->SetCurDevice(args);
}

void CmdProcessor::Server_SetDia(QString args)
{
    if (m_pPrinter)
        m_pPrinter->SetDia(args);
}

void CmdProcessor::Server_SetMat(QString args)
{
    if (m_pPrinter)
        m_pPrinter->SetMat(args);
}

void CmdProcessor::Server_ConnectUsbDevice(QString args)
{
    if (m_pPrinter)
        m_pPrinter->ConnectUsbDevice(args);
}

void CmdProcessor::Server_ConnectNetDevice(QString args)
{
    if (m_pPrinter)
        m_pPrinter->ConnectNetDevice(args);
}

void CmdProcessor::Server_ConnectSerialDevice(QString args)
{
    if (m_pPrinter)
        m_pPrinter->ConnectSerialDevice(args);
}
