// Task generation: the engine's planned layers become the scan layers of one
// print task, timed layer by layer with a dry run of the job writer, with the
// purge tower in the task's auxiliary model.
#include "pipeline/task/TaskGen.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "pipeline/task/PathPlan.h"
#include "toolpath/gcode/PrintJob.h"
#include "base/clocale_guard.h"
#include "pipeline/dpu.h"
#include "settings/engine_names.h"
#include "settings/paramtree.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

const char* const TASK_SLICE_RESULT = "Slice Result";

namespace {

// Flag InsertScanLayer2Task gives every layer it hands to a task.
constexpr int32_t kInsertedLayerFlag = 0x40;
// Extra seconds for heating and homing, added to the first layer.
constexpr float kStartSeconds = 100.0f;
// "Support Bond" from which the first layer above a raftless base keeps the
// other extruders' contours.
constexpr int kBondKeepsSecondLayer = 50;
// Layer number standing for "no extruder has a last layer".
constexpr int kNoLastLayer = 10000000;

using LayerPtr = std::unique_ptr<CScanLayer>;

int SmallestLastLayer(const std::map<int, int>& lastLayers)
{
    int m = kNoLastLayer;
    bool any = false;
    for (const auto& kv : lastLayers) {
        m = any ? std::min(m, kv.second) : kv.second;
        any = true;
    }
    return m;
}

// Extruders and contour split of a purge-tower layer.
struct PurgeSetup {
    int P = 100;      // "Profile ID"
    int I = 1200;     // "Infill ID"
    int partExt = 0;
    int otherExt = 1;
    SwitchCodeList switchCodes;
};

// False when the tower is not built (no layers, or not exactly two
// extruders switched on).
bool PreparePurge(ParamTree& tree, const CLayers& purgeLayers, PurgeSetup& s)
{
    if (purgeLayers.empty()) return false;
    bool single = false;
    int first = 0;
    const std::vector<int> on = DPU::SelectedExtuder(tree, single, first);
    if (on.size() != 2) return false;
    s.P = GetSetting(tree, kProfileID);
    s.I = GetSetting(tree, kInfillID);
    DPU::GetExtruderSwitchCode(tree, s.switchCodes);
    const std::map<int, int> ids = DPU::BuildEntityIDExtruderMap(tree);
    auto it = ids.find(s.P);
    s.partExt = it != ids.end() ? it->second : on[0];
    s.otherExt = s.partExt == on[0] ? on[1] : on[0];
    return true;
}

// Splits copies of a purge layer's contours into part and support lists.
void SplitPurgeContours(const CLayer& layer, const PurgeSetup& s, std::vector<Contour>& part,
                        std::vector<Contour>& support)
{
    for (const Contour& c : layer.m_Contours) {
        if (c.m_nContourID > 999) {
            support.push_back(c);
            support.back().m_nContourFlag = 2;
            support.back().m_nContourID = s.I;
        } else {
            part.push_back(c);
            part.back().m_nContourFlag = 1;
            part.back().m_nContourID = s.P;
        }
    }
}

std::vector<Contour*> Pointers(std::vector<Contour>& v)
{
    std::vector<Contour*> out;
    out.reserve(v.size());
    for (Contour& c : v) out.push_back(&c);
    return out;
}

// One purge scan layer of extruder ext from the contours; null when the
// contours give no path.
LayerPtr MakePurgeLayer(std::vector<Contour>& contours, int ext, float height, ParamTree& tree,
                        const PurgeSetup& s, int n)
{
    LayerPtr l(new CScanLayer);
    l->m_dHeight = height;
    l->m_nMaterial = ext;
    l->m_nExtruder = ext;
    if (size_t(ext) < s.switchCodes.size()) l->m_SwitchCodes = s.switchCodes[size_t(ext)];
    _Point2<long long> pos = contours.front().front();
    std::vector<Contour*> group = Pointers(contours);
    DPU::ConvertToScanLayer(group, *l, tree, pos, n);
    if (l->m_PathList.empty()) return nullptr;
    return l;
}

bool HasFirstPoint(const std::vector<Contour>& v)
{
    return !v.empty() && !v.front().empty();
}


// Workers kept for the blocks of one task generation: the planned layers
// arrive in many small blocks, each converted in two passes, and starting
// threads for every pass costs more than the work of a small block. Run
// behaves as DPU::RunIndexed (the calling thread takes its share; a call
// that throws stops the others before their next index and gives
// DPU_ERR_WORKER, printed).
class BlockWorkers {
public:
    explicit BlockWorkers(int threads)
    {
        for (int k = 1; k < threads; ++k) {
            try {
                m_Threads.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                break;  // the threads started (and the caller) do the work
            }
        }
    }
    ~BlockWorkers()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStop = true;
        }
        m_Wake.notify_all();
        for (std::thread& t : m_Threads) t.join();
    }
    BlockWorkers(const BlockWorkers&) = delete;
    BlockWorkers& operator=(const BlockWorkers&) = delete;

    int Run(size_t count, const std::function<void(size_t)>& fn)
    {
        if (count == 0) return 0;
        m_nFailed.store(0);
        m_nNext.store(0);
        size_t helpers = 0;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_pFn = &fn;
            m_nCount = count;
            // Threads that have an index to take join in.
            helpers = std::min(m_Threads.size(), count - 1);
            m_nWanted = helpers;
            m_nBusy = helpers;
            ++m_nRound;
        }
        if (helpers > 0) m_Wake.notify_all();
        Take();
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Done.wait(lock, [this] { return m_nBusy == 0; });
        m_pFn = nullptr;
        return m_nFailed.load() ? DPU_ERR_WORKER : 0;
    }

