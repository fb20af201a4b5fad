/*
 * Runs the support editor of one mesh entity: text commands come in through processCmd, which
 * looks up a handler in a table. The handlers change the selected set, the filter settings, the
 * show flags or the support records, then push visibility to the renderer and signal the window,
 * which reads the lists again. SetPartID has to name a mesh first, because the records are reached
 * through Builder, which gives null without one. Both sets hold support indices, not entity ids,
 * and may outlast a rebuild, so they are checked against the current count when used.
 */
#include "models/CSupModifier.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "support/CSupportBuilder.h"
#include "util/cfutility.h"
#include "base/orvassert.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"

namespace {

// Box of a support's top surface; empty when it has no vertices.
_BoundBox3 SurfBox(const CMesh& m)
{
    _BoundBox3 box;
    for (const _Point3<double>& p : m.Vertexes()) box.Add(p);
    return box;
}

// Area of the top surface projected on the platform (read only: the mesh's
// cached value is not touched).
double ProjArea(const CMesh& m)
{
    const std::vector<_Point3<double>>& v = m.Vertexes();
    double sum = 0.0;
    for (const CFacet& f : m.Facets()) {
        const _Point3<double>& a = v[f.m_VertexIdx[0]];
        const _Point3<double>& b = v[f.m_VertexIdx[1]];
        const _Point3<double>& c = v[f.m_VertexIdx[2]];
        // Half the cross product in x and y, so z plays no part: (0,0), (4,0), (0,3) gives 12 / 2
        // = 6. The absolute value is taken per facet, so facets wound in opposite directions add
        // up and don't cancel.
        sum += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
    }
    return sum;
}

// The six support settings of the main parameters, in list order.
struct MainParam {
    const char* desc;
    double def;
};
// The order is shared: RecalSupport takes its six numbers and getSupMainParams returns its six
// values by position in this table. The texts are the keys looked up in the configuration, so
// their spelling has to match it.
const MainParam s_MainParams[6] = {
    {"Support Angle", 30}, {"Support Layers", 4},         {"Suspend Lift", 1},
    {"Support Stretch Angle", 0}, {"Min Support Area", 3}, {"Min Suspend Edge Lenght", 5},
};

// Shared between the list builder and its caller.
struct ListJob {
    std::vector<CSupModifier::SupInfo> infos;
    int sortType = 0;
    bool ascending = true;
    QVariantList result;
    // Set under the mutex together with the result, so whoever sees it true under that mutex finds
    // the list complete.
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::condition_variable cv;
};

}  // namespace

// Indexed by the support's type; entry 0 also serves types outside the table.
const char* const CSupModifier::s_SupTypeName[4] = {"Unknow", "Surface", "Edge", "Point"};
// The position is the bit in m_nSupShowFlags that SetMeshShowStatus tests, so reordering the names
// would mislabel the switches.
const char* const CSupModifier::s_ShowParam[5] = {"Model", "Surface", "Top", "Body", "All"};
const char* const CSupModifier::s_ShowTip[5] = {
    "Show or hide the 3d model", "Show or hide the surface of support", "Show or hide the top of support",
    "Show or hide the body of support", "Show or hide other unselected supports"};

int CSupModifier::m_InstanceCount = 0;
CSupModifier* CSupModifier::s_Made = nullptr;
std::function<void(CSupModifier*)> CSupModifier::s_Wiring;

CSupModifier* CSupModifier::Instance()
{
    // Made on the main thread before any worker asks for it.
    if (!s_Made) {
        s_Made = new CSupModifier(nullptr);
        if (s_Wiring) s_Wiring(s_Made);
    }
    return s_Made;
}

// The destructor resets s_Made, so the next Instance builds and wires a new object.
void CSupModifier::ReleaseInstance()
{
    delete s_Made;
}

CSupModifier::~CSupModifier()
{
    if (s_Made == this) s_Made = nullptr;
    m_InstanceCount = 0;
}

