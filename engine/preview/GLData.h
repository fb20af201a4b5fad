// Render geometry built from meshes, picked regions, voxel models, layer
// stacks and print tasks for the 3D view: flat vertex arrays that the
// renderer uploads as they are, the colour indices of contours and tool
// paths, and the per-layer display heights of print tasks.
//
// Every builder is a plain function of its arguments (no shared state), so
// several arrays may be built at once on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class CMesh;
struct MeshSurface;
class CPickRegion;
class VoxelMesh;
class Contour;
class CLayers;
class CPrintTask;
class CScanPath;

// Index values of a mesh vertex: x the colour group or pick value, y the
// facet, layer or row number (the builder says which).
struct GLIndex2 {
    float x = 0.0f;
    float y = 0.0f;
};

// One triangle-list vertex: position (mm), normal, index values.
struct GLMeshVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    GLIndex2 index;
};
static_assert(sizeof(GLMeshVertex) == 32, "mesh vertices are uploaded as 32-byte records");

// Triangles without an index buffer: every three vertices form one triangle.
// HeadIdx holds the first vertex of each surface, layer or region and a
// closing entry equal to the vertex count.
class GLMeshData : public std::vector<GLMeshVertex> {
public:
    std::vector<int> HeadIdx;
};

// One line-strip vertex: position (mm) and an index into the 64-entry path
// colour table.
struct GLLayerVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float color = 0.0f;
};
static_assert(sizeof(GLLayerVertex) == 16, "line vertices are uploaded as 16-byte records");

// Line strips. PathHeadIdx[k] is the first vertex of path k, closed by the
// vertex count; LayerHeadIdx[i] the first path (an index into PathHeadIdx)
// of layer i, closed by the length of PathHeadIdx.
class GLLayerData : public std::vector<GLLayerVertex> {
public:
    std::vector<int> LayerHeadIdx;
    std::vector<int> PathHeadIdx;
};

// Entries of the path colour table: 16 classes for each of four extruders.
constexpr int GL_MAX_COLORS = 64;

