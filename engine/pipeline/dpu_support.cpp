// Support layers: preparing the support builders, slicing the support
// meshes, the dense and sparse support regions of every layer and their
// fill.
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <cmath>
#include <iostream>
#include <map>

#include "fill/FillRegion.h"
#include "pipeline/supportlayers.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"
#include "slice/layerclip.h"
#include "slice/slicer.h"
#include "support/BoxCut.h"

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

// dst = a less the contours of each of bs (positive fills). The contours of
// bs go in cut to the box of a grown by a millimetre: a contour off that
// box takes nothing from a, and a cut one takes what it takes whole (the
// crossings with the box are rounded to whole micrometres).
void ClipLessNear(CLayer& dst, const CLayer& a, std::initializer_list<const CLayer*> bs)
{
    using namespace ClipperLib;
    const double height = a.m_dHeight;
    Paths left;
    if (!a.m_Contours.empty()) {
        _BoundBox2 box;
        for (const Contour& c : a.m_Contours) box.Add(ContourBoxOf(c));
        box = GrownBox(box, 1000);
        NearContours near;
        for (const CLayer* b : bs) near.Add(*b);
        Clipper clipper;
        AddLayerToClip(clipper, a, ptSubject, true);
        near.AddTo(clipper, ptClip, box, true);
        clipper.Execute(ctDifference, left, kPositive, kPositive);
    }
    dst.m_Contours.clear();
    SaveClipResult(dst, left, false, 0);
    dst.m_dHeight = height;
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
        SupportTreeAt(m_LayerPathParams, top.m_dHeight, "The parameter of sup top region isn't set ");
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
    const size_t before = out.m_Contours.size();
    FillRegion(sparse, out, p, CONTOUR_SUPPORT);
    if (p.bWithBorder || sparse.m_Contours.empty()) return;

    // The sparse lines hold what lies within half their spacing of them,
    // and a line of the layer above reaches a line beyond that. Where a
    // part of the region lies farther off (a lobe past the last line, a
    // strip between two lines narrower than their spacing) the lines print
    // nothing under what the layer above lays there: that part of the
    // region, from half the spacing off the lines on, is printed as a
    // column with its outline.
    using namespace ClipperLib;
    const double w = 1000 * s.width;
    const double half = 1000 * std::min(sparseSpace, 1e6) / 2 + w / 2;
    Paths lines;
    for (size_t k = before; k < out.m_Contours.size(); ++k) {
        const Contour& ct = out.m_Contours[k];
        if (ct.size() < 2) continue;
        lines.emplace_back();
        ContourToPath(ct, lines.back());
    }
    // The region less the lines grown by d, opened by `open`.
    auto beyond = [&](double d, double open) {
        Paths held, left;
        if (!lines.empty()) {
            ClipperOffset grow;
            grow.ArcTolerance = 20;
            grow.AddPaths(lines, jtRound, etOpenRound);
            grow.Execute(held, d);
        }
        Clipper cut;
        AddLayerToClip(cut, sparse, ptSubject, true);
        cut.AddPaths(held, ptClip, true);
        cut.Execute(ctDifference, left, kPositive, pftNonZero);
        if (left.empty()) return left;
        Paths core;
        ClipperOffset shrink;
        shrink.AddPaths(left, jtMiter, etClosedPolygon);
        shrink.Execute(core, -open);
        if (core.empty()) return core;
        ClipperOffset regrow;
        regrow.AddPaths(core, jtMiter, etClosedPolygon);
        regrow.Execute(left, open);
        return left;
    };
    const Paths far = beyond(half + w, w / 4);
    if (far.empty()) return;
    // What lies off the lines by half their spacing, where it is a line
    // wide, in the pieces that reach that far.
    PolyTree pieces;
    {
        const Paths off = beyond(half, w / 2);
        Clipper keep;
        keep.AddPaths(off, ptSubject, true);
        AddLayerToClip(keep, sparse, ptClip, true);
        keep.Execute(ctIntersection, pieces, pftNonZero, kPositive);
    }
    Paths rest, piece, meet;
    for (const PolyNode* node = pieces.GetFirst(); node; node = node->GetNext()) {
        if (node->IsHole()) continue;
        piece.assign(1, node->Contour);
        for (const PolyNode* hole : node->Childs) piece.push_back(hole->Contour);
        Clipper c;
        c.AddPaths(piece, ptSubject, true);
        c.AddPaths(far, ptClip, true);
        c.Execute(ctIntersection, meet, pftNonZero, pftNonZero);
        if (!meet.empty()) rest.insert(rest.end(), piece.begin(), piece.end());
    }
    CLayer columns;
    SaveClipResult(columns, rest, false, 0);
    if (columns.m_Contours.empty()) return;
    columns.m_dHeight = sparse.m_dHeight;
    p.bWithBorder = true;
    FillRegion(columns, out, p, CONTOUR_SUPPORT);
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
        ReadFillSettings(SupportTreeAt(m_LayerPathParams, dHeight, "The layer parameter isn't set "), n);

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
        SupportTreeAt(m_LayerPathParams, body.m_dHeight, "The parameter of sup body region isn't set ");
    const double expand = GetSetting(layerParam, kSupportExpand);
    // The supports' bodies overlap: they are grown as one outline, its
    // points reduced as far as the grown outline's are afterwards (the
    // expand would otherwise walk round every corner the bodies' clips by
    // the model left, and join the arcs of them all). Reduced further, a
    // narrow region's outline moves from one layer to the next far enough
    // that its sparse lines no longer rest on those below.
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
    // Less the model outline and the dense top region, in one clip.
    ClipLessNear(sparseRegion, grown, {&outer, &tops[n]});
    sparseRegion.m_dHeight = body.m_dHeight;
    ORV_ASSERT(sparseRegion.m_dHeight == outer.m_dHeight);
    return 0;
}

