// Saving layer models as print files: a print-task entity is written again,
// a slice result is planned, written and replaced by a print-task entity.
#include <QMatrix4x4>

#include <algorithm>
#include <string>
#include <utility>

#include "document/CDataDoc.h"
#include "document/formats/ThumbnailBlock.h"
#include "render/CRenderBase.h"
#include "pipeline/task/TaskGen.h"
#include "util/cfutility.h"
#include "base/orvassert.h"
#include "files/safefile.h"
#include "settings/paramaccess.h"

namespace {

// Result of saving an ID that names no layer model.
constexpr int kNoLayerModel = -400;

const std::string TS_SLICE = TASK_SLICE_RESULT;

bool Inside(double v, double lo, double hi)
{
    return lo < v && v < hi;
}

// Print files that carry a preview picture.
bool TakesPicture(const QString& filePath)
{
    const QString ext = GetFileExt(filePath).toUpper();
    return ext == "GCODE" || ext == "TSG";
}

}  // namespace

QString CDataDoc::SaveFailureText(const QString& head, int code) const
{
    const std::string why = CSafeFile::LastFailure();
    if (!why.empty()) return head + " " + QString::fromLocal8Bit(why.c_str()) + ".";
    return head + QString(" Error %1.").arg(code);
}

bool CDataDoc::ReportWaitsForPicture(const QString& filePath, bool bThumbnail) const
{
    return bThumbnail && TakesPicture(filePath) && m_pRender && m_pRender->DrawsPictures();
}

void CDataDoc::ReportAfterPicture(const QString& filePath, const QString& text, int level)
{
    std::lock_guard<std::mutex> lock(m_ReportMutex);
    m_PendingReports.push_back({SamePath(filePath), text, level});
}

void CDataDoc::PictureDone(const QString& path, int result, const QString& reason)
{
    const QString key = SamePath(path);
    PendingReport report;
    {
        std::lock_guard<std::mutex> lock(m_ReportMutex);
        auto it = m_PendingReports.begin();
        while (it != m_PendingReports.end() && it->key != key) ++it;
        if (it == m_PendingReports.end()) return;
        report = *it;
        m_PendingReports.erase(it);
    }
    if (result >= 0) {
        Prompt(report.text, report.level);
        return;
    }
    // The print file is written; only its picture is missing, which a box
    // tells whatever the save's own report was.
    QString text = report.text + " Its preview picture could not be added";
    text += reason.isEmpty() ? QString(".") : ": " + reason + (reason.endsWith('.') ? "" : ".");
    Prompt(text, 3);
}

void CDataDoc::RequestThumbnail(const QString& filePath, int id)
{
    CRenderBase* render = Render();
    // Queued like the render data before it: the renderer has the record
    // of a print task just made by the time it draws it.
    QMetaObject::invokeMethod(
        render, [render, filePath, id] { render->TakeThumbnail(filePath, id); }, Qt::QueuedConnection);
}

int CDataDoc::SaveScanPath(QString filePath, int nEntityID, int nMeshID)
{
    return SaveScanPath(filePath, nEntityID, nMeshID, true);
}

int CDataDoc::SaveScanPath(QString filePath, int nEntityID)
{
    return SaveScanPath(filePath, nEntityID, -1, true);
}

