// Merging entities, splitting a mesh into its shells and copying entities
// onto a grid beside the source.
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <cmath>
#include <map>
#include <string>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "util/TaskFolder.h"
#include "util/cfutility.h"
#include "mesh/meshresolve.h"

namespace {

// The stamp resolves to one second, so a name built from it alone can repeat. __MergeLayerModels
// therefore passes its names through a search for a free one.
QString Stamp()
{
    return QDate::currentDate().toString("yyMMdd_") + QTime::currentTime().toString("hhmmss");
}

// The path itself, or the first of path + "_1", "_2" … that is free. For
// names without an extension (folders), where inserting before the
// extension would leave a trailing dot.
QString FreeFolderName(const QString& path)
{
    if (!QFileInfo::exists(path)) return path;
    // The loop has no upper limit and ends at the first free name: with "Merge_x" and "Merge_x_1"
    // on disk it returns "Merge_x_2". Nothing is created here, so the name is reserved only once
    // the caller makes the folder.
    for (int n = 1;; ++n) {
        const QString candidate = path + "_" + QString::number(n);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

// The grid columns for n copies: the source takes cell 0 and the copies
// the cells after it, row by row.
int GridColumns(int n)
{
    // With n = 3 this gives sqrt(2) = 1.41, cut to 1, plus 1 = 2 columns, and cells 0 to 3 fill a
    // 2 x 2 square. With n = 1 there is a single column and the copy lands in the second row. n
    // must be at least 1, since the root of a negative number has no usable value; both callers
    // test n > 0 first.
    return static_cast<int>(std::sqrt(double(n - 1))) + 1;
}

}  // namespace

// ---- merging ------------------------------------------------------------------

int CDataDoc::MergeModel(std::vector<int> ids, QString path, bool bRemove)
{
    if (RefuseWhileBusy()) return 0;
    TextTranslator* lang = &Context().Translator();
    // The ids are sorted by entity type before anything changes, so a refused selection leaves the
    // document as it was. Ids without a property drop out here and don't count towards the two
    // that a merge needs.
    std::vector<int> meshes, tasks;
    for (int id : ids) {
        EntityProperty* p = GetEntityProperty(id);
        if (!p) continue;
        if (p->type == MeshEntity) {
            meshes.push_back(id);
        } else if (p->type == TaskLayersEntity) {
            tasks.push_back(id);
        } else if (p->type == PathLayersEntity) {
            Prompt(lang->Trans_QStr("Can't merge preview layer model"), 3);
            return 0;
        }
    }
    if (meshes.size() + tasks.size() < 2) return 0;
    if (!meshes.empty() && !tasks.empty()) {
        Prompt(lang->Trans_QStr("Can't merge different entities"), 3);
        return 0;
    }
    // Only the layer merge writes this flag. It marks the case where the call returned 0 but put
    // no merged entity into the document, so that the sources survive even when bRemove is set.
    bool keep = false;
    // The checks above leave at least two ids of one type, so fewer than two meshes means that
    // tasks holds the whole selection.
    const int r = meshes.size() >= 2 ? __MergeMesh(meshes, path) : __MergeLayerModels(tasks, path, keep);
    if (r != 0)
        Prompt(lang->Trans_Code(r), 3);
    else if (bRemove && !keep)
        for (int id : ids) DelEntity(id);
    // The signal is sent after a failed merge as well. The return value is 0 on all paths, so a
    // caller learns of a failure through the prompt and not from the result.
    emit signal_ActionFinish(DocAct_Merged, 0);
    return 0;
}

int CDataDoc::__MergeMesh(std::vector<int> ids, QString path)
{
    // target becomes the path and name of the new entity through UpdateMeshProperty; this method
    // doesn't write the mesh to it.
    const QString target =
        path.isEmpty() ? Context().Dir(CDocContext::Dir_UserModel) + "/Merged.stl" : path;
    std::vector<CMesh*> sources = BuildMeshVec(ids);
    // BuildMeshVec keeps the document's order; the merge keeps the list's.
    std::vector<CMesh*> ordered;
    for (int id : ids)
        for (CMesh* m : sources)
            if (m->m_nEntityID == id) {
                ordered.push_back(m);
                break;
            }
    // An id that has no mesh among the sources is left out of ordered, so the count is checked
    // again. The -1 reaches MergeModel, which reports it and keeps the sources.
    if (ordered.size() < 2) return -1;
    // The render transform is worked into the vertices first, so the parts are joined as they
    // stand in the view and not as they were loaded.
    for (CMesh* m : ordered) ApplyGLTrans(*m);

    m_Meshes.emplace_back();
    MeshNode& node = m_Meshes.back();
    node.second.type = MeshEntity;
    CMesh& mesh = node.first;
    // The id has to be set before UpdateMeshProperty, which asserts that it is positive and finds
    // the property through it.
    mesh.m_nEntityID = GenNewEntityID(-1);
    mesh.MergeMesh(ordered, true);
    mesh.CalcBoundBox();
    emit signal_AddMeshToGL(&mesh, 1);
    UpdateMeshProperty(mesh, target);
    return 0;
}

// Collects the source files and counts their kinds, then merges only when one kind accounts for
// the whole list. TSK files are merged in a work folder and the result is loaded as a new entity;
// GCODE files are merged into a file on disk without loading it. bKeep tells MergeModel whether
// the sources must stay although the result is 0.
int CDataDoc::__MergeLayerModels(std::vector<int> ids, QString path, bool& bKeep)
{
    TextTranslator* lang = &Context().Translator();
    bKeep = false;
    const QString tempTask = Context().Dir(CDocContext::Dir_Task);
    const QString stamp = Stamp();
    // Two merges within one second get folders of their own.
    const QString folder = FreeFolderName(tempTask + "/Merge_" + stamp);

    std::vector<std::string> files;
    std::vector<double> heights;
    int nTsk = 0, nGCode = 0, nTsg = 0;
    for (int id : ids) {
        EntityProperty* p = GetEntityProperty(id);
        if (!p || p->type != TaskLayersEntity) {
            Prompt(lang->Trans_QStr("Can't merge different entities"), 3);
            // The user has already been told, so 0 is returned to avoid a second message, and
            // bKeep protects the sources in its place.
            bKeep = true;
            return 0;
        }
        // Upper case makes the comparison independent of how the extension is written: "part.Tsk"
        // counts as TSK.
        const QString kind = QFileInfo(p->path).suffix().toUpper();
        if (kind == "TSK") {
            ++nTsk;
        } else if (kind == "GCODE") {
            ++nGCode;
        } else if (kind == "TSG") {
            ++nTsg;
        } else {
            Prompt(lang->Trans_QStr("Unknow layer file type") + ":" + p->path, 3);
            return -3505;
        }
        files.push_back(ConvertFileName(p->path));
        // files and heights run in parallel, one height per file in the order of ids. A height
        // below -100000 is replaced by 0, while an ordinary negative one such as -0.3 is passed
        // on.
        const double h = p->dpu.GetLayerHeight4Display(1);
        heights.push_back(h < -100000 ? 0.0 : h);
    }
    const int n = static_cast<int>(files.size());

    if (nTsk == n) {
        if (!CreateDir(folder)) {
            Prompt(lang->Trans_QStr("Can't create folder") + ":" + folder, 3);
            return -3506;
        }
        const QString target = path.isEmpty() ? folder + "/Merged.tsk" : path;
        const int r = DPU::MergeTask(files, heights, ConvertFileName(target));
        // The work folder the merge made in the task folder, as it left it,
        // is noted as the program's own: a later start may clear it.
        CTaskFolderLock::NoteWritten(folder);
        // bKeep is still false here. On failure the nonzero code keeps the sources; on success the
        // merged file is loaded and MergeModel may delete them.
        if (r != 0) return r;
        LoadModel(target);
        return 0;
    }
    // From here on no merged entity enters the document, so deleting the sources would lose them
    // from it.
    bKeep = true;
    if (nTsg == n) {
        Prompt(lang->Trans_QStr("Can't merge tsg layer model"), 3);
        return 0;
    }
    if (nGCode == n) {
        const QString target =
            path.isEmpty() ? InsertUnExistIDinFilePath(tempTask + "/Merged_" + stamp + ".gcode", "_", 1) : path;
        const int r = DPU::MergeGCodeFiles(files, ConvertFileName(target));
        // What the merge wrote into the task folder is noted as the
        // program's own: a later start may clear it.
        if (path.isEmpty() && r >= 0) CTaskFolderLock::NoteWritten(target);
        Prompt("Merge to  " + target + (r < 0 ? " failed!" : " successed!"), 3);
        return r;
    }
    // Reached by mixed lists: one TSK and one GCODE give n = 2 with both counts at 1, so none of
    // the tests above matches.
    Prompt(lang->Trans_QStr("The type of layer file is different"), 3);
    return 0;
}

// ---- decomposing --------------------------------------------------------------

int CDataDoc::DecomposeModel(int nEntityID)
{
    if (RefuseWhileBusy()) return 0;
    auto it = FindMeshNode(nEntityID);
    if (it == m_Meshes.end()) {
        Prompt(QString("Can't find entity's property, ID:%1").arg(nEntityID), 2);
        return 0;
    }
    // The parts of the path are copied now because DelEntity removes the source at the end.
    // completeBaseName cuts at the last dot only, so "a.b.stl" yields shells named "a.b_1.stl",
    // "a.b_2.stl" and so on.
    const QFileInfo info(it->second.path);
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    CMesh* source = &it->first;
    ApplyGLTrans(*source);

    const size_t nFacets = source->m_Facets.size();
    // seeds lists the facets in their stored order. used and cursor carry the progress from one
    // extraction to the next and so live outside the loop; resetting them would bring the same
    // shell back.
    std::vector<int> seeds(nFacets);
    for (size_t i = 0; i < nFacets; ++i) seeds[i] = static_cast<int>(i);
    std::vector<int> used(nFacets, 0);
    size_t cursor = 0;
    for (int k = 1;; ++k) {
        // The shell is extracted straight into its node, which saves copying a mesh. source is
        // still read after nodes are appended, so m_Meshes must be a container whose elements keep
        // their addresses.
        m_Meshes.emplace_back();
        MeshNode& node = m_Meshes.back();
        node.second.type = MeshEntity;
        CMesh& part = node.first;
        part.m_nEntityID = GenNewEntityID(-1);
        if (!ExtractIsolatedMesh(source, part, seeds, used, 0, cursor)) {
            // Nothing has pointed at the empty node.
            m_Meshes.pop_back();
            break;
        }
        if (!part.IsTopological()) part.BuildTopology();
        part.CalcBoundBox();
        emit signal_AddMeshToGL(&part, 2);
        // Each shell's configuration is made from the general one when it is
        // first read: making thousands of them here would dominate the split.
        UpdateMeshProperty(part, folder + "/" + base + "_" + QString::number(k) + "." + suffix, false);
    }
    // The source goes last, because the extraction reads it until the loop ends. A mesh of one
    // shell is replaced too, by its "_1" part.
    DelEntity(nEntityID);
    return 0;
}

int CDataDoc::Decompose2ColorModel(int nEntityID)
{
    if (RefuseWhileBusy()) return 0;
    CMesh* source = GetMeshModel(nEntityID);
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!source || !property) {
        Prompt(QString("Can't find Mesh model, ID:%1").arg(nEntityID), 2);
        return 0;
    }
    ApplyGLTrans(*source);

    const size_t nFacets = source->m_Facets.size();
    std::vector<int> seeds(nFacets);
    for (size_t i = 0; i < nFacets; ++i) seeds[i] = static_cast<int>(i);
    std::vector<int> used(nFacets, 0);
    size_t cursor = 0;
    // The shells wait outside the document until the largest is known, because that one becomes
    // the entity and the others its sub-meshes.
    std::map<int, CMesh> shells;
    int largest = -1;
    double largestVolume = 0;
    for (int k = 0;; ++k) {
        CMesh shell;
        if (!ExtractIsolatedMesh(source, shell, seeds, used, 0, cursor)) break;
        if (!shell.IsTopological()) shell.BuildTopology();
        shell.CalcBoundBox();
        // Compared by size whatever the facets' orientation: a model with
        // inverted normals keeps its largest body as the model.
        const double v = std::fabs(shell.GetVolume(false));
        // The strict comparison keeps the earlier shell when two are equal. If the volumes are all
        // 0, largest stays -1 and shell 0 is chosen below.
        if (v > largestVolume) {
            largestVolume = v;
            largest = k;
        }
        shells.emplace(k, std::move(shell));
    }
    // With one shell there is nothing to colour apart, so no entity is added or deleted.
    if (shells.size() <= 1) return 0;
    if (largest < 0) largest = 0;

    const QString path = property->path;
    // The id 0 asks for a new id, and the type flags 0 skip the type colours.
    const int id = _AddMesh2Doc(shells[largest], path, 0, 0);
    // Leaving before DelEntity keeps the source when the new mesh was refused.
    if (id < 0) return 0;
    for (auto& s : shells) {
        if (s.first == largest) continue;
        // The names keep the shell's number: with three shells and the largest at 1, the
        // sub-meshes are "Color_0" and "Color_2".
        _AddSubMesh2Entity(id, s.second, "Color_" + std::to_string(s.first), SMT_Extruder2, false);
    }
    DelEntity(nEntityID);
    return 0;
}

// ---- copying ------------------------------------------------------------------

int CDataDoc::CopyModel(int nEntityID, int n)
{
    if (GetMeshModel(nEntityID)) {
        CopyMeshModel(nEntityID, n);
        return 0;
    }
    if (GetLayerModel(nEntityID)) {
        CopyLayerModel(nEntityID, n);
        return 0;
    }
    return -1;
}

int CDataDoc::CopyMeshModel(int nEntityID, int n)
{
    if (RefuseWhileBusy()) return 0;
    CMesh* source = GetMeshModel(nEntityID);
    if (!source) {
        Prompt(QString("Can't find Mesh model, ID:%1").arg(nEntityID), 2);
        return 0;
    }
    EntityProperty* property = GetEntityProperty(nEntityID);
    const QString name = property ? property->path : QString("Copy model");

    // The box is saved before ApplyGLTrans changes it and is put back at the end together with the
    // vertices.
    const _BoundBox3 oldBox = source->m_Box;
    ApplyGLTrans(*source);
    const _BoundBox3 box = source->m_Box;
    // A cell is the placed box plus a gap of 2: a model from 10 to 40 has W = 32, so its neighbour
    // spans 42 to 72.
    const double W = box.max.x - box.min.x + 2;
    const double D = box.max.y - box.min.y + 2;

    std::list<SubModel> subs;
    if (property) {
        // This is a copy of the list, so placing the sub-models here leaves those of the source
        // alone.
        subs = property->dpu.m_SubModels;
        for (SubModel& s : subs) ApplyGLTrans(s.mesh);
    }

    if (n > 0) {
        const int u = GridColumns(n);
        std::vector<CMesh*> one{source};
        for (int k = 1; k <= n; ++k) {
            double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            // Elements 12 and 13 hold the x and y shift. With n = 3 and two columns, the copies go
            // to (W, 0), (0, D) and (W, D), and the source keeps (0, 0).
            m[12] = (k % u) * W;
            m[13] = (k / u) * D;

            m_Meshes.emplace_back();
            MeshNode& node = m_Meshes.back();
            node.second.type = MeshEntity;
            CMesh& copy = node.first;
            copy.m_nEntityID = GenNewEntityID(-1);
            copy.MergeMesh(one, true);
            copy.Transform(m);
            // The moved vertices become the copy's base. A leftover m_OrgVertexes would put the
            // old position back as soon as GetEntityCurBox restores from it.
            copy.m_OrgVertexes.clear();
            emit signal_AddMeshToGL(&copy, 2);
            UpdateMeshProperty(copy, name);
            if (!property) continue;

            // Assigned after UpdateMeshProperty, so that the copy ends up with the settings of the
            // source.
            node.second.config = property->config;
            node.second.configs = property->configs;
            const int copyID = copy.m_nEntityID;
            for (const SubModel& s : subs) {
                // Each grid cell starts from a new copy of the sub-mesh, because Transform works
                // in place and the shifts would otherwise add up.
                CMesh sub = s.mesh;
                sub.m_OrgVertexes.clear();
                sub.Transform(m);
                sub.m_OrgVertexes.clear();
                _AddSubMesh2Entity(copyID, sub, s.subName, SubModelType(s.subType), false);
            }
        }
    }

    if (!source->m_OrgVertexes.empty()) source->m_Vertexes = source->m_OrgVertexes;
    source->m_Box = oldBox;
    emit signal_ActionFinish(DocAct_MeshAdded, 0);
    return 0;
}

int CDataDoc::CopyLayerModel(int nEntityID, int n)
{
    if (RefuseWhileBusy()) return 0;
    auto it = FindLayerNode(nEntityID);
    if (it == m_LayerModels.end()) {
        Prompt(QString("Can't find entity's property, ID:%1").arg(nEntityID), 2);
        return 0;
    }
    if (it->second.type == TaskLayersEntity) {
        Prompt("Can't copy layer model", 2);
        return 0;
    }
    const _BoundBox3 box = GetEntityCurBox(nEntityID, false);
    const double W = box.max.x - box.min.x + 2;
    const double D = box.max.y - box.min.y + 2;
    const QMatrix4x4 M = Render()->GetEntityCurMat(nEntityID);
    // a, b, c and d are the x/y part of the render matrix, so x' = a*x + c*y and y' = b*x + d*y.
    // The copies get it worked into their points, and the height shift is cut to thousandths: tz =
    // 1.2345 gives dz = 1.234.
    const double a = M(0, 0), b = M(1, 0), c = M(0, 1), d = M(1, 1);
    const double tx = M(0, 3), ty = M(1, 3), tz = M(2, 3);
    const double dz = static_cast<long long>(std::trunc(tz * 1000)) * 0.001;

    if (n > 0) {
        const int u = GridColumns(n);
        for (int k = 1; k <= n; ++k) {
            // Contour points count in thousandths of the unit of the matrix and the box, hence the
            // factor: tx = 5 with W = 32 in column 1 gives 37000.
            const double ox = (tx + (k % u) * W) * 1000;
            const double oy = (ty + (k / u) * D) * 1000;
            LayerNode& node = NewLayerNode();
            // The assignment brings the source's id along, so a new one has to follow before the
            // node is announced.
            node.first = it->first;
            node.first.m_nEntityID = GenNewEntityID(-1);
            for (CLayer& layer : node.first) {
                for (Contour& contour : layer.m_Contours)
                    for (auto& p : contour) {
                        const double x = double(p.x), y = double(p.y);
                        p.x = static_cast<long long>(std::trunc(a * x + c * y + ox));
                        p.y = static_cast<long long>(std::trunc(b * x + d * y + oy));
                    }
                layer.m_dHeight += dz;
            }
            // The box that came with the copy describes the source's position and has to be
            // rebuilt from the moved points.
            node.first.GetBoundBox(true);
            node.second.path = it->second.path;
            node.second.name = it->second.name;
            node.second.type = it->second.type;
            node.second.dpu = it->second.dpu;
            emit signal_AddLayerToGL(&node.first, 2);
        }
    }
    UpdatePauseLayers();
    emit signal_UpdateModelTreeByRender();
    emit signal_ActionFinish(DocAct_LayersAdded, 0);
    return 0;
}
