/*
 * Turns the current document and the renderer's records into maps and lists that the user
 * interface can show. getModelList collects the entity ids and asks getModelBasicInfo for a row
 * each; on the way that method also fills the size rows and gathers the selection bits, from which
 * getModelList then announces the selected type. Each finished list is kept by kind, and
 * DocHeldByWorker makes both methods answer from the kept lists while another thread holds the
 * document. The view has to be set and its document started before any row can appear.
 */
#include "models/CModelTree.h"

#include <QVector3D>
#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "util/cfutility.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"

CModelTree* CModelTree::m_Instance = nullptr;
int CModelTree::m_InstanceCount = 0;
std::function<void(CModelTree*)> CModelTree::s_Wiring;

namespace {

QVariantMap SizeRow(const QString& axis, const QString& value, const QString& unit)
{
    QVariantMap row;
    row["txt"] = axis;
    row["sValue"] = value;
    row["unit"] = unit;
    return row;
}

QVariantMap Info(const QString& text)
{
    QVariantMap line;
    line["info"] = text;
    return line;
}

QString Fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// One colour component (0..1) as a byte, truncated.
uint32_t Byte(float c)
{
    // Written as a negated comparison so that NaN also ends up as 0. Inside the range the product
    // is cut, not rounded: 0.5 gives 127.
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return uint32_t(c * 255);
}

// "#" and the ARGB word in lower-case hexadecimal, without leading zeros.
QString ColorText(const QVector4D& c)
{
    // w is the alpha and goes into the top byte. Opaque (1, 0.5, 0) becomes "#ffff7f00"; with
    // alpha 0 the leading zeros vanish, so transparent blue (0, 0, 1) is just "#ff".
    const uint32_t argb = (Byte(c.w()) << 24) | (Byte(c.x()) << 16) | (Byte(c.y()) << 8) | Byte(c.z());
    return QStringLiteral("#") + QString::number(argb, 16);
}

// Whole seconds of a task's print time; times from files may be anything.
long long WholeSeconds(double t)
{
    if (!std::isfinite(t) || t <= 0) return 0;
    // Casting a double that long long can't hold is undefined, so huge times are capped before the
    // cast.
    return t >= 1e15 ? 1000000000000000LL : static_cast<long long>(t);
}

// Information lines of a layer model's kept task header.
void TaskLines(const LayerTaskInfo& task, QVariantList& lines)
{
    // A header without a positive version adds no lines at all.
    if (task.nVersion <= 0) return;
    double total = 0;
    // Sums every usage entry, including those past the nozzle count that the list below leaves
    // out.
    for (float u : task.MatUsage) total += double(u);
    lines << Info(QStringLiteral("● Material: %1 g").arg(Fixed(total, 1)));
    // A task file may name fewer materials than nozzles: list those it has.
    const int nMats = std::max(0, task.nNozzleNum);
    for (int i = 0; i < nMats && size_t(i) < task.MatNames.size(); ++i) {
        // The three material arrays may differ in length. The names decide how many lines there
        // are; a missing id or usage shows as 0.
        const int id = size_t(i) < task.MatIDs.size() ? task.MatIDs[size_t(i)] : 0;
        const double use = size_t(i) < task.MatUsage.size() ? double(task.MatUsage[size_t(i)]) : 0.0;
        lines << Info(QStringLiteral("        : %1(%2) - %3 g")
                          .arg(ConvertStdString(task.MatNames[size_t(i)]))
                          .arg(id)
                          .arg(Fixed(use, 1)));
    }
    const long long secs = WholeSeconds(task.dPrintTime);
    // 3725 seconds give 1 h 02 m: 3725 / 3600 is 1, the rest 125 / 60 is 2, padded to two digits.
    lines << Info(QStringLiteral("● Time: %1 h %2 m").arg(secs / 3600).arg((secs % 3600) / 60, 2, 10, QLatin1Char('0')));

    const std::map<int, std::string> names =
        DPU::GetPrinterModelNameMap(ParamControl::Instance()->CfgManager().GetGeneralConfig());
    // Printer models that share a name go on one line, and ids without a known name share one line
    // too. The map keeps the lines in name order.
    std::map<QString, std::vector<int>> groups;
    for (int32_t id : task.PrinterModels) {
        const auto it = names.find(id);
        const QString name = it == names.end() ? QStringLiteral("unknow printer") : ConvertStdString(it->second);
        groups[name].push_back(id);
    }
    for (const auto& g : groups) {
        QString text = QStringLiteral("● Printer: %1 (").arg(g.first);
        for (int id : g.second) text += QStringLiteral("%1,").arg(id);
        // Each id was followed by a comma and a group has at least one id, so the last character
        // is a comma that becomes the bracket: "(3,5," turns into "(3,5)".
        text[text.size() - 1] = QLatin1Char(')');
        lines << Info(text);
    }
    for (int32_t id : task.PrinterTypes) lines << Info(QStringLiteral("● Printer ID: %1").arg(id));
}

}  // namespace

