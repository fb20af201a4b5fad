// Ordering of the path layers into planned layers: extruder groups, start
// points, planner options, the purge tower and single-wall spiral layers.
#include "pipeline/task/PathPlan.h"
#include "pipeline/layers/buildlayers.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "fill/PathPlanner.h"
#include "pipeline/dpu.h"
#include "settings/engine_names.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

namespace {

using Pt = _Point2<long long>;

// Rotation limits of spiral walls (micrometres): the wall itself may start
// anywhere, the next layer's wall only where it lies on the seam.
constexpr double kAnyDistance = 1e10;
constexpr double kSpiralMatchDistance = 10;
// Fraction of a spiral wall's length after which it bends toward the next
// layer's wall.
constexpr double kSpiralFuseRatio = 0.9;

bool IsOuterProfile(const Contour& c)
{
    return (c.m_nContourFlag & 0x21) == 0x1;
}

}  // namespace

LayerPlanSettings::LayerPlanSettings(const ParamTree& t)
    : layerStart(GetSetting(t, kLayerStart)),
      startX(GetSetting(t, kLayerStartX)),
      startY(GetSetting(t, kLayerStartY)),
      profileStart(GetSetting(t, kProfileStart)),
      infillFirst(GetSetting(t, kInfillFirst)),
      supportFirst(GetSetting(t, kSupportFirst)),
      jointSize(GetSetting(t, kJointSize)),
      jointCross(GetSetting(t, kJointCross)),
      specialMode(GetSetting(t, kSpecialMode)),
      profileWidth(GetSetting(t, kProfileWidth)),
      jointExtend(GetSetting(t, kJointExtend))
{
}

uint32_t LayerPlanSettings::FlagWord() const
{
    // A "Profile Start" without a start word takes the first one.
    const std::size_t n = s_ProfileStartFlags.size();
    const std::size_t idx =
        profileStart >= 0 && static_cast<std::size_t>(profileStart) < n ? profileStart : 0;
    uint32_t flag = static_cast<uint32_t>(s_ProfileStartFlags[idx]);
    if (infillFirst) flag |= 0x200;
    if (supportFirst) flag |= 0x40;
    if (jointCross)
        flag |= 0x80;
    else
        flag &= ~0x80u;
    return flag;
}

long long LayerPlanSettings::JointSizeUm() const
{
    return static_cast<long long>(jointSize * profileWidth * 1000 / 100);
}

long long LayerPlanSettings::JointExtendUm() const
{
    return static_cast<long long>(jointExtend * 1000);
}

bool LayerHasModelPath(const CLayer& layer)
{
    for (const Contour& c : layer.m_Contours)
        if (!c.empty() && !(c.m_nContourFlag & (CONTOUR_RAFT | CONTOUR_SUPPORT | CONTOUR_PURGE | CONTOUR_BRIM)))
            return true;
    return false;
}

bool LayersHaveModelPath(const CLayers& layers)
{
    for (const CLayer& l : layers)
        if (LayerHasModelPath(l)) return true;
    return false;
}

bool IsRaftLayer(const CLayer& layer)
{
    return !layer.m_Contours.empty() && (layer.m_Contours.front().m_nContourFlag & CONTOUR_RAFT);
}

size_t FirstLayerAboveRaft(const CLayers& layers, size_t first, size_t count)
{
    if (first >= count || !IsRaftLayer(layers[first])) return first;
    return CBuildLayers::FirstPrinting(layers, first + 1, count);
}

_BoundBox2 LayerContourBox(const CLayer& layer)
{
    _BoundBox2 box;
    for (const Contour& c : layer.m_Contours) {
        if (c.empty()) continue;
        box.Add(c.RefreshBoundBox());
    }
    return box;
}

void UpdateLayerStartPoint(const LayerPlanSettings& s, const _BoundBox2& box, Pt& start)
{
    switch (s.layerStart) {
    case 0:
        start = Pt{static_cast<long long>(s.startX) * 1000, static_cast<long long>(s.startY) * 1000};
        break;
    case 1:
        start = Pt{static_cast<long long>((double(box.min.x) + double(box.max.x)) / 2),
                   static_cast<long long>((double(box.min.y) + double(box.max.y)) / 2)};
        break;
    case 2:
        start = box.min;
        break;
    case 3:
        start = box.max;
        break;
    case 4:
        start = Pt{-2147483648LL, -2147483648LL};
        break;
    case 5: {
        const long long r1 = std::rand() % 100;
        const long long r2 = std::rand() % 100;
        start = Pt{box.min.x + r1 * (box.max.x - box.min.x) / 100,
                   box.min.y + r2 * (box.max.y - box.min.y) / 100};
        break;
    }
    default:
        break;
    }
}

