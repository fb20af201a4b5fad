// The build pipeline: the versioned step table, the reset of the layer sets,
// the slicing threads, the per-layer workers, merging into "Scan Path" and
// finishing the layers.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "pipeline/dpu.h"
#include "pipeline/task/PathPlan.h"
#include "pipeline/layers/unprinted.h"
#include "base/orvassert.h"
#include "base/workers.h"
#include "settings/setting_keys.h"
#include "slice/slicer.h"

namespace {

void PrintError(const char* func, int code, const char* text)
{
    std::cout << func << "() Error:" << code << "   " << text << '\n';
}

// The count of started threads that have not finished yet; the starting
// thread waits until it reaches zero. A finishing thread counts itself out
// under the lock, so the waiter (and this object on its stack) outlives the
// last touch of it.
class ThreadCounter {
public:
    void Add()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_nCount;
    }
    void Done()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (--m_nCount == 0) m_Zero.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Zero.wait(lock, [this] { return m_nCount == 0; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Zero;
    int m_nCount = 0;
};

// Starts a detached thread running fn; false when the platform refuses.
template <class Fn>
bool StartDetached(Fn fn)
{
    try {
        std::thread(std::move(fn)).detach();
        return true;
    } catch (const std::system_error& e) {
        std::cout << "Can't start a thread: " << e.what() << '\n';
        return false;
    }
}

// Runs fn, turning what the polygon library or the allocator throws (numbers
// beyond the library's range, memory exhausted) into DPU_ERR_WORKER with a
// line naming the failure.
template <class Fn>
int Guarded(const char* where, Fn fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        PrintError(where, DPU_ERR_WORKER, "Out of memory!");
    } catch (const std::exception& e) {
        PrintError(where, DPU_ERR_WORKER, e.what());
    } catch (...) {
        PrintError(where, DPU_ERR_WORKER, "Unknown exception!");
    }
    return DPU_ERR_WORKER;
}

}  // namespace

bool DPU::StepKeepsLayerSets(StepFunc fn) const
{
    if (fn == &DPU::StartFunc || fn == &DPU::EmptyFunc || fn == &DPU::EndFunc ||
        fn == &DPU::FindLevelAndSupportSurface || fn == &DPU::GenLevelMesh || fn == &DPU::GenSupport_V2)
        return true;
    if (!m_nSupportEnable && (fn == &DPU::CalSupport || fn == &DPU::CalSupport_V3)) return true;
    return RaftLayerCount() == 0 && fn == &DPU::CalRaft;
}

int DPU::RunStep(StepFunc fn)
{
    const bool keeps = StepKeepsLayerSets(fn);
    const int r = Guarded("BuildModelPath", [&] { return (this->*fn)(); });
    if (keeps) return r;
    // The layers a step made keep no spare room: the sets stay until the
    // model is built again. Layers are trimmed on the workers, in runs of a
    // set's consecutive layers.
    constexpr size_t kRun = 64;
    std::vector<std::pair<CLayers*, size_t>> runs;
    for (auto& set : m_LayerData)
        for (size_t i = 0; i < set.second.size(); i += kRun) runs.emplace_back(&set.second, i);
    const int shrunk = RunIndexed(runs.size(), [&](size_t k) {
        CLayers& set = *runs[k].first;
        const size_t end = std::min(set.size(), runs[k].second + kRun);
        for (size_t i = runs[k].second; i < end; ++i) set[i].ShrinkToFit();
    });
    return r < 0 ? r : shrunk < 0 ? shrunk : r;
}

