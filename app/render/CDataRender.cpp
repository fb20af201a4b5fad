// Render records, queries, selection and visibility of the renderer.
#include "render/CDataRender.h"

#include <QOpenGLVertexArrayObject>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "render/ColorDef.h"
#include "base/orvassert.h"

// Holds the render records of the view and answers who is visible, selected or inside a box.
// Setters on a record leave vertex data or a fill callback in it for a later upload, while the
// renderer's methods walk the record map by kind mask and state bits. Visibility is judged by one
// rule, fed with view flags read once per walk, and the selection and box queries build on it.
// Public operations on records take the recursive state lock; the double-underscore helpers that
// walk records take none and rely on the caller's. Selection changes send their signals after
// releasing their own lock.
typedef std::lock_guard<std::recursive_mutex> StateLock;

// ---------------------------------------------------------------- ShaderData

std::atomic<int> ShaderData::s_DataCount{0};

ShaderData::ShaderData()
{
    ++s_DataCount;
}

ShaderData::ShaderData(int id) : nEntityID(id)
{
    ++s_DataCount;
}

ShaderData::~ShaderData()
{
    // Only the renderer's own destruction gets here with geometry still
    // uploaded; erased records hand theirs to the frame first.
    delete vao;
    vao = nullptr;
    // The decrement and the read are one atomic step, so records destroyed on two threads at once
    // print different counts.
    int n = --s_DataCount;
    std::cout << "ShaderData destruct. Count:" << n << "\n";
}

// Bits of 32 and above are ignored. An op that is neither BIT_CLEAR nor BIT_FLIP sets the bit, so
// an unexpected value behaves like BIT_SET.
void ShaderData::SetStateFlag(unsigned bit, int op)
{
    if (bit >= 32) return;
    if (op == BIT_CLEAR)
        stateFlag.reset(bit);
    else if (op == BIT_FLIP)
        stateFlag.flip(bit);
    else
        stateFlag.set(bit);
}

// Takes over finished vertex data. A record has one upload source at a time, so the line data, the
// fill callback and the line fallback of an earlier call are dropped here, even if they were never
// uploaded.
void ShaderData::SetMeshData(GLMeshData&& data)
{
    // More vertices than a draw call names are refused by the upload.
    const int count = GLData::HeadIndex(data.size());
    PathHeadIdx.push_back(0);
    PathHeadIdx.push_back(count);
    // Copied before the move below, which may leave data empty.
    LayerHeadIdx = data.HeadIdx;
    lineUpload = GLLayerData();
    meshUpload = std::move(data);
    meshFill = nullptr;
    fillCount = 0;
    lineFallback = nullptr;
    bFillReadsDoc = false;
    // Tells which source is pending: 1 for ready mesh vertices, 2 for line data, 3 for a fill
    // callback.
    uploadKind = 1;
    ++nUploads;
}

// Stores a callback that will produce the vertices later instead of the vertices themselves. The
// layer heads and the vertex count must be known now, because they are recorded before the
// callback has run.
void ShaderData::SetMeshFill(std::vector<int> heads, std::uint64_t count, MeshFill fill)
{
    PathHeadIdx.push_back(0);
    PathHeadIdx.push_back(GLData::HeadIndex(count));
    LayerHeadIdx = std::move(heads);
    lineUpload = GLLayerData();
    meshUpload = GLMeshData();
    meshFill = std::move(fill);
    fillCount = count;
    lineFallback = nullptr;
    // Reset on every call, so a caller whose fill reads the document has to set this flag after
    // the call, not before it. The same goes for lineFallback above.
    bFillReadsDoc = false;
    uploadKind = 3;
    ++nUploads;
}

// Line data brings its own path and layer heads. Both are copied out before data is moved into
// lineUpload.
void ShaderData::SetLayersData(GLLayerData&& data)
{
    PathHeadIdx = data.PathHeadIdx;
    LayerHeadIdx = data.LayerHeadIdx;
    meshUpload = GLMeshData();
    lineUpload = std::move(data);
    meshFill = nullptr;
    fillCount = 0;
    lineFallback = nullptr;
    bFillReadsDoc = false;
    uploadKind = 2;
    ++nUploads;
}

// ---------------------------------------------------------------- renderer

CDataRender::CDataRender() : CRenderBase(nullptr)
{
    ColorDef::Instance()->Init();
    // View() returns the last element of this stack, which is undefined on an empty vector, so one
    // camera must exist before anything asks for the current view.
    m_ViewStack.emplace_back();
    Clip_Init();
}

