// Triangle mesh: operations on the mesh as a surface (level surfaces and
// their extrusion, steepest facet per height band, feature surfaces, vertex
// offsets and plates, open edges, edge collapse, facet removal, edge loops).
#include <algorithm>
#include <cmath>
#include <map>

#include "mesh/Mesher.h"
#include "mesh/cmesh.h"
#include "base/orvassert.h"

// Groups, measures, thickens, thins and cuts down a triangle mesh, and joins loose edges into
// vertex chains. The work runs on one vertex array and on facets holding three corner indexes and
// three neighbour links; link k belongs to the edge from corner k to corner k+1, and -1 marks an
// open edge. Several operations therefore depend on BuildTopology, and adding or dropping facets
// puts the links out of date. The height queries share m_SortedFacets and use it up from below, so
// heights must rise within a sweep; this static holds the last height GetMaxNormalZAtHeight was
// asked for.
double CMesh::s_prevHeight = -1e10;

namespace {

// The normal follows the corner order by the right-hand rule: (0,0,0), (1,0,0), (0,1,0) give
// (0,0,1). Swapping two corners flips it, which the extrusions rely on.
inline _Point3<double> FacetNormal(const std::vector<_Point3<double>>& v, const CFacet& f) {
    const _Point3<double>& p0 = v[f.m_VertexIdx[0]];
    _Point3<double> n = (v[f.m_VertexIdx[1]] - p0).Cross(v[f.m_VertexIdx[2]] - p0);
    return n.Normalize();
}

inline bool ValidLink(int32_t nb, size_t count) { return nb >= 0 && size_t(nb) < count; }

}  // namespace

// ---------------------------------------------------------------- level surfaces

int CMesh::FindLevelSurface(double angle, std::list<CMesh>& out) {
    // The angle is in radians and its sign picks the side: 0.1 gives t = 0.995 and selects nz >
    // 0.995 (facing up), -0.1 gives t = -0.995 and selects nz < -0.995 (facing down). The links
    // are read as they stand, so the topology must be built before the call.
    const double t = angle > 0 ? std::cos(angle) : -std::cos(angle);
    const size_t n = m_Facets.size();
    // The selection is tracked here as well as in m_nTempFlag (1 selected,
    // 2 taken), so scratch values left by other passes cannot join a region.
    enum : uint8_t { Other = 0, Selected = 1, Taken = 2 };
    std::vector<uint8_t> state(n, Other);
    std::vector<uint32_t> selected;
    for (size_t i = 0; i < n; ++i) {
        const double nz = FacetNormal(m_Vertexes, m_Facets[i]).z;
        if ((t >= 0 && nz > t) || (t < 0 && nz < t)) {
            m_Facets[i].m_nTempFlag = 1;
            state[i] = Selected;
            selected.push_back(uint32_t(i));
        }
    }
    std::vector<uint32_t> region;
    for (uint32_t s : selected) {
        // A facet already taken belongs to an earlier region; any other seeds a new one, so out
        // gains one mesh per connected patch.
        if (state[s] != Selected) continue;
        // Breadth first over the region's own array.
        region.clear();
        region.push_back(s);
        state[s] = Taken;
        m_Facets[s].m_nTempFlag = 2;
        // The array doubles as the queue and grows inside the loop, hence the index and the fresh
        // size() on each turn. Facets are marked Taken before they are pushed, so none enters
        // twice.
        for (size_t k = 0; k < region.size(); ++k) {
            const CFacet& f = m_Facets[region[k]];
            for (int e = 0; e < 3; ++e) {
                const int32_t nb = f.m_NeighborIdx[e];
                if (!ValidLink(nb, n) || state[size_t(nb)] != Selected) continue;
                state[size_t(nb)] = Taken;
                m_Facets[size_t(nb)].m_nTempFlag = 2;
                region.push_back(uint32_t(nb));
            }
        }
        out.emplace_back();
        CMesh& level = out.back();
        level.InitStorage(unsigned(std::max<size_t>(3 * region.size(), 10)));
        for (uint32_t fi : region) {
            const CFacet& f = m_Facets[fi];
            level.AddFacet3P(&m_Vertexes[f.m_VertexIdx[0]], &m_Vertexes[f.m_VertexIdx[1]],
                             &m_Vertexes[f.m_VertexIdx[2]]);
        }
        level.BuildTopology();
    }
    for (uint32_t s : selected) m_Facets[s].m_nTempFlag = 0;
    return 1;
}

