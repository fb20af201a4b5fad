// Render data from the document: records made and refilled from meshes,
// layer models, print tasks, voxels, supports and picked regions; deleting
// records, their kind bits, colours, state bits and links.
//
// Vertex arrays are built from the document's data before the lock is
// taken, then stored in the record for the frame to upload.
#include <QOpenGLVertexArrayObject>

#include <cstdio>
#include <utility>

#include "render/CDataRender.h"
#include "render/gl/VertexUpload.h"
#include "document/CDataDoc.h"
#include "support/CSupportBuilder.h"
#include "render/ColorDef.h"
#include "preview/GLData.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "mesh/meshresolve.h"
#include "base/orvassert.h"
#include "slice/path.h"
#include "fill/voxel.h"

// Keeps one record per entity ID in m_SDataMap and fills it with geometry to draw. An Add method
// inserts the record, calls the matching Update method to fill it, then stores the box and may
// select the entity; an Update that finds no record goes to Add instead, which relies on the
// recursive lock. Updates look the record up again after building, as it may be gone by then, and
// retire the old GL objects before storing new data. Deleting unlinks and retires a record, then
// signals the IDs so that the document can free its data.
typedef std::lock_guard<std::recursive_mutex> StateLock;

namespace {

// The platform's wall among the platform records 100-199.
constexpr int kPlatWallID = 102;

// The fourth component is scaled too, so a factor of 0.7 also lowers alpha.
QVector4D Scaled(const QVector4D& c, float f)
{
    return QVector4D(c.x() * f, c.y() * f, c.z() * f, c.w() * f);
}

// Only x is compared: an empty box is expected to have its minimum above its maximum there. A box
// of a single point counts as valid.
bool ValidBox(const _BoundBox3& box)
{
    return !(box.min.x > box.max.x);
}

void StoreBox(ShaderData& s, const _BoundBox3& box)
{
    if (!ValidBox(box)) {
        // Nothing drawn: box unions pass the record by.
        s.bNoBox = true;
        s.boxMin = QVector3D(0, 0, 0);
        s.boxMax = QVector3D(0, 0, 0);
        return;
    }
    // Must be reset here, because a record that was empty before may have been refilled with
    // something to draw.
    s.bNoBox = false;
    s.boxMin = QVector3D(float(box.min.x), float(box.min.y), float(box.min.z));
    s.boxMax = QVector3D(float(box.max.x), float(box.max.y), float(box.max.z));
}

}  // namespace

// ---------------------------------------------------------------- records

void CDataRender::SetRangeTypeAndColor(ShaderData& s)
{
    // The ID range decides kind, starting state and colours. Kind bits are added to those already
    // set, while the colours are rebuilt. Each branch pushes two colours and the last line adds
    // the sub-model colour, so the list has three entries in a fixed order.
    const ColorDef* cd = ColorDef::Instance();
    const int id = s.nEntityID;
    std::vector<QVector4D>& c = s.CustomColor;
    c.clear();
    if (id >= 100 && id <= 199) {
        s.typeFlag |= T_Plat;
        s.stateFlag.set(S_Transparent);
        if (id == kPlatWallID) {
            c.push_back(cd->m_PlatWallColor);
            c.push_back(cd->m_PlatWallColor);
        } else {
            const float shade = id == 101 ? 0.96f : 1.0f;
            c.push_back(Scaled(cd->m_PlatColor, shade));
            c.push_back(Scaled(cd->m_MarkColor, shade));
        }
    } else if (id >= 200 && id <= 299) {
        s.typeFlag |= T_Axis;
        c.push_back(ColorDef::At(cd->m_AxisColors, id - 200));
        c.push_back(cd->m_MarkColor);
    } else if (id >= 300 && id <= 399) {
        s.typeFlag |= T_Plane;
        // Planes start hidden and have to be switched on.
        s.stateFlag.set(S_Hidden);
        s.stateFlag.set(S_Transparent);
        c.push_back(ColorDef::At(cd->m_PlaneColors, id - 300));
        c.push_back(cd->m_MarkColor);
    } else if (IsPick(id)) {
        s.typeFlag |= T_Mesh | T_PickSurf;
        c.push_back(ColorDef::At(cd->m_PickSurfColors, id - 400));
        c.push_back(cd->m_MarkColor);
    } else {
        s.typeFlag |= T_Mesh;
        // Colours repeat through the list: with 8 colours, ID 10 takes index 2. The list must not
        // be empty, as its size is the divisor.
        c.push_back(ColorDef::At(cd->m_EntityColors, id % int(cd->m_EntityColors.size())));
        c.push_back(cd->m_MarkColor);
    }
    c.push_back(cd->m_SubModelColor);
}