ExtruderSplit::ExtruderSplit(ParamTree& tree) : idMap(DPU::BuildEntityIDExtruderMap(tree))
{
    bool single = false;
    int first = 0;
    DPU::SelectedExtuder(tree, single, first);
    def = first;
    if (single) {
        // One nozzle: the model goes to group 0, supports and raft to group 1,
        // so that they still become layers of their own.
        def = 0;
        idMap.clear();
        idMap.insert({GetSetting(tree, kSupportID), 1});
        idMap.insert({GetSetting(tree, kSupportHatchID), 1});
        const int raft = GetSetting(tree, kRaftID);
        for (int i = 0; i <= 9; ++i) idMap.insert({raft + i, 1});
    }
}

void ExtruderSplit::Split(CLayer& layer, ExtruderGroups& partContours) const
{
    ORV_ASSERT(partContours.empty());
    partContours.assign(MAX_EXTRUDERS, {});

    for (Contour& c : layer.m_Contours) {
        if (c.empty()) continue;
        int n;
        if (c.m_nExtruder != 0) {
            n = c.m_nExtruder - 1;
            ORV_ASSERT(n>=0 && uint(n)<partContours.size() && "the predef extruder can't over extruder number.");
        } else {
            const auto it = idMap.find(c.m_nContourID);
            n = it == idMap.end() ? def : it->second;
            // The nozzle of a path kind comes from the settings.
            if (n < 0 || static_cast<std::size_t>(n) >= partContours.size()) {
                std::cout << "Nozzle " << n << " of path type " << c.m_nContourID
                          << " is not an extruder; extruder index " << def << " is used.\n";
                n = def;
            }
        }
        partContours[n].push_back(&c);
    }
}

void DPU::DevideLayerAccordID(CLayer& layer, ExtruderGroups& partContours, ParamTree& tree)
{
    ExtruderSplit(tree).Split(layer, partContours);
}

void PlannedLayerFeed::Sized(std::size_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_nCount = count;
    m_bSized = true;
    m_Cond.notify_all();
}

void PlannedLayerFeed::Planned(std::size_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_nPlanned = count;
    // Readers are woken only once what one of them waits for is there.
    if (count < m_nWakeAt) return;
    m_nWakeAt = kNobodyWaits;
    m_Cond.notify_all();
}

void PlannedLayerFeed::End(int rc)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_nResult = rc;
    m_bEnded = true;
    m_Cond.notify_all();
}

bool PlannedLayerFeed::WaitSized(std::size_t& count)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Cond.wait(lock, [this] { return m_bSized || m_bEnded; });
    count = m_nCount;
    return m_bSized;
}

std::size_t PlannedLayerFeed::WaitPlanned(std::size_t want)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (m_nPlanned < want && !m_bEnded) {
        // (Again after every wake: a wake clears the mark.)
        m_nWakeAt = std::min(m_nWakeAt, want);
        m_Cond.wait(lock);
    }
    return m_nPlanned;
}

int PlannedLayerFeed::WaitEnd()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Cond.wait(lock, [this] { return m_bEnded; });
    return m_nResult;
}