// Turns an open sheet into a solid: each facet gets a moved copy, and each open edge a wall of two
// facets. StretchRaise shifts the copy by value; otherwise the copy is flattened onto z = value.
void CMesh::Stretch_Z(StretchMode mode, double value) {
    if (!m_bTopology) BuildTopology();
    const size_t n = m_Facets.size();
    auto moved = [&](const _Point3<double>& p) {
        return _Point3<double>(p.x, p.y, mode == StretchRaise ? p.z + value : value);
    };
    // n was taken before the loop, so the facets added here are not stretched in their turn.
    for (size_t i = 0; i < n; ++i) {
        // Copy the corners: adding facets may grow m_Vertexes and m_Facets.
        const CFacet f = m_Facets[i];
        const _Point3<double> a[3] = {m_Vertexes[f.m_VertexIdx[0]], m_Vertexes[f.m_VertexIdx[1]],
                                      m_Vertexes[f.m_VertexIdx[2]]};
        // Corners 1 and 2 change places so that the copy faces the opposite way to its source.
        const _Point3<double> copy[3] = {moved(a[0]), moved(a[2]), moved(a[1])};
        AddFacet(copy);
        for (int k = 0; k < 3; ++k) {
            if (f.m_NeighborIdx[k] != -1) continue;
            const _Point3<double>& s = a[k];
            const _Point3<double>& e = a[(k + 1) % 3];
            const _Point3<double> s2 = moved(s), e2 = moved(e);
            // The facet runs s to e, so the wall runs e to s; the second triangle likewise runs s2
            // to e2 against the turned copy. Shared edges must run in opposite directions for the
            // facing to stay consistent.
            AddFacet3P(&e, &s, &s2);
            AddFacet3P(&e2, &e, &s2);
        }
    }
    m_bTopology = false;
}

// ---------------------------------------------------------------- normal z per band

double CMesh::GetMaxNormalZAtHeight(std::vector<double>& cache, double h0, double h1) {
    // An empty cache starts a new sweep: it refills the list and resets the height limit. Later
    // calls must pass the same cache and an h0 that never falls, because facets dropped from the
    // list do not come back.
    if (cache.empty()) {
        cache.resize(m_Facets.size());
        for (size_t i = 0; i < m_Facets.size(); ++i)
            cache[i] = std::fabs(FacetNormal(m_Vertexes, m_Facets[i]).z);
        GenSortedList();
        s_prevHeight = -1e10;
    }
    ORV_ASSERT(h0 >= s_prevHeight);
    double r = 0;
    m_SortedFacets.Walk([&](int32_t fi) {
        const CFacet& f = m_Facets[size_t(fi)];
        const double z0 = m_Vertexes[f.m_VertexIdx[0]].z;
        // Corner 0 is not tested, and the Stop below looks at nothing else, so both rely on corner
        // 0 being the lowest and on the list rising by its z.
        if (m_Vertexes[f.m_VertexIdx[1]].z < h0 && m_Vertexes[f.m_VertexIdx[2]].z < h0)
            return CSortedFacetList::Remove;
        // With h1 = 2, a facet starting at 2.0005 is kept but not counted, and one starting at
        // 2.002 ends the walk.
        if (z0 > h1 + 0.001) return CSortedFacetList::Stop;
        if (z0 < h1) r = std::max(r, cache[size_t(fi)]);
        return CSortedFacetList::Keep;
    });
    if (m_SortedFacets.empty()) r = 1.0;
    ORV_ASSERT(h0<=m_Box.max.z || m_SortedFacets.empty());
    s_prevHeight = h0;
    return r;
}

