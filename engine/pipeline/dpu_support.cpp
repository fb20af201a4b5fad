// Support layers: preparing the support builders, slicing the support
// meshes, the dense and sparse support regions of every layer and their
// fill.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <cmath>
#include <iostream>
#include <map>

#include "fill/FillRegion.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"
#include "slice/layerclip.h"
#include "slice/slicer.h"

namespace {

constexpr double kPi = 3.141592653589793;

const ClipperLib::ClipType kDiff = ClipperLib::ctDifference;
const ClipperLib::PolyFillType kPositive = ClipperLib::pftPositive;

// The offset record without hole correction.
HoleShrinkParam NeutralShrink()
{
    HoleShrinkParam sp;
    sp.dShrinkRadius = 0.0;
    sp.dShrinkRatio = 1.0;
    sp.dMaxShrink = 0.0;
    sp.dRodShrink = 0.0;
    return sp;
}

}  // namespace

int DPU::SupportInit(CSupportBuilder& builder, CMesh* mesh, ParamTree& tree)
{
    builder.Cleanup();
    ORV_ASSERT(mesh && mesh->IsTopological());
    builder.m_Mesh = mesh;
    builder.m_Mesher.m_Mesh = mesh;

    const double angle = GetSetting(tree, kSupportAngle, 30);
    const double expand = GetSetting(tree, kSupportExpand);
    const double minArea = GetSetting(tree, kMinSupportArea);
    const double minEdge = GetSetting(tree, kMinSuspendEdgeLenght);
    const double lift = GetSetting(tree, kSuspendLift);
    const double thick = GetSetting(tree, kSliceThick);
    const int layers = GetSetting(tree, kSupportLayers, 4);
    const double stretch = GetSetting(tree, kSupportStretchAngle);

    bool searched = true;
    const CSupportBuilder::Runner run = [&](size_t count, const std::function<void(size_t)>& fn) {
        if (RunIndexed(count, fn) < 0) searched = false;
    };
    // A set cancel flag stops the design at its next step.
    if (m_Progress.IsCancelled()) return DPU_ERR_CANCELLED;
    builder.FindSupportRegion(angle, expand, run);
    if (!searched) return DPU_ERR_WORKER;
    if (m_Progress.IsCancelled()) return DPU_ERR_CANCELLED;
    builder.EnableSupByArea(minArea);
    builder.FindSuspendEdge(angle, 1.5 * expand, lift, minEdge, run);
    if (!searched) return DPU_ERR_WORKER;
    if (m_Progress.IsCancelled()) return DPU_ERR_CANCELLED;
    builder.FindSuspendPoint(2 * expand, lift);
    if (builder.m_Supports.empty()) return 0;
    if (m_Progress.IsCancelled()) return DPU_ERR_CANCELLED;

    const _BoundBox3 meshBox = mesh->CalcBoundBox();
    const double zBase = meshBox.min.z - 20 * thick;
    const double f = std::sin(stretch * kPi / 180.0);
    const double depth = layers * thick;

    uint32_t i = 0;
    std::vector<CSupport*> extend;
    extend.reserve(builder.m_Supports.size());
    for (CSupport& sup : builder.m_Supports) {
        sup.m_TopSurf.m_nEntityID = SupportEntityID(mesh->m_nEntityID, i, 0);
        sup.m_TopMesh.m_nEntityID = SupportEntityID(mesh->m_nEntityID, i, 1);
        sup.m_BodyMesh.m_nEntityID = SupportEntityID(mesh->m_nEntityID, i, 2);
        ++i;
        // A top surface without facets (a hanging edge of one vertex gives
        // a strip of no area) carries nothing: that support stays off.
        if (sup.m_TopSurf.Facets().empty()) {
            sup.m_bEnable = false;
            continue;
        }
        extend.push_back(&sup);
    }
    // Each support's meshes are made from its own strip alone, so the
    // supports are extended on the layer workers, largest strip first.
    std::stable_sort(extend.begin(), extend.end(), [](const CSupport* a, const CSupport* b) {
        return a->m_TopSurf.Facets().size() > b->m_TopSurf.Facets().size();
    });
    const int r = RunIndexed(extend.size(), [&](size_t k) {
        if (m_Progress.IsCancelled()) return;
        CSupport& sup = *extend[k];
        const _BoundBox3 box = sup.GetSurfBox();
        const double dx = std::max(0.1, box.max.x - box.min.x);
        const double dy = std::max(0.1, box.max.y - box.min.y);
        const double dz = std::max(0.1, box.min.z - zBase) * f;
        sup.AddExtendPath(_Point3<double>(0, 0, zBase), (dx + dz) / dx, (dy + dz) / dy, false);
        sup.ExtendSupportMesh(depth, 1.5 * depth);
    });
    if (r < 0) return r;
    return m_Progress.IsCancelled() ? DPU_ERR_CANCELLED : 0;
}

std::vector<CSupport*> DPU::AllEnabledSupports()
{
    std::vector<CSupport*> all = m_SupBuilder.GetEnabledSupport(true);
    for (CSupportBuilder& b : m_SubSupBuilder) {
        const std::vector<CSupport*> enabled = b.GetEnabledSupport(true);
        all.insert(all.end(), enabled.begin(), enabled.end());
    }
    return all;
}

