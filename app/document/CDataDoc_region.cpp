// Surface analysis of meshes and the picked facet region: its groups, and
// what the paint menu does with them (cut, extrude, separate, delete, flip).
#include <cmath>
#include <set>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "util/cfutility.h"

namespace {

// Runs surface analysis and facet flipping on whole meshes, and keeps the one facet region the
// user has picked. PickRegion binds m_PickRegion to a mesh and edits its numbered groups;
// DesignRegion then turns the region into a new sub-model or changes the mesh itself, and empties
// the selection. Both go through PickedMesh, which makes sure that the bound mesh still exists
// before it is used. Changes reach the display through signals.
constexpr double kPi = 3.14159265358979323846;
constexpr int kPickSurfID = 400;
const char* const kRegionMesh = "Region mesh";

double ProfileWidth(ParamTree* tree)
{
    // The width used when there is no tree, no such item or no readable number in it. The value is
    // read into v first, so a failed read can't disturb this default.
    double w = 0.5;
    if (!tree) return w;
    if (ParamItem* item = tree->GetItem("Profile Width")) {
        double v = 0;
        if (item->GetCurDoubleValue(v)) w = v;
    }
    return w;
}

}  // namespace

int CDataDoc::AnalyseModel(int nMeshID, double angle)
{
    CMesh* mesh = GetMeshModel(nMeshID);
    if (!mesh) return -1;
    mesh->AnalyseSurface(angle);
    emit signal_UpdateMeshGLData(mesh, 0);
    return 0;
}

int CDataDoc::ReverseMesh(int nMeshID)
{
    CMesh* mesh = GetMeshModel(nMeshID);
    if (!mesh) return -1;
    mesh->ReverseFacet();
    emit signal_UpdateMeshGLData(mesh, 0);
    return 0;
}

int CDataDoc::ReverseSurface(int nMeshID, std::set<int> surfaces)
{
    CMesh* mesh = GetMeshModel(nMeshID);
    if (!mesh) return -1;
    const int r = mesh->ReverseSurface(surfaces);
    emit signal_UpdateMeshGLData(mesh, 0);
    return r;
}

// Returns null when nothing usable is bound. The stored pointer is only compared with the
// document's live meshes until a match is found, since it may dangle. Calling this can reset the
// region: it does so when the mesh is gone or its facet count no longer matches the flags.
CMesh* CDataDoc::PickedMesh()
{
    CMesh* bound = m_PickRegion.mesh;
    if (!bound) return nullptr;
    // The bound mesh may have been deleted or changed since it was bound.
    for (CMesh* m : __GetAllMeshSubMesh())
        if (m == bound) {
            if (m_PickRegion.flags.size() != bound->m_Facets.size()) m_PickRegion.Init(bound);
            return bound;
        }
    m_PickRegion.Init(nullptr);
    return nullptr;
}

void CDataDoc::PickRegion(int nEntityID, int nOp, QVector<int> elementSet)
{
    // Ids below 1000 stand for the mesh already picked; others name a mesh directly.
    CMesh* mesh = nEntityID < 1000 ? PickedMesh() : GetMeshModel(nEntityID);
    if (!mesh) return;
    // Picking on another mesh drops the groups of the former one, as only one mesh can be bound.
    if (mesh != PickedMesh()) m_PickRegion.Init(mesh);
    if (!mesh->IsTopological()) mesh->BuildTopology();

    // Facet indexes outside the mesh (-1 from the background) are dropped.
    const int nFacets = static_cast<int>(mesh->m_Facets.size());
    std::set<uint32_t> facets;
    for (int e : elementSet)
        if (e >= 0 && e < nFacets) facets.insert(uint32_t(e));

    // The limits are kept in degrees and used in radians: 90 becomes about 1.571.
    const double upper = m_PickAngles[1] * kPi / 180;
    const double lower = m_PickAngles[0] * kPi / 180;
    switch (nOp) {
    case 0:
        m_PickRegion.AddGroupByKeys(facets, upper, lower);
        break;
    case 3:
        // Opens a new group by raising the count, so that the facets added next fall into it. The
        // start facets belong to the previous group and are cleared.
        ++m_PickRegion.nGroups;
        m_PickRegion.lastStartFacets.clear();
        m_PickRegion.AddFactsToLastGroup(facets);
        break;
    case 4:
        m_PickRegion.AddFactsToLastGroup(facets);
        break;
    case 5:
        m_PickRegion.RemoveFacets(facets);
        break;
    case 6:
        m_PickRegion.UpdateLastGroup(upper, lower);
        break;
    case 7: {
        // Group numbers, not facets: removed one after the other, highest
        // first, so that each number still names the group it named.
        std::set<int> groups;
        // Reads elementSet and not the filtered facets, since these are group numbers starting at
        // 1. The set also drops repeats: {2, 5, 2} removes group 5, then group 2.
        for (int g : elementSet)
            if (g > 0) groups.insert(g);
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) m_PickRegion.RemoveGroup(uint32_t(*it));
        break;
    }
    default:
        break;
    }
    emit signal_UpdatePickRegion(&m_PickRegion);
    emit signal_UpdateDataRender();
}