namespace {

int PlanLayers(DPU& dpu, CLayers& pathLayers, PlannedLayerFeed* feed)
{
    auto& m_LayerPathParams = dpu.m_LayerPathParams;
    auto& m_PlanedLayers = dpu.m_PlanedLayers;
    auto& m_PlanedPurgeLayers = dpu.m_PlanedPurgeLayers;

    // Every path layer has its settings tree under exactly its height.
    if (m_LayerPathParams.size() != pathLayers.size()) return PLAN_ERR_PARAMS;
    std::vector<ParamTree*> trees;
    trees.reserve(pathLayers.size());
    for (const CLayer& l : pathLayers) {
        const auto it = m_LayerPathParams.find(l.m_dHeight);
        if (it == m_LayerPathParams.end()) return PLAN_ERR_PARAMS;
        trees.push_back(&it->second);
    }
    // Raft, supports, a purge tower or a brim alone print nothing of the model.
    if (!LayersHaveModelPath(pathLayers)) {
        if (!pathLayers.empty())
            std::cout << "PlanScanPath() Error:" << PLAN_ERR_ALL_EMPTY
                      << "   No layer holds a path of the model (its walls may be thinner than the line width)\n";
        m_PlanedLayers.clear();
        m_PlanedPurgeLayers.clear();
        return PLAN_ERR_ALL_EMPTY;
    }

    // Spiral walls start behind the model: box centre in X, half a depth
    // beyond the back edge in Y.
    const _BoundBox3 box = pathLayers.GetBoundBox(false);
    Pt spiralRef{static_cast<long long>((box.min.x + box.max.x) / 2 * 1000),
                 static_cast<long long>((box.max.y + (box.max.y - box.min.y) / 2) * 1000)};

    ParamTree& firstTree = m_LayerPathParams.begin()->second;
    bool single = false;
    int first = 0;
    DPU::SelectedExtuder(firstTree, single, first);

    // With several nozzles the purge tower is planned on its own.
    m_PlanedPurgeLayers.clear();
    m_PlanedPurgeLayers.reserve(pathLayers.size());
    if (!single) {
        for (CLayer& l : pathLayers) {
            CLayer purge;
            purge.m_dHeight = l.m_dHeight;
            purge.m_dThick = l.m_dThick;
            for (Contour& c : l.m_Contours) {
                if (!(c.m_nContourFlag & CONTOUR_PURGE) || c.empty()) continue;
                purge.m_Contours.push_back(c);
                c.clear();
            }
            // A purge layer exists only where the model itself prints.
            if (!purge.m_Contours.empty() && !l.IsEmptyLayer())
                m_PlanedPurgeLayers.push_back(std::move(purge));
        }
    }

    // Settings, box and start point of every layer. The start points follow
    // one another (a "Layer Start" without a rule keeps the previous one, the
    // random rule draws in layer order), the rest is each layer's own.
    const ExtruderSplit split(firstTree);
    const std::size_t L = pathLayers.size();
    std::vector<char> empty(L, 0);
    std::vector<std::unique_ptr<LayerPlanSettings>> settingsOf(L);
    for (std::size_t li = 0; li < L; ++li) {
        empty[li] = pathLayers[li].IsEmptyLayer();
        if (!empty[li]) settingsOf[li].reset(new LayerPlanSettings(*trees[li]));
    }
    std::vector<_BoundBox2> boxes(L);
    int rc = dpu.RunIndexed(L, [&](std::size_t li) {
        if (!empty[li]) boxes[li] = LayerContourBox(pathLayers[li]);
    });
    if (rc < 0) return rc;
    std::vector<Pt> starts(L);
    std::vector<std::size_t> slot(L, 0);  // index of the planned layer
    std::size_t plannedCount = 0;
    {
        Pt startPos{0, 0};
        for (std::size_t li = 0; li < L; ++li) {
            if (empty[li]) continue;
            UpdateLayerStartPoint(*settingsOf[li], boxes[li], startPos);
            starts[li] = startPos;
            slot[li] = plannedCount++;
        }
    }

    // A layer's plan depends on the layers before it only through where the
    // previous one ended (where its first contours start when it has no start
    // point of its own, or plans infill or support first), the seams of the
    // two before it (seams aligned or scattered), spiral walls and the purge
    // tower. Without any of these every layer is planned on its own, on the
    // workers, and the result is the same as in order.
    bool independent = m_PlanedPurgeLayers.empty();
    for (std::size_t li = 0; li < L && independent; ++li) {
        if (empty[li]) continue;
        const LayerPlanSettings& s = *settingsOf[li];
        const uint32_t flag = s.FlagWord();
        independent = s.specialMode != 2 && !(flag & (PLAN_SEAM_ALIGN | PLAN_SEAM_SCATTER)) &&
                      !(flag & (PLAN_INFILL_FIRST | PLAN_SUPPORT_FIRST)) && starts[li].x >= -2147483638LL;
    }

    m_PlanedLayers.clear();
    m_PlanedLayers.resize(plannedCount);
    if (feed) feed->Sized(plannedCount);
    Pt curPos{0, 0};
    std::vector<Pt> storedA, storedB;
    std::size_t purgeIdx = 0;

    // Plans layer li into its planned layer from the given position; the
    // seams of the two previous planned layers are in stored (the newer
    // first), the layer's own seams are added to seams.
    auto planLayer = [&](std::size_t li, Pt& pos, const std::vector<Pt>& stored, std::vector<Pt>& seams) {
        CLayer& layer = pathLayers[li];
        const LayerPlanSettings& s = *settingsOf[li];
        const uint32_t flag = s.FlagWord();
        const long long jointSize = s.JointSizeUm();
        const long long jointExt = s.JointExtendUm();

        CLayer& planned = m_PlanedLayers[slot[li]];
        planned.m_dHeight = layer.m_dHeight;
        planned.m_dThick = layer.m_dThick;

        ExtruderGroups groups;
        split.Split(layer, groups);

        for (const std::vector<Contour*>& group : groups) {
            if (group.empty()) continue;
            CLayer tmp;
            tmp.m_dHeight = layer.m_dHeight;
            tmp.m_dThick = layer.m_dThick;
            tmp.m_Contours.reserve(group.size());
            for (const Contour* c : group) tmp.m_Contours.push_back(*c);

            if (s.specialMode == 2 && layer.m_Contours.size() == 1 && IsOuterProfile(*group[0])) {
                // A single wall goes round as one rising spiral, without the planner.
                Contour& wall = tmp.m_Contours[0];
                if (wall.front() != spiralRef) wall.AdjustHeadByNearestP(spiralRef, kAnyDistance);
                spiralRef = wall.front();
                if (li + 1 < pathLayers.size() && pathLayers[li + 1].m_Contours.size() == 1 &&
                    IsOuterProfile(pathLayers[li + 1].m_Contours[0])) {
                    Contour next = pathLayers[li + 1].m_Contours[0];
                    if (next.AdjustHeadByNearestP(spiralRef, kSpiralMatchDistance)) {
                        spiralRef = next.front();
                        wall.FuseWithContour(next, kSpiralFuseRatio);
                    }
                }
                wall.m_nContourFlag |= CONTOUR_SPIRAL;
                planned.MergeLayer(tmp, -1);
                continue;
            }

            CPathPlanner planner;
            planner.m_Layer = std::move(tmp);
            planner.m_CurPos = pos;
            planner.m_StartPos = starts[li];
            planner.m_PrevSeams = stored;
            planner.m_nPlanFlag = flag;
            planner.m_nCutDis = jointSize;
            planner.m_nJointExtend = jointExt;
            planner.Plan_V3();
            planned.MergeLayer(planner.m_PathLayer, -1);
            seams.insert(seams.end(), planner.m_Seams.begin(), planner.m_Seams.end());
            pos = planner.m_CurPos;
        }
        return jointSize;
    };

    if (independent) {
        rc = dpu.RunIndexed(L, [&](std::size_t li) {
            if (empty[li]) return;
            Pt pos{0, 0};
            std::vector<Pt> seams;
            planLayer(li, pos, {}, seams);
        });
        if (rc < 0) return rc;
        if (feed) feed->Planned(plannedCount);
    } else {
        for (std::size_t li = 0; li < L; ++li) {
            if (empty[li]) continue;
            CLayer& layer = pathLayers[li];

            // Seam points of the two previous planned layers, the newer first.
            std::vector<Pt> stored = storedA;
            stored.insert(stored.end(), storedB.begin(), storedB.end());
            storedB.swap(storedA);
            storedA.clear();

            const long long jointSize = planLayer(li, curPos, stored, storedA);

            // The purge layer of this height follows the model's contours. A
            // purge layer belongs to the first path layer of its height, so a
            // tower that starts above the model's first layers waits for it.
            if (purgeIdx < m_PlanedPurgeLayers.size() &&
                m_PlanedPurgeLayers[purgeIdx].m_dHeight == layer.m_dHeight) {
                CLayer& purge = m_PlanedPurgeLayers[purgeIdx];
                CPathPlanner planner;
                planner.m_Layer = purge;
                planner.m_CurPos = curPos;
                planner.m_StartPos = curPos;
                planner.m_nPlanFlag = 1;
                planner.m_nCutDis = jointSize;
                planner.m_nJointExtend = 0;
                planner.Plan_V2();
                purge.m_Contours = std::move(planner.m_PathLayer.m_Contours);
                purge.m_Tree = std::move(planner.m_PathLayer.m_Tree);
                purge.m_dHeight = planner.m_PathLayer.m_dHeight;
                purge.m_dThick = planner.m_PathLayer.m_dThick;
                ++purgeIdx;
                curPos = planner.m_CurPos;
            }
            // The task's work on this layer may start. The path layer is
            // not read again (a spiral wall reads the layer above only).
            if (feed) {
                feed->Planned(slot[li] + 1);
                std::vector<Contour>().swap(layer.m_Contours);
            }
        }
    }

    if (m_PlanedLayers.empty()) return PLAN_ERR_ALL_EMPTY;
    // A reader of the feed is working on the layers: it takes the box itself.
    if (!feed) m_PlanedLayers.GetBoundBox(false);
    return PLAN_OK;
}

}  // namespace

int PlanScanPathInto(DPU& dpu, PlannedLayerFeed* feed)
{
    int rc = PLAN_ERR_NO_LAYERS;
    if (dpu.m_PathLayers) rc = PlanLayers(dpu, *dpu.m_PathLayers, feed);
    // The path layers are the caller's copy; planning keeps no pointer to them.
    dpu.m_PathLayers = nullptr;
    if (feed) feed->End(rc);
    return rc;
}

int DPU::PlanScanPath()
{
    return PlanScanPathInto(*this, nullptr);
}