int DPU::GenSupport_V2()
{
    if (!m_nSupportEnable) return 0;
    if (m_SupBuilder.m_Supports.empty()) {
        const int r = SupportInit(m_SupBuilder, m_Mesh, m_GeneralParams);
        if (r < 0) return r;
    }
    ORV_ASSERT(m_SubSupBuilder.empty());
    for (SubModel& sm : m_SubModels) {
        if (sm.subType != SMT_Extruder2 && sm.subType != SMT_Extruder3) continue;
        m_SubSupBuilder.emplace_back();
        const int r = SupportInit(m_SubSupBuilder.back(), &sm.mesh, m_GeneralParams);
        if (r < 0) return r;
    }
    return 0;
}

int DPU::SliceSupportModel()
{
    if (!m_nSupportEnable) return 0;
    std::vector<CMesh*> kept;
    unsigned estimate = 0;
    for (CMesh& m : m_SupportMeshes) {
        if (m.GetProjectArea(true) < m_dMinSupportArea) continue;
        kept.push_back(&m);
        estimate += unsigned(m.Vertexes().size()) + 10;
    }
    if (kept.empty()) return 0;
    estimate *= 4;

    CMesh slab;
    slab.InitStorage(estimate);
    slab.MergeMesh(kept, false);
    slab.ReverseFacet();
    slab.Stretch_Z(CMesh::StretchRaise, -(m_dSliceThick * m_nSupportLayers));
    slab.BuildTopology();
    if (slab.Facets().size() > estimate)
        std::cout << "Model estimate number is small than actual:" << slab.Facets().size() << " - "
                  << estimate << '\n';

    const double c = m_dChordError;
    CSlicer slicer({10 * c, 1.0, 2.0});
    slicer.m_SliceMeshes.push_back(&slab);
    for (const auto& hp : m_LayerPathParams) slicer.m_SliceHeights.insert(hp.first);
    slicer.ExecSlice();

    CLayers& top = LayerSet(LMN_Sup_TopRegion);
    top.swap(slicer.m_SliceLayers);
    for (CLayer& l : top)
        for (Contour& ct : l.m_Contours) ct.m_nContourFlag = CONTOUR_REGION;
    return 0;
}

int DPU::SliceSupportModel_V2()
{
    if (!m_nSupportEnable) return 0;
    CLayers& allTopRegion = LayerSet(LMN_Sup_TopRegion);
    std::vector<double> heights;
    heights.reserve(m_LayerPathParams.size());
    for (const auto& hp : m_LayerPathParams) heights.push_back(hp.first);
    ORV_ASSERT(allTopRegion.size() >= heights.size());
    for (size_t layerIdx = 0; layerIdx < heights.size(); ++layerIdx) {
        ORV_ASSERT(allTopRegion[layerIdx].m_Contours.empty());
        allTopRegion[layerIdx].m_dHeight = heights[layerIdx];
    }

    // Every support's meshes are sliced on their own, on the layer
    // workers; the top regions then go into the layers in support order.
    std::vector<CSupport*> all = AllEnabledSupports();
    // The body and the top mesh of a support are sliced as separate tasks,
    // the meshes with the most facets first; each task fills its own entry.
    std::vector<std::pair<CSupport*, int>> tasks;
    tasks.reserve(2 * all.size());
    for (CSupport* sup : all) {
        sup->m_LayersData.clear();
        sup->m_LayersData[SUPRES_BODY];
        sup->m_LayersData[SUPRES_TOP];
        sup->m_LayerHeights = heights;
        tasks.emplace_back(sup, 1);
        tasks.emplace_back(sup, 0);
    }
    auto facets = [](const std::pair<CSupport*, int>& t) {
        return (t.second ? t.first->m_BodyMesh : t.first->m_TopMesh).Facets().size();
    };
    std::stable_sort(tasks.begin(), tasks.end(),
                     [&](const auto& a, const auto& b) { return facets(a) > facets(b); });
    const int r = RunIndexed(tasks.size(), [&](size_t k) {
        const int body = tasks[k].second;
        tasks[k].first->SliceSupportMesh(body, body ? SUPRES_BODY : SUPRES_TOP);
    });
    if (r < 0) return r;
    auto sliceBuilder = [&](CSupportBuilder& builder) {
        for (CSupport* sup : builder.GetEnabledSupport(true))
            allTopRegion.MergeLayers(sup->m_LayersData[SUPRES_TOP], 0);
    };
    sliceBuilder(m_SupBuilder);
    for (CSupportBuilder& b : m_SubSupBuilder) sliceBuilder(b);

    for (CLayer& l : allTopRegion)
        for (Contour& ct : l.m_Contours) ct.m_nContourFlag = CONTOUR_REGION;
    return 0;
}

namespace {

// The settings tree of the layer at exactly height h.
ParamTree& TreeAt(std::map<double, ParamTree>& params, double h, const char* what)
{
    auto it = params.find(h);
    ORV_ASSERT(it != params.end() && what);
    ORV_ASSERT(!it->second.m_Root.empty() && what);
    return it->second;
}

}  // namespace

int DPU::CalDensitySupportAt(uint64_t n)
{
    CLayers& tops = LayerSet(LMN_Sup_TopRegion);
    const CLayers& outers = LayerSet(LMN_Outer);
    ORV_ASSERT(n < tops.size() && n < outers.size());
    CLayer& top = tops[n];
    const CLayer& outer = outers[n];
    if (top.m_Contours.empty()) {
        top.m_dHeight = outer.m_dHeight;
        return 0;
    }
    ORV_ASSERT(top.m_dHeight == outer.m_dHeight);
    const ParamTree& layerParam =
        TreeAt(m_LayerPathParams, top.m_dHeight, "The parameter of sup top region isn't set ");
    const double expand = GetSetting(layerParam, kSupportExpand);

    CLayer scratch;
    top.Offset(scratch, expand, false, 10 * m_dChordError, NeutralShrink());
    top.Clip(scratch, outer, kDiff, kPositive);
    return 0;
}

