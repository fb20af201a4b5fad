// The layers of the support step of version 3 while its hanging support is
// trimmed: the contours of each layer's support regions and model outline,
// what the fill of each layer prints before the trim, and what each layer
// loses. Shared by the support step's regions and fill (dpu_support.cpp)
// and its trim (dpu_supporttrim.cpp).
#pragma once

#include <clipper.hpp>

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

struct DPU::SupportWork {
    size_t count = 0;    // the layers handled
    size_t first = 0;    // the layer that stands on the platform or the raft
    bool fills = false;  // dense and sparse below are made for the fill
    // What a support line of each layer reaches beyond what is below it
    // (micrometres).
    std::vector<double> reach;
    // Each layer's top and sparse support regions as they came, and the
    // model's clearance outline. They point into the layer sets, which keep
    // still until the trim cuts them at the end.
    std::vector<NearContours> support, outer;
    // With fills: whether the fill of each layer keeps off the model outline
    // of the layer below, and the dense and sparse regions it prints, the
    // trim not yet taken out.
    std::vector<char> keepAway;
    std::vector<CLayer> dense, sparse;
    // What hangs beyond the layer below as it came, and what each layer
    // loses.
    std::vector<ClipperLib::Paths> hang, lost;
};