// Wires an existing object at once; otherwise the function waits for Instance.
void CSupModifier::SetWiring(std::function<void(CSupModifier*)> wire)
{
    s_Wiring = std::move(wire);
    if (s_Made && s_Wiring) s_Wiring(s_Made);
}

CSupModifier::CSupModifier(QObject* parent) : QObject(parent)
{
    ORV_ASSERT(!m_InstanceCount);
    ++m_InstanceCount;
    InitCmdMap();
}

// Keys are in lower case because processCmd lowers the whole command before the lookup; a key with
// a capital would never match.
void CSupModifier::InitCmdMap()
{
    ORV_ASSERT(m_CmdSignalMap.empty());
    m_CmdSignalMap = {
        {"show", &CSupModifier::Show},          {"showflag", &CSupModifier::ShowFlag},
        {"enable", &CSupModifier::Enable},      {"remove", &CSupModifier::Remove},
        {"filter", &CSupModifier::Filter},      {"resetsup", &CSupModifier::RecalSupport},
        {"applyfilter", &CSupModifier::ApplyCurSel}, {"editsup", &CSupModifier::EditSup},
        {"addpath", &CSupModifier::AddSupPath}, {"sort", &CSupModifier::SortSup},
    };
}

// ---- access -----------------------------------------------------------------

CDataDoc* CSupModifier::Doc() const
{
    // While another thread holds the document this gives null, and through Builder that makes the
    // commands and counts below act as if there were no part.
    CDataDoc* doc = m_CurView.StartedDoc();
    if (!doc) return nullptr;
    // A worker rebuilding supports owns the records until it ends.
    return doc->ForeignBusy() ? nullptr : doc;
}

CDataRender* CSupModifier::Render() const
{
    return dynamic_cast<CDataRender*>(m_CurView.StartedRender());
}

// Looked up anew on each call instead of being kept, so an entity that has gone or is no mesh is
// noticed. The pointer leads into the entity's record and shouldn't be stored by callers.
CSupportBuilder* CSupModifier::Builder() const
{
    if (m_PartEntityID < 0) return nullptr;
    CDataDoc* doc = Doc();
    if (!doc || doc->GetEntityType(m_PartEntityID) != CDataDoc::MeshEntity) return nullptr;
    CDataDoc::EntityProperty* p = doc->GetEntityProperty(m_PartEntityID);
    return p ? &p->dpu.m_SupBuilder : nullptr;
}

// The result points into m_Supports, so it holds only until that container changes.
CSupport* CSupModifier::Support(int index) const
{
    CSupportBuilder* b = Builder();
    if (!b || index < 0 || index >= b->GetSupportCount()) return nullptr;
    return &b->m_Supports[size_t(index)];
}

// Counts only indices that still exist; with 5 supports, a set {1, 3, 8} counts as 2.
int CSupModifier::CountValid(const std::map<int, int>& set) const
{
    CSupportBuilder* b = Builder();
    if (!b) return 0;
    const int n = b->GetSupportCount();
    int count = 0;
    for (const auto& kv : set)
        if (kv.first >= 0 && kv.first < n) ++count;
    return count;
}

// Asks the view directly and not through Doc, so a part can be set while a worker is busy. The
// selection starts empty, as old indices mean nothing for another part; ResetSupSet fills it.
void CSupModifier::SetPartID(int id)
{
    CDataDoc* doc = m_CurView.StartedDoc();
    if (!doc || doc->GetEntityType(id) != CDataDoc::MeshEntity) {
        std::cout << "CSupModifier::SetPartID: " << id << " is no mesh entity, no part set" << std::endl;
        m_PartEntityID = -1;
    } else {
        m_PartEntityID = id;
    }
    m_CurSupSet.clear();
}

// ---- commands ---------------------------------------------------------------

int CSupModifier::processCmd(QString cmdStr)
{
    const QStringList parts = SplitAtFirstSpace(cmdStr.toLower());
    const auto it = m_CmdSignalMap.find(parts.at(0));
    // For "filter type edge" the key is "filter" and Filter gets "type edge". Unknown commands are
    // ignored, and the result is 0 either way.
    if (it != m_CmdSignalMap.end()) (this->*(it->second))(parts.at(1));
    return 0;
}