int DPU::BuildModelPath(AlgorithmVer ver, BuildStep last, uint32_t skip)
{
    if (m_AlgVer == ALGVER_NONE) {
        m_AlgVer = ver;
    } else if (ver != m_AlgVer) {
        PrintError("BuildModelPath", DPU_ERR_ALGVER, "algorithms are different");
        return DPU_ERR_ALGVER;
    }
    m_nLastStep = last;

    if (m_nInitError < 0) {
        PrintError("BuildModelPath", m_nInitError, "The settings or the model were refused!");
        return m_nInitError;
    }
    if (!m_Mesh || m_LayerPathParams.empty() || m_PrintParams.m_Root.empty()) {
        PrintError("BuildModelPath", DPU_ERR_NOT_SET, "The parameters or entities are not set!");
        return DPU_ERR_NOT_SET;
    }

    std::vector<StepFunc> buildFuncVec;
    switch (ver) {
    case ALGVER_1:
        buildFuncVec = {&DPU::StartFunc, &DPU::ResetLayerData, &DPU::FindLevelAndSupportSurface,
                        &DPU::EmptyFunc, &DPU::Slice,        &DPU::CalProfile,
                        &DPU::CalHatch,  &DPU::CalSupport,   &DPU::MergeResult,
                        &DPU::CalRaft,   &DPU::DealResult,   &DPU::EndFunc};
        break;
    case ALGVER_2:
    case ALGVER_3:
        buildFuncVec = {&DPU::StartFunc, &DPU::ResetLayerData, &DPU::GenLevelMesh,
                        &DPU::GenSupport_V2, &DPU::Slice_V2, &DPU::CalProfile,
                        &DPU::CalHatch,
                        ver == ALGVER_3 ? &DPU::CalSupport_V3 : &DPU::CalSupport,
                        &DPU::MergeResult, &DPU::CalRaft,    &DPU::DealResult,
                        &DPU::EndFunc};
        break;
    default:
        ORV_ASSERT(0 && "Error of Algorithm");
    }

    // The model's slice may run beside the level step's slab extrusion when
    // both steps run in this call and the support design between them is
    // off (it reads the facets' marks the slice writes); the level step
    // decides the rest (see GenTopBtmMesh).
    auto runs = [&](BuildStep s) {
        const uint32_t bit = 1u << int(s);
        return int(s) <= int(m_nLastStep) && !(skip & bit) && !(m_FinishedSteps & bit);
    };
    m_bMaySliceBeside = ver != ALGVER_1 && m_nThreadNum > 1 && !m_nSupportEnable && m_nLevelEnable &&
                        runs(BS_LevelSurface) && runs(BS_Slice);
    if (runs(BS_LevelSurface)) m_SliceBeside.used = false;

    int result = 0;
    for (int i = 0; i <= int(m_nLastStep); ++i) {
        ORV_ASSERT(size_t(i) < buildFuncVec.size());
        const uint32_t bit = 1u << i;
        if ((skip & bit) || (m_FinishedSteps & bit)) continue;
        result = RunStep(buildFuncVec[size_t(i)]);
        m_FinishedSteps |= bit;
        if (result < 0) {
            m_bMaySliceBeside = false;
            JoinSliceBeside(false);
            ReverseSubtractMeshes(false);
            return result;
        }
        m_Progress.m_dProgress = double(i + 1) / double(int(m_nLastStep) + 1);
        if (m_Progress.m_pProgress) {
            m_Progress.m_pProgress->store(
                m_Progress.m_dProgressStart +
                m_Progress.m_dProgress * (m_Progress.m_dProgressEnd - m_Progress.m_dProgressStart));
        }
        if (m_Progress.IsCancelled()) {
            m_bMaySliceBeside = false;
            JoinSliceBeside(false);
            ReverseSubtractMeshes(false);
            return DPU_ERR_CANCELLED;
        }
    }
    m_bMaySliceBeside = false;
    JoinSliceBeside(false);
    return result;
}

bool DPU::IsRunStep(BuildStep step) const
{
    const uint32_t bit = 1u << int(step);
    return int(step) <= int(m_nLastStep) && !(m_FinishedSteps & bit) && !(m_SkipSteps & bit);
}

int DPU::StartFunc()
{
    return 0;
}

