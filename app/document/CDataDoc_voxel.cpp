// Voxel models of mesh entities and point clouds sampled from their slices.
#include <QElapsedTimer>

#include <cmath>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "util/cfutility.h"
#include "base/orvassert.h"

namespace {

// Key in the engine's m_LayerData under which both point cloud methods pick up the finished
// layers.
const char* const kScanPath = "Scan Path";

// Vertices back to the kept untransformed ones.
void PutBack(CMesh& mesh, const _BoundBox3& box)
{
    // The box needs its own copy, taken by the caller before the transform, because the kept
    // vertices do not restore it.
    if (!mesh.m_OrgVertexes.empty()) mesh.m_Vertexes = mesh.m_OrgVertexes;
    mesh.m_Box = box;
}

}  // namespace

// Builds the voxels from the mesh in its current placement and then puts the mesh back. The entity
// has one voxel model, which each call fills again. Failures of the conversion all come back as
// -1.
int CDataDoc::Voxelization(int nEntityID, double pixelSize)
{
    // Written as a negated comparison so that NaN is refused too; the second test catches
    // infinity.
    if (!(pixelSize > 0) || !std::isfinite(pixelSize)) return -1;
    CMesh* mesh = GetMeshModel(nEntityID);
    EntityProperty* p = GetEntityProperty(nEntityID);
    if (!mesh || !p) return -1;
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    // The old voxels leave the renderer before the same object is refilled, so they are gone from
    // view even if the new conversion fails.
    if (p->voxel.m_nEntityID > 0) emit signal_DeleteGLData({p->voxel.m_nEntityID}, QString());

    const _BoundBox3 box = mesh->m_Box;
    ApplyGLTrans(*mesh);
    const int r = p->voxel.Mesh2Voxel(mesh, _Point3<double>(pixelSize, pixelSize, pixelSize));
    if (r == 0) emit signal_AddVoxelToGL(&p->voxel, 0);
    PutBack(*mesh, box);
    return r < 0 ? -1 : 0;
}

// Slices the placed mesh and copies the sampled layers into result, which stays untouched on
// failure. Mode 1 samples in rings with cx and cy, mode 0 without them. The engine's path data is
// cleaned before and after the build, so no earlier slice data mixes in.
int CDataDoc::BuildXPointCloud(int nEntityID, CLayers& result, PointCloudParam& param)
{
    if (!GetMeshModel(nEntityID)) return -1;
    auto it = FindMeshNode(nEntityID);
    // Only a model has an engine of its own.
    if (it == m_Meshes.end()) return -1;
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    ORV_ASSERT((param.mode == 0 || param.mode == 1) && "unknow point cloud mode");
    CMesh& mesh = it->first;
    DPU& dpu = it->second.dpu;

    dpu.CleanBuildPathData(kCleanBeforeBuild);
    ORV_ASSERT(dpu.m_LayerPathParams.empty() && "the model has set slice parameter.");
    const ParamTree config = *GetEntityCurMainConfig(nEntityID);
    // Leaves before the mesh is transformed, so there is nothing to put back yet.
    if (config.m_Root.empty()) return -1;

    const _BoundBox3 box = mesh.m_Box;
    ApplyGLTrans(mesh);
    if (!mesh.IsTopological()) mesh.BuildTopology();
    // An empty or reversed range stands for the whole height of the placed mesh, so this has to
    // follow ApplyGLTrans. The range found is written to param, where the caller can read it.
    if (param.z0 >= param.z1) {
        param.z0 = mesh.m_Box.min.z;
        param.z1 = mesh.m_Box.max.z;
    }
    // Stays -1 when the spacing is zero, negative, NaN or infinite; the mesh and the engine are
    // still restored below.
    int r = -1;
    if (param.spacing > 0 && std::isfinite(param.spacing)) {
        r = dpu.SliceInit4PointCloud(&mesh, config, param.z0, param.z1, param.step);
        if (r == 0)
            r = param.mode == 1 ? dpu.BuildRingPointCloud(param.spacing, param.cx, param.cy, param.missing)
                                : dpu.BuildPointCloud(param.spacing, param.missing);
    }
    PutBack(mesh, box);
    if (r == 0) {
        auto layers = dpu.m_LayerData.find(kScanPath);
        // Copied out before the closing clean-up of the engine's path data.
        if (layers != dpu.m_LayerData.end()) result = layers->second;
    }
    dpu.CleanBuildPathData(kCleanAfterBuild);
    return r;
}