// The queued call is delivered on the window's own thread, so this may be called from any thread.
// Without a window it does nothing.
void CDataRender::Repaint()
{
    if (m_pWindow) QMetaObject::invokeMethod(m_pWindow, "update", Qt::QueuedConnection);
}

void CDataRender::UpdateRender()
{
    Repaint();
}

// Counts the records of the map only; children held inside a record are not included.
size_t CDataRender::RecordCount() const
{
    StateLock lock(m_StateMutex);
    return m_SDataMap.size();
}

// Finds top-level records only, not children. A map keeps the address of an element while others
// come and go, but the pointer dangles once this record is erased, so callers hold StateMutex for
// as long as they use it.
CDataRender::ShaderData* CDataRender::GetShaderDataByID(int id)
{
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    return it == m_SDataMap.end() ? nullptr : &it->second;
}

// The conditions are joined by "and": {S_Selected, true} with {S_Hidden, false} returns the
// records that are selected and not hidden. Results come in ascending ID order, the order of the
// map.
std::vector<CDataRender::ShaderData*> CDataRender::GetShaderDatas(unsigned mask,
                                                                  const std::vector<std::pair<int, bool>>& conds)
{
    StateLock lock(m_StateMutex);
    std::vector<ShaderData*> out;
    for (auto& kv : m_SDataMap) {
        ShaderData& s = kv.second;
        if (!s.HasType(mask)) continue;
        bool ok = true;
        for (const auto& c : conds) {
            // A bit beyond the word never matches.
            if (c.first < 0 || c.first >= 32 || s.stateFlag.test(unsigned(c.first)) != c.second) {
                ok = false;
                break;
            }
        }
        if (ok) out.push_back(&s);
    }
    return out;
}

namespace {

// Goes depth first and tests each child on its own, so a matching child is collected even below a
// parent whose kind does not match.
void CollectAll(std::list<ShaderData>& list, unsigned mask, std::vector<ShaderData*>& out)
{
    for (ShaderData& c : list) {
        if (c.HasType(mask)) out.push_back(&c);
        CollectAll(c.children, mask, out);
    }
}

}  // namespace

std::vector<CDataRender::ShaderData*> CDataRender::GetAllShaderDatas(unsigned mask)
{
    StateLock lock(m_StateMutex);
    std::vector<ShaderData*> out;
    for (auto& kv : m_SDataMap) {
        if (kv.second.HasType(mask)) out.push_back(&kv.second);
        CollectAll(kv.second.children, mask, out);
    }
    return out;
}

// Together with GetTransparentMeshEntities this splits the mesh records of the map in two, each
// record landing in exactly one list. Neither looks at visibility, so hidden records are included.
std::vector<CDataRender::ShaderData*> CDataRender::GetUnTransparentMeshEntities()
{
    StateLock lock(m_StateMutex);
    std::vector<ShaderData*> out;
    for (auto& kv : m_SDataMap) {
        ShaderData& s = kv.second;
        if (!s.HasType(T_Mesh) || s.TestState(S_Transparent)) continue;
        ORV_ASSERT(IsEntity(s.nEntityID) || s.HasType(T_PickSurf));
        out.push_back(&s);
    }
    return out;
}

std::vector<CDataRender::ShaderData*> CDataRender::GetTransparentMeshEntities()
{
    StateLock lock(m_StateMutex);
    std::vector<ShaderData*> out;
    for (auto& kv : m_SDataMap) {
        ShaderData& s = kv.second;
        if (!s.HasType(T_Mesh) || !s.TestState(S_Transparent)) continue;
        ORV_ASSERT(IsEntity(s.nEntityID) || IsPick(s.nEntityID));
        out.push_back(&s);
    }
    return out;
}

// ---------------------------------------------------------------- visibility

CDataRender::VisContext CDataRender::MakeVisContext() const
{
    VisContext ctx;
    const CViewFlags& flags = ViewFlags();
    ctx.show3D = flags.Show3D() != 0;
    ctx.show2D = flags.Show2D() != 0;
    ctx.twoNozzles = flags.NozzleCount() == 2;
    return ctx;
}

