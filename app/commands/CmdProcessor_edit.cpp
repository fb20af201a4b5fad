// Handlers of the model editing words: transforms, sub-models, masters,
// copies, arrangement, deletion, information, height-range configurations
// and pauses.
#include "commands/CmdProcessor.h"

#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "render/ViewFlags.h"
#include "commands/CUIBinder.h"
#include "util/TLanguage.h"
#include "util/XNTools.h"
#include "util/cfutility.h"

namespace {

// Marks a coordinate that the move-to operations leave unchanged.
constexpr float KEEP = 1e10f;

// Axis vectors by the axis number of GetAxis.
const QVector3D s_AxisVectors[7] = {
    {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, KEEP, KEEP}, {KEEP, 1, KEEP}, {KEEP, KEEP, 1},
};

// Arrangement factors above this would keep the genetic search running for
// hours; the panels send 50 or nothing.
constexpr int MAX_LAYOUT_FACTOR = 1000;

// An overflow in float arithmetic ends as infinity, and a later subtraction or product can turn
// that into NaN. One such element among the 16 is enough to reject the matrix.
bool Finite(const QMatrix4x4& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.constData()[i])) return false;
    return true;
}

bool Finite(const QVector3D& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Transform state of every record, to put back a step that left a record
// outside the float range.
struct TransSnapshot {
    struct Entry {
        int id;
        QMatrix4x4 mat;
        QVector3D boxMin, boxMax;
        // Only the length of the undo list is kept, not its entries. That is enough as long as a
        // step does no more than append to the list.
        size_t undoSize;
    };
    std::vector<Entry> entries;

    // The lock is held over the whole loop, so the copies all belong to the same moment. Entries
    // refer to records by ID, not by pointer, because a record may be gone when the snapshot is
    // restored.
    explicit TransSnapshot(CDataRender* r)
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        entries.reserve(r->m_SDataMap.size());
        for (const auto& kv : r->m_SDataMap)
            entries.push_back({kv.first, kv.second.TransMat, kv.second.boxMin, kv.second.boxMax,
                               kv.second.undoList.size()});
    }
    // Looks at each record of the map, not just the handled ones, and at the boxes as well as the
    // matrix. The boxes must therefore be refreshed before this is called.
    static bool AllFinite(CDataRender* r)
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        for (const auto& kv : r->m_SDataMap) {
            const ShaderData& s = kv.second;
            if (!Finite(s.TransMat) || !Finite(s.boxMin) || !Finite(s.boxMax)) return false;
        }
        return true;
    }
    // Puts back matrix and box and cuts the undo list to its old length: with 5 entries before the
    // step and 6 after it, one is popped. Without the cut, Undo could still find an entry of the
    // refused step. Records that no longer exist are skipped, and records added since the snapshot
    // are left alone.
    void Restore(CDataRender* r) const
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        for (const Entry& e : entries) {
            ShaderData* s = r->GetShaderDataByID(e.id);
            if (!s) continue;
            s->TransMat = e.mat;
            s->boxMin = e.boxMin;
            s->boxMax = e.boxMax;
            while (s->undoList.size() > e.undoSize) s->undoList.pop_back();
        }
    }
};

// Top-level entity IDs the document hands out (1001 to 16383).
constexpr long long TOP_ENTITY_IDS = 16383 - 1000;

// The handled entities that are master models (a mesh, not a sub-mesh).
std::vector<int> HandledMasters(CDataRender* r)
{
    // The IDs are gathered into a separate list before the caller acts on them, so decomposing one
    // model cannot disturb the loop over the rest. Just bits 0 and 4 of the type flag take part in
    // the comparison; other flags make no difference.
    std::vector<int> out;
    for (int id : r->GetHandlingIDs()) {
        const ShaderData* s = r->GetShaderDataByID(id);
        if (s && (s->typeFlag.to_ulong() & 0x11) == T_Mesh) out.push_back(id);
    }
    return out;
}

// A whole number that fits an int, read from a double field.
bool ToInt(double v, int& out)
{
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined in C++. On failure the output is left untouched.
    if (!std::isfinite(v) || v < double(std::numeric_limits<int>::min()) ||
        v > double(std::numeric_limits<int>::max()))
        return false;
    // Rounds down, also below zero: 2.7 gives 2 and -0.5 gives -1. Callers that want to absorb a
    // small rounding error add it before the call.
    out = int(std::floor(v));
    return true;
}