int DPU::CalAllSupportRegion()
{
    const double c = m_dChordError;
    const double smooth = m_dSupportSmooth;
    const double T = smooth > 0.1 ? c : 10 * c;
    CLayers& tops = LayerSet(LMN_Sup_TopRegion);
    const CLayers& outers = LayerSet(LMN_Outer);
    CLayers& all = LayerSet(LMN_AllSupport);
    const size_t count = std::min({tops.size(), outers.size(), all.size()});
    const CLayer none;
    for (size_t k = count; k-- > 0;) {
        const CLayer& top = tops[k];
        const CLayer& outer = outers[k];
        ORV_ASSERT(top.m_dHeight == outer.m_dHeight);
        ORV_ASSERT(all[k].m_Contours.empty());
        const CLayer& below = k + 1 < count ? all[k + 1] : none;

        CLayer R;
        R.Clip(top, below, ClipperLib::ctUnion, kPositive);
        R.m_dHeight = top.m_dHeight;
        if (smooth > 0.1 && !R.m_Contours.empty()) {
            CLayer grown;
            R.Offset(grown, smooth, true, T, NeutralShrink());
            grown.Offset(R, -smooth, true, T, NeutralShrink());
        }
        CLayer& dst = all[k];
        dst.Clip(R, outer, kDiff, kPositive);
        dst.m_dHeight = top.m_dHeight;
        for (Contour& ct : dst.m_Contours) ct.ReducePoints(T);
        ORV_ASSERT(top.m_dHeight == dst.m_dHeight);
    }
    return 0;
}

namespace {

// Settings of the support fill of one layer.
struct SupportFillSettings {
    double width = 0.5;
    double dense = 15.0;     // hatch angle of the dense fill
    double sparse = 105.0;   // hatch angle of the sparse fill
    int profile = 0;
    int fill = 1;
    int denseID = 2000;
    int sparseID = 2100;
    bool single = true;
};

SupportFillSettings ReadFillSettings(ParamTree& tree, uint64_t n)
{
    SupportFillSettings s;
    s.width = GetWidth(tree, kSupportWidth);
    s.dense = GetSetting(tree, kSupportHatchAngle);
    s.sparse = GetSetting(tree, kSupportSparseAngle);
    if (s.sparse == 0) s.dense = s.sparse = s.dense + 90.0 * double(n);
    s.profile = GetSetting(tree, kSupportProfile);
    s.fill = GetSetting(tree, kSupportFill);
    s.denseID = GetSetting(tree, kSupportID);
    s.sparseID = GetSetting(tree, kSupportHatchID);
    int first = 0;
    DPU::SelectedExtuder(tree, s.single, first);
    return s;
}

// Dense fill of region into out, then sparse fill of sparse into out.
void FillBoth(const CLayer& dense, const CLayer& sparse, CLayer& out,
              const SupportFillSettings& s, double sparseSpace, double c)
{
    FillParam p;
    p.nFillMode = FM_ZigZag;
    p.bWithBorder = false;
    p.nEntityID = s.denseID;
    p.bNoInset = true;
    p.dTurnOverlap = 0;
    p.dPathWidth = s.width;
    p.dHatchSpace = s.width;
    p.dHatchOffset = 0;
    p.dAngle = s.dense;
    p.dChordErr = 10 * c;
    p.dMinHatchLen = c;
    FillRegion(dense, out, p, CONTOUR_SUPPORT | CONTOUR_DENSE);

    p.nFillMode = s.fill;
    p.bWithBorder = s.profile != 0;
    p.nEntityID = s.sparseID;
    p.bNoInset = false;
    p.dHatchSpace = sparseSpace;
    p.dAngle = s.sparse;
    FillRegion(sparse, out, p, CONTOUR_SUPPORT);
}

}  // namespace

int DPU::FillSupportAt(uint64_t n)
{
    CLayers& tops = LayerSet(LMN_Sup_TopRegion);
    CLayers& supports = LayerSet(LMN_Support);
    CLayers& sparses = LayerSet(LMN_Sup_SparseRegion);
    const CLayers& alls = LayerSet(LMN_AllSupport);
    const CLayers& pre = LayerSet(LMN_Preprocess);
    const CLayers& outers = LayerSet(LMN_Outer);
    ORV_ASSERT(n < tops.size() && n < supports.size() && n < sparses.size() && n < alls.size() &&
               n < pre.size() && n < outers.size());

    const double dHeight = pre[n].m_dHeight;
    CLayer& sparse = sparses[n];
    CLayer& support = supports[n];
    sparse.m_dHeight = dHeight;
    support.m_dHeight = dHeight;
    const CLayer& all = alls[n];
    const CLayer& levelRegion = tops[n];
    if (!all.m_Contours.empty()) ORV_ASSERT(all.m_dHeight == dHeight);
    if (!levelRegion.m_Contours.empty()) ORV_ASSERT(levelRegion.m_dHeight == dHeight);

    const SupportFillSettings s =
        ReadFillSettings(TreeAt(m_LayerPathParams, dHeight, "The layer parameter isn't set "), n);

    support.m_Contours.clear();
    const CLayer none;
    const CLayer& K = (n > 0 && s.single) ? outers[n - 1] : none;

    CLayer dense;
    dense.Clip(levelRegion, K, kDiff, kPositive);

    sparse.m_Contours.clear();
    if (m_dSupportSpace < 100000) sparse.Clip(all, levelRegion, kDiff, kPositive);
    sparse.Clip(sparse, K, kDiff, kPositive);
    sparse.m_dHeight = dHeight;

    FillBoth(dense, sparse, support, s, m_dSupportSpace, m_dChordError);
    return 1;
}

