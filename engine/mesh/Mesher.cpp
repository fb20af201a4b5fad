// Facet region finder: support, level and feature surfaces, hanging edges and
// points, boundary edges and loops, extrusion of surfaces and edge ribbons.
#include "mesh/Mesher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "base/orvassert.h"
#include "mesh/cmesh_file.h"
#include "slice/path.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 57.29577951308232;

// The cross product is left unnormalized: its length is twice the facet's area and, with corners
// counter-clockwise seen from outside, it points outwards. Callers that need only a sign use it as
// it is; the others normalize it themselves.
inline _Point3<double> FacetCross(const CMesh& m, uint32_t fi) {
    const CFacet& f = m.m_Facets[fi];
    const _Point3<double>& p0 = m.m_Vertexes[f.m_VertexIdx[0]];
    return (m.m_Vertexes[f.m_VertexIdx[1]] - p0).Cross(m.m_Vertexes[f.m_VertexIdx[2]] - p0);
}

// Elevation of a facet's normal in degrees (+90 straight up), 0 for a facet
// without area.
inline float FacetElevation(const CMesh& m, uint32_t fi) {
    const _Point3<double> c = FacetCross(m, fi);
    const double len = c.Length();
    double angle = 0;
    if (len > 0) {
        // Rounding can push c.z / len slightly past 1 or -1, where acos would return NaN, hence
        // the clamp. A level facet facing down has cz = -1, so acos gives pi and the result is
        // -90; a vertical wall has cz = 0 and gives 0.
        const double cz = std::max(-1.0, std::min(1.0, c.z / len));
        angle = (kPi / 2 - std::acos(cz)) * kRadToDeg;
    }
    return float(angle);
}

// True for a path that takes further edges: at least two vertices and two
// distinct ends (a closed chain repeats its first vertex at the end).
inline bool IsOpenPath(const VertexPath& p) { return p.size() >= 2 && p.front() != p.back(); }

}  // namespace

// ---------------------------------------------------------------- paths

void AddEdgetoPaths(uint32_t a, uint32_t b, VertexPaths& paths) {
    // Linear scan for the chain that has v as an end. Closed chains are passed over, so an edge
    // touching a finished loop starts or extends another chain instead.
    auto findEnd = [&](uint32_t v) {
        for (auto it = paths.begin(); it != paths.end(); ++it)
            if (IsOpenPath(*it) && (it->front() == v || it->back() == v)) return it;
        return paths.end();
    };
    auto pa = findEnd(a), pb = findEnd(b);
    if (pa == paths.end() && pb == paths.end()) {
        paths.push_back(VertexPath{a, b});
        return;
    }
    if (pa == paths.end()) {
        if (pb->front() == b) pb->push_front(a);
        else pb->push_back(a);
        return;
    }
    if (pb == paths.end()) {
        if (pa->front() == a) pa->push_front(b);
        else pa->push_back(b);
        return;
    }
    // The edge links the two ends of one chain. Repeating the first vertex at the back closes it,
    // and IsOpenPath then keeps it out of later searches.
    if (pa == pb) {
        pa->push_back(pa->front());
        return;
    }
    // The chains must meet with a next to b. When a is a front, b has to be the back of its chain,
    // and the reverse; if both are fronts or both are backs, b's chain is turned round first.
    // Joining [1,2] and [3,4] by the edge 1-3 turns the second into [4,3] and gives [4,3,1,2].
    const bool aFront = pa->front() == a;
    if (aFront == (pb->front() == b)) pb->reverse();
    if (aFront) pa->splice(pa->begin(), *pb);
    else pa->splice(pa->end(), *pb);
    paths.erase(pb);
}

// Among open chains no vertex ends two of them (a new chain starts only at
// vertices that end none, an extension adds only such a vertex, joins and
// closes remove ends), so the chain found through the index is the first one
// AddEdgetoPaths would find.
CPathJoiner::CPathJoiner(VertexPaths& paths) : m_Paths(paths) {
    // Chains already in the list are indexed too, so edges added later can extend them. Closed
    // chains and single vertices have no free end and stay out of the index.
    for (auto it = m_Paths.begin(); it != m_Paths.end(); ++it) {
        if (!IsOpenPath(*it)) continue;
        m_Ends.emplace(it->front(), it);
        m_Ends.emplace(it->back(), it);
    }
}

// Does the work of AddEdgetoPaths with a lookup in place of the scan. The index must hold exactly
// the two ends of each open chain, so every branch updates it together with the chain.
void CPathJoiner::Add(uint32_t a, uint32_t b) {
    auto fa = m_Ends.find(a), fb = m_Ends.find(b);
    const bool hasA = fa != m_Ends.end(), hasB = fb != m_Ends.end();
    if (!hasA && !hasB) {
        m_Paths.push_back(VertexPath{a, b});
        auto it = std::prev(m_Paths.end());
        m_Ends.emplace(a, it);
        m_Ends.emplace(b, it);
        return;
    }
    if (!hasA || !hasB) {
        // Extend the chain at the found end by the other vertex.
        const uint32_t at = hasA ? a : b, add = hasA ? b : a;
        auto path = hasA ? fa->second : fb->second;
        if (path->front() == at) path->push_front(add);
        else path->push_back(add);
        // The vertex extended from is now inside the chain, so its entry goes, and the added
        // vertex takes over as the end.
        m_Ends.erase(at);
        m_Ends.emplace(add, path);
        return;
    }
    // The chain iterators are copied out of the index first, because erasing the entries of a and
    // b invalidates fa and fb.
    auto pa = fa->second, pb = fb->second;
    const bool aFront = pa->front() == a;
    if (pa == pb) {
        // Both ends of one chain: it closes.
        pa->push_back(pa->front());
        m_Ends.erase(a);
        m_Ends.erase(b);
        return;
    }
    const bool bFront = pb->front() == b;
    if (aFront == bFront) pb->reverse();
    m_Ends.erase(a);
    m_Ends.erase(b);
    // The far end of b's chain becomes an end of a's chain.
    const uint32_t far = aFront ? pb->front() : pb->back();
    // The far end still maps to b's chain, which is about to be erased, so its entry is redirected
    // by assignment; emplace would keep the old one. The far end has to be read before the splice
    // empties that chain. With [1,2], [3,4] and the edge 2-3, far is 4 and the index ends up with
    // 1 and 4 on the chain [1,2,3,4].
    m_Ends[far] = pa;
    if (aFront) pa->splice(pa->begin(), *pb);
    else pa->splice(pa->end(), *pb);
    m_Paths.erase(pb);
}

