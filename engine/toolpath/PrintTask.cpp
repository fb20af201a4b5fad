/*
 * Holds the in-memory operations on paths, layers, models and the task that owns them: copying,
 * moving, measuring boxes and deriving layer thickness. A call on a model passes through its
 * layers to their paths and points. Layers in memory change their points at once, while kept
 * layers also collect the change in m_Transform and are read from the task file when their points
 * are needed. Each layer caches its box and head point, so a geometry change must move or reset
 * them. The task closes the file; layers borrow the handle.
 */
#include "toolpath/PrintTask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/orvassert.h"

namespace {

// Elements 0, 1, 3 and 4 are the XY matrix and 6, 7 and 8 the shift. Element 8 is added to z, so
// the identity has 0 there, not 1.
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
constexpr float kBoxEmpty = 1e10f;
constexpr float kHeadUnset = -1e10f;

// Starts with an inverted box, so the first BoxAdd replaces both ends, and adding a box that is
// still empty changes nothing.
void BoxStart(float min[3], float max[3])
{
    for (int i = 0; i < 3; ++i) {
        min[i] = kBoxEmpty;
        max[i] = -kBoxEmpty;
    }
}

void BoxAdd(float min[3], float max[3], const float pmin[3], const float pmax[3])
{
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], pmin[i]);
        max[i] = std::max(max[i], pmax[i]);
    }
}

inline void TransformPoint(CScanVector& v, const float m[9])
{
    // Both inputs are saved first because v.x is overwritten before the formula for v.y needs the
    // old x.
    float x = v.x, y = v.y;
    v.x = m[0] * x + m[3] * y + m[6];
    v.y = m[1] * x + m[4] * y + m[7];
    v.z += m[8];
}

void DeletePaths(std::list<CScanPath*>& paths)
{
    for (CScanPath* p : paths) delete p;
    paths.clear();
}

}  // namespace