// Fills each height with the largest |nz| among the facets that cross it, or 0 if there are none.
// It rebuilds and consumes m_SortedFacets, so it must not run in the middle of a
// GetMaxNormalZAtHeight sweep.
bool CMesh::GetMaxNormalZ(std::map<double, double>& heights) {
    if (heights.empty()) return true;
    std::vector<double> cache(m_Facets.size());
    for (size_t i = 0; i < m_Facets.size(); ++i)
        cache[i] = std::fabs(FacetNormal(m_Vertexes, m_Facets[i]).z);
    GenSortedList();
    // The map yields its keys in rising order, which the removal from the list needs.
    for (auto& entry : heights) {
        const double h = entry.first;
        double r = 0;
        m_SortedFacets.Walk([&](int32_t fi) {
            const CFacet& f = m_Facets[size_t(fi)];
            const double z0 = m_Vertexes[f.m_VertexIdx[0]].z;
            if (m_Vertexes[f.m_VertexIdx[1]].z < h && m_Vertexes[f.m_VertexIdx[2]].z < h)
                return CSortedFacetList::Remove;
            if (z0 > h + 0.001) return CSortedFacetList::Stop;
            if (z0 < h) r = std::max(r, cache[size_t(fi)]);
            return CSortedFacetList::Keep;
        });
        entry.second = r;
    }
    // The topmost height gets 1.0, the value of a flat facet, whatever was measured; a lone entry
    // is thus 1.0 too.
    heights.rbegin()->second = 1.0;
    return true;
}

// ---------------------------------------------------------------- feature surfaces

int CMesh::AnalyseSurface(double angle) {
    // The angle is in degrees here, unlike in FindLevelSurface. Above 180 the split is skipped and
    // all facets form one surface. The result is the number of surfaces, whose ids run from 1.
    m_Surfaces.clear();
    if (angle <= 180) {
        if (!m_Facets.empty()) {
            if (!m_bTopology) BuildTopology();
            CMesher mesher;
            mesher.FindFeatureSurf(this, angle, m_Surfaces);
        }
    } else {
        MeshSurface all;
        all.m_ParentMesh = this;
        all.m_FacetIdxs.resize(m_Facets.size());
        for (size_t i = 0; i < m_Facets.size(); ++i) all.m_FacetIdxs[i] = uint32_t(i);
        m_Surfaces.push_back(std::move(all));
    }
    int id = 0;
    for (MeshSurface& s : m_Surfaces) {
        s.m_nEntityID = ++id;
        s.m_ParentMesh = this;
        s.m_Loops.clear();
        CMesher::FindSurfEdgeLoop(s, s.m_Loops);
    }
    return id;
}

// ---------------------------------------------------------------- offsets and plates

int CMesh::Offset(double dis) {
    CFacetReferVec refs;
    CreateFacetReferVec(refs);
    std::vector<_Point3<double>> normals(m_Facets.size());
    // All normals are taken before any vertex moves, so the result does not depend on vertex
    // order.
    for (size_t i = 0; i < m_Facets.size(); ++i) normals[i] = FacetNormal(m_Vertexes, m_Facets[i]);
    for (size_t v = 0; v < refs.size(); ++v) {
        const FacetIdxVec list = refs[v];
        // A vertex no facet uses stays put, which also avoids a division by zero.
        if (list.empty()) continue;
        _Point3<double> sum;
        for (const FacetIdx& e : list) sum += normals[e.first];
        // The mean of the unit normals is not normalised again: normals along x, y and z give
        // (1,1,1)/3, a move of about 0.58 * dis. A side that meets the vertex with two facets
        // counts twice.
        m_Vertexes[v] += sum * (dis / double(list.size()));
    }
    return 0;
}