namespace {

// The walk down one support body (the union of the model layers at and
// above each height) and the clips of its layers by that union, as the
// workers share them: the walk is serial, the clips are not. A walk stops
// once a clip of its body came out empty (nothing below that layer is
// kept), and clips below such a layer are skipped.
struct BodyWalk {
    const CLayers* body = nullptr;
    const CLayers* top = nullptr;
    CLayers* result = nullptr;
    std::vector<CLayer> holders, clipped;
    std::atomic<long> emptyAt{-1};   // highest layer found empty so far

    void Start(CSupport& sup)
    {
        ORV_ASSERT(sup.IsEnabled());
        top = &sup.m_LayersData[SUPRES_TOP];
        body = &sup.m_LayersData[SUPRES_BODY];
        result = &sup.m_LayersData[SUPRES_BODY_REGION];
        clipped.resize(body->size());
    }
    // Walks the body from its top down; queue(k) takes every body layer k
    // the walk reaches and returns false to stop it.
    void Walk(const CLayers& pre, const std::function<bool(size_t)>& queue)
    {
        CSupport::BodyHolderLayers(pre, *top, *body, true, holders,
                                   [&](size_t k) { return queue(k) && emptyAt.load() < 0; });
    }
    // Clips body layer k, unless a layer above it already came out empty.
    void Clip(size_t k)
    {
        if (emptyAt.load() > long(k) || !CSupport::ClipBodyLayerAt(*body, k, holders, clipped)) return;
        long seen = emptyAt.load();
        while (seen < long(k) && !emptyAt.compare_exchange_weak(seen, long(k))) {
        }
    }
    void Join() { CSupport::JoinBodyLayers(*body, holders, clipped, *result); }
};

// Runs the walks, tallest first, and their clips on the workers that
// run(workers, fn) starts. A worker takes a waiting clip first, else a new
// walk, else a layer from ready, which layer(n) makes outside the lock.
// Under the lock, clipped(w, k) follows every clip and may add layers to
// ready; the workers end when every walk and clip and all the given number
// of layers are done.
int ShareBodyWalks(const std::function<int(size_t, const std::function<void(size_t)>&)>& run, size_t workers,
                   const std::vector<BodyWalk*>& walks, const CLayers& pre, std::deque<size_t>& ready,
                   const std::function<void(BodyWalk&, size_t)>& clipped, size_t layers,
                   const std::function<void(size_t)>& layer)
{
    std::vector<size_t> order(walks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return walks[a]->body->size() > walks[b]->body->size();
    });

    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::pair<size_t, size_t>> clips;
    size_t nextWalk = 0, walksDone = 0, clipsRunning = 0, layersDone = 0;
    bool failed = false;
    auto work = [&](size_t) {
        try {
            for (;;) {
                size_t s = 0, k = 0;
                enum { kClip, kWalk, kLayer } task;
                {
                    std::unique_lock<std::mutex> lock(mu);
                    cv.wait(lock, [&] {
                        return failed || !clips.empty() || nextWalk < order.size() || !ready.empty() ||
                               (walksDone == order.size() && clipsRunning == 0 && layersDone == layers);
                    });
                    if (failed) return;
                    if (!clips.empty()) {
                        task = kClip;
                        s = clips.front().first;
                        k = clips.front().second;
                        clips.pop_front();
                        ++clipsRunning;
                    } else if (nextWalk < order.size()) {
                        task = kWalk;
                        s = order[nextWalk++];
                    } else if (!ready.empty()) {
                        task = kLayer;
                        k = ready.front();
                        ready.pop_front();
                    } else {
                        return;
                    }
                }
                if (task == kWalk) {
                    walks[s]->Walk(pre, [&](size_t at) {
                        {
                            std::lock_guard<std::mutex> lock(mu);
                            if (failed) return false;
                            clips.emplace_back(s, at);
                        }
                        cv.notify_one();
                        return true;
                    });
                    std::lock_guard<std::mutex> lock(mu);
                    ++walksDone;
                } else if (task == kClip) {
                    walks[s]->Clip(k);
                    std::lock_guard<std::mutex> lock(mu);
                    --clipsRunning;
                    clipped(*walks[s], k);
                } else {
                    layer(k);
                    std::lock_guard<std::mutex> lock(mu);
                    ++layersDone;
                }
                cv.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mu);
                failed = true;
            }
            cv.notify_all();
            throw;
        }
    };
    return run(workers, work);
}

}  // namespace

int DPU::ClipSupportBodies(const std::vector<CSupport*>& all, const CLayers& pre)
{
    // Each support's body is clipped by the model layers above it, on its
    // own, the walks and clips shared by the workers.
    std::vector<BodyWalk> walks(all.size());
    std::vector<BodyWalk*> shared;
    for (size_t i = 0; i < all.size(); ++i) {
        walks[i].Start(*all[i]);
        shared.push_back(&walks[i]);
    }
    std::deque<size_t> none;
    const int r = ShareBodyWalks(
        [this](size_t n, const std::function<void(size_t)>& fn) { return RunIndexed(n, fn); },
        size_t(m_nThreadNum), shared, pre, none, [](BodyWalk&, size_t) {}, 0, [](size_t) {});
    if (r < 0) return r;
    for (BodyWalk& w : walks) w.Join();
    return 0;
}

