// The document's entities, IDs, lookups, release list, busy guard and the
// small slots.
#include "document/CDataDoc.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "render/CRenderBase.h"
#include "util/cfutility.h"
#include "base/orvassert.h"

namespace {

// Holds the document's meshes and layer models in two lists of geometry-and-property pairs, finds
// them by walking the lists for an entity ID, and hands out new IDs that those walks show to be
// free. Changes go out as signals, so the view and the command side react without being called
// directly. Data taken out of the document is parked in the release list until ReleaseEntityData
// comes with the same IDs. A depth count and a thread ID under one mutex say whether the document
// is busy and for whom; the end of the outermost BusyScope is what wakes CmdRunner.
constexpr int kMaxTopID = 16383;
// Top IDs stay at or below 16383, so the largest sub ID, (16383 << 16) + 65536 = 1073741824, still
// fits a signed 32-bit int.
constexpr int kFirstTopID = 1000;

}  // namespace

// The progress object gets the addresses of the document's own cancel flag and progress value, so
// a later reset of those two is seen through it without calling this again.
void CDataDoc::ResetProgress()
{
    m_Progress.m_pCancelFlag = &m_nCancel;
    m_Progress.m_pProgress = &m_dProgress;
    m_Progress.m_dProgressStart = 0.0;
    m_Progress.m_dProgressEnd = 1.0;
    m_Progress.m_dProgress = 0.0;
    m_Progress.m_dStep = 0.01;
}

// Clears the flag ahead of the work and leaves a mark for StartCancellable, so that a cancel
// arriving between the two calls is kept.
void CDataDoc::ArmCancel()
{
    m_nCancel = 0;
    m_dProgress = 0.0;
    m_bCancelArmed = true;
}

void CDataDoc::StartCancellable()
{
    // The exchange uses up the mark. Armed, then cancelled, then started: the flag stays set and
    // the work sees the cancel. A start with no arming before it clears whatever an earlier run
    // left.
    if (!m_bCancelArmed.exchange(false)) m_nCancel = 0;
}

CDataDoc::CDataDoc(QObject* parent) : QObject(parent)
{
    ResetProgress();

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Qt can carry a std::string argument through a queued connection only once the type is known
    // to its meta-type system.
    qRegisterMetaType<std::string>("std::string");

    std::cout << "\n\n   ***---  Build date: " << __DATE__ << " time: " << __TIME__ << "\n\n" << std::endl;
    {
        DPU dpu;
        dpu.Ver();
    }
    // From here on std::cout is silent for the whole program. Only that
    // stream: the C stream stdout (printf, the logging facility's console
    // lines) still writes to standard output.
    std::cout.rdbuf(nullptr);
    // This has to follow rdbuf(), which resets the stream's state; set before it, the fail bit
    // would be lost.
    std::cout.setstate(std::ios::failbit);

    m_strAccount = GetAccountName();
}

CDataDoc::~CDataDoc() = default;

// ---- busy guard -------------------------------------------------------------

CDataDoc::BusyScope::BusyScope(CDataDoc* doc) : m_pDoc(doc)
{
    std::lock_guard<std::mutex> lock(doc->m_BusyMutex);
    // Only the step from 0 to 1 records the thread. A nested scope just raises the depth, so the
    // owner stays the thread that opened the outermost one.
    if (doc->m_nBusyDepth++ == 0) doc->m_BusyThread = std::this_thread::get_id();
}

CDataDoc::BusyScope::~BusyScope()
{
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(m_pDoc->m_BusyMutex);
        if (--m_pDoc->m_nBusyDepth == 0) {
            m_pDoc->m_BusyThread = std::thread::id();
            ended = true;
        }
    }
    // Emitted after the lock is released: a directly connected slot may ask IsBusy, which takes
    // the same non-recursive mutex. The signal leaves on the thread that closed the last scope, so
    // listeners living elsewhere need a queued connection.
    if (ended) emit m_pDoc->signal_BusyEnded();
}

bool CDataDoc::IsBusy() const
{
    std::lock_guard<std::mutex> lock(m_BusyMutex);
    return m_nBusyDepth > 0;
}

bool CDataDoc::ForeignBusy() const
{
    std::lock_guard<std::mutex> lock(m_BusyMutex);
    // The thread that opened the outermost scope is not refused by its own work; for it this is
    // false while IsBusy is true.
    return m_nBusyDepth > 0 && m_BusyThread != std::this_thread::get_id();
}

bool CDataDoc::RefuseWhileBusy() const
{
    if (!ForeignBusy()) return false;
    Prompt(Context().Translator().Trans_QStr("The document is busy"), 2);
    return true;
}

// ---- helpers ----------------------------------------------------------------

