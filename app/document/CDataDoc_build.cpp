// Building tool paths of mesh entities with their own engines.
#include <QFileInfo>

#include <chrono>
#include <iterator>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "util/TaskFolder.h"
#include "util/cfutility.h"
#include "base/orvassert.h"
#include "files/safefile.h"
#include "base/resulttext.h"
#include "pipeline/task/PathPlan.h"
#include "settings/paramaccess.h"

namespace {

// The meshes of an entity that a build reads with the view transform baked
// in: the model, its sub-models and the three meshes of each support.
std::vector<CMesh*> BuildMeshes(CMesh& mesh, DPU& dpu)
{
    std::vector<CMesh*> out{&mesh};
    for (int sub : dpu.GetSubModelIDs()) out.push_back(dpu.GetSubMesh(sub));
    for (CSupport& s : dpu.m_SupBuilder.m_Supports)
        for (CMesh* m : {&s.m_TopSurf, &s.m_TopMesh, &s.m_BodyMesh}) out.push_back(m);
    return out;
}

size_t CountPoints(const CLayers& layers)
{
    size_t n = 0;
    for (const CLayer& l : layers)
        for (const Contour& c : l.m_Contours) n += c.size();
    return n;
}

// Of a build's layer sets only "Scan Path" is read again; the others
// (profiles, regions, hatches: together several times its size) go once
// the build is read instead of staying until the next build.
void DropIntermediateSets(DPU& E)
{
    for (auto it = E.m_LayerData.begin(); it != E.m_LayerData.end();)
        it = it->first == LMN_ScanPath ? std::next(it) : E.m_LayerData.erase(it);
}

// The message of a print file a build could not write at path: the code's
// text, the file and why. A task folder that is no folder (a file, a FIFO,
// a link to nothing) is named as such; else the system's reason the save
// gave. Empty when the save failed before anything was written (nothing to
// plan, a job the printer refuses): the build's own message tells that.
QString WriteFailure(const QString& codeText, const QString& path)
{
    const QString dir = QFileInfo(path).path();
    const QFileInfo folder(dir);
    QString why;
    if (!folder.exists() && !folder.isSymLink())
        why = dir + " does not exist.";
    else if (!folder.isDir())
        why = dir + " is not a folder.";
    else if (!CSafeFile::LastFailure().empty())
        why = QString::fromLocal8Bit(CSafeFile::LastFailure().c_str()) + ".";
    return why.isEmpty() ? QString() : codeText + " : " + path + " : " + why;
}

}  // namespace

QString CDataDoc::BuildFailureText(int code, const QString& model, const std::vector<std::string>& checkLines)
{
    // The code's text from the tables, else the engine's own; then the
    // engine's sentences that name the setting or the sizes at fault.
    TextTranslator& lang = Context().Translator();
    // Only the settings and size checks and an empty print explain themselves.
    if ((code != DPU_ERR_SETTING && code != DPU_ERR_MESH_SIZE && code != PLAN_ERR_ALL_EMPTY) || checkLines.empty())
        return lang.Trans_Code(code);
    const QString num = QString::number(code);
    QString text = lang.Trans_QStr(num);
    if (text == num) text = QString::fromUtf8(ResultText(code));
    text = "[ " + num + " ] " + text + " : " + model + " :";
    for (const std::string& line : checkLines) text += " " + QString::fromStdString(line);
    return text;
}