CDataRender::ShaderData& CDataRender::InsertRecord(int nEntityID)
{
    // The caller must hold the lock and know that the ID is free. The returned reference points
    // into the map, so it may be used only while the record stays there.
    ORV_ASSERT(m_SDataMap.find(nEntityID) == m_SDataMap.end());
    NoteDataChanged();
    auto res = m_SDataMap.emplace(std::piecewise_construct, std::forward_as_tuple(nEntityID),
                                  std::forward_as_tuple(nEntityID));
    return res.first->second;
}

void CDataRender::InsertEntityRecord(int nEntityID, unsigned typeBits)
{
    StateLock lock(m_StateMutex);
    ShaderData& s = InsertRecord(nEntityID);
    const ColorDef* cd = ColorDef::Instance();
    // Here the caller names the kind, whatever range the ID lies in, and the base colour comes
    // from the entity list.
    s.typeFlag |= typeBits;
    s.CustomColor = {ColorDef::At(cd->m_EntityColors, nEntityID % int(cd->m_EntityColors.size())),
                     cd->m_MarkColor, cd->m_SubModelColor};
}

void CDataRender::RetireGL(ShaderData& s)
{
    // Every refill and every deletion of a record passes here.
    NoteDataChanged();
    // GL objects can be deleted only with a context current, so the handles are parked in m_DeadGL
    // instead of being destroyed here. Copying a QOpenGLBuffer shares the same buffer; the fresh
    // object put in its place lets go of it, and a second call finds nothing left to retire.
    // Callers hold the lock.
    if (s.vao || s.vbo.isCreated()) {
        m_DeadGL.emplace_back(s.vao, s.vbo);
        s.vao = nullptr;
        s.vbo = QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
    }
}

void CDataRender::SetSelection(int id, int nSelMode)
{
    // The selection is requested as a command text, not set here: ID 12 with mode 2 sends "sel add
    // 12". Other modes, such as the 0 passed for supports, leave the selection as it is.
    if (!IsSelectableEntity(id)) return;
    if (nSelMode == 1)
        emit signal_Cmd(QString("sel reset %1").arg(id));
    else if (nSelMode == 2)
        emit signal_Cmd(QString("sel add %1").arg(id));
}

// ---------------------------------------------------------------- meshes

void CDataRender::AddMeshGLData(const CMesh* mesh, int nSelMode)
{
    if (!mesh || mesh->m_nEntityID < 0) return;
    const int id = mesh->m_nEntityID;
    {
        // The record must exist before the update is called, otherwise the update would come back
        // here.
        StateLock lock(m_StateMutex);
        ShaderData& s = InsertRecord(id);
        SetRangeTypeAndColor(s);
    }
    UpdateMeshGLData(mesh, nSelMode);
    bool plat = false;
    {
        StateLock lock(m_StateMutex);
        // The lock was free during the update, so the record is looked up afresh and may have been
        // deleted.
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end()) return;
        StoreBox(it->second, mesh->m_Box);
        plat = it->second.HasType(T_Plat);
        SetSelection(id, nSelMode);
        // A mesh added while textures are edited becomes the texture entity and gets the current
        // texture transform at once.
        if (m_nEditMode == Edit_Texture) {
            m_nTexEntity = id;
            __MoveEntities(m_TexTrans, {id});
        }
    }
    // A new platform part resets the view, after the lock is released.
    if (plat) ResetView();
}

