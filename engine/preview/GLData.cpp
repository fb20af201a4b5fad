// Render geometry for the 3D view: meshes, surfaces, picked regions,
// surface boundaries and voxel boxes, and the display heights of tasks.
#include "preview/GLData.h"

#include <algorithm>

#include "toolpath/PrintTask.h"
#include "mesh/cmesh.h"
#include "mesh/cmesh_file.h"
#include "mesh/meshresolve.h"
#include "base/orvassert.h"
#include "fill/voxel.h"

namespace GLData {

// Flattens meshes, picked regions, boundary loops and voxel runs into vertex arrays for the
// renderer, and collects the display heights of a task's layers. Mesh triangles all pass through
// WriteFacet, either appended to an array or, after PlanMeshGLData has measured the mesh, written
// by FillMeshGLData straight into the caller's memory. Head lists note where each part starts; the
// Gen functions for meshes, regions and edges close them with the total, while the Append
// functions leave closing to the caller.
std::vector<double> GetTaskLH4Display(const CPrintTask& task)
{
    constexpr double kUnset = -2147483648.0;
    std::vector<double> heights;
    const auto& layers = task.m_ScanModel.m_LayerList;
    if (layers.empty()) return heights;
    // The extra element makes the last index itself valid: a last index of 5 gives 6 elements. The
    // lower bound of 0 keeps a negative index from turning into a huge size.
    heights.assign(size_t(std::max(0, layers.back()->LayerIndex())) + 1, kUnset);
    for (const CScanLayer* l : layers) {
        const int idx = l->LayerIndex();
        if (idx < 0) continue;
        if (size_t(idx) >= heights.size()) heights.resize(size_t(idx) + 1, kUnset);
        // Several scan layers may share an index; the highest one wins, and the unset value lies
        // below any usual height, so the first layer always replaces it.
        heights[size_t(idx)] = std::max(heights[size_t(idx)], double(l->m_dHeight));
    }
    return heights;
}

namespace {

// Writes the three corners of facet f with its normal ((b - a) x (c - a),
// unit length unless the facet is degenerate) and the index values: x the
// vertex's group number when the mesh has them, else value; y indexY.
void WriteFacet(const CMesh& mesh, const CFacet& f, float indexY, float value, GLMeshVertex* out)
{
    const auto& v = mesh.m_Vertexes;
    const _Point3<double>& a = v[f.m_VertexIdx[0]];
    const _Point3<double>& b = v[f.m_VertexIdx[1]];
    const _Point3<double>& c = v[f.m_VertexIdx[2]];
    // The order of the corners decides the side the normal points to: (0,0,0), (1,0,0), (0,1,0)
    // give (0,0,1). All three corners get this one normal, which is why vertices are repeated per
    // facet instead of shared.
    _Point3<double> n = (b - a).Cross(c - a);
    n.Normalize();
    const bool groups = !mesh.m_VertexValues.empty();
    for (int k = 0; k < 3; ++k) {
        const uint32_t vi = f.m_VertexIdx[k];
        const _Point3<double>& p = v[vi];
        GLMeshVertex& g = out[k];
        g.x = float(p.x);
        g.y = float(p.y);
        g.z = float(p.z);
        g.nx = float(n.x);
        g.ny = float(n.y);
        g.nz = float(n.z);
        g.index.x = groups ? float(mesh.m_VertexValues[vi]) : value;
        g.index.y = indexY;
    }
}

// Appends the corners of facet f (index.x 0 or the group numbers).
void EmitFacet(const CMesh& mesh, const CFacet& f, float indexY, GLMeshData& out)
{
    GLMeshVertex g[3];
    // The value 0 stands only until the caller sets the final one with SetFacetValue or, for
    // regions, the mark.
    WriteFacet(mesh, f, indexY, 0.0f, g);
    out.insert(out.end(), g, g + 3);
}

// Sets index.x of the last three vertices unless the mesh has vertex groups.
void SetFacetValue(const CMesh& mesh, float value, GLMeshData& out)
{
    // Group numbers written by WriteFacet take precedence and stay. Otherwise the last three
    // vertices are changed, so this must directly follow the EmitFacet call it belongs to.
    if (!mesh.m_VertexValues.empty()) return;
    for (size_t k = out.size() - 3; k < out.size(); ++k) out[k].index.x = value;
}

// Reserves room for n vertices. A model's array of some ten megabytes is
// written once from start to end, and on some virtual machines touching
// fresh memory a 4 KB page at a time costs many times the building itself
// (dragon_res2: 435 ms against 8 ms into memory already touched); huge
// pages take one fault per 2 MB.
void ReserveVertices(GLMeshData& out, size_t n)
{
    out.reserve(n);
    // The advice covers only the free tail, and it has to follow reserve, which may move the array
    // to new memory.
    AdviseHugePages(out.data() + out.size(), (out.capacity() - out.size()) * sizeof(GLMeshVertex));
}

void CheckVertexValues(const CMesh& mesh)
{
    // WriteFacet reads the group number by vertex index without a check of its own, so the list
    // must be empty or hold one value for each vertex.
    ORV_ASSERT(mesh.m_VertexValues.empty() || mesh.m_VertexValues.size() == mesh.m_Vertexes.size());
}

void AppendSurface(const CMesh& mesh, const MeshSurface& surf, GLMeshData& glData)
{
    const size_t nElement = 3 * surf.m_FacetIdxs.size();
    // GenMeshGLData_Surf reserves once for all its surfaces; AppendSurfGLData leaves that to its
    // caller, so the array never moves while a surface is appended.
    ORV_ASSERT((glData.capacity()-glData.size()) >= nElement);
    glData.HeadIdx.push_back(int(glData.size()));
    const float id = float(surf.m_nEntityID);
    for (uint32_t f : surf.m_FacetIdxs) {
        // index.y takes the facet's number in the mesh, not its place in the surface, so it leads
        // back to the mesh facet.
        EmitFacet(mesh, mesh.m_Facets[f], float(f), glData);
        SetFacetValue(mesh, id, glData);
    }
}

}  // namespace

void GenMeshGLData(const CMesh& mesh, GLMeshData& out)
{
    if (!mesh.m_Surfaces.empty()) {
        GenMeshGLData_Surf(mesh, out);
        return;
    }
    CheckVertexValues(mesh);
    out.clear();
    out.HeadIdx.clear();
    ReserveVertices(out, 3 * mesh.m_Facets.size());
    out.HeadIdx.push_back(0);
    const float id = float(mesh.m_nEntityID);
    for (size_t k = 0; k < mesh.m_Facets.size(); ++k) {
        EmitFacet(mesh, mesh.m_Facets[k], float(k), out);
        SetFacetValue(mesh, id, out);
    }
    out.HeadIdx.push_back(int(out.size()));
}

void PlanMeshGLData(const CMesh& mesh, MeshPlan& plan)
{
    plan.HeadIdx.clear();
    plan.nFacets = mesh.m_Facets.size();
    plan.nVertexes = mesh.m_Vertexes.size();
    plan.nSurfaces = mesh.m_Surfaces.size();
    size_t n = 0;
    if (mesh.m_Surfaces.empty()) {
        plan.HeadIdx.push_back(0);
        n = 3 * mesh.m_Facets.size();
    } else {
        // Each head is the vertex count before its surface: surfaces of 2 and 5 facets give heads
        // 0 and 6, and the closing entry is 21.
        for (const MeshSurface& s : mesh.m_Surfaces) {
            plan.HeadIdx.push_back(int(n));
            n += 3 * s.m_FacetIdxs.size();
        }
    }
    plan.HeadIdx.push_back(int(n));
    plan.nVertices = n;
}

size_t FillMeshGLData(const CMesh& mesh, const MeshPlan& plan, GLMeshVertex* out)
{
    const size_t nFacets = mesh.m_Facets.size(), nVertexes = mesh.m_Vertexes.size();
    // The mesh may have changed since it was planned, so its sizes are compared before anything is
    // written. Vertices that merely moved pass, and their new positions are used.
    if (nFacets != plan.nFacets || nVertexes != plan.nVertexes || mesh.m_Surfaces.size() != plan.nSurfaces)
        return 0;
    if (!mesh.m_VertexValues.empty() && mesh.m_VertexValues.size() != nVertexes) return 0;
    auto fits = [nVertexes](const CFacet& f) {
        return f.m_VertexIdx[0] < nVertexes && f.m_VertexIdx[1] < nVertexes && f.m_VertexIdx[2] < nVertexes;
    };
    size_t at = 0;
    if (mesh.m_Surfaces.empty()) {
        if (3 * nFacets != plan.nVertices) return 0;
        const float id = float(mesh.m_nEntityID);
        for (size_t k = 0; k < nFacets; ++k, at += 3) {
            const CFacet& f = mesh.m_Facets[k];
            // Triangles written before this point stay in the buffer, so a caller that gets 0 back
            // must discard its contents.
            if (!fits(f)) return 0;
            WriteFacet(mesh, f, float(k), id, out + at);
        }
        return at;
    }
    size_t s = 0;
    for (const MeshSurface& surf : mesh.m_Surfaces) {
        // Each surface must start where the plan put it and end within the planned total. If
        // surfaces of 2 and 5 facets became 3 and 4, the total would still be 21, but the second
        // would start at 9 instead of 6 and the fill stops.
        if (int(at) != plan.HeadIdx[s++] || at + 3 * surf.m_FacetIdxs.size() > plan.nVertices) return 0;
        const float id = float(surf.m_nEntityID);
        for (uint32_t fi : surf.m_FacetIdxs) {
            if (fi >= nFacets || !fits(mesh.m_Facets[fi])) return 0;
            WriteFacet(mesh, mesh.m_Facets[fi], float(fi), id, out + at);
            at += 3;
        }
    }
    // A last surface that has shrunk passes the checks in the loop, so the total is compared as
    // well.
    return at == plan.nVertices ? at : 0;
}

void GenMeshGLData_Surf(const CMesh& mesh, GLMeshData& out)
{
    const auto& surfs = mesh.m_Surfaces;
    ORV_ASSERT(!surfs.empty());
    CheckVertexValues(mesh);
    out.clear();
    out.HeadIdx.clear();
    size_t n = 0;
    for (const MeshSurface& s : surfs) n += s.m_FacetIdxs.size();
    ReserveVertices(out, 3 * n);
    // The surfaces of this mesh are drawn from this mesh, whatever their
    // parent pointers say (a copied mesh keeps its source's pointers).
    for (const MeshSurface& s : surfs) AppendSurface(mesh, s, out);
    out.HeadIdx.push_back(int(out.size()));
}

void AppendSurfGLData(const MeshSurface& surf, GLMeshData& out)
{
    // Unlike GenMeshGLData_Surf, this takes the vertices from the surface's parent mesh, so that
    // pointer must be set and its mesh still alive.
    ORV_ASSERT(surf.m_ParentMesh && "Surface has no mesh");
    CheckVertexValues(*surf.m_ParentMesh);
    AppendSurface(*surf.m_ParentMesh, surf, out);
}

void GenMeshRegionGLData(const CPickRegion& region, GLMeshData& out)
{
    ORV_ASSERT(region.mesh && "Region->Mesh is null");
    const CMesh& mesh = *region.mesh;
    CheckVertexValues(mesh);
    out.clear();
    out.HeadIdx.clear();
    // A negative count would become a huge size after the cast, hence the lower bound of 0.
    out.reserve(3 * size_t(std::max(0, region.nTotalFacets)));
    out.HeadIdx.push_back(0);
    const auto& flags = region.flags;
    const auto& facets = mesh.m_Facets;
    ORV_ASSERT(flags.size() == facets.size());
    int n = 0;
    for (size_t k = 0; k < facets.size(); ++k) {
        const uint32_t g = flags[k];
        // Flag 0 means the facet is not picked; any other value is the number of its group.
        if (g == 0) continue;
        EmitFacet(mesh, facets[k], float(k), out);
        // The mark replaces the group numbers: the renderer colours the
        // newest group apart from the older ones.
        const float mark = int(g) == region.nGroups ? 0.0f : 1.0f;
        // The mark is written directly because SetFacetValue would leave the numbers of a mesh
        // with vertex groups in place. With three groups, facets flagged 3 get 0 and those flagged
        // 1 or 2 get 1.
        for (size_t i = out.size() - 3; i < out.size(); ++i) out[i].index.x = mark;
        ++n;
    }
    ORV_ASSERT((n == region.nTotalFacets) && "region facets isn't equal with facets with flag");
    out.HeadIdx.push_back(int(out.size()));
}

namespace {

void AppendEdges(const CMesh& mesh, const MeshSurface& surf, GLLayerData& out)
{
    // A surface without loops adds no layer entry, so a layer number need not equal the surface
    // number.
    if (surf.m_Loops.empty()) return;
    // The size of PathHeadIdx is the number of the next path, so this entry must be made before
    // the surface's loops are added.
    out.LayerHeadIdx.push_back(int(out.PathHeadIdx.size()));
    for (const std::vector<uint32_t>& loop : surf.m_Loops) {
        ORV_ASSERT(loop.size()>1);
        out.PathHeadIdx.push_back(int(out.size()));
        for (uint32_t vi : loop) {
            const _Point3<double>& p = mesh.m_Vertexes[vi];
            out.push_back(GLLayerVertex{float(p.x), float(p.y), float(p.z), float(COLOR_LINK)});
        }
    }
}

}  // namespace

void GenMeshEdgeGLData(const CMesh& mesh, GLLayerData& glData)
{
    ORV_ASSERT(glData.empty() && glData.LayerHeadIdx.empty() && glData.PathHeadIdx.empty());
    size_t n = 0;
    for (const MeshSurface& s : mesh.m_Surfaces)
        for (const auto& loop : s.m_Loops) n += loop.size();
    glData.reserve(n);
    for (const MeshSurface& s : mesh.m_Surfaces) AppendEdges(mesh, s, glData);
    // The closing vertex count goes in first and is counted by the closing layer entry. Two
    // surfaces with 2 and 1 loops give four path heads and the layer heads 0, 2, 4.
    glData.PathHeadIdx.push_back(int(glData.size()));
    glData.LayerHeadIdx.push_back(int(glData.PathHeadIdx.size()));
}

void AppendEdgeGLData(const MeshSurface& surf, GLLayerData& out)
{
    if (surf.m_Loops.empty()) return;
    ORV_ASSERT(surf.m_ParentMesh && "Surface has no mesh");
    AppendEdges(*surf.m_ParentMesh, surf, out);
}

void GenVoxelGLData(const VoxelMesh& voxels, GLMeshData& out)
{
    const auto& m_Body = voxels.m_Body;
    const auto& m_Size = voxels.m_Size;
    ORV_ASSERT(m_Body.size() == m_Size.z);
    const size_t L = m_Body.size();
    size_t runs = 0;
    for (const auto& plane : m_Body)
        for (const auto& row : plane) runs += row.size() / 2;
    out.reserve(out.size() + 36 * runs);

    // Corner k: x from q when bit 2 is set, y one voxel up when bit 0 is set,
    // z one voxel up when bit 1 is set.
    static const int kTris[12][3] = {{0, 2, 1}, {1, 2, 3}, {0, 4, 2}, {2, 4, 6}, {0, 1, 4}, {1, 5, 4},
                                     {1, 3, 5}, {3, 7, 5}, {2, 6, 3}, {3, 6, 7}, {4, 5, 7}, {4, 7, 6}};
    // One normal serves two consecutive triangles, so this table and kTris must keep the same
    // order. Triangles 8 and 9 use entry 4, (0, 0, 1), and their corners 2, 3, 6 and 7 all have
    // bit 1 set, the upper z side.
    static const float kNormals[6][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    const double sy = voxels.m_Scale.y, sz = voxels.m_Scale.z;
    for (size_t i = 0; i < L; ++i) {
        const auto& plane = m_Body[i];
        for (size_t j = 0; j < plane.size(); ++j) {
            const std::vector<int>& row = plane[j];
            // The row number runs on across the planes: with 10 planes, row 3 of plane 2 gives 2 x
            // 10 + 3 = 23.
            const float ix = float(i), iy = float(i * L + j);
            // The test on r + 1 skips a trailing entry without a partner, in line with the halved
            // length used for the reservation.
            for (size_t r = 0; r + 1 < row.size(); r += 2) {
                const _Point3<double> p = voxels.GetCoord(unsigned(i), unsigned(j), unsigned(row[r]));
                // The second number of a pair is the last voxel inside the run, so the far face
                // lies one further: a run from 3 to 5 reaches from coordinate 3 to coordinate 6.
                const _Point3<double> q = voxels.GetCoord(unsigned(i), unsigned(j), unsigned(row[r + 1] + 1));
                float corner[8][3];
                for (int k = 0; k < 8; ++k) {
                    corner[k][0] = float((k & 4) ? q.x : p.x);
                    corner[k][1] = float((k & 1) ? p.y + sy : p.y);
                    corner[k][2] = float((k & 2) ? p.z + sz : p.z);
                }
                for (int t = 0; t < 12; ++t) {
                    const float* n = kNormals[t / 2];
                    for (int c = 0; c < 3; ++c) {
                        const float* v = corner[kTris[t][c]];
                        GLMeshVertex g;
                        g.x = v[0];
                        g.y = v[1];
                        g.z = v[2];
                        g.nx = n[0];
                        g.ny = n[1];
                        g.nz = n[2];
                        g.index.x = ix;
                        g.index.y = iy;
                        out.push_back(g);
                    }
                }
            }
        }
    }
}

}  // namespace GLData