// Wiring is applied after m_Instance is set, so a wiring function that calls Instance gets this
// object and doesn't make another.
CModelTree* CModelTree::Instance()
{
    if (!m_Instance) {
        m_Instance = new CModelTree();
        if (s_Wiring) s_Wiring(m_Instance);
    }
    return m_Instance;
}

// The destructor clears m_Instance, so no dangling pointer stays behind; without an instance the
// delete does nothing.
void CModelTree::ReleaseInstance()
{
    delete m_Instance;
}

void CModelTree::SetWiring(std::function<void(CModelTree*)> wire)
{
    s_Wiring = std::move(wire);
    if (m_Instance && s_Wiring) s_Wiring(m_Instance);
}

// The constructor is public, but the assertion allows one object at a time, whether it comes from
// Instance or not. The size rows start at 0.0 mm, to be shown until a selected mesh has been read.
CModelTree::CModelTree(QObject* parent) : QObject(parent)
{
    ORV_ASSERT(!m_InstanceCount);
    m_InstanceCount = 1;
    m_nSelectedType = 0;
    for (const char* axis : {"X", "Y", "Z"})
        m_SizeRows << SizeRow(QString::fromLatin1(axis), QStringLiteral("0.0"), QStringLiteral("mm"));
    const QString dir = ParamControl::Instance()->m_Dirs[QStringLiteral("ExeData")];
    for (int n = 1; n <= 3; ++n) {
        const QString file = QStringLiteral("PurgeTower_%1.stl").arg(n);
        QVariantMap row;
        row["txt"] = QStringLiteral("%1: %2").arg(n).arg(file);
        // The first three towers carry the path of a file under the ExeData directory; the last
        // two carry a bare name in the same "path" field, so a reader has to tell the two forms
        // apart.
        row["path"] = QStringLiteral("%1/%2").arg(dir, file);
        m_PurgeTowers << row;
    }
    QVariantMap l;
    l["txt"] = QStringLiteral("4: L Tower");
    l["path"] = QStringLiteral("LPurgeTower");
    m_PurgeTowers << l;
    QVariantMap h;
    h["txt"] = QStringLiteral("5: Hexagon Tower");
    h["path"] = QStringLiteral("HexagonPurgeTower");
    m_PurgeTowers << h;
}

CModelTree::~CModelTree()
{
    if (m_Instance == this) m_Instance = nullptr;
    m_InstanceCount = 0;
}

QVariantList CModelTree::getModelList()
{
    return getModelList(0);
}

bool CModelTree::DocHeldByWorker()
{
    CDataDoc* doc = m_CurView.StartedDoc();
    if (!doc) return false;
    // Connected before the first look, so that a worker ending right after
    // the look still brings the refresh.
    if (m_pWatchedDoc != doc) {
        // Just one document is watched at a time. The QPointer turns null when its document is
        // deleted, so a new document at the same address is still connected.
        QObject::disconnect(m_BusyEnded);
        m_pWatchedDoc = doc;
        m_BusyEnded = connect(doc, &CDataDoc::signal_BusyEnded, this, [this] {
            CDataDoc* cur = m_CurView.StartedDoc();
            // The handler is queued, so another worker may have taken the document by the time it
            // runs. The refresh then stays due and comes with the end of that one.
            if (!m_bRefreshDue || (cur && cur->ForeignBusy())) return;
            m_bRefreshDue = false;
            emit signal_UICmd(QStringLiteral("modeltree update"));
        }, Qt::QueuedConnection);
    }
    if (!doc->ForeignBusy()) return false;
    // The queued handler runs from the event loop, so it can't look at the flag before it is set
    // here.
    m_bRefreshDue = true;
    return true;
}

QVariantList CModelTree::getModelList(int nModelType)
{
    QVariantList list;
    // Nothing to list before the first document exists.
    if (!m_CurView.Started()) return list;
    // Any other value counts as 0, which keeps the cache to three lists.
    const int kind = nModelType == 1 || nModelType == 2 ? nModelType : 0;
    if (DocHeldByWorker()) return m_LastLists[kind];
    CDataDoc* doc = m_CurView.Doc();
    ORV_ASSERT(doc);
    m_nGathering = 0;
    if (nModelType != 2) {
        std::vector<int> ids;
        // The ids are copied first, so no iterator into the document's list is held while
        // getModelBasicInfo calls back into the document.
        for (const CDataDoc::MeshNode& n : doc->m_Meshes) ids.push_back(n.first.m_nEntityID);
        for (int id : ids) list << getModelBasicInfo(id);
    }
    if (nModelType != 1) {
        std::vector<int> ids;
        for (const CDataDoc::LayerNode& n : doc->m_LayerModels) ids.push_back(n.first.m_nEntityID);
        for (int id : ids) list << getModelBasicInfo(id);
    }
    // Compared and announced once, after the last row, so that half-gathered bits are never seen
    // outside.
    if (m_nGathering != m_nSelectedType) {
        m_nSelectedType = m_nGathering;
        emit selectedTypeChanged(m_nSelectedType);
    }
    m_LastLists[kind] = list;
    return list;
}

