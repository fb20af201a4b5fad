// Supports of the mesh entities: generation on a worker, removal, switching
// single supports on and off.
#include <chrono>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "base/orvassert.h"

// Designs supports on the mesh in its current placement, then puts the untransformed vertices back
// whether or not the design succeeded. A negative result is the design's own code, already shown
// to the user; a missing mesh is reported too but ends with 0.
int CDataDoc::SupportInit(int nEntityID)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    BusyScope busy(this);
    const auto start = std::chrono::system_clock::now();
    ClearSupport({nEntityID});

    CMesh* mesh = GetMeshModel(nEntityID);
    if (!mesh) {
        Prompt(Context().Translator().Trans_QStr("Can't find Mesh model, ID:%1").arg(nEntityID), 2);
        return 0;
    }
    auto node = FindMeshNode(nEntityID);
    EntityProperty* pProperty = node != m_Meshes.end() ? &node->second : nullptr;
    ORV_ASSERT(pProperty);
    ParamTree* cfg = GetEntityCurMainConfig(nEntityID);
    // Comes before the topology and the design, so both work on the placed vertices.
    ApplyGLTrans(*mesh);
    if (!mesh->IsTopological()) mesh->BuildTopology();
    CSupportBuilder& builder = pProperty->dpu.m_SupBuilder;
    // The design stops at its next step when the cancel flag is set.
    ResetProgress();
    StartCancellable();
    // The engine must have the freshly reset progress record before the design starts.
    pProperty->dpu.m_Progress = m_Progress;
    const int r = pProperty->dpu.SupportInit(builder, mesh, *cfg);
    {
        // The vertices are swapped under m_TransMutex. An empty list means that no untransformed
        // copy exists, and the current vertices stay.
        std::lock_guard<std::mutex> lock(m_TransMutex);
        if (!mesh->m_OrgVertexes.empty()) mesh->m_Vertexes = mesh->m_OrgVertexes;
    }
    if (r < 0) {
        // Nothing of a stopped design was shown: it goes as a whole.
        builder.m_Supports.clear();
        builder.Cleanup();
        Prompt(Context().Translator().Trans_Code(r), 3);
        return r;
    }
    emit signal_UpdateSupportsData(&builder);
    const int count = builder.GetSupportCount();
    // The microsecond count is divided by a floating-point number, so fractions survive: 2500000
    // gives 2.5.
    const double secs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - start).count() /
        1e6;
    Prompt(QString("Support : %1  used:%2 s").arg(count).arg(QString::number(secs, 'g', 6)), 0);
    emit signal_ActionFinish(DocAct_SupportsMade, 0);
    return 0;
}

// Empties the support builder of each listed mesh entity and hands the old records to EmitDelete
// together with their IDs. Other IDs are skipped without an error.
int CDataDoc::ClearSupport(std::vector<int> ids)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    for (int id : ids) {
        auto node = FindMeshNode(id);
        if (node == m_Meshes.end() || node->second.type != MeshEntity) continue;
        CSupportBuilder& builder = node->second.dpu.m_SupBuilder;
        Released keep;
        // The IDs are collected while the builder still owns its supports; after the move below it
        // could no longer name them.
        for (int32_t sid : builder.GetAllEntityID()) keep.ids.append(sid);
        // The support records stay alive for queued signals that point at
        // them; the builder itself starts empty.
        keep.supports = std::move(builder.m_Supports);
        // A moved-from container has no guaranteed content, so it is emptied explicitly before
        // Cleanup.
        builder.m_Supports.clear();
        builder.Cleanup();
        EmitDelete(std::move(keep), QString());
    }
    return 0;
}

// A support can be named by the ID of its top surface, top mesh or body mesh. Unknown IDs are
// ignored, and the redraw is requested once after the whole list.
int CDataDoc::EnableSupport(std::vector<int> ids, int flag)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    for (int id : ids) {
        bool found = false;
        for (MeshNode& n : m_Meshes) {
            for (CSupport& s : n.second.dpu.m_SupBuilder.m_Supports) {
                if (s.m_TopSurf.m_nEntityID != id && s.m_TopMesh.m_nEntityID != id &&
                    s.m_BodyMesh.m_nEntityID != id)
                    continue;
                // Flag 2 toggles, 0 switches off and other values switch on. When toggling, two
                // part IDs of the same support cancel out: on becomes off and then on again.
                s.m_bEnable = flag == 2 ? !s.m_bEnable : flag != 0;
                emit signal_UpdateSupGLData(&s, -1);
                found = true;
                break;
            }
            // The inner break leaves only the supports of one model; this one ends the search
            // through the remaining models.
            if (found) break;
        }
    }
    emit signal_UpdateDataRender();
    return 0;
}

// Matches the same three part IDs as EnableSupport. The pointer leads into the builder's own
// container, so it must not be kept across ClearSupport or a new design. Returns null when no
// support matches.
CSupport* CDataDoc::GetSupportByID(int id)
{
    for (MeshNode& n : m_Meshes)
        for (CSupport& s : n.second.dpu.m_SupBuilder.m_Supports)
            if (s.m_TopSurf.m_nEntityID == id || s.m_TopMesh.m_nEntityID == id || s.m_BodyMesh.m_nEntityID == id)
                return &s;
    return nullptr;
}
