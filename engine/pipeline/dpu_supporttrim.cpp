// The trim of hanging support (version 3 of the support regions): from the
// lowest layer up, what lies farther than a support line from the support
// left on the layer below and the model's outline there is cut away.
#include <algorithm>
#include <cmath>

#include "pipeline/supportwork.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"
#include "slice/layerclip.h"
#include "support/BoxCut.h"

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

const ClipperLib::PolyFillType kPositive = ClipperLib::pftPositive;

// Lengths of the trim, in micrometres.
// Pieces of support beyond what is below that vanish when shrunk by this
// much are slivers of the rounding of the offsets and clips: no support.
constexpr double kSliver = 5;
// What a line reaches is measured this much short of the line's width, so
// what is kept lies within a line of what is below it after the rounding of
// the cuts.
constexpr double kReachShort = 3;
// Corners this close to the line through their neighbours are dropped
// before a reach is measured: hairline slivers vanish.
constexpr double kHairline = 1.5;
static_assert(kReachShort > kHairline, "the cleaning moves edges by up to kHairline");
// Margin of the boxes that part of a layer is measured in.
constexpr long long kBoxMargin = 20;

Path RectPath(const _BoundBox2& b)
{
    return {IntPoint(b.min.x, b.min.y), IntPoint(b.max.x, b.min.y), IntPoint(b.max.x, b.max.y),
            IntPoint(b.min.x, b.max.y)};
}

// dst = a - b, or a & b (positive fills).
void ClipPaths(const Paths& a, const Paths& b, ClipperLib::ClipType op, Paths& dst)
{
    using namespace ClipperLib;
    Clipper c;
    c.AddPaths(a, ptSubject, true);
    c.AddPaths(b, ptClip, true);
    c.Execute(op, dst, kPositive, kPositive);
}

// The paths grown by d (negative: shrunk) with the join given. The
// offsetter turns all paths round when the lowest one runs clockwise: they
// come from one clip, outlines counter-clockwise.
void OffsetPaths(const Paths& in, double d, ClipperLib::JoinType join, Paths& out)
{
    ClipperLib::ClipperOffset o;
    // Round corners a little inside the true circle: the reach of a line is
    // never overstated.
    o.ArcTolerance = 20;
    o.AddPaths(in, join, ClipperLib::etClosedPolygon);
    o.Execute(out, d);
}

// What lies within r of what (one union, outlines counter-clockwise), less
// what only its hairline slivers reach (a micrometre wide along the edges
// of what was cut from it; their corners lie within kHairline of the line
// through their neighbours, and go).
void ReachOf(const Paths& what, double r, Paths& out)
{
    Paths clean;
    ClipperLib::CleanPolygons(what, clean, kHairline);
    OffsetPaths(clean, r, ClipperLib::jtRound, out);
}

// Boxes around the paths, grown by d, those that meet merged into one.
std::vector<_BoundBox2> Clusters(const Paths& paths, long long d)
{
    std::vector<_BoundBox2> boxes;
    for (const Path& p : paths) {
        const _BoundBox2 b = GrownBox(GetPathBox(p), d);
        if (!b.IsEmpty()) boxes.push_back(b);
    }
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size();) {
                if (!BoxesMeet(boxes[i], boxes[j])) {
                    ++j;
                    continue;
                }
                boxes[i].Add(boxes[j]);
                boxes[j] = boxes.back();
                boxes.pop_back();
                merged = true;
            }
    }
    return boxes;
}

// Appends to out the part of what (a part of one layer's support) that lies
// farther than r from the support and the model outline of the layer
// below (ReachOf): measured near the pieces of seeds (what may reach
// beyond), in boxes around them grown by grow. The layer below is cut to
// those boxes grown by r and a margin, whose cut edges reach nothing inside
// the boxes.
void BeyondReach(const Paths& what, const Paths& seeds, long long grow, const NearContours& support,
                 const NearContours& outer, double r, Paths& out)
{
    using namespace ClipperLib;
    const long long frameMargin = (long long)std::ceil(r) + kBoxMargin;
    // Boxes whose frames meet are measured as one.
    std::vector<_BoundBox2> frames = Clusters(seeds, grow + frameMargin);
    if (frames.empty()) return;
    Paths inner, near, part;
    for (const _BoundBox2& f : frames) inner.push_back(RectPath(GrownBox(f, -frameMargin)));
    for (const Path& p : what) {
        const _BoundBox2 b = GetPathBox(p);
        if (std::any_of(frames.begin(), frames.end(), [&](const _BoundBox2& f) { return BoxesMeet(b, f); }))
            near.push_back(p);
    }
    ClipPaths(near, inner, ctIntersection, part);
    if (part.empty()) return;

    Clipper c;
    Paths left;
    for (const _BoundBox2& f : frames) support.AddTo(c, ptSubject, f, true);
    for (const _BoundBox2& f : frames) outer.AddTo(c, ptSubject, f, true);
    c.Execute(ctUnion, left, kPositive, kPositive);
    Paths reach, hang;
    ReachOf(left, r, reach);
    ClipPaths(part, reach, ctDifference, hang);
    out.insert(out.end(), hang.begin(), hang.end());
}

