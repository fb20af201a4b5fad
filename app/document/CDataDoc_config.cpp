// Entity configurations and the view transforms baked into geometry.
#include <QMatrix4x4>

#include <cmath>
#include <cstdint>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "util/cfutility.h"
#include "base/orvassert.h"
#include "settings/paramcheck.h"

namespace {

// Stands in for the trees of an unknown entity; filled from the general
// configuration on the first failing call and kept from then on.
ParamTree& FallbackTree()
{
    // One static instance serves every document of the process, so a value changed through the
    // pointer one caller got from Fallback is seen by all later callers.
    static ParamTree tree;
    return tree;
}

// The vector holds pointers to the items inside the tree, so setting Link through them changes the
// tree itself.
void LinkAll(ParamTree& tree)
{
    std::vector<ParamItem*> items;
    tree.BuildItemVec(items);
    for (ParamItem* it : items) it->Link = true;
}

// Keeps this one item the entity's own. FollowSource calls it last because LinkAll may just have
// linked the item, and a linked item would be overwritten by the next refresh. A tree without the
// item stays as it is.
void UnlinkMatchedSet(ParamTree& tree)
{
    if (ParamItem* it = tree.GetItem("Matched Print Set")) it->Link = false;
}

// Fills an empty tree from src with every item linked, or refreshes the
// linked items of a linked tree from src.
void FollowSource(EntityConfig& cfg, const ParamTree& src)
{
    // An empty m_Root means the configuration has not been filled yet, and the first copy is taken
    // whatever bLink says. A filled tree with bLink off keeps its values and is not refreshed from
    // src.
    if (cfg.tree.m_Root.empty()) {
        cfg.tree = src;
        LinkAll(cfg.tree);
    } else if (cfg.bLink) {
        cfg.tree.ReplaceValueByOtherTree(src, true, false, false);
    }
    UnlinkMatchedSet(cfg.tree);
}

ParamTree* Fallback(const ParamTree& general)
{
    ParamTree& fb = FallbackTree();
    // If the general configuration is itself empty at this moment, the copy stays empty and the
    // next failing call tries again. Once filled, the tree no longer follows changes of the
    // general configuration.
    if (fb.m_Root.empty()) fb = general;
    return &fb;
}

}  // namespace

// Reading also refreshes: linked items take over the general configuration's values on each call,
// so a change made there reaches the entity when its tree is next asked for. The result points
// into the entity's property and is no copy, so it must not be kept beyond the life of the entity.
ParamTree* CDataDoc::GetEntityCurMainConfig(int nEntityID)
{
    EntityProperty* p = GetEntityProperty(nEntityID);
    if (!p) {
        Prompt(Context().Translator().Trans_QStr("Can't find entity's property, ID:%1").arg(nEntityID), 2);
        return Fallback(Context().GeneralConfig());
    }
    FollowSource(p->config, Context().GeneralConfig());
    return &p->config.tree;
}

ParamTree* CDataDoc::GetEntitySubConfig(int nEntityID, int nIdx)
{
    EntityProperty* p = GetEntityProperty(nEntityID);
    if (!p) {
        Prompt(Context()
                   .Translator()
                   .Trans_QStr("Can't find entity's property to read sub config, ID:%1")
                   .arg(nEntityID),
               2);
        return Fallback(Context().GeneralConfig());
    }
    EntityConfig& sub = p->configs[nIdx];
    // The main tree is brought up to date before it serves as source. A changed general value thus
    // passes through both levels, general to main and main to sub, in one call.
    ParamTree* main = GetEntityCurMainConfig(nEntityID);
    FollowSource(sub, *main);
    return &sub.tree;
}

bool CDataDoc::LoadConfig(QString fileName)
{
    if (RefuseWhileBusy()) return false;
    // Only a file of settings sections whose values a build takes replaces
    // the configuration (checked as every configuration that comes in);
    // anything else is refused with the reason and changes nothing.
    ParamTree tree;
    std::string why;
    if (tree.ParseFile(ConvertQString(fileName), &why) < 1 || tree.m_Root.empty()) {
        if (why.empty()) why = "It holds no settings.";
    } else {
        const ParamTree& shipped = ShippedSettings();
        bool known = false;
        // One section name shared with the shipped settings is enough; sections unknown to them do
        // not refuse the file here.
        for (const auto& sec : tree.m_Root) known = known || shipped.m_Root.count(sec.first) > 0;
        std::vector<std::string> lines;
        if (!known)
            why = "It holds none of the sections of a print configuration.";
        else if (CheckIncomingSettings(tree, &lines) == SETTINGS_ERR_RANGE)
            why = SettingsLinesText(lines);
    }
    if (!why.empty()) {
        Prompt(OpenFailureText(fileName, QString::fromStdString(why)), 3);
        return false;
    }
    // The tree is moved in only after every check has passed. Entities with linked items pick up
    // the new values at their next GetEntityCurMainConfig call.
    Context().GeneralConfig() = std::move(tree);
    return true;
}

void CDataDoc::SaveConfig(QString fileName)
{
    // Drops the record of an earlier failure, so that it cannot be taken for the reason of this
    // write.
    CSafeFile::ClearLastFailure();
    const int r = Context().GeneralConfig().WriteToFile(ConvertQString(fileName));
    if (r < 0) Prompt(SaveFailureText("Save " + fileName + " failed!", r), 3);
}

