// Connected shells and picked regions of a triangle mesh: splitting a mesh
// into its edge-connected shells, growing facet regions across edges that
// bend by less than an angle, and the user's picked facet groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "mesh/cmesh.h"

class CMeshResolve {
public:
    CMeshResolve() {}
};

// Copies the connected shell of the first free facet of idxs into
// isolatedMesh (empty on entry), marks its facets 1 in flag (one entry per
// facet) and drops them from idxs. Returns false, changing nothing, when idxs
// holds no free facet. A limit above 0 caps the shell (see the source).
// Call it with fresh meshes until it returns false: each mesh holds one
// shell, in the order of their lowest facet in idxs.
bool ExtractIsolatedMesh(CMesh* mesh, CMesh& isolatedMesh, std::vector<int>& idxs,
                         std::vector<int>& flag, int limit = 0);

// The same, for splitting a whole mesh: instead of compacting idxs after
// every shell it walks idxs with a cursor (start at 0, kept by the caller
// between calls) past the facets already taken, so splitting into k shells
// costs linear time instead of k passes over idxs. idxs is left as given and
// emptied when the cursor reaches its end (the call that returns false).
bool ExtractIsolatedMesh(CMesh* mesh, CMesh& isolatedMesh, std::vector<int>& idxs,
                         std::vector<int>& flag, int limit, size_t& cursor);

// Grows group nSurfIdx (above 0) from the free start facets across
// neighbours whose normals bend by less than the convex or concave angle
// (radians). Returns the number of facets given the group number.
unsigned ExtractRegion(CMesh* mesh, int nSurfIdx, const std::set<uint32_t>& startFacets,
                       std::vector<uint32_t>& flag, double convex, double concave);

// Does nothing; returns the number of meshes.
int ResolveMesh(CMesh* mesh, std::vector<CMesh>& meshes, int mode);

// The region ExtractRegion would grow, put into region and marked 1 in flag.
void ExtractRegion_Discard(CMesh* mesh, const std::set<uint32_t>& startFacets, std::set<uint32_t>& region,
                           std::vector<uint32_t>& flag, double convex, double concave);

// Picked facet groups on one mesh, numbered 1..nGroups; flags holds each
// facet's group (0 = none).
class CPickRegion {
public:
    void Init(CMesh* m);
    int AddGroupByKeys(std::set<uint32_t> keys, double convex, double concave);
    int UpdateLastGroup(double convex, double concave);
    int RemoveGroup(uint32_t group);
    int AddFactsToLastGroup(const std::set<uint32_t>& facets);
    int RemoveFacets(const std::set<uint32_t>& facets);
    void GenMesh(CMesh& out);
    void RemoveFacetsFromMesh();
    void ReverseFacets();

    CMesh* mesh = nullptr;
    int nGroups = 0;
    int nTotalFacets = 0;
    std::set<uint32_t> lastStartFacets;
    std::vector<uint32_t> flags;
};
