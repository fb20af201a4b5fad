// Infill regions per layer, of the model and of addition models: which part
// of the region inside the shells is printed solid (bottom and top skins),
// which part the infill-density sub-models take, and which part gets sparse
// infill; every part is filled through FillRegion into the layer's "Hatch"
// set.
#include <cmath>
#include <cstdio>

#include "fill/FillRegion.h"
#include "fill/region_cover.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

namespace {

// Spacing used where no sparse infill is wanted at all: one line at most.
constexpr double kNoInfillSpace = 10000000000.0;

const HoleShrinkParam kNoShrink{0.0, 1.0, 0.0, 0.0};

// Least distance (um) between the solid area's outlines and those of the
// layer below for the quick test that the layer below carries it all.
constexpr long long kCoverMargin = 10;

// Fraction of the full density of the infill-density sub-model types 3 to 7;
// 0 for type 8 (no infill); -1 for the types that do not take part.
double SubModelFraction(int type)
{
    switch (type) {
    case SMT_Fill50: return 0.5;
    case SMT_Fill33: return 0.33;
    case SMT_Fill25: return 0.25;
    case SMT_Fill15: return 0.15;
    case SMT_Fill10: return 0.1;
    case SMT_Fill_0: return 0.0;
    default: return -1.0;
    }
}

void Report(const char* func, const char* text)
{
    std::printf("DPU::%s() Error: -1   %s\n", func, text);
}

// Everything that differs between the model and the addition types.
struct HatchRule {
    const char* func = "CalHatchAt";
    int bottomID = 1100, topID = 1000, infillID = 1200;
    double bottomW = 0.5, topW = 0.5, infillW = 0.5;
    int skinFlag = 0x42, infillFlag = 2;
    bool solid = false;          // density exactly 100
    bool noSparse = false;       // the sparse region is emptied before filling
    double sparseSpace = kNoInfillSpace;
    double expand = 2.0;         // "Fill Expand"
    double bottomGrow = 2.1;     // growth of the uncarried solid area
    bool smallIslands = true;    // the small-island rule may apply
    int topFill = FM_ZigZag, innerFill = FM_ZigZag;
    bool border = false;
    double skinAngleInc = 0.0;
    double angleInc = 90.0;
    double profileOverlap = 0.2, bottomOverlap = 0.5;
    double hatchOffset = 0.0;
};

// The layers one fill of a region works on (element n of the sets).
struct HatchLayers {
    const CLayer* all = nullptr;      // the region inside the shells
    const CLayer* level = nullptr;    // the level region
    const CLayer* fill100 = nullptr;  // solid-fill sub-model region, may be null
    const CLayer* below = nullptr;    // the cleaned slice of the layer below, may be null
    CLayer* sparse = nullptr;
    CLayer* hatch = nullptr;
};

}  // namespace

