// Level surfaces and level models: the solid skins under up-facing and over
// down-facing flat areas, the merged meshes of addition sub-models and of
// the solid-infill regions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "mesh/Mesher.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "slice/slicer.h"

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Keys of DPU::m_LevelMeshes.
constexpr int kLevelTop = 4097;
constexpr int kLevelBottom = 4098;
constexpr int kLevelFill100 = 4099;
constexpr int kAdditionTop = 256;
constexpr int kAdditionBottom = 512;

// Merges meshes into an empty target with its edge topology; leaves the
// target empty when the meshes hold no facets.
void MergeInto(CMesh& target, std::vector<CMesh*>& meshes)
{
    size_t total = 0;
    for (const CMesh* m : meshes) total += m->Facets().size();
    if (total == 0) return;
    target.MergeMesh(meshes, true);
}

// Version 1: the level surfaces of a list, without the small ones, merged
// and closed into a slab reaching dz from the surfaces.
void BuildLevelSlab(std::list<CMesh>& surfaces, double dMinArea, double dz, CMesh& slab)
{
    std::vector<CMesh*> kept;
    uint64_t estimate = 10;
    for (CMesh& m : surfaces) {
        const size_t nf = m.Facets().size();
        if (nf <= 9 && double(nf) * m.GetProjectArea(true) < dMinArea) continue;
        kept.push_back(&m);
        estimate += m.Vertexes().size() + 10;
    }
    estimate *= 4;
    slab.InitStorage(unsigned(std::min<uint64_t>(estimate, UINT32_MAX)));
    slab.MergeMesh(kept, false);
    if (slab.Facets().empty()) return;
    slab.Stretch_Z(CMesh::StretchRaise, dz);
    slab.BuildTopology();
    if (slab.Facets().size() > estimate)
        std::printf("Model estimate number is small than actual:%zu - %llu\n", slab.Facets().size(),
                    (unsigned long long)estimate);
}

// Cuts the meshes at every layer height into the named set.
void SliceInto(DPU& dpu, std::vector<CMesh*> meshes, std::array<double, 3> err, CLayers& out)
{
    CSlicer slicer(err);
    for (CMesh* m : meshes)
        if (!m->Facets().empty()) slicer.m_SliceMeshes.push_back(m);
    for (const auto& hp : dpu.m_LayerPathParams) slicer.m_SliceHeights.insert(hp.first);
    slicer.ExecSlice();
    out.swap(slicer.m_SliceLayers);
}

// The level mesh of a key; null when the level step did not make it.
CMesh* LevelMesh(std::map<int, CMesh>& meshes, int key)
{
    auto it = meshes.find(key);
    return it == meshes.end() ? nullptr : &it->second;
}

}  // namespace

int DPU::FindLevelAndSupportSurface()
{
    m_LevelTopMeshes.clear();
    m_LevelBtmMeshes.clear();
    m_SupportMeshes.clear();
    if (m_nLevelEnable) {
        const double a = m_dLevelAngle * kDegToRad;
        m_Mesh->FindLevelSurface(a, m_LevelTopMeshes);
        m_Mesh->FindLevelSurface(-a, m_LevelBtmMeshes);
    }
    if (m_nSupportEnable) m_Mesh->FindLevelSurface(-m_dSupportAngle * kDegToRad, m_SupportMeshes);
    return 0;
}

namespace {

// True when every facet already starts at its lowest corner, so the
// slicer's sorting pass turns none of them (it then writes only the
// facets' scratch marks and the mesh's sorted list).
bool FacetsStartLowest(const CMesh& mesh)
{
    const auto& V = mesh.Vertexes();
    for (const CFacet& f : mesh.Facets()) {
        const double z0 = V[f.m_VertexIdx[0]].z;
        const double z1 = V[f.m_VertexIdx[1]].z;
        const double z2 = V[f.m_VertexIdx[2]].z;
        if ((z1 < z0 && z1 <= z2) || (z2 < z0 && z2 < z1)) return false;
    }
    return true;
}

}  // namespace