// Only indices within the current count are returned, which lets callers use Support(i) without a
// null check. With 5 supports and the set {1, 3, 8}, "sel" gives 1 and 3, "unsel" gives 0, 2 and
// 4, and "7" gives nothing.
std::vector<int> CSupModifier::GetGroupIDs(const QString& selector)
{
    std::vector<int> ids;
    CSupportBuilder* b = Builder();
    if (!b) return ids;
    const int n = b->GetSupportCount();
    if (selector == QLatin1String("all")) {
        for (int i = 0; i < n; ++i) ids.push_back(i);
    } else if (selector == QLatin1String("sel")) {
        for (const auto& kv : m_CurSupSet)
            if (kv.first >= 0 && kv.first < n) ids.push_back(kv.first);
    } else if (selector == QLatin1String("unsel")) {
        for (int i = 0; i < n; ++i)
            if (!m_CurSupSet.count(i)) ids.push_back(i);
    } else {
        bool ok = false;
        const int i = selector.toInt(&ok, 10);
        if (ok && i >= 0 && i < n) ids.push_back(i);
    }
    return ids;
}

// Only supports in m_CurSupSet change, whatever the selector names; the rest keep their
// visibility.
void CSupModifier::Show(QString param)
{
    const QStringList items = Str2StrList(param);
    if (items.size() < 2 || !Builder()) return;
    const bool on = items.at(0) == QLatin1String("on");
    for (int i : GetGroupIDs(items.at(1)))
        if (m_CurSupSet.count(i)) Support(i)->m_bVisible = on;
    RefreshSelection();
    emit signal_UpdateCurSupList();
}

void CSupModifier::ShowFlag(QString param)
{
    const std::vector<int> v = Str2IntVec(param);
    if (v.size() < 2 || !Builder()) return;
    // Brings any number into 0..63, negative ones too, where plain % would stay negative: -1
    // becomes 63 and is then ignored, 66 becomes 2. Bit 31 is left out below as well, being the
    // sign bit of a 32-bit int.
    const int bit = ((v[0] % 64) + 64) % 64;
    // The flags are an int: bits above 31 have no place in them.
    if (bit < 31) {
        if (v[1])
            m_nSupShowFlags |= (1 << bit);
        else
            m_nSupShowFlags &= ~(1 << bit);
    }
    RefreshSelection();
}

void CSupModifier::Enable(QString param)
{
    const QStringList items = Str2StrList(param);
    if (items.size() < 2) return;
    CDataDoc* doc = Doc();
    if (!doc || !Builder()) return;
    const bool on = items.at(0) == QLatin1String("on");
    std::vector<int> ids;
    // The document is given each support by the entity id of its top surface, not by its index.
    for (int i : GetGroupIDs(items.at(1))) ids.push_back(Support(i)->m_TopSurf.m_nEntityID);
    // The document repaints when it is done.
    doc->EnableSupport(ids, on ? 1 : 0);
    emit signal_UpdateCurSupList();
}

// Takes supports out of the selected or the filtered set; the support records themselves stay. "3"
// drops index 3 from the selection, and an index that isn't in it changes nothing.
void CSupModifier::Remove(QString param)
{
    const QStringList items = Str2StrList(param);
    if (items.isEmpty() || !Builder()) return;
    const QString& what = items.at(0);
    if (what == QLatin1String("sel")) {
        m_CurSupSet.clear();
    } else if (what == QLatin1String("filter")) {
        m_FilterSupSet.clear();
    } else {
        bool ok = false;
        const int i = what.toInt(&ok, 10);
        if (!ok) return;
        m_CurSupSet.erase(i);
    }
    RefreshSelection();
    emit signal_UpdateCurSupList();
}

