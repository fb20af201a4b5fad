// Handlers of the support words: designing the supports of one model on a
// worker and opening the support editor, switching selected supports on and
// off, clearing supports and leaving the editor.
#include "commands/CmdProcessor.h"

#include <QMetaObject>

#include <future>
#include <thread>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "models/CSupModifier.h"
#include "commands/CUIBinder.h"
#include "util/TLanguage.h"

namespace {

constexpr int kSupportWaitMs = 600000;

}  // namespace

void CmdProcessor::NoSupportModel()
{
    CUIBinder* hub = CUIBinder::Instance();
    hub->PushPrompt(LangTrans::Instance()->Trans_Code(-7203), 3);
    hub->UICmd(QStringLiteral("close sup edit"));
    hub->Emit_WaitClose();
}

void CmdProcessor::SupportDesign(QString)
{
    CUIBinder* hub = CUIBinder::Instance();
    hub->Emit_Wait(kSupportWaitMs, true, false,
                   LangTrans::Instance()->Trans_QStr(QStringLiteral("Wait for the support design to be completed")),
                   QString());
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) {
        NoSupportModel();
        return;
    }
    // The worker holds the document before this returns: until the supports
    // stand, the words that change the document are refused.
    std::promise<void> entered;
    std::future<void> started = entered.get_future();
    ++m_nSupWorkers;
    std::thread([this, hub, doc, render, entered = std::move(entered)]() mutable {
        struct Count {
            CmdProcessor* processor;
            ~Count() { processor->WorkerEnded(processor->m_nSupWorkers); }
        } count{this};
        int id = -1;
        {
            CDataDoc::BusyScope busy(doc);
            entered.set_value();
            const std::vector<int> masters = render->GetCurMasterMeshes();
            if (masters.size() != 1) {
                QMetaObject::invokeMethod(this, [this] { NoSupportModel(); }, Qt::QueuedConnection);
                return;
            }
            id = masters[0];
            // The view and the selection belong to the GUI thread.
            bool ready = false;
            QMetaObject::invokeMethod(
                this,
                [render, id, &ready] {
                    render->SelectSingletonEntity(T_Mesh | T_Layers, id);
                    if (render->GetCurMasterMeshes() != std::vector<int>{id}) return;
                    render->EnterSupMode();
                    ready = true;
                },
                Qt::BlockingQueuedConnection);
            if (!ready) {
                QMetaObject::invokeMethod(this, [this] { NoSupportModel(); }, Qt::QueuedConnection);
                return;
            }
            if (doc->SupportInit(id) < 0) {
                // Stopped (or failed): no editor for supports that are not there.
                QMetaObject::invokeMethod(
                    this,
                    [this, hub] {
                        ExitSup(QString());
                        hub->Emit_WaitClose();
                    },
                    Qt::QueuedConnection);
                return;
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, hub, id] {
                EnterSupMode();
                CSupModifier::Instance()->SetPartID(id);
                hub->UICmd(QStringLiteral("sup initialized"));
            },
            Qt::QueuedConnection);
    }).detach();
    started.wait();
}

void CmdProcessor::ToggleSupEnable(QString)
{
    CDataDoc* doc = CurDoc();
    CRenderBase* render = CurRender();
    if (!doc || !render) return;
    // The selected mesh records that are no top-level model: supports (and
    // sub-models, which the document passes over).
    std::vector<int> ids;
    for (int id : render->GetSelectedIDs(T_Mesh, true))
        if (doc->GetEntityType(id) != CDataDoc::MeshEntity) ids.push_back(id);
    if (ids.empty()) return;
    doc->EnableSupport(ids, BIT_FLIP);
    emit signal_UpdateDataRender();
    emit CSupModifier::Instance()->signal_UpdateCurSupList();
}

void CmdProcessor::ClearSupport(QString)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    if (render->EditModeNow() == Edit_Support) {
        doc->ClearSupport({render->CurMaster()});
        ExitSup(QString());
        return;
    }
    doc->ClearSupport(CurMasterMeshes());
    emit signal_UpdateDataRender();
}

void CmdProcessor::ExitSup(QString)
{
    LeaveMode();
    if (CDataRender* render = CurDataRender()) render->ExitSupMode();
    emit signal_UpdateDataRender();
    CUIBinder::Instance()->UICmd(QStringLiteral("close sup edit"));
}