private:
    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Wake.wait(lock, [&] { return m_bStop || (m_nRound != seen && m_nWanted > 0); });
            if (m_bStop) return;
            seen = m_nRound;
            --m_nWanted;
            lock.unlock();
            Take();
            lock.lock();
            if (--m_nBusy == 0) m_Done.notify_one();
        }
    }
    // Takes indexes until none are left or a call threw.
    void Take()
    {
        const std::function<void(size_t)>& fn = *m_pFn;
        try {
            for (size_t i; !m_nFailed.load() && (i = m_nNext.fetch_add(1)) < m_nCount;) fn(i);
        } catch (const std::bad_alloc&) {
            Failed("Out of memory!");
        } catch (const std::exception& e) {
            Failed(e.what());
        } catch (...) {
            Failed("Unknown exception!");
        }
    }
    void Failed(const char* text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::cout << "GenTaskByPlanedLayers() Error:" << DPU_ERR_WORKER << "   " << text << '\n';
        m_nFailed.store(1);
    }

    std::vector<std::thread> m_Threads;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;  // the threads: a round to join, or the end
    std::condition_variable m_Done;  // the caller: every thread of the round is back
    const std::function<void(size_t)>* m_pFn = nullptr;
    size_t m_nCount = 0;
    std::atomic<size_t> m_nNext{0};
    std::atomic<int> m_nFailed{0};
    uint64_t m_nRound = 0;
    size_t m_nWanted = 0;  // threads still to join the round
    size_t m_nBusy = 0;    // threads of the round not yet back
    bool m_bStop = false;
};

}  // namespace

double MinLayerTimeFactor(double sum, double minTime)
{
    if (!(minTime > sum) || !(sum > 0)) return 1.0;
    return std::sqrt(sum / minTime);
}

void SlowDownScanLayer(CScanLayer& layer, double f, double slowest)
{
    layer.m_dPrintTime = float(layer.m_dPrintTime / f);
    for (CScanPath* p : layer.m_PathList) p->m_dSpeed = float(std::max(p->m_dSpeed * f, slowest));
}

void InsertScanLayer2Task(CPrintTask& task, CScanLayer* layer, int n)
{
    layer->m_nLayerFlag |= (n << 16) | kInsertedLayerFlag;
    std::list<CScanLayer*>& list = task.m_ScanModel.m_LayerList;
    auto it = list.end();
    while (it != list.begin()) {
        auto prev = std::prev(it);
        const CScanLayer* L = *prev;
        if (L->LayerIndex() < n || layer->m_dHeight > L->m_dHeight) break;
        it = prev;
    }
    list.insert(it, layer);
    TaskJobInfo& info = task.m_TaskInfo;
    info.dPrintTime += layer->m_dPrintTime;
    if (layer->m_nMaterial < 0 || size_t(layer->m_nMaterial) >= info.MatUsage.size()) {
        std::cout << " the mat usage array size is small than material index\n";
        ORV_ASSERT(false);
    }
    info.MatUsage[size_t(layer->m_nMaterial)] += layer->m_dMatUsage;
}

namespace {

// What one planned layer gives: its extruder groups, the contours that
// become paths, and its scan layers.
struct PlannedLayerWork {
    bool single = false;
    int first = 0;
    SwitchCodeList switchCodes;
    ExtruderGroups groups;
    std::vector<char> converted;  // per group: it becomes a scan layer
    bool raftLayer = false;
    bool hasEnd = false;          // a contour of two or more points is converted
    _Point2<long long> start{0, 0}, end{0, 0};
    std::vector<LayerPtr> scanLayers;
    bool raftError = false;
};

// One generation of the print task from the engine's planned layers, in
// steps over one context: the header, parameters and scripts read from the
// settings; the planned layers converted into scan layers on the workers
// (every planned layer on its own: only where each starts, the nozzle
// position the previous layers leave, and the dry-run times follow the layer
// order); the dry run that times them in layer order; and the task made of
// them, with the purge tower. The planned layers are either all there at the
// start, or a feed hands them over as the planning goes.
class CTaskGenRun {
public:
    CTaskGenRun(DPU& dpu, PlannedLayerFeed* feed, size_t layers)
        : m_Dpu(dpu), m_pFeed(feed), m_nLayers(layers), m_bDropConverted(feed && dpu.m_bTaskTakesPlanedLayers),
          m_EstBefore(dpu.m_EstTimeMap),
          m_LastBefore(dpu.m_ExtruderLastLayer), m_pTask(std::make_shared<CPrintTask>()), m_Task(*m_pTask),
          m_Info(m_Task.m_TaskInfo), m_Param(m_Task.m_TaskParam), m_Trees(layers), m_Work(layers)
    {
        ORV_ASSERT(m_Task.m_ScanModel.m_LayerList.empty());
    }