// Works in two stages: "type", "status" and the range words change one criterion and show a
// preview, and the selection stays as it is until "ok" takes the result over. All criteria apply
// together, so each preview reflects the earlier ones too.
void CSupModifier::Filter(QString param)
{
    if (m_PartEntityID < 0 || !Builder()) return;
    const QStringList items = Str2StrList(param);
    if (items.isEmpty()) return;
    const QString& word = items.at(0);
    if (word == QLatin1String("start")) {
        emit signal_UICmd(QStringLiteral("sup filter"));
    } else if (word == QLatin1String("ok")) {
        // The result becomes the selection, so the next filter searches only what this one left;
        // "all" or "initset" brings every support back.
        m_CurSupSet = ApplyFilter();
        RefreshSelection();
        emit signal_UpdateCurSupList();
    } else if (word == QLatin1String("cancel")) {
        // The preview never touched m_CurSupSet, so drawing from it again is enough to undo the
        // view.
        RefreshSelection();
    } else if (word == QLatin1String("initset")) {
        ResetSupSet(true);
    } else if (word == QLatin1String("all")) {
        ResetSupSet(false);
    } else if (word == QLatin1String("type")) {
        if (items.size() < 2) return;
        const QString& t = items.at(1);
        // The numbers are those of the supports' own type field; any other word gives -1, which
        // stands for no limit.
        m_nFilterType = t == QLatin1String("surf") ? 1 : t == QLatin1String("edge") ? 2
                        : t == QLatin1String("point") ? 3 : -1;
        FilterPreview();
    } else if (word == QLatin1String("status")) {
        if (items.size() < 2) return;
        const QString& s = items.at(1);
        m_nFilterStatus = s == QLatin1String("enabled") ? 1 : s == QLatin1String("disabled") ? 0 : -1;
        FilterPreview();
    } else {
        if (items.size() < 3) return;
        // Range words need two numbers, as in "area 2 50"; anything that doesn't parse to exactly
        // two leaves the filter alone.
        const std::vector<double> r = Str2DoubleVec(items.at(1) + QLatin1Char(' ') + items.at(2));
        if (r.size() != 2) return;
        if (word == QLatin1String("area")) {
            m_dFilterAreaMin = r[0];
            m_dFilterAreaMax = r[1];
        } else if (word == QLatin1String("x")) {
            m_FilterBox.min.x = r[0];
            m_FilterBox.max.x = r[1];
        } else if (word == QLatin1String("y")) {
            m_FilterBox.min.y = r[0];
            m_FilterBox.max.y = r[1];
        } else if (word == QLatin1String("z")) {
            m_FilterBox.min.z = r[0];
            m_FilterBox.max.z = r[1];
        }
        FilterPreview();
    }
}

// Needs exactly six numbers in the order of s_MainParams. It returns once the worker holds the
// document, not when the supports are ready; their completion is told by "sup initialized".
void CSupModifier::RecalSupport(QString param)
{
    const std::vector<double> v = Str2DoubleVec(param);
    if (v.size() != 6) return;
    CDataDoc* doc = Doc();
    if (!doc || !Builder()) return;
    // Copied for the worker, so a later SetPartID can't redirect the rebuild to another part.
    const int id = m_PartEntityID;

    // The worker holds the document before this returns, so no command that
    // changes it slips in while the supports are rebuilt.
    std::promise<void> entered;
    std::future<void> started = entered.get_future();
    std::thread([this, doc, id, v, entered = std::move(entered)]() mutable {
        {
            // The inner block ends this scope before the signal goes out. Were the document still
            // held then, a receiver would get null from Doc and see no supports.
            CDataDoc::BusyScope busy(doc);
            entered.set_value();
            ParamTree* cfg = doc->GetEntityCurMainConfig(id);
            for (size_t k = 0; k < 6; ++k) {
                const std::string desc = s_MainParams[k].desc;
                if (!static_cast<const ParamTree*>(cfg)->GetItem(desc)) {
                    std::cout << "RecalSupportWorker: no setting \"" << desc << "\", left out" << std::endl;
                    continue;
                }
                // The layer count is a whole number, slightly rounded up.
                cfg->SetItemDoubleValue(desc, k == 1 ? double(int(v[k] + 0.01)) : v[k]);
                // The value is the entity's own now, not the linked one.
                cfg->SetItemLink(desc, false);
            }
            // The old supports go before the new ones are made, and both steps follow the
            // settings, which the rebuild is meant to use. Indices kept in the sets may lie past
            // the new count afterwards.
            doc->ClearSupport({id});
            doc->SupportInit(id);
        }
        // The singleton outlives the worker; the hub's relay queues the
        // command to the window.
        emit signal_UICmd(QStringLiteral("sup initialized"));
    }).detach();
    started.wait();
}