// Overlap area of two axis-parallel rectangles given by centre and size, or 0 when they are apart
// or only touch. In one axis, centres 0 and 8 with size 10 span -5..5 and 3..13 and overlap by 2.
long long CalCrossArea(const int* centre1, const int* centre2, const int* size1, const int* size2) {
    long long overlap[2];
    for (int k = 0; k < 2; ++k) {
        // The cast truncates towards zero, and the upper bound is taken from the truncated lower
        // one so that the extent stays exactly the size: centre 0 and size 5 give -2..3.
        const long long lo1 = (long long)(centre1[k] - size1[k] / 2.0);
        const long long lo2 = (long long)(centre2[k] - size2[k] / 2.0);
        const long long hi1 = lo1 + size1[k], hi2 = lo2 + size2[k];
        overlap[k] = std::min(hi1, hi2) - std::max(lo1, lo2);
        if (overlap[k] <= 0) return 0;
    }
    return overlap[0] * overlap[1];
}

// ---------------------------------------------------------------- scratch data

float CMesher::FacetAngle(const CFacet& f) {
    // During a search m_nSurfID holds the bits of a float, not a number to compare as an integer.
    // memcpy reads them without breaking the aliasing rules.
    float a;
    std::memcpy(&a, &f.m_nSurfID, sizeof(a));
    return a;
}

void CMesher::SetFacetAngle(CFacet& f, float angle) {
    std::memcpy(&f.m_nSurfID, &angle, sizeof(angle));
}

void CMesher::SetMesh(CMesh* mesh) {
    // The searches walk from facet to facet through m_NeighborIdx, so the mesh must have its
    // topology built beforehand.
    ORV_ASSERT(mesh->IsTopological());
    m_Mesh = mesh;
}

void CMesher::GetResultSurf(std::list<MeshSurface>& result) {
    ORV_ASSERT(result.empty());
    // Splicing moves the surfaces without copying them and leaves m_FoundSurfaces empty, so the
    // next search does not hand out these surfaces again.
    result.splice(result.end(), m_FoundSurfaces);
}

// Wipes the angles and marks of an earlier search on this mesh. Whatever depends on those marks,
// such as FindSuspendEdge after a support search, has to run before another search starts.
void CMesher::StartSearch(CMesh* mesh) {
    SetMesh(mesh);
    for (CFacet& f : mesh->m_Facets) {
        f.m_nSurfID = 0;
        f.m_nTempFlag = 0;
    }
    m_Candidates.clear();
}

void CMesher::Cal_FacetAngle() {
    // Has to follow StartSearch, which zeroes the field the angles are stored in, and to precede
    // the angle predicates, which only read it back.
    const size_t n = m_Mesh->m_Facets.size();
    for (size_t i = 0; i < n; ++i) SetFacetAngle(m_Mesh->m_Facets[i], FacetElevation(*m_Mesh, uint32_t(i)));
}

void CMesher::Cal_FacetNormal() {
    const size_t n = m_Mesh->m_Facets.size();
    // Normals computed before are reused while their number equals the facet count; Cleanup drops
    // them and so forces a new computation.
    if (m_FacetNormals.size() == n) return;
    m_FacetNormals.resize(n);
    for (size_t i = 0; i < n; ++i) m_FacetNormals[i] = FacetCross(*m_Mesh, uint32_t(i)).Normalize();
}

// Swapping with an empty temporary releases the memory, which clear() would keep reserved.
void CMesher::Cleanup() { std::vector<_Point3<double>>().swap(m_FacetNormals); }

void CMesher::ResetCheckedFlag() {
    ORV_ASSERT(m_Mesh);
    // Only the visited bit is dropped. Region marks such as FLAG_NEEDSUPPORT survive, so the same
    // marked facets can be walked again.
    for (CFacet& f : m_Mesh->m_Facets) f.m_nTempFlag &= ~FLAG_CHECKED;
}

// ---------------------------------------------------------------- predicates

bool CMesher::IsLevelSurf(uint32_t facet, float a, float b) const {
    // Here a is the upper and b the lower limit, and a facet passes outside the span between them:
    // steep enough upwards or steep enough downwards. IsAngleInRange takes the same pair but
    // accepts the inside.
    const float angle = FacetAngle(m_Mesh->m_Facets[facet]);
    return angle <= b || angle >= a;
}

bool CMesher::IsAngleInRange(uint32_t facet, float a, float b) const {
    const float angle = FacetAngle(m_Mesh->m_Facets[facet]);
    return b <= angle && angle <= a;
}

// Facets at or below t always need support. Between t and t + 3 * band, each neighbour below t
// raises the limit by one band, which smooths the border of a region. With t = -45 and band = 5, a
// facet at -38 passes with two such neighbours (limit -35) but not with one (limit -40).
bool CMesher::IsSupport(uint32_t facet, float t, float band) const {
    const float angle = t;
    ORV_ASSERT(angle <= MAX_SUPPORTANGLE);
    const float maxAngle = t + 3 * band;
    ORV_ASSERT(maxAngle <= MAX_SUPPORTANGLE);
    const CFacet& f = m_Mesh->m_Facets[facet];
    const float a = FacetAngle(f);
    if (a <= t) return true;
    if (a >= maxAngle) return false;
    int k = 0;
    for (int e = 0; e < 3; ++e) {
        const int32_t nb = f.m_NeighborIdx[e];
        // Neighbours are judged by their angle and not by their mark, so the outcome does not
        // depend on the order in which facets are tested.
        if (nb >= 0 && FacetAngle(m_Mesh->m_Facets[size_t(nb)]) < t) ++k;
    }
    return a < t + float(k) * band;
}