    // A refused generation leaves the engine's maps as they were; returns rc.
    int Fail(int rc)
    {
        m_Dpu.m_EstTimeMap = m_EstBefore;
        m_Dpu.m_ExtruderLastLayer = m_LastBefore;
        return rc;
    }

    // The header, print parameters and scripts from the general settings,
    // and the dry run's printer: 0, or the code of a refusal.
    int ReadSettings(const char* jobName, const char* userName)
    {
        ParamTree& tree = m_Dpu.m_GeneralParams;
        int rc = DPU::SetTaskInfo(m_Info, jobName, userName, tree);
        if (rc < 0) return rc;
        rc = DPU::SetTaskPrintParam(m_Param, m_Info, tree);
        if (rc < 0) return rc;

        std::vector<std::string> startCodes, endCodes, fanOff;
        DPU::GetScriptCode(tree, kEnablePrintStartScript, kPrintStartScript, startCodes);
        DPU::GetScriptCode(tree, kEnablePrintEndScript, kPrintEndScript, endCodes);
        DPU::GetScriptCode(tree, kStartCoolFanScript, m_FanOn);
        DPU::GetScriptCode(tree, kStopCoolFanScript, fanOff);
        m_bCooling = GetSetting(tree, kPrintCooling) != 0;
        startCodes.insert(startCodes.end(), fanOff.begin(), fanOff.end());
        endCodes.insert(endCodes.begin(), fanOff.begin(), fanOff.end());
        m_Task.m_ScanModel.m_StartCodes = startCodes;
        m_Task.m_ScanModel.m_EndCodes = endCodes;

        rc = SimulatePrintInfo(m_Printer, tree);
        if (rc < 0) return rc;
        m_Job.BeginSimuTask(&m_Task, &m_Printer);
        m_Job.m_bKeepGroupTimes = true;

        // With a feed the stack's box is taken once every layer is planned
        // (nothing reads it before).
        if (!m_pFeed) SetSize();
        m_Info.nLayerNum = int32_t(m_nLayers);
        m_bNoRaft = (m_Info.nPrintMode & PRINTMODE_NO_RAFT) != 0;
        return 0;
    }

    // The stack's box into the header.
    void SetSize()
    {
        const _BoundBox3 box = m_Dpu.m_PlanedLayers.GetBoundBox(false);
        m_Info.dSizeX[0] = float(box.min.x);
        m_Info.dSizeX[1] = float(box.max.x);
        m_Info.dSizeY[0] = float(box.min.y);
        m_Info.dSizeY[1] = float(box.max.y);
        m_Info.dSizeZ[0] = float(box.min.z);
        m_Info.dSizeZ[1] = float(box.max.z);
    }

    // Where the layers are placed, from the first planned layers [0, ready):
    // the first must be there, and the first above the raft when it is
    // among them.
    void PlaceBase(size_t ready)
    {
        m_Base = m_Dpu.TaskBaseOf(m_Dpu.m_PlanedLayers, 0, ready);
        m_Param.dModelBaseZ = float(m_Base.dZ);
    }

    // All planned layers at once: converted on the workers, then dry-run.
    // With several workers, when no script reads the times, the groups'
    // text is made in blocks on them and its chunks are compiled on them;
    // the times are then known once all is compiled. 0, or the code of a
    // refusal.
    int ConvertAndDryRunAll()
    {
        const int rc = ConvertBlock(0, m_nLayers);
        if (rc < 0) return rc;
        std::list<CScanLayer*> all;
        for (const PlannedLayerWork& w : m_Work)
            for (const LayerPtr& sl : w.scanLayers) all.push_back(sl.get());
        m_Job.m_GroupTimes.reserve(all.size());
        m_bDeferred = m_Dpu.m_nThreadNum > 1 && !m_Job.UsesTimeInScripts(all);
        if (m_bDeferred) {
            m_Job.m_nCompileThreads = m_Dpu.m_nThreadNum;
            m_Job.DeferTimes(true);
        }
        DryRun(0, m_nLayers);
        return 0;
    }