// Builds a plate in out from the sheet and its offset copy. The mesh's own vertices are moved for
// the purpose and put back at the end; the sign of dis tells on which side the copy lies.
int CMesh::Stretch(CMesh& out, double dis) {
    ORV_ASSERT(dis!=0);
    m_OrgVertexes = m_Vertexes;
    if (!m_bTopology) BuildTopology();
    std::vector<uint32_t> edges;
    std::set<uint32_t> edgeVertexes;
    FindNonClosedEdges(edges, edgeVertexes);
    Offset(dis);
    // edges holds two entries per open edge, which equals its two wall facets. A single triangle
    // needs 6 + 2 = 8, raised to the minimum of 10.
    out.InitStorage(unsigned(std::max<size_t>(edges.size() + 2 * m_Facets.size(), 10)));
    const std::vector<_Point3<double>>& O = m_OrgVertexes;
    const std::vector<_Point3<double>>& Q = m_Vertexes;
    for (const CFacet& f : m_Facets) {
        const uint32_t a = f.m_VertexIdx[0], b = f.m_VertexIdx[1], c = f.m_VertexIdx[2];
        // The sheet lying behind is turned round so that both face outwards: the offset one for a
        // negative dis, the original one for a positive dis.
        if (dis < 0) {
            out.AddFacet3P(&O[a], &O[b], &O[c]);
            out.AddFacet3P(&Q[a], &Q[c], &Q[b]);
        } else {
            out.AddFacet3P(&O[a], &O[c], &O[b]);
            out.AddFacet3P(&Q[a], &Q[b], &Q[c]);
        }
    }
    ORV_ASSERT((edges.size()%2) == 0);
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        const uint32_t s = edges[i], e = edges[i + 1];
        if (dis < 0) {
            out.AddFacet3P(&O[s], &Q[s], &O[e]);
            out.AddFacet3P(&Q[s], &Q[e], &O[e]);
        } else {
            out.AddFacet3P(&O[s], &O[e], &Q[s]);
            out.AddFacet3P(&Q[e], &Q[s], &O[e]);
        }
    }
    out.BuildTopology();
    m_Vertexes = m_OrgVertexes;
    return 0;
}

// Appends each open edge as a start, end pair in the facet's own direction, so edges[2i] and
// edges[2i+1] belong together. Callers use that direction to orient walls.
void CMesh::FindNonClosedEdges(std::vector<uint32_t>& edges, std::set<uint32_t>& edgeVertexes) {
    ORV_ASSERT(m_bTopology);
    ORV_ASSERT(edges.empty());
    ORV_ASSERT(edgeVertexes.empty());
    for (const CFacet& f : m_Facets) {
        for (int k = 0; k < 3; ++k) {
            if (f.m_NeighborIdx[k] != -1) continue;
            const uint32_t s = f.m_VertexIdx[k], e = f.m_VertexIdx[(k + 1) % 3];
            edges.push_back(s);
            edges.push_back(e);
            edgeVertexes.insert(s);
            edgeVertexes.insert(e);
        }
    }
}

// ---------------------------------------------------------------- edge collapse