// The edge a to b must run in the facet's own corner order; swapping the ends flips the answer.
// The expression is the z part of normal x edge, a vector that lies in the facet and points from
// the edge into it. A positive value means the facet climbs away from the edge.
bool CMesher::IsUnderEdge(uint32_t facet, uint32_t a, uint32_t b) const {
    const _Point3<double> n = FacetCross(*m_Mesh, facet);
    const _Point3<double> e = m_Mesh->m_Vertexes[b] - m_Mesh->m_Vertexes[a];
    // Only the sign matters, so the normal's scale does not.
    return n.x * e.y - n.y * e.x > 0;
}

bool CMesher::IsMarkedNeighbor(uint32_t idx0, uint32_t idx1, int MarkFlag) const {
    // The facet the region grows from must itself carry the mark; only the neighbour is in
    // question.
    ORV_ASSERT(m_Mesh->Facets()[idx0].m_nTempFlag & MarkFlag);
    return (m_Mesh->m_Facets[idx1].m_nTempFlag & MarkFlag) != 0;
}

bool CMesher::IsLevelNeighbor(uint32_t idx0, uint32_t idx1, int MarkFlag) const {
    ORV_ASSERT(m_Mesh->Facets()[idx0].m_nTempFlag & MarkFlag);
    if (!(m_Mesh->m_Facets[idx1].m_nTempFlag & MarkFlag)) return false;
    // A positive product means both facets face up or both face down, so a ceiling and a floor
    // that share an edge become separate surfaces. A facet with angle 0 joins nothing.
    return FacetAngle(m_Mesh->m_Facets[idx0]) * FacetAngle(m_Mesh->m_Facets[idx1]) > 0;
}

bool CMesher::IsSurfaceNeighbor(uint32_t idx0, uint32_t idx1, int) const {
    // The comparison is with the facet the region arrives from, not with the one it started at, so
    // a gently curved wall can be one surface although its far ends differ widely. The normals and
    // m_dCosAngle must be set before, as FindFeatureSurf does.
    if (IsOppositeNormal(m_Mesh->m_Facets[idx0], m_Mesh->m_Facets[idx1])) return false;
    return m_FacetNormals[idx0].Dot(m_FacetNormals[idx1]) >= m_dCosAngle;
}

// ---------------------------------------------------------------- region growing

void CMesher::SetMarkFlag(FacetPredicate pred, float a, float b, int markFlag) {
    ORV_ASSERT(m_Mesh);
    // Candidates are collected in ascending facet index, which later fixes the order of the
    // surfaces found. Facets that fail lose the mark, so marks from an earlier pass cannot leak
    // into the region.
    m_Candidates.clear();
    const size_t n = m_Mesh->m_Facets.size();
    for (size_t i = 0; i < n; ++i) {
        CFacet& f = m_Mesh->m_Facets[i];
        f.m_nTempFlag &= ~FLAG_CHECKED;
        if ((this->*pred)(uint32_t(i), a, b)) {
            f.m_nTempFlag |= markFlag;
            m_Candidates.push_back(uint32_t(i));
        } else {
            f.m_nTempFlag &= ~markFlag;
        }
    }
}

void CMesher::AddNeighbors(NeighborPredicate pred, int MarkFlag, uint32_t start, MeshSurface& surf) {
    std::vector<CFacet>& facets = m_Mesh->m_Facets;
    surf.m_FacetIdxs.push_back(start);
    CFacet& f = facets[start];
    ORV_ASSERT((f.m_nTempFlag & (FLAG_CHECKED|MarkFlag) ) == MarkFlag);
    // A facet is flagged when it is queued, not when it is processed; otherwise two neighbours
    // could both queue it and it would appear twice in the surface.
    f.m_nTempFlag |= FLAG_CHECKED;
    // Breadth first over the surface's own array.
    for (size_t k = 0; k < surf.m_FacetIdxs.size(); ++k) {
        const uint32_t cur = surf.m_FacetIdxs[k];
        for (int e = 0; e < 3; ++e) {
            const int32_t nb = facets[cur].m_NeighborIdx[e];
            if (nb < 0) continue;
            CFacet& g = facets[size_t(nb)];
            if (g.m_nTempFlag & FLAG_CHECKED) continue;
            // A refused neighbour stays unchecked, so it can still be reached across another edge
            // or start a surface of its own.
            if (!(this->*pred)(cur, uint32_t(nb), MarkFlag)) continue;
            surf.m_FacetIdxs.push_back(uint32_t(nb));
            g.m_nTempFlag |= FLAG_CHECKED;
        }
    }
}

// Each candidate not yet swallowed by an earlier surface starts a new one, so no facet lands in
// two surfaces. The flag set in AddNeighbors is what carries this from one surface to the next.
void CMesher::FindSurf(NeighborPredicate pred, int markFlag) {
    for (uint32_t c : m_Candidates) {
        if (m_Mesh->m_Facets[c].m_nTempFlag & FLAG_CHECKED) continue;
        m_FoundSurfaces.emplace_back();
        MeshSurface& s = m_FoundSurfaces.back();
        s.m_ParentMesh = m_Mesh;
        AddNeighbors(pred, markFlag, c, s);
    }
}

void CMesher::GrowCandidates(NeighborPredicate pred, int markFlag) { FindSurf(pred, markFlag); }

// ---------------------------------------------------------------- surface searches

