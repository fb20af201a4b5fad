// Facet region finder: groups facets of a welded, topological mesh by a
// per-facet test and a rule for growing across shared edges (support
// surfaces, level surfaces, feature surfaces), finds hanging edges and
// points, and builds meshes from surfaces and edges (extrusion along z,
// flat ribbons).
//
// While a search runs, each facet's m_nSurfID holds the facet angle as the
// bits of a 32-bit float (elevation of the normal in degrees: +90 straight
// up, -90 straight down) and m_nTempFlag holds the flag bits below. Both stay
// in the mesh afterwards; the hanging-edge and hanging-point searches read
// what the support-surface search left.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

#include "mesh/cmesh.h"

class Contour;

// Bits of CFacet::m_nTempFlag during the searches.
enum MesherFlag : int {
    FLAG_CHECKED = 0x1,       // taken into a region, or edge examined
    FLAG_NEEDSUPPORT = 0x2,   // needs support
    FLAG_LEVELSURF = 0x20,    // nearly level
    FLAG_FEATURE = 0x40,      // feature search
    FLAG_ANGLERANGE = 0x80,   // angle in range
};

// Steepest threshold a support search works with (degrees of elevation).
constexpr float MAX_SUPPORTANGLE = -1.0f;

// Flags of CMesher::StretchSurfaceZ.
enum StretchSurfFlag : int {
    STRETCH_TOP = 0x1,      // the surface itself
    STRETCH_BOTTOM = 0x2,   // the surface moved by the last step, reversed
    STRETCH_SIDE = 0x4,     // walls along the boundary edges
    STRETCH_UNUSED = 0x8,
    STRETCH_REVERSE = 0x10, // the surface's facets taken reversed
    STRETCH_FLAT = 0x20,    // each step's points placed at that step's own z
};

// One extrusion step: an offset and x/y scales about the surface's centre.
struct StretchStep {
    _Point3<double> offset;
    double xScale = 1.0;
    double yScale = 1.0;
};

// A chain of vertex indexes (hanging edges) or a single hanging vertex. A
// chain of hanging edges that closes on itself repeats its first vertex at
// the end.
using VertexPath = std::list<uint32_t>;
using VertexPaths = std::list<VertexPath>;

class CMesher {
public:
    // Facet test of SetMarkFlag: (facet index, a, b).
    using FacetPredicate = bool (CMesher::*)(uint32_t, float, float) const;
    // Growth test of AddNeighbors: (facet at hand, neighbour, mark flag).
    using NeighborPredicate = bool (CMesher::*)(uint32_t, uint32_t, int) const;

    // Runs fn(0) .. fn(count - 1), on several threads where it may, all
    // done on return; fn neither throws nor allocates.
    using Runner = std::function<void(size_t count, const std::function<void(size_t)>& fn)>;

    CMesher() = default;

    // Facets needing support for the overhang angle (degrees from the
    // vertical) with a tolerance band expand (degrees), grouped into
    // surfaces appended to result (which must be empty).
    void FindSupportSurf(CMesh* mesh, float angle, float expand, std::list<MeshSurface>& result);
    // Hanging-edge chains (flatter than angle degrees) appended to paths;
    // with an edge mesh, the two facets at each hanging edge are copied into
    // it. Uses the marks of FindSupportSurf on m_Mesh.
    void FindSuspendEdge(double angle, VertexPaths& paths, CMesh* edgeMesh);
    // One single-vertex path per hanging vertex. Uses the marks of
    // FindSupportSurf on m_Mesh.
    void FindSuspendPoint(VertexPaths& paths);
    // Nearly level facets within topAngle of straight up or bottomAngle of
    // straight down; up- and down-facing facets never share a surface.
    void FindLevelSurf(CMesh* mesh, float topAngle, float bottomAngle, std::list<MeshSurface>& result);
    // Every facet in exactly one surface; neighbours join when their normals
    // differ by less than angle degrees and they are consistently oriented.
    void FindFeatureSurf(CMesh* mesh, double angle, std::list<MeshSurface>& result);

