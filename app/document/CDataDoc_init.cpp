// The document's start-up: fill pattern, platform, axis gizmo and planes.
#include <QString>

#include <algorithm>

#include "document/CDataDoc.h"
#include "util/cfutility.h"
#include "base/orvassert.h"
#include "settings/paramaccess.h"

namespace {

// A mesh file of the program's folders, read with the STL reader; 0 on
// success.
int LoadMeshFile(CMesh& mesh, const QString& path)
{
    return mesh.LoadSTL(ConvertQString(path));
}

// The corner order is passed on unchanged and decides which way the facet faces; callers reverse
// it for undersides and backs.
void AddTri(CMesh& mesh, _Point3<double> a, _Point3<double> b, _Point3<double> c)
{
    const _Point3<double> p[3] = {a, b, c};
    mesh.AddFacet(p);
}

}  // namespace

void CDataDoc::InitDoc()
{
    LoadFillModels(Context().Dir(CDocContext::Dir_ExeData));
    SetPlatform();
    GenAxisData();
    GenPlaneData();
}

void CDataDoc::LoadFillModels(const QString& exeDataDir)
{
    // The pattern is shared by every engine; a second document finds it made.
    if (!DPU::m_GyroidMesh.m_Facets.empty()) return;
    const QString path = exeDataDir + "/gyroid.stl";
    if (!FileExists(path)) return;
    // Read into a local mesh, so a failed read leaves the shared pattern empty and a later
    // document can try again.
    CMesh mesh;
    if (LoadMeshFile(mesh, path) != 0 || mesh.m_Facets.empty()) return;
    DPU::m_GyroidMesh = std::move(mesh);
    // Slices the shared mesh, as the local one has just been moved from.
    DPU::SliceHatchMesh(DPU::m_GyroidMesh, DPU::m_GyroidHatchs, 10.0, 0.05);
}