int DPU::EndFunc()
{
    return 0;
}

int DPU::EmptyFunc()
{
    return 0;
}

int DPU::ResetLayerData()
{
    // The sets of the last build are freed, and the new ones filled, on the
    // workers, a set at a time.
    std::map<std::string, CLayers> old;
    old.swap(m_LayerData);
    // Every set gets one layer per layer height, at that height, before any
    // step or thread writes, so no step grows a shared array and element n
    // of every set belongs to the n-th height.
    for (const std::string& name : s_ModelLayerSets) m_LayerData.emplace(name, CLayers());
    for (int t : s_AdditionTypes)
        for (const std::string& base : s_AdditionLayerSets)
            m_LayerData.emplace(AdditionLayers(base, t), CLayers());
    std::vector<double> heights;
    heights.reserve(m_LayerPathParams.size());
    for (const auto& hp : m_LayerPathParams) heights.push_back(hp.first);
    // Written by the shell step, a layer by its worker.
    m_UnprintedArea.assign(heights.size(), 0.0);
    m_UnprintedApart.assign(heights.size(), 0);
    m_UnprintedParts.assign(heights.size(), ClipperLib::Paths());
    std::vector<CLayers*> sets;
    for (auto& set : m_LayerData) sets.push_back(&set.second);
    for (auto& set : old) sets.push_back(&set.second);
    const size_t fresh = m_LayerData.size();
    const int r = RunIndexed(sets.size(), [&](size_t k) {
        CLayers& set = *sets[k];
        if (k >= fresh) {
            CLayers().swap(set);
            return;
        }
        set.resize(heights.size());
        for (size_t i = 0; i < heights.size(); ++i) set[i].m_dHeight = heights[i];
    });
    ReverseSubtractMeshes(true);
    return r;
}

int DPU::RunSliceThreads(const std::vector<StepFunc>& bodies, const char* caller)
{
    ThreadCounter counter;
    std::atomic<int> failed{0};
    bool ok = true;
    for (StepFunc body : bodies) {
        counter.Add();
        DPU* self = this;
        ThreadCounter* pc = &counter;
        std::atomic<int>* pf = &failed;
        if (!StartDetached([self, body, pc, pf, caller]() {
                if (Guarded(caller, [&] { return (self->*body)(); }) == DPU_ERR_WORKER)
                    pf->store(1);
                pc->Done();
            })) {
            counter.Done();
            ok = false;
            break;
        }
    }
    counter.Wait();
    if (!ok) {
        PrintError(caller, DPU_ERR_THREAD, "Can't start a slicing thread!");
        return DPU_ERR_THREAD;
    }
    return failed.load() ? DPU_ERR_WORKER : 0;
}

int DPU::Slice()
{
    return RunSliceThreads({&DPU::SliceModel, &DPU::SliceLevelModel, &DPU::SliceSupportModel},
                           "Slice");
}

int DPU::Slice_V2()
{
    std::vector<StepFunc> bodies = {&DPU::SliceLevelModel_V2,  &DPU::SliceSupportModel_V2,
                                    &DPU::SliceSubModel,       &DPU::SliceAdditionModels,
                                    &DPU::SliceAdditionLevelModel_V2};
    const bool beside = m_SliceBeside.thread.joinable();
    if (!beside) bodies.insert(bodies.begin(), &DPU::SliceModel);
    int r = RunSliceThreads(bodies, "Slice_V2");
    if (beside) {
        const int s = JoinSliceBeside(true);
        if (r >= 0 && s < 0) r = s;
    }
    m_LevelMeshes.clear();
    return r < 0 ? r : 1;
}

void DPU::StartSliceBeside()
{
    if (m_SliceBeside.thread.joinable()) return;
    m_SliceBeside.result = 0;
    try {
        m_SliceBeside.thread = std::thread([this] {
            m_SliceBeside.result =
                Guarded("Slice_V2", [&] { return SliceModelInto(m_SliceBeside.layers); });
        });
        m_SliceBeside.used = true;
    } catch (const std::system_error&) {
        // the slice step slices the model itself
    }
}