void CDataRender::UpdateMeshGLData(const CMesh* mesh, int nSelMode)
{
    if (!mesh || mesh->m_nEntityID < 0) return;
    const int id = mesh->m_nEntityID;
    {
        StateLock lock(m_StateMutex);
        if (m_SDataMap.find(id) == m_SDataMap.end()) {
            // Called with the lock held. The nested call inserts the record and comes back to this
            // method, which then finds it, so the recursion ends there.
            AddMeshGLData(mesh, nSelMode);
            return;
        }
    }
    // A model of the document stays where it is until its record is gone
    // (the document frees it only after the renderer hands the ID back), so
    // its triangles are measured here and written by the frame straight into
    // the buffer it uploads: no array of the model's size is built, faulted
    // in and copied. Other meshes (supports, scene parts, meshes of callers
    // that do not keep them) are built into an array now.
    const bool straight = m_pDoc && m_pDoc->HoldsModelMesh(mesh);
    GLMeshData tri;
    GLData::MeshPlan plan;
    if (straight)
        GLData::PlanMeshGLData(*mesh, plan);
    else
        GLData::GenMeshGLData(*mesh, tri);
    const bool surfs = !mesh->m_Surfaces.empty();
    GLLayerData edges;
    if (surfs) GLData::GenMeshEdgeGLData(*mesh, edges);

    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    if (it == m_SDataMap.end()) return;
    ShaderData& s = it->second;
    RetireGL(s);
    if (straight) {
        const size_t count = plan.nVertices;
        // Heads and count are copied first, because the lambda below takes the plan over by move.
        std::vector<int> heads = plan.HeadIdx;
        // Runs later, when the frame supplies the buffer. It reads the mesh through the captured
        // pointer, so the mesh has to live until then, and it writes nothing and returns 0 if the
        // buffer has less room than planned.
        auto fill = [mesh, plan = std::move(plan)](GLMeshVertex* out, size_t room) -> size_t {
            return room < plan.nVertices ? 0 : GLData::FillMeshGLData(*mesh, plan, out);
        };
        s.SetMeshFill(std::move(heads), count, std::move(fill));
        s.bFillReadsDoc = true;
    } else {
        s.SetMeshData(std::move(tri));
    }
    if (!surfs) return;
    // The surface edges are kept in a child record. An existing one is reused, so that refilling a
    // mesh does not pile up edge children.
    ShaderData* edge = nullptr;
    for (ShaderData& c : s.children)
        if (c.HasType(T_MeshEdge)) {
            edge = &c;
            break;
        }
    if (!edge) {
        s.children.emplace_back();
        // The address is taken after the insertion, since growing the container may move its
        // elements.
        edge = &s.children.back();
        edge->typeFlag |= T_Layers | T_SubMesh | T_MeshEdge;
    }
    RetireGL(*edge);
    edge->nEntityID = id;
    edge->SetLayersData(std::move(edges));
}

// ---------------------------------------------------------------- layers

void CDataRender::AddLayerGLData(const CLayers* layers, int nSelMode)
{
    if (!layers) return;
    const int id = layers->m_nEntityID;
    InsertEntityRecord(id, T_Layers);
    UpdateLayersGLData(layers, nSelMode);
    {
        StateLock lock(m_StateMutex);
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end()) return;
        _BoundBox3 box = layers->m_Box;
        // If the stored box is empty, the box is computed from the layers.
        if (!ValidBox(box)) box = layers->GetBoundBox(false);
        StoreBox(it->second, box);
        if (IsSelectableEntity(id)) {
            // A newly added selectable stack is shown over the whole layer range, not the part
            // chosen for an earlier one.
            m_nLayerFirst = 0;
            m_nLayerLast = 100000;
            SetSelection(id, nSelMode);
        }
    }
    ShowLayers(true);
}

