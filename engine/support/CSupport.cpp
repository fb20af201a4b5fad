// One support: its solid top and body meshes built from the top surface, the
// slices of both, and the body layers clipped by the model.
#include <algorithm>
#include <climits>
#include <cmath>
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
// returns false.
// Below prismTop the body cuts one outline at every height. There the
// clipped layer under a clipped one is that one less the model layer (the
// region the holder grows by) together with the body under the top part at
// that height, which is the same region up to the rounding of crossings and
// takes far less than the clip of the body by the whole holder: the holder
// is no longer kept.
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
    // Once the walk is below prismTop: the body's outline there and the
    // last clipped layer (the body less the holder).
    const CLayer* prism = nullptr;
    CLayer run;
    for (size_t k = body.size(); k-- > 0; --n, --l) {
        const CLayer* topLayer = l >= 0 ? &top[size_t(l)] : nullptr;
        if (prism) {
            // The body's outline is that of the layers above: run less the
            // model layer near it, and the body under the top part.
            if (n >= 0 && !run.m_Contours.empty()) {
                _BoundBox2 near;
                for (const Contour& c : run.m_Contours) near.Add(ContourBoxOf(c));
                CutLayerToBox(holder[size_t(n)], GrownBox(near, kBodyBoxMargin), cut, ringA, ringB);
                if (!cut.m_Contours.empty()) run.Clip(run, cut, ctDifference, pftPositive);
            }
            if (topLayer && !topLayer->m_Contours.empty()) {
                CLayer under;
                under.Clip(*prism, *topLayer, ctIntersection, pftPositive);
                if (!under.m_Contours.empty()) run.Clip(run, under, ctUnion, pftPositive);
            }
            if (body[k].m_Contours.empty()) continue;
            clipped = run;
            clipped.m_dHeight = body[k].m_dHeight;
            if (!visit(k, clipped) || run.m_Contours.empty()) break;
            continue;
        }
        if (n >= 0) {
            const CLayer* m = &holder[size_t(n)];
            if (bClipToBody) {
                CutLayerToBox(*m, box, cut, ringA, ringB);
                m = &cut;
            }
            holderLayer.Clip(*m, holderLayer, ctUnion, pftPositive);
        }
        if (topLayer) holderLayer.Clip(holderLayer, *topLayer, ctDifference, pftPositive);
        if (body[k].m_Contours.empty()) continue;
        ORV_ASSERT(std::fabs(body[k].m_dHeight - holderLayer.m_dHeight) < 1e-5);
        clipped.m_Contours.clear();
        clipped.Clip(body[k], holderLayer, ctDifference, pftPositive);
        if (body[k].m_dHeight < prismTop - 1e-6) {
            prism = &body[k];
            run = clipped;
            CLayer().m_Contours.swap(holderLayer.m_Contours);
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
    for (double h : m_LayerHeights)
        if (h >= box.min.z && h <= box.max.z) slicer.m_SliceHeights.insert(h);
    slicer.ExecSlice();
    out = std::move(slicer.m_SliceLayers);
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