int DPU::JoinSliceBeside(bool keep)
{
    if (!m_SliceBeside.thread.joinable()) return 0;
    m_SliceBeside.thread.join();
    const int r = m_SliceBeside.result;
    if (keep && r >= 0) LayerSet(LMN_Sliced).swap(m_SliceBeside.layers);
    CLayers().swap(m_SliceBeside.layers);
    return r;
}

int DPU::SliceModel()
{
    return SliceModelInto(LayerSet(LMN_Sliced));
}

int DPU::SliceModelInto(CLayers& out)
{
    CSlicer slicer({m_dChordError, m_dChordError, 0.0});
    slicer.m_dMaxGap = m_dProfileGap;
    slicer.m_nThreads = m_nThreadNum;
    slicer.m_SliceMeshes.push_back(m_Mesh);
    for (SubModel& sm : m_SubModels)
        if (sm.subType == SMT_Union || sm.subType == SMT_Subtract)
            slicer.m_SliceMeshes.push_back(&sm.mesh);
    for (const auto& hp : m_LayerPathParams) slicer.m_SliceHeights.insert(hp.first);
    slicer.ExecSlice();
    out.swap(slicer.m_SliceLayers);
    return 0;
}

int DPU::MachineWorkerCount()
{
    return ProcessWorkerCount();
}

int DPU::RunIndexed(size_t count, const std::function<void(size_t)>& fn)
{
    const size_t W = std::min(size_t(m_nThreadNum > 1 ? m_nThreadNum : 1), count);
    // Set when a call threw; every worker stops before its next index.
    std::atomic<int> failed{0};
    std::atomic<size_t> next{0};
    auto run = [&next, count, &fn, &failed]() {
        const int r = Guarded("RunIndexed", [&] {
            for (size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) fn(i);
            return 0;
        });
        if (r == DPU_ERR_WORKER) failed.store(1);
    };
    if (W <= 1) {
        run();
        return failed.load() ? DPU_ERR_WORKER : 0;
    }
    ThreadCounter counter;
    for (size_t k = 1; k < W; ++k) {
        counter.Add();
        ThreadCounter* pc = &counter;
        if (!StartDetached([run, pc]() {
                run();
                pc->Done();
            })) {
            counter.Done();
            break;
        }
    }
    // The calling thread takes its share too; it waits for every worker
    // even when its own call threw, since they use this frame.
    run();
    counter.Wait();
    return failed.load() ? DPU_ERR_WORKER : 0;
}

void DPU::PrepareLayerParamIndexes() const
{
    for (const auto& hp : m_LayerPathParams) FindSetting(hp.second, kLayerThick);
}

int DPU::Thread_LayerFunc(LayerFunc fn)
{
    const uint64_t W = uint64_t(m_nThreadNum > 0 ? m_nThreadNum : 0);
    const uint64_t N = m_LayerData[LMN_Sliced].size();
    if (W > 1) PrepareLayerParamIndexes();
    ThreadCounter counter;
    // Set by a worker whose layer failed; the others stop at their next layer.
    std::atomic<int> failed{0};
    // Layers differ much in cost (support layers near the platform, solid
    // layers), so each worker takes the next layer nobody has taken yet.
    std::atomic<uint64_t> next{0};
    bool ok = true;
    for (uint64_t k = 0; k < W; ++k) {
        counter.Add();
        DPU* self = this;
        ThreadCounter* pc = &counter;
        std::atomic<int>* pf = &failed;
        std::atomic<uint64_t>* pn = &next;
        if (!StartDetached([self, fn, N, pc, pf, pn]() {
                for (uint64_t n; (n = pn->fetch_add(1)) < N;) {
                    if (self->m_Progress.IsCancelled() || pf->load()) break;
                    if (Guarded("Thread_LayerFunc", [&] { return (self->*fn)(n); }) == DPU_ERR_WORKER)
                        pf->store(1);
                }
                pc->Done();
            })) {
            counter.Done();
            ok = false;
            break;
        }
    }
    counter.Wait();
    if (!ok) {
        PrintError("Thread_LayerFunc", DPU_ERR_THREAD, "Can't start a layer worker!");
        return DPU_ERR_THREAD;
    }
    if (failed.load()) return DPU_ERR_WORKER;
    return 0;
}

