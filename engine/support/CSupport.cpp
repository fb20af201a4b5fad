// One support: its solid top and body meshes built from the top surface, the
// slices of both, and the body layers clipped by the model.
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "support/CSupportBuilder.h"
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

// The box of a contour: the cached one when it is current, else computed
// here without touching the cache (the layers may be shared).
_BoundBox2 ContourBox(const Contour& c)
{
    const _BoundBox2& cached = c.GetBoundBox();
    if (!(cached.max.x < cached.min.x)) return cached;
    _BoundBox2 b;
    for (const IP& p : c) b.Add(p);
    return b;
}

bool Disjoint(const _BoundBox2& a, const _BoundBox2& b)
{
    return a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y || b.max.y < a.min.y;
}

bool Inside(const _BoundBox2& a, const _BoundBox2& b)
{
    return a.min.x >= b.min.x && a.max.x <= b.max.x && a.min.y >= b.min.y && a.max.y <= b.max.y;
}

// One pass of polygon clipping against the half plane of an axis line:
// axis 0 keeps x on the given side of v, axis 1 y; keepAbove selects >=.
void ClipRingToHalfPlane(const std::vector<IP>& in, std::vector<IP>& out, int axis, long long v,
                         bool keepAbove)
{
    out.clear();
    const size_t n = in.size();
    if (n == 0) return;
    auto coord = [axis](const IP& p) { return axis == 0 ? p.x : p.y; };
    auto inside = [&](const IP& p) { return keepAbove ? coord(p) >= v : coord(p) <= v; };
    auto cross = [&](const IP& a, const IP& b) {
        const double ca = double(coord(a)), cb = double(coord(b));
        const double t = (double(v) - ca) / (cb - ca);
        if (axis == 0) return IP(v, std::llround(double(a.y) + t * double(b.y - a.y)));
        return IP(std::llround(double(a.x) + t * double(b.x - a.x)), v);
    };
    IP prev = in[n - 1];
    bool prevIn = inside(prev);
    for (size_t i = 0; i < n; ++i) {
        const IP& cur = in[i];
        const bool curIn = inside(cur);
        if (curIn != prevIn) out.push_back(cross(prev, cur));
        if (curIn) out.push_back(cur);
        prev = cur;
        prevIn = curIn;
    }
}

// The part of a closed contour inside the box, as one closed contour (runs
// outside the box become runs along its border, which keeps the winding of
// every point inside the box). Empty when nothing remains.
void ClipContourToBox(const Contour& c, const _BoundBox2& box, std::vector<IP>& a, std::vector<IP>& b,
                      Contour& out)
{
    a.assign(c.begin(), c.end() - 1);  // closed: drop the repeated first point
    ClipRingToHalfPlane(a, b, 0, box.min.x, true);
    ClipRingToHalfPlane(b, a, 0, box.max.x, false);
    ClipRingToHalfPlane(a, b, 1, box.min.y, true);
    ClipRingToHalfPlane(b, a, 1, box.max.y, false);
    out.clear();
    if (a.size() < 3) return;
    out.assign(a.begin(), a.end());
    out.push_back(a.front());
    out.m_nContourFlag = c.m_nContourFlag;
    out.m_nContourID = c.m_nContourID;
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
        const _BoundBox2 cb = ContourBox(c);
        if (Disjoint(cb, box)) continue;
        if (Inside(cb, box) || !c.IsClosed()) {
            out.m_Contours.push_back(c);
            continue;
        }
        out.m_Contours.emplace_back();
        ClipContourToBox(c, box, a, b, out.m_Contours.back());
        if (out.m_Contours.back().empty()) out.m_Contours.pop_back();
    }
}

// Walks a support body from its top down. Before body layer k is visited
// the holder layer holds everything of the model above it (cut to the
// body's box plus a margin when bClipToBody), less the support's top part;
// visit(k, holder layer) is called for every body layer with contours and
// ends the walk by returning false.
template <class Visit>
void WalkBodyHolders(const CLayers& holder, const CLayers& top, const CLayers& body, bool bClipToBody,
                     Visit&& visit)
{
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
        else {
            box.min.x -= kBodyBoxMargin;
            box.min.y -= kBodyBoxMargin;
            box.max.x += kBodyBoxMargin;
            box.max.y += kBodyBoxMargin;
        }
    }

    CLayer holderLayer;
    CLayer cut;
    std::vector<IP> ringA, ringB;
    for (size_t k = body.size(); k-- > 0; --n, --l) {
        if (n >= 0) {
            const CLayer* m = &holder[size_t(n)];
            if (bClipToBody) {
                CutLayerToBox(*m, box, cut, ringA, ringB);
                m = &cut;
            }
            holderLayer.Clip(*m, holderLayer, ClipperLib::ctUnion, ClipperLib::pftPositive);
        }
        if (l >= 0)
            holderLayer.Clip(holderLayer, top[size_t(l)], ClipperLib::ctDifference,
                             ClipperLib::pftPositive);
        if (body[k].m_Contours.empty()) continue;
        if (!visit(k, holderLayer)) break;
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
    ClipBodyLayers(holder, top, body, true, result);
}

void CSupport::ClipBodyLayers(const CLayers& holder, const CLayers& top, const CLayers& body,
                              bool bClipToBody, CLayers& result)
{
    WalkBodyHolders(holder, top, body, bClipToBody, [&](size_t k, const CLayer& holderLayer) {
        ORV_ASSERT(std::fabs(body[k].m_dHeight - holderLayer.m_dHeight) < 1e-5);
        result.emplace_back();
        result.back().Clip(body[k], holderLayer, ClipperLib::ctDifference, ClipperLib::pftPositive);
        return !result.back().m_Contours.empty();
    });
    std::reverse(result.begin(), result.end());
}

void CSupport::BodyHolderLayers(const CLayers& holder, const CLayers& top, const CLayers& body,
                                bool bClipToBody, std::vector<CLayer>& holders,
                                const std::function<bool(size_t)>& layerDone)
{
    holders.clear();
    holders.resize(body.size());
    WalkBodyHolders(holder, top, body, bClipToBody, [&](size_t k, const CLayer& holderLayer) {
        holders[k] = holderLayer;
        return layerDone(k);
    });
}

bool CSupport::ClipBodyLayerAt(const CLayers& body, size_t k, std::vector<CLayer>& holders,
                               std::vector<CLayer>& clipped)
{
    ORV_ASSERT(k < body.size() && holders.size() == body.size() && clipped.size() == body.size());
    if (body[k].m_Contours.empty()) return false;
    clipped[k].Clip(body[k], holders[k], ClipperLib::ctDifference, ClipperLib::pftPositive);
    std::vector<Contour>().swap(holders[k].m_Contours);
    return clipped[k].m_Contours.empty();
}

void CSupport::JoinBodyLayers(const CLayers& body, const std::vector<CLayer>& holders,
                              std::vector<CLayer>& clipped, CLayers& result)
{
    ORV_ASSERT(holders.size() == body.size() && clipped.size() == body.size());
    for (size_t k = body.size(); k-- > 0;) {
        if (body[k].m_Contours.empty()) continue;
        ORV_ASSERT(std::fabs(body[k].m_dHeight - holders[k].m_dHeight) < 1e-5);
        result.push_back(std::move(clipped[k]));
        if (result.back().m_Contours.empty()) break;
    }
    std::reverse(result.begin(), result.end());
}