void CDataRender::UpdateLayersGLData(const CLayers* layers, int nSelMode)
{
    if (!layers) return;
    const int id = layers->m_nEntityID;
    int mode = 0;
    {
        StateLock lock(m_StateMutex);
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end()) {
            AddLayerGLData(layers, nSelMode);
            return;
        }
        ShaderData* sData = &it->second;
        ORV_ASSERT(sData->typeFlag[1] && "sData->typeFlag[T_Layers]");
        // Copied under the lock, so that planning and building below use one mode throughout.
        // Modes 0 and 1 try tubes and differ in the last flag of the plan; mode 2 and above give
        // lines.
        mode = m_nGeoMode;
    }
    // The document's layer models stay where they are until their record
    // is gone, so their tubes are measured here and written by the frame
    // straight into the buffer it uploads; the lines stand by in case the
    // buffer cannot be made. A stack of a caller that does not keep it is
    // built into an array now.
    const bool straight = m_pDoc && m_pDoc->HoldsLayerModel(layers);
    auto buildLines = [layers, mode](GLLayerData& out) { GLData::GenLayerGLData(*layers, out, true, mode == 2); };
    GLData::TubePlan plan;
    GLMeshData tubes;
    GLLayerData lines;
    bool bTubes = mode < 2 && GLData::PlanLayer2MeshGLData(*layers, plan, mode == 0);
    // Tubes larger than a buffer may be are drawn as lines, as tubes of too
    // many points are.
    const UploadPlan upload =
        bTubes ? PlanUpload(plan.nVertices, sizeof(GLMeshVertex), UploadLimitsNow(true)) : UploadPlan();
    const bool tooLarge = bTubes && !upload.bFits;
    if (tooLarge) bTubes = false;
    // At most one of these two builds runs. Tubes of a kept stack need neither, as the frame
    // writes them later.
    if (bTubes && !straight) GLData::GenLayer2MeshGLData(*layers, tubes, mode == 0);
    if (!bTubes) buildLines(lines);

    {
        StateLock lock(m_StateMutex);
        auto it = m_SDataMap.find(id);
        if (it == m_SDataMap.end()) return;
        ShaderData& s = it->second;
        RetireGL(s);
        if (bTubes && straight) {
            std::vector<int> heads = plan.HeadIdx;
            const std::uint64_t count = plan.nVertices;
            auto fill = [layers, plan = std::move(plan)](GLMeshVertex* out, size_t room) -> size_t {
                return room < plan.nVertices ? 0 : GLData::FillLayer2MeshGLData(*layers, plan, out);
            };
            s.SetMeshFill(std::move(heads), count, std::move(fill));
            s.bFillReadsDoc = true;
            // The closure keeps the mode of this update, so lines made later match the request
            // that planned the tubes.
            s.lineFallback = buildLines;
            s.typeFlag |= T_PathMesh;
        } else if (bTubes) {
            s.SetMeshData(std::move(tubes));
            s.typeFlag |= T_PathMesh;
        } else {
            // The record may have held tubes before; without clearing this bit, the lines would
            // still be marked as a path mesh. The mask leaves the other kind bits alone.
            s.typeFlag &= ~std::bitset<32>(T_PathMesh);
            s.SetLayersData(std::move(lines));
        }
    }
    // Reported after the lock is released, with the number of bytes the tubes would have needed.
    if (tooLarge) TellGaveWay(id, upload.nBytes, true, false);
}

// ---------------------------------------------------------------- tasks

void CDataRender::AddTaskGLData(const void* pTask, int nEntityID, int nSelMode)
{
    if (!pTask) return;
    // The pointer arrives untyped and is cast without a check, so callers must pass a CPrintTask.
    // The ID comes separately, as a parameter.
    const CPrintTask& task = *static_cast<const CPrintTask*>(pTask);
    InsertEntityRecord(nEntityID, T_Layers);
    UpdateTaskGLData(pTask, nEntityID, nSelMode);
    const _BoundBox3 box = DPU::GetTaskBoundBox(task);
    {
        StateLock lock(m_StateMutex);
        auto it = m_SDataMap.find(nEntityID);
        if (it == m_SDataMap.end()) return;
        StoreBox(it->second, box);
        if (IsSelectableEntity(nEntityID)) {
            m_nLayerFirst = 0;
            m_nLayerLast = 100000;
            SetSelection(nEntityID, nSelMode);
        }
    }
    ShowLayers(true);
}

