// One support: its solid top and body meshes built from the top surface, the
// slices of both, and the body layers clipped by the model.
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "support/CSupportBuilder.h"
#include "support/BoxCut.h"
#include "fill/Filler.h"
#include "base/orvassert.h"
#include "slice/slicer.h"

namespace {

using IP = _Point2<long long>;

// Margin (micrometres) around the body's box when model layers are cut to
// it: the cut edges stay clear of every body contour.
constexpr long long kBodyBoxMargin = 1000;

void Identity(double (&m)[16])
{
    std::fill(std::begin(m), std::end(m), 0.0);
    m[0] = m[5] = m[10] = m[15] = 1.0;
}

// Average width (micrometres) below which a contour of a clipped body layer
// is a sliver of the rounding of crossings, where the model's edges above
// run along the body's: the body is blocked there, and a sliver would carry
// the body down, grown into support, below where it is blocked.
constexpr double kSliverWidth = 3;

// Twice the signed area and the length of a closed contour (micrometres).
void AreaAndLength(const Contour& c, double& area2, double& length)
{
    area2 = length = 0;
    for (size_t i = 0; i + 1 < c.size(); ++i) {
        const double x0 = double(c[i].x), y0 = double(c[i].y), x1 = double(c[i + 1].x), y1 = double(c[i + 1].y);
        area2 += x0 * y1 - x1 * y0;
        length += std::hypot(x1 - x0, y1 - y0);
    }
}

// Drops the slivers of the layer: contours whose area is less than
// kSliverWidth / 2 times their length.
void DropSlivers(CLayer& l)
{
    auto sliver = [](const Contour& c) {
        double area2, length;
        AreaAndLength(c, area2, length);
        return std::fabs(area2) < kSliverWidth * length;
    };
    l.m_Contours.erase(std::remove_if(l.m_Contours.begin(), l.m_Contours.end(), sliver), l.m_Contours.end());
}

// How far (micrometres) two layers of a body may differ and still cut one
// outline: the rounding of points to whole micrometres.
constexpr long long kSameOutline = 1;

// Whether two layers of a body cut one outline: contour by contour as many
// points give or take two, boxes kSameOutline apart at most, and areas
// that differ by no more than a strip that wide along the contour.
bool SameOutline(const CLayer& a, const CLayer& b)
{
    if (a.m_Contours.size() != b.m_Contours.size()) return false;
    for (size_t i = 0; i < a.m_Contours.size(); ++i) {
        const Contour& p = a.m_Contours[i];
        const Contour& q = b.m_Contours[i];
        if (p.size() > q.size() + 2 || q.size() > p.size() + 2) return false;
        const _BoundBox2 bp = ContourBoxOf(p), bq = ContourBoxOf(q);
        if (std::llabs(bp.min.x - bq.min.x) > kSameOutline || std::llabs(bp.min.y - bq.min.y) > kSameOutline ||
            std::llabs(bp.max.x - bq.max.x) > kSameOutline || std::llabs(bp.max.y - bq.max.y) > kSameOutline)
            return false;
        double ap, lp, aq, lq;
        AreaAndLength(p, ap, lp);
        AreaAndLength(q, aq, lq);
        if (std::fabs(ap - aq) > 2.0 * kSameOutline * std::max(lp, lq)) return false;
    }
    return true;
}

// The contours of a layer cut to the box, with the layer's height.
void CutLayerToBox(const CLayer& src, const _BoundBox2& box, CLayer& out, std::vector<IP>& a,
                   std::vector<IP>& b)
{
    out.m_Contours.clear();
    out.m_dHeight = src.m_dHeight;
    out.m_dThick = src.m_dThick;
    for (const Contour& c : src.m_Contours) {
        if (c.empty()) continue;
        const _BoundBox2 cb = ContourBoxOf(c);
        if (!BoxesMeet(cb, box)) continue;
        if (BoxInside(cb, box) || !c.IsClosed()) {
            out.m_Contours.push_back(c);
            continue;
        }
        CutRingToBox(c, box, a, b);
        if (a.size() < 3) continue;
        out.m_Contours.emplace_back();
        Contour& cut = out.m_Contours.back();
        cut.assign(a.begin(), a.end());
        cut.push_back(a.front());
        cut.m_nContourFlag = c.m_nContourFlag;
        cut.m_nContourID = c.m_nContourID;
    }
}

// Walks a support body from its top down and clips its layers. The holder
// layer holds everything of the model above body layer k (cut to the body's
// box plus a margin when bClipToBody), less the support's top part; body
// layer k less it is handed to visit(k, clipped layer) for every body layer
// with contours, and the walk ends after the first empty one or when visit
// returns false. Slivers of the rounding, narrower than kSliverWidth, are
// dropped from every clipped layer.
// Below prismTop the body cuts one outline at every height. From a layer
// there that cuts the outline of the layer below on, while the body's
// layers cut that outline, the clipped layer under a clipped one is that
// one less the model layer (what the holder grows by) together with the
// body under the top part at that height: the same region, up to the
// rounding of crossings, in far less time than the clip of the body by the
// whole holder. Should a layer cut another outline after all (a body not
// sliced by SliceSupportMesh), the holder takes up the model layers passed
// meanwhile and the walk goes on with it.
template <class Visit>
void WalkBodyLayers(const CLayers& holder, const CLayers& top, const CLayers& body, bool bClipToBody,
                    double prismTop, Visit&& visit)
{
    using namespace ClipperLib;
    if (body.empty()) return;
    const double z = body.back().m_dHeight;
    int n = GetLayerIdxAtHeight(holder, z);
    int l = GetLayerIdxAtHeight(top, z);

    _BoundBox2 box;
    if (bClipToBody) {
        for (const CLayer& layer : body)
            for (const Contour& c : layer.m_Contours)
                for (const IP& p : c) box.Add(p);
        if (box.IsEmpty()) bClipToBody = false;  // no body contours at all
        else box = GrownBox(box, kBodyBoxMargin);
    }

    CLayer holderLayer;
    CLayer cut, clipped;
    std::vector<IP> ringA, ringB;
    // The holder grows by model layer m and loses top layer t.
    auto addModel = [&](int m) {
        if (m < 0) return;
        const CLayer* layer = &holder[size_t(m)];
        if (bClipToBody) {
            CutLayerToBox(*layer, box, cut, ringA, ringB);
            layer = &cut;
        }
        holderLayer.Clip(*layer, holderLayer, ctUnion, pftPositive);
    };
    auto takeTop = [&](int t) {
        if (t >= 0) holderLayer.Clip(holderLayer, top[size_t(t)], ctDifference, pftPositive);
    };
    // While the walk goes down a straight part: the outline the body cuts
    // there, the last clipped layer (the body less the holder), and where
    // the straight part began (the holder holds the model down to there).
    const CLayer* prism = nullptr;
    CLayer run;
    size_t fromK = 0;
    int fromN = 0, fromL = 0;
    for (size_t k = body.size(); k-- > 0; --n, --l) {
        if (prism && !body[k].m_Contours.empty() && !SameOutline(body[k], *prism)) {
            for (size_t j = fromK; j-- > k + 1;) {
                const int d = int(fromK - j);
                addModel(fromN - d);
                takeTop(fromL - d);
            }
            prism = nullptr;
        }
        if (prism) {
            if (n >= 0 && !run.m_Contours.empty()) {
                _BoundBox2 near;
                for (const Contour& c : run.m_Contours) near.Add(ContourBoxOf(c));
                CutLayerToBox(holder[size_t(n)], GrownBox(near, kBodyBoxMargin), cut, ringA, ringB);
                if (!cut.m_Contours.empty()) {
                    run.Clip(run, cut, ctDifference, pftPositive);
                    DropSlivers(run);
                }
            }
            if (l >= 0 && !top[size_t(l)].m_Contours.empty()) {
                CLayer under;
                under.Clip(*prism, top[size_t(l)], ctIntersection, pftPositive);
                if (!under.m_Contours.empty()) run.Clip(run, under, ctUnion, pftPositive);
            }
            if (body[k].m_Contours.empty()) continue;
            clipped = run;
            clipped.m_dHeight = body[k].m_dHeight;
            if (!visit(k, clipped) || run.m_Contours.empty()) break;
            continue;
        }
        addModel(n);
        takeTop(l);
        if (body[k].m_Contours.empty()) continue;
        ORV_ASSERT(std::fabs(body[k].m_dHeight - holderLayer.m_dHeight) < 1e-5);
        clipped.m_Contours.clear();
        clipped.Clip(body[k], holderLayer, ctDifference, pftPositive);
        DropSlivers(clipped);
        // A straight part begins where the body cuts the outline of the
        // layer below.
        if (body[k].m_dHeight < prismTop - 1e-6 && k > 0 && SameOutline(body[k], body[k - 1])) {
            prism = &body[k];
            run = clipped;
            fromK = k;
            fromN = n;
            fromL = l;
        }
        const bool empty = clipped.m_Contours.empty();
        if (!visit(k, clipped) || empty) break;
    }
}

}  // namespace