int DPU::CalProfile()
{
    const int r = Thread_LayerFunc(&DPU::CalProfileAt);
    return r < 0 ? r : 0;
}

int DPU::CalHatch()
{
    const int r = Thread_LayerFunc(&DPU::CalHatchAt);
    return r < 0 ? r : 0;
}

int DPU::CalSupport()
{
    if (!m_nSupportEnable) return 0;
    int r = Thread_LayerFunc(&DPU::CalDensitySupportAt);
    if (r < 0) return r;
    CalAllSupportRegion();
    r = Thread_LayerFunc(&DPU::FillSupportAt);
    return r < 0 ? r : 0;
}

namespace {

void SetExtruder(CLayers& layers, int extruder)
{
    for (CLayer& l : layers)
        for (Contour& c : l.m_Contours) c.m_nExtruder = extruder;
}

}  // namespace

namespace {

// The layers of other merged into layer i of a stack, as CLayers::MergeLayers
// pairs them (same height within 1e-4 mm): one entry per merge, in the order
// the merges are made.
struct LayerMerges {
    std::vector<std::vector<const CLayer*>> at;

    explicit LayerMerges(size_t n) : at(n) {}
    void Add(const CLayers& into, const CLayers& other)
    {
        into.PairByHeight(other, [&](size_t i, size_t j) { at[i].push_back(&other[j]); });
    }
    void MergeInto(CLayer& layer, size_t i) const
    {
        for (const CLayer* l : at[i]) layer.MergeLayer(*l, -1);
    }
};

}  // namespace

int DPU::MergeResult()
{
    bool single = true;
    int first = 0;
    const std::vector<int> E = SelectedExtuder(m_GeneralParams, single, first);
    const size_t k = E.size();
    const int e2 = E[std::min<size_t>(k - 1, 1)];
    const int e3 = E[std::min<size_t>(k - 1, 2)];

    // "Scan Path" is the profiles with the hatch and the support merged in,
    // all marked extruder 0, then the addition models' layers and the
    // sub-model surfaces, which carry their own extruder marks. Every layer
    // of it is made on its own, on the workers.
    const CLayers& profiles = m_LayerData[LMN_Profiles];
    const CLayers& hatchSet = m_LayerData[LMN_Hatch];
    const CLayers& supportSet = m_LayerData[LMN_Support];
    CLayers& scan = m_LayerData[LMN_ScanPath];
    scan.clear();
    scan.m_nEntityID = profiles.m_nEntityID;
    scan.m_strPath = profiles.m_strPath;
    scan.m_Box = profiles.m_Box;
    scan.resize(profiles.size());

    LayerMerges own(scan.size()), marked(scan.size());
    // The merges only pair layers by height, so the stack copied from the
    // profiles pairs like the profiles themselves.
    own.Add(profiles, hatchSet);
    own.Add(profiles, supportSet);
    for (const auto& am : m_AdditionMeshes) {
        const int t = am.first;
        if (t == SMT_PurgeTower) continue;
        CLayers& prof = m_LayerData[AdditionLayers(LMN_Profiles, t)];
        CLayers& hatch = m_LayerData[AdditionLayers(LMN_Hatch, t)];
        if (k > 1) {
            const int e = (t == SMT_Extruder3 ? e3 : e2) + 1;
            SetExtruder(prof, e);
            SetExtruder(hatch, e);
        } else if (t == SMT_Support) {
            SetExtruder(prof, 2);
            SetExtruder(hatch, 2);
        }
        marked.Add(profiles, prof);
        marked.Add(profiles, hatch);
    }
    CLayers& surf = m_LayerData[LMN_SubModelSurface];
    SetExtruder(surf, 1);
    marked.Add(profiles, surf);

    const int r = RunIndexed(scan.size(), [&](size_t i) {
        CLayer& layer = scan[i];
        layer = profiles[i];
        own.MergeInto(layer, i);
        for (Contour& c : layer.m_Contours) c.m_nExtruder = 0;
        marked.MergeInto(layer, i);
    });
    if (r < 0) return r;
    // What prints where is known now: the build's record of it, and the
    // brim on the layer it names.
    m_BuildLayers.SetPrinted(scan, m_nFirstLayerBrim > 0);
    if (m_nSupportEnable) {
        CalSupportUnderFirstLayer();
        m_BuildLayers.SetPrinted(scan, m_nFirstLayerBrim > 0);
    }
    CalBrimAboveFirstLayer();
    MergePurgeTower();
    return 0;
}