// The sub-model with that ID is a purge tower of one of the document's
// models.
bool IsPurgeTower(CDataDoc* doc, int id)
{
    // Only sub-model IDs are compared, so the ID of a top-level model or an unknown ID gives
    // false, and DeleteModel then passes it straight to DelEntity.
    for (CDataDoc::MeshNode& n : doc->m_Meshes)
        for (const SubModel& sub : n.second.dpu.m_SubModels)
            if (sub.mesh.m_nEntityID == id) return sub.subType == SMT_PurgeTower;
    return false;
}

}  // namespace

// Gives null both when there is no current render and when it is of another type, so one test of
// the pointer covers both cases for the handlers.
CDataRender* CmdProcessor::CurDataRender()
{
    return dynamic_cast<CDataRender*>(CurRender());
}

// Common path of the move, rotate, scale and mirror words: read an axis and a value, build the
// vector, check scale limits, apply the operation, then keep or take back the result. True means
// the step was applied and kept, which Mirror relies on before it turns facets. Fields after the
// second are ignored.
bool CmdProcessor::TransformEntity(QString param, TransFunc func, const QString& word)
{
    CDataRender* render = CurDataRender();
    if (!render || !func) return false;
    // Lower case throughout, so "X 10" and "x 10" are the same line.
    const QStringList fields = Str2StrList(param.toLower());
    // Lines that cannot be read change nothing; the log says why, as it
    // does for a word the program does not know.
    if (fields.size() < 2) {
        RefuseLine(word, fields.isEmpty() ? QStringLiteral("an axis and a value are needed")
                                          : QStringLiteral("a value is needed after the axis"));
        return false;
    }
    const int axis = GetAxis(fields.at(0));
    if (axis < 0) {
        RefuseLine(word, QStringLiteral("unknown axis %1").arg(fields.at(0)));
        return false;
    }
    // The vectors of "cx", "cy" and "cz" carry 1e10 for "keep this
    // coordinate"; only the move-to operations read it that way.
    const bool moveTo =
        func == &CDataRender::MoveCenter2SelectedEntities || func == &CDataRender::MoveMin2SelectedEntities;
    // Without this refusal the 1e10 of the unused coordinates would reach a move, rotation or
    // scale as a real amount.
    if (axis > 3 && !moveTo) {
        RefuseArg(fields.at(0), QStringLiteral("the axis word is only for move2 and movemin2"));
        return false;
    }
    bool ok = false;
    // The C locale takes a point as the decimal mark whatever language the system runs in, so a
    // command line means the same everywhere.
    const double value = QLocale::c().toDouble(fields.at(1), &ok);
    if (!ok) {
        RefuseLine(word, QStringLiteral("the value %1 is not a number").arg(fields.at(1)));
        return false;
    }
    // The limit is that of float, not double, because the vector stores floats: 1e39 is a valid
    // double but is refused here. The parser can also return infinity or NaN for words such as
    // "inf", which the first test catches.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max())) {
        RefuseArg(fields.at(1), QStringLiteral("the value is out of range"));
        return false;
    }
    // Works on a copy of the table row. "x 10" gives (10, 0, 0), and "cz 0" gives (1e10, 1e10, 0),
    // where the marked coordinates must stay exactly 1e10 to be recognised, hence the test before
    // multiplying.
    QVector3D v = s_AxisVectors[axis];
    for (int k = 0; k < 3; ++k)
        if (v[k] != KEEP) v[k] = float(double(v[k]) * value);
    // Comes before the snapshot and the operation, so a refused scale has changed nothing and
    // needs no restoring.
    if (!ScaleCanBeDone(render, func, word, value, v)) return false;

    const TransSnapshot before(render);
    (render->*func)(v, std::vector<int>(), true);
    const std::vector<int> ids = render->GetHandlingIDs();
    // The boxes have to follow the new matrices before the check below, which reads both.
    render->UpdateEntityBoxByDoc(ids, true);
    if (!TransSnapshot::AllFinite(render)) {
        // The step would put a model outside the float range: take it back.
        before.Restore(render);
        // The first refresh ran on the result of the step, so the boxes are worked out once more
        // now that the old matrices are back.
        render->UpdateEntityBoxByDoc(ids, true);
        RefuseArg(fields.at(1), QStringLiteral("the result is out of range"));
        return false;
    }
    emit signal_UpdateDataRender();
    UpdateModelTree();
    return true;
}

