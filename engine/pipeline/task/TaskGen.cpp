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
// Contour flag of raft contours.
constexpr int kRaftContourFlag = 0x8;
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
    // A refused generation leaves the engine's maps as they were.
    const std::map<int, double> estBefore = m_EstTimeMap;
    const std::map<int, int> lastBefore = m_ExtruderLastLayer;
    auto fail = [&](int rc) {
        m_EstTimeMap = estBefore;
        m_ExtruderLastLayer = lastBefore;
        return rc;
    };

    auto taskPtr = std::make_shared<CPrintTask>();
    CPrintTask& task = *taskPtr;
    ORV_ASSERT(task.m_ScanModel.m_LayerList.empty());
    ParamTree& tree = m_GeneralParams;
    TaskJobInfo& info = task.m_TaskInfo;
    PrintTaskParam& param = task.m_TaskParam;

    int rc = SetTaskInfo(info, jobName, userName, tree);
    if (rc < 0) return fail(rc);
    rc = SetTaskPrintParam(param, info, tree);
    if (rc < 0) return fail(rc);

    std::vector<std::string> startCodes, endCodes, fanOn, fanOff;
    GetScriptCode(tree, kEnablePrintStartScript, kPrintStartScript, startCodes);
    GetScriptCode(tree, kEnablePrintEndScript, kPrintEndScript, endCodes);
    GetScriptCode(tree, kStartCoolFanScript, fanOn);
    GetScriptCode(tree, kStopCoolFanScript, fanOff);
    const bool cooling = GetSetting(tree, kPrintCooling) != 0;
    startCodes.insert(startCodes.end(), fanOff.begin(), fanOff.end());
    endCodes.insert(endCodes.begin(), fanOff.begin(), fanOff.end());
    task.m_ScanModel.m_StartCodes = startCodes;
    task.m_ScanModel.m_EndCodes = endCodes;

    tag_QMPrint printer;
    rc = SimulatePrintInfo(printer, tree);
    if (rc < 0) return fail(rc);
    CPrintJob job;
    job.BeginSimuTask(&task, &printer);

    // The stack's box; with a feed it is taken once every layer is planned
    // (nothing reads it before).
    auto setSize = [&] {
        const _BoundBox3 box = m_PlanedLayers.GetBoundBox(false);
        info.dSizeX[0] = float(box.min.x);
        info.dSizeX[1] = float(box.max.x);
        info.dSizeY[0] = float(box.min.y);
        info.dSizeY[1] = float(box.max.y);
        info.dSizeZ[0] = float(box.min.z);
        info.dSizeZ[1] = float(box.max.z);
    };
    if (!feed) setSize();
    info.nLayerNum = int32_t(N);

    const bool noRaft = (info.nPrintMode & PRINTMODE_NO_RAFT) != 0;
    const bool twoMaterial = (info.nPrintMode & PRINTMODE_TWO_MATERIAL) != 0;
    if (feed && feed->WaitPlanned(1) < 1) return fail(feed->WaitEnd());
    double z = m_PlanedLayers.front().m_dHeight;
    if (noRaft) {
        ORV_ASSERT(!info.NozzleOffset.empty());
        if (!twoMaterial) z += info.NozzleOffset[0].z;
        z = GetBondUP(tree) + z + (double(param.dRaftThick) - double(info.dLayerThick));
    }
    param.dModelBaseZ = float(z);

    // Every planned layer becomes its scan layers on its own, on the
    // workers; only where each starts (the nozzle position the previous
    // layers leave) and the dry-run times follow the layer order.
    std::vector<ParamTree*> trees(N);
    if (m_nThreadNum > 1 && !feed) PrepareLayerParamIndexes();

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
    std::vector<PlannedLayerWork> work(N);
    _Point2<long long> curPos{0, 0};
    // With a feed, the planned layers that the task takes are freed once
    // their block is converted (on the workers); each keeps what the
    // stack's box reads of it: a stand-in contour from the low to the high
    // corner of its contours' boxes. Raft layers stay: their times are
    // estimated from their contours.
    const bool dropConverted = feed && m_bTaskTakesPlanedLayers;
    auto dropLayer = [&](size_t i) {
        if (work[i].raftLayer) return;
        work[i].groups.clear();
        CLayer& layer = m_PlanedLayers[i];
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
    };
    // Runs the passes of the conversion: on workers kept for all blocks
    // when there are many (with a feed), else on the engine's workers.
    std::unique_ptr<BlockWorkers> blockWorkers;
    // Converts the planned layers [from, to) on the workers: 0, or the code
    // of a refusal (printed).
    auto convert = [&](size_t from, size_t to) {
        auto forEach = [&](const std::function<void(size_t)>& fn) {
            return blockWorkers ? blockWorkers->Run(to - from, fn) : RunIndexed(to - from, fn);
        };
        for (size_t i = from; i < to; ++i) {
            auto treeIt = m_LayerPathParams.find(m_PlanedLayers[i].m_dHeight);
            if (treeIt == m_LayerPathParams.end()) {
                std::cout << "GenTaskByPlanedLayers() Error:" << TASKGEN_ERR_LAYER_PARAMS
                          << "   A planned layer has no settings!\n";
                return int(TASKGEN_ERR_LAYER_PARAMS);
            }
            trees[i] = &treeIt->second;
        }
        int rc2 = forEach([&](size_t k) {
            const size_t i = from + k;
            const int n = int(i) + 1;
            CLayer& layer = m_PlanedLayers[i];
            ParamTree& tree2 = *trees[i];
            PlannedLayerWork& w = work[i];
            SelectedExtuder(tree2, w.single, w.first);
            GetExtruderSwitchCode(tree2, w.switchCodes);
            DevideLayerAccordID(layer, w.groups, tree2);
            w.raftLayer = !layer.m_Contours.empty() && (layer.m_Contours.front().m_nContourFlag & kRaftContourFlag);
            w.converted.assign(w.groups.size(), 0);
            for (size_t g = 0; g < w.groups.size(); ++g) {
                if (w.groups[g].empty()) continue;
                if (n == 2 && g != 0 && noRaft && GetSetting(tree2, kSupportBond) < kBondKeepsSecondLayer) continue;
                w.converted[g] = 1;
                // Converting moves the nozzle to the end of each contour of two
                // or more points.
                for (const Contour* c : w.groups[g])
                    if (c->size() >= 2) {
                        w.hasEnd = true;
                        w.end = c->back();
                    }
            }
        });
        if (rc2 < 0) return rc2;
        for (size_t i = from; i < to; ++i) {
            PlannedLayerWork& w = work[i];
            w.start = curPos;
            if (w.hasEnd) curPos = w.end;
        }
        rc2 = forEach([&](size_t k) {
            const size_t i = from + k;
            const int n = int(i) + 1;
            CLayer& layer = m_PlanedLayers[i];
            ParamTree& tree2 = *trees[i];
            PlannedLayerWork& w = work[i];
            _Point2<long long> pos = w.start;
            std::vector<LayerPtr>& scanLayers = w.scanLayers;
            double sum = 0.0;
            for (size_t g = 0; g < w.groups.size(); ++g) {
                if (!w.converted[g]) continue;
                LayerPtr sl(new CScanLayer);
                double h = layer.m_dHeight - z;
                if (g == 0 || (n == 1 && noRaft)) h += GetBondUP(tree2);
                sl->m_dHeight = float(h);
                if (w.raftLayer) sl->m_nLayerFlag |= SCANLAYER_FLAG_SKIP_IN_JOB;
                sl->m_nMaterial = sl->m_nExtruder = w.single ? w.first : int(g);
                if (g < w.switchCodes.size()) sl->m_SwitchCodes = w.switchCodes[g];
                GetScriptCode(tree2, kEnableLayerStartScript, kLayerStartScript, sl->m_LayerHeadCodes);
                GetScriptCode(tree2, kEnableLayerEndScript, kLayerEndScript, sl->m_LayerTailCodes);
                ConvertToScanLayer(w.groups[g], *sl, tree2, pos, n);
                sum += sl->m_dPrintTime;
                scanLayers.push_back(std::move(sl));
            }
            if (scanLayers.empty()) return;

            const double f = MinLayerTimeFactor(sum, GetSetting(tree2, kMinLayerTime));
            if (f < 1.0) {
                const double slowest = GetSetting(tree2, kSlowestSpeed);
                for (LayerPtr& sl : scanLayers)
                    if (!(sl->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB)) SlowDownScanLayer(*sl, f, slowest);
            }
            if (GetSetting(tree2, kLayerPause) != 0) scanLayers.front()->m_nLayerFlag |= SCANLAYER_FLAG_PAUSE;
            if (cooling && n >= 3 && n <= 6) {
                auto& head = scanLayers.front()->m_LayerHeadCodes;
                head.insert(head.end(), fanOn.begin(), fanOn.end());
            }
            // A raft layer's time is estimated from its area and outline; the
            // estimate needs the raft values of its own raft layer.
            const bool raftScan = (scanLayers.front()->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB) != 0;
            w.raftError = raftScan && (scanLayers.size() != 1 || n > 4);
        });
        if (rc2 < 0) return rc2;
        for (size_t i = from; i < to; ++i) {
            if (!work[i].raftError) continue;
            std::cout << "GenTaskByPlanedLayers() Error:" << TASKGEN_ERR_RAFT_LAYER
                      << "   A raft layer is above the fourth layer or printed by several extruders!\n";
            return int(TASKGEN_ERR_RAFT_LAYER);
        }
        // A block refused keeps its planned layers.
        if (dropConverted) return forEach([&](size_t k) { dropLayer(from + k); });
        return 0;
    };

    // The dry run in layer order, each scan layer a group of its own. With
    // several workers, when no script reads the times, the groups' text is
    // made in blocks on them and its chunks are compiled on them; the times
    // are then known once all is compiled.
    size_t scanCount = 0;
    auto dryRun = [&](size_t from, size_t to) {
        std::vector<std::vector<CScanLayer*>> groups;
        for (size_t i = from; i < to; ++i)
            for (const LayerPtr& sl : work[i].scanLayers) groups.push_back({sl.get()});
        scanCount += groups.size();
        job.GenNCCodeofGroups(groups);
    };
    job.m_bKeepGroupTimes = true;
    bool deferred = false;
    if (!feed) {
        rc = convert(0, N);
        if (rc < 0) return fail(rc);
        std::list<CScanLayer*> all;
        for (const PlannedLayerWork& w : work)
            for (const LayerPtr& sl : w.scanLayers) all.push_back(sl.get());
        job.m_GroupTimes.reserve(all.size());
        deferred = m_nThreadNum > 1 && !job.UsesTimeInScripts(all);
        if (deferred) {
            job.m_nCompileThreads = m_nThreadNum;
            job.DeferTimes(true);
        }
        dryRun(0, N);
    } else {
        // The caller made sure that no script reads the times. The layers
        // are converted (on the workers) from a thread of their own in
        // blocks as the planning hands them over, and dry-run here in
        // blocks as they are converted: at least kFeedBlock layers (the
        // rest at the end), or all that are ready when more.
        constexpr size_t kFeedBlock = 16;
        PlannedLayerFeed converted;
        converted.Sized(N);
        auto convertAll = [&] {
            int crc = 0;
            try {
                if (m_nThreadNum > 1) blockWorkers.reset(new BlockWorkers(m_nThreadNum));
                for (size_t done = 0; done < N;) {
                    const size_t ready = std::min(N, feed->WaitPlanned(std::min(N, done + kFeedBlock)));
                    if (ready <= done) {
                        crc = feed->WaitEnd();
                        break;
                    }
                    crc = convert(done, ready);
                    if (crc < 0) break;
                    converted.Planned(ready);
                    done = ready;
                }
            } catch (...) {
                std::cout << "GenTaskByPlanedLayers() Error: out of memory while converting the layers\n";
                crc = DPU_ERR_WORKER;
            }
            blockWorkers.reset();
            converted.End(crc);
        };
        std::thread converter;
        try {
            converter = std::thread(convertAll);
        } catch (const std::system_error&) {
            convertAll();
        }
        // The converting thread uses this frame: it ends before this call does.
        struct Joiner {
            std::thread& t;
            ~Joiner() {
                if (t.joinable()) t.join();
            }
        } joiner{converter};
        deferred = true;
        job.m_nCompileThreads = m_nThreadNum;
        job.DeferTimes(true);
        for (size_t done = 0; done < N;) {
            const size_t ready = std::min(N, converted.WaitPlanned(std::min(N, done + kFeedBlock)));
            if (ready <= done) {
                job.DeferTimes(false);
                return fail(converted.WaitEnd());
            }
            dryRun(done, ready);
            done = ready;
        }
        if (converter.joinable()) converter.join();
    }
    if (deferred) {
        job.ResolveDeferred();
        job.DeferTimes(false);
    }
    ORV_ASSERT(job.m_GroupTimes.size() == scanCount);
    if (feed) {
        // The planning has ended: its purge layers are made and the box can be taken.
        rc = feed->WaitEnd();
        if (rc != 0) return fail(rc);
        setSize();
    }

    size_t k = 0;
    for (size_t i = 0; i < N; ++i) {
        const int n = int(i) + 1;
        for (LayerPtr& sl : work[i].scanLayers) {
            sl->m_dPrintTime = float(job.m_GroupTimes[k++]);
            if (sl->m_nLayerFlag & SCANLAYER_FLAG_SKIP_IN_JOB) {
                const size_t r = size_t(n - 1);
                double A = 0.0, L = 0.0;
                for (Contour& c : m_PlanedLayers[i].m_Contours) {
                    A += c.GetArea_Double(true);
                    L += double(c.Len()) * 0.001;
                }
                sl->m_dPrintTime = float((A / (param.nRaftSpace[r] * double(param.dRaftWidth)) + 2 * L) /
                                         double(param.dRaftSpeed[r]) * 1.2);
            }
            CScanLayer* raw = sl.release();
            InsertScanLayer2Task(task, raw, n);
            m_EstTimeMap[n] += raw->m_dPrintTime;
            m_ExtruderLastLayer[raw->m_nExtruder] = n;
        }
    }

    if (!task.m_ScanModel.m_LayerList.empty()) task.m_ScanModel.m_LayerList.front()->m_dPrintTime += kStartSeconds;
    info.dPrintTime += kStartSeconds;

    const int modelID = GetSetting(tree, kModelID);
    rc = (IsBrannowSystem(modelID) || bGCode) ? AddAuxi2Task_V2(task, m_PlanedPurgeLayers)
                                             : AddAuxi2Task(task, m_PlanedPurgeLayers);
    if (rc < 0) return fail(rc);
    m_PlanedPurgeLayers.clear();

    m_TaskData[TASK_SLICE_RESULT] = taskPtr;
    SetTaskInfo(info);
    return TASKGEN_OK;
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

int DPU::AddAuxi2Task_V2(CPrintTask& task, CLayers& purgeLayers)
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
        const float height = float(layer.m_dHeight - z);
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