    // The planned layers as the feed hands them over (the caller made sure
    // that no script reads the times). They are converted (on the workers)
    // from a thread of their own in blocks as the planning hands them over,
    // and dry-run here in blocks as they are converted: at least kFeedBlock
    // layers (the rest at the end), or all that are ready when more. False,
    // with the code to return in rc, when the layers stop coming.
    bool ConvertAndDryRunFed(int& rc)
    {
        const size_t N = m_nLayers;
        PlannedLayerFeed converted;
        converted.Sized(N);
        std::thread converter;
        try {
            converter = std::thread([this, &converted] { ConvertFed(converted); });
        } catch (const std::system_error&) {
            ConvertFed(converted);
        }
        // The converting thread uses this frame: it ends before this call does.
        struct Joiner {
            std::thread& t;
            ~Joiner() {
                if (t.joinable()) t.join();
            }
        } joiner{converter};
        m_bDeferred = true;
        m_Job.m_nCompileThreads = m_Dpu.m_nThreadNum;
        m_Job.DeferTimes(true);
        for (size_t done = 0; done < N;) {
            const size_t ready = std::min(N, converted.WaitPlanned(std::min(N, done + kFeedBlock)));
            if (ready <= done) {
                m_Job.DeferTimes(false);
                rc = converted.WaitEnd();
                return false;
            }
            DryRun(done, ready);
            done = ready;
        }
        if (converter.joinable()) converter.join();
        return true;
    }

    // The dry run's times, once all is compiled.
    void ResolveTimes()
    {
        if (m_bDeferred) {
            m_Job.ResolveDeferred();
            m_Job.DeferTimes(false);
        }
        ORV_ASSERT(m_Job.m_GroupTimes.size() == m_nScanCount);
    }

    // The scan layers go into the task in layer order with their times (a
    // raft layer's estimated from its area and outline), and into the
    // engine's time and last-layer maps.
    void FillTask()
    {
        size_t k = 0;
        for (size_t i = 0; i < m_nLayers; ++i) {
            const int n = int(i) + 1;
            for (LayerPtr& sl : m_Work[i].scanLayers) {
                sl->m_dPrintTime = float(m_Job.m_GroupTimes[k++]);
                if (sl->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB) {
                    const size_t r = size_t(n - 1);
                    double A = 0.0, L = 0.0;
                    for (Contour& c : m_Dpu.m_PlanedLayers[i].m_Contours) {
                        A += c.GetArea_Double(true);
                        L += double(c.Len()) * 0.001;
                    }
                    sl->m_dPrintTime = float((A / (m_Param.nRaftSpace[r] * double(m_Param.dRaftWidth)) + 2 * L) /
                                             double(m_Param.dRaftSpeed[r]) * 1.2);
                }
                CScanLayer* raw = sl.release();
                InsertScanLayer2Task(m_Task, raw, n);
                m_Dpu.m_EstTimeMap[n] += raw->m_dPrintTime;
                m_Dpu.m_ExtruderLastLayer[raw->m_nExtruder] = n;
            }
        }
        if (!m_Task.m_ScanModel.m_LayerList.empty())
            m_Task.m_ScanModel.m_LayerList.front()->m_dPrintTime += kStartSeconds;
        m_Info.dPrintTime += kStartSeconds;
    }

    // The purge tower into the task's auxiliary model, and the task handed
    // to the engine: TASKGEN_OK, or the code of a refusal.
    int AddPurgeTowerAndHandOver(bool bGCode)
    {
        const int modelID = GetSetting(m_Dpu.m_GeneralParams, kModelID);
        CLayers& purgeLayers = m_Dpu.m_PlanedPurgeLayers;
        const int rc = (DPU::IsBrannowSystem(modelID) || bGCode) ? m_Dpu.AddAuxi2Task_V2(m_Task, purgeLayers, m_Base)
                                                                : m_Dpu.AddAuxi2Task(m_Task, purgeLayers);
        if (rc < 0) return rc;
        purgeLayers.clear();
        m_Dpu.m_TaskData[TASK_SLICE_RESULT] = m_pTask;
        m_Dpu.SetTaskInfo(m_Info);
        return TASKGEN_OK;
    }

private:
    static constexpr size_t kFeedBlock = 16;

    // The converting thread of ConvertAndDryRunFed: converts the layers in
    // blocks as the feed hands them over, on workers kept for all blocks,
    // and hands each block on; ends converted with 0 or the code of a
    // refusal.
    void ConvertFed(PlannedLayerFeed& converted)
    {
        const size_t N = m_nLayers;
        int crc = 0;
        try {
            if (m_Dpu.m_nThreadNum > 1) m_pBlockWorkers.reset(new BlockWorkers(m_Dpu.m_nThreadNum));
            for (size_t done = 0; done < N;) {
                const size_t ready = std::min(N, m_pFeed->WaitPlanned(std::min(N, done + kFeedBlock)));
                if (ready <= done) {
                    crc = m_pFeed->WaitEnd();
                    break;
                }
                crc = ConvertBlock(done, ready);
                if (crc < 0) break;
                converted.Planned(ready);
                done = ready;
            }
        } catch (...) {
            std::cout << "GenTaskByPlanedLayers() Error: out of memory while converting the layers\n";
            crc = DPU_ERR_WORKER;
        }
        m_pBlockWorkers.reset();
        converted.End(crc);
    }