int CDataDoc::BuildPath(AlgorithmVer ver, std::vector<int> ids, bool bSave)
{
    BusyScope busy(this);
    const auto models = BuildMeshItList(ids);
    const size_t n = models.size();

    ResetProgress();
    StartCancellable();
    // What an earlier build of these models warned of is told again, or
    // not, by this one; it stays with the layer models and print tasks that
    // build made, while they are listed.
    std::vector<int> built;
    for (const auto& m : models) built.push_back(m->first.m_nEntityID);
    ForgetWarningsOf(built);

    int r = 0;
    for (size_t i = 0; i < n; ++i) {
        // A cancel that came while the last model was saved stops the run
        // before the next one starts.
        if (m_nCancel.load() != 0) {
            r = DPU_ERR_CANCELLED;
            Prompt(Context().Translator().Trans_Code(r), 3);
            break;
        }
        CMesh& mesh = models[i]->first;
        EntityProperty& prop = models[i]->second;
        DPU& E = prop.dpu;
        const int id = mesh.m_nEntityID;
        const auto t0 = std::chrono::system_clock::now();
        ParamTree* config = GetEntityCurMainConfig(id);

        // The model's share of the bar; with saving, the file (planning,
        // the print task and its time estimate, the write) takes as long
        // as the build steps or longer: the steps fill the first half of
        // the share, the save ends it.
        const double shareStart = double(i) / double(n);
        const double shareEnd = double(i + 1) / double(n);
        m_Progress.m_dProgressStart = shareStart;
        m_Progress.m_dProgressEnd = bSave ? (shareStart + shareEnd) / 2 : shareEnd;
        m_Progress.m_dProgress = 0.0;
        m_dProgress = m_Progress.m_dProgressStart;
        E.m_Progress = m_Progress;

        // Supports the user made before the build are kept afterwards; the
        // ones the build adds for itself are not.
        const bool userSupports = !E.m_SupBuilder.m_Supports.empty();
        E.CleanBuildPathData(kCleanBeforeBuild);
        if (!E.m_LayerPathParams.empty()) ORV_ASSERT(0 && "the model has set slice parameter.");

        const std::vector<CMesh*> baked = BuildMeshes(mesh, E);
        for (CMesh* m : baked) ApplyGLTrans(*m);
        for (CSupport& sup : E.m_SupBuilder.m_Supports) ORV_ASSERT(IsHaveGLData( sup.m_TopMesh.m_nEntityID));

        ParamTree& C = *config;
        ORV_ASSERT(!C.m_Root.empty() && "Can't find main config to buildpath");
        std::vector<ThickSection> sections;
        for (const auto& sub : prop.configs) {
            ThickSection s;
            s.dFrom = sub.second.z0;
            s.dTo = sub.second.z1;
            s.dThick = GetDoubleParam(*GetEntitySubConfig(id, sub.first), "Slice Thick", 0.2);
            sections.push_back(s);
        }
        // The per-layer work of the build and the save's time compile run on
        // all of the machine's threads; the result does not depend on it.
        E.m_nThreadNum = DPU::MachineWorkerCount();
        r = E.SliceInit(&mesh, C, sections);
        if (r >= 0) {
            for (const auto& sub : prop.configs)
                E.ApplyNewParam(sub.second.z0, sub.second.z1, *GetEntitySubConfig(id, sub.first));
            r = E.BuildModelPath(ver, BS_End, 0);
        }

        // The untransformed vertices come back; the boxes stay as built.
        for (CMesh* m : baked)
            if (!m->m_OrgVertexes.empty()) m->m_Vertexes = m->m_OrgVertexes;

        // Why the build has nothing to print, when it has not.
        std::vector<std::string> emptyLines;
        // Why its print file could not be written, when it could not.
        QString saveFailure;
        if (r == 0 && !LayersHaveModelPath(E.LayerSet(LMN_ScanPath))) {
            // A raft, supports, a purge tower or a brim alone print nothing of the
            // model: refused as a build without any path is.
            r = PLAN_ERR_ALL_EMPTY;
            if (CountPoints(E.LayerSet(LMN_Sliced)) > 0)
                emptyLines.push_back("The walls of the model are thinner than the line width.");
        }
        if (r == 0) {
            CLayers& L = E.LayerSet(LMN_ScanPath);
            if (CountPoints(L) >= 2) {
                E.RunIndexed(L.size(), [&L](size_t k) {
                    for (Contour& c : L[k].m_Contours) c.ReducePoints(0.01);
                });
                L.GetBoundBox(true);
                const int newID = GenNewEntityID(-1);
                L.m_nEntityID = newID;

                LayerNode& node = NewLayerNode();
                node.first = L;
                node.second.path = ReplaceFileExt(prop.path, "layer");
                node.second.name = GetFileName(node.second.path);
                node.second.type = PathLayersEntity;
                // The layer model's engine plans and saves the layers given to
                // it with the settings; the build's layer sets stay with the
                // model's engine alone (nothing reads them in the copy), and
                // supports the model's engine drops below move over whole.
                {
                    std::map<std::string, CLayers> sets;
                    sets.swap(E.m_LayerData);
                    std::vector<CSupport> sups;
                    if (!userSupports) sups.swap(E.m_SupBuilder.m_Supports);
                    node.second.dpu = E;
                    E.m_LayerData.swap(sets);
                    if (!userSupports) node.second.dpu.m_SupBuilder.m_Supports.swap(sups);
                    // The build's warnings are shown once, from the model's
                    // engine below, not again when the copy is saved.
                    node.second.dpu.TakeWarnings();
                }
                // Before the save plans the paths, which then reuses their memory.
                DropIntermediateSets(E);
                // The copy must not reach the mesh of the entity it came from.
                node.second.dpu.m_Mesh = nullptr;

                const double secs =
                    std::chrono::duration<double>(std::chrono::system_clock::now() - t0).count();
                Prompt(" --- Slice model: " + prop.name, 0);
                Prompt(QString("Slice %1 layers, use %2 seconds").arg(node.first.size()).arg(secs), 0);
                ShowDPUOutput(E);
                ShowDPUWarning(E, {id, newID});

                if (!bSave) {
                    emit signal_AddLayerToGL(&node.first, 1);
                } else {
                    QString ext = GetIntParam(C, "Output GCode", 0) != 0 ? "gcode" : "tsk";
                    const int model = GetIntParam(C, "Model ID", -1);
                    if (DPU::IsBrannowSystem(model))
                        ext = "tsg";
                    else if (DPU::IsKlipperSystem(model))
                        ext = "gcode";
                    QString path = Context().Dir(CDocContext::Dir_Task) + "/" + node.second.name;
                    path = InsertUnExistIDinFilePath(ReplaceFileExt(path, ext), "_", 1);
                    CSafeFile::ClearLastFailure();
                    const int s = SaveScanPath(path, newID, id, true);
                    // A failed save stops the run; its code is the result,
                    // told with the file and the reason when it could not
                    // be written.
                    if (s < 0) {
                        r = s;
                        saveFailure = WriteFailure(Context().Translator().Trans_Code(s), path);
                    } else {
                        // Noted as the program's own: a later start may
                        // clear it while it is still this very file.
                        CTaskFolderLock::NoteWritten(path);
                        m_ProcessedList.emplace_back(id, s);
                    }
                    m_dProgress = shareEnd;
                }
            }
        }

        E.CleanBuildPathData(userSupports ? kCleanAfterBuild : kCleanAfterBuildAndSupports);
        DropIntermediateSets(E);
        if (r < 0) {
            if (!saveFailure.isEmpty())
                Prompt(saveFailure, 3);
            else
                Prompt(BuildFailureText(r, prop.name, r == PLAN_ERR_ALL_EMPTY ? emptyLines : E.m_CheckLines), 3);
            break;
        }
    }

    emit signal_UpdateModelTreeByRender();
    emit signal_ActionFinish(DocAct_Built, r);
    return r;
}