void CSupModifier::SortSup(QString param)
{
    const std::vector<int> v = Str2IntVec(param);
    if (v.empty()) return;
    // The same column again turns the direction round; a new column starts ascending. Sending 3
    // twice sorts by area upwards, then downwards.
    if (v[0] == m_nSortType) {
        m_bSortAscending = !m_bSortAscending;
    } else {
        m_nSortType = v[0];
        m_bSortAscending = true;
    }
    emit signal_UpdateCurSupList();
}

void CSupModifier::ApplyCurSel(QString) {}
void CSupModifier::EditSup(QString) {}
void CSupModifier::AddSupPath(QString) {}
void CSupModifier::SetSupStatus(QString) {}

// ---- selection, filter and view ----------------------------------------------

bool CSupModifier::FilterSup(int index)
{
    // A support passes only if it meets every criterion; the tests that need the mesh come last
    // because they walk its facets or vertices.
    CSupport* s = Support(index);
    if (!s) return false;
    if (m_nFilterType >= 0 && m_nFilterType != s->m_Type) return false;
    if (m_nFilterStatus >= 0 && m_nFilterStatus != (s->m_bEnable ? 1 : 0)) return false;
    const double area = ProjArea(s->m_TopSurf);
    if (area < m_dFilterAreaMin || area > m_dFilterAreaMax) return false;
    const _BoundBox3 box = SurfBox(s->m_TopSurf);
    const _BoundBox3& f = m_FilterBox;
    // The box must lie strictly inside the filter box, whereas the area may equal its limits. An
    // extent of 10 to 20 in x passes 9 to 21 but fails 10 to 21.
    return box.min.x > f.min.x && box.max.x < f.max.x && box.min.y > f.min.y && box.max.y < f.max.y &&
           box.min.z > f.min.z && box.max.z < f.max.z;
}

// Searches the current selection only, so a support outside it can't come back through the filter.
std::map<int, int> CSupModifier::ApplyFilter()
{
    m_FilterSupSet.clear();
    for (const auto& kv : m_CurSupSet)
        if (FilterSup(kv.first)) m_FilterSupSet[kv.first] = 1;
    return m_FilterSupSet;
}

// Selects every support. With bInit set, visibility is also brought in line with the enabled
// state, so disabled supports start hidden; without it, visibility stays as the user left it.
void CSupModifier::ResetSupSet(bool bInit)
{
    CSupportBuilder* b = Builder();
    if (!b) return;
    m_CurSupSet.clear();
    for (int i = 0; i < b->GetSupportCount(); ++i) {
        m_CurSupSet[i] = 1;
        CSupport& s = b->m_Supports[size_t(i)];
        if (bInit) s.m_bVisible = s.m_bEnable;
    }
    RefreshSelection();
    emit signal_UpdateCurSupList();
}