void CMesher::FindSupportSurf(CMesh* mesh, float angle, float expand, std::list<MeshSurface>& result) {
    ORV_ASSERT(mesh && result.empty());
    StartSearch(mesh);
    Cal_FacetAngle();
    // fmin keeps a threshold even for a setting that is not a number; facet
    // angles never go below -90, so thresholds below -180 all select nothing
    // and are clamped there to keep the band finite.
    const float t = std::fmax(std::fmin(angle - 90.0f, MAX_SUPPORTANGLE), -180.0f);
    // Caps the band so that t + 3 * band does not pass MAX_SUPPORTANGLE, which IsSupport asserts.
    // The threshold t is an elevation: a setting of 45 gives -45, so facets leaning further down
    // than that are selected.
    const float band = std::fmin(expand, (MAX_SUPPORTANGLE - t) / 3.0f);
    const size_t n = mesh->m_Facets.size();
    for (size_t i = 0; i < n; ++i) {
        CFacet& f = mesh->m_Facets[i];
        f.m_nTempFlag &= ~FLAG_CHECKED;
        // This reads the angles of the neighbours as well, so it needs the angles of the whole
        // mesh computed first; angle and mark cannot be merged into one pass here.
        if (IsSupport(uint32_t(i), t, band)) {
            f.m_nTempFlag |= FLAG_NEEDSUPPORT;
            m_Candidates.push_back(uint32_t(i));
        } else {
            f.m_nTempFlag &= ~(FLAG_CHECKED | FLAG_NEEDSUPPORT);
        }
    }
    // The marks and angles stay on the mesh after the surfaces are handed over; FindSuspendEdge
    // and FindSuspendPoint read them to leave out supported regions.
    GrowCandidates(&CMesher::IsMarkedNeighbor, FLAG_NEEDSUPPORT);
    GetResultSurf(result);
}

void CMesher::FindLevelSurf(CMesh* mesh, float topAngle, float bottomAngle, std::list<MeshSurface>& result) {
    ORV_ASSERT(mesh && result.empty());
    // Both settings are tilts away from level, turned into elevations here. With topAngle 10 and
    // bottomAngle 15, facets at 80 or more and at -75 or less count as level.
    const float lo = bottomAngle - 90.0f, hi = 90.0f - topAngle;
    const size_t n = mesh->m_Facets.size();
    constexpr size_t kBlock = 8192;
    if (m_Runner && n > kBlock) {
        // The facets in blocks, each block's angles, marks and candidates
        // as the serial passes below leave them.
        SetMesh(mesh);
        // Rounded up so that the last, shorter block is included: 20000 facets make 3 blocks, the
        // last with 3616.
        const size_t blocks = (n + kBlock - 1) / kBlock;
        CScratchArray<uint32_t> found(n);  // each block's candidates from its start
        std::vector<size_t> counts(blocks);
        // Blocks can run at the same time without locks because each writes only its own facets,
        // its own stretch of found and its own entry in counts. The level test uses nothing but
        // the facet's own angle, so no block waits for another.
        m_Runner(blocks, [&](size_t b) {
            const size_t begin = b * kBlock, end = std::min(n, begin + kBlock);
            size_t k = begin;
            for (size_t i = begin; i < end; ++i) {
                CFacet& f = mesh->m_Facets[i];
                const float angle = FacetElevation(*mesh, uint32_t(i));
                SetFacetAngle(f, angle);
                const bool level = angle <= lo || angle >= hi;
                // Assigning the whole flag word also clears old marks, which is why this branch
                // calls SetMesh and not StartSearch.
                f.m_nTempFlag = level ? FLAG_LEVELSURF : 0;
                if (level) found[k++] = uint32_t(i);
            }
            counts[b] = k - begin;
        });
        size_t total = 0;
        for (size_t c : counts) total += c;
        // Joining the blocks in order keeps the candidates ascending, as in the serial branch, so
        // both branches yield the same surfaces in the same order.
        m_Candidates.clear();
        m_Candidates.reserve(total);
        for (size_t b = 0; b < blocks; ++b)
            m_Candidates.insert(m_Candidates.end(), found.begin() + b * kBlock,
                                found.begin() + b * kBlock + counts[b]);
    } else {
        StartSearch(mesh);
        Cal_FacetAngle();
        SetMarkFlag(&CMesher::IsLevelSurf, hi, lo, FLAG_LEVELSURF);
    }
    GrowCandidates(&CMesher::IsLevelNeighbor, FLAG_LEVELSURF);
    GetResultSurf(result);
}

void CMesher::FindSurfByAngle(CMesh* mesh, float a, float b, std::list<MeshSurface>& result) {
    ORV_ASSERT(mesh && result.empty());
    StartSearch(mesh);
    Cal_FacetAngle();
    // The limits may come in either order and both are inclusive. They are elevations as stored,
    // without the shift by 90 that the support and level searches apply.
    SetMarkFlag(&CMesher::IsAngleInRange, std::max(a, b), std::min(a, b), FLAG_ANGLERANGE);
    GrowCandidates(&CMesher::IsMarkedNeighbor, FLAG_ANGLERANGE);
    GetResultSurf(result);
}

void CMesher::FindFeatureSurf(CMesh* mesh, double angle, std::list<MeshSurface>& result) {
    ORV_ASSERT(mesh && result.empty());
    // A mesh without facets has no surfaces.
    if (mesh->Facets().empty()) return;
    StartSearch(mesh);
    Cal_FacetNormal();
    // Comparing cosines avoids an acos per edge. At 30 degrees the limit is 0.866: normals 20
    // degrees apart (0.940) join, normals 40 apart (0.766) do not.
    m_dCosAngle = std::cos(angle * kPi / 180.0);
    const size_t n = mesh->m_Facets.size();
    // All facets are candidates, so the surfaces found together cover the whole mesh, each facet
    // exactly once.
    m_Candidates.resize(n);
    for (size_t i = 0; i < n; ++i) {
        mesh->m_Facets[i].m_nTempFlag = FLAG_FEATURE;
        m_Candidates[i] = uint32_t(i);
    }
    GrowCandidates(&CMesher::IsSurfaceNeighbor, FLAG_FEATURE);
    GetResultSurf(result);
}

void CMesher::FindSurfByKeyFacet(CMesh*, int, std::vector<uint32_t>&) {}

// ---------------------------------------------------------------- hanging edges and points

