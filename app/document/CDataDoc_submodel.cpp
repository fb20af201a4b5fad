// Sub-models: generated shapes, mesh files and entities turned into
// sub-models of a master; their type, colours and placement; purge towers.
#include <QFileInfo>

#include <string>

#include "document/formats/MeshReaders.h"
#include "mesh/BasicModelGenerator.h"
#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "render/gl/ShaderData.h"
#include "util/cfutility.h"

namespace {

// These bits go out with signal_SetMeshTypeColor for an ordinary sub-model.
constexpr int kSubMeshBits = T_Mesh | T_SubMesh | 32;   // 49
// The value differs from kSubMeshBits by 16384 (16433 - 49), so a purge tower keeps the sub-mesh
// bits as well.
constexpr int kPurgeTowerBits = kSubMeshBits | T_PurgeTower;   // 16433

// Result of a missing parent or a file kind that cannot be read.
constexpr int kBadRequest = -400;
// AddSubModelByFile returns this for every failed read; the reader's own code goes only into the
// message.
constexpr int kReadFailed = -3511;

int TypeBits(int type)
{
    return type == SMT_PurgeTower ? kPurgeTowerBits : kSubMeshBits;
}

const QVector4D& FrameColor()
{
    static const QVector4D c(200 / 255.f, 50 / 255.f, 50 / 255.f, 0.55f);
    return c;
}

const QVector4D& EdgeColor()
{
    static const QVector4D c(159 / 255.f, 182 / 255.f, 205 / 255.f, 0.4f);
    return c;
}

// Moves the mesh by m from its untransformed vertices and keeps no copy of
// them afterwards.
void Place(CMesh& mesh, const QMatrix4x4& m)
{
    // A filled list means the current vertices are already moved. Starting from them would apply
    // two transforms on top of each other.
    if (!mesh.m_OrgVertexes.empty()) mesh.m_Vertexes = mesh.m_OrgVertexes;
    mesh.m_OrgVertexes.clear();
    mesh.Transform(m.constData());
    // Cleared a second time so that whatever Transform leaves in the list is dropped; the next
    // Place would otherwise start from it.
    mesh.m_OrgVertexes.clear();
}

// Computes the box only when it is still empty and returns a copy, so the callers keep the old
// extent while Place moves the mesh.
_BoundBox3 MeshBox(CMesh& mesh)
{
    if (mesh.m_Box.IsEmpty()) mesh.CalcBoundBox();
    return mesh.m_Box;
}

}  // namespace

// The caller's array must hold three values for most shapes, four for types 4, 6 and 11, and seven
// for types 13 and 14. The finished shape is first set beside the parent by _InitSubMeshPos; only
// a purge tower is then placed anew, because only it is passed on with bFollow set.
void CDataDoc::AddSubModelByType(int nEntityID, int nType, int nSubType, QString name, double* param)
{
    if (RefuseWhileBusy()) return;
    if (!GetEntityProperty(nEntityID)) return;
    TextTranslator* lang = &Context().Translator();
    // The fourth value stays 36 unless the type brings its own below.
    float f[7] = {float(param[0]), float(param[1]), float(param[2]), 36.f, 0.f, 0.f, 0.f};
    switch (nType) {
    case 4:
        // This type takes its third dimension from the fourth parameter, so param[2] is read but
        // has no effect.
        f[2] = float(param[3]);
        break;
    case 6:
    case 11:
        f[3] = float(param[3]);
        break;
    case 13:
    case 14:
        for (int i = 3; i < 7; ++i) f[i] = float(param[i]);
        break;
    default:
        break;
    }
    // Type 6 may have one of its first two values at zero: 10, 0, 20 passes, while 0, 0, 20 is
    // refused. For the other types a single zero among the first three makes the product zero.
    const bool refused = nType == 6 ? (f[0] + f[1] == 0 || f[2] == 0) : (f[0] * f[1] * f[2] == 0);
    if (refused) {
        Prompt(lang->Trans_QStr("Parameter error, can't generate the model"), 3);
        return;
    }
    CMesh mesh;
    std::wstring shapeName;
    // The sign is tested first because a negative type would turn into a huge number in the
    // unsigned cast.
    if (nType < 0 || !CreateBasicShape(shapeName, unsigned(nType), f, mesh) || mesh.m_Facets.empty()) {
        Prompt(lang->Trans_QStr("Can't generate the model"), 3);
        return;
    }
    if (!mesh.IsTopological()) mesh.BuildTopology();
    _InitSubMeshPos(nEntityID, mesh);
    _AddSubMesh2Entity(nEntityID, mesh, ConvertQString(name), SubModelType(nSubType), nSubType == SMT_PurgeTower);
}