int DPU::CalBodySupportRegion_V2()
{
    const CLayers& pre = LayerSet(LMN_Preprocess);
    CLayers& body = LayerSet(LMN_Sup_BodyRegion);
    ORV_ASSERT(body.size() >= pre.size());
    std::map<double, size_t> index;
    for (size_t n = 0; n < pre.size(); ++n) {
        body[n].m_dHeight = pre[n].m_dHeight;
        index.emplace(pre[n].m_dHeight, n);
    }

    std::vector<CSupport*> all = AllEnabledSupports();
    const int ran = m_nThreadNum > 1 && all.size() > 0
                        ? ClipSupportBodies(all, pre)
                        : RunIndexed(all.size(), [&](size_t i) { all[i]->CalBodySupLayer(pre); });
    if (ran < 0) return ran;

    auto collect = [&](CSupportBuilder& builder) {
        const std::vector<CSupport*> enabled = builder.GetEnabledSupport(true);
        for (CSupport* sup : enabled) {
            auto r = sup->m_LayersData.find(SUPRES_BODY_REGION);
            if (r == sup->m_LayersData.end() || r->second.empty()) continue;
            const CLayers& regions = r->second;
            auto at = index.find(regions.front().m_dHeight);
            ORV_ASSERT(at != index.end());
            const size_t m = at->second;
            ORV_ASSERT(m + regions.size() <= body.size());
            for (size_t k = 0; k < regions.size(); ++k) {
                CLayer& layer = body[m + k];
                const CLayer& l = regions[k];
                ORV_ASSERT(layer.m_dHeight == l.m_dHeight);
                layer.m_Contours.insert(layer.m_Contours.end(), l.m_Contours.begin(),
                                        l.m_Contours.end());
            }
        }
    };
    collect(m_SupBuilder);
    for (CSupportBuilder& b : m_SubSupBuilder) collect(b);
    return 0;
}

int DPU::SupportLayersPipelined()
{
    const CLayers& pre = LayerSet(LMN_Preprocess);
    CLayers& bodies = LayerSet(LMN_Sup_BodyRegion);
    const size_t N = LayerSet(LMN_Sliced).size();
    ORV_ASSERT(bodies.size() >= pre.size());
    std::map<double, size_t> index;
    for (size_t n = 0; n < pre.size(); ++n) index.emplace(pre[n].m_dHeight, n);

    std::vector<CSupport*> all = AllEnabledSupports();

    // A support's body is walked down and its layers clipped as in
    // ClipSupportBodies. What it gives layer base + k is clipped[k] for the
    // body layers from its top down to the highest one that clipped empty;
    // that is known for layer k once every clip at k and above has finished
    // (the clips finished from the top down end at mark).
    struct Body : BodyWalk {
        long lo = 0, hi = -1;            // the body layers with contours
        long base = 0;                   // body layer k lies on layer base + k
        long mark = 0;                   // the clips at mark and above have finished
        std::vector<char> finished;      // per body layer lo .. hi
        std::atomic<long> cutAt{-1};     // the highest empty clip, once known
    };
    std::vector<Body> walks(all.size());
    std::vector<int> pending(pre.size(), 0);  // supports still to finish each layer
    for (size_t i = 0; i < all.size(); ++i) {
        Body& w = walks[i];
        w.Start(*all[i]);
        const CLayers& body = *w.body;
        long lo = 0, hi = long(body.size()) - 1;
        while (lo <= hi && body[size_t(lo)].m_Contours.empty()) ++lo;
        while (hi >= lo && body[size_t(hi)].m_Contours.empty()) --hi;
        w.lo = lo;
        w.hi = hi;
        w.mark = hi + 1;
        if (hi < lo) continue;
        w.finished.assign(size_t(hi - lo + 1), 0);
        for (long k = lo; k <= hi; ++k) {
            // Bodies with a gap, or off the layer heights, are left to the
            // steps one after the other.
            if (body[size_t(k)].m_Contours.empty()) return 1;
            auto at = index.find(body[size_t(k)].m_dHeight);
            if (at == index.end()) return 1;
            if (k == lo) w.base = long(at->second) - lo;
            if (long(at->second) != w.base + k) return 1;
            ++pending[at->second];
        }
    }
    for (size_t n = 0; n < pre.size(); ++n) bodies[n].m_dHeight = pre[n].m_dHeight;

    std::deque<size_t> ready;  // layers whose body regions are complete
    for (size_t n = 0; n < N; ++n)
        if (n >= pending.size() || pending[n] == 0) ready.push_back(n);
    // Under the lock: the clip of body layer k of a walk has finished (or was
    // skipped below an empty one).
    auto release = [&](long layer) {
        if (--pending[size_t(layer)] == 0) ready.push_back(size_t(layer));
    };
    auto settle = [&](BodyWalk& walk, size_t k) {
        Body& w = static_cast<Body&>(walk);
        w.finished[size_t(long(k) - w.lo)] = 1;
        while (w.mark > w.lo && w.finished[size_t(w.mark - 1 - w.lo)]) {
            const long at = --w.mark;
            release(w.base + at);
            if (w.clipped[size_t(at)].m_Contours.empty()) {
                // Nothing of this support below the highest empty clip.
                w.cutAt.store(at);
                for (long j = at - 1; j >= w.lo; --j) release(w.base + j);
                w.mark = w.lo;
            }
        }
    };
    // The body region of layer n, then its dense and sparse regions and fill.
    auto layer = [&](size_t n) {
        CalDensitySupportAt(n);
        if (n < pre.size()) {
            CLayer& region = bodies[n];
            for (const Body& w : walks) {
                const long k = long(n) - w.base;
                if (k < w.lo || k > w.hi || k < w.cutAt.load()) continue;
                const CLayer& l = w.clipped[size_t(k)];
                ORV_ASSERT(l.m_Contours.empty() || l.m_dHeight == region.m_dHeight);
                region.m_Contours.insert(region.m_Contours.end(), l.m_Contours.begin(), l.m_Contours.end());
            }
        }
        CalSparseSupportAt_V2(n);
        FillSupportAt_V2(n);
    };

    PrepareLayerParamIndexes();
    std::vector<BodyWalk*> shared;
    for (Body& w : walks) shared.push_back(&w);
    const int r = ShareBodyWalks(
        [this](size_t n, const std::function<void(size_t)>& fn) { return RunIndexed(n, fn); },
        size_t(m_nThreadNum), shared, pre, ready, settle, N, [&](size_t n) {
            // A cancelled build skips the layers; the walks and their clips
            // still end.
            if (!m_Progress.IsCancelled()) layer(n);
        });
    if (r < 0) return r;
    for (Body& w : walks) w.Join();
    return 0;
}