// Solid, sparse and sub-model parts of one region, filled into its hatch
// layer. Shared by the model and the addition models.
static void FillHatchLayers(DPU& dpu, uint64_t n, const ParamTree& P, const HatchRule& r,
                            const HatchLayers& L)
{
    const double c = dpu.m_dChordError;
    const double h = L.all->m_dHeight;
    const CLayer& A = *L.all;

    // Solid region S; the sparse region is what is left of A.
    CLayer S;
    if (r.solid) {
        S = A;
    } else {
        CLayer solid;
        if (r.expand > 0) {
            L.level->Offset(solid, r.expand, true, 10 * c, kNoShrink);
        } else {
            Report(r.func, "dExpand>0: \"Fill Expand\" must be positive; no solid area near level surfaces");
        }
        if (L.fill100 && !L.fill100->m_Contours.empty())
            solid.Clip(solid, *L.fill100, ClipperLib::ctUnion, ClipperLib::pftPositive);
        const int fullFillArea = GetSetting(P, kFullFillArea);
        if (r.smallIslands && dpu.m_nLevelEnable != 0 && fullFillArea > 0) {
            CLayer islands = A;
            islands.UpdateContourData();
            LevelTree tree;
            islands.MakeTopology(tree, 0xff);
            islands.RemoveLargeRegion(tree, double(fullFillArea));
            solid.MergeLayer(islands, -1);
        }
        S.Clip(solid, A, ClipperLib::ctIntersection, ClipperLib::pftPositive);
        L.sparse->Clip(A, S, ClipperLib::ctDifference, ClipperLib::pftPositive);
    }
    S.m_dHeight = h;
    L.sparse->m_dHeight = h;

    // Bottom skin: the solid area that the layer below does not carry,
    // widened; the rest of the solid area is top skin. Mostly the layer
    // below carries all of it, which a quick test often shows without the
    // difference (the difference then is empty too).
    CLayer D;
    if (!L.below)
        D = S;
    else if (CoversWithMargin(*L.below, S, kCoverMargin))
        D.m_dHeight = S.m_dHeight;
    else
        D.Clip(S, *L.below, ClipperLib::ctDifference, ClipperLib::pftPositive);
    CLayer grown, B, T;
    D.Offset(grown, r.bottomGrow, true, 10 * c, kNoShrink);
    B.Clip(grown, S, ClipperLib::ctIntersection, ClipperLib::pftPositive);
    T.Clip(S, B, ClipperLib::ctDifference, ClipperLib::pftPositive);

    FillParam fp;
    fp.bNoInset = false;
    fp.bWithBorder = r.border;
    fp.dHatchOffset = r.hatchOffset;
    fp.dChordErr = 2 * c;
    fp.dMinHatchLen = c;

    CLayer& out = *L.hatch;
    fp.nFillMode = r.topFill;
    fp.dAngle = GetHatchAngle(P, int32_t(n), FillMode(r.topFill));
    fp.dAngleInc = r.skinAngleInc;
    fp.nEntityID = r.bottomID;
    fp.dPathWidth = fp.dHatchSpace = r.bottomW;
    fp.dTurnOverlap = r.bottomOverlap;
    FillRegion(B, out, fp, r.skinFlag);
    fp.nEntityID = r.topID;
    fp.dPathWidth = fp.dHatchSpace = r.topW;
    fp.dTurnOverlap = r.profileOverlap;
    FillRegion(T, out, fp, r.skinFlag);

    fp.nFillMode = r.innerFill;
    fp.dAngle = GetHatchAngle(P, int32_t(n), FillMode(r.innerFill));
    fp.dAngleInc = r.angleInc;
    fp.nEntityID = r.infillID;
    fp.dPathWidth = r.infillW;
    fp.dTurnOverlap = r.profileOverlap;

    // Infill-density sub-models take their share of the sparse region; an
    // earlier one in the list wins where they overlap.
    for (const SubModel& sub : dpu.m_SubModels) {
        const double fraction = SubModelFraction(sub.subType);
        if (fraction < 0) continue;
        if (n >= sub.layers.size() || sub.layers[n].m_dHeight != h) {
            // Region sub-models are sliced only by the builds that use them;
            // a stack of other heights has nothing to give this layer.
            Report(r.func, "nLayerIdx < sub.layers.size() && subFillRegion.m_dHeight == dHeight: "
                           "sub-model layers do not match the model's, sub-model skipped");
            continue;
        }
        const CLayer& region = sub.layers[n];
        CLayer G;
        G.Clip(*L.sparse, region, ClipperLib::ctIntersection, ClipperLib::pftPositive);
        if (G.m_Contours.empty()) continue;
        L.sparse->Clip(*L.sparse, region, ClipperLib::ctDifference, ClipperLib::pftPositive);
        if (fraction == 0.0) continue;
        fp.dHatchSpace = r.infillW / fraction;
        G.m_dHeight = h;
        FillRegion(G, out, fp, r.infillFlag);
    }

    if (r.noSparse) L.sparse->m_Contours.clear();
    fp.dHatchSpace = r.sparseSpace;
    FillRegion(*L.sparse, out, fp, r.infillFlag);
}

namespace {

// The tree of the layer height h (the keys of the per-height trees are the
// heights the layer sets were made with).
ParamTree* LayerTree(std::map<double, ParamTree>& trees, double h)
{
    auto it = trees.lower_bound(h - 1e-9);
    if (it == trees.end() || it->first > h + 1e-9) return nullptr;
    return &it->second;
}

// Settings shared by the model and the additions.
void ReadCommon(const ParamTree& P, uint64_t n, HatchRule& r)
{
    r.expand = GetSetting(P, kFillExpand);
    r.topW = GetWidth(P, kTopWidth);
    r.bottomW = GetWidth(P, kBottomWidth);
    r.infillW = GetWidth(P, kInfillWidth);
    r.profileOverlap = GetSetting(P, kProfileOverlap);
    r.bottomOverlap = GetSetting(P, kBottomOverlap);
    const int hatchProfile = GetSetting(P, kHatchProfile);
    r.border = hatchProfile == 2 || (hatchProfile == 1 && (n & 1) != 0);
    r.hatchOffset = GetSetting(P, kFillIncrease) * double(n);
    r.topID = GetSetting(P, kTopID);
    r.bottomID = GetSetting(P, kBottomID);
    r.infillID = GetSetting(P, kInfillID);
    r.topFill = GetSetting(P, kTopFill);
    r.innerFill = GetSetting(P, kInnerFill);
    r.angleInc = double(GetSetting(P, kAngleIncrease));
}

// Sparse spacing for a density in percent: width / (density / 100), no
// infill for a density of 0 or below.
double SparseSpace(double width, int density)
{
    return density > 0 ? width / (density * 0.01) : kNoInfillSpace;
}

}  // namespace