// Returns the new sub-model's ID, or a negative code. With bFollow the mesh is placed through the
// parent's matrix, or as a purge tower; without it the vertices stay where the file has them.
int CDataDoc::AddSubModelByFile(int nEntityID, int nSubType, bool bFollow, QString fileName)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    if (!GetEntityProperty(nEntityID)) return kBadRequest;
    const MeshReader read = FindMeshReader(QFileInfo(fileName).suffix());
    if (!read) {
        Prompt(ModelOpenFailureText(fileName, kBadRequest), 3);
        return kBadRequest;
    }
    CMesh mesh;
    mesh.m_dVertexPerBucket = 2.0;
    // Must be set before the reader runs, as the scale belongs to loading: with inch units a
    // length of 2 becomes 50.8.
    if (Context().InchUnits()) mesh.m_dLoadScale = 25.4;
    // A file of several objects gives its first.
    CDocContext& ctx = Context();
    const int r = read(fileName, MeshWorkFolder(ctx.Dir(CDocContext::Dir_Amf), ctx.KeptFolder(CDocContext::Dir_Amf)),
                       mesh, nullptr);
    if (r < 0 || mesh.m_Facets.empty()) {
        // A read that succeeds but yields no facets has no error code of its own, so -1 stands in
        // for the message.
        Prompt(ModelOpenFailureText(fileName, r < 0 ? r : -1), 3);
        return kReadFailed;
    }
    MeshBox(mesh);
    return _AddSubMesh2Entity(nEntityID, mesh, ConvertQString(GetFileName(fileName)), SubModelType(nSubType), bFollow);
}

// Common end of the ways to add a sub-model. The mesh may be moved in place, so the caller's
// object can come back changed. Returns the new ID, or -1 when the parent is unknown.
int CDataDoc::_AddSubMesh2Entity(int nParentID, CMesh& mesh, const std::string& name, SubModelType type, bool bFollow)
{
    EntityProperty* parent = GetEntityProperty(nParentID);
    if (!parent) return -1;
    DPU& d = parent->dpu;
    if (type == SMT_PurgeTower) {
        const int old = d.GetPurgeTowerID();
        // The parent's earlier tower goes before the new one gets its ID, but only if the renderer
        // holds data for it.
        if (old > 0 && Render()->GetShaderDataByID(old)) DelSubModel(nParentID, old);
    }
    if (bFollow) {
        if (type == SMT_PurgeTower)
            _InitPurgeTower(nParentID, mesh);
        else
            Place(mesh, GetEntityCurMat(nParentID));
    }
    const int id = GenNewEntityID(nParentID);
    d.AddSubModel(mesh, name, id, type, 0);
    // The signal gets the sub-mesh held by the engine, not the caller's mesh, which may be a local
    // that ends with the call. Parent and colours follow because they refer to the ID announced
    // here.
    emit signal_AddMeshToGL(d.GetSubMesh(id), 2);
    emit signal_SetParent(nParentID, id);
    emit signal_SetMeshTypeColor(id, TypeBits(type),
                                 QVector<QVector4D>{_GenMeshColor(id, nParentID, type), FrameColor(), EdgeColor()});
    SetSubModelTypeFlag(nParentID, id, type, -123);
    emit signal_UpdateDataRender();
    return id;
}