// Gives what getModelBasicInfo last wrote for a selected mesh; the rows keep those values after
// the selection is cleared.
QVariantList CModelTree::getSelected3DModelSize()
{
    return m_SizeRows;
}

QVariantList CModelTree::getStandardPurgeTowers()
{
    return m_PurgeTowers;
}

QVariantList CModelTree::getSubModels(int)
{
    return QVariantList();
}

QVariantList CModelTree::getConfigs(int)
{
    return QVariantList();
}

// Doesn't ask DocHeldByWorker, so the warnings can be read while a build is still running.
QVariantList CModelTree::warnings() const
{
    CDataDoc* doc = m_CurView.StartedDoc();
    return doc ? CWarningList::Rows(doc->Warnings()) : QVariantList();
}

// Emits nothing itself; the window hears of the change through WarningsChanged.
void CModelTree::dismissWarnings()
{
    if (CDataDoc* doc = m_CurView.StartedDoc()) doc->DismissWarnings();
}

void CModelTree::WarningsChanged()
{
    emit warningsChanged();
}

void CModelTree::setSelectedType(int selectedType)
{
    if (selectedType == m_nSelectedType) return;
    m_nSelectedType = selectedType;
    emit selectedTypeChanged(selectedType);
}

// An empty map means there is no row to give: no started document, no such entity, no mesh or
// layer data behind it, or a worker at work and no kept row. The read has side effects, as it
// refreshes the entity's configurations and updates m_SizeRows and m_nGathering.
QVariantMap CModelTree::getModelBasicInfo(int nEntityID)
{
    QVariantMap map;
    if (!m_CurView.Started()) return map;
    if (DocHeldByWorker()) {
        // The row last read, if any.
        for (const QVariant& row : m_LastLists[0])
            if (row.toMap().value(QStringLiteral("entityID")).toInt() == nEntityID) return row.toMap();
        return map;
    }
    CDataDoc* doc = m_CurView.Doc();
    ORV_ASSERT(doc);
    CDataRender* render = dynamic_cast<CDataRender*>(m_CurView.Render());
    if (!render) return map;
    CDataDoc::EntityProperty* prop = doc->GetEntityProperty(nEntityID);
    if (!prop) return map;

    // 1. The entity's kind and its mesh or layer figures.
    CMesh* mesh = nullptr;
    int nLayers = -1;
    // Meshes have no layer thickness, so this value goes out unchanged as their "layerThick".
    double dThick = -9.99;
    const bool isMesh = prop->type == CDataDoc::MeshEntity;
    if (isMesh) {
        mesh = doc->GetMeshModel(nEntityID);
        if (!mesh) return map;
    } else if (!doc->GetLayerNumAndThick(nEntityID, nLayers, dThick)) {
        return map;
    }
    const int kind = isMesh ? 1 : 2;

    // 2, 3. Box, colour and flags from the renderer's record.
    QVector3D mn, mx;
    render->GetEntitiesBox(std::vector<int>{nEntityID}, mn, mx);
    QVector3D size = mx - mn;
    const bool selected = render->IsSelected(nEntityID);

    // 4.
    map["entityID"] = nEntityID;
    map["nModelType"] = kind;
    map["entityColor"] = ColorText(render->GetEntityColor(nEntityID));
    map["bkColor"] = isMesh ? QStringLiteral("#5fccffcc") : QStringLiteral("#5fffcccc");
    map["name"] = prop->name;
    map["fullPath"] = prop->path;
    map["sizeX"] = size.x();
    map["sizeY"] = size.y();
    map["sizeZ"] = size.z();
    map["zmin"] = mn.z();
    map["zmax"] = mx.z();
    map["nSelected"] = selected ? 1 : 0;
    map["nHiden"] = render->GetEntityFlag(nEntityID, S_Hidden) ? 1 : 0;
    map["nTransparent"] = render->IsTransparent(nEntityID) ? 1 : 0;
    double volume = 0, area = 0;
    if (isMesh) {
        volume = mesh->GetVolume(false);
        area = mesh->GetSurfaceArea(false);
        map["facets"] = int(mesh->m_Facets.size());
        map["vertexes"] = int(mesh->m_Vertexes.size());
        // Cubic millimetres to cubic centimetres, and below square millimetres to square
        // centimetres: a 20 mm cube has 8000 and 2400, shown as 8 and 24.
        map["volumn"] = volume / 1000;
        map["area"] = area / 100;
    }

    // 5. The main configuration, refreshed while it follows the global one.
    doc->GetEntityCurMainConfig(nEntityID);
    const ParamTree& tree = prop->config.tree;
    map["configName"] = QStringLiteral("≣-") + ConvertStdString(GetStrParam(tree, "Slice Quality", "Error!"));
    map["layerThick"] = dThick;
    map["quality"] = ConvertStdString(GetStrParam(tree, "Print Speed", "No print speed set"));
    map["configLinked"] = prop->config.bLink;

    // 6. Information lines.
    QVariantList lines;
    if (isMesh) {
        lines << Info(QStringLiteral("● Triangle: %1  Vertex: %2").arg(mesh->m_Facets.size()).arg(mesh->m_Vertexes.size()));
        lines << Info(QStringLiteral("● Size: %1, %2, %3")
                          .arg(Fixed(size.x(), 2), Fixed(size.y(), 2), Fixed(size.z(), 2)));
        lines << Info(QStringLiteral("● min: %1, %2, %3").arg(Fixed(mn.x(), 2), Fixed(mn.y(), 2), Fixed(mn.z(), 2)));
        lines << Info(QStringLiteral("● Volum: %1 cm³   Area: %2 cm²").arg(Fixed(volume / 1000, 1), Fixed(area / 100, 1)));
    } else {
        lines << Info(QStringLiteral("● Layers: %1   ( %2mm )").arg(nLayers).arg(Fixed(dThick, 2)));
        lines << Info(QStringLiteral("● Size(mm): %1, %2, %3")
                          .arg(Fixed(size.x(), 2), Fixed(size.y(), 2), Fixed(size.z(), 2)));
        TaskLines(prop->dpu.m_LayerTaskInfo, lines);
    }
    map["basicInfo"] = lines;

    // 7. Sub-models; a selected one lends its size to the size rows.
    QVariantList subs;
    bool subSelected = false;
    if (isMesh) {
        for (const SubModel& sub : prop->dpu.m_SubModels) {
            const int subID = sub.mesh.m_nEntityID;
            const bool subSel = render->IsSelected(subID);
            QVariantMap m;
            m["subID"] = subID;
            m["subName"] = ConvertStdString(sub.subName);
            m["subType"] = sub.subType;
            m["subFlag"] = sub.subFlag;
            m["nSelected"] = subSel ? 1 : 0;
            subs << m;
            if (subSel) {
                subSelected = true;
                QVector3D smn, smx;
                render->GetEntitiesBox(std::vector<int>{subID}, smn, smx);
                // The row's own size fields and lines are written by now, so this changes the size
                // rows alone. If several sub-models are selected, the last one counts.
                size = smx - smn;
            }
        }
    }
    map["subModels"] = subs;
    map["nSubSelected"] = subSelected ? 1 : 0;

    // 8. Size rows of the selected 3D model.
    if (isMesh && selected) {
        const QString unit = ParamControl::Instance()->unit();
        m_SizeRows.clear();
        m_SizeRows << SizeRow(QStringLiteral("X"), Fixed(size.x(), 2), unit)
                   << SizeRow(QStringLiteral("Y"), Fixed(size.y(), 2), unit)
                   << SizeRow(QStringLiteral("Z"), Fixed(size.z(), 2), unit);
    }

    // 9.
    if (selected) m_nGathering |= isMesh ? 2 : 1;
    if (subSelected) m_nGathering |= 4;

    // 10. Height-range configurations, refreshed first, in index order.
    map["maxCfgIdx"] = prop->configs.empty() ? 0 : prop->configs.rbegin()->first;
    // The keys are copied so that GetEntitySubConfig can work on the configurations without an
    // open iterator here; the rows are read in a second pass, after all refreshes.
    std::vector<int> indices;
    for (const auto& kv : prop->configs) indices.push_back(kv.first);
    for (int idx : indices) doc->GetEntitySubConfig(nEntityID, idx);
    QVariantList cfgs;
    for (const auto& kv : prop->configs) {
        QVariantMap m;
        m["subID"] = kv.first;
        m["name"] = QStringLiteral("%1: %2 ")
                        .arg(kv.first)
                        .arg(ConvertStdString(GetStrParam(kv.second.tree, "Slice Quality", "Error!")));
        m["rangeZ0"] = kv.second.z0;
        m["rangeZ1"] = kv.second.z1;
        m["linked"] = kv.second.bLink;
        cfgs << m;
    }
    map["subConfigs"] = cfgs;
    return map;
}