int DPU::GenTopBtmMesh(CMesh* mesh, CMesh& top, CMesh& bottom, bool sliceBeside)
{
    if (mesh->Facets().empty()) {
        m_Warnings.push_back({"None top level surface!", ""});
        m_Warnings.push_back({"None bottom level surface!", ""});
        return 0;
    }
    CMesher mesher;
    // The facets' angles and marks are found on the workers; the calls
    // neither throw nor allocate, so every block is done.
    if (m_nThreadNum > 1)
        mesher.m_Runner = [this](size_t count, const std::function<void(size_t)>& fn) { RunIndexed(count, fn); };
    std::list<MeshSurface> found;
    mesher.FindLevelSurf(mesh, float(m_dLevelAngle), float(m_dLevelAngle), found);

    MeshSurface topSurf, btmSurf;
    topSurf.m_nEntityID = 1;
    btmSurf.m_nEntityID = 2;
    topSurf.m_ParentMesh = btmSurf.m_ParentMesh = mesh;
    const auto& V = mesh->Vertexes();
    for (MeshSurface& surf : found) {
        ORV_ASSERT(!surf.m_FacetIdxs.empty());
        if (surf.GetProjectArea() < m_dMinLevelArea) continue;
        const CFacet& f = mesh->Facets()[surf.m_FacetIdxs.front()];
        const _Point3<double>& p0 = V[f.m_VertexIdx[0]];
        const _Point3<double>& p1 = V[f.m_VertexIdx[1]];
        const _Point3<double>& p2 = V[f.m_VertexIdx[2]];
        const double nz = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
        std::vector<uint32_t>& to = nz > 0 ? topSurf.m_FacetIdxs : btmSurf.m_FacetIdxs;
        to.insert(to.end(), surf.m_FacetIdxs.begin(), surf.m_FacetIdxs.end());
    }

    const int kSlabFlags = STRETCH_TOP | STRETCH_BOTTOM | STRETCH_SIDE | STRETCH_UNUSED;
    if (topSurf.m_FacetIdxs.empty()) m_Warnings.push_back({"None top level surface!", ""});
    if (btmSurf.m_FacetIdxs.empty()) m_Warnings.push_back({"None bottom level surface!", ""});
    // The slabs below read the mesh's corners and neighbours only; their
    // edge search, which also marks the surface's facets, is done here
    // first. With every facet already starting at its lowest corner the
    // model's slice (which writes only the marks and the sorted list) can
    // then run beside the extrusion.
    if (sliceBeside && FacetsStartLowest(*mesh)) {
        bool edges = true;
        for (MeshSurface* s : {&topSurf, &btmSurf}) {
            if (s->m_FacetIdxs.empty()) continue;
            CMesher::FindSurfEdge(*s, s->m_Edges);
            edges = edges && !s->m_Edges.empty();
        }
        if (edges) StartSliceBeside();
    }
    auto stretchTop = [&] {
        if (topSurf.m_FacetIdxs.empty()) return;
        StretchStep step;
        step.offset = _Point3<double>(0, 0, -m_nTopLayers * m_dSliceThick);
        CMesher::StretchSurfaceZ(topSurf, {step}, kSlabFlags, top);
    };
    auto stretchBottom = [&] {
        if (btmSurf.m_FacetIdxs.empty()) return;
        StretchStep step;
        step.offset = _Point3<double>(0, 0, m_nBottomLayers * m_dSliceThick);
        CMesher::StretchSurfaceZ(btmSurf, {step}, kSlabFlags, bottom);
    };
    // The two slabs are made from disjoint facets of the mesh into meshes of
    // their own (the edge search marks only its own surface's facets), so
    // the bottom one is made on a thread of its own beside the top one.
    std::thread other;
    std::exception_ptr otherError;
    if (m_nThreadNum > 1 && !topSurf.m_FacetIdxs.empty() && !btmSurf.m_FacetIdxs.empty()) {
        try {
            other = std::thread([&] {
                try {
                    stretchBottom();
                } catch (...) {
                    otherError = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // made below on this thread
        }
    }
    try {
        stretchTop();
    } catch (...) {
        if (other.joinable()) other.join();
        throw;
    }
    if (other.joinable()) {
        other.join();
        if (otherError) std::rethrow_exception(otherError);
    } else {
        stretchBottom();
    }
    return 0;
}

int DPU::GenLevelMesh()
{
    m_LevelMeshes.clear();
    m_AdditionMeshes.clear();

    // Addition models: one merged mesh per type; the purge tower only when
    // two or more extruders are switched on.
    std::map<int, std::vector<CMesh*>> groups;
    for (SubModel& sm : m_SubModels) {
        if (!IsAdditionType(sm.subType)) continue;
        if (sm.subType == SMT_PurgeTower && m_nExtruderNum < 2) continue;
        groups[sm.subType].push_back(&sm.mesh);
    }
    for (auto& g : groups) {
        const int t = g.first;
        CMesh merged;
        MergeInto(merged, g.second);
        // A type without facets is not built at all.
        if (merged.Facets().empty()) continue;
        CMesh& am = m_AdditionMeshes.emplace(t, std::move(merged)).first->second;
        if (m_nLevelEnable && t != SMT_PurgeTower)
            GenTopBtmMesh(&am, m_LevelMeshes[kAdditionTop + t], m_LevelMeshes[kAdditionBottom + t]);
    }

    if (m_nLevelEnable) {
        std::list<CMesh> tops, bottoms;
        for (SubModel& sm : m_SubModels) {
            if (sm.subType != SMT_Union && sm.subType != SMT_Subtract) continue;
            tops.emplace_back();
            bottoms.emplace_back();
            GenTopBtmMesh(&sm.mesh, tops.back(), bottoms.back());
        }

        std::vector<CMesh*> fill100;
        for (SubModel& sm : m_SubModels)
            if (sm.subType == SMT_Fill100) fill100.push_back(&sm.mesh);
        if (!fill100.empty()) MergeInto(m_LevelMeshes[kLevelFill100], fill100);

        if (!tops.empty()) {
            tops.emplace_back();
            bottoms.emplace_back();
            GenTopBtmMesh(m_Mesh, tops.back(), bottoms.back());
            std::vector<CMesh*> t, b;
            for (CMesh& m : tops) t.push_back(&m);
            for (CMesh& m : bottoms) b.push_back(&m);
            MergeInto(m_LevelMeshes[kLevelTop], t);
            MergeInto(m_LevelMeshes[kLevelBottom], b);
        } else {
            GenTopBtmMesh(m_Mesh, m_LevelMeshes[kLevelTop], m_LevelMeshes[kLevelBottom],
                          m_bMaySliceBeside);
        }
    }

    // Every entry a slicing thread looks up exists before the threads start.
    for (int key : {kLevelTop, kLevelBottom, kLevelFill100}) m_LevelMeshes[key];
    for (const auto& am : m_AdditionMeshes) {
        m_LevelMeshes[kAdditionTop + am.first];
        m_LevelMeshes[kAdditionBottom + am.first];
    }
    return 0;
}

bool DPU::FilterLevelMesh(CMesh& mesh, double area)
{
    return mesh.Facets().size() <= 9 && double(mesh.Facets().size()) * mesh.GetProjectArea(false) < area;
}

int DPU::SliceLevelModel()
{
    const double dMinArea = m_dMinLevelArea;
    CMesh top, bottom;
    BuildLevelSlab(m_LevelTopMeshes, dMinArea, -(m_nTopLayers * m_dSliceThick), top);
    BuildLevelSlab(m_LevelBtmMeshes, dMinArea, m_nBottomLayers * m_dSliceThick, bottom);
    SliceInto(*this, {&top, &bottom}, {10 * m_dChordError, 0.5, 0.0},
              LayerSet(LMN_Hatch_LevelRegion));
    m_LevelTopMeshes.clear();
    m_LevelBtmMeshes.clear();
    return 0;
}

int DPU::SliceLevelModel_V2()
{
    const double c = m_dChordError;
    std::vector<CMesh*> slabs, fill100;
    for (int key : {kLevelTop, kLevelBottom})
        if (CMesh* m = LevelMesh(m_LevelMeshes, key)) slabs.push_back(m);
    if (CMesh* m = LevelMesh(m_LevelMeshes, kLevelFill100)) fill100.push_back(m);
    SliceInto(*this, slabs, {10 * c, 0.5, 0.0}, LayerSet(LMN_Hatch_LevelRegion));
    SliceInto(*this, fill100, {10 * c, 0.1, 0.0}, LayerSet(LMN_Hatch_Fill100Region));
    return 0;
}

int DPU::SliceAdditionLevelModel_V2()
{
    const double c = m_dChordError;
    for (const auto& am : m_AdditionMeshes) {
        const int t = am.first;
        if (am.second.Facets().empty()) continue;
        std::vector<CMesh*> slabs;
        for (int key : {kAdditionTop + t, kAdditionBottom + t})
            if (CMesh* m = LevelMesh(m_LevelMeshes, key)) slabs.push_back(m);
        SliceInto(*this, slabs, {10 * c, 0.5, 0.0},
                  LayerSet(AdditionLayers(LMN_Hatch_LevelRegion, t)));
    }
    return 0;
}
