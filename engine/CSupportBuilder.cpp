// Support builder and support records.
//
// Not built yet: the searches find no supports, so a builder stays empty and
// the support meshes and layers of a record are never made.
#include "CSupportBuilder.h"

#include <climits>

#include "orvassert.h"

// The edge record takes the mesh through its constructor and the surface record by assignment, so
// both refer to the same model. A null mesh is accepted here; EnableSupByArea passes over such a
// support.
CSupport::CSupport(CMesh* modelMesh) : m_SupEdge(modelMesh)
{
    m_SupSurface.m_ParentMesh = modelMesh;
}

_BoundBox3 CSupport::GetSurfBox()
{
    _BoundBox3 box = m_TopSurf.CalcBoundBox();
    // A minimum of INT_MAX or more counts as a box without real extent. The top surface must
    // therefore hold geometry before this is called, because a failed check ends the program in
    // release builds too.
    ORV_ASSERT(box.min.x < INT_MAX);
    return box;
}

void CSupport::AddExtendPath(const _Point3<double>& p, double xRatio, double yRatio, bool bClear)
{
    // Clearing comes before the append, so with bClear the path ends up holding just the new step;
    // otherwise steps pile up in call order.
    if (bClear) m_VerticalPath.clear();
    StretchStep step;
    step.offset = p;
    step.xScale = xRatio;
    step.yScale = yRatio;
    m_VerticalPath.push_back(step);
}

void CSupport::ExtendSupportMesh(double /*dTopThick*/, double /*dFlatLimit*/)
{
}

void CSupport::SliceSupportMesh(int /*body*/, int resultID)
{
    // The bare index expression is there for its side effect: in a standard map it inserts a
    // default entry for a new key and leaves an existing one alone.
    m_LayersData[resultID];
}

void CSupport::CalBodySupLayer(const CLayers& /*holder*/)
{
    m_LayersData[SUPRES_BODY_REGION];
}

CSupportBuilder::CSupportBuilder() = default;

CSupportBuilder::~CSupportBuilder()
{
    Cleanup();
}

void CSupportBuilder::Cleanup()
{
    // Pointers handed out by GetEnabledSupport point into this container and dangle after the
    // clear.
    m_Supports.clear();
}

// The mesh must be set before the call, and results of an earlier search are dropped, which ends
// the life of pointers to them.
void CSupportBuilder::FindSupportRegion(double /*angle*/, double /*expand*/)
{
    ORV_ASSERT(m_Mesh);
    m_Supports.clear();
}

// The flag is only ever set here, so a support enabled earlier stays enabled even below the limit.
// The limit is inclusive: with area 5, a projection of 5.0 enables and 4.9 changes nothing. The
// mesh and facet tests come first so that the area is computed just for a surface that has both.
void CSupportBuilder::EnableSupByArea(double area)
{
    for (CSupport& s : m_Supports)
        if (s.m_SupSurface.m_ParentMesh && !s.m_SupSurface.m_FacetIdxs.empty() &&
            s.m_SupSurface.GetProjectArea() >= area)
            s.m_bEnable = true;
}

void CSupportBuilder::FindSuspendEdge(double /*angle*/, double /*width*/, double /*lift*/,
                                      double /*minLength*/)
{
}

void CSupportBuilder::FindSuspendPoint(double /*width*/, double /*lift*/)
{
}

// With bOnlyEnabled false every support is returned. The pointers refer to the builder's own
// elements, so the caller must not delete them.
std::vector<CSupport*> CSupportBuilder::GetEnabledSupport(bool bOnlyEnabled)
{
    std::vector<CSupport*> out;
    for (CSupport& s : m_Supports)
        if (!bOnlyEnabled || s.IsEnabled()) out.push_back(&s);
    return out;
}

// Disabled supports are included. Each support adds three IDs in a fixed order, so support k
// occupies positions 3k to 3k+2.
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