void CDataRender::UpdateTaskGLData(const void* pTask, int nEntityID, int nSelMode)
{
    if (!pTask) return;
    const CPrintTask& task = *static_cast<const CPrintTask*>(pTask);
    int mode = 0, colorMode = 0;
    double from = 0, to = 0;
    {
        StateLock lock(m_StateMutex);
        auto it = m_SDataMap.find(nEntityID);
        if (it == m_SDataMap.end()) {
            AddTaskGLData(pTask, nEntityID, nSelMode);
            return;
        }
        ShaderData* sData = &it->second;
        ORV_ASSERT(sData->typeFlag[1] && "sData->typeFlag[T_Layers]");
        mode = m_nGeoMode;
        // Colour mode and value range are copied with the geometry mode, because the closures
        // below use them after this call has returned. Tubes and fallback lines are thus coloured
        // from the same values.
        colorMode = m_nColorMode;
        from = m_dValueFrom;
        to = m_dValueTo;
    }
    // Tubes are measured here and written by the frame straight into the
    // buffer it uploads (the task outlives its record: the document frees it
    // only after the record is gone); the lines stand by in case the buffer
    // cannot be made.
    auto buildLines = [&task, mode, colorMode, from, to](GLLayerData& out) {
        GLData::GenTaskGLData(task, out, mode == 2, 0, colorMode, from, to);
    };
    GLData::TubePlan plan;
    GLLayerData lines;
    bool bTubes = mode < 2 && GLData::PlanTaskMeshGLData(task, plan, 0, mode == 0);
    // Tubes larger than a buffer may be are drawn as lines, as tubes of too
    // many points are.
    const UploadPlan upload =
        bTubes ? PlanUpload(plan.nVertices, sizeof(GLMeshVertex), UploadLimitsNow(true)) : UploadPlan();
    const bool tooLarge = bTubes && !upload.bFits;
    if (tooLarge) bTubes = false;
    if (!bTubes) buildLines(lines);

    {
        StateLock lock(m_StateMutex);
        auto it = m_SDataMap.find(nEntityID);
        if (it == m_SDataMap.end()) return;
        ShaderData& s = it->second;
        RetireGL(s);
        if (bTubes) {
            const std::uint64_t count = plan.nVertices;
            std::vector<int> heads = plan.HeadIdx;
            auto fill = [&task, plan = std::move(plan), colorMode, from, to](GLMeshVertex* out,
                                                                             size_t room) -> size_t {
                // Too small a buffer is refused before anything is written; the result 0 reports
                // that no vertices were produced.
                if (room < plan.nVertices) return 0;
                return GLData::FillTaskMeshGLData(task, plan, out, 0, colorMode, from, to);
            };
            s.SetMeshFill(std::move(heads), count, std::move(fill));
            s.lineFallback = buildLines;
            s.typeFlag |= T_PathMesh;
        } else {
            s.typeFlag &= ~std::bitset<32>(T_PathMesh);
            s.SetLayersData(std::move(lines));
        }
    }
    if (tooLarge) TellGaveWay(nEntityID, upload.nBytes, true, false);
}

// ---------------------------------------------------------------- voxels

void CDataRender::AddVoxelGLData(const VoxelMesh* voxel, int nSelMode)
{
    if (!voxel || voxel->m_nEntityID < 0) return;
    const int id = voxel->m_nEntityID;
    InsertEntityRecord(id, T_Mesh);
    UpdateVoxelGLData(voxel, nSelMode);
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    if (it == m_SDataMap.end()) return;
    QVector3D mn, mx;
    // The box is taken from the entity whose ID is the upper part of the voxel ID: 196610 is 3 *
    // 65536 + 2, so the box of entity 3 is used.
    GetEntitiesBox(std::vector<int>{id >> 16}, mn, mx);
    it->second.boxMin = mn;
    it->second.boxMax = mx;
}

void CDataRender::UpdateVoxelGLData(const VoxelMesh* voxel, int nSelMode)
{
    if (!voxel || voxel->m_nEntityID < 0) return;
    const int id = voxel->m_nEntityID;
    {
        StateLock lock(m_StateMutex);
        if (m_SDataMap.find(id) == m_SDataMap.end()) {
            // As with meshes, the nested Add inserts the record and calls back here, this time
            // finding it.
            AddVoxelGLData(voxel, nSelMode);
            return;
        }
    }
    GLMeshData tri;
    GLData::GenVoxelGLData(*voxel, tri);
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(id);
    if (it == m_SDataMap.end()) return;
    RetireGL(it->second);
    it->second.SetMeshData(std::move(tri));
}

// ---------------------------------------------------------------- supports

void CDataRender::UpdateSupportsData(const void* data)
{
    if (!data) return;
    const CSupportBuilder& builder = *static_cast<const CSupportBuilder*>(data);
    // Without a mesh the parent is -1, and the supports are then filled but not linked.
    const int parent = builder.m_Mesh ? builder.m_Mesh->m_nEntityID : -1;
    for (const CSupport& sup : builder.m_Supports) UpdateSupportData(&sup, parent);
}

