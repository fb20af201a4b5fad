// Support builder: finds where a mesh needs support (overhanging surfaces,
// hanging edges, hanging points) and keeps one CSupport record per support.
#include "support/CSupportBuilder.h"

#include <list>

#include "base/orvassert.h"

namespace {

// Top surfaces of fewer facets than this are dropped when they are also
// smaller than the builder's minimum area.
constexpr size_t kMinSurfFacets = 10;

}  // namespace

CSupportBuilder::CSupportBuilder() = default;

CSupportBuilder::~CSupportBuilder()
{
    Cleanup();
}

void CSupportBuilder::Cleanup()
{
    m_Supports.clear();
}

void CSupportBuilder::FindSupportRegion(double angle, double expand, const Runner& run)
{
    ORV_ASSERT(m_Mesh);
    std::list<MeshSurface> surfaces;
    m_Mesher.FindSupportSurf(m_Mesh, float(angle), float(expand), surfaces);

    m_Supports.clear();
    m_Supports.reserve(surfaces.size());
    std::vector<MeshSurface*> found;
    found.reserve(surfaces.size());
    for (MeshSurface& surf : surfaces) {
        ORV_ASSERT(!surf.m_FacetIdxs.empty());
        m_Supports.emplace_back(m_Mesh);
        CSupport& sup = m_Supports.back();
        sup.m_SupSurface = surf;
        sup.m_Type = SurfaceSupport;
        found.push_back(&surf);
    }
    // The overhang facets of each region as a mesh of its own, in the
    // model's orientation (facing down); each record's mesh is made from the
    // model alone, so the runner may make them on several threads.
    std::vector<char> drop(found.size(), 0);
    auto make = [&](size_t i) {
        CSupport& sup = m_Supports[i];
        CMesher::StretchSurfaceZ(*found[i], {}, STRETCH_TOP, sup.m_TopSurf);
        drop[i] = sup.m_TopSurf.Facets().size() < kMinSurfFacets &&
                  sup.m_TopSurf.GetProjectArea(false) < m_dMinArea;
    };
    if (run) {
        run(found.size(), make);
    } else {
        for (size_t i = 0; i < found.size(); ++i) make(i);
    }
    // Small regions are dropped, the others keep their order.
    size_t kept = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (drop[i]) continue;
        if (kept != i) m_Supports[kept] = std::move(m_Supports[i]);
        ++kept;
    }
    m_Supports.erase(m_Supports.begin() + std::ptrdiff_t(kept), m_Supports.end());
}

void CSupportBuilder::EnableSupByArea(double area)
{
    for (CSupport& s : m_Supports) {
        // Edge and point supports cover no facets of the model.
        if (!s.m_SupSurface.m_ParentMesh || s.m_SupSurface.m_FacetIdxs.empty()) continue;
        if (!(s.m_SupSurface.GetProjectArea() < area)) s.m_bEnable = true;
    }
}

void CSupportBuilder::FindSuspendEdge(double angle, double width, double lift, double minLength,
                                      const Runner& run)
{
    ORV_ASSERT(m_Mesh);
    VertexPaths paths;
    // The marker mesh collects the facets of this search only.
    m_EdgeMesh = CMesh();
    m_Mesher.FindSuspendEdge(angle, paths, &m_EdgeMesh);

    const double gap = std::min(minLength, width);
    const std::vector<_Point3<double>>& V = m_Mesh->m_Vertexes;
    const size_t first = m_Supports.size();
    m_Supports.reserve(first + paths.size());
    for (const VertexPath& path : paths) {
        ORV_ASSERT(!path.empty());
        m_Supports.emplace_back(m_Mesh);
        CSupport& sup = m_Supports.back();
        sup.m_Type = EdgeSupport;

        // Thin the path: keep a vertex only when it lies further than gap
        // from the last kept one; the path's own last vertex ends the edge.
        MeshEdge& edge = sup.m_SupEdge;
        edge.push_back(path.front());
        for (auto it = std::next(path.begin()); it != path.end(); ++it)
            if ((V[*it] - V[edge.back()]).Length() > gap) edge.push_back(*it);
        if (edge.size() >= 2)
            edge.back() = path.back();
        else
            edge.push_back(path.back());
    }
    // Each strip is made from its own edge and the model alone, so the
    // runner may make them on several threads.
    auto make = [&](size_t i) {
        CSupport& sup = m_Supports[first + i];
        m_Mesher.StretchEdge2Surface(sup.m_SupEdge, sup.m_TopSurf, width);
        if (sup.m_TopSurf.Facets().empty()) return;
        sup.m_dLiftDis = lift;
        sup.m_TopSurf.ReverseFacet();
        if (sup.m_SupEdge.Len() > minLength) sup.m_bEnable = true;
    };
    if (run) {
        run(paths.size(), make);
    } else {
        for (size_t i = 0; i < paths.size(); ++i) make(i);
    }
    // A closed chain within the gap of its first vertex thins to that
    // vertex twice: its strip has no facets and nothing to support. Those
    // records go, the others keep their order.
    size_t kept = first;
    for (size_t i = first; i < m_Supports.size(); ++i) {
        if (m_Supports[i].m_TopSurf.Facets().empty()) continue;
        if (kept != i) m_Supports[kept] = std::move(m_Supports[i]);
        ++kept;
    }
    m_Supports.erase(m_Supports.begin() + std::ptrdiff_t(kept), m_Supports.end());
}

void CSupportBuilder::FindSuspendPoint(double width, double lift)
{
    ORV_ASSERT(m_Mesh);
    VertexPaths groups;
    m_Mesher.FindSuspendPoint(groups);
    m_Supports.reserve(m_Supports.size() + groups.size());
    for (const VertexPath& group : groups) {
        if (group.empty()) continue;
        m_Supports.emplace_back(m_Mesh);
        CSupport& sup = m_Supports.back();
        sup.m_Type = PointSupport;
        sup.m_SupEdge.assign(group.begin(), group.end());
        m_Mesher.StretchEdge2Surface(sup.m_SupEdge, sup.m_TopSurf, width);
        if (sup.m_TopSurf.Facets().empty()) {  // a width that makes no strip
            m_Supports.pop_back();
            continue;
        }
        sup.m_dLiftDis = lift;
        sup.m_TopSurf.ReverseFacet();
        // Point supports start switched off.
    }
}

std::vector<CSupport*> CSupportBuilder::GetEnabledSupport(bool bOnlyEnabled)
{
    std::vector<CSupport*> out;
    out.reserve(m_Supports.size());
    for (CSupport& s : m_Supports)
        if (!bOnlyEnabled || s.IsEnabled()) out.push_back(&s);
    return out;
}

std::vector<int32_t> CSupportBuilder::GetAllEntityID() const
{
    std::vector<int32_t> ids;
    ids.reserve(m_Supports.size() * 3);
    for (const CSupport& s : m_Supports) {
        ids.push_back(s.m_TopSurf.m_nEntityID);
        ids.push_back(s.m_TopMesh.m_nEntityID);
        ids.push_back(s.m_BodyMesh.m_nEntityID);
    }
    return ids;
}