void CDataDoc::SetRender(CRenderBase* render)
{
    // Without this a replaced renderer would go on reporting its pictures to the document.
    // CmdProcessor::ThumbnailDone relies on the document hearing the renderer first, so this
    // connection must be made before the processor's.
    disconnect(m_PictureEnds);
    m_pRender = render;
    // Told on the document's thread, after what the renderer did before.
    if (render)
        m_PictureEnds = connect(render, &CRenderBase::signal_ThumbnailDone, this, &CDataDoc::PictureDone,
                                Qt::QueuedConnection);
}

CRenderBase* CDataDoc::Render() const
{
    // Callers such as IsHaveGLData use the result without a null test, so SetRender must have been
    // given a renderer before.
    ORV_ASSERT(m_pRender);
    return m_pRender;
}

void CDataDoc::Prompt(const QString& text, int level) const
{
    // The cast lets const methods such as RefuseWhileBusy report to the user through the non-const
    // signal.
    emit const_cast<CDataDoc*>(this)->signal_Prompt(text, level);
}

void CDataDoc::EmitDelete(Released&& keep, const QString& name)
{
    // Copied first because keep may be moved away below, while the signal still needs the IDs.
    const QVector<int> ids = keep.ids;
    const bool hold = !keep.meshes.empty() || !keep.layers.empty() || !keep.subModels.empty() ||
                      !keep.sceneMeshes.empty() || !keep.supports.empty();
    // Parked before the signal goes out, so that a receiver answering at once with
    // ReleaseEntityData finds the entry; the lock ends with this block for the same reason. With
    // nothing to hold, the signal is sent all the same.
    if (hold) {
        std::lock_guard<std::mutex> lock(m_ReleaseMutex);
        m_ReleaseList.push_back(std::move(keep));
    }
    emit signal_DeleteGLData(ids, name);
}

void CDataDoc::ReleaseEntityData(QVector<int> nEntityIDs)
{
    std::list<Released> freed;
    {
        std::lock_guard<std::mutex> lock(m_ReleaseMutex);
        for (auto it = m_ReleaseList.begin(); it != m_ReleaseList.end(); ++it) {
            // The whole vector must match, order included: {5, 6} does not release an entry parked
            // as {6, 5}. One call frees at most one entry, and no match frees nothing.
            if (it->ids == nEntityIDs) {
                // Splicing moves the list node without copying, so the possibly large data is
                // destroyed after the mutex is free again.
                freed.splice(freed.end(), m_ReleaseList, it);
                break;
            }
        }
    }
    // freed goes out of scope here, outside the lock.
}

std::list<CDataDoc::MeshNode>::iterator CDataDoc::FindMeshNode(int id)
{
    for (auto it = m_Meshes.begin(); it != m_Meshes.end(); ++it)
        if (it->first.m_nEntityID == id) return it;
    return m_Meshes.end();
}

std::list<CDataDoc::LayerNode>::iterator CDataDoc::FindLayerNode(int id)
{
    for (auto it = m_LayerModels.begin(); it != m_LayerModels.end(); ++it)
        if (it->first.m_nEntityID == id) return it;
    return m_LayerModels.end();
}

bool CDataDoc::IsIDInUse(int id)
{
    // Voxel and sub-model IDs count as well as the top ones, since GenNewEntityID draws all its
    // candidates against this one check.
    for (MeshNode& n : m_Meshes) {
        if (n.first.m_nEntityID == id || n.second.voxel.m_nEntityID == id) return true;
        for (const SubModel& s : n.second.dpu.m_SubModels)
            if (s.mesh.m_nEntityID == id) return true;
    }
    for (LayerNode& n : m_LayerModels) {
        if (n.first.m_nEntityID == id || n.second.voxel.m_nEntityID == id) return true;
        for (const SubModel& s : n.second.dpu.m_SubModels)
            if (s.mesh.m_nEntityID == id) return true;
    }
    return false;
}

// ---- IDs --------------------------------------------------------------------

int CDataDoc::GenNewEntityID(int nParentID)
{
    if (nParentID <= 0) {
        // At most one full round of the range: with every ID taken the
        // counter's next value is used all the same.
        int id = 0;
        for (int tries = 0; tries <= kMaxTopID - kFirstTopID; ++tries) {
            id = ++m_nEntityIDCounter;
            // From 16382 the counter gives 16383 and drops to 1000; the next call increments first
            // and so tries 1001.
            if (m_nEntityIDCounter >= kMaxTopID) m_nEntityIDCounter = kFirstTopID;
            if (!IsIDInUse(id)) break;
        }
        return id;
    }
    int id = 0;
    for (int tries = 0; tries < 65536; ++tries) {
        const unsigned n = m_nSubIDCounter;
        m_nSubIDCounter = (n + 1) & 0xFFFFu;
        // Parent 1000 with n = 0 gives 65536001, and with n = 65535 gives 65601536; parent 1001
        // starts at 65601537, so the ranges of two parents do not overlap. All of them lie above
        // the top IDs.
        id = static_cast<int>((static_cast<unsigned>(nParentID) << 16) + n + 1);
        if (!IsIDInUse(id)) break;
    }
    if (m_nEntityIDCounter >= kMaxTopID) m_nEntityIDCounter = kFirstTopID;
    return id;
}