// Samples each listed mesh in turn and turns its cloud into a layer entity of its own. The first
// negative result ends the run, but entities made before it remain. The result is that of the last
// model handled, or 0 for an empty list.
int CDataDoc::BuildPointCloud_Test(std::vector<int> ids, double z0, double z1, double step, double spacing,
                                   double missing)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    const auto models = BuildMeshItList(ids);
    const size_t n = models.size();
    ResetProgress();
    m_nCancel = 0;
    m_dProgress = 0.0;
    TextTranslator* lang = &Context().Translator();
    int r = 0;
    for (size_t k = 0; k < n; ++k) {
        QElapsedTimer timer;
        timer.start();
        CMesh& mesh = models[k]->first;
        EntityProperty& prop = models[k]->second;
        DPU& dpu = prop.dpu;
        // Each model gets an equal share of the overall progress: the second of four runs from
        // 0.25 to 0.5.
        m_Progress.m_dProgressStart = double(k) / n;
        m_Progress.m_dProgressEnd = double(k + 1) / n;
        m_Progress.m_dProgress = double(k) / n;
        m_dProgress = double(k) / n;
        dpu.m_Progress = m_Progress;

        dpu.CleanBuildPathData(kCleanBeforeBuild);
        ORV_ASSERT(dpu.m_LayerPathParams.empty() && "the model has set slice parameter.");
        const _BoundBox3 box = mesh.m_Box;
        ApplyGLTrans(mesh);
        if (!mesh.IsTopological()) mesh.BuildTopology();
        const ParamTree config = *GetEntityCurMainConfig(mesh.m_nEntityID);
        // The range found for the first model stays in use for the others.
        if (z1 <= z0) {
            z0 = mesh.m_Box.min.z;
            z1 = mesh.m_Box.max.z;
        }
        r = -1;
        if (!config.m_Root.empty() && spacing > 0 && std::isfinite(spacing)) {
            r = dpu.SliceInit4PointCloud(&mesh, config, z0, z1, step);
            if (r == 0) r = dpu.BuildPointCloud(spacing, missing);
        }
        // Done before the result is looked at, so a failed model gets its vertices and box back as
        // well.
        PutBack(mesh, box);

        if (r == 0) {
            CLayers& cloud = dpu.m_LayerData[kScanPath];
            cloud.GetBoundBox(true);
            const QString path = ReplaceFileExt(prop.path, "layer");
            const int id = GenNewEntityID(-1);
            LayerNode& node = NewLayerNode();
            node.first = cloud;
            node.first.m_nEntityID = id;
            node.first.m_strPath = ConvertQString(path);
            node.second.path = path;
            node.second.name = GetFileName(path);
            node.second.type = PathLayersEntity;
            // Copied rather than moved because the mesh entity goes on using its engine. The copy
            // must be taken before the clean-up below, while the path data is still there.
            node.second.dpu = dpu;
            // The copy's engine belongs to no mesh.
            node.second.dpu.m_Mesh = nullptr;
            emit signal_AddLayerToGL(&node.first, 1);
            Prompt(" --- build mesh's point cloud: " + prop.name, 0);
            Prompt(QString("Slice %1 layers, use %2 seconds")
                       .arg(node.first.size())
                       .arg(QString::number(timer.elapsed() / 1000.0, 'g')),
                   0);
            ShowDPUOutput(dpu);
            // The warnings name both the mesh and the new layer entity.
            ShowDPUWarning(dpu, {mesh.m_nEntityID, id});
        }
        dpu.CleanBuildPathData(kCleanAfterBuild);
        // A default record detaches the engine from this run's progress once its model is
        // finished.
        dpu.m_Progress = BuildProgress();
        if (r < 0) {
            Prompt(lang->Trans_Code(r), 3);
            break;
        }
    }
    emit signal_UpdateModelTreeByRender();
    emit signal_ActionFinish(DocAct_Built, r);
    return r;
}
