// The support step of version 3 (CSupportLayersRun, supportlayers.h): the
// supports' bodies walked down, the regions of each layer, what hangs
// carried down to what is below it, and the fill, scheduled on the workers.
#include "pipeline/supportlayers.h"
#include "pipeline/supportstages.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "settings/setting_keys.h"
#include "slice/layerclip.h"
#include "support/BoxCut.h"

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

const ClipperLib::PolyFillType kPositive = ClipperLib::pftPositive;

// Lengths of the measure of what hangs, in micrometres.
// Pieces of support beyond what is below that vanish when shrunk by this
// much are slivers of the rounding of the offsets and clips: they hang
// nowhere.
constexpr double kSliver = 5;
// What a line reaches is measured this much short of the line's width, so
// what stays where it is lies within a line of what is below it after the
// rounding of the clips.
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

// The length of a closed path (micrometres).
double Length(const Path& p)
{
    double l = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const IntPoint& a = p[i];
        const IntPoint& b = p[(i + 1) % p.size()];
        l += std::hypot(double(b.X - a.X), double(b.Y - a.Y));
    }
    return l;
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

// Appends to out the part of off (support of a layer that lies off the
// support and the model outline of the layer below) that lies farther than
// r from them (ReachOf), measured near its pieces wider than slivers, in
// boxes around them: the layer below is cut to those boxes grown by r and a
// margin, whose cut edges reach nothing inside the boxes.
void HangingPart(const Paths& off, const NearContours& support, const NearContours& outer, double r, Paths& out)
{
    using namespace ClipperLib;
    // The pieces wider than slivers. (A path whose box is that narrow, or
    // whose area over half its outline, the width of a strip, is, holds no
    // point so far inside: left out, the pieces only shrink less.)
    Paths wide, core;
    for (const Path& p : off) {
        const _BoundBox2 b = GetPathBox(p);
        if (b.max.x - b.min.x <= 2 * kSliver || b.max.y - b.min.y <= 2 * kSliver) continue;
        if (std::fabs(2 * Area(p)) > 2 * kSliver * Length(p)) wide.push_back(p);
    }
    OffsetPaths(wide, -kSliver, jtMiter, core);
    if (core.empty()) return;
    const long long grow = (long long)kSliver + kBoxMargin;
    const long long frameMargin = (long long)std::ceil(r) + kBoxMargin;
    // Boxes whose frames meet are measured as one.
    std::vector<_BoundBox2> frames = Clusters(core, grow + frameMargin);
    if (frames.empty()) return;
    Paths inner, near, part;
    for (const _BoundBox2& f : frames) inner.push_back(RectPath(GrownBox(f, -frameMargin)));
    for (const Path& p : off) {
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

// ---------------------------------------------------------------- the walks

// The walk down one support body (CSupport::WalkBody, as CalBodySupLayer
// makes it): the clipped layer of each body layer it reaches, body layer k
// lying on layer base + k. A scheduled walk reports each body layer it has
// clipped, in order from the top down (CSupportStages::Passed).
struct CSupportLayersRun::Body {
    const CLayers* body = nullptr;
    const CLayers* top = nullptr;
    CLayers* result = nullptr;
    double prismTop = 0;
    std::vector<CLayer> clipped;
    long lo = 0, hi = -1;  // the body layers with contours
    long base = 0;

    void Start(CSupport& sup, const std::map<double, size_t>& index)
    {
        ORV_ASSERT(sup.IsEnabled());
        top = &sup.m_LayersData[SUPRES_TOP];
        body = &sup.m_LayersData[SUPRES_BODY];
        result = &sup.m_LayersData[SUPRES_BODY_REGION];
        prismTop = sup.PrismTop();
        clipped.assign(body->size(), CLayer());
        const CLayers& b = *body;
        lo = 0;
        hi = long(b.size()) - 1;
        while (lo <= hi && b[size_t(lo)].m_Contours.empty()) ++lo;
        while (hi >= lo && b[size_t(hi)].m_Contours.empty()) --hi;
        if (hi < lo) return;
        // The body is sliced at the layer heights: its layers lie on
        // consecutive layers.
        auto at = index.find(b[size_t(lo)].m_dHeight);
        ORV_ASSERT(at != index.end() && "a support body off the layer heights");
        base = long(at->second) - lo;
    }
    // CalBodySupLayer's result: the clipped layers from the top down to the
    // first empty one, bottom first.
    void Join()
    {
        for (size_t k = body->size(); k-- > 0;) {
            if ((*body)[k].m_Contours.empty()) continue;
            result->push_back(std::move(clipped[k]));
            if (result->back().m_Contours.empty()) break;
        }
        std::reverse(result->begin(), result->end());
    }
};

// ---------------------------------------------------------------- the run

CSupportLayersRun::CSupportLayersRun(DPU& dpu)
    : m_Dpu(dpu),
      m_Tops(dpu.LayerSet(LMN_Sup_TopRegion)),
      m_Sparses(dpu.LayerSet(LMN_Sup_SparseRegion)),
      m_Bodies(dpu.LayerSet(LMN_Sup_BodyRegion)),
      m_Outers(dpu.LayerSet(LMN_Outer)),
      m_Pre(dpu.LayerSet(LMN_Preprocess))
{
    const size_t N = m_Pre.size();
    ORV_ASSERT(m_Tops.size() >= N && m_Sparses.size() >= N && m_Bodies.size() >= N && m_Outers.size() >= N &&
               dpu.LayerSet(LMN_Support).size() >= N);
    m_nCount = N;
    // The first layer stands on the platform, or the first layer above a
    // raft on the raft, which is made to carry all of it.
    m_nFirst = dpu.RaftLayerCount();
    m_Reach.assign(N, 0);
    for (size_t n = m_nFirst + 1; n < N; ++n) m_Reach[n] = 1000 * GetWidth(TreeOf(n), kSupportWidth) - kReachShort;
    m_Support.assign(N, NearContours());
    m_Outer.assign(N, NearContours());
    m_KeepsOff.assign(N, 0);
    m_Dense.assign(N, CLayer());
    m_Sparse.assign(N, CLayer());
    m_Off.assign(N, Paths());
    m_Hanging.assign(N, Paths());
    m_Carried.assign(N, Paths());

    std::map<double, size_t> index;
    for (size_t n = 0; n < N; ++n) {
        m_Bodies[n].m_dHeight = m_Pre[n].m_dHeight;
        index.emplace(m_Pre[n].m_dHeight, n);
    }
    m_Sups = dpu.AllEnabledSupports();
    std::vector<Body>(m_Sups.size()).swap(m_Walks);
    for (size_t i = 0; i < m_Sups.size(); ++i) m_Walks[i].Start(*m_Sups[i], index);
}

CSupportLayersRun::~CSupportLayersRun() = default;

size_t CSupportLayersRun::Walks() const
{
    return m_Walks.size();
}

ParamTree& CSupportLayersRun::TreeOf(size_t n)
{
    return SupportTreeAt(m_Dpu.m_LayerPathParams, m_Pre[n].m_dHeight, "The layer parameter isn't set ");
}

void CSupportLayersRun::WalkBody(size_t i)
{
    Walk(i, nullptr);
}

void CSupportLayersRun::Walk(size_t i, const std::function<bool(size_t)>& reached)
{
    Body& w = m_Walks[i];
    if (w.hi < w.lo) return;
    CSupport::WalkBody(m_Pre, *w.top, *w.body, true, w.prismTop, [&](size_t k, CLayer& l) {
        w.clipped[k] = std::move(l);
        return !reached || reached(k);
    });
}

void CSupportLayersRun::MakeRegions(size_t n)
{
    if (n >= m_nCount) return;
    m_Dpu.CalDensitySupportAt(n);
    CLayer& region = m_Bodies[n];
    for (const Body& w : m_Walks) {
        const long k = long(n) - w.base;
        if (k < w.lo || k > w.hi) continue;
        const CLayer& l = w.clipped[size_t(k)];
        ORV_ASSERT(l.m_Contours.empty() || l.m_dHeight == region.m_dHeight);
        region.m_Contours.insert(region.m_Contours.end(), l.m_Contours.begin(), l.m_Contours.end());
    }
    m_Dpu.CalSparseSupportAt_V2(n);
    TakeRegions(n);
}

void CSupportLayersRun::TakeRegions(size_t n)
{
    if (n >= m_nCount) return;
    m_Support[n].Add(m_Tops[n]);
    m_Support[n].Add(m_Sparses[n]);
    m_Outer[n].Add(m_Outers[n]);
    // What the fill prints of the regions, off the model below when it
    // keeps off it.
    m_KeepsOff[n] = m_Dpu.SupportKeepsOffModelBelow(n);
    if (!m_KeepsOff[n]) return;
    m_Dpu.KeepSupportOffModelBelow(n, m_Tops[n], m_Dense[n]);
    m_Dpu.KeepSupportOffModelBelow(n, m_Sparses[n], m_Sparse[n]);
}

void CSupportLayersRun::FindHanging(size_t n)
{
    using namespace ClipperLib;
    if (n <= m_nFirst || n >= m_nCount) return;
    const NearContours& here = m_Support[n];
    if (here.Empty()) return;
    // What lies off the support and the model outline of the layer below:
    // of what the fill prints, when that keeps off the outline already.
    Paths off;
    Clipper clipper;
    if (m_KeepsOff[n]) {
        AddLayerToClip(clipper, m_Dense[n], ptSubject, true);
        AddLayerToClip(clipper, m_Sparse[n], ptSubject, true);
    } else {
        here.AddTo(clipper, ptSubject, here.box, false);
        m_Outer[n - 1].AddTo(clipper, ptClip, here.box, false);
    }
    m_Support[n - 1].AddTo(clipper, ptClip, here.box, false);
    clipper.Execute(ctDifference, off, kPositive, kPositive);
    if (off.empty()) return;
    HangingPart(off, m_Support[n - 1], m_Outer[n - 1], m_Reach[n], m_Hanging[n]);
    // What goes down is taken from it.
    if (!m_Hanging[n].empty()) m_Off[n].swap(off);
}

void CSupportLayersRun::CarryDown(size_t n)
{
    using namespace ClipperLib;
    if (n <= m_nFirst || n >= m_nCount) return;
    Paths hang, off;
    hang.swap(m_Hanging[n]);
    off.swap(m_Off[n]);
    Paths& down = m_Carried[n - 1];
    const Paths& in = m_Carried[n];
    if (!in.empty()) {
        // What came down into this layer goes on down, less what lies on
        // the support or the model outline of the layer below (measured in
        // boxes around its pieces, which those are cut to): a piece wider
        // than a line somewhere whole; one nowhere that wide (a strip along
        // the edges of those, or too narrow to hold a line of its own) as
        // the layer's own regions, where it hangs.
        Clipper c;
        c.AddPaths(in, ptSubject, true);
        for (const _BoundBox2& b : Clusters(in, kBoxMargin)) {
            m_Support[n - 1].AddTo(c, ptClip, b, true);
            m_Outer[n - 1].AddTo(c, ptClip, b, true);
        }
        PolyTree rest;
        c.Execute(ctDifference, rest, kPositive, kPositive);
        Paths piece, core, narrow;
        for (const PolyNode* node = rest.GetFirst(); node; node = node->GetNext()) {
            if (node->IsHole()) continue;
            piece.assign(1, node->Contour);
            double area = Area(node->Contour), length = Length(node->Contour);
            for (const PolyNode* hole : node->Childs) {
                piece.push_back(hole->Contour);
                area += Area(hole->Contour);
                length += Length(hole->Contour);
            }
            // Twice the area over the outline is the width of a strip: a
            // piece as wide as a line on average is wider somewhere.
            bool wide = 2 * area >= m_Reach[n] * length;
            if (!wide) {
                OffsetPaths(piece, -m_Reach[n] / 2, jtMiter, core);
                wide = !core.empty();
            }
            Paths& to = wide ? down : narrow;
            to.insert(to.end(), piece.begin(), piece.end());
        }
        if (!narrow.empty()) {
            const size_t before = hang.size();
            HangingPart(narrow, m_Support[n - 1], m_Outer[n - 1], m_Reach[n], hang);
            if (hang.size() > before) off.insert(off.end(), narrow.begin(), narrow.end());
        }
    }
    if (hang.empty()) return;
    // Slivers that hang stay; the pieces that hang go down with the rim of
    // them that lies within a line of what is below.
    Paths wide, rim, piece;
    WidePieces(hang, kSliver, wide);
    if (wide.empty()) return;
    OffsetPaths(wide, m_Reach[n] + kReachShort + kBoxMargin, jtRound, rim);
    ClipPaths(off, rim, ctIntersection, piece);
    down.insert(down.end(), piece.begin(), piece.end());
}

void CSupportLayersRun::Fill(size_t n)
{
    if (n >= m_nCount) return;
    // The regions as they came, off the model below when the fill keeps
    // off it.
    if (m_KeepsOff[n]) {
        m_Dpu.FillSupportRegionsAt(n, m_Dense[n], m_Sparse[n]);
        std::vector<Contour>().swap(m_Dense[n].m_Contours);
        std::vector<Contour>().swap(m_Sparse[n].m_Contours);
    } else {
        m_Dpu.FillSupportRegionsAt(n, m_Tops[n], m_Sparses[n]);
    }
    Paths& in = m_Carried[n];
    if (in.empty()) return;
    // What came down lies off the layer's regions and the model's outline:
    // filled as a column with its outline, its contours then join those of
    // the sparse region (beside them, not over them).
    CLayer column;
    SaveClipResult(column, in, false, 0);
    Paths().swap(in);
    column.m_dHeight = m_Pre[n].m_dHeight;
    m_Dpu.FillSupportColumnAt(n, column);
    std::vector<Contour>& sparse = m_Sparses[n].m_Contours;
    sparse.insert(sparse.end(), std::make_move_iterator(column.m_Contours.begin()),
                  std::make_move_iterator(column.m_Contours.end()));
}

int CSupportLayersRun::Run()
{
    using Stages = CSupportStages;
    std::vector<Stages::Walk> spans(m_Walks.size());
    for (size_t i = 0; i < m_Walks.size(); ++i) {
        const Body& w = m_Walks[i];
        spans[i].length = w.body->size();
        if (w.hi < w.lo) continue;
        spans[i].low = size_t(w.base + w.lo);
        spans[i].count = size_t(w.hi - w.lo + 1);
    }
    const size_t workers = size_t(std::max(1, m_Dpu.m_nThreadNum));
    Stages stages(m_nCount, m_nFirst, spans, workers);
    const BuildProgress& progress = m_Dpu.m_Progress;
    auto worker = [&](size_t) {
        try {
            Stages::Task t;
            while (stages.Take(t)) {
                const bool skip = progress.IsCancelled();
                switch (t.stage) {
                case Stages::kWalkBody: {
                    // Below the first empty clip nothing of the walk follows.
                    const Body& w = m_Walks[t.at];
                    Walk(t.at, [&](size_t k) {
                        return stages.Passed(t.at, size_t(w.base + long(k)), w.clipped[k].m_Contours.empty());
                    });
                    break;
                }
                case Stages::kMakeRegions:
                    if (!skip) MakeRegions(t.at);
                    break;
                case Stages::kFindHanging:
                    if (!skip) FindHanging(t.at);
                    break;
                case Stages::kCarryDown:
                    if (!skip) CarryDown(t.at);
                    break;
                case Stages::kFill:
                    if (!skip) Fill(t.at);
                    break;
                }
                stages.Finish(t);
            }
        } catch (...) {
            stages.Fail();
            throw;
        }
    };
    const int r = m_Dpu.RunIndexed(workers, worker);
    if (r < 0) return r;
    for (Body& w : m_Walks)
        if (w.hi >= w.lo) w.Join();
    return 0;
}

int DPU::CalSupport_V3()
{
    if (!m_nSupportEnable) return 0;
    if (m_nThreadNum > 1) PrepareLayerParamIndexes();
    CSupportLayersRun run(*this);
    return run.Run();
}
