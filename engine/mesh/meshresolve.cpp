// Connected shells and picked regions of a triangle mesh.
#include "mesh/meshresolve.h"

#include <algorithm>
#include <cmath>

#include "base/orvassert.h"

namespace {

// Walks facet neighbours breadth first, either to copy one edge-connected shell into its own mesh
// or to give a group number to the facets reached across gentle bends. Both walks share the
// meaning of a flag array with one entry per facet: 0 is free, and a facet is flagged as soon as
// it is taken, so it enters a walk once. CPickRegion keeps such an array between calls and counts
// its nonzero entries in nTotalFacets. The shell functions build missing neighbour links; the
// region functions need them built beforehand.
inline _Point3<double> UnitNormal(const CMesh& m, uint32_t fi) {
    const CFacet& f = m.m_Facets[fi];
    const _Point3<double>& p0 = m.m_Vertexes[f.m_VertexIdx[0]];
    _Point3<double> n = (m.m_Vertexes[f.m_VertexIdx[1]] - p0).Cross(m.m_Vertexes[f.m_VertexIdx[2]] - p0);
    return n.Normalize();
}

// Collects the shell of start (free in flag) and copies it into isolatedMesh;
// facets collected but not copied (limit) are freed again.
void ExtractShell(CMesh* mesh, CMesh& isolatedMesh, int start, std::vector<int>& flag, int limit) {
    const std::vector<CFacet>& facets = mesh->m_Facets;
    std::vector<uint32_t> collected;
    collected.push_back(uint32_t(start));
    flag[size_t(start)] = 1;
    // A closed triangle mesh has about two facets per vertex, so this roughly covers limit - 1
    // vertices: a limit of 10 gives 18, and the walk stops at the 19th facet.
    const size_t cap = limit > 0 ? 2 * size_t(limit - 1) : 0;
    bool stop = false;
    // Breadth first: the collected list is walked front by front.
    for (size_t k = 0; k < collected.size() && !stop; ++k) {
        const CFacet& f = facets[collected[k]];
        for (int e = 0; e < 3 && !stop; ++e) {
            const int32_t nb = f.m_NeighborIdx[e];
            if (nb < 0 || flag[size_t(nb)]) continue;
            // Flagged when collected, not when visited, or a facet reached over two edges would be
            // copied twice.
            flag[size_t(nb)] = 1;
            collected.push_back(uint32_t(nb));
            if (limit > 0 && collected.size() > cap) stop = true;
        }
    }
    isolatedMesh.InitStorage(unsigned(std::min<size_t>(collected.size(), UINT32_MAX)));
    const std::vector<_Point3<double>>& V = mesh->m_Vertexes;
    size_t copied = 0;
    for (; copied < collected.size(); ++copied) {
        // Tested before each facet, so the last one copied may push the vertex count past limit -
        // 1. With isolatedMesh empty on entry the start facet always gets through, so each call
        // makes progress.
        if (limit > 1 && isolatedMesh.Vertexes().size() >= size_t(limit - 1)) break;
        const CFacet& f = facets[collected[copied]];
        isolatedMesh.AddFacet3P(&V[f.m_VertexIdx[0]], &V[f.m_VertexIdx[1]], &V[f.m_VertexIdx[2]]);
    }
    for (size_t k = copied; k < collected.size(); ++k) flag[collected[k]] = 0;
    isolatedMesh.BuildTopology();
}

// The growth of ExtractRegion: free facets reached from the start facets
// across edges that bend less than the angles get value; region (when given)
// receives them too.
unsigned GrowRegion(CMesh* mesh, uint32_t value, const std::set<uint32_t>& startFacets,
                    std::vector<uint32_t>& flag, double convex, double concave, std::set<uint32_t>* region) {
    const std::vector<CFacet>& facets = mesh->m_Facets;
    ORV_ASSERT(flag.size() == facets.size());
    // A smaller bend means a larger cosine. For 30 degrees the limit is 0.866: a bend of 20
    // (0.940) passes, one of 40 (0.766) does not.
    const double c1 = std::cos(convex), c2 = std::cos(concave);
    unsigned count = 0;
    std::vector<uint32_t> front, next;
    auto take = [&](uint32_t fi) {
        // value must not be 0, or the facet would still look free and be taken again without end.
        flag[fi] = value;
        ++count;
        if (region) region->insert(fi);
    };
    for (uint32_t idx : startFacets) {
        ORV_ASSERT(idx<facets.size());
        if (flag[idx] != 0) continue;
        take(idx);
        front.push_back(idx);
    }
    while (!front.empty()) {
        next.clear();
        for (uint32_t fi : front) {
            const CFacet& f = facets[fi];
            const _Point3<double> nf = UnitNormal(*mesh, fi);
            for (int e = 0; e < 3; ++e) {
                const int32_t nb = f.m_NeighborIdx[e];
                if (nb < 0 || flag[size_t(nb)] != 0) continue;
                const CFacet& g = facets[size_t(nb)];
                // The corner of g that f lacks, seen from a shared vertex.
                int lone = -1, shared = -1;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t v = g.m_VertexIdx[c];
                    if (v == f.m_VertexIdx[0] || v == f.m_VertexIdx[1] || v == f.m_VertexIdx[2]) shared = c;
                    else lone = c;
                }
                // A neighbour with the same three vertices has no lone corner, and one sharing
                // none has no shared corner; growth does not cross there.
                if (lone < 0 || shared < 0) continue;
                const _Point3<double> w =
                    mesh->m_Vertexes[g.m_VertexIdx[lone]] - mesh->m_Vertexes[g.m_VertexIdx[shared]];
                // Either shared vertex serves, as both lie in the plane of f. A lone corner on the
                // side nf points to means a concave fold (c2); one below or in the plane takes c1.
                const double limit = nf.Dot(w) > 0 ? c2 : c1;
                // The bend is measured from the facet just left, not from the start, so bends add
                // up: at 30 degrees a ring of 18 facets turning 20 each is taken whole.
                if (nf.Dot(UnitNormal(*mesh, uint32_t(nb))) >= limit) {
                    take(uint32_t(nb));
                    next.push_back(uint32_t(nb));
                }
            }
        }
        front.swap(next);
    }
    return count;
}

}  // namespace