// Brings the renderer's flag and colours in line with the new type and changes the engine's record
// last, since the old type is needed for the comparisons. Returns false when busy or when parent
// or sub-model is unknown.
bool CDataDoc::SetSubModelTypeFlag(int nEntityID, int subID, int nType, int nFlag)
{
    if (RefuseWhileBusy()) return false;
    EntityProperty* parent = GetEntityProperty(nEntityID);
    if (!parent) return false;
    SubModel* sub = parent->dpu.GetSubModel(subID);
    if (!sub) return false;
    const int old = sub->subType;
    // Separate sub-models are drawn transparent. The bit is cleared only on leaving that type, so
    // changes between other types do not touch it.
    if (nType == SMT_Separate)
        Render()->SetEntityFlag(subID, S_Transparent, BIT_SET);
    else if (old == SMT_Separate)
        Render()->SetEntityFlag(subID, S_Transparent, BIT_CLEAR);
    if (nType != old) {
        const QVector4D c = _GenMeshColor(subID, nEntityID, SubModelType(nType));
        // The factor scales all four components, alpha too: (1, 0.5, 0, 1) gives (0.9, 0.45, 0,
        // 0.9).
        emit signal_SetMeshTypeColor(subID, TypeBits(nType), QVector<QVector4D>{c, 0.9f * c, EdgeColor()});
    }
    return parent->dpu.SetSubModelTypeFlag(subID, SubModelType(nType), nFlag);
}

// The master must be a mesh entity. IDs without a mesh are passed over and the master's own ID is
// ignored, so the result is 0 even if nothing was added.
int CDataDoc::SetMesh2SubMesh(int masterID, std::vector<int> subIDs, SubModelType nType, bool bRemove,
                              bool bFollowMain)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    EntityProperty* master = GetEntityProperty(masterID);
    if (!master || master->type != MeshEntity) return kBadRequest;
    for (int id : subIDs) {
        if (id == masterID) continue;
        CMesh* mesh = GetMeshModel(id);
        if (!mesh) continue;
        if (!bFollowMain) {
            // Without bFollowMain the sub-model keeps the place its source has now: the current
            // transform goes into the vertices, and dropping the untransformed copy makes that
            // final.
            ApplyGLTrans(*mesh);
            mesh->m_OrgVertexes.clear();
        }
        _AddSubMesh2Entity(masterID, *mesh, GetEntityName(id), nType, bFollowMain);
    }
    // Sources are deleted only after all sub-models have been made. The master stays even if it is
    // in the list.
    if (bRemove)
        for (int id : subIDs)
            if (id != masterID) DelEntity(id);
    return 0;
}

// Lines up the left edges, leaves a gap of 5 behind the parent in Y and sets the mesh's lowest
// point at Z 0. With the parent ending at Y 40 and the mesh starting at -10, the shift is 55 and
// the mesh then starts at 45.
int CDataDoc::_InitSubMeshPos(int nParentID, CMesh& mesh)
{
    const _BoundBox3 B = GetEntityCurBox(nParentID, false);
    const _BoundBox3 M = MeshBox(mesh);
    QMatrix4x4 t;
    t.translate(float(B.min.x - M.min.x), float(B.max.y - M.min.y + 5), float(-M.min.z));
    Place(mesh, t);
    return 0;
}

// Stretches the tower in Z by the ratio of the heights, so a parent 60 high and a tower 20 high
// give a factor of 3. In Y the tower ends 12 before the parent begins: with the parent starting at
// 10 and the tower ending at 5, the shift is -7 and the tower ends at -2.
int CDataDoc::_InitPurgeTower(int nParentID, CMesh& tower)
{
    const _BoundBox3 B = GetEntityCurBox(nParentID, false);
    const _BoundBox3 T = MeshBox(tower);
    const double th = T.max.z - T.min.z;
    // A flat tower file cannot be stretched to the model's height.
    const double s = th > 0 ? (B.max.z - B.min.z) / th : 1.0;
    QMatrix4x4 m;
    m.scale(1.f, 1.f, float(s));
    m.translate(float(B.min.x - T.min.x), float(B.min.y - T.max.y - 12), float(B.min.z - T.min.z));
    Place(tower, m);
    return 0;
}