void CMesh::ShrinkVertex(double dis) {
    // Collapses short edges by renumbering facet corners. Vertices neither move nor leave the
    // array, and collapsed facets stay behind with a repeated corner; Shrink2NewMesh filters them
    // out.
    if (!m_bTopology) BuildTopology();
    CFacetReferVec refs;
    CreateFacetReferVec(refs);
    std::vector<uint32_t> edges;
    std::set<uint32_t> edgeSet;
    FindNonClosedEdges(edges, edgeSet);

    const size_t nv = m_Vertexes.size();
    std::vector<char> onEdge(nv, 0), kept(nv, 0);
    for (uint32_t v : edgeSet) onEdge[v] = 1;

    // Per-vertex facet lists as chains through one flat array, so appending
    // one vertex's list to another's is constant time.
    const size_t nrefs = refs.m_Refs.size();
    // Entries are positions in refs.m_Refs; -1 ends a chain or marks a vertex without facets.
    std::vector<int32_t> next(nrefs, -1), head(nv, -1), tail(nv, -1);
    for (size_t v = 0; v < nv; ++v) {
        const uint32_t b = refs.m_Start[v], e = refs.m_Start[v + 1];
        if (b == e) continue;
        head[v] = int32_t(b);
        tail[v] = int32_t(e - 1);
        for (uint32_t k = b; k + 1 < e; ++k) next[k] = int32_t(k + 1);
    }

    const double lim2 = dis * dis;
    auto merge = [&](uint32_t u, uint32_t v, uint32_t third) {
        if (kept[u] || kept[v]) return;
        // Two border vertices are never merged, and against an inner vertex the border one stays,
        // so the outline keeps its shape.
        if (onEdge[u] && onEdge[v]) return;
        uint32_t keep, drop;
        if (onEdge[u]) {
            keep = u, drop = v;
        } else if (onEdge[v]) {
            keep = v, drop = u;
        } else {
            const _Point3<double>& t = m_Vertexes[third];
            const double du = (m_Vertexes[u] - t).Length2(), dv = (m_Vertexes[v] - t).Length2();
            // Between inner vertices the one farther from the third corner stays; on a tie v does.
            if (du > dv) keep = u, drop = v;
            else keep = v, drop = u;
        }
        for (int32_t k = head[drop]; k >= 0; k = next[k]) {
            CFacet& f = m_Facets[refs.m_Refs[size_t(k)].first];
            for (int c = 0; c < 3; ++c)
                if (f.m_VertexIdx[c] == drop) f.m_VertexIdx[c] = keep;
        }
        if (head[drop] >= 0) {
            if (head[keep] < 0) head[keep] = head[drop];
            else next[size_t(tail[keep])] = head[drop];
            tail[keep] = tail[drop];
            head[drop] = tail[drop] = -1;
        }
        // A vertex that has absorbed another takes no further part, which stops a run of short
        // edges from shrinking into one point.
        kept[keep] = 1;
    };

    for (CFacet& f : m_Facets) {
        const uint32_t i0 = f.m_VertexIdx[0], i1 = f.m_VertexIdx[1], i2 = f.m_VertexIdx[2];
        const double d01 = (m_Vertexes[i1] - m_Vertexes[i0]).Length2();
        const double d12 = (m_Vertexes[i2] - m_Vertexes[i1]).Length2();
        const double d20 = (m_Vertexes[i0] - m_Vertexes[i2]).Length2();
        // Lengths are squared, so the limit is an edge of 0.0001. Facets collapsed by an earlier
        // merge have a zero edge and drop out here.
        if (d01 < 1e-8 || d12 < 1e-8 || d20 < 1e-8) continue;
        // At most the shortest edge is merged, and only if shorter than dis. With dis = 0.5 and
        // edges 0.3, 0.4, 0.5 the squares are 0.09, 0.16, 0.25 against 0.25, so i0 and i1 merge.
        if (d01 <= d20 && d01 <= d12 && d01 < lim2) merge(i0, i1, i2);
        else if (d12 < lim2 && d12 <= d20) merge(i1, i2, i0);
        else if (d20 < lim2) merge(i2, i0, i1);
    }
}

// Changes this mesh through ShrinkVertex as well as filling newMesh, which must be empty.
void CMesh::Shrink2NewMesh(CMesh& newMesh, double dis) {
    ShrinkVertex(dis);
    ORV_ASSERT(newMesh.Facets().empty());
    newMesh.InitStorage(unsigned(std::max<size_t>(m_Facets.size(), 10)));
    auto close = [](const _Point3<double>& a, const _Point3<double>& b) {
        return std::fabs(a.x - b.x) < 0.001 && std::fabs(a.y - b.y) < 0.001 && std::fabs(a.z - b.z) < 0.001;
    };
    for (const CFacet& f : m_Facets) {
        const _Point3<double>& a = m_Vertexes[f.m_VertexIdx[0]];
        const _Point3<double>& b = m_Vertexes[f.m_VertexIdx[1]];
        const _Point3<double>& c = m_Vertexes[f.m_VertexIdx[2]];
        if (close(a, b) || close(b, c) || close(c, a)) continue;
        newMesh.AddFacet3P(&a, &b, &c);
    }
    newMesh.BuildTopology();
}