// Decides before anything is changed whether a scale may run; operations that do not scale pass at
// once. The first model outside the limits refuses the whole line, so a selection is never scaled
// in part.
bool CmdProcessor::ScaleCanBeDone(CDataRender* render, TransFunc func, const QString& word, double value,
                                  const QVector3D& v)
{
    // Two of the operations take a target size and the third takes a factor. A size must be
    // positive, while a factor may be negative, which is what Mirror uses.
    const bool toSize = func == &CDataRender::ScaleSelectedEntities2 || func == &CDataRender::ScaleSelectedEntitiesA2;
    if (!toSize && func != &CDataRender::_ScaleSelectedEntities) return true;
    // The scale operations read a 0 as "this axis as it is", so the line
    // would do nothing at all: the user meant something else.
    if (!toSize && value == 0) {
        RefuseWithBox(word, QStringLiteral("a factor of 0 would flatten the model"), QStringLiteral("Scale"));
        return false;
    }
    if (toSize && !(value > 0)) {
        RefuseWithBox(word, QStringLiteral("a size must be above 0 mm"), QStringLiteral("Scale"));
        return false;
    }
    CDataDoc* doc = CurDoc();
    static const char* const axes[3] = {"X", "Y", "Z"};
    for (const CDataRender::ScaledSize& s : render->PlanScale(func, v)) {
        // Filled in by ScaleOutOfBounds and then used as an index both into the planned size and
        // into the axis letters, so it has to stay within 0 to 2.
        int axis = 0;
        if (!CDataRender::ScaleOutOfBounds(s.before, s.after, &axis)) continue;
        const CDataDoc::EntityProperty* prop = doc ? doc->GetEntityProperty(s.id) : nullptr;
        const QString name = prop && !prop->name.isEmpty() ? prop->name : QStringLiteral("the model");
        // The size is already known to be out of bounds, so one that is not below the lower limit
        // is reported as above the upper one.
        const bool under = s.after[axis] < CDataRender::kMinScaledSize;
        // Sizes are shown with four significant digits: 0.00123456 appears as 0.001235.
        RefuseWithBox(word, QStringLiteral("%1 would be %2 mm on %3, %4 %5 mm")
                                .arg(name, QString::number(double(s.after[axis]), 'g', 4), QLatin1String(axes[axis]),
                                     under ? QStringLiteral("under") : QStringLiteral("over"),
                                     QString::number(double(under ? CDataRender::kMinScaledSize
                                                                  : CDataRender::kMaxScaledSize))),
                      QStringLiteral("Scale"));
        return false;
    }
    return true;
}

void CmdProcessor::ModelInfo(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    // IDs given in the line take precedence; the handled entities are used only when none could be
    // read.
    std::vector<int> ids = Str2IntVec(args);
    if (ids.empty()) ids = render->GetHandlingIDs();
    for (int id : ids) doc->ShowEntityInfo(id);
}

void CmdProcessor::EntityInfo(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    std::vector<int> ids = Str2IntVec(args);
    if (ids.empty()) ids = render->GetHandlingIDs();
    for (int id : ids) doc->EntityInfo(id);
}

// Works in two ways. With a base type name the sub-model is built at once from the numbers in the
// JSON; without one, a file is asked for and the parent and sub type are kept for it. Text that is
// not a valid JSON object does nothing.
void CmdProcessor::AddSubModel(QString args)
{
    CDataDoc* doc = CurDoc();
    if (!doc) return;
    QJsonObject obj;
    if (XNTools::string2JsonObject(args, obj) != XNTools::kOk) return;
    const QString name = obj.value("baseTypeName").toString();
    const int parent = obj.value("parent").toInt();
    const int subType = obj.value("subType").toInt();
    if (!name.isEmpty()) {
        double p[7];
        // Reads the keys p0 to p6. A key that is absent or not a number gives 0, so the array is
        // always completely filled.
        for (int i = 0; i < 7; ++i) p[i] = obj.value(QStringLiteral("p%1").arg(i)).toDouble();
        doc->AddSubModelByType(parent, obj.value("baseType").toInt(), subType, name, p);
        UpdateModelTree();
        return;
    }
    // OpenFile receives nothing but the word "submodel", so parent and sub type travel in these
    // members and must be set before the call.
    m_nParentID = parent;
    m_nSubType = subType;
    OpenFile(QStringLiteral("submodel"));
}