// The parameter is an operation and a number, both required even where the number is unused, as
// for "rm". Fewer than two words just clear the region and its display.
void CDataDoc::DesignRegion(QString param)
{
    const QStringList words = Str2StrList(param);
    if (words.size() < 2) {
        m_PickRegion.Init(nullptr);
        emit signal_DeleteGLData({kPickSurfID}, QString());
        return;
    }
    const QString op = words[0];
    bool ok = false;
    double x = words[1].toDouble(&ok);
    if (!ok || !std::isfinite(x)) x = 0;
    const double d = std::fabs(x);

    CMesh* mesh = PickedMesh();
    if (!mesh || m_PickRegion.nTotalFacets <= 0) return;
    if (RefuseWhileBusy()) return;
    const int P = mesh->m_nEntityID;
    const double width = GetEntityProperty(P) ? ProfileWidth(GetEntityCurMainConfig(P)) : 0.5;

    CMesh R;
    m_PickRegion.GenMesh(R);
    // The region is taken into the model's current placement, so the shell built from it is in
    // placed coordinates. The originals are cleared because they no longer match the moved
    // vertexes.
    R.Transform(GetEntityCurMat(P).constData());
    R.m_OrgVertexes.clear();

    CMesh shell;
    int type = -1;
    if (op == "extruder2") {
        // With a width of 0.5 the limit is 0.6: a depth of 0.4 is raised to 0.5 and becomes a
        // surface, while 0.8 stays 0.8 and becomes a separate part.
        const bool thin = d < 1.2 * width;
        const double t = thin ? width : d;
        R.Offset(0.01);
        if (0.01 + t != 0) {
            R.Stretch(shell, -0.01 - t);
            type = thin ? SMT_Surface : SMT_Separate;
        }
    } else if (op == "cut") {
        R.Offset(0.01);
        // The stretch makes up for the 0.01 offset: a depth of 2 gives -2.01.
        R.Stretch(shell, -0.01 - d);
        type = SMT_Subtract;
    } else if (op == "stretch" && d > 0.01) {
        R.Stretch(shell, d);
        type = SMT_Extruder2;
    } else if (op == "rm") {
        m_PickRegion.RemoveFacetsFromMesh();
        // The feature surfaces listed facets by their old indexes.
        mesh->m_Surfaces.clear();
        emit signal_UpdateMeshGLData(mesh, 0);
    } else if (op == "reverse") {
        m_PickRegion.ReverseFacets();
        emit signal_UpdateMeshGLData(mesh, 0);
    }
    // "rm" and "reverse" leave type at -1 and add no sub-model, and neither does a stretch of 0.01
    // or less.
    if (type >= 0 && !shell.m_Facets.empty()) {
        shell.CalcBoundBox();
        _AddSubMesh2Entity(P, shell, kRegionMesh, SubModelType(type), false);
    }
    // Empties the selection but keeps the mesh bound, so the next pick with an id below 1000 still
    // finds it.
    m_PickRegion.Init(mesh);
    emit signal_DeleteGLData({kPickSurfID}, QString());
}
