// Loading model, task and path files as entities and saving entities back
// as mesh or print files.
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <string>

#include "document/formats/AMFReader.h"
#include "document/formats/MeshReaders.h"
#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "util/RegularFile.h"
#include "util/XNTools.h"
#include "util/cfutility.h"
#include "base/orvassert.h"
#include "files/safefile.h"
#include "settings/paramaccess.h"

namespace {

// Compares exactly, so kind must be in upper case; callers pass the suffix through toUpper().
bool IsLayerKind(const QString& kind)
{
    return kind == "TSK" || kind == "AUX" || kind == "PATH";
}

// Why a file could not be read as the kind its suffix names, in a sentence
// for the prompt: first what the file system says, then what the reader's
// code tells about the content (or about workDir, the folder an archive is
// unpacked into).
QString LoadFailureReason(const QString& fileName, const QString& kind, int code, const QString& workDir)
{
    const QFileInfo info(fileName);
    if (!info.exists()) return "The file does not exist.";
    if (!info.isFile()) return "It is not a file.";
    {
        // Opened only to learn whether reading is possible; the block closes the file again before
        // its content is judged.
        QFile f(fileName);
        QString why;
        if (!OpenRegularQFile(f, QIODevice::ReadOnly, &why)) return why;
    }
    if (info.size() == 0) return "The file is empty.";
    if (kind == "STL") {
        if (code == -2 || code == -3) return "The file is too short for an STL file.";
        if (code == -4) return "The facet count of the binary STL file does not match the file's size.";
        return "The file holds no facet; it is not an STL model.";
    }
    if (kind == "OBJ") return "The file holds no vertex or no usable face; it is not an OBJ model.";
    if (kind == "MSH") return "The file is not a valid MSH mesh, or it holds no facet.";
    if (kind == "ORV3") return "The file is not a valid ORV3 mesh, or it holds no facet.";
    if (kind == "AMF") {
        if (code == AMFReader::kNoWorkFolder)
            return "The file is an archive, and the work folder for unpacking it is missing: " + workDir + ".";
        if (code == AMFReader::kUnpackFailed)
            return "The file is an archive, and it cannot be unpacked into the work folder " + workDir + ": " +
                   AMFReader::LastUnpackFailure() + ".";
        // The shift by 20 bits turns bytes into MB, 1048576 bytes being 1 MB.
        if (code == -3604)
            return QString("The file is neither AMF text nor a zip archive holding one, or it unpacks to more "
                           "than %1 MB, the most a model file may hold.")
                .arg(AMFReader::kMaxEntryBytes >> 20);
        if (code == -3521) return "The file holds no mesh; it is not an AMF model.";
        if (code == -1) return "The file holds no facet.";
        return "The file is not a valid AMF model.";
    }
    if (kind == "TSK" || kind == "AUX") return "The file is not a valid print task file.";
    if (kind == "PATH") return "The file is not a valid path file.";
    return "Files of this kind cannot be opened as a model.";
}

}  // namespace

QString CDataDoc::OpenFailureText(const QString& fileName, const QString& reason)
{
    return Context().Translator().Trans_QStr("Can't open file") + ":" + fileName + " : " + reason;
}

// Derives the kind from the suffix as LoadModel does, so code has to be the one returned by the
// reader for that same suffix.
QString CDataDoc::ModelOpenFailureText(const QString& fileName, int code)
{
    return OpenFailureText(fileName, LoadFailureReason(fileName, QFileInfo(fileName).suffix().toUpper(), code,
                                                       Context().Dir(CDocContext::Dir_Amf)));
}

// Derives a tower's size from the model height h, one unit per 5 mm and at least 20; from n = 21
// on only half of the excess counts and wide is set. For h = 50, n is 10, size 20 and ratio (8 +
// 12) / 20 = 1. For h = 150, n is 30, size 25 and ratio (10 + 12) / 25 = 0.88.
void CalDefPurgeTowerSize(double h, double& size, double& ratio, bool& wide)
{
    const int n = static_cast<int>(h / 5);
    size = n > 19 ? n : 20;
    wide = false;
    if (n >= 21) {
        size = (size - 20) * 0.5 + 20;
        wide = true;
    }
    const double r = (0.4 * size + 12) / size;
    ratio = r < 1 ? r : 1;
}