void CDataRender::UpdateSupportData(const void* pSup, int nParentID)
{
    if (!pSup) return;
    const CSupport& sup = *static_cast<const CSupport*>(pSup);
    const bool enabled = sup.IsEnabled();
    const QVector<int> bits = {S_Hidden, S_Transparent};
    // Given in the order of bits: an enabled support clears both states, a disabled one is hidden
    // and transparent.
    const QVector<int> values = {enabled ? 0 : 1, enabled ? 0 : 1};
    const ColorDef* cd = ColorDef::Instance();
    // Held to the end, so a frame that takes the same lock does not see a part with new geometry
    // but old kind or colours. The methods called below lock it again.
    StateLock lock(m_StateMutex);

    if (!sup.m_TopSurf.m_Facets.empty()) {
        const int id = sup.m_TopSurf.m_nEntityID;
        // Comes first because it creates a missing record with the kind and colours of a plain
        // mesh, which the calls after it replace.
        UpdateMeshGLData(&sup.m_TopSurf, 0);
        QVector4D base;
        int word = 0;
        if (sup.m_Type == 1) {
            base = cd->m_GoldColor2;
            word = T_Mesh | T_SubMesh | T_SupSurf;
        } else if (sup.m_Type == 2 || sup.m_Type == 3) {
            base = sup.m_Type == 2 ? cd->m_SupColor1 : cd->m_SupColor2;
            word = T_Mesh | T_SubMesh | T_SupSuspend;
        } else {
            // For an unknown type, word stays 0, and SetEntityTypeColor then leaves the kind bits
            // as they are.
            ORV_ASSERT(0 && "Error support type");
        }
        // Dimming the base carries over to the derived colours: the third one ends at 0.7 * 0.7 =
        // 0.49 of the full colour.
        if (!enabled) base = Scaled(base, 0.7f);
        SetEntityTypeColor(id, word, {base, Scaled(base, 0.9f), Scaled(base, 0.7f)});
        if (nParentID >= 0) SetParent(nParentID, id);
    }
    const struct {
        const CMesh* mesh;
        QVector4D on;
        int word;
    } parts[2] = {{&sup.m_TopMesh, cd->m_SupColor3, T_Mesh | T_SubMesh | T_SupTop},
                  {&sup.m_BodyMesh, cd->m_SupColor4, T_Mesh | T_SubMesh | T_SupBody}};
    for (const auto& part : parts) {
        // Parts without facets get no record, and an existing one is not touched.
        if (part.mesh->m_Facets.empty()) continue;
        const int id = part.mesh->m_nEntityID;
        UpdateMeshGLData(part.mesh, 0);
        const QVector4D base = enabled ? part.on : cd->m_SupColor5;
        SetEntityTypeColor(id, part.word, {base, cd->m_MarkColor, Scaled(base, 0.7f)});
        // Needs the record, so it follows the mesh update. These flags are set for the top mesh
        // and the body, while the top surface shows the disabled state by its dimmed colour.
        SetEntitySDataFlags(id, bits, values);
        if (nParentID >= 0) SetParent(nParentID, id);
    }
}

// ---------------------------------------------------------------- picked region

void CDataRender::UpdatePickRegion(CPickRegion* region)
{
    if (!region || !region->mesh) return;
    const int meshID = region->mesh->m_nEntityID;
    GLMeshData tri;
    GLData::GenMeshRegionGLData(*region, tri);
    StateLock lock(m_StateMutex);
    // One record with ID 400 serves whichever region is picked. It is created at the first pick
    // and refilled afterwards.
    if (m_SDataMap.find(400) == m_SDataMap.end()) {
        ShaderData& s = InsertRecord(400);
        SetRangeTypeAndColor(s);
        s.stateFlag.set(S_GroupColor);
    }
    SetParent(meshID, 400);
    ShaderData& s = m_SDataMap.find(400)->second;
    RetireGL(s);
    s.SetMeshData(std::move(tri));
    auto mesh = m_SDataMap.find(meshID);
    // The region takes over the transform of its mesh, so its facets lie on the model where it now
    // stands. Without a mesh record it gets the identity.
    s.TransMat = mesh == m_SDataMap.end() ? QMatrix4x4() : mesh->second.TransMat;
    // The undo entries belong to the region shown before and do not fit the new content.
    s.undoList.clear();
}

// ---------------------------------------------------------------- other slots

void CDataRender::DelEntityData(QVector<int> nEntityIDs, QString name)
{
    {
        StateLock lock(m_StateMutex);
        for (int id : nEntityIDs) {
            auto it = m_SDataMap.find(id);
            if (it == m_SDataMap.end()) continue;
            ShaderData& s = it->second;
            for (int linked : s.linkedIDs) {
                auto l = m_SDataMap.find(linked);
                // Links are stored as IDs and may name records that are gone, hence the lookup.
                // The pointer is cleared only if it still leads here, as the child may have been
                // given another parent since. Leaving it set would make it dangle after the erase.
                if (l != m_SDataMap.end() && l->second.parent == &s) l->second.parent = nullptr;
            }
            // Must come before the erase, which destroys the record together with its children and
            // their handles.
            RetireGL(s);
            for (ShaderData& c : s.children) RetireGL(c);
            m_SDataMap.erase(it);
        }
    }
    if (!name.isEmpty()) emit signal_Prompt("Delete entity: " + name, 0);
    // The document frees the entities' data once this reaches it, after
    // every earlier signal that still points at it.
    emit signal_EntityDataReleased(nEntityIDs);
}