namespace GLData {

// A vertex index as the head lists keep it. One draw call names at most
// INT_MAX vertices, so larger indices are capped: geometry of more vertices
// is counted exactly (in 64 bits) and refused whole by the renderer.
inline int HeadIndex(std::uint64_t n)
{
    return n > std::uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(n);
}

// Fixed colour classes.
enum : int {
    COLOR_MIXING = 13,       // tube stretch right after an extruder change
    COLOR_CENTER_LINE = 14,  // centre line of a task path in outline mode
    COLOR_LINK = 15,         // links between paths, connectors, mesh edges
};

// Extrusion (in the unit of the scan points' extrusion values) drawn in the
// mixing colour after an extruder change in extruder colour mode.
inline constexpr double s_dMixLength = 20.0;

// Colour modes of the task builders.
enum : int {
    COLORMODE_CLASS = 0,
    COLORMODE_EXTRUDER = 1,
    COLORMODE_SPEED = 2,
    COLORMODE_TEMPERATURE = 3,
    COLORMODE_CENTER_LINE = 255,
};

// Display height per layer index of a task's main model: element i is the
// largest height among the main layers of index i, -2147483648.0 for an
// index without a layer. Sized to the last main layer's index + 1 (grown
// for a larger index further up); empty for an empty main model. Layers
// with a negative index (damaged files) are ignored.
std::vector<double> GetTaskLH4Display(const CPrintTask& task);

// ---------------------------------------------------------------- colours

// Colour index of a contour: its class from the flag word (shell 0, hole 1,
// fill region 2/3/4, support 5/6/7, raft 9, raft lines 8) + 16 x extruder.
// The extruder is the contour's flag bits 16-19, limited to 0..3.
int GetColorIdxByFlag(int contourFlag, int extruder);
// The extruder number stored in a contour flag word (bits 16-19).
inline int ContourFlagExtruder(int contourFlag) { return (contourFlag >> 16) & 0xF; }
// Colour index of a tool path: its class from the path flag word + 16 x the
// extruder limited to 0..3 (negative counts as 0).
int GetColorIdxByScanPathFlag(int pathFlag, int extruder);
// Step 0..63 of value within [from, to]; to must exceed from.
int GetColorIdxByValue(double value, double from, double to);
// Colour index of a tool path in a colour mode: 255 the centre-line colour,
// 0 and 1 the path class, 2 its speed and 3 its temperature within
// [from, to], any other mode 0.
int GetScanPathColorIdx(const CScanPath& path, int colorMode, double from, double to);

// ---------------------------------------------------------------- meshes

// Triangles of every facet: facet order, index.x the mesh's entity ID (or the
// vertex's group number when the mesh has them), index.y the facet index;
// HeadIdx [0, count]. A mesh with surfaces is built by GenMeshGLData_Surf.
void GenMeshGLData(const CMesh& mesh, GLMeshData& out);
// The triangles GenMeshGLData gives, measured before they are written, so
// that they can be written straight into memory of their size (a mapped
// vertex buffer) instead of an array that is copied there: the vertex
// count, the head list, and the sizes of the mesh they were measured on.
struct MeshPlan {
    std::size_t nVertices = 0;
    std::vector<int> HeadIdx;
    std::size_t nFacets = 0;
    std::size_t nVertexes = 0;
    std::size_t nSurfaces = 0;
};
void PlanMeshGLData(const CMesh& mesh, MeshPlan& plan);
// Writes the planned triangles, the same vertices GenMeshGLData gives, to
// out, which holds plan.nVertices vertices. Returns the vertices written:
// plan.nVertices, or 0 when the mesh no longer matches the plan (its sizes
// changed or a facet names a vertex or facet it does not have; nothing is
// written past the end).
std::size_t FillMeshGLData(const CMesh& mesh, const MeshPlan& plan, GLMeshVertex* out);
// Triangles surface by surface; the mesh must have surfaces. HeadIdx holds
// each surface's first vertex and the count.
void GenMeshGLData_Surf(const CMesh& mesh, GLMeshData& out);
// Appends one surface (index.x its id or the vertex group numbers, index.y
// the facet's index in the mesh). The free capacity must hold it.
void AppendSurfGLData(const MeshSurface& surf, GLMeshData& out);
// Triangles of the picked facets: index.x 0 for the newest group, else 1;
// index.y the facet index.
void GenMeshRegionGLData(const CPickRegion& region, GLMeshData& out);
// Boundary loops of every surface as paths in colour 15, one "layer" per
// surface that has loops. out must be empty.
void GenMeshEdgeGLData(const CMesh& mesh, GLLayerData& out);
void AppendEdgeGLData(const MeshSurface& surf, GLLayerData& out);
// One box of 12 triangles per run of voxels, appended (HeadIdx untouched):
// index.x the plane i, index.y i x planes + row.
void GenVoxelGLData(const VoxelMesh& voxels, GLMeshData& out);

// ---------------------------------------------------------------- lines

// Line strips of a layer stack: every drawn contour starts with its link
// from the previous path (with bLink off: from its own first point); closed
// shells add a connector path without outline mode. Outline mode draws the
// outline of each contour's width and its centre line in the shade of
// another extruder. Stores the box of the drawn points in layers.m_Box.
// out must be empty.
void GenLayerGLData(const CLayers& layers, GLLayerData& out, bool bLink, bool bOutline);
// Line strips of a print task: one layer entry per layer index, paths moved
// by their extruder's nozzle offset and drawn at the layer index's display
// height; purge-tower layers within the main layer they belong to. Paths
// sharing a bit with nMask are skipped. Outline mode draws the centre lines
// in colour 14 and the outline of each path's width in the mode's colour.
// out must be empty.
void GenTaskGLData(const CPrintTask& task, GLLayerData& out, bool bOutline, int nMask, int colorMode,
                   double from, double to);

// ---------------------------------------------------------------- tubes

// Detail level of tubes for n points to draw: 0 (18 triangles a point) to
// 3 (2 triangles a point), or -1 when there are too many points to draw
// tubes at all. bAuto picks the automatic table, else the 3D-mode one.
int TubeLevel(std::size_t nPoints, bool bAuto);

// Tubes of a layer stack; false (out untouched) when there are too many
// points. Otherwise HeadIdx is emptied and refilled (a start per layer and
// the count) and the triangles appended.
bool GenLayer2MeshGLData(const CLayers& layers, GLMeshData& out, bool bAuto);
// The tubes of a layer stack or print task measured before they are drawn,
// so that they can be written straight into memory of their size (a mapped
// vertex buffer) instead of an array that is copied there: the detail level
// (-1 none), the vertex count (exact in 64 bits, however large) and the
// head list the one-pass builder would give (indices capped, see
// HeadIndex).
struct TubePlan {
    int level = -1;
    std::uint64_t nVertices = 0;
    std::vector<int> HeadIdx;
};
// Plans the tubes GenLayer2MeshGLData (layers, ..., bAuto) draws; false
// when there are too many points.
bool PlanLayer2MeshGLData(const CLayers& layers, TubePlan& plan, bool bAuto);
// Writes the planned tubes, the same vertices GenLayer2MeshGLData gives, to
// out, which holds plan.nVertices vertices. Returns the vertices written:
// plan.nVertices, or 0 when the stack no longer matches the plan (nothing
// is written past the end).
std::size_t FillLayer2MeshGLData(const CLayers& layers, const TubePlan& plan, GLMeshVertex* out);
// Appends the tube of one contour, top at height, thick high.
void Contour2Triangles(const Contour& c, GLMeshData& out, double halfWidth, double thick, double height,
                       int colour, int layer, int level);
// Tubes of a print task; false (out untouched) when there are too many
// points. HeadIdx gets a start per layer index and the count.
bool GenTaskMeshGLData(const CPrintTask& task, GLMeshData& out, int nMask, bool bAuto, int colorMode,
                       double from, double to);
// Plans the tubes GenTaskMeshGLData (task, ..., nMask, bAuto, ...) draws
// (they do not depend on the colours); false when there are too many points.
bool PlanTaskMeshGLData(const CPrintTask& task, TubePlan& plan, int nMask, bool bAuto);
// Writes the planned tubes, the same vertices GenTaskMeshGLData gives with
// these arguments, to out, which holds plan.nVertices vertices. Returns the
// vertices written: plan.nVertices, or 0 when the task no longer matches the
// plan (nothing is written past the end).
std::size_t FillTaskMeshGLData(const CPrintTask& task, const TubePlan& plan, GLMeshVertex* out, int nMask,
                               int colorMode, double from, double to);
// Appends the tube of one tool path, moved by offset (x, y, z). With
// remainingMix given and above 0, segments take the mixing colour until that
// much extrusion is used (it is decreased as they go).
void ScanPath2Triangles(const CScanPath& path, GLMeshData& out, double dz, double sliceThick, double thick,
                        const double* offset, int colour, int layer, int level, bool bFirst,
                        double* remainingMix = nullptr);

// Colour value of path m with colour index c on a tube: its own number in
// the upper bits, exact in a float (the number wraps after 262144 paths).
inline float TubeColorValue(std::size_t m, int c) { return float(int(m % 262144) * 64 + c); }

}  // namespace GLData