// Prepares a mesh on first demand: empty m_LayerPathParams mean that SliceInit has yet to run.
// Only that preparation is refused while busy; a mesh already prepared gets its DPU at any time.
// Layer entities are not prepared here, so one without layer parameters gives nullptr, as an
// unknown ID does, and callers have to check for it.
DPU* CDataDoc::GetConfigDpu(int nEntityID)
{
    if (GetMeshModel(nEntityID)) {
        auto it = FindMeshNode(nEntityID);
        ORV_ASSERT(it != m_Meshes.end() && "GetConfigDpu needs a mesh entity");
        DPU& dpu = it->second.dpu;
        if (dpu.m_LayerPathParams.empty()) {
            if (RefuseWhileBusy()) return nullptr;
            // The placement must be baked in before SliceInit reads the mesh. The vertices stay
            // placed afterwards, while m_OrgVertexes keeps the unplaced ones.
            ApplyGLTrans(it->first);
            // The engine needs the facet neighbours; meshes made in memory
            // may not have them yet.
            if (!it->first.IsTopological()) it->first.BuildTopology();
            dpu.SliceInit(&it->first, Context().GeneralConfig(), {});
        }
        return &dpu;
    }
    auto l = FindLayerNode(nEntityID);
    if (l != m_LayerModels.end() && !l->second.dpu.m_LayerPathParams.empty()) return &l->second.dpu;
    return nullptr;
}

void CDataDoc::ApplyGLTrans(CMesh& mesh)
{
    // The matrix is fetched before the lock is taken, so the renderer is not called with
    // m_TransMutex held.
    const QMatrix4x4 m = Render()->GetEntityCurMat(mesh.m_nEntityID);
    std::lock_guard<std::mutex> lock(m_TransMutex);
    // The first call saves the unplaced vertices, later calls start from them again, so placements
    // do not add up. With a shift of 10, a vertex at x = 5 goes to 15; a second call first
    // restores 5 and gives 15 again, not 25.
    if (mesh.m_OrgVertexes.empty())
        mesh.m_OrgVertexes = mesh.m_Vertexes;
    else
        mesh.m_Vertexes = mesh.m_OrgVertexes;
    mesh.Transform(m.constData());
}

_BoundBox3 CDataDoc::MeshWorldBox(const CMesh& mesh, const QMatrix4x4& mat) const
{
    // The same arithmetic as CMesh::Transform, into the box only.
    std::lock_guard<std::mutex> lock(m_TransMutex);
    // Starts from the unplaced vertices if a placement has been baked in; applying mat to
    // m_Vertexes would then place them twice.
    const std::vector<_Point3<double>>& src = mesh.m_OrgVertexes.empty() ? mesh.m_Vertexes : mesh.m_OrgVertexes;
    const float* m = mat.constData();
    double d[16];
    for (int i = 0; i < 16; ++i) d[i] = m[i];
    _BoundBox3 box;
    for (const _Point3<double>& p : src) {
        const double x = p.x, y = p.y, z = p.z;
        // constData() lists the matrix column by column, so elements 12 to 14 are the shift. Each
        // sum is formed in double and then rounded to float; leaving out the rounding would make
        // the box differ slightly from the transformed mesh.
        const _Point3<double> q(double(float(d[0] * x + d[4] * y + d[8] * z + d[12])),
                                double(float(d[1] * x + d[5] * y + d[9] * z + d[13])),
                                double(float(d[2] * x + d[6] * y + d[10] * z + d[14])));
        box.Add(q);
    }
    return box;
}

// Moves a copy of an entity's layers to where the view shows them. The copy must carry the
// entity's ID, and the stored layers themselves are ruled out, as a second call would move them
// again. False means the renderer has no data for the ID, and the layers are then unchanged.
bool CDataDoc::ApplyLayerGLTrans(CLayers& layers)
{
    const int id = layers.m_nEntityID;
    CLayers* originLayers = GetLayerModel(id);
    ORV_ASSERT(originLayers!=&layers && "The OpenGL transform can't applied on origin layers");
    CRenderBase* render = Render();
    if (!render->GetShaderDataByID(id)) return false;
    const QMatrix4x4 M = render->GetEntityCurMat(id);
    if (M.isIdentity()) return true;
    const double m00 = M(0, 0), m01 = M(0, 1), m03 = M(0, 3);
    const double m10 = M(1, 0), m11 = M(1, 1), m13 = M(1, 3);
    for (CLayer& layer : layers) {
        for (Contour& c : layer.m_Contours) {
            for (auto& p : c) {
                const double x = double(p.x), y = double(p.y);
                // Contour points are integers in thousandths of the matrix's unit, so only the
                // shift is scaled: a shift of 0.5 moves x = 1200 to 1700. The result is cut
                // towards zero, 12.7 to 12 and -12.7 to -12. The Z terms of the matrix play no
                // part in X and Y.
                const double nx = m00 * x + m01 * y + 1000.0 * m03;
                const double ny = m10 * x + m11 * y + 1000.0 * m13;
                p.x = static_cast<long long>(std::trunc(nx));
                p.y = static_cast<long long>(std::trunc(ny));
            }
        }
    }
    // The height shift is cut to whole thousandths like the points: 1.2346 becomes 1234 and then
    // 1.234.
    const double dz = static_cast<int>(std::trunc(double(M(2, 3)) * 1000.0)) * 0.001;
    for (CLayer& layer : layers) layer.m_dHeight += dz;
    return true;
}