void CmdProcessor::DelSubModel(QString args)
{
    CDataDoc* doc = CurDoc();
    const std::vector<int> v = Str2IntVec(args);
    if (!doc || v.size() < 2) return;
    doc->DelSubModel(v[0], v[1]);
    UpdateModelTree();
    emit signal_UpdateDataRender();
}

void CmdProcessor::SetSubModelTypeFlag(QString args)
{
    CDataDoc* doc = CurDoc();
    const std::vector<int> v = Str2IntVec(args);
    if (!doc || v.size() < 4) return;
    doc->SetSubModelTypeFlag(v[0], v[1], v[2], v[3]);
    emit signal_UpdateDataRender();
    UpdateModelTree();
}

// Writes the same member as AddSubModel does when it opens a file, so the later of the two wins. A
// line without a number leaves the parent as it was.
void CmdProcessor::SetParentID(QString args)
{
    const std::vector<int> v = Str2IntVec(args);
    if (!v.empty()) m_nParentID = v[0];
}

void CmdProcessor::SetMasterMesh(QString args)
{
    const std::vector<int> v = Str2IntVec(args);
    // With fewer than three numbers the models stay as they are and the window is told to confirm.
    // The full line holds the master's ID, the sub-model type and a flag.
    if (v.size() < 3) {
        CUIBinder::Instance()->UICmd(QStringLiteral("confirm followMaster"));
        return;
    }
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    int master = v[0];
    // An ID of 0 or less means the current master. That is unambiguous only if exactly one is
    // current; with none or several the user gets a prompt and nothing is converted.
    if (master <= 0) {
        const std::vector<int> cur = render->GetCurMasterMeshes();
        if (cur.size() != 1) {
            CUIBinder::Instance()->PushPrompt(LangTrans::Instance()->Trans_Code(-7203), 3);
            return;
        }
        master = cur[0];
    }
    std::vector<int> others;
    for (int id : render->GetAllMasterMeshes())
        if (id != master) others.push_back(id);
    // Empty when the chosen master is the only one, and then there is nothing to turn into
    // sub-models.
    if (others.empty()) return;
    doc->SetMesh2SubMesh(master, others, SubModelType(v[1]), true, v[2] != 0);
    UpdateModelTree();
}

void CmdProcessor::Rotate(QString args)
{
    if (IsSetAxis(args)) {
        CDataRender* render = CurDataRender();
        if (!render) return;
        const int n = GetAxis(Str2StrList(args).at(0));
        std::lock_guard<std::recursive_mutex> lock(render->StateMutex());
        // Move and Rotate share this member, and the offset of 16 tells them apart: axis 2 is
        // stored as 18 here and as 2 by Move. The -1 for no axis is kept free of the offset.
        render->m_nCurAxis = n < 0 ? -1 : n + 16;
        return;
    }
    TransformEntity(args, &CDataRender::_RotateSelectedEntities, QStringLiteral("rotate"));
}

void CmdProcessor::Move(QString args)
{
    if (IsSetAxis(args)) {
        CDataRender* render = CurDataRender();
        if (!render) return;
        const int n = GetAxis(Str2StrList(args).at(0));
        std::lock_guard<std::recursive_mutex> lock(render->StateMutex());
        render->m_nCurAxis = n;
        return;
    }
    TransformEntity(args, &CDataRender::_MoveSelectedEntities, QStringLiteral("move"));
}

// "move2 cx 5" passes (5, 1e10, 1e10) and so touches x alone, while "move2 x 5" passes (5, 0, 0),
// in which y and z carry no keep mark.
void CmdProcessor::MoveC2(QString args)
{
    TransformEntity(args, &CDataRender::MoveCenter2SelectedEntities, QStringLiteral("move2"));
}

void CmdProcessor::MoveMin2(QString args)
{
    TransformEntity(args, &CDataRender::MoveMin2SelectedEntities, QStringLiteral("movemin2"));
}

void CmdProcessor::Scale(QString args)
{
    TransformEntity(args, &CDataRender::_ScaleSelectedEntities, QStringLiteral("scale"));
}

// The value is a size in mm, not a factor as in Scale, so 0 and negative values are refused.
void CmdProcessor::Scale2(QString args)
{
    TransformEntity(args, &CDataRender::ScaleSelectedEntities2, QStringLiteral("scale2"));
}

void CmdProcessor::ScaleAll2(QString args)
{
    TransformEntity(args, &CDataRender::ScaleSelectedEntitiesA2, QStringLiteral("scaleall2"));
}

