// The support step of version 3 as one run over the layers, in named
// stages: each support's body walked down and clipped by the model above
// it; the dense, body and sparse regions of each layer once every walk has
// passed it; from the top layer down, what of each layer's support lies
// farther than a line from what is below it, carried down into the layer
// below (until it stands on support, the model, the raft or the platform);
// and the fill of each layer once nothing more comes down into it. Run
// hands the stages to the engine's workers in the order CSupportStages
// (supportstages.h) keeps; each stage can be called on its own, in that
// order.
#pragma once

#include <clipper.hpp>

#include <functional>
#include <map>
#include <vector>

#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "slice/path.h"
#include "base/tpoint.h"

// The settings tree of the layer at exactly height h; what names the layer
// set in the failure of the check.
inline ParamTree& SupportTreeAt(std::map<double, ParamTree>& params, double h, const char* what)
{
    auto it = params.find(h);
    ORV_ASSERT(it != params.end() && what);
    ORV_ASSERT(!it->second.m_Root.empty() && what);
    return it->second;
}

// The closed contours of some layers with their boxes: those near a box go
// into a clipper.
struct NearContours {
    std::vector<const Contour*> contours;
    std::vector<_BoundBox2> boxes;
    _BoundBox2 box;

    void Add(const CLayer& l);
    bool Empty() const { return contours.empty(); }
    // Adds, closed, the contours that meet `at`, whole or, with cut, cut to
    // it: a contour off the box adds nothing to the winding of any point
    // inside it, and a cut one the same as whole.
    void AddTo(ClipperLib::Clipper& clipper, ClipperLib::PolyType kind, const _BoundBox2& at, bool cut) const;
};

class CSupportLayersRun {
public:
    explicit CSupportLayersRun(DPU& dpu);
    ~CSupportLayersRun();

    // The whole step on the engine's workers: 0, DPU_ERR_WORKER when a stage
    // threw. A cancelled build skips the stages of the layers (the walks
    // still end).
    int Run();

    // The stages, in the order Run keeps:
    // support i's body walked down from its top, each layer clipped by the
    // model above it (CSupport::WalkBody); layer n's part of it is known
    // once the walk has passed the layer;
    void WalkBody(size_t i);
    // once every walk has passed layer n: its dense region, its body region
    // (the walks' parts), its sparse region, then TakeRegions;
    void MakeRegions(size_t n);
    // (the end of MakeRegions) the layer's dense and sparse regions and the
    // model's outline, as they stand, are what the stages below measure;
    void TakeRegions(size_t n);
    // once the regions of layer n and the one below are made: what of layer
    // n's regions lies farther than a line from those below and the model's
    // clearance outline there;
    void FindHanging(size_t n);
    // from the top layer down, once layer n's hanging part is found: that
    // part, and what came down into layer n that hangs too, goes down into
    // the layer below, off the model's outline there;
    void CarryDown(size_t n);
    // once nothing more comes down into layer n: what came down joins its
    // sparse region, and both regions are filled.
    void Fill(size_t n);

    // The layers: all of them, and the one that stands on the platform or on
    // the raft (nothing is carried below it).
    size_t Count() const { return m_nCount; }
    size_t Walks() const;
    size_t First() const { return m_nFirst; }

private:
    struct Body;
    // WalkBody, reached(k) following the clip of every body layer k the
    // walk reaches (false stops the walk).
    void Walk(size_t i, const std::function<bool(size_t)>& reached);
    // The settings tree of layer n.
    ParamTree& TreeOf(size_t n);

    DPU& m_Dpu;
    CLayers& m_Tops;
    CLayers& m_Sparses;
    CLayers& m_Bodies;
    const CLayers& m_Outers;
    const CLayers& m_Pre;
    size_t m_nCount = 0;
    size_t m_nFirst = 0;
    // How far a support line of each layer reaches beyond what is below it
    // (micrometres).
    std::vector<double> m_Reach;
    // Each layer's dense and sparse regions as made, and the model's
    // clearance outline; they point into the layer sets, which keep still
    // until the fill of the layer.
    std::vector<NearContours> m_Support, m_Outer;
    // Per layer, while the fill keeps off the model's outline below:
    // whether it does, and the dense and sparse regions it prints.
    std::vector<char> m_KeepsOff;
    std::vector<CLayer> m_Dense, m_Sparse;
    // Per layer: what of its regions lies off those below and the model's
    // outline there (kept while some of it hangs), what of that hangs, and
    // what came down into it.
    std::vector<ClipperLib::Paths> m_Off, m_Hanging, m_Carried;
    // The supports and their walks down.
    std::vector<CSupport*> m_Sups;
    std::vector<Body> m_Walks;
};