int DPU::MergePurgeTower()
{
    if (!m_AdditionMeshes.count(SMT_PurgeTower)) return 0;
    bool single = true;
    int first = 0;
    const std::vector<int> E = SelectedExtuder(m_GeneralParams, single, first);
    const size_t k = E.size();
    CLayers& prof = m_LayerData[AdditionLayers(LMN_Profiles, SMT_PurgeTower)];
    CLayers& hatch = m_LayerData[AdditionLayers(LMN_Hatch, SMT_PurgeTower)];
    // Extruder marks are 1-based with 0 meaning "none", as on the other
    // merged sets and as path planning reads them.
    SetExtruder(prof, E[0] + 1);
    SetExtruder(hatch, E[std::min<size_t>(k - 1, 1)] + 1);
    CLayers& purge = m_LayerData[LMN_PurgePath];
    purge = prof;
    purge.MergeLayers(hatch, -1);
    for (CLayer& l : purge)
        for (Contour& c : l.m_Contours) c.m_nContourFlag |= CONTOUR_PURGE;
    return 0;
}

int DPU::DealResult()
{
    CLayers& scan = m_LayerData[LMN_ScanPath];
    scan.MergeLayers(m_LayerData[LMN_PurgePath], -1);
    // Each layer is finished on its own, on the workers.
    std::vector<const ParamTree*> trees(scan.size());
    for (size_t i = 0; i < scan.size(); ++i) {
        auto it = m_LayerPathParams.find(scan[i].m_dHeight);
        ORV_ASSERT(it != m_LayerPathParams.end());
        trees[i] = &it->second;
    }
    if (m_nThreadNum > 1) PrepareLayerParamIndexes();
    const int r = RunIndexed(scan.size(), [&](size_t i) {
        CLayer& l = scan[i];
        l.UpdateContourData();
        l.MakeTopology(l.m_Tree, 3);
        l.m_dThick = GetSetting(*trees[i], kLayerThick, 1000);
    });
    ReverseSubtractMeshes(false);
    if (r < 0) return r;
    WarnUnprintedLayers();
    return 0;
}