bool ExtractIsolatedMesh(CMesh* mesh, CMesh& isolatedMesh, std::vector<int>& idxs, std::vector<int>& flag,
                         int limit) {
    if (idxs.empty()) return false;
    if (!mesh->IsTopological()) mesh->BuildTopology();
    ORV_ASSERT(flag.size() == mesh->Facets().size());
    const int i = idxs.front();
    ORV_ASSERT(i >= 0 && size_t(i) < flag.size());
    ORV_ASSERT(!flag[i]);
    const size_t before = idxs.size();
    ExtractShell(mesh, isolatedMesh, i, flag, limit);
    size_t w = 0;
    // Compacts in place, keeping the order: idxs 0 1 2 3 with a shell of 0 and 2 becomes 1 3.
    // Facets freed by the limit stay listed.
    for (size_t k = 0; k < idxs.size(); ++k)
        if (!flag[size_t(idxs[k])]) idxs[w++] = idxs[k];
    const size_t tempVecSize = w;
    ORV_ASSERT(before >= (isolatedMesh.Facets().size() + tempVecSize));
    idxs.resize(w);
    return true;
}

// Every entry before cursor is taken, and ExtractShell frees only facets that were free when it
// began, so a limit cannot free an entry already passed.
bool ExtractIsolatedMesh(CMesh* mesh, CMesh& isolatedMesh, std::vector<int>& idxs, std::vector<int>& flag,
                         int limit, size_t& cursor) {
    ORV_ASSERT(flag.size() == mesh->Facets().size());
    while (cursor < idxs.size()) {
        const int i = idxs[cursor];
        ORV_ASSERT(i >= 0 && size_t(i) < flag.size());
        if (!flag[size_t(i)]) break;
        ++cursor;
    }
    if (cursor >= idxs.size()) {
        idxs.clear();
        cursor = 0;
        return false;
    }
    if (!mesh->IsTopological()) mesh->BuildTopology();
    ExtractShell(mesh, isolatedMesh, idxs[cursor], flag, limit);
    return true;
}

unsigned ExtractRegion(CMesh* mesh, int nSurfIdx, const std::set<uint32_t>& startFacets,
                       std::vector<uint32_t>& flag, double convex, double concave) {
    ORV_ASSERT(nSurfIdx>0 && "Surf Index must be greater than ZERO");
    ORV_ASSERT(mesh);
    return GrowRegion(mesh, uint32_t(nSurfIdx), startFacets, flag, convex, concave, nullptr);
}

int ResolveMesh(CMesh*, std::vector<CMesh>& meshes, int) { return int(meshes.size()); }