bool CDataRender::UpdateEntityBox(int nEntityID, QVector3D min, QVector3D max)
{
    StateLock lock(m_StateMutex);
    auto it = m_SDataMap.find(nEntityID);
    if (it == m_SDataMap.end()) return false;
    it->second.boxMin = min;
    it->second.boxMax = max;
    // Setting a box makes a record that was empty count in box unions again.
    it->second.bNoBox = false;
    return true;
}

void CDataRender::SetEntityTypeColor(int nEntityID, int nType, QVector<QVector4D> colors)
{
    StateLock lock(m_StateMutex);
    NoteDataChanged();
    auto it = m_SDataMap.find(nEntityID);
    if (it == m_SDataMap.end()) return;
    ShaderData& s = it->second;
    // A positive nType replaces all kind bits instead of adding to them; 0 or less keeps them.
    if (nType > 0) s.typeFlag = std::bitset<32>(unsigned(nType));
    // The list only grows. Two colours given to a record with three replace the first two and keep
    // the third.
    if (s.CustomColor.size() < size_t(colors.size())) s.CustomColor.resize(size_t(colors.size()), QVector4D(0, 0, 0, 0));
    for (int i = 0; i < colors.size(); ++i) s.CustomColor[size_t(i)] = colors[i];
}

void CDataRender::SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values)
{
    StateLock lock(m_StateMutex);
    NoteDataChanged();
    auto it = m_SDataMap.find(nEntityID);
    if (it == m_SDataMap.end()) return;
    ORV_ASSERT(bits.size() == values.size());
    // Bits and values are paired by index, so both lists need the same length. A negative bit
    // number skips its pair.
    for (int i = 0; i < bits.size(); ++i)
        if (bits[i] >= 0) it->second.SetStateFlag(unsigned(bits[i]), values[i]);
}

void CDataRender::SetParent(int nParentID, int nChildID)
{
    StateLock lock(m_StateMutex);
    NoteDataChanged();
    auto p = m_SDataMap.find(nParentID);
    auto c = m_SDataMap.find(nChildID);
    ShaderData* parent = p == m_SDataMap.end() ? nullptr : &p->second;
    ShaderData* child = c == m_SDataMap.end() ? nullptr : &c->second;
    // A link between records that do not exist (any more) is reported and
    // left out.
    if (!parent || !child || parent == child) {
        std::printf("SetParent() Error: no records to link, parent %d, child %d\n", nParentID, nChildID);
        return;
    }
    // The link is kept twice: the parent stores the ID, the child a pointer. An earlier parent
    // keeps the ID in its list, which is why DelEntityData compares the pointer before clearing
    // it.
    parent->linkedIDs.insert(nChildID);
    child->parent = parent;
}

void CDataRender::ActionFinish(int nFunc, int nRet)
{
    if (nFunc == DocAct_Built) {
        // Only a result of 0 switches from the 3D model to the layers; with another result the
        // display flags stay as they are and the view is just repainted.
        if (nRet == 0) {
            ViewFlags().SetShow3D(0);
            ShowLayers(true);
        }
    } else if (nFunc == DocAct_ShowLastMesh) {
        SelectSingletonEntity(T_Mesh, -1);
        ViewFlags().SetShow3D(1);
    } else if (nFunc == DocAct_ShowLastLayers) {
        SelectSingletonEntity(T_Layers, -1);
        ShowLayers(true);
    }
    Repaint();
}

void CDataRender::UpdateModelTreeByRender()
{
    // Passes the request on as a signal and changes no render state, as do the two slots below.
    emit signal_UICmd("modeltree update");
}

void CDataRender::TransmitCmd(QString cmd)
{
    emit signal_TransmitCmd(cmd);
}

void CDataRender::ElementInfo(int nEntityID, int nElementID)
{
    emit signal_ElementInfo(nEntityID, nElementID);
}