// ---------------------------------------------------------------- record

CSupport::CSupport(CMesh* modelMesh) : m_SupEdge(modelMesh)
{
    m_SupSurface.m_ParentMesh = modelMesh;
}

CSupport::CSupport(const CSupport& o)
    : m_Type(o.m_Type),
      m_TopSurf(o.m_TopSurf),
      m_TopMesh(o.m_TopMesh),
      m_BodyMesh(o.m_BodyMesh),
      m_SupSurface(o.m_SupSurface),
      m_SupEdge(o.m_SupEdge),
      m_VerticalPath(o.m_VerticalPath),
      m_dLiftDis(o.m_dLiftDis),
      m_dTopThick(o.m_dTopThick),
      m_LayerHeights(o.m_LayerHeights),
      m_LayersData(o.m_LayersData),
      m_bEnable(o.m_bEnable),
      m_bVisible(o.m_bVisible)
{
    RelinkSurfaces();
}

CSupport::CSupport(CSupport&& o) noexcept
    : m_Type(o.m_Type),
      m_TopSurf(std::move(o.m_TopSurf)),
      m_TopMesh(std::move(o.m_TopMesh)),
      m_BodyMesh(std::move(o.m_BodyMesh)),
      m_SupSurface(std::move(o.m_SupSurface)),
      m_SupEdge(std::move(o.m_SupEdge)),
      m_VerticalPath(std::move(o.m_VerticalPath)),
      m_dLiftDis(o.m_dLiftDis),
      m_dTopThick(o.m_dTopThick),
      m_LayerHeights(std::move(o.m_LayerHeights)),
      m_LayersData(std::move(o.m_LayersData)),
      m_bEnable(o.m_bEnable),
      m_bVisible(o.m_bVisible)
{
    RelinkSurfaces();
}