// Adds to region without clearing it, and the marks stay in flag, so a second call with the same
// flag skips these facets.
void ExtractRegion_Discard(CMesh* mesh, const std::set<uint32_t>& startFacets, std::set<uint32_t>& region,
                           std::vector<uint32_t>& flag, double convex, double concave) {
    ORV_ASSERT(mesh);
    GrowRegion(mesh, 1, startFacets, flag, convex, concave, &region);
}

// ---------------------------------------------------------------- picked regions

void CPickRegion::Init(CMesh* m) {
    mesh = m;
    nGroups = 0;
    nTotalFacets = 0;
    lastStartFacets.clear();
    flags.assign(m ? m->Facets().size() : 0, 0);
}

int CPickRegion::AddGroupByKeys(std::set<uint32_t> keys, double convex, double concave) {
    if (keys.empty()) return 0;
    ORV_ASSERT(mesh);
    // The next number is used up only if some facet took it; a pick of grouped facets alone
    // changes nothing.
    const unsigned count = ExtractRegion(mesh, nGroups + 1, keys, flags, convex, concave);
    if (count == 0) return 0;
    nTotalFacets += int(count);
    ++nGroups;
    lastStartFacets = std::move(keys);
    return int(count);
}

int CPickRegion::UpdateLastGroup(double convex, double concave) {
    if (lastStartFacets.empty()) return 0;
    // Copied first because RemoveGroup clears lastStartFacets along with the last group.
    std::set<uint32_t> keys = lastStartFacets;
    RemoveGroup(uint32_t(nGroups));
    return AddGroupByKeys(std::move(keys), convex, concave);
}

// Keeps group numbers without gaps: removing 2 from flags 1 2 3 2 gives 1 0 2 0 and leaves two
// groups. Group 0 changes nothing; a number too high means the last group.
int CPickRegion::RemoveGroup(uint32_t group) {
    if (nGroups <= 0) return 0;
    if (group == 0) return nGroups;
    if (group > uint32_t(nGroups)) group = uint32_t(nGroups);
    for (uint32_t& f : flags) {
        if (f == group) {
            f = 0;
            --nTotalFacets;
        } else if (f > group) {
            --f;
        }
    }
    if (group == uint32_t(nGroups)) lastStartFacets.clear();
    return --nGroups;
}

int CPickRegion::AddFactsToLastGroup(const std::set<uint32_t>& facets) {
    if (facets.empty() || nGroups <= 0) return 0;
    int added = 0;
    for (uint32_t e : facets) {
        ORV_ASSERT(e < flags.size());
        if (flags[e] != 0) continue;
        flags[e] = uint32_t(nGroups);
        ++nTotalFacets;
        ++added;
    }
    // Otherwise UpdateLastGroup would regrow the group from its start facets and could lose those
    // added here.
    if (added > 0) lastStartFacets.clear();
    return added;
}

// Returns the facets still picked, not the number removed. A group emptied here keeps its number.
int CPickRegion::RemoveFacets(const std::set<uint32_t>& facets) {
    for (uint32_t e : facets) {
        ORV_ASSERT(e < flags.size());
        if (flags[e] == 0) continue;
        flags[e] = 0;
        lastStartFacets.erase(e);
        --nTotalFacets;
    }
    return nTotalFacets;
}

// Merges all groups into one mesh in facet order. out must not be the source mesh, whose vertices
// are read while out is filled.
void CPickRegion::GenMesh(CMesh& out) {
    ORV_ASSERT(nTotalFacets>0 && mesh);
    const std::vector<CFacet>& facets = mesh->m_Facets;
    const size_t nFacets = flags.size();
    ORV_ASSERT(nFacets == facets.size());
    out.InitStorage(unsigned(nTotalFacets));
    const std::vector<_Point3<double>>& V = mesh->m_Vertexes;
    for (size_t i = 0; i < nFacets; ++i) {
        if (flags[i] == 0) continue;
        const CFacet& f = facets[i];
        out.AddFacet3P(&V[f.m_VertexIdx[0]], &V[f.m_VertexIdx[1]], &V[f.m_VertexIdx[2]]);
    }
}

void CPickRegion::RemoveFacetsFromMesh() {
    ORV_ASSERT(mesh);
    mesh->RemoveFacetsByFlags(flags, nTotalFacets);
}

void CPickRegion::ReverseFacets() {
    ORV_ASSERT(mesh);
    mesh->ReverseFacetByFlags(flags);
}