// Walks from the record up through its parents; each link must pass the tests until one gives a
// final answer. A null record is invisible. The caller holds the lock.
bool CDataRender::__IsVisible(const ShaderData* sData, const VisContext& ctx) const
{
    // Parent chains are short; the bound only guards against a loop of
    // links, which SetParent could make.
    // A normal-repair pass draws the master being repaired and nothing else.
    if (m_nPaintMode == Pick_OppositeSurf)
        return sData && !sData->parent && sData->nEntityID == m_nFixMaster && !sData->IsHidden();
    for (int depth = 0; depth < 64; ++depth) {
        // Comes before the hidden and view tests so that an entity asked for in a snapshot counts
        // as visible even when hidden or when its view is off. A child of a listed entity must
        // still pass its own tests before the walk reaches the parent.
        if (m_nPaintMode == Pick_Snapshot && !m_SnapIDs.empty() && sData &&
            std::find(m_SnapIDs.begin(), m_SnapIDs.end(), sData->nEntityID) != m_SnapIDs.end())
            return true;
        if (!sData || sData->IsHidden()) return false;
        if (sData->HasType(T_Mesh) && !ctx.show3D) return false;
        if (sData->HasType(T_Layers) && !ctx.show2D) return false;
        if (sData->HasType(T_PurgeTower) && !ctx.twoNozzles) return false;
        if (sData->HasType(T_PickSurf) && m_nPaintMode != Paint_Normal) return false;
        const int id = sData->nEntityID;
        const int p = sData->parent ? sData->parent->nEntityID : -1;
        // In an edit mode, records with IDs from 1000 up are limited to the current master and its
        // children, and the answer is final without climbing further. With master 1000 in
        // Edit_Support, child 1005 of 1000 is visible and an unrelated 1001 is not. Lower IDs skip
        // this limit.
        if (id >= 1000) {
            if (m_nEditMode == Edit_Support) return m_nCurMaster == id || m_nCurMaster == p;
            if (m_nEditMode == Edit_Texture) return m_nCurMaster == id || m_nCurMaster == p || m_nTexEntity == id;
            // During a region pick the children of the master are left out, so only the master
            // itself can be hit.
            if (m_nEditMode == Edit_Region)
                return m_nCurMaster == id || (m_nCurMaster == p && m_nPaintMode != Pick_Region);
        }
        if (!sData->parent) return true;
        sData = sData->parent;
    }
    return false;
}

bool CDataRender::IsVisible(int id)
{
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    if (it == m_SDataMap.end()) return false;
    return __IsVisible(&it->second, MakeVisContext());
}

// ---------------------------------------------------------------- queries

bool CDataRender::GetEntityFlag(int id, unsigned bit)
{
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    return it != m_SDataMap.end() && it->second.TestState(bit);
}

// Returns the first custom colour. All zeros stands for an unknown ID or a record without colours,
// and cannot be told from a stored colour of that value.
QVector4D CDataRender::GetEntityColor(int id)
{
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    if (it == m_SDataMap.end() || it->second.CustomColor.empty()) return QVector4D(0, 0, 0, 0);
    return it->second.CustomColor[0];
}

int CDataRender::GetCurGroupIndex(int id)
{
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    return it == m_SDataMap.end() ? -1 : it->second.curSurf;
}

// With bSelected false it returns the visible records that are not selected. Kind and selection
// are tested first because the visibility test may have to climb the parent chain. The caller
// holds the lock.
std::vector<CDataRender::ShaderData*> CDataRender::__GetSelectedShaders(int mask, bool bSelected,
                                                                       const VisContext& ctx)
{
    std::vector<ShaderData*> out;
    for (auto& kv : m_SDataMap) {
        ShaderData& s = kv.second;
        if (!s.HasType(unsigned(mask)) || s.IsSelected() != bSelected) continue;
        if (__IsVisible(&s, ctx)) out.push_back(&s);
    }
    return out;
}

std::vector<CDataRender::ShaderData*> CDataRender::GetSelectedShaders(int mask, bool bSelected)
{
    StateLock lock(m_StateMutex);
    return __GetSelectedShaders(mask, bSelected, MakeVisContext());
}

std::vector<int> CDataRender::GetSelectedIDs(int mask, bool bSelected)
{
    StateLock lock(m_StateMutex);
    std::vector<int> ids;
    for (ShaderData* s : __GetSelectedShaders(mask, bSelected, MakeVisContext())) ids.push_back(s->nEntityID);
    return ids;
}