void CSupModifier::SetMeshShowStatus(const std::map<int, int>& set, bool bShowOthers)
{
    CDataRender* render = Render();
    CSupportBuilder* b = Builder();
    if (!render || !b) return;
    const auto hide = [render](int id, bool hidden) { render->SetEntityFlag(id, S_Hidden, hidden ? BIT_SET : BIT_CLEAR); };
    const int flags = m_nSupShowFlags;
    // Bit 0 alone decides about the model. With flags 27 (16 + 8 + 2 + 1) the model, surfaces and
    // bodies may show, while all tops are hidden because bit 2 is missing.
    hide(m_PartEntityID, !(flags & 1));
    for (int i = 0; i < b->GetSupportCount(); ++i) {
        const CSupport& s = b->m_Supports[size_t(i)];
        // Being outside the set can be overruled by bShowOthers, but a support that isn't visible
        // stays hidden in any case.
        const bool off = (!set.count(i) && !bShowOthers) || !s.m_bVisible;
        hide(s.m_TopSurf.m_nEntityID, off || !(flags & 2));
        hide(s.m_TopMesh.m_nEntityID, off || !(flags & 4));
        hide(s.m_BodyMesh.m_nEntityID, off || !(flags & 8));
    }
}

void CSupModifier::RefreshSelection()
{
    SetMeshShowStatus(m_CurSupSet, (m_nSupShowFlags >> 4) & 1);
}

// Passes false, so everything outside the filter result is hidden even when the "All" bit is on.
void CSupModifier::FilterPreview()
{
    ApplyFilter();
    SetMeshShowStatus(m_FilterSupSet, false);
    emit signal_UpdateFilterSupList();
}

void CSupModifier::selectSup(int index)
{
    CSupport* s = Support(index);
    CDataRender* render = Render();
    CDataDoc* doc = Doc();
    if (!s || !render || !doc) return;
    // Surface, top and body are three entities of one support, so they are flagged in a single
    // call. The index is that of the support, not its row in the sorted list.
    render->SetExclusiveFlag(T_Mesh, {s->m_TopSurf.m_nEntityID, s->m_TopMesh.m_nEntityID, s->m_BodyMesh.m_nEntityID},
                             S_Selected);
    emit doc->signal_UpdateDataRender();
}

// Translates an entity picked in the view into a row of the current list, using the same sort as
// getCurSupList. With rows {4, 0, 2} and an entity of support 0, the signal carries 1; an entity
// of no selected support sends nothing.
void CSupModifier::SetCurSupIdx(int nEntityID)
{
    if (!Builder()) return;
    const std::vector<int> rows = GetSortedSupVec(m_CurSupSet);
    for (size_t pos = 0; pos < rows.size(); ++pos) {
        const CSupport* s = Support(rows[pos]);
        if (s->m_TopSurf.m_nEntityID == nEntityID || s->m_TopMesh.m_nEntityID == nEntityID ||
            s->m_BodyMesh.m_nEntityID == nEntityID) {
            emit signal_CurSupIdxChanged(int(pos));
            return;
        }
    }
}

// ---- lists -------------------------------------------------------------------

std::vector<CSupModifier::SupInfo> CSupModifier::Snapshot(const std::map<int, int>& set)
{
    // Copies plain values out of the records, so the result stays usable when the supports change
    // or go. Indices past the current count are skipped.
    std::vector<SupInfo> infos;
    CSupportBuilder* b = Builder();
    if (!b) return infos;
    const int n = b->GetSupportCount();
    infos.reserve(set.size());
    for (const auto& kv : set) {
        if (kv.first < 0 || kv.first >= n) continue;
        const CSupport& s = b->m_Supports[size_t(kv.first)];
        SupInfo info;
        info.index = kv.first;
        info.type = s.m_Type;
        info.box = SurfBox(s.m_TopSurf);
        // The height is the lowest point of the top surface, or 0 when that has no vertices.
        info.height = info.box.IsEmpty() ? 0.0 : info.box.min.z;
        info.area = ProjArea(s.m_TopSurf);
        // Only edge supports have a length; -1 marks the others.
        info.len = s.m_Type == EdgeSupport ? s.m_SupEdge.Len() : -1.0;
        info.enabled = s.m_bEnable;
        info.shown = s.m_bVisible;
        infos.push_back(info);
    }
    return infos;
}