    // Converts the planned layers [from, to) in two passes on the workers,
    // between them placing where each layer starts: 0, or the code of a
    // refusal (printed).
    int ConvertBlock(size_t from, size_t to)
    {
        int rc = FindLayerTrees(from, to);
        if (rc < 0) return rc;
        rc = ForEachLayer(from, to, [this](size_t i) { GroupLayer(i); });
        if (rc < 0) return rc;
        for (size_t i = from; i < to; ++i) {
            PlannedLayerWork& w = m_Work[i];
            w.start = m_CurPos;
            if (w.hasEnd) m_CurPos = w.end;
        }
        rc = ForEachLayer(from, to, [this](size_t i) { MakeScanLayers(i); });
        if (rc < 0) return rc;
        for (size_t i = from; i < to; ++i) {
            if (!m_Work[i].raftError) continue;
            std::cout << "GenTaskByPlanedLayers() Error:" << TASKGEN_ERR_RAFT_LAYER
                      << "   A raft layer is above the fourth layer or printed by several extruders!\n";
            return int(TASKGEN_ERR_RAFT_LAYER);
        }
        // A block refused keeps its planned layers.
        if (m_bDropConverted) return ForEachLayer(from, to, [this](size_t i) { DropLayer(i); });
        return 0;
    }

    // Runs fn(i) for the layers [from, to): on the workers kept for the
    // blocks when there are, else on the engine's workers.
    int ForEachLayer(size_t from, size_t to, const std::function<void(size_t)>& fn)
    {
        const std::function<void(size_t)> atLayer = [from, &fn](size_t k) { fn(from + k); };
        return m_pBlockWorkers ? m_pBlockWorkers->Run(to - from, atLayer) : m_Dpu.RunIndexed(to - from, atLayer);
    }

    // The settings tree of every planned layer of [from, to): 0, or the code
    // of a layer without one (printed).
    int FindLayerTrees(size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i) {
            auto treeIt = m_Dpu.m_LayerPathParams.find(m_Dpu.m_PlanedLayers[i].m_dHeight);
            if (treeIt == m_Dpu.m_LayerPathParams.end()) {
                std::cout << "GenTaskByPlanedLayers() Error:" << TASKGEN_ERR_LAYER_PARAMS
                          << "   A planned layer has no settings!\n";
                return int(TASKGEN_ERR_LAYER_PARAMS);
            }
            m_Trees[i] = &treeIt->second;
        }
        return 0;
    }

    // First pass over planned layer i: its extruder groups, the groups that
    // become scan layers, and where converting them leaves the nozzle.
    void GroupLayer(size_t i)
    {
        const int n = int(i) + 1;
        CLayer& layer = m_Dpu.m_PlanedLayers[i];
        ParamTree& tree = *m_Trees[i];
        PlannedLayerWork& w = m_Work[i];
        DPU::SelectedExtuder(tree, w.single, w.first);
        DPU::GetExtruderSwitchCode(tree, w.switchCodes);
        DPU::DevideLayerAccordID(layer, w.groups, tree);
        w.raftLayer = IsRaftLayer(layer);
        w.converted.assign(w.groups.size(), 0);
        for (size_t g = 0; g < w.groups.size(); ++g) {
            if (w.groups[g].empty()) continue;
            if (n == 2 && g != 0 && m_bNoRaft && GetSetting(tree, kSupportBond) < kBondKeepsSecondLayer) continue;
            w.converted[g] = 1;
            // Converting moves the nozzle to the end of each contour of two
            // or more points.
            for (const Contour* c : w.groups[g])
                if (c->size() >= 2) {
                    w.hasEnd = true;
                    w.end = c->back();
                }
        }
    }

    // Second pass over planned layer i: its scan layers from where the
    // nozzle starts, slowed down to the layer's least time, with their
    // pause, fan and raft marks.
    void MakeScanLayers(size_t i)
    {
        const int n = int(i) + 1;
        CLayer& layer = m_Dpu.m_PlanedLayers[i];
        ParamTree& tree = *m_Trees[i];
        PlannedLayerWork& w = m_Work[i];
        _Point2<long long> pos = w.start;
        std::vector<LayerPtr>& scanLayers = w.scanLayers;
        double sum = 0.0;
        for (size_t g = 0; g < w.groups.size(); ++g) {
            if (!w.converted[g]) continue;
            LayerPtr sl(new CScanLayer);
            sl->m_dHeight = float(m_Base.LayerHeight(layer.m_dHeight, tree, g == 0, n == 1));
            if (w.raftLayer) sl->m_nLayerFlag |= SCANLAYER_FLAG_SKIP_IN_JOB;
            sl->m_nMaterial = sl->m_nExtruder = w.single ? w.first : int(g);
            if (g < w.switchCodes.size()) sl->m_SwitchCodes = w.switchCodes[g];
            DPU::GetScriptCode(tree, kEnableLayerStartScript, kLayerStartScript, sl->m_LayerHeadCodes);
            DPU::GetScriptCode(tree, kEnableLayerEndScript, kLayerEndScript, sl->m_LayerTailCodes);
            DPU::ConvertToScanLayer(w.groups[g], *sl, tree, pos, n);
            sum += sl->m_dPrintTime;
            scanLayers.push_back(std::move(sl));
        }
        if (scanLayers.empty()) return;

        const double f = MinLayerTimeFactor(sum, GetSetting(tree, kMinLayerTime));
        if (f < 1.0) {
            const double slowest = GetSetting(tree, kSlowestSpeed);
            for (LayerPtr& sl : scanLayers)
                if (!(sl->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB)) SlowDownScanLayer(*sl, f, slowest);
        }
        if (GetSetting(tree, kLayerPause) != 0) scanLayers.front()->m_nLayerFlag |= SCANLAYER_FLAG_PAUSE;
        if (m_bCooling && n >= 3 && n <= 6) {
            auto& head = scanLayers.front()->m_LayerHeadCodes;
            head.insert(head.end(), m_FanOn.begin(), m_FanOn.end());
        }
        // A raft layer's time is estimated from its area and outline; the
        // estimate needs the raft values of its own raft layer.
        const bool raftScan = (scanLayers.front()->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB) != 0;
        w.raftError = raftScan && (scanLayers.size() != 1 || n > 4);
    }