// ---- lookups ----------------------------------------------------------------

std::vector<CMesh*> CDataDoc::__GetAllMeshSubMesh()
{
    // Each model comes first, then its support meshes that have facets, then its sub-models. The
    // pointers lead into the document's own lists and must not outlive a change to them.
    std::vector<CMesh*> out;
    for (MeshNode& n : m_Meshes) {
        out.push_back(&n.first);
        for (CSupport& s : n.second.dpu.m_SupBuilder.m_Supports)
            for (CMesh* m : {&s.m_TopSurf, &s.m_TopMesh, &s.m_BodyMesh})
                if (!m->m_Facets.empty()) out.push_back(m);
        for (SubModel& s : n.second.dpu.m_SubModels) out.push_back(&s.mesh);
    }
    return out;
}

CMesh* CDataDoc::GetMeshModel(int id)
{
    for (CMesh* m : __GetAllMeshSubMesh())
        if (m->m_nEntityID == id) return m;
    return nullptr;
}

bool CDataDoc::HoldsModelMesh(const CMesh* mesh) const
{
    // The address is compared and not followed, so a pointer that was kept for a while can be
    // checked here before it is used.
    for (const MeshNode& n : m_Meshes)
        if (&n.first == mesh) return true;
    return false;
}

bool CDataDoc::HoldsLayerModel(const CLayers* layers) const
{
    for (const LayerNode& n : m_LayerModels)
        if (&n.first == layers) return true;
    return false;
}

CLayers* CDataDoc::GetLayerModel(int id)
{
    auto it = FindLayerNode(id);
    return it == m_LayerModels.end() ? nullptr : &it->first;
}

CDataDoc::EntityProperty* CDataDoc::GetEntityProperty(int id)
{
    // Top-level entities only: the ID of a sub-model or a support mesh gives null, though
    // GetMeshModel may find it.
    auto m = FindMeshNode(id);
    if (m != m_Meshes.end()) return &m->second;
    auto l = FindLayerNode(id);
    if (l != m_LayerModels.end()) return &l->second;
    return nullptr;
}

int CDataDoc::GetEntityType(int id)
{
    EntityProperty* property = GetEntityProperty(id);
    ORV_ASSERT(property==nullptr || property->type!=EntityType::UnknowEntity);
    return property ? property->type : 0;
}

std::string CDataDoc::GetEntityName(int id)
{
    for (MeshNode& n : m_Meshes) {
        if (n.first.m_nEntityID == id) return ConvertQString(n.second.name);
        for (const SubModel& s : n.second.dpu.m_SubModels)
            if (s.mesh.m_nEntityID == id) return s.subName;
    }
    for (LayerNode& n : m_LayerModels)
        if (n.first.m_nEntityID == id) return ConvertQString(n.second.name);
    return "No entity";
}

int CDataDoc::GetEntityID(const QString& text)
{
    // Looks at meshes alone, by name or path; when several match, the first in document order
    // wins.
    for (MeshNode& n : m_Meshes)
        if (n.second.name == text || n.second.path == text) return n.first.m_nEntityID;
    return -1;
}

bool CDataDoc::IsHaveGLData(int id)
{
    return Render()->GetShaderDataByID(id) != nullptr;
}

QMatrix4x4 CDataDoc::GetEntityCurMat(int id)
{
    return Render()->GetEntityCurMat(id);
}

std::vector<CMesh*> CDataDoc::BuildMeshVec(const std::vector<int>& ids)
{
    std::vector<CMesh*> out;
    for (auto it : BuildMeshItList(ids)) out.push_back(&it->first);
    return out;
}

std::vector<std::list<CDataDoc::MeshNode>::iterator> CDataDoc::BuildMeshItList(const std::vector<int>& ids)
{
    std::vector<std::list<MeshNode>::iterator> out;
    if (ids.empty()) return out;
    // The document's order decides, not that of ids, and the break keeps duplicates out: {7, 3, 7}
    // over meshes 3 and 7 gives 3, 7. Unknown IDs are dropped silently.
    for (auto it = m_Meshes.begin(); it != m_Meshes.end(); ++it)
        for (int id : ids)
            if (it->first.m_nEntityID == id) {
                out.push_back(it);
                break;
            }
    return out;
}

