// Projects: a folder holding the general configuration, every model's
// configurations, the model and sub-model meshes and a ".prj" description
// that ties them together.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <string>

#include "document/CDataDoc.h"
#include "document/formats/MeshReaders.h"
#include "util/RegularFile.h"
#include "util/cfutility.h"
#include "base/orvassert.h"
#include "files/safefile.h"
#include "files/safefolder.h"

namespace {

// Saves the document's models as a project folder and loads such a folder back. SaveProject stages
// the configurations and meshes first, collects their bare file names in a JSON object, writes
// that object as the ".prj" file and only then puts the staged folder in place. LoadProject checks
// the ".prj" before it touches the document, then loads each model, adds its sub-models and lays
// the saved settings over the new entity's configurations. Both refuse to run while the document
// is busy, and both resolve names against the project folder alone, so a project can be moved as a
// whole.
constexpr int kNoEntity = -400;
// Failure results are negative and 0 means success, so callers can test the sign. Where LoadModel
// or AddSubModelByFile fails, LoadProject passes their own negative code on instead of one of
// these.
constexpr int kPrjWrite = -3502;
constexpr int kPrjOpen = -3503;
constexpr int kCfgWrite = -3505;
constexpr int kFolder = -3506;
constexpr int kRead = -3511;
// Larger than any project file: one holds a few lines per model.
constexpr qint64 kMaxProjectBytes = qint64(16) << 20;

const char* const kProjectConfig = "Project Config";
const char* const kProjectConfigDesc = "The imported config from project";

QString FileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// A name that cannot leave the folder it is joined to.
QString SafeName(QString name)
{
    // Model names are free text, so a separator in one would point into another folder. "arm/left"
    // becomes "arm_left", which ProjectFolder::Path accepts when the project is loaded again.
    name.replace('/', '_');
    name.replace('\\', '_');
    return name;
}

bool IsMeshFile(const QString& path)
{
    // Goes by the suffix alone; the content is not looked at until the file is loaded.
    return FindMeshReader(QFileInfo(path).suffix()) != nullptr;
}

// The files a project names are read only when the name is a bare file name
// and the file lies in the project folder itself (no link leads out).
class ProjectFolder {
public:
    explicit ProjectFolder(const QString& dir) : m_Dir(dir), m_Canonical(QFileInfo(dir).canonicalFilePath()) {}

    // The path of the named file, or an empty text for a name that is not
    // readable from the folder.
    QString Path(const QString& name) const
    {
        // Both kinds of slash are refused on every platform, so "parts/a.orv3" gives an empty text
        // even if that file exists below the folder.
        if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\\') ||
            name.contains(QChar(0)))
            return QString();
        const QString path = m_Dir + "/" + name;
        const QFileInfo info(path);
        // isSymLink is asked as well because exists() follows links and is false for a dangling
        // one. Such a link has no canonical path and is refused. A plain missing file skips this
        // block and its path is returned, so the reader that opens it reports the failure.
        if (info.exists() || info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            // Compares the folder that really holds the file: a link to a neighbour in the same
            // folder passes, a link to a file elsewhere does not.
            if (m_Canonical.isEmpty() || canonical.isEmpty() || QFileInfo(canonical).path() != m_Canonical)
                return QString();
        }
        return path;
    }

private:
    QString m_Dir;
    QString m_Canonical;
};

}  // namespace