// Picks mesh reader or print file loader by the suffix. In both cases a node is appended first and
// filled in place, then taken out again if reading fails, so a failed load adds no entity. It
// returns 0 on success, DOC_ERR_BUSY when refused, and otherwise a code that LoadFailureReason
// turns into a sentence.
int CDataDoc::LoadModel(QString fileName)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    CDocContext& ctx = Context();
    TextTranslator* lang = &ctx.Translator();
    const QString kind = QFileInfo(fileName).suffix().toUpper();
    const QString name = GetFileName(fileName);
    const std::string path = ConvertFileName(fileName);
    const bool inch = ctx.InchUnits();

    // Stays at -1 for a suffix neither branch handles, which leads to the failure prompt at the
    // end.
    int result = -1;
    const MeshReader read = FindMeshReader(kind);
    const bool meshKind = read != nullptr;
    if (meshKind) {
        m_Meshes.emplace_back();
        MeshNode& node = m_Meshes.back();
        // Set before any lookup can meet the node.
        node.second.type = MeshEntity;
        CMesh& mesh = node.first;
        const int id = GenNewEntityID(-1);
        mesh.m_nEntityID = id;
        mesh.m_dVertexPerBucket = 2.0;
        // One inch is 25.4 mm. The scale has to be set before the reader is handed the mesh.
        if (inch) mesh.m_dLoadScale = 25.4;
        // The further objects of a file become second-extruder sub-models.
        std::list<CMesh> more;
        result = read(fileName, MeshWorkFolder(ctx.Dir(CDocContext::Dir_Amf), ctx.KeptFolder(CDocContext::Dir_Amf)),
                      mesh, &more);
        // Written again because the reader works on the whole mesh and may have replaced its ID;
        // sub-models and the purge tower below are attached by this ID.
        if (result == 0) mesh.m_nEntityID = id;
        // A file read without a single facet is no model.
        if (result == 0 && mesh.m_Facets.empty()) result = -1;
        if (result < 0) {
            m_Meshes.pop_back();
        } else {
            // 2147483647 is the largest 32-bit int; a minimum still at that value means the box
            // has not been computed. The tower height below is taken from this box.
            if (mesh.m_Box.min.x == 2147483647) mesh.CalcBoundBox();
            emit signal_AddMeshToGL(&mesh, 1);
            UpdateMeshProperty(mesh, fileName);
            const double h = mesh.m_Box.max.z - mesh.m_Box.min.z;
            const std::string base = ConvertQString(name);
            for (CMesh& m : more)
                _AddSubMesh2Entity(id, m, base + std::to_string(m.m_nEntityID), SMT_Extruder2, true);
            // A default tower is added only for two nozzles and not while a project is loading. A
            // configuration without the "Purge Tower" item counts as switched on, 1 being the
            // default.
            if (!m_bPrjLoading && ctx.NozzleCount() == 2 && GetIntParam(ctx.GeneralConfig(), "Purge Tower", 1) != 0) {
                double s = 0, r = 1;
                bool w = false;
                CalDefPurgeTowerSize(h, s, r, w);
                // Works as a switch: the last parameter of either tower is 1.5 * s if wide was set
                // and 0 otherwise.
                const double wide = w ? 1.0 : 0.0;
                const QString p = ctx.PurgeTowerPath();
                if (p == "LPurgeTower" || p == "HexagonPurgeTower") {
                    QJsonObject o;
                    o["version"] = 100;
                    o["cmd"] = "addpurgetower";
                    o["parent"] = id;
                    o["subType"] = 14;
                    o["subTypeName"] = "Purge Tower";
                    if (p == "LPurgeTower") {
                        o["baseType"] = 13;
                        o["baseTypeName"] = "L Purge Tower";
                        // For a model 150 mm high, s is 25 and r 0.88, which gives 50, 75, 25, 25,
                        // 150, 0.88 and 37.5 as p0 to p6. At 50 mm it is 40, 60, 20, 20, 50, 1 and
                        // 0.
                        const double v[7] = {2 * s, 3 * s, s, s, h, r, 1.5 * s * wide};
                        for (int i = 0; i < 7; ++i) o[QString("p%1").arg(i)] = v[i];
                    } else {
                        o["baseType"] = 14;
                        o["baseTypeName"] = "Hexagon Purge Tower";
                        const double v[4] = {s, h, r, 1.5 * s * wide};
                        for (int i = 0; i < 4; ++i) o[QString("p%1").arg(i)] = v[i];
                    }
                    // The two built-in shapes are ordered as a text command with their parameters;
                    // any other value of p is taken as the path of a model file in the branch
                    // below.
                    Emit_ProcessCmd("addsubmodel " + XNTools::jsonObject2String(o));
                } else {
                    AddSubModelByFile(id, SMT_PurgeTower, true, p);
                }
            }
        }
    } else if (IsLayerKind(kind)) {
        LayerNode& node = NewLayerNode();
        // AUX files take the same road as TSK files; only PATH has a loader of its own.
        const bool task = kind != "PATH";
        node.second.type = task ? TaskLayersEntity : PathLayersEntity;
        DPU& dpu = node.second.dpu;
        if (kind == "AUX") Prompt(lang->Trans_QStr("Please load purge tower"), 3);
        if (task)
            result = dpu.LoadTasktoLayerModel(path, &node.first, ctx.GeneralConfig(), false);
        else
            result = dpu.LoadPathtoLayerModel(path, node.first);
        ShowDPUOutput(dpu);
        if (result >= 0) {
            // The loader may report success with a positive number, while the end of this method
            // and its callers test for 0.
            result = 0;
            // The ID is given only after a successful read, so the warnings below can name the
            // entity; on failure they are shown without one.
            const int id = GenNewEntityID(-1);
            node.first.m_nEntityID = id;
            node.first.m_strPath = ConvertQString(fileName);
            node.second.path = fileName;
            node.second.name = name;
            ShowDPUWarning(dpu, {id});
            if (task)
                emit signal_AddTaskToGL(dpu.GetPrintTaskData(std::string()), id, 1);
            else
                emit signal_AddLayerToGL(&node.first, 1);
            // The new layer model may bring pause marks of its own, which the renderer has to
            // learn.
            UpdatePauseLayers();
        } else {
            ShowDPUWarning(dpu, {});
            // Nothing has pointed at the node yet.
            m_LayerModels.pop_back();
        }
    }

    // Sent after a failure as well as after a success.
    emit signal_UpdateModelTreeByRender();
    if (result == 0)
        emit signal_ActionFinish(meshKind ? DocAct_MeshAdded : DocAct_LayersAdded, 0);
    else
        Prompt(OpenFailureText(fileName, LoadFailureReason(fileName, kind, result, ctx.Dir(CDocContext::Dir_Amf))), 3);
    return result;
}