// Static and working on its own copy, so GenSupList can run it on another thread.
std::vector<int> CSupModifier::SortInfos(std::vector<SupInfo> infos, int sortType, bool ascending)
{
    // Sort value v, ties by index: the order of (v << 16) + index.
    std::vector<std::pair<int64_t, int>> keys;
    keys.reserve(infos.size());
    for (const SupInfo& s : infos) {
        int64_t v = 0;
        switch (sortType) {
        case 1: v = s.type; break;
        // Cut to thousandths, so 12.3456 and 12.3459 both become 12345 and the index decides.
        // Areas are compared to four decimals in the same way.
        case 2: v = int64_t(s.height * 1000); break;
        case 3: v = int64_t(s.area * 10000); break;
        // Enabled supports come first in ascending order, and so do shown ones below.
        case 4: v = s.enabled ? 0 : 1; break;
        case 5: v = s.shown ? 0 : 1; break;
        default: break;
        }
        keys.emplace_back(v, s.index);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<int> order;
    order.reserve(keys.size());
    for (const auto& k : keys) order.push_back(k.second);
    // Reversing turns the ties round as well: keys (1,3), (1,5), (2,0) list 3, 5, 0 ascending and
    // 0, 5, 3 descending.
    if (!ascending) std::reverse(order.begin(), order.end());
    return order;
}

std::vector<int> CSupModifier::GetSortedSupVec(const std::map<int, int>& set)
{
    return SortInfos(Snapshot(set), m_nSortType, m_bSortAscending);
}

QVariantMap CSupModifier::GenSupItem(const SupInfo& info)
{
    QVariantMap item;
    item.insert(QStringLiteral("s_id"), info.index);
    item.insert(QStringLiteral("s_type"),
                QString::fromLatin1(info.type >= 0 && info.type < 4 ? s_SupTypeName[info.type] : s_SupTypeName[0]));
    item.insert(QStringLiteral("s_height"), info.height);
    item.insert(QStringLiteral("s_area"), info.area);
    item.insert(QStringLiteral("s_len"), info.len);
    item.insert(QStringLiteral("s_enable"), info.enabled);
    item.insert(QStringLiteral("s_view"), info.shown);
    return item;
}

QVariantList CSupModifier::GenSupList(const std::map<int, int>& set)
{
    // The worker gets a snapshot of the listed fields: editor commands
    // handled while this waits change the records, never what it reads.
    auto job = std::make_shared<ListJob>();
    job->infos = Snapshot(set);
    job->sortType = m_nSortType;
    job->ascending = m_bSortAscending;
    std::thread([job] {
        // The pointers stay valid because job->infos isn't changed after the thread starts;
        // SortInfos gets a copy.
        std::map<int, const SupInfo*> byIndex;
        for (const SupInfo& s : job->infos) byIndex[s.index] = &s;
        QVariantList list;
        list.reserve(int(job->infos.size()));
        for (int idx : SortInfos(job->infos, job->sortType, job->ascending)) list.append(GenSupItem(*byIndex[idx]));
        {
            std::lock_guard<std::mutex> lock(job->mutex);
            job->result = std::move(list);
            job->done.store(true, std::memory_order_release);
        }
        job->cv.notify_all();
    }).detach();
    // Events keep being handled while the list is built.
    for (;;) {
        // Handlers may run in here, even another list request or a change of the selection, so
        // callers shouldn't expect the members to be the same after the call. The mutex isn't held
        // at this point, and the wait below lasts at most 200 ms before events get their turn
        // again.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::unique_lock<std::mutex> lock(job->mutex);
        if (job->cv.wait_for(lock, std::chrono::milliseconds(200),
                             [&job] { return job->done.load(std::memory_order_acquire); }))
            break;
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    return job->result;
}

QVariantList CSupModifier::getCurSupList()
{
    return GenSupList(m_CurSupSet);
}

QVariantList CSupModifier::getFilterSupList()
{
    return GenSupList(m_FilterSupSet);
}

int CSupModifier::getTotalSupNumber()
{
    CSupportBuilder* b = Builder();
    return b ? b->GetSupportCount() : 0;
}

int CSupModifier::getCurSupNumber()
{
    return CountValid(m_CurSupSet);
}

int CSupModifier::getFilterSupNumber()
{
    return CountValid(m_FilterSupSet);
}

QVariantList CSupModifier::getSupMainParams()
{
    CDataDoc* doc = Doc();
    // Without a part the defaults are given as they are (the settings'
    // notices are not thread-safe and a worker may be reading settings).
    const ParamTree* cfg = doc && Builder() ? doc->GetEntityCurMainConfig(m_PartEntityID) : nullptr;
    QVariantList list;
    for (size_t k = 0; k < 6; ++k) {
        const MainParam& p = s_MainParams[k];
        // A setting that can't be read falls back to the table's default. The angle is then cut to
        // an integer, the layer count is read as one, and the other four stay doubles.
        const double value = cfg ? GetDoubleParam(*cfg, p.desc, p.def) : p.def;
        QVariant val;
        if (k == 0)
            val = int(value);
        else if (k == 1)
            val = cfg ? GetIntParam(*cfg, p.desc, int(p.def)) : int(p.def);
        else
            val = value;
        QVariantMap m;
        m.insert(QStringLiteral("val"), val);
        list.append(m);
    }
    return list;
}

QVariantList CSupModifier::getShowStatus()
{
    QVariantList list;
    for (int bit = 0; bit < 5; ++bit) {
        QVariantMap m;
        m.insert(QStringLiteral("Param"), QString::fromLatin1(s_ShowParam[bit]));
        m.insert(QStringLiteral("val"), (m_nSupShowFlags >> bit) & 1);
        m.insert(QStringLiteral("tip"), QString::fromLatin1(s_ShowTip[bit]));
        list.append(m);
    }
    return list;
}

// Resets the filter as well as reporting its range: type and status go back to no limit, and the
// filtered set becomes the whole selection. Calling it in the middle of filtering discards the
// user's criteria.
QVariantList CSupModifier::getSupFilterRange()
{
    double a = 1000.0, A = 0.0;
    _BoundBox3 box;
    for (const SupInfo& s : Snapshot(m_CurSupSet)) {
        a = std::min(a, s.area);
        A = std::max(A, s.area);
        box.Add(s.box);
    }
    // An empty box has its maximum below its minimum; it is replaced by the origin, which gives -1
    // to 1 on each axis after widening.
    if (box.max.x < box.min.x) box = _BoundBox3(_Point3<double>(0, 0, 0), _Point3<double>(0, 0, 0));

    m_nFilterType = -1;
    m_nFilterStatus = -1;
    m_dFilterAreaMax = A + 1;
    // Areas 12 and 40 give 11 to 41. The outer min keeps the range in order when nothing is
    // selected: a stays 1000 and A stays 0, so both ends become 1 instead of 999 and 1.
    m_dFilterAreaMin = std::min(std::max(a - 1, 0.0), A + 1);
    // Widened by 1 on each side because FilterSup compares strictly; with the exact box, the
    // outermost supports would fail their own range.
    m_FilterBox = _BoundBox3(box.min - _Point3<double>(1, 1, 1), box.max + _Point3<double>(1, 1, 1));
    m_FilterSupSet = m_CurSupSet;

    QVariantList list;
    const auto range = [&list](const char* kind, double lo, double hi) {
        QVariantMap m;
        m.insert(QStringLiteral("fType"), QString::fromLatin1(kind));
        m.insert(QStringLiteral("min"), lo);
        m.insert(QStringLiteral("max"), hi);
        list.append(m);
    };
    range("area", m_dFilterAreaMin, m_dFilterAreaMax);
    range("x", m_FilterBox.min.x, m_FilterBox.max.x);
    range("y", m_FilterBox.min.y, m_FilterBox.max.y);
    range("z", m_FilterBox.min.z, m_FilterBox.max.z);
    return list;
}