// The entities that an operation given no IDs works on: meshes and layers both selected and
// visible. One that is selected and then hidden drops out without losing its selection.
std::vector<int> CDataRender::__HandlingIDs()
{
    std::vector<int> ids;
    for (ShaderData* s : __GetSelectedShaders(T_Mesh | T_Layers, true, MakeVisContext()))
        ids.push_back(s->nEntityID);
    return ids;
}

std::vector<int> CDataRender::GetHandlingIDs()
{
    StateLock lock(m_StateMutex);
    return __HandlingIDs();
}

std::vector<int> CDataRender::GetVisibleIDs(int mask)
{
    StateLock lock(m_StateMutex);
    const VisContext ctx = MakeVisContext();
    std::vector<int> ids;
    for (auto& kv : m_SDataMap)
        if (kv.second.HasType(unsigned(mask)) && __IsVisible(&kv.second, ctx)) ids.push_back(kv.first);
    return ids;
}

std::vector<int> CDataRender::GetCurMasterMeshes()
{
    StateLock lock(m_StateMutex);
    const VisContext ctx = MakeVisContext();
    std::vector<int> ids;
    // Tested here as well because the visibility rule lets snapshot entities and the master under
    // repair through before it looks at the 3D flag.
    if (!ctx.show3D) return ids;
    for (ShaderData* s : __GetSelectedShaders(T_Mesh, true, ctx))
        if (!s->HasType(T_SubMesh)) ids.push_back(s->nEntityID);
    return ids;
}

std::vector<int> CDataRender::GetAllMasterMeshes()
{
    StateLock lock(m_StateMutex);
    const VisContext ctx = MakeVisContext();
    std::vector<int> ids;
    if (!ctx.show3D) return ids;
    for (auto& kv : m_SDataMap) {
        ShaderData& s = kv.second;
        if (s.HasType(T_Mesh) && !s.HasType(T_SubMesh) && __IsVisible(&s, ctx)) ids.push_back(kv.first);
    }
    return ids;
}

// True means only that a record of the kinds in mask exists, not that one passed the filters. With
// no such record the result is false and a box from 0 to 100. If the filters drop them all, the
// result is true but min stays at 1e10 and max at -1e10, so min above max marks an empty box. The
// caller holds the lock.
bool CDataRender::__GetEntitiesBox(int mask, QVector3D& min, QVector3D& max, bool onlySelected, bool onlyVisible,
                                   bool warn)
{
    min = QVector3D(1e10f, 1e10f, 1e10f);
    max = QVector3D(-1e10f, -1e10f, -1e10f);
    bool any = false;
    for (auto& kv : m_SDataMap)
        if (kv.second.HasType(unsigned(mask))) {
            any = true;
            break;
        }
    if (!any) {
        min = QVector3D(0, 0, 0);
        max = QVector3D(100, 100, 100);
        return false;
    }
    const VisContext ctx = MakeVisContext();
    for (auto& kv : m_SDataMap) {
        ShaderData& s = kv.second;
        if (!s.HasType(unsigned(mask))) continue;
        if (onlySelected && !s.IsSelected()) continue;
        if (onlyVisible && !__IsVisible(&s, ctx)) continue;
        if (s.bNoBox) continue;
        // An all-zero box is reported but still merged, so it stretches the result to the origin.
        // The signal goes out with the lock held, so directly connected slots run under it.
        if (warn && s.boxMin == QVector3D(0, 0, 0) && s.boxMax == QVector3D(0, 0, 0)) {
            QString text = QString("Entity bound box undefined, entity ID: %1, min:%2,%3,%4, max:%5,%6,%7")
                               .arg(s.nEntityID)
                               .arg(double(s.boxMin.x()), 0, 'g', 6)
                               .arg(double(s.boxMin.y()), 0, 'g', 6)
                               .arg(double(s.boxMin.z()), 0, 'g', 6)
                               .arg(double(s.boxMax.x()), 0, 'g', 6)
                               .arg(double(s.boxMax.y()), 0, 'g', 6)
                               .arg(double(s.boxMax.z()), 0, 'g', 6);
            emit signal_Prompt(text, 2);
        }
        // Each axis grows on its own: boxes spanning 0 to 10 and 5 to 30 in x give 0 to 30.
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], s.boxMin[k]);
            max[k] = std::max(max[k], s.boxMax[k]);
        }
    }
    return true;
}

bool CDataRender::GetEntitiesBox(int mask, QVector3D& min, QVector3D& max, bool onlySelected, bool onlyVisible)
{
    StateLock lock(m_StateMutex);
    return __GetEntitiesBox(mask, min, max, onlySelected, onlyVisible, true);
}