namespace {

// The area in mm^2 a layer's outlines enclose (holes less).
double AreaOf(const CLayer& l)
{
    double twice = 0.0;
    for (const Contour& c : l.m_Contours) {
        if (c.size() < 3) continue;
        for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
            twice += double(c[j].x) * double(c[i].y) - double(c[i].x) * double(c[j].y);
    }
    return std::fabs(twice) / 2 * 1e-6;
}

// Whether the parts lost (um) lie along the rim of the slice next: within
// band mm of its outline and over it (or under it), give or take slack mm;
// all but specks of them (below unprinted::kSpeckArea).
bool AlongRimOf(const ClipperLib::Paths& lost, const CLayer& next, double band, double slack)
{
    if (lost.empty() || next.m_Contours.empty()) return false;
    try {
        ClipperLib::ClipperOffset strip(2.0, 10.0), over(2.0, 10.0);
        ClipperLib::Path path;
        for (const Contour& c : next.m_Contours) {
            if (c.size() < 3) continue;
            path.clear();
            for (const auto& p : c) path.emplace_back(p.x, p.y);
            strip.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedLine);
            over.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        }
        ClipperLib::Paths along, below;
        strip.Execute(along, band * 1000);
        over.Execute(below, slack * 1000);
        double area = 0.0;
        for (const ClipperLib::Paths* keep : {&along, &below}) {
            ClipperLib::Clipper clip;
            ClipperLib::Paths rest;
            clip.AddPaths(lost, ClipperLib::ptSubject, true);
            clip.AddPaths(*keep, ClipperLib::ptClip, true);
            clip.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            for (const auto& r : rest) area += std::fabs(ClipperLib::Area(r));
        }
        return area * 1e-6 < unprinted::kSpeckArea;
    } catch (const std::exception&) {
        return false;
    }
}

// A height in millimetres with two decimals, whatever the process locale.
std::string Millimetres(double v)
{
    if (std::fabs(v) < 0.005) v = 0.0;  // no "-0.00"
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

}  // namespace

double DPU::PrintHeightOfLayer(size_t i)
{
    const CLayers& scan = LayerSet(LMN_ScanPath);
    ORV_ASSERT(i < scan.size());
    // As task generation places the layers: from the first planned one
    // (planning leaves out layers without paths).
    size_t first = i;
    for (size_t k = 0; k < scan.size(); ++k)
        if (!scan[k].IsEmptyLayer()) {
            first = k;
            break;
        }
    ParamTree& general = m_GeneralParams;
    const TaskBase base = TaskBaseOf(scan, first, scan.size());
    // The model's paths print with the first group of the layer with one
    // nozzle, and where the first nozzle prints them.
    bool single = false;
    int nozzle = 0;
    SelectedExtuder(general, single, nozzle);
    const auto it = m_LayerPathParams.find(scan[i].m_dHeight);
    const ParamTree& layer = it != m_LayerPathParams.end() ? it->second : general;
    return double(float(base.LayerHeight(scan[i].m_dHeight, layer, single || nozzle == 0, i == first)));
}