// ---------------------------------------------------------------- facet removal

void CMesh::RemoveFacets(const std::vector<uint32_t>& idxs) {
    // Flags make repeated indexes harmless; they only inflate the count passed on, which serves as
    // a size hint.
    std::vector<uint32_t> flags(m_Facets.size(), 0);
    for (uint32_t i : idxs) {
        ORV_ASSERT(i < flags.size());
        flags[i] = 1;
    }
    RemoveFacetsByFlags(flags, int(idxs.size()));
}

void CMesh::RemoveFacetsByFlags(const std::vector<uint32_t>& flags, int removedCount) {
    ORV_ASSERT(flags.size() == m_Facets.size());
    std::vector<CFacet> keep;
    const size_t n = m_Facets.size();
    // The clamp keeps n - removed from wrapping. The flags alone decide what goes: for 5 facets
    // and idxs {1, 1}, room for 3 is reserved and 4 are kept.
    const size_t removed = removedCount > 0 ? std::min<size_t>(size_t(removedCount), n) : 0;
    keep.reserve(n - removed);
    for (size_t i = 0; i < n; ++i) {
        if (flags[i] != 0) continue;
        CFacet f = m_Facets[i];
        // Facets after a removed one move down, so the old links would point at the wrong
        // neighbours. Facet indexes held by callers go stale for the same reason.
        f.m_NeighborIdx[0] = f.m_NeighborIdx[1] = f.m_NeighborIdx[2] = -1;
        keep.push_back(f);
    }
    m_Facets.swap(keep);
    m_bTopology = false;
    BuildTopology();
}

// ---------------------------------------------------------------- loops

void EdgeToLoop(const std::vector<uint32_t>& edges, std::list<std::vector<uint32_t>>& loops) {
    // Takes start, end pairs such as FindNonClosedEdges yields; the list must not be empty. A
    // chain grows forwards from the lowest start left, then backwards if it did not close.
    ORV_ASSERT(!( edges.empty() || edges.size()&0x01));
    std::multimap<uint32_t, uint32_t> fwd, bwd;
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        // Equal keys keep insertion order.
        fwd.emplace(edges[i], edges[i + 1]);
        bwd.emplace(edges[i + 1], edges[i]);
    }
    std::vector<uint32_t> back;
    while (!fwd.empty()) {
        loops.emplace_back();
        std::vector<uint32_t>& chain = loops.back();
        auto first = fwd.begin();
        chain.push_back(first->first);
        chain.push_back(first->second);
        fwd.erase(first);
        bwd.erase(chain.back());
        for (;;) {
            // lower_bound gives the earliest inserted of equal keys, so branches are taken in
            // input order. The walk ends when no unused edge leaves the last vertex, so a chain
            // may pass through a vertex more than once.
            auto it = fwd.lower_bound(chain.back());
            if (it == fwd.end() || it->first != chain.back()) break;
            const uint32_t e = it->second;
            chain.push_back(e);
            fwd.erase(it);
            bwd.erase(e);
        }
        // A closed loop repeats its first vertex at the end: pairs 2-3, 1-2, 3-1 give 1, 2, 3, 1.
        if (chain.front() == chain.back()) continue;
        back.clear();
        uint32_t h = chain.front();
        for (;;) {
            auto it = bwd.lower_bound(h);
            if (it == bwd.end() || it->first != h) break;
            const uint32_t v = it->second;
            back.push_back(v);
            bwd.erase(it);
            fwd.erase(v);
            h = v;
        }
        // back was gathered from the head outwards, hence the reversal. Pairs 5-2, 2-7 first give
        // 2, 7, then back holds 5 and the chain becomes 5, 2, 7.
        if (!back.empty()) chain.insert(chain.begin(), back.rbegin(), back.rend());
    }
}