// Has no fallback box and no result flag: with an empty list, or only unknown and box-less IDs,
// min stays at 1e10 and max at -1e10, which callers can recognise by min being above max.
void CDataRender::GetEntitiesBox(std::vector<int> ids, QVector3D& min, QVector3D& max)
{
    StateLock lock(m_StateMutex);
    min = QVector3D(1e10f, 1e10f, 1e10f);
    max = QVector3D(-1e10f, -1e10f, -1e10f);
    for (int id : ids) {
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end() || it->second.bNoBox) continue;
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], it->second.boxMin[k]);
            max[k] = std::max(max[k], it->second.boxMax[k]);
        }
    }
}

// ---------------------------------------------------------------- selection

void CDataRender::SelectAllEntity(int mask, int op)
{
    {
        StateLock lock(m_StateMutex);
        for (auto& kv : m_SDataMap)
            if (kv.second.HasType(unsigned(mask))) kv.second.SetStateFlag(S_Selected, op);
    }
    // Sent outside the block so that a directly connected slot does not run under the lock taken
    // here.
    emit signal_UICmd("modeltree update");
}

namespace {

// Descends through every child whatever its kind, since a mesh or layer record may sit below one
// that is neither.
void ClearSelected(std::list<ShaderData>& list)
{
    for (ShaderData& c : list) {
        if (c.HasType(T_Mesh | T_Layers)) c.stateFlag.reset(S_Selected);
        ClearSelected(c.children);
    }
}

}  // namespace

void CDataRender::UnSelectAllEntity()
{
    {
        StateLock lock(m_StateMutex);
        for (auto& kv : m_SDataMap) {
            if (kv.second.HasType(T_Mesh | T_Layers)) kv.second.stateFlag.reset(S_Selected);
            ClearSelected(kv.second.children);
        }
    }
    emit signal_UICmd("modeltree update");
}

// Listed entities are toggled, not set. After clearing, a mesh or layer listed once ends up
// selected, but one listed twice ends up unselected; without clearing, an already selected one is
// deselected.
void CDataRender::SelectEntities(bool bClearFirst, const std::vector<int>& ids)
{
    bool mesh = false, layer = false;
    {
        StateLock lock(m_StateMutex);
        if (bClearFirst)
            for (auto& kv : m_SDataMap) {
                if (kv.second.HasType(T_Mesh | T_Layers)) kv.second.stateFlag.reset(S_Selected);
                ClearSelected(kv.second.children);
            }
        for (int id : ids) {
            auto it = m_SDataMap.find(id);
            if (it == m_SDataMap.end()) continue;
            it->second.stateFlag.flip(S_Selected);
            if (it->second.HasType(T_Mesh))
                mesh = true;
            else if (it->second.HasType(T_Layers))
                layer = true;
        }
    }
    // The views follow the kinds of the listed records, even of those just toggled off. An empty
    // list, or one of unknown IDs, asks for both views to be off.
    ViewFlags().SetShow3D(mesh ? 1 : 0);
    ShowLayers(layer);
    emit signal_UICmd("modeltree update");
}

// Leaves at most one record of the kinds in mask selected and centres the camera on its box. An ID
// that is not among them deselects all of them and leaves the camera alone. The caller holds the
// lock.
void CDataRender::__SelectSingleton(int mask, int id)
{
    std::vector<ShaderData*> recs;
    for (auto& kv : m_SDataMap)
        if (kv.second.HasType(unsigned(mask))) recs.push_back(&kv.second);
    if (recs.empty()) return;
    // -1 means the highest ID and 0 the lowest: with records 1000, 1003 and 1007, -1 picks 1007
    // and 0 picks 1000.
    if (id == -1) id = recs.back()->nEntityID;
    if (id == 0) id = recs.front()->nEntityID;
    for (ShaderData* s : recs) {
        if (s->nEntityID == id) {
            s->stateFlag.set(S_Selected);
            View().vCenter = (s->boxMin + s->boxMax) / 2.0f;
        } else {
            s->stateFlag.reset(S_Selected);
        }
    }
}

void CDataRender::SelectSingletonEntity(int mask, int id)
{
    {
        StateLock lock(m_StateMutex);
        bool any = false;
        for (auto& kv : m_SDataMap)
            if (kv.second.HasType(unsigned(mask))) {
                any = true;
                break;
            }
        // With nothing to choose from, the selection is unchanged and no update signal is sent.
        if (!any) return;
        __SelectSingleton(mask, id);
    }
    emit signal_UICmd("modeltree update");
}