int CDataDoc::SaveScanPath(QString filePath, int nEntityID, int nMeshID, bool bThumbnail)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    auto it = FindLayerNode(nEntityID);
    if (it == m_LayerModels.end()) return kNoLayerModel;
    EntityProperty& prop = it->second;
    DPU& dpu = prop.dpu;

    const QString ext = GetFileExt(filePath).toUpper();
    const ParamTree& T = dpu.m_GeneralParams;
    int style = -1;
    if (ext == "GCODE" || ext == "TSG") style = GetIntParam(T, "GCode Style", 0);
    if (DPU::IsKlipperSystem(GetIntParam(T, "Model ID", -1))) style = 1;
    const std::string path = ConvertFileName(filePath);

    if (prop.type == TaskLayersEntity) {
        const QMatrix4x4 M = Render()->GetEntityCurMat(nEntityID);
        double m[9] = {M(0, 0), M(1, 0), 0, M(0, 1), M(1, 1), 0, M(0, 3), M(1, 3), M(2, 3)};
        CSafeFile::ClearLastFailure();
        const int r = dpu.SaveTask(path.c_str(), style, M.isIdentity() ? nullptr : m);
        if (r < 0) {
            // The file under the name is as it was: no picture goes into it.
            Prompt(SaveFailureText("Save " + filePath + " failed!", r), 3);
            return r;
        }
        const QString saved = "Save " + filePath + " successed!";
        if (TakesPicture(filePath)) NotePrintFileSaved(filePath);
        if (ReportWaitsForPicture(filePath, bThumbnail))
            ReportAfterPicture(filePath, saved, 3);
        else
            Prompt(saved, 3);
        if (bThumbnail) RequestThumbnail(filePath, nMeshID > 0 ? nMeshID : nEntityID);
        return r;
    }

    // A slice result: plan a moved copy of its layers.
    CLayers moved = it->first;
    ApplyLayerGLTrans(moved);
    dpu.m_PathLayers = &moved;
    const QByteArray job = GetFileCompleteBaseName(prop.name).toUtf8();
    const QByteArray user = m_strAccount.toUtf8();
    // Planned and made into the task in one call: the task takes the layers
    // planned so far while the planning goes on. The engine keeps both names
    // as NUL-terminated bytes, so they go as UTF-8 for task files too.
    int p = 0;
    int w = dpu.PlanAndGenTask(style >= 0, job.constData(), user.constData(), &p);
    dpu.m_PathLayers = nullptr;
    if (p != 0) {
        // Nothing was planned (nothing of the model to print): no file.
        Prompt("Save " + filePath + " failed! " + Context().Translator().Trans_Code(p), 3);
        return p;
    }
    CSafeFile::ClearLastFailure();
    if (w >= 0) w = dpu.SaveTask(path.c_str(), style, nullptr);
    if (w < 0) {
        // The slice result stays as it was and can be saved again.
        dpu.m_TaskData.erase(TS_SLICE);
        Prompt(SaveFailureText("Save " + filePath + " failed!", w), 3);
        return w;
    }
    const std::string taskSource = dpu.GetPrintTaskSource();
    ORV_ASSERT(taskSource == TS_SLICE && "The print task model in DPU isn't generated by slice result");

    ShowDPUOutput(dpu);
    // Of the model the layers were built from, when it is known.
    const bool fromMesh = nMeshID > 0 && nMeshID != nEntityID && GetEntityProperty(nMeshID);
    ShowDPUWarning(dpu, fromMesh ? std::vector<int>{nMeshID, nEntityID} : std::vector<int>{nEntityID});
    LayerNode& node = NewLayerNode();
    // Nothing reads the engine's planned layers once the task is made: they
    // become the new entity's layers.
    node.first = std::move(dpu.m_PlanedLayers);
    dpu.m_PlanedLayers.clear();
    const int newID = GenNewEntityID(-1);
    node.first.m_nEntityID = newID;
    node.first.m_strPath = path;
    node.second.path = filePath;
    node.second.name = GetFileName(filePath);
    node.second.type = TaskLayersEntity;
    // The slice result is deleted below: its engine moves over whole.
    node.second.dpu = std::move(dpu);
    node.second.dpu.m_Mesh = nullptr;

    emit signal_AddTaskToGL(node.second.dpu.GetPrintTaskData(std::string()), newID, 1);
    const QString saved = "Save task: " + filePath + ". Success!";
    const bool waits = ReportWaitsForPicture(filePath, bThumbnail);
    if (!waits) Prompt(saved, 0);
    // The print task speaks for the slice result from now on.
    PassWarnings(nEntityID, newID);
    DelEntity(nEntityID);
    emit signal_UpdateModelTreeByRender();
    UpdatePauseLayers();

    const _BoundBox3 B = MachineBuildSize(Context().GeneralConfig());
    const _BoundBox3 L = node.first.GetBoundBox(false);
    double h = L.max.z - L.min.z;
    if (h < 0.1) h = 0.2;
    const bool fits = Inside(L.min.x, B.min.x, B.max.x) && Inside(L.max.x, B.min.x, B.max.x) &&
                      Inside(L.min.y, B.min.y, B.max.y) && Inside(L.max.y, B.min.y, B.max.y) &&
                      Inside(0.1, B.min.z, B.max.z) && Inside(h, B.min.z, B.max.z);
    if (!fits)
        Prompt(node.second.name + " :  " + Context().Translator().Trans_QStr("The model is out of platform!"), 3);

    emit signal_ActionFinish(DocAct_TaskSaved, 0);
    if (TakesPicture(filePath)) NotePrintFileSaved(filePath);
    if (waits) ReportAfterPicture(filePath, saved, 0);
    if (bThumbnail) RequestThumbnail(filePath, nMeshID > 0 ? nMeshID : newID);
    return newID;
}