    // Boundary edges of a surface (id above 0) as (start, end) pairs.
    static void FindSurfEdge(MeshSurface& surf, std::vector<uint32_t>& edges);
    // Boundary loops of a surface appended to loops.
    static void FindSurfEdgeLoop(MeshSurface& surf, std::list<std::vector<uint32_t>>& loops);
    // Extrudes a surface along the steps into result (no facets on entry);
    // flags are StretchSurfFlag bits. Builds the result's topology.
    static void StretchSurfaceZ(MeshSurface& surf, const std::vector<StretchStep>& steps, int flags,
                                CMesh& result);
    // A flat upward-facing hexagon (one vertex) or ribbon (a chain) of
    // half-width w into surfMesh (no vertices on entry).
    void StretchEdge2Surface(MeshEdge& edge, CMesh& surfMesh, double w);

    void Cleanup();
    void ResetCheckedFlag();
    // Marks with markFlag, and lists as candidates, the facets passing pred.
    void SetMarkFlag(FacetPredicate pred, float a, float b, int markFlag);
    bool IsLevelSurf(uint32_t facet, float a, float b) const;
    bool IsAngleInRange(uint32_t facet, float a, float b) const;
    // Grows one surface into m_FoundSurfaces from every unchecked candidate.
    void FindSurf(NeighborPredicate pred, int markFlag);
    // Facets whose angle lies between a and b (degrees), grouped.
    void FindSurfByAngle(CMesh* mesh, float a, float b, std::list<MeshSurface>& result);
    void FindSurfByKeyFacet(CMesh* mesh, int key, std::vector<uint32_t>& facets);
    // A band of triangles of the given width around a contour's path and
    // height about z, added to the mesh's surface numbered by the contour's
    // ID (a new last surface unless the last one has that number). nSection
    // 0 makes a closed rectangular section (top, bottom, both sides), any
    // other value the top only; nCap non-zero closes the two ends of an open
    // path with a full section. Storage is initialised when the mesh has
    // none.
    void Contour2Triangles(const Contour& contour, CMesh& mesh, double width, double height, double z,
                           int startVariant, int endVariant);

    // Internal steps.
    void Cal_FacetAngle();
    void Cal_FacetNormal();
    bool IsSupport(uint32_t facet, float t, float band) const;
    bool IsUnderEdge(uint32_t facet, uint32_t a, uint32_t b) const;
    void AddNeighbors(NeighborPredicate pred, int markFlag, uint32_t start, MeshSurface& surf);
    bool IsMarkedNeighbor(uint32_t idx0, uint32_t idx1, int markFlag) const;
    bool IsLevelNeighbor(uint32_t idx0, uint32_t idx1, int markFlag) const;
    bool IsSurfaceNeighbor(uint32_t idx0, uint32_t idx1, int markFlag) const;

    // The facet angle stored in m_nSurfID.
    static float FacetAngle(const CFacet& f);
    static void SetFacetAngle(CFacet& f, float angle);

public:
    // Where set, the level search marks the facets in blocks through it.
    Runner m_Runner;
    CMesh* m_Mesh = nullptr;
    std::vector<_Point3<double>> m_FacetNormals;
    std::vector<uint32_t> m_Candidates;
    double m_dCosAngle = 0;
    std::list<MeshSurface> m_FoundSurfaces;

private:
    void SetMesh(CMesh* mesh);
    void GetResultSurf(std::list<MeshSurface>& result);
    // Common start of the surface searches: binds the mesh and clears the
    // facets' scratch.
    void StartSearch(CMesh* mesh);
    void GrowCandidates(NeighborPredicate pred, int markFlag);
};

// Adds the edge (a, b) to the chains: extends the chain ending at a or b, or
// joins two chains, or starts a new one. An edge joining the two ends of one
// chain closes it; closed chains take no further edges.
void AddEdgetoPaths(uint32_t a, uint32_t b, VertexPaths& paths);

// Joins edges into the chains of paths as AddEdgetoPaths does, edge by edge
// with the same result, but finds the chain ending at a vertex through an
// index of open chain ends instead of a scan of the list. The paths must not
// be changed otherwise while the joiner is in use.
class CPathJoiner {
public:
    explicit CPathJoiner(VertexPaths& paths);
    void Add(uint32_t a, uint32_t b);

private:
    VertexPaths& m_Paths;
    std::unordered_map<uint32_t, VertexPaths::iterator> m_Ends;
};

// Overlap area of two axis-aligned rectangles given by centre and size.
long long CalCrossArea(const int* centre1, const int* centre2, const int* size1, const int* size2);