int DPU::CalSparseSupportAt_V2(uint64_t n)
{
    const CLayers& outers = LayerSet(LMN_Outer);
    const CLayers& tops = LayerSet(LMN_Sup_TopRegion);
    CLayers& bodies = LayerSet(LMN_Sup_BodyRegion);
    CLayers& sparses = LayerSet(LMN_Sup_SparseRegion);
    ORV_ASSERT(n < outers.size() && n < tops.size() && n < bodies.size() && n < sparses.size());
    CLayer& sparseRegion = sparses[n];
    ORV_ASSERT(sparseRegion.m_Contours.empty());

    CLayer& body = bodies[n];
    const CLayer& outer = outers[n];
    sparseRegion.m_dHeight = body.m_dHeight;
    if (body.m_Contours.empty()) return 0;

    const ParamTree& layerParam =
        TreeAt(m_LayerPathParams, body.m_dHeight, "The parameter of sup body region isn't set ");
    const double expand = GetSetting(layerParam, kSupportExpand);
    // The supports' bodies overlap: they are grown as one outline, its
    // points reduced as far as the grown outline's are afterwards (the
    // expand would otherwise walk round every corner the bodies' clips by
    // the model left, and join the arcs of them all).
    const double T = 10 * m_dChordError;
    CLayer merged, grown;
    merged.m_dHeight = body.m_dHeight;
    {
        ClipperLib::Clipper join;
        AddLayerToClip(join, body, ClipperLib::ptSubject, true);
        ClipperLib::Paths joined;
        join.Execute(ClipperLib::ctUnion, joined, kPositive, kPositive);
        SaveClipResult(merged, joined, false, T);
    }
    merged.Offset(grown, expand, true, T, NeutralShrink());
    grown.Clip(grown, outer, kDiff, kPositive);
    sparseRegion.Clip(grown, tops[n], kDiff, kPositive);
    sparseRegion.m_dHeight = body.m_dHeight;
    ORV_ASSERT(sparseRegion.m_dHeight == outer.m_dHeight);
    return 0;
}

namespace {

_BoundBox2 ContourBox(const Contour& c)
{
    _BoundBox2 box;
    for (const auto& p : c) box.Add(p);
    return box;
}

bool Meet(const _BoundBox2& a, const _BoundBox2& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

// Adds, closed, the contours of the layers that meet box: a contour off the
// box adds nothing to the winding of any point inside it.
void AddNear(ClipperLib::Clipper& clipper, const std::vector<const CLayer*>& layers, ClipperLib::PolyType kind,
             const _BoundBox2& box)
{
    ClipperLib::Path path;
    for (const CLayer* l : layers)
        for (const Contour& c : l->m_Contours) {
            if (c.empty() || !Meet(ContourBox(c), box)) continue;
            ContourToPath(c, path);
            clipper.AddPath(path, kind, true);
        }
}

_BoundBox2 Grown(_BoundBox2 box, long long by)
{
    if (box.IsEmpty()) return box;
    box.min.x -= by;
    box.min.y -= by;
    box.max.x += by;
    box.max.y += by;
    return box;
}

// Appends to out the paths of what lies within reach (micrometres) of the
// contours of the layers that meet box: of the whole layers, inside box.
void ReachNear(const std::vector<const CLayer*>& layers, const _BoundBox2& box, double reach, ClipperLib::Paths& out)
{
    using namespace ClipperLib;
    const _BoundBox2 wide = Grown(box, (long long)std::ceil(reach) + 1);
    Clipper join;
    AddNear(join, layers, ptSubject, wide);
    Paths joined;
    join.Execute(ctUnion, joined, kPositive, kPositive);
    // Round corners, a little inside the true circle: the reach is never
    // overstated. The offsetter turns all paths round when the lowest one
    // runs clockwise: they go in as one union, outlines counter-clockwise.
    ClipperOffset grow;
    grow.ArcTolerance = 20;
    grow.AddPaths(joined, jtRound, etClosedPolygon);
    grow.Execute(out, reach);
}

// dst = a - b, or a & b (positive fills).
void ClipPaths(const ClipperLib::Paths& a, const ClipperLib::Paths& b, ClipperLib::ClipType op,
               ClipperLib::Paths& dst)
{
    using namespace ClipperLib;
    Clipper c;
    c.AddPaths(a, ptSubject, true);
    c.AddPaths(b, ptClip, true);
    c.Execute(op, dst, kPositive, kPositive);
}

bool Inside(const ClipperLib::IntPoint& p, const ClipperLib::PolyNode& piece)
{
    if (ClipperLib::PointInPolygon(p, piece.Contour) != 1) return false;
    for (const ClipperLib::PolyNode* hole : piece.Childs)
        if (ClipperLib::PointInPolygon(p, hole->Contour) != 0) return false;
    return true;
}

// Appends to out the pieces of tree (each outline with its holes) that hold
// a point of far lying more than slack inside it: far with every piece of
// it narrower than twice slack left out.
void PiecesReaching(const ClipperLib::PolyTree& tree, const ClipperLib::Paths& far, double slack,
                    ClipperLib::Paths& out)
{
    using namespace ClipperLib;
    Paths core;
    ClipperOffset shrink;
    shrink.AddPaths(far, jtMiter, etClosedPolygon);
    shrink.Execute(core, -slack);
    if (core.empty()) return;
    std::vector<const PolyNode*> pieces;
    std::vector<_BoundBox2> boxes;
    for (const PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
        if (node->IsHole() || node->IsOpen()) continue;
        pieces.push_back(node);
        boxes.push_back(GetPathBox(node->Contour));
    }
    // Every corner of the shrunk outlines lies inside the piece its outline
    // is in; strictly simple outlines do not run on through a point where
    // two pieces touch.
    Clipper simple;
    simple.StrictlySimple(true);
    simple.AddPaths(core, ptSubject, true);
    simple.Execute(ctUnion, core, pftNonZero, pftNonZero);
    std::vector<char> taken(pieces.size(), 0);
    for (const Path& c : core) {
        if (c.empty()) continue;
        const IntPoint& p = c.front();
        for (size_t i = 0; i < pieces.size(); ++i) {
            const _BoundBox2& b = boxes[i];
            if (p.X < b.min.x || p.X > b.max.x || p.Y < b.min.y || p.Y > b.max.y || !Inside(p, *pieces[i])) continue;
            taken[i] = 1;
            break;
        }
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!taken[i]) continue;
        out.push_back(pieces[i]->Contour);
        for (const PolyNode* hole : pieces[i]->Childs) out.push_back(hole->Contour);
    }
}

}  // namespace