void DPU::WarnUnprintedLayers()
{
    const auto sliced = m_LayerData.find(LMN_Preprocess);
    const auto scanned = m_LayerData.find(LMN_ScanPath);
    if (sliced == m_LayerData.end() || scanned == m_LayerData.end()) return;
    const CLayers& pre = sliced->second;
    const CLayers& scan = scanned->second;

    // A layer is measured where its slice and its paths are of one height.
    const size_t n = std::min(
        {pre.size(), scan.size(), m_UnprintedArea.size(), m_UnprintedApart.size(), m_UnprintedParts.size()});
    std::vector<unprinted::Layer> layers(n);
    for (size_t i = 0; i < layers.size(); ++i) {
        const CLayer& l = scan[i];
        unprinted::Layer& u = layers[i];
        const bool same = std::fabs(pre[i].m_dHeight - l.m_dHeight) < 1e-6;
        u.printed = LayerHasModelPath(l);
        // The model's print starts with its first layer that prints.
        u.paths = CBuildLayers::Prints(l);
        u.sliced = same && !pre[i].m_Contours.empty();
        u.lost = same ? m_UnprintedArea[i] : 0.0;
        u.apart = same && m_UnprintedApart[i] != 0;
        // A layer that prints nothing of its slice loses all of it, however
        // small its pieces.
        if (u.sliced && !u.printed) u.lost = std::max(u.lost, AreaOf(pre[i]));
        u.thick = l.m_dThick;
    }
    // Where a layer's loss lies along the rim of a layer next to it that
    // prints: within a line (and the offsets' tolerance) of its outline.
    // Looked at for the layers where it can matter: those that print
    // nothing, and those that print losing as much as is told of a single
    // layer, beside layers that lose nothing or print nothing.
    auto blankAt = [&](size_t i) { return layers[i].sliced && !layers[i].printed; };
    auto quietAt = [&](size_t i) { return i >= layers.size() || blankAt(i) || layers[i].lost <= 0.0; };
    for (size_t i = 0; i < layers.size(); ++i) {
        unprinted::Layer& u = layers[i];
        const bool blank = blankAt(i);
        const bool alone = (i == 0 || quietAt(i - 1)) && quietAt(i + 1);
        if (!blank && !(u.printed && u.lost >= unprinted::kLayerArea && alone)) continue;
        ClipperLib::Paths whole;
        if (blank)
            for (const Contour& c : pre[i].m_Contours) {
                if (c.size() < 3) continue;
                whole.emplace_back();
                for (const auto& p : c) whole.back().emplace_back(p.x, p.y);
            }
        const ClipperLib::Paths& lost = blank ? whole : m_UnprintedParts[i];
        const auto it = m_LayerPathParams.find(pre[i].m_dHeight);
        const ParamTree& P = it != m_LayerPathParams.end() ? it->second : m_GeneralParams;
        const double slack = 2 * m_dChordError, band = GetWidth(P, kProfileWidth) + slack;
        u.rimBelow = i > 0 && layers[i - 1].printed && AlongRimOf(lost, pre[i - 1], band, slack);
        u.rimAbove = i + 1 < layers.size() && layers[i + 1].printed && AlongRimOf(lost, pre[i + 1], band, slack);
    }
    const std::vector<unprinted::Range> ranges = unprinted::FindRanges(layers);

    // Whether "Thin Wall" is on where layer i prints.
    auto thinWall = [&](size_t i) {
        const auto it = m_LayerPathParams.find(scan[i].m_dHeight);
        return GetSetting(it != m_LayerPathParams.end() ? it->second : m_GeneralParams, kThinWall) != 0;
    };
    // One warning a range: where, what, and the setting that prints it;
    // where "Thin Wall" is on already, where and what only. Past a few
    // ranges the rest are summed up in one more.
    constexpr size_t kTold = 3;
    const std::string setting = kThinWall.Name();
    const std::string why = ": walls thinner than the line width. Switch on \"" + setting + "\".";
    auto what = [](bool whole) { return whole ? " nothing is printed" : " part of the model prints nothing"; };
    auto tell = [&](const std::string& text, size_t first, double from, double to) {
        if (thinWall(first)) m_Warnings.push_back({text + ".", std::string(), from, to});
        else m_Warnings.push_back({text + why, setting, from, to});
    };
    for (size_t k = 0; k < ranges.size() && k < kTold; ++k) {
        const unprinted::Range& r = ranges[k];
        const double from = PrintHeightOfLayer(r.first), to = PrintHeightOfLayer(r.last);
        // A range of one layer is named by its one height.
        const std::string where = r.first == r.last ? "At Z " + Millimetres(from) + " mm"
                                                    : "From Z " + Millimetres(from) + " to " + Millimetres(to) + " mm";
        tell(where + what(r.whole), r.first, from, to);
    }
    if (ranges.size() > kTold) {
        bool whole = true;
        for (size_t k = kTold; k < ranges.size(); ++k) whole = whole && ranges[k].whole;
        const double from = PrintHeightOfLayer(ranges[kTold].first), to = PrintHeightOfLayer(ranges.back().last);
        tell("From Z " + Millimetres(from) + " to " + Millimetres(to) + " mm in " +
                 std::to_string(ranges.size() - kTold) + " more ranges" + what(whole),
             ranges[kTold].first, from, to);
    }
}