// Meshes are written as placed in the view, print files through SaveScanPath. If the entity is not
// of the kind the suffix asks for, the result is -1 without a prompt.
int CDataDoc::SaveModel(QString fileName, int nEntityID)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    const QString kind = QFileInfo(fileName).suffix().toUpper();
    const std::string path = ConvertFileName(fileName);
    int r = -1;
    CSafeFile::ClearLastFailure();
    if (kind == "STL" || kind == "MSH" || kind == "ORV3") {
        CMesh* mesh = GetMeshModel(nEntityID);
        if (!mesh) return -1;
        // Kept because the placement is baked in only for writing; vertices and box are both put
        // back afterwards, whether or not the writer succeeded.
        const _BoundBox3 box = mesh->m_Box;
        ApplyGLTrans(*mesh);
        if (kind == "STL")
            r = mesh->SaveSTL(path);
        else if (kind == "MSH")
            r = mesh->SaveMesh(path, 100);
        else
            r = mesh->SaveORV3(path, std::string());
        // ApplyGLTrans has filled m_OrgVertexes by now, even if the mesh had never been placed
        // before, so this restores the unplaced state.
        mesh->m_Vertexes = mesh->m_OrgVertexes;
        mesh->m_Box = box;
    } else if (IsLayerKind(kind)) {
        if (!GetLayerModel(nEntityID)) return -1;
        if (kind != "PATH") r = SaveScanPath(fileName, nEntityID, -1, true);
    }
    // A mesh writer's failure comes with its reason; a print file's was
    // told by SaveScanPath.
    if (r < 0 && (kind == "STL" || kind == "MSH" || kind == "ORV3"))
        Prompt(SaveFailureText("Save  " + fileName + " failed!", r), 3);
    else
        Prompt("Save  " + fileName + (r < 0 ? " failed!" : " successed!"), 3);
    return r;
}

void CDataDoc::UpdateLayerModelProperty(CLayers&, const QString&)
{
    ORV_ASSERT(0 && "UpdateLayerModelProperty isn't implemented");
}