    // Frees converted planned layer i, keeping what the stack's box reads of
    // it: a stand-in contour from the low to the high corner of its
    // contours' boxes. Raft layers stay: their times are estimated from
    // their contours.
    void DropLayer(size_t i)
    {
        if (m_Work[i].raftLayer) return;
        m_Work[i].groups.clear();
        CLayer& layer = m_Dpu.m_PlanedLayers[i];
        Contour corners;
        bool any = false;
        for (const Contour& c : layer.m_Contours) {
            const _BoundBox2& b = c.RefreshBoundBox(false);
            if (b.max.x < b.min.x) continue;
            if (!any) {
                corners.assign({b.min, b.max});
                any = true;
                continue;
            }
            corners[0].x = std::min(corners[0].x, b.min.x);
            corners[0].y = std::min(corners[0].y, b.min.y);
            corners[1].x = std::max(corners[1].x, b.max.x);
            corners[1].y = std::max(corners[1].y, b.max.y);
        }
        std::vector<Contour>().swap(layer.m_Contours);
        if (any) layer.m_Contours.push_back(std::move(corners));
    }

    // The dry run of the scan layers of the planned layers [from, to), each
    // scan layer a group of its own.
    void DryRun(size_t from, size_t to)
    {
        std::vector<std::vector<CScanLayer*>> groups;
        for (size_t i = from; i < to; ++i)
            for (const LayerPtr& sl : m_Work[i].scanLayers) groups.push_back({sl.get()});
        m_nScanCount += groups.size();
        m_Job.GenNCCodeofGroups(groups);
    }

    DPU& m_Dpu;
    PlannedLayerFeed* const m_pFeed;  // null: every planned layer is there
    const size_t m_nLayers;
    // With a feed, the planned layers that the task takes are freed once
    // their block is converted (DropLayer, on the workers).
    const bool m_bDropConverted;
    const std::map<int, double> m_EstBefore;
    const std::map<int, int> m_LastBefore;
    const std::shared_ptr<CPrintTask> m_pTask;
    CPrintTask& m_Task;
    TaskJobInfo& m_Info;
    PrintTaskParam& m_Param;
    std::vector<std::string> m_FanOn;  // the cooling fan's start script
    bool m_bCooling = false;
    bool m_bNoRaft = false;
    DPU::TaskBase m_Base;  // where the layers are placed
    tag_QMPrint m_Printer;
    CPrintJob m_Job;
    std::vector<ParamTree*> m_Trees;  // per planned layer
    std::vector<PlannedLayerWork> m_Work;
    _Point2<long long> m_CurPos{0, 0};  // where the layers converted so far leave the nozzle
    // Runs the passes of the conversion with a feed and several workers.
    std::unique_ptr<BlockWorkers> m_pBlockWorkers;
    size_t m_nScanCount = 0;  // scan layers dry-run
    bool m_bDeferred = false;  // the dry run's times are known once all is compiled
};

}  // namespace

int DPU::GenTaskByPlanedLayers(bool bGCode, const char* jobName, const char* userName)
{
    return GenTaskByPlanedLayers(bGCode, jobName, userName, nullptr);
}