bool CDataDoc::GetLayerNumAndThick(int id, int& nLayers, double& dThick)
{
    auto it = FindLayerNode(id);
    // On false both output arguments keep what the caller put in them.
    if (it == m_LayerModels.end()) return false;
    nLayers = static_cast<int>(it->second.dpu.m_LayerPathParams.size());
    dThick = it->second.dpu.GetGeneralLayerThick();
    return true;
}

double CDataDoc::GetLayerHeight(int id, int nLayer)
{
    EntityProperty* p = GetEntityProperty(id);
    // The lowest 32-bit integer stands for "no such layer entity", as 0 or a small negative number
    // could be taken for a height.
    if (!p || (p->type != PathLayersEntity && p->type != TaskLayersEntity)) return -2147483648.0;
    return p->dpu.GetLayerHeight4Display(nLayer);
}

CDataDoc::LayerNode& CDataDoc::NewLayerNode()
{
    m_LayerModels.emplace_back();
    LayerNode& n = m_LayerModels.back();
    // The node is already in the list with -1 as its ID, so lookups by a real ID miss it until the
    // caller assigns one. The reference stays valid while other nodes are added.
    n.first.m_nEntityID = -1;
    n.first.m_Box.Reset();
    return n;
}

void CDataDoc::Add2ProcessedEntityList(const std::vector<int>& ids)
{
    for (int id : ids) m_ProcessedList.emplace_back(id, id);
}

void CDataDoc::Warning(const QString&, const QString& text)
{
    Prompt(text, 3);
}

void CDataDoc::ShowDPUOutput(DPU& dpu)
{
    dpu.m_Messages.clear();
}

void CDataDoc::ShowDPUWarning(DPU& dpu, const std::vector<int>& ids)
{
    const std::vector<BuildWarning> warnings = dpu.TakeWarnings();
    if (warnings.empty()) return;
    // The first ID names the warnings for the whole group. With no IDs they are prompted but not
    // stored.
    const EntityProperty* named = ids.empty() ? nullptr : GetEntityProperty(ids.front());
    std::vector<ModelWarning> added;
    for (const BuildWarning& w : warnings) {
        added.push_back(ModelWarning::Of(w, named ? named->name : QString(), ids));
        Prompt(added.back().Line(), 2);
    }
    if (ids.empty()) return;
    // Stored before the signals, so a listener that reads the list finds the new warnings there.
    m_Warnings.Add(added);
    for (const ModelWarning& w : added) emit signal_Warning(w.Line());
    emit signal_WarningsChanged();
}

void CDataDoc::DismissWarnings()
{
    if (m_Warnings.Dismiss()) emit signal_WarningsChanged();
}

void CDataDoc::ForgetWarningsOf(const std::vector<int>& ids)
{
    const bool changed = m_Warnings.Forget(ids, [this](int id) {
        const EntityProperty* p = GetEntityProperty(id);
        // An entity already removed gives an empty name instead of a null access.
        return p ? p->name : QString();
    });
    if (changed) emit signal_WarningsChanged();
}

void CDataDoc::InitPromptMap()
{
    const std::pair<int, const char*> texts[] = {
        {-1, "Can't load file"}, {-2, "File not exit"},      {-3, "file open error"},
        {-4, "slice error"},     {-5, "model error"},        {-6, "config read error"},
        {-7, "parameter read failed"}, {-8, "big size"},     {-9, "OpenGL error"},
        {-10, "unknow error"},
    };
    for (const auto& t : texts) m_PromptMap.emplace(t.first, t.second);
}

// ---- small slots ------------------------------------------------------------

void CDataDoc::PreviewModeChanged()
{
    for (LayerNode& n : m_LayerModels) {
        if (n.second.type == TaskLayersEntity) {
            if (!n.second.dpu.m_TaskData.empty())
                emit signal_UpdateTaskGLData(n.second.dpu.GetPrintTaskData(std::string()),
                                             n.first.m_nEntityID, 0);
        } else if (n.second.type == PathLayersEntity) {
            emit signal_UpdateLayerGLData(&n.first, 0);
        }
    }
    // Sent after the updates, so that the repaint request follows the new data.
    emit signal_Cmd("repaint");
}

void CDataDoc::SetPickAngle(double a0, double a1)
{
    // The sign is dropped: -30 is stored as 30.
    m_PickAngles[0] = std::fabs(a0);
    m_PickAngles[1] = std::fabs(a1);
}

void CDataDoc::Emit_ProcessCmd(QString cmd)
{
    emit signal_ProcessCmd(cmd);
}