void CmdProcessor::ResetModel(QString args)
{
    CDataRender* render = CurDataRender();
    if (!render) return;
    render->ResetSelectedEntities();
    ClearSupport(args);
    UpdateModelTree();
}

void CmdProcessor::Move2Plat(QString)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    doc->Move2Plat(render->GetHandlingIDs());
    UpdateModelTree();
    emit signal_UpdateDataRender();
}

void CmdProcessor::Undo(QString)
{
    CDataRender* render = CurDataRender();
    if (!render) return;
    render->Undo();
    emit signal_UpdateDataRender();
    UpdateModelTree();
}

// Applies each layer number to each handled entity. Numbers in the line count from 1 and the
// document's from 0, so 5 becomes 4; 0 or less stands for the upper end of the shown layer range.
void CmdProcessor::Pause(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    const std::vector<int> layers = Str2IntVec(args);
    if (!doc || !render || layers.empty()) return;
    const int top = render->ShownLayers().second;
    for (int id : render->GetHandlingIDs())
        for (int k : layers) doc->Pause(id, k <= 0 ? top : k - 1);
}

void CmdProcessor::AutoPlace(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    std::vector<int> ids = render->GetVisibleIDs(T_Mesh | T_Layers);
    int factor = 0;
    const QStringList fields = Str2StrList(args);
    // The factor and the group word count only together: with a single field the factor stays 0
    // and meshes and layer models are both placed. An unknown group word keeps that default choice
    // but still uses the factor.
    if (fields.size() >= 2) {
        factor = fields.at(0).toInt();
        const auto it = GroupFlagNames().find(fields.at(1));
        if (it != GroupFlagNames().end()) ids = render->GetVisibleIDs(it->second);
    }
    // Records without geometry (an empty layer model) have no footprint to
    // place.
    std::vector<int> placeable;
    for (int id : ids) {
        QVector3D mn, mx;
        render->GetEntitiesBox(std::vector<int>{id}, mn, mx);
        // A box with its minimum above its maximum on any axis holds nothing. Equal values pass,
        // so a completely flat model is still placed.
        if (mn.x() <= mx.x() && mn.y() <= mx.y() && mn.z() <= mx.z()) placeable.push_back(id);
    }
    ids.swap(placeable);
    if (factor > MAX_LAYOUT_FACTOR) {
        RefuseArg(QStringLiteral("layout"), QStringLiteral("the factor is above %1").arg(MAX_LAYOUT_FACTOR));
        return;
    }
    // The waiting marks are cleared only when AutoPlace returns 0; after any other result the
    // models stay marked as awaiting a place.
    if (doc->AutoPlace(ids, factor) == 0)
        for (int id : ids) m_AwaitingPlace.erase(id);
    UpdateModelTree();
}

void CmdProcessor::DeleteModel(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    std::vector<int> ids = Str2IntVec(args);
    if (ids.empty()) ids = render->GetSelectedIDs(T_Mesh | T_Layers, true);
    const CViewFlags& views = render->ViewFlags();
    // Must be read before the deletion, because hiding an emptied view changes the flags. As views
    // is a reference, the test further down sees the new state, and the two together tell "just
    // went dark" from "was already hidden".
    const bool anyShown = views.Show3D() != 0 || views.Show2D() != 0;
    for (int id : ids) {
        // A purge tower stays in place until the answer arrives, while the other entities of the
        // same line are deleted right away.
        if (IsPurgeTower(doc, id))
            // The window asks first and answers "deletePurgeTower".
            CUIBinder::Instance()->UICmd(QStringLiteral("delPurgeTower %1").arg(id));
        else
            doc->DelEntity(id);
    }
    if (doc->m_Meshes.empty()) render->ShowMesh(false);
    if (doc->m_LayerModels.empty()) render->ShowLayers(false);
    // In the simple interface the two views are exclusive, and emptying the
    // one shown (the print tasks of the layer view, which is all "selall"
    // selects there) would leave the bed looking empty while the models
    // the tasks were sliced from still stand on it, unseen, and take the
    // place of the next model opened. The view of what remains is shown,
    // the models first, as the advanced interface does by its own rule.
    if (anyShown && views.Show3D() == 0 && views.Show2D() == 0) {
        if (!doc->m_Meshes.empty())
            render->ShowMesh(true);
        else if (!doc->m_LayerModels.empty())
            render->ShowLayers(true);
    }
    CUIBinder::Instance()->UICmd(QStringLiteral("delete model"));
}