void CMesher::FindSuspendEdge(double angle, VertexPaths& paths, CMesh* edgeMesh) {
    // Works on the angles and support marks left by a preceding search. Afterwards the unsupported
    // facets are all checked, so a repeated run finds nothing until ResetCheckedFlag is called.
    ORV_ASSERT(m_Mesh);
    CMesh& m = *m_Mesh;
    // The slope limit is kept squared so that no edge length needs a square root. At 30 degrees s2
    // is 0.25: an edge (3,0,1) has 1/10 and passes, an edge (1,0,1) has 1/2 and is too steep.
    const double s = std::sin(angle * kPi / 180.0);
    const double s2 = s * s;
    const size_t n = m.m_Facets.size();
    if (edgeMesh && edgeMesh->Vertexes().empty()) edgeMesh->InitStorage(unsigned(n / 10 + 100));
    CPathJoiner joiner(paths);
    for (size_t pi = 0; pi < n; ++pi) {
        CFacet& p = m.m_Facets[pi];
        if (p.m_nTempFlag & (FLAG_CHECKED | FLAG_NEEDSUPPORT)) continue;
        // Once a facet is checked, its neighbours skip the edge they share with it, so each edge
        // is examined once, from the facet visited first.
        p.m_nTempFlag |= FLAG_CHECKED;
        const float angleP = FacetAngle(p);
        for (int k = 0; k < 3; ++k) {
            const int32_t qi = p.m_NeighborIdx[k];
            if (qi < 0) continue;
            CFacet& q = m.m_Facets[size_t(qi)];
            // An edge bordering a supported region is not hanging, since the support below that
            // region reaches it.
            if (q.m_nTempFlag & (FLAG_CHECKED | FLAG_NEEDSUPPORT)) {
                q.m_nTempFlag |= FLAG_CHECKED;
                continue;
            }
            const float angleQ = FacetAngle(q);
            if (!(angleP < 0 || angleQ < 0)) continue;
            const uint32_t g = p.m_VertexIdx[k], h = p.m_VertexIdx[(k + 1) % 3];
            const _Point3<double> E = m.m_Vertexes[h] - m.m_Vertexes[g];
            const double len2 = E.Length2();
            // The negated comparisons also reject NaN, and the first one keeps a zero-length edge
            // from being divided by.
            if (!(len2 > 0) || !(E.z * E.z / len2 < s2)) continue;
            // Both facets must climb away from the edge, which makes it a local low line. The
            // neighbour runs through the shared edge the other way, hence h, g.
            if (!IsUnderEdge(uint32_t(pi), g, h) || !IsUnderEdge(uint32_t(qi), h, g)) continue;
            // Two facets that both face down and climb away from the edge have the material above
            // it. If one of them does not face down, the edge could also be the bottom of a
            // groove, so the sign of E with n1 x n2 must show that it is not concave.
            if (angleP >= 0 || angleQ >= 0) {
                const _Point3<double> n1 = FacetCross(m, uint32_t(pi)).Normalize();
                const _Point3<double> n2 = FacetCross(m, uint32_t(qi)).Normalize();
                if (!(E.Dot(n1.Cross(n2)) >= 0)) continue;
            }
            joiner.Add(g, h);
            if (edgeMesh) {
                edgeMesh->AddFacet3P(&m.m_Vertexes[p.m_VertexIdx[0]], &m.m_Vertexes[p.m_VertexIdx[1]],
                                     &m.m_Vertexes[p.m_VertexIdx[2]]);
                edgeMesh->AddFacet3P(&m.m_Vertexes[q.m_VertexIdx[0]], &m.m_Vertexes[q.m_VertexIdx[1]],
                                     &m.m_Vertexes[q.m_VertexIdx[2]]);
            }
        }
    }
    // Open chains have distinct ends and no vertex ends two of them; a chain
    // that closed on itself repeats its first vertex.
    std::set<uint32_t> ends;
    // Checks what the joiner relies on: if a vertex ended two open chains, the second insert would
    // report it as already present.
    for (const VertexPath& path : paths) {
        if (!IsOpenPath(path)) continue;
        const auto ret0 = ends.insert(path.front());
        const auto ret1 = ends.insert(path.back());
        ORV_ASSERT(ret0.second);
        ORV_ASSERT(ret1.second);
    }
}

void CMesher::FindSuspendPoint(VertexPaths& paths) {
    ORV_ASSERT(m_Mesh);
    const CMesh& m = *m_Mesh;
    const std::vector<_Point3<double>>& V = m.m_Vertexes;
    // A vertex hangs when it has facets and is the lowest corner of every
    // one of them, each facing down and not in a supported region.
    enum : uint8_t { kNoFacet, kHanging, kHeld };
    std::vector<uint8_t> state(V.size(), kNoFacet);
    for (const CFacet& f : m.m_Facets) {
        // Written as a negated comparison so that an angle of 0 and a NaN both count as held.
        const bool held = (f.m_nTempFlag & FLAG_NEEDSUPPORT) || !(FacetAngle(f) < 0);
        const double z0 = V[f.m_VertexIdx[0]].z, z1 = V[f.m_VertexIdx[1]].z, z2 = V[f.m_VertexIdx[2]].z;
        for (uint32_t v : f.m_VertexIdx) {
            const double z = V[v].z;
            // A corner level with the lowest one still qualifies, so several corners of a facet
            // can hang. One holding facet settles the vertex for good, because kHanging is set
            // only from kNoFacet; the order of the facets therefore does not matter.
            if (held || z > z0 || z > z1 || z > z2)
                state[v] = kHeld;
            else if (state[v] == kNoFacet)
                state[v] = kHanging;
        }
    }
    // Each point becomes a path of a single vertex. IsOpenPath is false for it, so edges added
    // later do not attach to it, and StretchEdge2Surface turns it into a hexagon.
    for (size_t v = 0; v < state.size(); ++v)
        if (state[v] == kHanging) paths.push_back(VertexPath{uint32_t(v)});
}

// ---------------------------------------------------------------- boundaries