bool DPU::SupportKeepsOffModelBelow(uint64_t n)
{
    if (n == 0) return false;
    const double dHeight = LayerSet(LMN_Preprocess)[n].m_dHeight;
    bool single = true;
    int first = 0;
    SelectedExtuder(SupportTreeAt(m_LayerPathParams, dHeight, "The layer parameter isn't set "), single, first);
    return single;
}

void DPU::KeepSupportOffModelBelow(uint64_t n, const CLayer& region, CLayer& out)
{
    ClipLessNear(out, region, {&LayerSet(LMN_Outer)[n - 1]});
}

void DPU::FillSupportRegionsAt(uint64_t n, const CLayer& dense, const CLayer& sparse)
{
    CLayers& supports = LayerSet(LMN_Support);
    ORV_ASSERT(n < supports.size());
    const double dHeight = LayerSet(LMN_Preprocess)[n].m_dHeight;
    CLayer& support = supports[n];
    support.m_dHeight = dHeight;
    support.m_Contours.clear();
    const SupportFillSettings s =
        ReadFillSettings(SupportTreeAt(m_LayerPathParams, dHeight, "The layer parameter isn't set "), n);
    FillBoth(dense, sparse, support, s, m_dSupportSpace, m_dChordError);
}

void DPU::FillSupportColumnAt(uint64_t n, const CLayer& column)
{
    CLayers& supports = LayerSet(LMN_Support);
    ORV_ASSERT(n < supports.size());
    if (column.m_Contours.empty()) return;
    const double dHeight = LayerSet(LMN_Preprocess)[n].m_dHeight;
    SupportFillSettings s =
        ReadFillSettings(SupportTreeAt(m_LayerPathParams, dHeight, "The layer parameter isn't set "), n);
    // With its outline: a column narrower than the sparse spacing prints.
    s.profile = 1;
    CLayer sparse;
    if (n > 0 && s.single)
        KeepSupportOffModelBelow(n, column, sparse);
    else
        sparse = column;
    FillBoth(CLayer(), sparse, supports[n], s, m_dSupportSpace, m_dChordError);
}

bool DPU::FilterSupportMesh(CMesh& mesh, double area)
{
    return mesh.GetProjectArea(true) < area;
}

void DPU::CalSupportUnderFirstLayer()
{
    if (!m_nSupportEnable) return;
    const size_t fm = m_BuildLayers.FirstModel(), first = m_BuildLayers.FirstPrinted();
    // Only where something prints below the model's first printed layer
    // (else the print task lays that layer on the raft or the bed itself).
    if (fm == CBuildLayers::npos || first == CBuildLayers::npos || first >= fm) return;
    CLayers& scan = LayerSet(LMN_ScanPath);
    CLayers& support = LayerSet(LMN_Support);
    CLayers& tops = LayerSet(LMN_Sup_TopRegion);
    const CLayers& sparses = LayerSet(LMN_Sup_SparseRegion);
    CLayers& alls = LayerSet(LMN_AllSupport);
    const CLayers& pre = LayerSet(LMN_Preprocess);
    if (fm >= scan.size() || fm >= pre.size() || fm > support.size() || fm > tops.size() || fm > alls.size() ||
        fm > sparses.size())
        return;
    // The model's slices below its first printed layer print nothing (they
    // are thinner than a line): what it first prints would stand on them.
    bool lost = false;
    for (size_t n = first; n < fm && !lost; ++n) lost = !pre[n].m_Contours.empty();
    if (!lost) return;
    // Dense support under the first printed layer's outline, beside the
    // support each layer has, from the first printed layer up.
    for (size_t n = first; n < fm; ++n) {
        const double h = scan[n].m_dHeight;
        const SupportFillSettings s =
            ReadFillSettings(SupportTreeAt(m_LayerPathParams, h, "The layer parameter isn't set "), n);
        // The layer's support region, as its paths were filled from it.
        CLayer taken;
        taken.Clip(tops[n], sparses[n], ClipperLib::ctUnion, kPositive);
        if (m_AlgVer != ALGVER_3) taken.Clip(taken, alls[n], ClipperLib::ctUnion, kPositive);
        CLayer region;
        region.Clip(pre[fm], taken, kDiff, kPositive);
        region.m_dHeight = h;
        if (region.m_Contours.empty()) continue;
        CLayer paths;
        paths.m_dHeight = h;
        FillBoth(region, CLayer(), paths, s, m_dSupportSpace, m_dChordError);
        for (Contour& c : paths.m_Contours) c.m_nExtruder = 0;
        scan[n].MergeLayer(paths, -1);
        support[n].MergeLayer(paths, -1);
        // The raft and the layers' regions count it as support.
        tops[n].Clip(tops[n], region, ClipperLib::ctUnion, kPositive);
        tops[n].m_dHeight = h;
        if (m_AlgVer != ALGVER_3) {
            // Versions 1 and 2 keep the whole region there (version 3 makes
            // it from the others for the raft).
            alls[n].Clip(alls[n], region, ClipperLib::ctUnion, kPositive);
            alls[n].m_dHeight = h;
        }
    }
}