CSupport& CSupport::operator=(const CSupport& o)
{
    if (this == &o) return *this;
    CSupport copy(o);
    return *this = std::move(copy);
}

CSupport& CSupport::operator=(CSupport&& o) noexcept
{
    if (this == &o) return *this;
    m_Type = o.m_Type;
    m_TopSurf = std::move(o.m_TopSurf);
    m_TopMesh = std::move(o.m_TopMesh);
    m_BodyMesh = std::move(o.m_BodyMesh);
    m_SupSurface = std::move(o.m_SupSurface);
    m_SupEdge = std::move(o.m_SupEdge);
    m_VerticalPath = std::move(o.m_VerticalPath);
    m_dLiftDis = o.m_dLiftDis;
    m_dTopThick = o.m_dTopThick;
    m_LayerHeights = std::move(o.m_LayerHeights);
    m_LayersData = std::move(o.m_LayersData);
    m_bEnable = o.m_bEnable;
    m_bVisible = o.m_bVisible;
    RelinkSurfaces();
    return *this;
}

void CSupport::RelinkSurfaces()
{
    for (CMesh* m : {&m_TopSurf, &m_TopMesh, &m_BodyMesh})
        for (MeshSurface& s : m->m_Surfaces) s.m_ParentMesh = m;
}

_BoundBox3 CSupport::GetSurfBox()
{
    _BoundBox3 box = m_TopSurf.CalcBoundBox();
    ORV_ASSERT(box.min.x < INT_MAX);
    return box;
}