void CMesher::FindSurfEdge(MeshSurface& surf, std::vector<uint32_t>& edges) {
    // Overwrites the scratch flags of the surface's facets with its id. Steps that still need the
    // search marks, such as FindSuspendEdge, have to run before this.
    ORV_ASSERT(surf.m_nEntityID>0);
    ORV_ASSERT(surf.m_ParentMesh);
    std::vector<CFacet>& facets = surf.m_ParentMesh->m_Facets;
    const int id = surf.m_nEntityID;
    // Membership is decided by the surface's own facet list (one bit per
    // facet of the mesh): a facet outside the surface may carry a scratch
    // value equal to the id.
    const size_t n = facets.size();
    // Facet 70 is bit 6 of word 1, as 70 >> 6 is 1 and 70 & 63 is 6.
    std::vector<uint64_t> member((n + 63) / 64);
    for (uint32_t fi : surf.m_FacetIdxs) {
        facets[fi].m_nTempFlag = id;
        member[fi >> 6] |= uint64_t(1) << (fi & 63);
    }
    auto isMember = [&](int32_t nb) {
        return nb >= 0 && size_t(nb) < n && (member[size_t(nb) >> 6] >> (nb & 63) & 1) != 0;
    };
    edges.clear();
    for (uint32_t fi : surf.m_FacetIdxs) {
        const CFacet& f = facets[fi];
        for (int k = 0; k < 3; ++k) {
            const int32_t nb = f.m_NeighborIdx[k];
            // A missing neighbour (negative index) is no member either, so the open rim of a mesh
            // counts as boundary.
            if (isMember(nb)) continue;
            // Edges are stored flat as pairs, in the facet's corner order, so the surface lies to
            // the left of each edge seen from outside. StretchSurfaceZ relies on this direction
            // for its side walls.
            edges.push_back(f.m_VertexIdx[k]);
            edges.push_back(f.m_VertexIdx[(k + 1) % 3]);
        }
    }
}

void CMesher::FindSurfEdgeLoop(MeshSurface& surf, std::list<std::vector<uint32_t>>& loops) {
    std::vector<uint32_t> edges;
    FindSurfEdge(surf, edges);
    // A surface that closes on itself has no boundary, and loops is then left as it was.
    if (!edges.empty()) EdgeToLoop(edges, loops);
}

// ---------------------------------------------------------------- meshes from surfaces and edges

void CMesher::StretchSurfaceZ(MeshSurface& surf, const std::vector<StretchStep>& steps, int flags,
                              CMesh& result) {
    ORV_ASSERT(!surf.m_FacetIdxs.empty() && "Can't stretch empty surface.");
    ORV_ASSERT(result.Facets().empty() && "The stretch result should be a empty mesh.");
    ORV_ASSERT(surf.m_ParentMesh);
    const CMesh& src = *surf.m_ParentMesh;
    const _BoundBox3 box = surf.SurfBoundBox();
    // Scaling is about the middle of the surface's bounding box, so a scaled layer shrinks or
    // grows in place instead of drifting towards the origin.
    const double cx = (box.min.x + box.max.x) / 2, cy = (box.min.y + box.max.y) / 2;

    // One affine map per step: x' = Sx (x - cx) + cx + Ox, likewise y,
    // z' = z + Oz, or z' = the step's own z when flattened.
    struct StepMap {
        double sx, sy, tx, ty, tz;
        bool flat;
        _Point3<double> Apply(const _Point3<double>& p) const {
            return {sx * p.x + tx, sy * p.y + ty, flat ? tz : p.z + tz};
        }
    };
    std::vector<StepMap> maps;
    maps.reserve(steps.size());
    _Point3<double> O;
    double Sx = 1, Sy = 1;
    const bool flat = (flags & STRETCH_FLAT) != 0;
    // Offsets add up and scales multiply over the steps, so each map goes straight from the source
    // to its layer. Steps of z 2 and 3 put the layers at z + 2 and z + 5, or exactly at 2 and 3
    // when flat. With cx = 10 and Sx = 0.5, tx is 5 and x = 14 lands on 12.
    for (const StretchStep& st : steps) {
        O += st.offset;
        Sx *= st.xScale;
        Sy *= st.yScale;
        maps.push_back({Sx, Sy, cx + O.x - Sx * cx, cy + O.y - Sy * cy, flat ? st.offset.z : O.z, flat});
    }

    if (result.Vertexes().empty())
        result.InitStorage(unsigned(std::min<size_t>(3 * surf.m_FacetIdxs.size(), UINT32_MAX)));
    const bool rev = (flags & STRETCH_REVERSE) != 0;
    // The top is the source surface itself; the bottom is the last layer and so needs at least one
    // step.
    const bool top = (flags & STRETCH_TOP) != 0, bottom = (flags & STRETCH_BOTTOM) && !maps.empty();
    const bool side = (flags & STRETCH_SIDE) != 0;
    // The boundary is computed only when the surface has none yet and is kept in it for later use.
    // FindSurfEdge then requires a positive entity id.
    if (side && surf.m_Edges.empty()) FindSurfEdge(surf, surf.m_Edges);

    // Every corner is a source vertex as it is (layer 0) or moved by step k
    // (layer k + 1), and each distinct one is welded once: the first time
    // it comes, in the order the facets are added, so the vertices are
    // numbered as welding every corner of every facet numbers them. A
    // point is a pure function of its source vertex and layer.
    const size_t nv = src.m_Vertexes.size(), layers = 1 + maps.size();
    // Three corners per facet and cap; an edge is two entries in m_Edges and gives two triangles
    // per step, thus 3 per entry. With 300 corners, 50000 source vertices allow (1200 + 65536) /
    // 50000 = 1 layer, so two layers take the plain path, while 10000 vertices allow 6.
    const size_t corners = 3 * surf.m_FacetIdxs.size() * (size_t(top) + size_t(bottom)) +
                           (side ? 3 * surf.m_Edges.size() * maps.size() : 0);
    // The table of welded points has a slot per source vertex and layer;
    // where that is far more than the corners, each corner is welded.
    if (nv > 0 && layers <= (4 * corners + 65536) / nv) {
        CScratchArray<int32_t> welded(nv * layers);  // vertex + 1, 0 not yet welded
        auto point = [&](uint32_t v, size_t layer) {
            return layer == 0 ? src.m_Vertexes[v] : maps[layer - 1].Apply(src.m_Vertexes[v]);
        };
        // A facet of three (source vertex, layer) corners, added as
        // AddFacet3P adds the three points: none welded when one is not a
        // finite point.
        auto add = [&](const uint32_t (&v)[3], const size_t (&layer)[3]) {
            int32_t* slot[3];
            _Point3<double> p[3];
            for (int c = 0; c < 3; ++c) {
                // With nv = 100, source vertex 7 in layer 2 has slot 207. A filled slot needs no
                // finite test, since its point passed one before it was welded.
                slot[c] = &welded[layer[c] * nv + v[c]];
                if (*slot[c] != 0) continue;
                p[c] = point(v[c], layer[c]);
                // Leaves before any corner is added, so a refused facet leaves no stray vertex
                // behind.
                if (!std::isfinite(p[c].x) || !std::isfinite(p[c].y) || !std::isfinite(p[c].z)) return;
            }
            int32_t w[3];
            for (int c = 0; c < 3; ++c) {
                // A corner repeated in the facet is welded at its first
                // place only.
                if (*slot[c] == 0) *slot[c] = result.AddVertex(p[c]) + 1;
                w[c] = *slot[c] - 1;
            }
            result.AddFacetOfVertexes(w[0], w[1], w[2]);
        };
        const size_t last = maps.size();
        for (uint32_t fi : surf.m_FacetIdxs) {
            const CFacet& f = src.m_Facets[fi];
            uint32_t v[3] = {f.m_VertexIdx[0], f.m_VertexIdx[1], f.m_VertexIdx[2]};
            if (rev) std::swap(v[1], v[2]);
            if (top) add(v, {0, 0, 0});
            // Turned against the top, so the two caps face opposite ways and the body between them
            // is closed consistently.
            if (bottom) add({v[0], v[2], v[1]}, {last, last, last});
        }
        if (side) {
            for (size_t i = 0; i + 1 < surf.m_Edges.size(); i += 2) {
                const uint32_t a = surf.m_Edges[i], b = surf.m_Edges[i + 1];
                for (size_t k = 0; k < maps.size(); ++k) {
                    const size_t l = k, l2 = k + 1;
                    if (rev) {
                        // The wall runs each boundary edge opposite to the cap it touches, as
                        // neighbouring facets of a closed mesh must. Reversed caps run b to a, so
                        // the wall runs a to b here; the other branch is the mirror case.
                        add({a, b, a}, {l, l, l2});
                        add({b, a, b}, {l2, l2, l});
                    } else {
                        add({b, a, a}, {l, l, l2});
                        add({a, b, b}, {l2, l2, l});
                    }
                }
            }
        }
        result.BuildTopology();
        return;
    }

    // Adds the same facets in the same order as the table branch, but hands over plain points and
    // leaves the welding to the mesh.
    for (uint32_t fi : surf.m_FacetIdxs) {
        const CFacet& f = src.m_Facets[fi];
        _Point3<double> p[3] = {src.m_Vertexes[f.m_VertexIdx[0]], src.m_Vertexes[f.m_VertexIdx[1]],
                                src.m_Vertexes[f.m_VertexIdx[2]]};
        if (rev) std::swap(p[1], p[2]);
        if (top) result.AddFacet(p);
        if (bottom) {
            const StepMap& last = maps.back();
            const _Point3<double> q[3] = {last.Apply(p[0]), last.Apply(p[2]), last.Apply(p[1])};
            result.AddFacet(q);
        }
    }
    if (side) {
        for (size_t i = 0; i + 1 < surf.m_Edges.size(); i += 2) {
            _Point3<double> A = src.m_Vertexes[surf.m_Edges[i]];
            _Point3<double> B = src.m_Vertexes[surf.m_Edges[i + 1]];
            for (const StepMap& mp : maps) {
                // Applied to the source vertices and not to A and B, because the maps are already
                // cumulative; applying them to the previous layer would count earlier steps twice.
                const _Point3<double> A2 = mp.Apply(src.m_Vertexes[surf.m_Edges[i]]);
                const _Point3<double> B2 = mp.Apply(src.m_Vertexes[surf.m_Edges[i + 1]]);
                if (rev) {
                    result.AddFacet3P(&A, &B, &A2);
                    result.AddFacet3P(&B2, &A2, &B);
                } else {
                    result.AddFacet3P(&B, &A, &A2);
                    result.AddFacet3P(&A2, &B2, &B);
                }
                A = A2;
                B = B2;
            }
        }
    }
    result.BuildTopology();
}