void CmdProcessor::DeleteAllModel(QString)
{
    CDataDoc* doc = CurDoc();
    if (!doc) return;
    doc->ClearAllEntity();
    CUIBinder::Instance()->UICmd(QStringLiteral("delete allmodel"));
}

// Deletes without testing for a purge tower again; going through DeleteModel instead would only
// raise the same question once more.
void CmdProcessor::DeletePurgeTower(QString args)
{
    CDataDoc* doc = CurDoc();
    if (!doc) return;
    doc->DelEntity(args.trimmed().toInt());
    UpdateModelTree();
}

void CmdProcessor::ConfigLink(QString args)
{
    CDataDoc* doc = CurDoc();
    const std::vector<int> v = Str2IntVec(args);
    if (!doc || v.size() != 3) return;
    CDataDoc::EntityProperty* p = doc->GetEntityProperty(v[0]);
    if (!p) return;
    // A negative index means the entity's own configuration: "1001 -1 1" links that one, while
    // "1001 2 0" unlinks sub-configuration 2.
    if (v[1] < 0) {
        p->config.bLink = v[2] != 0;
        return;
    }
    auto it = p->configs.find(v[1]);
    // Called for its effect on the stored entry; the result is not needed. The iterator is used
    // again afterwards, so the call must not remove the entry.
    if (it == p->configs.end()) return;
    // Bring a linked sub-configuration up to date before it stops following.
    if (it->second.bLink) doc->GetEntitySubConfig(v[0], v[1]);
    it->second.bLink = v[2] != 0;
}

void CmdProcessor::SubConfigRange(QString args)
{
    CDataDoc* doc = CurDoc();
    const std::vector<double> v = Str2DoubleVec(args);
    if (!doc || v.size() != 4) return;
    int id = 0, idx = 0;
    // The whole line is read as doubles because it mixes IDs with heights. Adding 0.01 before
    // rounding down lets 1.995 still count as 2. Indices start at 1, as AddSubConfig hands them
    // out.
    if (!ToInt(v[0] + 0.01, id) || !ToInt(v[1] + 0.01, idx) || idx < 1) return;
    if (!std::isfinite(v[2]) || !std::isfinite(v[3])) {
        RefuseArg(QStringLiteral("subcfgrange"), QStringLiteral("the range is not a number"));
        return;
    }
    CDataDoc::EntityProperty* p = doc->GetEntityProperty(id);
    if (!p) return;
    auto it = p->configs.find(idx);
    if (it == p->configs.end()) return;
    it->second.z0 = v[2];
    it->second.z1 = v[3];
    UpdateModelTree();
}

void CmdProcessor::AddSubConfig(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    const std::vector<int> v = Str2IntVec(args);
    if (!doc || !render || v.size() != 1) return;
    const int id = v[0];
    CDataDoc::EntityProperty* p = doc->GetEntityProperty(id);
    if (!p) return;
    // One above the highest index in use, so gaps are not filled: after 1, 2 and 5 comes 6.
    const int idx = p->configs.empty() ? 1 : p->configs.rbegin()->first + 1;
    if (idx <= 0) return;
    QVector3D mn, mx;
    render->GetEntitiesBox(std::vector<int>{id}, mn, mx);
    // The brackets create the entry. The reference is read again after UpdateModelTree to fill the
    // window command, so the entry must survive that call.
    EntityConfig& cfg = p->configs[idx];
    cfg = EntityConfig();
    // The new range starts 1 mm above the bottom of the entity and is 1 mm high. For entity 1001
    // standing from z 0 to 10, its first range sends "subcfg 1001 1 -1 11 1 2": ID, index, the box
    // widened by 1 mm at both ends, then the range.
    cfg.z0 = double(mn.z()) + 1;
    cfg.z1 = double(mn.z()) + 2;
    UpdateModelTree();
    CUIBinder::Instance()->UICmd(QStringLiteral("subcfg %1 %2 %3 %4 %5 %6")
                                     .arg(id)
                                     .arg(idx)
                                     .arg(double(mn.z()) - 1)
                                     .arg(double(mx.z()) + 1)
                                     .arg(cfg.z0)
                                     .arg(cfg.z1));
}