int DPU::CalHatchAt(uint64_t nLayerIdx)
{
    CLayers& all = LayerSet(LMN_Hatch_AllRegion);
    CLayers& level = LayerSet(LMN_Hatch_LevelRegion);
    CLayers& hatch = LayerSet(LMN_Hatch);
    CLayers& sparse = LayerSet(LMN_Hatch_SparseRegion);
    ORV_ASSERT(nLayerIdx < all.size());
    ORV_ASSERT(nLayerIdx < level.size());
    ORV_ASSERT(nLayerIdx < hatch.size());
    ORV_ASSERT(nLayerIdx < sparse.size());

    const uint64_t n = nLayerIdx;
    const double h = all[n].m_dHeight;
    hatch[n].m_Contours.clear();
    sparse[n].m_dHeight = h;
    hatch[n].m_dHeight = h;
    ParamTree* tree = LayerTree(m_LayerPathParams, h);
    ORV_ASSERT(tree && !tree->m_Root.empty() && "The parameter of hatch region isn't set ");
    const ParamTree& P = *tree;

    HatchRule r;
    r.func = "CalHatchAt";
    ReadCommon(P, n, r);
    const int density = GetSetting(P, kInfillDensity);
    const int specialMode = GetSetting(P, kSpecialMode);
    if (specialMode == 2) {
        CalAdditionHatchAt(n);
        return 1;
    }
    r.sparseSpace = SparseSpace(r.infillW, density);
    r.solid = density == 100;
    // A negative density is taken as 0: no sparse infill.
    r.noSparse = density <= 0 || specialMode == 1;
    r.bottomGrow = (r.expand > 0 ? r.expand : 0.0) + 0.1;
    r.skinAngleInc = 0.0;

    HatchLayers L;
    L.all = &all[n];
    L.level = &level[n];
    auto f100 = m_LayerData.find(LMN_Hatch_Fill100Region);
    if (f100 != m_LayerData.end() && n < f100->second.size()) L.fill100 = &f100->second[n];
    if (n > 0) L.below = &LayerSet(LMN_Preprocess)[n - 1];
    L.sparse = &sparse[n];
    L.hatch = &hatch[n];
    FillHatchLayers(*this, n, P, r, L);

    CalAdditionHatchAt(n);
    return 1;
}

int DPU::CalAdditionHatchAt(uint64_t nLayerIdx)
{
    const uint64_t n = nLayerIdx;
    for (auto& tm : m_AdditionMeshes) {
        const int T = tm.first;
        // An addition without facets has no slices; it is left out.
        if (tm.second.Facets().empty()) continue;

        CLayers& all = LayerSet(AdditionLayers(LMN_Hatch_AllRegion, T));
        CLayers& level = LayerSet(T == SMT_Separate ? std::string(LMN_Hatch_LevelRegion)
                                                    : AdditionLayers(LMN_Hatch_LevelRegion, T));
        CLayers& hatch = LayerSet(AdditionLayers(LMN_Hatch, T));
        CLayers& sparse = LayerSet(AdditionLayers(LMN_Hatch_SparseRegion, T));
        ORV_ASSERT(nLayerIdx < all.size());
        ORV_ASSERT(nLayerIdx < level.size());
        ORV_ASSERT(nLayerIdx < hatch.size());
        ORV_ASSERT(nLayerIdx < sparse.size());

        const double h = all[n].m_dHeight;
        hatch[n].m_Contours.clear();
        sparse[n].m_dHeight = h;
        hatch[n].m_dHeight = h;
        ParamTree* tree = LayerTree(m_LayerPathParams, h);
        ORV_ASSERT(tree && !tree->m_Root.empty() && "The parameter of hatch region isn't set ");
        ParamTree& P = *tree;

        HatchRule r;
        r.func = "CalAdditionHatchAt";
        ReadCommon(P, n, r);
        const int specialMode = T == SMT_PurgeTower ? 0 : GetSetting(P, kSpecialMode);
        if (specialMode == 2) continue;   // only this addition goes unfilled

        int density = GetSetting(P, kInfillDensity);
        bool single = false;
        int first = 0;
        if (T == SMT_Support) SelectedExtuder(P, single, first);
        if (T == SMT_Support && single) {
            const int supportID = GetSetting(P, kSupportID);
            r.bottomID = r.topID = supportID;
            r.infillID = GetSetting(P, kSupportHatchID);
            r.bottomW = r.topW = r.infillW = GetWidth(P, kSupportWidth);
            r.skinFlag = 0x44;
            r.infillFlag = 4;
            r.sparseSpace = SparseSpace(r.infillW, density);
        } else if (T == SMT_PurgeTower) {
            density = GetSetting(P, kPurgeDensity);
            r.sparseSpace = r.infillW / (density * 0.01 + 0.001);
            r.topFill = r.innerFill = FM_ZigZag;
            r.border = false;
            r.smallIslands = false;
        } else {
            r.sparseSpace = SparseSpace(r.infillW, density);
        }
        r.solid = density == 100;
        r.noSparse = T != SMT_PurgeTower && (specialMode == 1 || density <= 0);
        r.bottomGrow = r.topW;
        r.skinAngleInc = r.angleInc;

        HatchLayers L;
        L.all = &all[n];
        L.level = &level[n];
        auto f100 = m_LayerData.find(LMN_Hatch_Fill100Region);
        if (f100 != m_LayerData.end() && n < f100->second.size()) L.fill100 = &f100->second[n];
        if (n > 0) L.below = &LayerSet(AdditionLayers(LMN_Preprocess, T))[n - 1];
        L.sparse = &sparse[n];
        L.hatch = &hatch[n];
        FillHatchLayers(*this, n, P, r, L);
    }
    return 1;
}