int DPU::TrimHangingSupport_V2(std::vector<size_t>& changed)
{
    using namespace ClipperLib;
    changed.clear();
    CLayers& tops = LayerSet(LMN_Sup_TopRegion);
    CLayers& sparses = LayerSet(LMN_Sup_SparseRegion);
    const CLayers& outers = LayerSet(LMN_Outer);
    const CLayers& pre = LayerSet(LMN_Preprocess);
    const size_t count = std::min({tops.size(), sparses.size(), outers.size(), pre.size()});
    // The first layer stands on the platform, or the first layer above a
    // raft on the raft, which is made to carry all of it; each layer above
    // on what is left of the support of the layer below, or on the model.
    const size_t first = m_nRaftEnable && m_nRaftLayer > 0 ? size_t(m_nRaftLayer) : 0;
    if (count <= first + 1) return 0;

    // A support line (micrometres) of each layer: support rests on what is
    // below while it lies within a line of it.
    std::vector<double> line(count, 0);
    for (size_t n = first + 1; n < count; ++n)
        line[n] = 1000 * GetWidth(TreeAt(m_LayerPathParams, pre[n].m_dHeight, "The layer parameter isn't set "),
                                  kSupportWidth);
    // Corners of the shrunk outlines lie this far (micrometres) inside what
    // reaches beyond a line; thinner slivers, from the rounding of the
    // offsets and clips, are no support.
    const double slack = 2;

    // Each layer's support beyond the support and the model's clearance
    // outline of the layer below, as the regions came, and the part of that
    // beyond a line of them; on the workers. Where the layer below loses
    // nothing, that is what the layer stands on.
    std::vector<Paths> beyond(count), far(count);
    int r = RunIndexed(count - first - 1, [&](size_t k) {
        const size_t n = first + 1 + k;
        _BoundBox2 box;
        for (const CLayer* l : {&tops[n], &sparses[n]})
            for (const Contour& c : l->m_Contours) box.Add(ContourBox(c));
        if (box.IsEmpty()) return;
        const std::vector<const CLayer*> below = {&tops[n - 1], &sparses[n - 1], &outers[n - 1]};
        Clipper clipper;
        AddLayerToClip(clipper, tops[n], ptSubject, true);
        AddLayerToClip(clipper, sparses[n], ptSubject, true);
        AddNear(clipper, below, ptClip, box);
        clipper.Execute(ctDifference, beyond[n], kPositive, kPositive);
        if (beyond[n].empty()) return;
        Paths reach;
        ReachNear(below, GetPathsBox(beyond[n]), line[n], reach);
        ClipPaths(beyond[n], reach, ctDifference, far[n]);
    });
    if (r < 0) return r;

    // From the bottom up, the pieces each layer loses: the pieces of its
    // support beyond what is left below that reach more than a line beyond
    // it. What stood on the pieces the layer below lost stands on nothing
    // there; near those pieces the reach is taken again from what is left.
    std::vector<Paths> lost(count);
    Paths standing, left, reach, farNear, x, near, within, cand;
    for (size_t n = first + 1; n < count; ++n) {
        const Paths& gone = lost[n - 1];
        if (gone.empty() && far[n].empty()) {
            Paths().swap(beyond[n]);
            continue;
        }
        const Paths* pieces = &beyond[n];
        const Paths* beyondLine = &far[n];
        if (!gone.empty()) {
            const _BoundBox2 goneBox = GetPathsBox(gone);
            // What stands on the lost pieces.
            Clipper on;
            AddNear(on, {&tops[n], &sparses[n]}, ptSubject, goneBox);
            on.AddPaths(gone, ptClip, true);
            on.Execute(ctIntersection, standing, kPositive, kPositive);
            x = beyond[n];
            x.insert(x.end(), standing.begin(), standing.end());
            pieces = &x;
            // Only what lies within a line of the lost pieces may reach
            // beyond a line of what is left below now: what stands on them,
            // and what was within a line of them beside them. That is
            // measured again against what is left near it (cut to a frame
            // two lines wider, whose edges reach nothing inside it).
            ClipperOffset grow;
            grow.AddPaths(gone, jtSquare, etClosedPolygon);
            grow.Execute(near, line[n] + 50);
            ClipPaths(beyond[n], far[n], ctDifference, within);
            within.insert(within.end(), standing.begin(), standing.end());
            ClipPaths(within, near, ctIntersection, cand);
            if (!cand.empty()) {
                const _BoundBox2 frameBox = Grown(GetPathsBox(cand), 2 * ((long long)std::ceil(line[n]) + 1));
                const Paths frame = {{IntPoint(frameBox.min.x, frameBox.min.y), IntPoint(frameBox.max.x, frameBox.min.y),
                                      IntPoint(frameBox.max.x, frameBox.max.y), IntPoint(frameBox.min.x, frameBox.max.y)}};
                Clipper cut;
                AddNear(cut, {&tops[n - 1], &sparses[n - 1], &outers[n - 1]}, ptSubject, frameBox);
                cut.AddPaths(gone, ptClip, true);
                cut.Execute(ctDifference, left, kPositive, kPositive);
                ClipPaths(left, frame, ctIntersection, left);
                // Round corners, a little inside the true circle.
                ClipperOffset reachOf;
                reachOf.ArcTolerance = 20;
                reachOf.AddPaths(left, jtRound, etClosedPolygon);
                reachOf.Execute(reach, line[n]);
                ClipPaths(cand, reach, ctDifference, farNear);
                far[n].insert(far[n].end(), farNear.begin(), farNear.end());
            }
        }
        if (!beyondLine->empty()) {
            PolyTree tree;
            Clipper join;
            join.AddPaths(*pieces, ptSubject, true);
            join.Execute(ctUnion, tree, kPositive, kPositive);
            PiecesReaching(tree, *beyondLine, slack, lost[n]);
        }
        Paths().swap(beyond[n]);
        Paths().swap(far[n]);
        if (!lost[n].empty()) changed.push_back(n);
    }
    r = RunIndexed(changed.size(), [&](size_t k) {
        const size_t n = changed[k];
        CLayer pieces;
        SaveClipResult(pieces, lost[n], false, 0);
        tops[n].Clip(tops[n], pieces, kDiff, kPositive);
        sparses[n].Clip(sparses[n], pieces, kDiff, kPositive);
    });
    if (r < 0) {
        changed.clear();
        return r;
    }
    return 0;
}