void CMesher::StretchEdge2Surface(MeshEdge& edge, CMesh& surfMesh, double w) {
    ORV_ASSERT(edge.size()>0);
    ORV_ASSERT(surfMesh.Vertexes().empty());
    // The indices in edge refer to its parent mesh, or to the mesh of the last search when it has
    // none.
    const CMesh* src = edge.m_ParentMesh ? edge.m_ParentMesh : m_Mesh;
    ORV_ASSERT(src);
    const std::vector<_Point3<double>>& V = src->m_Vertexes;
    surfMesh.InitStorage(unsigned(std::min<size_t>(2 * edge.size(), UINT32_MAX)));
    using P3 = _Point3<double>;

    if (edge.size() == 1) {
        const P3 P = V[edge[0]];
        static const double kDeg[6] = {90, 30, -30, -90, -150, 150};
        P3 c[6];
        for (int k = 0; k < 6; ++k) {
            const double r = kDeg[k] * kPi / 180.0;
            c[k] = P3(P.x + w * std::cos(r), P.y + w * std::sin(r), P.z);
        }
        // The rim angles run clockwise from 90 degrees, so taking the next point before the
        // current one makes the triangles face up.
        for (int k = 0; k < 6; ++k) surfMesh.AddFacet3P(&P, &c[(k + 1) % 6], &c[k]);
        surfMesh.BuildTopology();
        return;
    }

    auto near = [](const P3& a, const P3& b) {
        return std::fabs(a.x - b.x) < 0.001 && std::fabs(a.y - b.y) < 0.001 && std::fabs(a.z - b.z) < 0.001;
    };
    P3 LS, RS, S, P;
    bool haveSides = false;
    for (size_t i = 1; i < edge.size(); ++i) {
        S = V[edge[i - 1]];
        P = V[edge[i]];
        P3 u(S.x - P.x, S.y - P.y, 0);
        u.Normalize();
        // u points back along the segment, so the L side lies to the right of the travel
        // direction. Travelling along +x, u is (-1,0) and side is (0,-w), which makes the facets
        // below face up.
        const P3 side(-u.y * w, u.x * w, 0);
        const P3 LP = P + side, RP = P - side;
        // The ribbon normally continues from the end points of the previous segment and so stays
        // connected. At the start, or when the previous segment ended with no width, it takes its
        // own sides and gets a pointed tip that reaches w beyond S.
        if (!haveSides || near(LS, RS)) {
            LS = S + side;
            RS = S - side;
            P3 d = S - P;
            d.Normalize();
            const P3 X = S + d * w;
            surfMesh.AddFacet3P(&S, &X, &LS);
            surfMesh.AddFacet3P(&X, &S, &RS);
        }
        surfMesh.AddFacet3P(&LS, &LP, &P);
        surfMesh.AddFacet3P(&LS, &P, &S);
        surfMesh.AddFacet3P(&S, &P, &RS);
        surfMesh.AddFacet3P(&P, &RP, &RS);
        LS = LP;
        RS = RP;
        haveSides = true;
    }
    // After the loop S and P still hold the last segment, and LS and RS its end points; the second
    // tip reaches w beyond P.
    P3 d = P - S;
    d.Normalize();
    const P3 X = P + d * w;
    surfMesh.AddFacet3P(&X, &P, &LS);
    surfMesh.AddFacet3P(&P, &X, &RS);
    surfMesh.BuildTopology();
}

