// Handlers of the file and program words: "machine", "open", "save",
// "purgetower", "savetask", "test", "exit", "ui" and "repaint".
#include "commands/CmdProcessor.h"

#include <QCoreApplication>
#include <QPointer>

#include <charconv>
#include <map>
#include <vector>

#include "commands/BGServer.h"
#include "commands/CmdRunner.h"
#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "commands/CUIBinder.h"
#include "render/gl/ShaderData.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"

namespace {

const char* const kMeshFilter = "ORV3 file(*.orv3);;STL file(*.stl);;Mesh file(*.msh)";
const char* const kTaskFilterTsg = "task file(*.tsk);;GCode file(*.gcode);;tsg file(*.tsg)";
const char* const kTaskFilter = "task file(*.tsk);;GCode file(*.gcode)";

// Dialog filters of the kinds "open" asks for.
const std::map<QString, QString>& FileFilterMap()
{
    static const std::map<QString, QString> s_FileFilterMap = {
        {"entity", "3d models(*.stl *.orv3 *.msh *.obj *.amf);;task files(*.tsk)"},
        {"submodel", "3d models(*.stl *.orv3 *.msh *.obj *.amf)"},
        {"config", "Config file(*.conf)"},
        {"purgetower", "Purge Tower(*.stl *.orv3)"},
        {"fmds", "Filament material define file(*.fmd)"},
        {"fmdd", "Filament material define file(double nozzle)(*.fmd)"},
        {"project", "project file(*.prj)"},
    };
    return s_FileFilterMap;
}

// A decimal number (an optional sign and digits only) that fits an int.
bool ParseInt(const QString& text, int& value)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text.size() != bytes.size())
        return false;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (*begin == '+')
        ++begin;
    const auto r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

// Shortest text that reads back as the same number.
template <typename T>
QString NumberText(T v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// Queries that only the view's renderer answers; other renderers have no
// master models or handled entities.
std::vector<int> HandlingIDs(CRenderBase* render)
{
    auto* view = dynamic_cast<CDataRender*>(render);
    return view ? view->GetHandlingIDs() : std::vector<int>();
}

std::vector<int> AllMasterMeshes(CRenderBase* render)
{
    auto* view = dynamic_cast<CDataRender*>(render);
    return view ? view->GetAllMasterMeshes() : std::vector<int>();
}

std::vector<int> VisibleIDs(CRenderBase* render, int mask)
{
    auto* view = dynamic_cast<CDataRender*>(render);
    return view ? view->GetVisibleIDs(mask) : std::vector<int>();
}

// A footprint wholly on the platform of the document's printer.
bool OnPlatform(CDataDoc* doc, const _BoundBox3& b)
{
    const _BoundBox3 area = MachineBuildSize(doc->Context().GeneralConfig());
    return b.min.x > area.min.x && b.max.x < area.max.x && b.min.y > area.min.y && b.max.y < area.max.y;
}

void PushCode(int code, const QString& extra = QString())
{
    LangTrans* lang = LangTrans::Instance();
    CUIBinder::Instance()->PushPrompt(extra.isNull() ? lang->Trans_Code(code) : lang->Trans_Code(code, extra), 3);
}

}  // namespace

void CmdProcessor::SetMachine(QString)
{
    if (CDataDoc* doc = CurDoc())
        doc->SetPlatform();
}

void CmdProcessor::OpenFile(QString args)
{
    const QStringList parts = SplitAtFirstSpace(args);
    const QString kind = parts.at(0).isEmpty() ? QStringLiteral("entity") : parts.at(0);
    if (!parts.at(1).isEmpty()) {
        OpenFileAsType(parts.at(1), kind);
        return;
    }
    const auto it = FileFilterMap().find(kind);
    if (it == FileFilterMap().end()) {
        RefuseArg(QStringLiteral("open"), QStringLiteral("unknown file kind"));
        return;
    }
    emit openWithFilter(it->second, kind);
}