// Replaces all plates with those of the machine now configured: a plate file if one can be read,
// otherwise a generated checkerboard with a direction mark and a wall. It can be called again
// after the machine settings change.
void CDataDoc::SetPlatform()
{
    if (RefuseWhileBusy()) return;
    // The old plates stay alive until the renderer has dropped their records.
    while (!m_PlatMeshes.empty()) {
        Released keep;
        keep.ids = {m_PlatMeshes.front().m_nEntityID};
        keep.sceneMeshes.splice(keep.sceneMeshes.end(), m_PlatMeshes, m_PlatMeshes.begin());
        EmitDelete(std::move(keep), QString());
    }

    CDocContext& ctx = Context();
    const ParamTree& G = ctx.GeneralConfig();
    QString model = ConvertStdString(GetStrParam(G, "Model Name", "Unknow"));
    // The name becomes part of a file name, where a slash would start a folder: "A/B" looks for
    // "A-B.plat".
    model.replace("/", "-");
    const _BoundBox3 B = MachineBuildSize(G);

    // Searched in this order, so a plate in the user's folder takes precedence over the one
    // shipped for the model, and the general plate comes last.
    const QString candidates[] = {
        ctx.Dir(CDocContext::Dir_UserData) + "/" + model + ".plat",
        ctx.Dir(CDocContext::Dir_ExeData) + "/" + model + ".plat",
        ctx.Dir(CDocContext::Dir_ExeData) + "/plat.STL_XXX",
    };
    // m_PlatMeshes is a list, so P and Q stay valid while more plates are appended, and so do the
    // addresses sent to the renderer.
    m_PlatMeshes.emplace_back();
    CMesh& P = m_PlatMeshes.back();
    bool loaded = false;
    for (const QString& c : candidates) {
        if (!FileExists(c)) continue;
        CMesh tmp;
        // A file that cannot be read or holds no facet does not end the search; the next candidate
        // is tried.
        if (LoadMeshFile(tmp, c) == 0 && !tmp.m_Facets.empty()) {
            P = std::move(tmp);
            loaded = true;
            break;
        }
    }
    if (loaded) {
        P.m_nEntityID = ID_PLAT;
        // The box is the machine's build space and not the extent of the plate's own geometry; the
        // generated plates get the same.
        P.m_Box = B;
        emit signal_AddMeshToGL(&P, 0);
        return;
    }
    P = CMesh();

    // A checkerboard of 10 mm tiles, 0.01 mm thick, on two plates.
    m_PlatMeshes.emplace_back();
    CMesh& Q = m_PlatMeshes.back();
    P.InitStorage(2000);
    Q.InitStorage(2000);
    const double z0 = B.min.z, z1 = B.min.z - 0.01;
    int i = 0;
    for (double x = B.min.x; x < B.max.x; x += 10, ++i) {
        // The last tile is cut at the edge: on a bed from 0 to 125 the tile starting at 120 ends
        // at 125 and not at 130.
        const double x2 = std::min(x + 10, B.max.x);
        int j = 0;
        for (double y = B.min.y; y < B.max.y; y += 10, ++j) {
            const double y2 = std::min(y + 10, B.max.y);
            // Neighbouring tiles differ by one in i + j and so land on different plates: (0,0) on
            // P, (0,1) on Q, (1,1) on P.
            CMesh& M = (i + j) % 2 == 0 ? P : Q;
            AddTri(M, {x, y, z0}, {x2, y, z0}, {x, y2, z0});
            AddTri(M, {x2, y, z0}, {x2, y2, z0}, {x, y2, z0});
            // The lower face takes its corners in reverse order, so that it faces down while the
            // upper one faces up.
            AddTri(M, {x, y, z1}, {x, y2, z1}, {x2, y, z1});
            AddTri(M, {x2, y, z1}, {x, y2, z1}, {x2, y2, z1});
        }
    }
    // Direction mark beside the +X edge.
    const double w = (B.max.y - B.min.y) / 10, xa = B.max.x + w / 2, ym = (B.max.y + B.min.y) / 2;
    AddTri(P, {xa, ym - w, z0}, {xa + 0.8 * w, ym, z0}, {xa, ym + w, z0});
    AddTri(P, {xa, ym - w, z1}, {xa, ym + w, z1}, {xa + 0.8 * w, ym, z1});
    P.m_nEntityID = ID_PLAT;
    Q.m_nEntityID = ID_PLAT2;
    P.m_Box = B;
    Q.m_Box = B;
    emit signal_AddMeshToGL(&P, 0);
    emit signal_AddMeshToGL(&Q, 0);

    // The wall on the -X edge.
    m_PlatMeshes.emplace_back();
    CMesh& plat2 = m_PlatMeshes.back();
    plat2.InitStorage(1000);
    const double xw = B.min.x, xw2 = B.min.x - 0.01;
    // The first two triangles face +X, into the build space; the two at xw2 are reversed and face
    // away from it.
    AddTri(plat2, {xw, B.min.y, B.min.z}, {xw, B.max.y, B.min.z}, {xw, B.max.y, B.max.z});
    AddTri(plat2, {xw, B.min.y, B.min.z}, {xw, B.max.y, B.max.z}, {xw, B.min.y, B.max.z});
    AddTri(plat2, {xw2, B.min.y, B.min.z}, {xw2, B.max.y, B.max.z}, {xw2, B.max.y, B.min.z});
    AddTri(plat2, {xw2, B.min.y, B.min.z}, {xw2, B.min.y, B.max.z}, {xw2, B.max.y, B.max.z});
    plat2.m_nEntityID = ID_PLAT_WALL;
    ORV_ASSERT(plat2.m_nEntityID == ID_PLAT_WALL);
    plat2.m_Box = B;
    emit signal_AddMeshToGL(&plat2, 0);
}

void CDataDoc::GenAxisData()
{
    const QString dir = Context().Dir(CDocContext::Dir_ExeData);
    const QString A = dir + "/arrow.STL", R = dir + "/arrow_rot.STL";
    // Both files are read before anything is added, so a missing one leaves no half-built gizmo.
    CMesh arrow, rot;
    if (!FileExists(A) || LoadMeshFile(arrow, A) != 0) {
        Prompt("Can't load arrow file:" + A, 0);
        return;
    }
    if (!FileExists(R) || LoadMeshFile(rot, R) != 0) {
        Prompt("Can't load arrow_row file:" + R, 0);
        return;
    }
    for (int k = 0; k < 6; ++k) {
        // IDs ID_AXIS to ID_AXIS + 2 are the straight arrows, the next three the rotation arrows.
        // All share the file's geometry and differ by ID only, so the order here must match how
        // the IDs are used.
        m_AxisMeshes.push_back(k < 3 ? arrow : rot);
        m_AxisMeshes.back().m_nEntityID = ID_AXIS + k;
        emit signal_AddMeshToGL(&m_AxisMeshes.back(), 0);
    }
}

void CDataDoc::GenPlaneData()
{
    CMesh square;
    square.InitStorage(100);
    AddTri(square, {0, 0, 0}, {1, 0, 0}, {1, 1, 0});
    AddTri(square, {0, 0, 0}, {1, 1, 0}, {0, 1, 0});
    // Computed once on the template, so that the six copies carry their box already.
    square.CalcBoundBox();
    for (int k = 0; k < 6; ++k) {
        m_PlaneMeshes.push_back(square);
        CMesh& m = m_PlaneMeshes.back();
        m.m_nEntityID = ID_PLANE + k;
        if (k == 0) m.ReverseFacet();
        emit signal_AddMeshToGL(&m, 0);
    }
}