void CSupport::AddExtendPath(const _Point3<double>& p, double xRatio, double yRatio, bool bClear)
{
    if (bClear) m_VerticalPath.clear();
    StretchStep step;
    step.offset = p;
    step.xScale = xRatio;
    step.yScale = yRatio;
    m_VerticalPath.push_back(step);
}

// ---------------------------------------------------------------- meshes

void CSupport::ExtendSupportMesh(double dTopThick, double dFlatLimit)
{
    ORV_ASSERT(!m_TopSurf.Facets().empty());
    ORV_ASSERT(!m_VerticalPath.empty());
    // A hanging edge or point without lift (a lift setting of 0) is built
    // at the height of its strip.
    m_dTopThick = dTopThick + m_dLiftDis;

    if (m_dLiftDis > 0) {
        // Start from the untransformed strip, keeping a copy of it.
        if (!m_TopSurf.m_OrgVertexes.empty())
            m_TopSurf.m_Vertexes = m_TopSurf.m_OrgVertexes;
        else
            m_TopSurf.m_OrgVertexes = m_TopSurf.m_Vertexes;
        double lift[16];
        Identity(lift);
        lift[14] = m_dLiftDis;
        m_TopSurf.Transform(lift);
    }

    if (m_TopSurf.m_Surfaces.empty()) m_TopSurf.AnalyseSurface(181);
    ORV_ASSERT(m_TopSurf.m_Surfaces.size() == 1);
    MeshSurface& S = m_TopSurf.m_Surfaces.front();
    S.m_ParentMesh = &m_TopSurf;
    S.m_nEntityID = 1;

    const _BoundBox3 B = S.SurfBoundBox();
    const bool flat = dFlatLimit > B.max.z - B.min.z;
    // A top part needs a thickness; without one (no top layers, no lift)
    // the body starts at the surface itself.
    const double thick = m_dTopThick > 0 ? m_dTopThick : 0.0;
    const double underside = B.min.z - thick;

    if (thick > 0) {
        StretchStep step;
        if (flat) {
            step.offset = _Point3<double>(0, 0, underside);
            CMesher::StretchSurfaceZ(S, {step}, 63, m_TopMesh);
        } else {
            step.offset = _Point3<double>(0, 0, -thick);
            CMesher::StretchSurfaceZ(S, {step}, 31, m_TopMesh);
        }
    }

    // Lower the surface onto the underside of the top part.
    double lower[16];
    Identity(lower);
    if (flat) {
        lower[10] = 0.0;
        lower[14] = underside;
    } else {
        lower[14] = -thick;
    }
    m_TopSurf.Transform(lower);
    const std::vector<StretchStep> path = m_VerticalPath;
    CMesher::StretchSurfaceZ(S, path, 63, m_BodyMesh);
    // Nothing is welded onto the two meshes any more: their welding tables
    // go, and the next support made on this thread reuses the memory.
    m_TopMesh.ReleaseVertexMap();
    m_BodyMesh.ReleaseVertexMap();

    if (!m_TopSurf.m_OrgVertexes.empty()) {
        m_TopSurf.m_Vertexes = m_TopSurf.m_OrgVertexes;
        m_TopSurf.CalcBoundBox();
    }
}

// ---------------------------------------------------------------- slicing