int DPU::FillSupportAt_V2(uint64_t n)
{
    CLayers& tops = LayerSet(LMN_Sup_TopRegion);
    CLayers& supports = LayerSet(LMN_Support);
    const CLayers& sparses = LayerSet(LMN_Sup_SparseRegion);
    const CLayers& pre = LayerSet(LMN_Preprocess);
    const CLayers& outers = LayerSet(LMN_Outer);
    ORV_ASSERT(n < tops.size() && n < supports.size() && n < sparses.size() && n < pre.size() &&
               n < outers.size());

    const double dHeight = pre[n].m_dHeight;
    CLayer& support = supports[n];
    support.m_dHeight = dHeight;
    const CLayer& levelRegion = tops[n];
    const CLayer& sparseRegion = sparses[n];
    if (!levelRegion.m_Contours.empty()) ORV_ASSERT(levelRegion.m_dHeight == dHeight);
    if (!sparseRegion.m_Contours.empty()) ORV_ASSERT(sparseRegion.m_dHeight == dHeight);

    const SupportFillSettings s =
        ReadFillSettings(TreeAt(m_LayerPathParams, dHeight, "The layer parameter isn't set "), n);

    support.m_Contours.clear();
    const CLayer none;
    const CLayer& K = (n > 0 && s.single) ? outers[n - 1] : none;

    CLayer dense, sparse;
    dense.Clip(levelRegion, K, kDiff, kPositive);
    sparse.Clip(sparseRegion, K, kDiff, kPositive);
    FillBoth(dense, sparse, support, s, m_dSupportSpace, m_dChordError);
    return 1;
}

int DPU::CalDensitySupport()
{
    const int r = Thread_LayerFunc(&DPU::CalDensitySupportAt);
    return r < 0 ? r : 0;
}

int DPU::FillSupport()
{
    const int r = Thread_LayerFunc(&DPU::FillSupportAt);
    return r < 0 ? r : 0;
}

int DPU::CalSparseSupport_V2()
{
    const int r = Thread_LayerFunc(&DPU::CalSparseSupportAt_V2);
    return r < 0 ? r : 0;
}

int DPU::FillSupport_V2()
{
    const int r = Thread_LayerFunc(&DPU::FillSupportAt_V2);
    return r < 0 ? r : 0;
}

bool DPU::FilterSupportMesh(CMesh& mesh, double area)
{
    return mesh.GetProjectArea(true) < area;
}