void CmdProcessor::DelSubConfig(QString args)
{
    CDataDoc* doc = CurDoc();
    const std::vector<int> v = Str2IntVec(args);
    if (!doc || v.size() != 2) return;
    CDataDoc::EntityProperty* p = doc->GetEntityProperty(v[0]);
    if (!p) return;
    auto it = p->configs.find(v[1]);
    if (it == p->configs.end()) return;
    // The remaining indices do not move up. Removing 2 from 1, 2, 3 leaves 1 and 3, and the next
    // one added is 4; removing 3 instead makes 3 available again.
    p->configs.erase(it);
    UpdateModelTree();
}

void CmdProcessor::SetOrient(int nEntityID, int nElementID)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    const _Point3<double> n = doc->GetOriginFacetNormal(nEntityID, nElementID);
    const bool finite = std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
    // A normal of length 1 has at least one component of about 0.577 or more, so three values
    // below 0.001 can only mean that no facet was found.
    if (!finite || (std::fabs(n.x) < 0.001 && std::fabs(n.y) < 0.001 && std::fabs(n.z) < 0.001)) {
        CUIBinder::Instance()->PushPrompt(
            QStringLiteral("Warning, Set Orient: Can't find the element %1 @ Entity: %2").arg(nElementID).arg(nEntityID),
            0);
        return;
    }
    // The pick may have been queued before the entity's record went away.
    if (!render->GetShaderDataByID(nEntityID)) return;
    render->ApplyOrientNormal(nEntityID, n);
    // Turning the entity changes its lowest point, so the box is refreshed before the command
    // below sets the minimum z to 0 while keeping x and y.
    doc->UpdateEntityBoxInRender({nEntityID}, false);
    ProcessCmd(QStringLiteral("movemin2 cz 0"));
}

void CmdProcessor::Mirror(QString args)
{
    // Only the axis word: a further number would become the scale factor
    // while the facets are still reversed.
    const int fields = Str2StrList(args).size();
    if (fields != 1) {
        RefuseLine(QStringLiteral("mirror"), fields == 0 ? QStringLiteral("an axis is needed")
                                                         : QStringLiteral("only an axis is taken"));
        return;
    }
    // "mirror x" becomes "x -1.0" and so the vector (-1, 0, 0), whose zeros leave y and z as they
    // are. If the step is refused the method must stop here, since reversing the facets of a model
    // that was not mirrored would turn it inside out.
    if (!TransformEntity(args + QStringLiteral(" -1.0"), &CDataRender::_ScaleSelectedEntities, QStringLiteral("mirror"))) return;
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (doc && render)
        // The mirrored facets face inwards: turn them round.
        for (int id : render->GetSelectedIDs(T_Mesh | T_Layers, true)) doc->ReverseMesh(id);
    emit signal_UpdateDataRender();
}

void CmdProcessor::MergeModel(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    doc->MergeModel(render->GetHandlingIDs(), args, true);
    UpdateModelTree();
}

void CmdProcessor::DecomposeModel(QString)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    for (int id : HandledMasters(render)) doc->DecomposeModel(id);
    UpdateModelTree();
}

void CmdProcessor::Decompose2ColorModel(QString)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    for (int id : HandledMasters(render)) doc->Decompose2ColorModel(id);
    UpdateModelTree();
}

void CmdProcessor::Surf2ColorModel(QString args)
{
    Decompose2ColorModel(args);
}

void CmdProcessor::CopyModel(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    const std::vector<int> v = Str2IntVec(args);
    const int n = v.empty() ? 1 : v[0];
    const std::vector<int> ids = render->GetHandlingIDs();
    // Every copy takes one of the document's top-level entity IDs.
    const long long used = static_cast<long long>(doc->m_Meshes.size() + doc->m_LayerModels.size());
    // Multiplied in 64 bits because the product can exceed an int: 1000000 copies of 5000 models
    // would be 5000000000.
    const long long wanted = static_cast<long long>(n) * static_cast<long long>(ids.size());
    // There are 15383 IDs in all. With 3 entities present 15380 are free, so 8000 copies of 2
    // models, 16000 in total, are refused before the first copy is made.
    if (n > 0 && wanted > TOP_ENTITY_IDS - used) {
        CUIBinder::Instance()->PushPrompt(
            QStringLiteral("copy: %1 copies asked, room for %2").arg(wanted).arg(std::max(0LL, TOP_ENTITY_IDS - used)), 2);
        return;
    }
    for (int id : ids) doc->CopyModel(id, n);
    UpdateModelTree();
}