// A model file's coordinates may put the model partly or wholly beside the
// platform, where it would be sliced and printed off the bed. Such a model
// is placed onto the platform as soon as the renderer holds it (the
// request goes through the renderer's queue, after the model's render
// data); a model whose footprint lies on the platform stays where its file
// puts it. An arrangement that takes the model in before the request runs
// (the "layout" the open dialog queues after its files) has placed it, and
// the request then leaves it where it is.
void CmdProcessor::PlaceOnPlatformIfBeside(int nEntityID)
{
    CDataDoc* doc = CurDoc();
    CRenderBase* render = CurRender();
    CMesh* mesh = doc ? doc->GetMeshModel(nEntityID) : nullptr;
    if (!mesh || !render)
        return;
    if (OnPlatform(doc, mesh->m_Box))
        return;
    m_AwaitingPlace.insert(nEntityID);
    QPointer<CDataDoc> weakDoc(doc);
    QPointer<CmdProcessor> self(this);
    QMetaObject::invokeMethod(render, [weakDoc, self, nEntityID] {
        if (!self)
            return;
        QMetaObject::invokeMethod(self.data(), [weakDoc, self, nEntityID] {
            if (self)
                self->PlaceAwaited(weakDoc.data(), nEntityID);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void CmdProcessor::PlaceAwaited(CDataDoc* doc, int nEntityID)
{
    // Placed meanwhile by an arrangement: nothing left to do.
    if (m_AwaitingPlace.erase(nEntityID) == 0)
        return;
    // The view may be handed the moved model: a line of the command file
    // waits for that too.
    m_pRunner->CountActivity();
    CDataRender* render = CurDataRender();
    if (!doc || !render || CurDoc() != doc || !doc->GetMeshModel(nEntityID))
        return;
    // Moved onto the platform meanwhile: it stays.
    if (OnPlatform(doc, doc->GetEntityCurBox(nEntityID, false)))
        return;
    // Clear of the models that stand; those still awaiting their place
    // make room for this one when their turn comes.
    std::vector<int> others;
    for (int id : render->GetVisibleIDs(T_Mesh | T_Layers))
        if (id != nEntityID && m_AwaitingPlace.count(id) == 0)
            others.push_back(id);
    // A model that is only being brought onto the platform is not turned.
    if (doc->PlaceOntoPlatform(nEntityID, others) == 0)
        UpdateModelTree();
}

void CmdProcessor::OpenFileAsType(QString url, QString kind)
{
    CDataDoc* doc = CurDoc();
    CRenderBase* render = CurRender();
    if (!doc || !render)
        return;
    const QString path = URL2FileName(url);
    if (kind == QLatin1String("entity")) {
        if (doc->LoadModel(path) == 0) {
            emit signal_add2RecentFiles(path);
            if (!doc->m_Meshes.empty() && doc->GetEntityType(doc->m_Meshes.back().first.m_nEntityID) == CDataDoc::MeshEntity)
                PlaceOnPlatformIfBeside(doc->m_Meshes.back().first.m_nEntityID);
        }
    } else if (kind == QLatin1String("purgetower")) {
        std::vector<int> ids = CurMasterMeshes();
        if (ids.empty())
            ids = AllMasterMeshes(render);
        if (ids.empty()) {
            PushCode(-7203);
            return;
        }
        const int r = doc->AddSubModelByFile(ids.front(), 14, true, path);
        // A file that could not be read has been named with its reason.
        if (r < 0 && r != -3511 && r != -400)
            PushCode(r);
    } else if (kind == QLatin1String("submodel")) {
        doc->AddSubModelByFile(m_nParentID, m_nSubType, true, path);
    } else if (kind == QLatin1String("config")) {
        if (doc->LoadConfig(path))
            ParamControl::Instance()->GeneralConfigReplaced();
        return;
    } else if (kind == QLatin1String("fmds")) {
        UserFmdS(path);
    } else if (kind == QLatin1String("fmdd")) {
        UserFmdD(path);
    } else if (kind == QLatin1String("project")) {
        doc->LoadProject(path);
    } else {
        RefuseArg(QStringLiteral("open"), QStringLiteral("unknown file kind"));
        return;
    }
    UpdateModelTree();
}

void CmdProcessor::SaveFile(QString args)
{
    const QStringList parts = SplitAtFirstSpace(args);
    const QString kind = parts.at(0).isEmpty() ? QStringLiteral("entity") : parts.at(0);
    if (!parts.at(1).isEmpty()) {
        SaveFileAsType(parts.at(1), kind);
        return;
    }
    int id = 0;
    if (kind == QLatin1String("entity")) {
        SaveCurModel(QString());
    } else if (kind == QLatin1String("config")) {
        emit saveWithFilter(QStringLiteral("Config file(*.conf)"), kind);
    } else if (kind == QLatin1String("project")) {
        emit saveWithFilter(QStringLiteral("project file(*.prj)"), kind);
    } else if (ParseInt(kind, id)) {
        CDataDoc* doc = CurDoc();
        CDataDoc::EntityProperty* prop = doc ? doc->GetEntityProperty(id) : nullptr;
        if (!prop) {
            RefuseArg(QStringLiteral("save"), QStringLiteral("no such entity"));
            return;
        }
        if (prop->type == CDataDoc::PathLayersEntity || prop->type == CDataDoc::TaskLayersEntity)
            emit saveWithFilter(QLatin1String(kTaskFilterTsg), QStringLiteral("task"));
        else if (prop->type == CDataDoc::MeshEntity)
            emit saveWithFilter(QLatin1String(kMeshFilter), QStringLiteral("mesh"));
        else
            PushCode(-7001);
    } else {
        PushCode(-7000);
    }
}

void CmdProcessor::SaveFileAsType(QString url, QString kind)
{
    CDataDoc* doc = CurDoc();
    CRenderBase* render = CurRender();
    if (!doc || !render)
        return;
    const QString path = URL2FileName(url);
    int id = 0;
    if (kind == QLatin1String("mesh") || kind == QLatin1String("task")) {
        const bool mesh = kind == QLatin1String("mesh");
        const std::vector<int> ids = render->GetSelectedIDs(mesh ? T_Mesh : T_Layers, true);
        // Nothing to write: the line does nothing, and the log says why.
        if (ids.empty()) {
            RefuseLine(QStringLiteral("save"), mesh ? QStringLiteral("no model is selected")
                                                    : QStringLiteral("no print task is selected"));
            return;
        }
        for (int entity : ids) {
            const QString file =
                ids.size() == 1 ? path : InsertSuffixFileName(path, QStringLiteral("_") + QString::number(entity));
            if (!mesh) {
                // The print file carries its own preview picture.
                doc->SaveScanPath(file, entity);
                continue;
            }
            if (doc->SaveModel(file, entity) < 0)
                continue;
            // Taken after this handler and the redraw.
            doc->RequestThumbnail(file, entity);
        }
        if (!mesh)
            UpdateModelTree();
    } else if (kind == QLatin1String("config")) {
        doc->SaveConfig(path);
    } else if (kind == QLatin1String("project")) {
        std::vector<int> ids;
        for (int v : VisibleIDs(render, T_Mesh)) {
            const ShaderData* s = render->GetShaderDataByID(v);
            if (s && s->typeFlag[0] && !s->typeFlag[4])
                ids.push_back(v);
        }
        if (ids.empty()) {
            PushCode(-7201);
            return;
        }
        doc->SaveProject(ids, path, QStringLiteral("OrvProject"));
    } else if (ParseInt(kind, id)) {
        doc->SaveModel(path, id);
    } else {
        PushCode(-7000, kind);
    }
}

void CmdProcessor::SaveCurModel(QString path)
{
    CDataDoc* doc = CurDoc();
    CRenderBase* render = CurRender();
    if (!doc || !render)
        return;
    const std::vector<int> ids = HandlingIDs(render);
    if (ids.size() != 1) {
        PushCode(-7202);
        return;
    }
    if (!path.isEmpty()) {
        doc->SaveModel(path, ids.front());
        return;
    }
    const ShaderData* s = render->GetShaderDataByID(ids.front());
    if (s && s->HasType(T_Mesh))
        emit saveWithFilter(QLatin1String(kMeshFilter), QStringLiteral("mesh"));
    else if (s && s->HasType(T_Layers))
        emit saveWithFilter(QLatin1String(kTaskFilter), QStringLiteral("task"));
    else
        emit saveWithFilter(QString(), QStringLiteral("mesh"));
}

void CmdProcessor::LoadPurgeTower(QString args)
{
    ParamControl* pc = ParamControl::Instance();
    if (pc->getNozzleNum() != 2)
        return;
    CDataDoc* doc = CurDoc();
    CRenderBase* render = CurRender();
    if (!doc || !render)
        return;
    if (args.isEmpty())
        args = pc->PurgeTowerPath();
    pc->setPurgeTowerPath(args);
    const bool ltower = args == QLatin1String("LPurgeTower");
    if (!ltower && args != QLatin1String("HexagonPurgeTower")) {
        ProcessCmd(QStringLiteral("open purgetower ") + args);
        return;
    }
    const std::vector<int> ids = CurMasterMeshes();
    if (ids.size() != 1) {
        PushCode(-7203);
        return;
    }
    QVector3D mn, mx;
    render->GetEntitiesBox(std::vector<int>{ids.front()}, mn, mx);
    const float height = mx.z() - mn.z();
    double size = 0, ratio = 1;
    bool foot = false;
    CalDefPurgeTowerSize(height, size, ratio, foot);
    // The keys go in this order, which a JSON object would not keep.
    const QString json = QStringLiteral("{\"cmd\":\"purgetower\",\"parentid\":") + QString::number(ids.front()) +
                         QStringLiteral(",\"towertype\":") + (ltower ? QStringLiteral("0") : QStringLiteral("1")) +
                         QStringLiteral(",\"towersize\":") + NumberText(size) +
                         QStringLiteral(",\"towerheight\":") + NumberText(height) + QStringLiteral(",\"bfoot\":") +
                         (foot ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("}");
    CUIBinder::Instance()->UIJsonCmd(json);
}

void CmdProcessor::SaveTask(QString args)
{
    const QStringList parts = SplitAtFirstSpace(args);
    int id = 0;
    if (!ParseInt(parts.at(0), id)) {
        RefuseArg(QStringLiteral("savetask"), QStringLiteral("no entity ID"));
        return;
    }
    if (parts.at(1).isEmpty()) {
        RefuseArg(QStringLiteral("savetask"), QStringLiteral("no file"));
        return;
    }
    if (CDataDoc* doc = CurDoc())
        doc->SaveScanPath(parts.at(1), id);
}

void CmdProcessor::Test(QString args)
{
    // The reader is released without waiting for it; a second "stop bgt"
    // finds none.
    if (args == QLatin1String("stop bgt"))
        BGServer::ReleaseInstance();
}

void CmdProcessor::ExitApp(QString)
{
    QCoreApplication::exit(0);
}

void CmdProcessor::UICmd(QString args)
{
    CUIBinder::Instance()->UICmd(args);
}

void CmdProcessor::Repaint(QString)
{
    emit signal_UpdateDataRender();
}