void CSupport::SliceSupportMesh(int body, int resultID)
{
    ORV_ASSERT(!m_LayerHeights.empty());
    // An existing entry is looked up without changing the map: the body and
    // the top of one record may be sliced on two threads at once.
    auto at = m_LayersData.find(resultID);
    CLayers& out = at != m_LayersData.end() ? at->second : m_LayersData[resultID];
    ORV_ASSERT(out.empty());
    ORV_ASSERT(IsEnabled());
    CMesh& mesh = body ? m_BodyMesh : m_TopMesh;
    // A support without a top part has nothing to slice there.
    if (mesh.Facets().empty()) return;

    CSlicer slicer({0.05, 0.05, 0.0});
    slicer.m_SliceMeshes.push_back(&mesh);
    const _BoundBox3 box = mesh.CalcBoundBox();
    ORV_ASSERT(!(box.max.x < box.min.x));
    // Below the top cap of a straight body every height cuts one outline:
    // only the highest of those heights is sliced, and the layers below take
    // its outline. (Sliced at each height, the outline would differ by up to
    // the slicer's tolerance from layer to layer, where it reduces the points
    // at which the plane crosses the diagonals of the walls.)
    const double straight = body ? PrismTop() : -std::numeric_limits<double>::infinity();
    std::vector<double> below;
    for (double h : m_LayerHeights) {
        if (h < box.min.z || h > box.max.z) continue;
        if (h < straight - 1e-6) below.push_back(h);
        else slicer.m_SliceHeights.insert(h);
    }
    if (!below.empty()) {
        slicer.m_SliceHeights.insert(below.back());
        below.pop_back();
    }
    slicer.ExecSlice();
    out = std::move(slicer.m_SliceLayers);
    if (below.empty() || out.empty()) return;
    CLayers all;
    all.resize(below.size());
    for (size_t k = 0; k < below.size(); ++k) {
        all[k] = out.front();
        all[k].m_dHeight = below[k];
    }
    all.insert(all.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
    out.swap(all);
}

void CSupport::CalBodySupLayer(const CLayers& holder)
{
    ORV_ASSERT(IsEnabled());
    const CLayers& top = m_LayersData[SUPRES_TOP];
    const CLayers& body = m_LayersData[SUPRES_BODY];
    CLayers& result = m_LayersData[SUPRES_BODY_REGION];
    ClipBodyLayers(holder, top, body, true, result, PrismTop());
}

double CSupport::PrismTop() const
{
    const double none = -std::numeric_limits<double>::infinity();
    if (m_VerticalPath.size() != 1) return none;
    const StretchStep& step = m_VerticalPath.front();
    if (step.xScale != 1.0 || step.yScale != 1.0 || step.offset.x != 0.0 || step.offset.y != 0.0) return none;
    // The body runs from its top cap straight down to its flat base.
    const std::vector<_Point3<double>>& v = m_BodyMesh.Vertexes();
    double base = std::numeric_limits<double>::infinity();
    for (const _Point3<double>& p : v) base = std::min(base, p.z);
    double cap = std::numeric_limits<double>::infinity();
    for (const _Point3<double>& p : v)
        if (p.z > base + 1e-6) cap = std::min(cap, p.z);
    return std::isfinite(cap) ? cap : none;
}

void CSupport::ClipBodyLayers(const CLayers& holder, const CLayers& top, const CLayers& body,
                              bool bClipToBody, CLayers& result, double prismTop)
{
    WalkBodyLayers(holder, top, body, bClipToBody, prismTop, [&](size_t, CLayer& clipped) {
        result.push_back(std::move(clipped));
        return true;
    });
    std::reverse(result.begin(), result.end());
}

void CSupport::WalkBody(const CLayers& holder, const CLayers& top, const CLayers& body, bool bClipToBody,
                        double prismTop, const std::function<bool(size_t, CLayer&)>& visit)
{
    WalkBodyLayers(holder, top, body, bClipToBody, prismTop, visit);
}