void CMesher::Contour2Triangles(const Contour& contour, CMesh& mesh, double width, double height, double z,
                                int nSection, int nCap) {
    using P3 = _Point3<double>;
    // Points in mm; a closed contour repeats its first point at the end.
    std::vector<P3> pts;
    pts.reserve(contour.size());
    for (const auto& p : contour) {
        const P3 q(double(p.x) / 1000.0, double(p.y) / 1000.0, z);
        // Contour units are thousandths of a millimetre, so 1500 becomes 1.5. Equal successive
        // points are dropped because a segment between them would have no direction.
        if (pts.empty() || !(pts.back() == q)) pts.push_back(q);
    }
    const bool closed = pts.size() >= 3 && pts.front() == pts.back();
    // The repeated point goes, since the index wraps modulo n for closed contours. Fewer than two
    // points left make no strip and add nothing.
    if (closed) pts.pop_back();
    const size_t n = pts.size();
    if (n < 2) return;
    if (mesh.m_nEstFacets == 0 && mesh.Vertexes().empty())
        mesh.InitStorage(unsigned(std::min<size_t>(8 * (n + 1), UINT32_MAX)));
    const int id = contour.m_nContourID;
    const size_t segs = closed ? n : n - 1;

    // Horizontal unit direction of segment i (from point i to point i+1).
    auto segDir = [&](size_t i) {
        P3 d = pts[(i + 1) % n] - pts[i];
        d.z = 0;
        return d.Normalize();
    };
    // Section direction at point i: the mean of the two segment directions
    // where the path turns by less than 30 degrees, else the new segment's.
    std::vector<P3> dirs(n);
    for (size_t i = 0; i < n; ++i) {
        // The ends of an open contour have a single segment: the first point uses the outgoing
        // direction, the last one the incoming.
        const bool hasIn = closed || i > 0, hasOut = closed || i + 1 < n;
        const P3 out = hasOut ? segDir(i) : segDir(i - 1);
        if (!hasIn || !hasOut) {
            dirs[i] = out;
            continue;
        }
        const P3 in = segDir((i + n - 1) % n);
        // The limit is cos 30. Both segments at a point share one section, so the strip has no gap
        // at the joint; along the mean direction it narrows to no less than cos 15 = 0.966 of its
        // width.
        if (in.Dot(out) > 0.8660254037844387) {
            P3 mean = in + out;
            dirs[i] = mean.Normalize();
        } else {
            dirs[i] = out;
        }
    }
    // Section corners at point i: left/right, bottom/top.
    const double hw = width / 2, hh = height / 2;
    // z is the middle of the strip. With width 0.4, height 0.2, z = 1 and direction +x, the left
    // corners lie at y + 0.2 and the levels at 0.9 and 1.1.
    auto corner = [&](size_t i, int side, int level) {
        const P3& d = dirs[i];
        const double s = side ? -hw : hw;  // 0 = left of the direction
        return P3(pts[i].x - d.y * s, pts[i].y + d.x * s, z + (level ? hh : -hh));
    };
    // The corners must come counter-clockwise seen from outside; the split along a-c keeps that
    // order in both triangles. Each facet is tagged with the contour's id.
    auto quad = [&](const P3& a, const P3& b, const P3& c, const P3& d) {
        const P3 t1[3] = {a, b, c}, t2[3] = {a, c, d};
        mesh.AddFacetToLastSurf(t1, id);
        mesh.AddFacetToLastSurf(t2, id);
    };
    for (size_t s = 0; s < segs; ++s) {
        const size_t i = s, j = (s + 1) % n;
        const P3 lb0 = corner(i, 0, 0), lt0 = corner(i, 0, 1), rb0 = corner(i, 1, 0), rt0 = corner(i, 1, 1);
        const P3 lb1 = corner(j, 0, 0), lt1 = corner(j, 0, 1), rb1 = corner(j, 1, 0), rt1 = corner(j, 1, 1);
        quad(lt0, rt0, rt1, lt1);  // top, facing up
        // Any other section value leaves only the upper face, an open sheet without thickness.
        if (nSection == 0) {
            quad(lb0, lb1, rb1, rb0);  // bottom, facing down
            quad(lb0, lt0, lt1, lb1);  // left side
            quad(rb0, rb1, rt1, rt0);  // right side
        }
    }
    // Only the full section of an open contour has ends to close; a closed one joins its last
    // section to the first through j. BuildTopology is not called here, unlike in the stretch
    // methods, so neighbour links are left to the caller.
    if (nCap && !closed && nSection == 0) {
        quad(corner(0, 0, 0), corner(0, 1, 0), corner(0, 1, 1), corner(0, 0, 1));
        quad(corner(n - 1, 0, 0), corner(n - 1, 0, 1), corner(n - 1, 1, 1), corner(n - 1, 1, 0));
    }
}