// Whether p lies inside the piece (an outline with its holes).
bool Inside(const IntPoint& p, const ClipperLib::PolyNode& piece)
{
    if (ClipperLib::PointInPolygon(p, piece.Contour) != 1) return false;
    for (const ClipperLib::PolyNode* hole : piece.Childs)
        if (ClipperLib::PointInPolygon(p, hole->Contour) != 0) return false;
    return true;
}

// Appends to out the pieces of the union of paths (each outline with its
// holes) that are more than twice slack wide somewhere.
void WidePieces(const Paths& paths, double slack, Paths& out)
{
    using namespace ClipperLib;
    PolyTree tree;
    {
        Clipper join;
        join.AddPaths(paths, ptSubject, true);
        join.Execute(ctUnion, tree, kPositive, kPositive);
    }
    Paths joined, core;
    ClosedPathsFromPolyTree(tree, joined);
    ClipperOffset shrink;
    shrink.AddPaths(joined, jtMiter, etClosedPolygon);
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

void NearContours::Add(const CLayer& l)
{
    for (const Contour& c : l.m_Contours) {
        if (c.empty()) continue;
        contours.push_back(&c);
        boxes.push_back(ContourBoxOf(c));
        box.Add(boxes.back());
    }
}

void NearContours::AddTo(ClipperLib::Clipper& clipper, ClipperLib::PolyType kind, const _BoundBox2& at,
                         bool cut) const
{
    static thread_local Path path;
    static thread_local std::vector<_Point2<long long>> ringA, ringB;
    for (size_t i = 0; i < contours.size(); ++i) {
        if (!BoxesMeet(boxes[i], at)) continue;
        const Contour& c = *contours[i];
        if (!cut || BoxInside(boxes[i], at) || !c.IsClosed()) {
            ContourToPath(c, path);
        } else {
            CutRingToBox(c, at, ringA, ringB);
            if (ringA.size() < 3) continue;
            path.resize(ringA.size());
            for (size_t k = 0; k < ringA.size(); ++k) path[k] = IntPoint(ringA[k].x, ringA[k].y);
        }
        clipper.AddPath(path, kind, true);
    }
}

void DPU::SupportWorkStart(SupportWork& w, bool fills)
{
    const CLayers& tops = LayerSet(LMN_Sup_TopRegion);
    const CLayers& sparses = LayerSet(LMN_Sup_SparseRegion);
    const CLayers& outers = LayerSet(LMN_Outer);
    const CLayers& pre = LayerSet(LMN_Preprocess);
    w.count = std::min({tops.size(), sparses.size(), outers.size(), pre.size()});
    // The first layer stands on the platform, or the first layer above a
    // raft on the raft, which is made to carry all of it; each layer above
    // on what is left of the support of the layer below, or on the model.
    w.first = m_nRaftEnable && m_nRaftLayer > 0 ? size_t(m_nRaftLayer) : 0;
    w.fills = fills;
    w.reach.assign(w.count, 0);
    for (size_t n = w.first + 1; n < w.count; ++n)
        w.reach[n] = 1000 * GetWidth(SupportTreeAt(m_LayerPathParams, pre[n].m_dHeight, "The layer parameter isn't set "),
                                     kSupportWidth) -
                     kReachShort;
    w.support.assign(w.count, NearContours());
    w.outer.assign(w.count, NearContours());
    w.keepAway.assign(w.count, 0);
    w.dense.assign(fills ? w.count : 0, CLayer());
    w.sparse.assign(fills ? w.count : 0, CLayer());
    w.hang.assign(w.count, Paths());
    w.lost.assign(w.count, Paths());
    if (m_nThreadNum > 1) PrepareLayerParamIndexes();
}

void DPU::SupportWorkHang(SupportWork& w, size_t n)
{
    using namespace ClipperLib;
    if (n <= w.first || n >= w.count) return;
    const NearContours& here = w.support[n];
    if (here.Empty()) return;
    // What lies beyond the support and the model outline of the layer below
    // as they came: from the fill's regions, which are clear of that outline
    // already, when they are made.
    Paths beyond, core;
    Clipper clipper;
    if (w.fills && w.keepAway[n]) {
        AddLayerToClip(clipper, w.dense[n], ptSubject, true);
        AddLayerToClip(clipper, w.sparse[n], ptSubject, true);
        w.support[n - 1].AddTo(clipper, ptClip, here.box, false);
    } else {
        here.AddTo(clipper, ptSubject, here.box, false);
        w.support[n - 1].AddTo(clipper, ptClip, here.box, false);
        w.outer[n - 1].AddTo(clipper, ptClip, here.box, false);
    }
    clipper.Execute(ctDifference, beyond, kPositive, kPositive);
    if (beyond.empty()) return;
    // Of that, what lies farther than a line, measured near the pieces wider
    // than slivers only. (A path whose box is that narrow holds no point so
    // far inside: left out, the pieces only shrink less.)
    Paths wide;
    for (const Path& p : beyond) {
        const _BoundBox2 b = GetPathBox(p);
        if (b.max.x - b.min.x > 2 * kSliver && b.max.y - b.min.y > 2 * kSliver) wide.push_back(p);
    }
    OffsetPaths(wide, -kSliver, jtMiter, core);
    if (core.empty()) return;
    BeyondReach(beyond, core, (long long)kSliver + kBoxMargin, w.support[n - 1], w.outer[n - 1], w.reach[n],
                w.hang[n]);
}

void DPU::SupportWorkChain(SupportWork& w, size_t n)
{
    using namespace ClipperLib;
    if (n <= w.first || n >= w.count) return;
    Paths hang;
    hang.swap(w.hang[n]);
    const Paths& gone = w.lost[n - 1];
    if (!gone.empty() && !w.support[n].Empty()) {
        // What lay within a line of the part the layer below lost is
        // measured against what is left there now: in boxes around the
        // pieces lost, grown by a line and a margin d, against what is left
        // below cut to the boxes grown by d again, whose cut edges reach
        // nothing inside them. (The model outline there kept clear of the
        // support below: were it not, this takes only more than it must.)
        const long long d = (long long)std::ceil(w.reach[n] + kReachShort) + kBoxMargin;
        const std::vector<_BoundBox2> frames = Clusters(gone, 2 * d);
        Clipper c;
        for (const _BoundBox2& f : frames) {
            w.support[n - 1].AddTo(c, ptSubject, f, true);
            w.outer[n - 1].AddTo(c, ptSubject, f, true);
        }
        c.AddPaths(gone, ptClip, true);
        Paths left, reach, beyond;
        c.Execute(ctDifference, left, kPositive, kPositive);
        ReachOf(left, w.reach[n], reach);
        c.Clear();
        for (const _BoundBox2& f : frames) w.support[n].AddTo(c, ptSubject, GrownBox(f, -d), true);
        c.AddPaths(reach, ptClip, true);
        c.Execute(ctDifference, beyond, kPositive, kPositive);
        hang.insert(hang.end(), beyond.begin(), beyond.end());
    }
    // Slivers of it stay.
    if (!hang.empty()) WidePieces(hang, kSliver, w.lost[n]);
}

void DPU::SupportWorkCut(SupportWork& w, size_t n)
{
    if (n >= w.count || w.lost[n].empty()) return;
    CLayer pieces;
    SaveClipResult(pieces, w.lost[n], false, 0);
    CLayers& tops = LayerSet(LMN_Sup_TopRegion);
    CLayers& sparses = LayerSet(LMN_Sup_SparseRegion);
    tops[n].Clip(tops[n], pieces, ClipperLib::ctDifference, kPositive);
    sparses[n].Clip(sparses[n], pieces, ClipperLib::ctDifference, kPositive);
}

int DPU::TrimHangingSupport_V2(std::vector<size_t>& changed)
{
    changed.clear();
    SupportWork w;
    SupportWorkStart(w, false);
    if (w.count <= w.first + 1) return 0;
    int r = RunIndexed(w.count, [&](size_t n) { SupportWorkLayer(w, n); });
    if (r < 0) return r;
    r = RunIndexed(w.count, [&](size_t n) { SupportWorkHang(w, n); });
    if (r < 0) return r;
    for (size_t n = 0; n < w.count; ++n) {
        SupportWorkChain(w, n);
        if (!w.lost[n].empty()) changed.push_back(n);
    }
    r = RunIndexed(changed.size(), [&](size_t k) { SupportWorkCut(w, changed[k]); });
    if (r < 0) changed.clear();
    return r < 0 ? r : 0;
}