// Moves the selection on to the following record in ID order among those whose own hidden flag is
// clear. If none is selected, the first one is taken.
void CDataRender::SelectNextEntity(int mask)
{
    int chosen = -1;
    {
        StateLock lock(m_StateMutex);
        std::vector<ShaderData*> recs;
        for (auto& kv : m_SDataMap)
            if (kv.second.HasType(unsigned(mask)) && !kv.second.IsHidden()) recs.push_back(&kv.second);
        if (recs.empty()) return;
        size_t next = 0;
        for (size_t i = 0; i < recs.size(); ++i)
            if (recs[i]->IsSelected()) {
                recs[i]->stateFlag.reset(S_Selected);
                // Wraps around: with three records and the last selected, (2 + 1) % 3 gives 0.
                // With a single record the result is that record again, which is why the old mark
                // is cleared before the new one is set.
                next = (i + 1) % recs.size();
                break;
            }
        ShaderData* s = recs[next];
        s->stateFlag.set(S_Selected);
        View().vCenter = (s->boxMin + s->boxMax) / 2.0f;
        // The ID is copied under the lock because the record may be erased once the lock is
        // released, before the signal is sent.
        chosen = s->nEntityID;
    }
    emit signal_SelectEntity(chosen);
    emit signal_UICmd("modeltree update");
}

void CDataRender::SetEntityFlag(int id, unsigned bit, BitOperate op)
{
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    if (it != m_SDataMap.end()) it->second.SetStateFlag(bit, op);
}

void CDataRender::SetAllEntityFlag(int mask, unsigned bit, int op)
{
    StateLock lock(m_StateMutex);
    for (auto& kv : m_SDataMap)
        if (kv.second.HasType(unsigned(mask))) kv.second.SetStateFlag(bit, op);
}

void CDataRender::SetEntityGroupBit(int nTypeMask, int nBit, int bitOp)
{
    // Stops a negative bit before the conversion to unsigned, where -1 would become 4294967295.
    if (nBit < 0) return;
    SetAllEntityFlag(nTypeMask, unsigned(nBit), bitOp);
}

void CDataRender::HideEntityGroup(int nTypeMask, int bitOp)
{
    SetEntityGroupBit(nTypeMask, S_Hidden, bitOp);
}

void CDataRender::SetSelectedEntityFlag(int mask, bool bSelected, unsigned bit, int op)
{
    StateLock lock(m_StateMutex);
    // The list is complete before the first flag changes. Testing and setting in one pass would
    // let a parent hidden early on make its selected children invisible and so skip them.
    for (ShaderData* s : __GetSelectedShaders(mask, bSelected, MakeVisContext())) s->SetStateFlag(bit, op);
}

// Makes ids the only records of the kinds in mask that carry the bit. An empty list clears it on
// all of them; records of other kinds keep theirs even when listed, and unknown IDs have no
// effect.
void CDataRender::SetExclusiveFlag(int mask, const std::vector<int>& ids, unsigned bit)
{
    // Sorted as a copy because the binary search needs ascending order and the caller's list must
    // stay as it is.
    std::vector<int> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    StateLock lock(m_StateMutex);
    for (auto& kv : m_SDataMap) {
        if (!kv.second.HasType(unsigned(mask))) continue;
        const bool in = std::binary_search(sorted.begin(), sorted.end(), kv.first);
        kv.second.SetStateFlag(bit, in ? BIT_SET : BIT_CLEAR);
    }
}

void CDataRender::ShowGroupColor(int nEntityID, int nFlag)
{
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(nEntityID);
    if (it == m_SDataMap.end()) return;
    // 0 clears, 2 flips, and any other value sets the flag.
    it->second.SetStateFlag(S_GroupColor, nFlag == 0 ? BIT_CLEAR : nFlag == 2 ? BIT_FLIP : BIT_SET);
}

void CDataRender::ShowMesh(bool b)
{
    ViewFlags().SetShow3D(b ? 1 : 0);
}

void CDataRender::__ShowLayers(bool b)
{
    // The layer view switches by the same rule as the 3D view: the views
    // may show together only in the advanced interface.
    ViewFlags().SetShow2D(b ? 1 : 0);
}

void CDataRender::ShowLayers(bool b)
{
    __ShowLayers(b);
}