int DPU::GenTaskByPlanedLayers(bool bGCode, const char* jobName, const char* userName, PlannedLayerFeed* feed)
{
    // The time estimate writes G-code text and compiles it back: both with a
    // decimal point whatever the process locale.
    CNumericLocale cLocale;
    // Layers of m_PlanedLayers; with a feed, known once the planning has
    // sized them (a planning that fails first leaves its code to the caller).
    size_t N = 0;
    if (!feed)
        N = m_PlanedLayers.size();
    else if (!feed->WaitSized(N))
        return feed->WaitEnd();
    if (N == 0) {
        if (feed) return feed->WaitEnd();
        std::cout << "GenTaskByPlanedLayers() Error:" << TASKGEN_ERR_NO_LAYERS << "   No planned layers!\n";
        return TASKGEN_ERR_NO_LAYERS;
    }
    if (!m_TaskData.empty()) {
        std::cout << "GenTaskByPlanedLayers() Error:" << TASKGEN_ERR_TASK_EXISTS << "   can't Gen print task again\n";
        return TASKGEN_ERR_TASK_EXISTS;
    }

    CTaskGenRun run(*this, feed, N);
    int rc = run.ReadSettings(jobName, userName);
    if (rc < 0) return run.Fail(rc);
    // The base needs the first planned layer, and over a raft the first
    // layer above it: past the raft's layers at most.
    size_t ready = N;
    if (feed) {
        const size_t raft = RaftLayerCount();
        ready = std::min(N, feed->WaitPlanned(std::min(N, raft + 1)));
        if (ready < 1) return run.Fail(feed->WaitEnd());
    }
    run.PlaceBase(ready);

    if (m_nThreadNum > 1 && !feed) PrepareLayerParamIndexes();
    if (!feed) {
        rc = run.ConvertAndDryRunAll();
        if (rc < 0) return run.Fail(rc);
    } else if (!run.ConvertAndDryRunFed(rc)) {
        return run.Fail(rc);
    }
    run.ResolveTimes();
    if (feed) {
        // The planning has ended: its purge layers are made and the box can be taken.
        rc = feed->WaitEnd();
        if (rc != 0) return run.Fail(rc);
        run.SetSize();
    }
    run.FillTask();
    rc = run.AddPurgeTowerAndHandOver(bGCode);
    return rc < 0 ? run.Fail(rc) : rc;
}

namespace {

// True when a line of a script may read the remaining time or the share
// done (as CPrintJob::UsesTimeInScripts sees it). The text holds every line
// of the script.
bool TextMayReadTimes(const std::string& text)
{
    return text.find('{') != std::string::npos &&
           (text.find("remain") != std::string::npos || text.find("percent") != std::string::npos);
}

// True when any script that task generation reads from the tree, for any
// material and whether switched on or not, may read the times: the print,
// fan, layer and path scripts and the nozzle switch lines. When false, no
// line of a task made with the tree reads them.
bool ScriptsMayReadTimes(const ParamTree& tree)
{
    const StrKey keys[] = {kPrintStartScript,   kPrintEndScript,    kStartCoolFanScript, kStopCoolFanScript,
                           kLayerStartScript,   kLayerEndScript,    kProfileScripts.start, kProfileScripts.end,
                           kInfillScripts.start, kInfillScripts.end, kSupportScripts.start, kSupportScripts.end,
                           kPathScripts.start,  kPathScripts.end,   kExtruderSwitch[0],  kExtruderSwitch[1],
                           kExtruderSwitch[2]};
    for (const StrKey& key : keys) {
        const ParamItem* item = FindSetting(tree, key);
        if (!item) {
            if (TextMayReadTimes(key.Info().strDefault)) return true;
            continue;
        }
        for (const std::string& v : item->strValues)
            if (TextMayReadTimes(v)) return true;
    }
    return false;
}

}  // namespace

int DPU::PlanAndGenTask(bool bGCode, const char* jobName, const char* userName, int* planRc)
{
    int planned = 0;
    auto inTurn = [&] {
        planned = PlanScanPath();
        if (planRc) *planRc = planned;
        return planned != 0 ? planned : GenTaskByPlanedLayers(bGCode, jobName, userName);
    };
    // The task is made beside the planning only where its dry run can be
    // compiled apart from the writing (several workers, no script reading
    // the times) and nothing refuses it before it starts.
    if (m_nThreadNum <= 1 || !m_PathLayers || !m_TaskData.empty()) return inTurn();
    // The trees' name indexes are built before two threads read them.
    PrepareLayerParamIndexes();
    if (ScriptsMayReadTimes(m_GeneralParams)) return inTurn();
    for (const auto& hp : m_LayerPathParams)
        if (ScriptsMayReadTimes(hp.second)) return inTurn();

    // The task is made on a thread of its own while this one plans (the
    // planned layers are then allocated where the planning has always
    // made them, and the writing that follows reuses their storage).
    PlannedLayerFeed feed;
    int made = 0;
    std::thread task;
    try {
        task = std::thread([&] {
            try {
                made = GenTaskByPlanedLayers(bGCode, jobName, userName, &feed);
            } catch (...) {
                std::cout << "GenTaskByPlanedLayers() Error: out of memory\n";
                made = DPU_ERR_WORKER;
            }
        });
    } catch (const std::system_error&) {
        return inTurn();
    }
    try {
        planned = PlanScanPathInto(*this, &feed);
    } catch (...) {
        // The task's thread waits for the layers: it is told that none come.
        feed.End(DPU_ERR_WORKER);
        task.join();
        throw;
    }
    task.join();
    // A refused task leaves the stack's box to be taken, as the planning
    // takes it.
    if (planned == 0 && made < 0) m_PlanedLayers.GetBoundBox(false);
    if (planRc) *planRc = planned;
    return planned != 0 ? planned : made;
}