void SetTaskName(char dst[64], const char* src)
{
    // Filling all 64 bytes first gives a null source an empty name and leaves any shorter name
    // terminated.
    std::memset(dst, 0, 64);
    if (!src) return;
    size_t n = strnlen(src, 62);
    // A name cut at 62 bytes ends on a whole UTF-8 character: continuation
    // bytes (10xxxxxx) of a character that does not fit are dropped with it.
    if (n == 62 && src[62] != '\0') {
        // Steps back over continuation bytes so that src[lead - 1] is the first byte of the last
        // character. For 61 ASCII letters followed by a two-byte character, lead stays 62, the
        // character needs 61 + 2 = 63 bytes, and n drops to 61.
        size_t lead = n;
        while (lead > 0 && (static_cast<unsigned char>(src[lead - 1]) & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            const unsigned char c = static_cast<unsigned char>(src[lead - 1]);
            const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (c >= 0xC0 && (lead - 1) + len > n) n = lead - 1;
        }
    }
    std::memcpy(dst, src, n);
}

// ---------------------------------------------------------------- CScanPath

void CScanPath::Copy(const CScanPath* src)
{
    if (src == this) return;
    m_nType = src->m_nType;
    m_nFlag = src->m_nFlag;
    m_dHeight = src->m_dHeight;
    m_dSpeed = src->m_dSpeed;
    m_dAcc = src->m_dAcc;
    m_dAcc2 = src->m_dAcc2;
    m_nMaterial = src->m_nMaterial;
    m_nExtruder = src->m_nExtruder;
    m_nTemp = src->m_nTemp;
    m_dPrintTime = src->m_dPrintTime;
    m_dMatUsage = src->m_dMatUsage;
    m_vecList = src->m_vecList;
    m_HeadCodes = src->m_HeadCodes;
    m_TailCodes = src->m_TailCodes;
    m_dSpeedScale = src->m_dSpeedScale;
    m_bFileGrid = src->m_bFileGrid;
    std::copy(std::begin(src->m_GridLo), std::end(src->m_GridLo), std::begin(m_GridLo));
    std::copy(std::begin(src->m_GridStep), std::end(src->m_GridStep), std::begin(m_GridStep));
    // The pins refer to points by index, so they are valid only together with the point list and
    // grid copied above.
    m_GridPins = src->m_GridPins;
}

void CScanPath::Transfer(const float d[3])
{
    for (CScanVector& v : m_vecList) {
        v.x += d[0];
        v.y += d[1];
        v.z += d[2];
    }
    m_dHeight += d[2];
}

void CScanPath::Transform2_5D(const float m[9])
{
    for (CScanVector& v : m_vecList) TransformPoint(v, m);
    m_dHeight += m[8];
}

void CScanPath::GetBoundBox(float min[3], float max[3]) const
{
    BoxStart(min, max);
    for (const CScanVector& v : m_vecList) {
        const float p[3] = {v.x, v.y, v.z};
        BoxAdd(min, max, p, p);
    }
}

float CScanPath::GetFeedScale() const
{
    // Starts at the second point because a point's extrusion belongs to the move that ends there.
    // From (0,0) to (3,4) with extrusion 0.2, d is 5 and the result 0.04. Z is ignored.
    for (size_t i = 1; i < m_vecList.size(); ++i) {
        const CScanVector& a = m_vecList[i - 1];
        const CScanVector& b = m_vecList[i];
        float dx = b.x - a.x, dy = b.y - a.y;
        float d = std::sqrt(dx * dx + dy * dy);
        // The distance test comes first, so coincident points never reach the division.
        if (d > 0.01f && b.extrude / d > 1e-4f) return b.extrude / d;
    }
    return 0.0f;
}

// --------------------------------------------------------------- CScanLayer

CScanLayer::CScanLayer()
{
    std::memcpy(m_Transform, kIdentity, sizeof(m_Transform));
    ResetCache();
}

CScanLayer::~CScanLayer()
{
    DeletePaths(m_PathList);
}

// Marks box and head point as unknown, to be found again from the points. Needed after any change
// that the cached values cannot follow.
void CScanLayer::ResetCache()
{
    BoxStart(m_BoxMin, m_BoxMax);
    m_HeadPoint = CScanVector();
    m_HeadPoint.x = kHeadUnset;
}

void CScanLayer::AddToBox(const CScanVector& v)
{
    const float p[3] = {v.x, v.y, v.z};
    BoxAdd(m_BoxMin, m_BoxMax, p, p);
}

void CScanLayer::Copy(const CScanLayer* src, bool withPaths)
{
    m_dHeight = src->m_dHeight;
    m_dPrintTime = src->m_dPrintTime;
    m_dMatUsage = src->m_dMatUsage;
    m_nLayerFlag = src->m_nLayerFlag;
    m_nMaterial = src->m_nMaterial;
    m_nExtruder = src->m_nExtruder;
    m_nVersion = src->m_nVersion;
    std::memcpy(m_BoxMin, src->m_BoxMin, sizeof(m_BoxMin));
    std::memcpy(m_BoxMax, src->m_BoxMax, sizeof(m_BoxMax));
    std::memcpy(m_Transform, src->m_Transform, sizeof(m_Transform));
    m_nStoreMode = src->m_nStoreMode;
    m_dThick = src->m_dThick;
    // A self-copy must stop here, since the next steps delete the paths that would be copied.
    if (src == this) return;
    m_HeadPoint = src->m_HeadPoint;
    m_SwitchCodes = src->m_SwitchCodes;
    m_LayerHeadCodes = src->m_LayerHeadCodes;
    m_LayerTailCodes = src->m_LayerTailCodes;
    DeletePaths(m_PathList);
    // A kept copy shares the handle without owning it. The pending transform was copied above, so
    // both layers describe the same geometry.
    if (src->m_nStoreMode == SCANLAYER_IN_FILE) {
        m_pFile = src->m_pFile;
        m_nFilePos = src->m_nFilePos;
        return;
    }
    m_pFile = nullptr;
    m_nFilePos = -1;
    // Without paths the copy still carries the source's cached box and head point; AddPathsOf
    // clears them when it appends paths.
    if (!withPaths) return;
    for (const CScanPath* p : src->m_PathList) {
        CScanPath* np = new CScanPath;
        np->Copy(p);
        m_PathList.push_back(np);
    }
}

// The list stays the layer's property. For a kept layer, callers finish with ReleaseTempPath to
// free what was read.
std::list<CScanPath*>* CScanLayer::GetPathList()
{
    if (m_nStoreMode == SCANLAYER_IN_FILE && !ReadPathFromFile(READ_ALL)) return nullptr;
    return &m_PathList;
}

void CScanLayer::ReleasePath()
{
    DeletePaths(m_PathList);
}

void CScanLayer::ReleaseTempPath()
{
    // Paths of a layer in memory have no file to be read from again, so this call leaves them
    // alone.
    if (m_nStoreMode == SCANLAYER_IN_FILE) DeletePaths(m_PathList);
}

void CScanLayer::SetPosInFile(FILE* fp, int32_t pos)
{
    m_pFile = fp;
    m_nFilePos = pos;
}

void CScanLayer::Transfer(const float d[3])
{
    // A shift applied after the pending transform just adds to its translation; the matrix part is
    // unaffected.
    if (m_nStoreMode == SCANLAYER_IN_FILE) {
        m_Transform[6] += d[0];
        m_Transform[7] += d[1];
        m_Transform[8] += d[2];
    }
    // A pure shift keeps the box exact, so the cache is moved instead of reset. An unset box keeps
    // its marker values.
    if (IsBoxSet()) {
        for (int i = 0; i < 3; ++i) {
            m_BoxMin[i] += d[i];
            m_BoxMax[i] += d[i];
        }
    }
    if (m_HeadPoint.x != kHeadUnset) {
        m_HeadPoint.x += d[0];
        m_HeadPoint.y += d[1];
        m_HeadPoint.z += d[2];
    }
    for (CScanPath* p : m_PathList) p->Transfer(d);
    m_dHeight += d[2];
}

// Takes just the paths now in the source's list, so a kept source must have been read first. This
// layer's own height is not changed.
void CScanLayer::AddPathsOf(const CScanLayer* src, const float m[9])
{
    for (const CScanPath* p : src->m_PathList) {
        CScanPath* np = new CScanPath;
        np->Copy(p);
        np->Transform2_5D(m);
        m_PathList.push_back(np);
    }
    ResetCache();
}

void CScanLayer::Transform2_5D(const float s[9])
{
    // Composes the new transform s after the pending p, so one matrix does both. With p a shift of
    // 5 in x and s a scale of 2 plus a shift of 1, n[6] is 2 * 5 + 1 = 11; x = 3 gives 2 * 3 + 11
    // = 17, the same as 3 to 8 to 17.
    if (m_nStoreMode == SCANLAYER_IN_FILE) {
        float* p = m_Transform;
        float n[9];
        n[0] = s[0] * p[0] + s[3] * p[1];
        n[1] = s[1] * p[0] + s[4] * p[1];
        n[3] = s[0] * p[3] + s[3] * p[4];
        n[4] = s[1] * p[3] + s[4] * p[4];
        n[6] = s[0] * p[6] + s[3] * p[7] + s[6];
        n[7] = s[1] * p[6] + s[4] * p[7] + s[7];
        n[8] = p[8] + s[8];
        // TransformPoint does not use elements 2 and 5; they are set here so the whole array is
        // defined before it is copied.
        n[2] = p[2] + s[2];
        n[5] = p[5] + s[5];
        std::memcpy(m_Transform, n, sizeof(n));
    }
    // Under skew the box of the moved points is not the moved box, so the cache is dropped and not
    // transformed.
    ResetCache();
    for (CScanPath* p : m_PathList) p->Transform2_5D(s);
    m_dHeight += s[8];
}

void CScanLayer::GetBoundBox(float min[3], float max[3])
{
    if (IsBoxSet()) {
        std::memcpy(min, m_BoxMin, sizeof(m_BoxMin));
        std::memcpy(max, m_BoxMax, sizeof(m_BoxMax));
        return;
    }
    // The box of a layer in memory is computed into the caller's arrays and not cached here, so
    // later point edits show up in the next call.
    BoxStart(min, max);
    bool kept = m_nStoreMode == SCANLAYER_IN_FILE;
    // Reading a kept layer fills its cache as a side effect of the read.
    if (kept && !ReadPathFromFile(READ_ALL)) return;
    for (const CScanPath* p : m_PathList) {
        float pmin[3], pmax[3];
        p->GetBoundBox(pmin, pmax);
        if (!p->m_vecList.empty()) BoxAdd(min, max, pmin, pmax);
    }
    if (kept) ReleaseTempPath();
}

int CScanLayer::GetHeadVector(CScanVector* v)
{
    if (m_HeadPoint.x == kHeadUnset) {
        bool kept = m_nStoreMode == SCANLAYER_IN_FILE;
        if (kept && !ReadPathFromFile(READ_ALL)) return 0;
        // Looks at the first path alone: if it has no points, the result is 0 even when later
        // paths have some. A point found is cached for layers in memory too.
        if (!m_PathList.empty() && !m_PathList.front()->m_vecList.empty())
            m_HeadPoint = m_PathList.front()->m_vecList.front();
        if (kept) ReleaseTempPath();
        if (m_HeadPoint.x == kHeadUnset) return 0;
    }
    *v = m_HeadPoint;
    return 1;
}

void CScanLayer::ModifyFeedSpeed(float a, float b)
{
    // Changes to a kept layer's temporary paths would be lost when they are released, so the layer
    // must be in memory.
    ORV_ASSERT(m_nStoreMode == CScanLayer::SCANLAYER_IN_MEM);
    for (CScanPath* p : m_PathList) {
        if (p->m_vecList.size() < 2) continue;
        if (b > 0) p->m_dSpeed = b;
        // The first point has no move leading to it. Leaving it alone also keeps the cached head
        // point valid, and the box is unaffected because no coordinate changes.
        for (size_t i = 1; i < p->m_vecList.size(); ++i) {
            CScanVector& v = p->m_vecList[i];
            if (a > 0) v.extrude *= a;
            if (b > 0) v.speed = b;
        }
    }
}

void CScanLayer::ModifyTemperature(int temp)
{
    ORV_ASSERT(m_nStoreMode == CScanLayer::SCANLAYER_IN_MEM);
    for (CScanPath* p : m_PathList) p->m_nTemp = temp;
}

// --------------------------------------------------------------- CScanModel

CScanModel::~CScanModel()
{
    ReleaseLayer();
}

void CScanModel::ReleaseLayer()
{
    for (CScanLayer* l : m_LayerList) delete l;
    m_LayerList.clear();
}

void CScanModel::Copy(const CScanModel* src)
{
    // Releasing the layers first would destroy the source of a self-copy.
    if (src == this) return;
    ReleaseLayer();
    for (const CScanLayer* l : src->m_LayerList) {
        CScanLayer* nl = new CScanLayer;
        nl->Copy(l);
        m_LayerList.push_back(nl);
    }
    m_StartCodes = src->m_StartCodes;
    m_EndCodes = src->m_EndCodes;
}

void CScanModel::transfer(const float d[3])
{
    for (CScanLayer* l : m_LayerList) l->Transfer(d);
}

void CScanModel::Transform2_5D(const float m[9])
{
    for (CScanLayer* l : m_LayerList) l->Transform2_5D(m);
}

void CScanModel::GetBoundBox(float min[3], float max[3]) const
{
    BoxStart(min, max);
    for (CScanLayer* l : m_LayerList) {
        float lmin[3], lmax[3];
        l->GetBoundBox(lmin, lmax);
        // A layer without readable points reports min x as 1e10 and is passed over.
        if (lmin[0] < 1e9f) BoxAdd(min, max, lmin, lmax);
    }
}

// --------------------------------------------------------------- free ops

void CopyTaskJobInfo(TaskJobInfo* dst, const TaskJobInfo* src)
{
    if (dst == src) return;
    int nMats = int(src->Mats.size());
    // Each material record needs its own nozzle offset, so the two lists must have equal length.
    ORV_ASSERT(int(src->NozzleOffset.size()) == nMats);
    dst->nVersion = src->nVersion;
    std::memcpy(dst->JobName, src->JobName, sizeof(dst->JobName));
    std::memcpy(dst->UserName, src->UserName, sizeof(dst->UserName));
    std::memcpy(dst->nReserved, src->nReserved, sizeof(dst->nReserved));
    dst->nTag = src->nTag;
    dst->nPrintMode = src->nPrintMode;
    dst->nLayerNum = src->nLayerNum;
    dst->dLayerThick = src->dLayerThick;
    dst->dPathWidth = src->dPathWidth;
    dst->dSpare = src->dSpare;
    dst->dPrintTime = src->dPrintTime;
    dst->dNozzleDia = src->dNozzleDia;
    std::memcpy(dst->dSizeX, src->dSizeX, sizeof(dst->dSizeX));
    std::memcpy(dst->dSizeY, src->dSizeY, sizeof(dst->dSizeY));
    std::memcpy(dst->dSizeZ, src->dSizeZ, sizeof(dst->dSizeZ));
    dst->PrinterTypes = src->PrinterTypes;
    dst->PrinterModels = src->PrinterModels;
    dst->Mats = src->Mats;
    dst->MatUsage = src->MatUsage;
    dst->NozzleOffset = src->NozzleOffset;
}

void CopyTaskParam(PrintTaskParam* dst, const PrintTaskParam* src)
{
    // The block holds plain numbers, so a raw copy is complete. memcpy does not allow overlapping
    // buffers, hence the self-copy test.
    if (dst != src) std::memcpy(dst, src, sizeof(PrintTaskParam));
}

void InsertToScanModelAccordHeight(CScanModel* model, CScanLayer* layer)
{
    auto& list = model->m_LayerList;
    // Layers arrive mostly in height order: search from the back for the
    // last layer not higher than the new one.
    auto it = list.end();
    while (it != list.begin()) {
        auto prev = std::prev(it);
        // Stops at an equal height, so layers of the same height keep their order of arrival.
        // Adding 0.4 to 0.2, 0.4, 0.6 places it just before 0.6.
        if (!((*prev)->m_dHeight > layer->m_dHeight)) break;
        it = prev;
    }
    list.insert(it, layer);
}

void ScaleCorrectMatrix(const tag_QMPrint* printer, double sx, double sy, double sz, double h, float m[9])
{
    // The skew adds dSkewXY * x to y. The z entry is a shift, so one amount applies to the whole
    // layer: with sz 1.01, a Z correction of 0.002 and h 10, it is 0.008 * 10 = 0.08, and a point
    // at z 10 moves to 10.08.
    const float t[9] = {
        float(sx - printer->dScaleCorrectX), float(printer->dSkewXY), 0.0f,
        0.0f, float(sy - printer->dScaleCorrectY), 0.0f,
        float(printer->dDriftX * h), float(printer->dDriftY * h),
        float((sz - 1.0 - printer->dScaleCorrectZ) * h),
    };
    std::memcpy(m, t, sizeof t);
}

void ScaleCorrect(CScanModel* model, const tag_QMPrint* printer, double sx, double sy, double sz)
{
    for (CScanLayer* l : model->m_LayerList) {
        float m[9];
        // The matrix uses the height before correction; the transform then changes m_dHeight
        // itself, so a second call would add its correction to the first.
        ScaleCorrectMatrix(printer, sx, sy, sz, l->m_dHeight, m);
        l->Transform2_5D(m);
    }
}

// ---------------------------------------------------------------- CPrintTask

CPrintTask::CPrintTask() = default;

CPrintTask::~CPrintTask()
{
    CloseModelFile();
    m_SwitchLayers.clear();
    m_AuxiModel.ReleaseLayer();
    m_ScanModel.ReleaseLayer();
}

void CPrintTask::CloseModelFile()
{
    // Clearing the handle lets the function be called again, as the destructor does, without
    // closing the file twice.
    if (m_pTaskFile) {
        std::fclose(m_pTaskFile);
        m_pTaskFile = nullptr;
    }
    // Layers kept in the file lose their source with it.
    for (CScanModel* m : {&m_ScanModel, &m_AuxiModel})
        for (CScanLayer* l : m->m_LayerList)
            if (l->m_nStoreMode == CScanLayer::SCANLAYER_IN_FILE) l->m_pFile = nullptr;
}

int CPrintTask::CopyTask(const CPrintTask* src)
{
    if (src == this) return 1;
    // The old file is closed while the layers that borrow its handle still exist, so their
    // pointers can be cleared.
    CloseModelFile();
    m_bKeepInFile = 0;
    // A copy is a task of its own: its box is always the box of its points.
    m_bFileBox = false;
    // These entries point to layers that the model copies below delete.
    m_ReadLayers.clear();
    CopyTaskJobInfo(&m_TaskInfo, &src->m_TaskInfo);
    CopyTaskParam(&m_TaskParam, &src->m_TaskParam);
    int ok = 1;
    const CScanModel* srcModels[2] = {&src->m_ScanModel, &src->m_AuxiModel};
    CScanModel* dstModels[2] = {&m_ScanModel, &m_AuxiModel};
    for (int k = 0; k < 2; ++k) {
        dstModels[k]->Copy(srcModels[k]);
        // A kept layer's copy shares the file position: read its paths now
        // (with the pending transform) and hold them in memory.
        for (CScanLayer* l : dstModels[k]->m_LayerList) {
            if (l->m_nStoreMode != CScanLayer::SCANLAYER_IN_FILE) continue;
            // The read must come before the resets below, because it needs the handle, the
            // position and the pending transform.
            if (!l->ReadPathFromFile(CScanLayer::READ_ALL)) {
                // Drops whatever a failed read left behind. The layer stays in the list without
                // paths and copying goes on, but the result becomes 0.
                l->ReleasePath();
                ok = 0;
            }
            l->m_nStoreMode = CScanLayer::SCANLAYER_IN_MEM;
            l->m_pFile = nullptr;
            l->m_nFilePos = -1;
            // The points now include the transform, so it must not stay pending.
            std::memcpy(l->m_Transform, kIdentity, sizeof(kIdentity));
        }
    }
    return ok;
}

void CPrintTask::UpdateBoundBox()
{
    float min[3], max[3];
    m_ScanModel.GetBoundBox(min, max);
    if (!m_AuxiModel.m_LayerList.empty()) {
        float amin[3], amax[3];
        m_AuxiModel.GetBoundBox(amin, amax);
        // An auxiliary model without points gives an inverted box, which leaves the main model's
        // box unchanged.
        BoxAdd(min, max, amin, amax);
    }
    m_TaskInfo.dSizeX[0] = min[0];
    m_TaskInfo.dSizeX[1] = max[0];
    m_TaskInfo.dSizeY[0] = min[1];
    m_TaskInfo.dSizeY[1] = max[1];
    m_TaskInfo.dSizeZ[0] = min[2];
    m_TaskInfo.dSizeZ[1] = max[2];
}

// Sets each layer's thickness from the height step since the same extruder's layer at the previous
// index, and at least T. With T 0.2 and one extruder at heights 0.3, 0.55 and 0.65, the first
// layer has no predecessor and gets 0.2, the second gets 0.25, and the third step of 0.1 is raised
// to 0.2.
void CPrintTask::UpdateLayerThick()
{
    const float T = m_TaskInfo.dLayerThick;
    struct Entry { int idx; float val; };
    std::vector<Entry> global{{-1, T}};
    // The index -10000 keeps an extruder's first layer from passing as the successor of another.
    std::vector<Entry> perExtruder(32, Entry{-10000, -10000.0f});  // last entry of each list
    for (CScanLayer* l : m_ScanModel.m_LayerList) {
        int i = l->LayerIndex();
        float h = l->m_dHeight;
        float b = global.back().val;
        int e = l->m_nExtruder;
        // Codes outside 0..31, including the unset -1, share slot 0.
        if (e < 0 || e >= 32) e = 0;
        // Copied before the slot is overwritten, because the step below needs the previous height.
        Entry last = perExtruder[e];
        if (last.idx < i) perExtruder[e] = Entry{i, h};
        // A further layer with the same index skips this block and takes the thickness already
        // found for that index. When the extruder did not print the previous index, b stays at the
        // last recorded value.
        if (global.back().idx < i) {
            if (i == last.idx + 1) b = h - last.val;
            if (b < T) b = T;
            global.push_back(Entry{i, b});
        }
        l->m_dThick = b;
    }
}

int32_t CPrintTask::UpdateMaxSwitchLayer() const
{
    m_SwitchLayers.clear();
    m_nMaxSwitchLayer = 0;
    if (m_AuxiModel.m_LayerList.empty()) return 0;
    // Starts above any layer index, so the minimum below always replaces it; it remains the result
    // when there are auxiliary layers but no main ones.
    m_nMaxSwitchLayer = 10000000;
    if (m_ScanModel.m_LayerList.empty()) return m_nMaxSwitchLayer;
    // Later layers overwrite earlier ones, leaving each extruder's last layer index. The smallest
    // of these is the result: last layers 90 and 40 give 40.
    for (const CScanLayer* l : m_ScanModel.m_LayerList) m_SwitchLayers[l->m_nExtruder] = l->LayerIndex();
    for (const auto& kv : m_SwitchLayers) m_nMaxSwitchLayer = std::min(m_nMaxSwitchLayer, kv.second);
    return m_nMaxSwitchLayer;
}