// Returns 0, DOC_ERR_BUSY or one of the negative codes above. The ids must name models; the first
// one that doesn't ends the save. Every early return after folder.Open leaves the staged folder
// uncommitted, so new steps that can fail belong before folder.Commit.
int CDataDoc::SaveProject(std::vector<int> ids, QString folderName, QString prjName)
{
    ORV_ASSERT(!ids.empty() && "Not entity to save in the project");
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;

    // Only a folder that holds this project is replaced; anything else at
    // the chosen path stays and the project goes to a free name beside it.
    const QFileInfo chosen(folderName);
    // Saving "lamp" over a folder that holds lamp.prj replaces that folder. If the folder holds
    // only desk.prj, or is a link, D becomes a free name beside it.
    const bool replacing =
        chosen.isDir() && !chosen.isSymLink() && QFileInfo(folderName + "/" + prjName + ".prj").isFile();
    const QString D = replacing ? folderName : InsertUnExistIDinFilePath(folderName, "_", 1);
    const QString prjPath = D + "/" + prjName + ".prj";

    // A failure is told once: the project file, what could not be written
    // and why. The folder under the name is as it was.
    auto fail = [&](int code, const QString& what, const QString& why) {
        QString text = "SaveProject  " + prjPath + " failed! " + (why.isEmpty() ? QString("Error %1").arg(code) : why);
        if (!what.isEmpty()) text += " (" + what + ")";
        text += ".";
        if (replacing) text += " The project in " + D + " is unchanged.";
        Prompt(text, 3);
        return code;
    };
    auto lastWhy = [] { return QString::fromLocal8Bit(CSafeFile::LastFailure().c_str()); };
    auto folderWhy = [](const CSafeFolder& f) { return QString::fromLocal8Bit(f.Reason().c_str()); };

    // The new project is written into a hidden folder beside D and takes
    // D's place only when it is whole.
    const QString parent = QFileInfo(D).absolutePath();
    // The parent has to exist before folder.Open, because the staged folder is made beside D and
    // not in a temporary place.
    if (!QFileInfo(parent).isDir() && !CreateDir(parent))
        return fail(kFolder, "making the folder " + parent, QString());
    CSafeFolder folder;
    if (!folder.Open(ConvertFileName(QFileInfo(D).absoluteFilePath())))
        return fail(kFolder, "making a folder beside " + D, folderWhy(folder));
    // From here on files are written under S, while D appears only in messages.
    const QString S = ConvertStdString(folder.Stage());
    // lastWhy reads a failure text shared by all CSafeFile writes; clearing it keeps the reason of
    // an earlier, unrelated failure out of this save's message.
    CSafeFile::ClearLastFailure();

    QJsonObject prj;
    const QString general = S + "/" + prjName + ".cfg";
    if (Context().GeneralConfig().WriteToFile(ConvertFileName(general)) < 0)
        return fail(kCfgWrite, "writing " + FileNameOf(general), lastWhy());
    prj["config_general"] = FileNameOf(general);

    QJsonArray entities;
    for (int id : ids) {
        EntityProperty* p = GetEntityProperty(id);
        if (!p || p->type != MeshEntity) return fail(kNoEntity, QString(), QString("Entity %1 is no model").arg(id));
        QJsonObject e;

        // The entity id keeps the main configurations of several models apart: project "lamp" with
        // entity 1000 gives lamp_1000.cfg.
        const QString main = QString("%1/%2_%3.cfg").arg(S, prjName).arg(id);
        if (GetEntityCurMainConfig(id)->WriteToFile(ConvertFileName(main)) < 0)
            return fail(kCfgWrite, "writing " + FileNameOf(main), lastWhy());
        e["config_main"] = FileNameOf(main);
        e["config_main_blink"] = p->config.bLink;

        QJsonArray subcfgs;
        // The indexes are copied first, so that the loop does not walk p->configs while
        // GetEntitySubConfig and operator[] work on the same entity.
        std::vector<int> indexes;
        for (const auto& c : p->configs) indexes.push_back(c.first);
        for (int idx : indexes) {
            ParamTree* tree = GetEntitySubConfig(id, idx);
            const EntityConfig& cfg = p->configs[idx];
            // This name carries no entity id, so two models that both have a configuration 0 ask
            // for the same file. The second gets a free name instead, which is why the name
            // finally used is stored in the JSON.
            const QString path =
                InsertUnExistIDinFilePath(QString("%1/%2_sub%3.cfg").arg(S, prjName).arg(idx), "_", 1);
            if (tree->WriteToFile(ConvertFileName(path)) < 0)
                return fail(kCfgWrite, "writing " + FileNameOf(path), lastWhy());
            QJsonObject s;
            s["idx"] = idx;
            s["z0"] = cfg.z0;
            s["z1"] = cfg.z1;
            s["blink"] = cfg.bLink;
            s["subcfg"] = FileNameOf(path);
            subcfgs.append(s);
        }

        CMesh* mesh = GetMeshModel(id);
        if (!mesh) return fail(kNoEntity, QString(), QString("Entity %1 is no model").arg(id));
        // The mesh is transformed in place for writing, and this is the document's own mesh. The
        // box is kept here and the vertexes come back from m_OrgVertexes afterwards.
        const _BoundBox3 box = mesh->m_Box;
        ApplyGLTrans(*mesh);
        const QString meshPath = InsertUnExistIDinFilePath(ReplaceFileExt(S + "/" + SafeName(p->name), "orv3"), "_", 1);
        const int r = mesh->SaveORV3(ConvertFileName(meshPath), std::string());
        // Restored before r is tested, so that a failed write also leaves the model on screen as
        // it was.
        mesh->m_Vertexes = mesh->m_OrgVertexes;
        mesh->m_Box = box;
        if (r < 0) return fail(kPrjWrite, "writing " + FileNameOf(meshPath), lastWhy());
        e["mesh_main"] = FileNameOf(meshPath);

        QJsonArray subs;
        // Sub-models are transformed on a copy of the list, so nothing has to be put back after
        // saving them.
        std::list<SubModel> copies = p->dpu.m_SubModels;
        int i = 0;
        for (SubModel& s : copies) {
            ApplyGLTrans(s.mesh);
            // The running number keeps sub-models of equal name apart and shows their order:
            // "Sub0_hole", "Sub1_hole".
            const QString name = QString("Sub%1_").arg(i++) + SafeName(ConvertStdString(s.subName));
            const QString subPath = InsertUnExistIDinFilePath(ReplaceFileExt(S + "/" + name, "orv3"), "_", 1);
            if (s.mesh.SaveORV3(ConvertFileName(subPath), std::string()) < 0)
                return fail(kPrjWrite, "writing " + FileNameOf(subPath), lastWhy());
            QJsonObject o;
            o["subName"] = FileNameOf(subPath);
            o["subType"] = s.subType;
            o["subFlag"] = s.subFlag;
            subs.append(o);
        }
        e["mesh_subs"] = subs;
        e["config_subs"] = subcfgs;
        entities.append(e);
    }
    prj["entities"] = entities;

    const QByteArray text = QJsonDocument(prj).toJson(QJsonDocument::Indented);
    CSafeFile file;
    if (!file.Open(ConvertFileName(S + "/" + prjName + ".prj")))
        return fail(kPrjOpen, "writing " + prjName + ".prj", QString::fromLocal8Bit(file.Reason().c_str()));
    // A short write, as on a full disk, must count as a failure; the flag passed to Commit tells
    // it that the content is not complete.
    const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), file.File()) == size_t(text.size());
    if (!file.Commit(!written))
        return fail(kPrjWrite, "writing " + prjName + ".prj", QString::fromLocal8Bit(file.Reason().c_str()));
    if (!folder.Commit()) return fail(kPrjWrite, "putting the new project in place", folderWhy(folder));
    Prompt("SaveProject  " + prjPath + " successed!", 3);
    return 0;
}