int DPU::AddAuxi2Task(CPrintTask& task, CLayers& purgeLayers)
{
    if (m_LayerPathParams.empty()) return TASKGEN_OK;
    ParamTree& tree = m_LayerPathParams.begin()->second;
    PurgeSetup s;
    if (!PreparePurge(tree, purgeLayers, s)) return TASKGEN_OK;
    ORV_ASSERT(task.m_AuxiModel.m_LayerList.empty());

    std::vector<Contour> part, support;
    SplitPurgeContours(purgeLayers.front(), s, part, support);
    if (!HasFirstPoint(part) || !HasFirstPoint(support)) {
        std::cout << "AddAuxi2Task() Error:" << TASKGEN_ERR_PURGE
                  << "   None part or support path in auxi task model\n";
        return TASKGEN_ERR_PURGE;
    }
    const float height = float(m_LayerPathParams.begin()->first);
    LayerPtr l0 = MakePurgeLayer(part, s.partExt, height, tree, s, 0);
    LayerPtr l1 = MakePurgeLayer(support, s.otherExt, height, tree, s, 0);
    if (!l0 || !l1) {
        std::cout << "AddAuxi2Task() Error:" << TASKGEN_ERR_PURGE << "   The purge tower gives no path\n";
        return TASKGEN_ERR_PURGE;
    }
    task.m_AuxiModel.m_LayerList.push_back(l0.release());
    task.m_AuxiModel.m_LayerList.push_back(l1.release());

    // Time of one nozzle change with its purge, measured on a dry run.
    tag_QMPrint printer;
    const int rc = SimulatePrintInfo(printer, tree);
    if (rc < 0) return rc;
    CPrintJob job;
    job.BeginSimuTask(&task, &printer);
    for (int i = 0; i < 5; ++i) {
        job.SwitchNozzle(0, 1, nullptr, 0);
        if (i < 4) job.m_JobInfo.dPrintTime = 0.0f;
    }
    job.SwitchNozzle(1, 0, nullptr, 0);
    const double H = double(job.m_JobInfo.dPrintTime) * 0.5 + 1.0;

    const int M = SmallestLastLayer(m_ExtruderLastLayer);
    int count = 0;
    int prev = -1;
    for (CScanLayer* l : task.m_ScanModel.m_LayerList) {
        const int num = l->LayerIndex();
        if (num > M) break;
        if (num == prev) continue;
        prev = num;
        l->m_dPrintTime += float(H);
        m_EstTimeMap[num] += H;
        ++count;
    }
    task.m_TaskInfo.dPrintTime += float(H * count);
    return TASKGEN_OK;
}

int DPU::AddAuxi2Task_V2(CPrintTask& task, CLayers& purgeLayers, const TaskBase& base)
{
    PurgeSetup s;
    if (!PreparePurge(m_GeneralParams, purgeLayers, s)) return TASKGEN_OK;
    ORV_ASSERT(task.m_AuxiModel.m_LayerList.empty());

    const double z = task.m_TaskParam.dModelBaseZ;
    const int M = SmallestLastLayer(m_ExtruderLastLayer);
    std::list<CScanLayer*>& mainLayers = task.m_ScanModel.m_LayerList;
    auto cursor = mainLayers.begin();
    int n = 0;
    for (const CLayer& layer : purgeLayers) {
        ++n;
        auto treeIt = m_LayerPathParams.find(layer.m_dHeight);
        if (treeIt == m_LayerPathParams.end()) {
            std::cout << "AddAuxi2Task_V2() Error:" << TASKGEN_ERR_LAYER_PARAMS
                      << "   A purge-tower layer has no settings!\n";
            return TASKGEN_ERR_LAYER_PARAMS;
        }
        std::vector<Contour> part, support;
        SplitPurgeContours(layer, s, part, support);
        if (!HasFirstPoint(part) || !HasFirstPoint(support)) break;
        const float height = float(base.Over(layer.m_dHeight, z));
        LayerPtr l0 = MakePurgeLayer(part, s.partExt, height, treeIt->second, s, n);
        LayerPtr l1 = MakePurgeLayer(support, s.otherExt, height, treeIt->second, s, n);
        if (!l0 || !l1) {
            std::cout << "AddAuxi2Task_V2() Error:" << TASKGEN_ERR_PURGE << "   The purge tower gives no path\n";
            return TASKGEN_ERR_PURGE;
        }
        const float t = l0->m_dPrintTime + l1->m_dPrintTime;
        while (cursor != mainLayers.end() && (*cursor)->LayerIndex() < n) ++cursor;
        if (cursor != mainLayers.end()) (*cursor)->m_dPrintTime += t;
        task.m_TaskInfo.dPrintTime += t;
        task.m_AuxiModel.m_LayerList.push_back(l0.release());
        task.m_AuxiModel.m_LayerList.push_back(l1.release());
        if (n > M) break;
    }
    return TASKGEN_OK;
}
