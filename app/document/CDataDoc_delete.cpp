// Deleting entities, sub-models and voxel models. Deleted data moves to the
// release list and is freed when the renderer hands its IDs back.
#include "document/CDataDoc.h"
#include "base/orvassert.h"

// The ID may belong to a mesh, to a sub-model or voxel model of a mesh, or to a layer model. Each
// mesh passed on the way is also tried as the parent, and layer models are searched last. An
// unknown ID changes nothing.
void CDataDoc::DelEntity(int nEntity)
{
    if (RefuseWhileBusy()) return;
    for (auto it = m_Meshes.begin(); it != m_Meshes.end(); ++it) {
        const int id = it->first.m_nEntityID;
        if (id != nEntity) {
            if (DelSubModel(id, nEntity) || DelVoxelModel(id, nEntity)) return;
            continue;
        }
        const QString name = it->second.name;
        // The dependants go first, while the mesh is still in m_Meshes: the Clear methods find
        // their owner by ID and would skip an entity already taken out.
        ClearSupport({nEntity});
        ClearSubModel({nEntity});
        ClearVoxelModel({nEntity});
        Released keep;
        keep.ids = {nEntity};
        // splice relinks the list node without copying it, so the mesh keeps its address and
        // pointers handed out earlier stay valid until the release list frees it.
        keep.meshes.splice(keep.meshes.end(), m_Meshes, it);
        EmitDelete(std::move(keep), name);
        ForgetWarningsOf(nEntity);
        return;
    }
    auto it = FindLayerNode(nEntity);
    if (it == m_LayerModels.end()) return;
    const QString name = it->second.name;
    Released keep;
    keep.ids = {nEntity};
    keep.layers.splice(keep.layers.end(), m_LayerModels, it);
    EmitDelete(std::move(keep), name);
    ForgetWarningsOf(nEntity);
}

void CDataDoc::ClearAllEntity()
{
    if (RefuseWhileBusy()) return;
    // The IDs are gathered first because DelEntity takes nodes out of the very lists being walked.
    std::vector<int> ids;
    for (const MeshNode& n : m_Meshes) ids.push_back(n.first.m_nEntityID);
    for (const LayerNode& n : m_LayerModels) ids.push_back(n.first.m_nEntityID);
    for (int id : ids) DelEntity(id);
    ORV_ASSERT(m_Meshes.empty());
    ORV_ASSERT(m_LayerModels.empty());
    Prompt(Context().Translator().Trans_QStr("Delete all models"), 0);
}

// False covers a busy document, an unknown parent and a sub-model that is not there. DelEntity
// relies on it to go on to the next mesh.
bool CDataDoc::DelSubModel(int nEntityID, int nSubID)
{
    if (RefuseWhileBusy()) return false;
    EntityProperty* p = GetEntityProperty(nEntityID);
    if (!p) return false;
    std::list<SubModel>& subs = p->dpu.m_SubModels;
    for (auto it = subs.begin(); it != subs.end(); ++it) {
        if (it->mesh.m_nEntityID != nSubID) continue;
        Released keep;
        keep.ids = {nSubID};
        keep.subModels.splice(keep.subModels.end(), subs, it);
        EmitDelete(std::move(keep), QString());
        return true;
    }
    return false;
}

bool CDataDoc::DelVoxelModel(int nEntityID, int nVoxelID)
{
    if (RefuseWhileBusy()) return false;
    EntityProperty* p = GetEntityProperty(nEntityID);
    // -1 is the ID of no voxel model at all.
    if (!p || nVoxelID <= 0 || p->voxel.m_nEntityID != nVoxelID) return false;
    // The voxel model is a member of the property and not a list node, so it is cleared in place
    // and nothing goes to the release list.
    emit signal_DeleteGLData({nVoxelID}, QString());
    p->voxel.Clear();
    return true;
}

int CDataDoc::ClearSubModel(std::vector<int> ids)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    for (int id : ids) {
        EntityProperty* p = GetEntityProperty(id);
        if (!p) continue;
        Released keep;
        // The IDs have to be read before the splice below, which leaves m_SubModels empty.
        for (int sub : p->dpu.GetSubModelIDs()) keep.ids.append(sub);
        keep.subModels.splice(keep.subModels.end(), p->dpu.m_SubModels);
        EmitDelete(std::move(keep), QString());
    }
    return 0;
}

int CDataDoc::ClearVoxelModel(std::vector<int> ids)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    for (int id : ids) {
        EntityProperty* p = GetEntityProperty(id);
        if (!p || p->voxel.m_nEntityID <= 0) continue;
        // The signal goes out before Clear, so that it carries the ID of the model being removed.
        emit signal_DeleteGLData({p->voxel.m_nEntityID}, QString());
        p->voxel.Clear();
    }
    return 0;
}