// Returns 0, DOC_ERR_BUSY or a negative code. A project file that fails the checks leaves the
// document alone. A failure at a later model ends the loop, and models loaded before it stay.
int CDataDoc::LoadProject(QString fileName)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    const QString D = GetFileDir(fileName);
    QFile file(fileName);
    const QFileInfo info(fileName);
    // Empty as long as nothing has gone wrong; each check below runs only while it is, and the
    // first reason found is the one the user sees.
    QString why;
    if (!info.exists())
        why = "The file does not exist.";
    else if (!info.isFile())
        why = "It is not a file.";
    else if (info.size() > kMaxProjectBytes)
        why = QString("The file is larger than %1 MB, more than a project file holds.").arg(kMaxProjectBytes >> 20);
    else
        OpenRegularQFile(file, QIODevice::ReadOnly | QIODevice::Text, &why);
    QJsonObject prj;
    if (why.isEmpty()) {
        // Anything but a JSON object naming its models is no project; it is
        // refused before the document changes.
        QJsonParseError err;
        // The read is bounded again, since the size tested above may have changed by the time the
        // file is read.
        const QJsonDocument json = QJsonDocument::fromJson(file.read(kMaxProjectBytes), &err);
        file.close();
        if (err.error != QJsonParseError::NoError)
            why = QString("It is not a project file: %1 at byte %2.").arg(err.errorString()).arg(err.offset);
        else if (!json.isObject() || !json.object().value("entities").isArray())
            why = "It is not a project file: it names no models.";
        else
            prj = json.object();
    }
    if (!why.isEmpty()) {
        Prompt(OpenFailureText(fileName, why), 3);
        return kRead;
    }

    // Set for the whole time models are added and reset at the end. The loop below therefore
    // leaves with break and not with return, which would keep the flag set.
    m_bPrjLoading = 1;
    const ProjectFolder folder(D);
    // A model or configuration file the project names that cannot be used.
    auto refuseName = [&](const QString& name, const QString& what) {
        Prompt(OpenFailureText(fileName, QString("The project's %1 \"%2\" is missing, is not in the project's "
                                                 "folder or is not a model file.")
                                             .arg(what, name)),
               3);
    };
    // A configuration that can't be read is no reason to stop: the user is warned, the caller
    // skips the replacement and loading goes on.
    auto readConfig = [&](ParamTree& tree, const QString& path) {
        std::string error;
        if (tree.ParseFile(ConvertFileName(path), &error) >= 0) return true;
        Prompt(OpenFailureText(path, QString::fromStdString(error) + " The model keeps the current settings."), 2);
        return false;
    };

    // The general configuration, as "Project Config".
    const QString general = folder.Path(prj.value("config_general").toString());
    if (!general.isEmpty()) Context().ImportGeneralConfig(general, kProjectConfig, kProjectConfigDesc);

    int result = 0;
    const QJsonArray entities = prj.value("entities").toArray();
    for (const QJsonValue& v : entities) {
        const QJsonObject e = v.toObject();
        const QString meshPath = folder.Path(e.value("mesh_main").toString());
        if (meshPath.isEmpty() || !IsMeshFile(meshPath)) {
            refuseName(e.value("mesh_main").toString(), "model");
            result = kRead;
            break;
        }
        // LoadModel can succeed without adding a mesh. Comparing the sizes catches this; otherwise
        // back() would name an older model and its settings would be overwritten.
        const size_t before = m_Meshes.size();
        const int r = LoadModel(meshPath);
        if (r < 0) {
            result = r;
            break;
        }
        if (m_Meshes.size() == before) {
            result = kRead;
            break;
        }
        // Relies on LoadModel appending the new mesh at the end of m_Meshes.
        const int E = m_Meshes.back().first.m_nEntityID;

        bool stop = false;
        for (const QJsonValue& sv : e.value("mesh_subs").toArray()) {
            const QJsonObject so = sv.toObject();
            const int type = so.value("subType").toInt();
            const QString subPath = folder.Path(so.value("subName").toString());
            // The type comes from the file as a plain number, so it is held to the range SMT_Union
            // to SMT_PurgeTower before it is used as a sub-model type.
            if (subPath.isEmpty() || !IsMeshFile(subPath) || type < SMT_Union || type > SMT_PurgeTower) {
                refuseName(so.value("subName").toString(), "sub-model");
                result = kRead;
                // break leaves only the sub-model loop; this flag carries the stop to the model
                // loop.
                stop = true;
                break;
            }
            const int s = AddSubModelByFile(E, type, false, subPath);
            if (s < 0) {
                result = s;
                stop = true;
                break;
            }
            SetSubModelTypeFlag(E, s, type, so.value("subFlag").toInt());
        }
        if (stop) break;

        EntityProperty* p = GetEntityProperty(E);
        ParamTree* main = GetEntityCurMainConfig(E);
        const QString mainPath = folder.Path(e.value("config_main").toString());
        if (!mainPath.isEmpty()) {
            // Parsed into a separate tree first, so that a file that fails to parse changes
            // nothing in the entity's own configuration.
            ParamTree tree;
            if (readConfig(tree, mainPath)) main->ReplaceValueByOtherTree(tree, false, true, false);
        }
        p->config.bLink = e.value("config_main_blink").toBool(false);

        for (const QJsonValue& cv : e.value("config_subs").toArray()) {
            const QJsonObject co = cv.toObject();
            const int k = co.value("idx").toInt(0);
            ParamTree* sub = GetEntitySubConfig(E, k);
            const QString subPath = folder.Path(co.value("subcfg").toString());
            if (!subPath.isEmpty()) {
                ParamTree tree;
                if (readConfig(tree, subPath)) sub->ReplaceValueByOtherTree(tree, false, true, false);
            }
            EntityConfig& cfg = p->configs[k];
            // Range and link flag are taken over even if the configuration file itself could not
            // be read; absent values become 0 and false.
            cfg.z0 = co.value("z0").toDouble(0);
            cfg.z1 = co.value("z1").toDouble(0);
            cfg.bLink = co.value("blink").toBool(false);
        }
    }

    // Sent after a failure too, because models loaded before it must appear in the interface.
    emit signal_UICmd("config_update");
    emit signal_UpdateModelTreeByRender();
    m_bPrjLoading = 0;
    return result;
}
