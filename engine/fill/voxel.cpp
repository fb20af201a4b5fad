/*
 * Turns a mesh into a voxel grid that stores, for each row of a plane, pairs of column numbers
 * where the row enters and leaves the mesh, not one value per voxel. Mesh2Voxel sizes the grid
 * from the bounding box, has InitVoxel shape m_Body, slices the mesh once per plane and passes
 * each slice index to VoxelAtLayer. That method reads m_SliceResult and writes into m_Body, so
 * both must be set up first. The grid works in mm, while scan line crossings arrive in
 * micrometres.
 */
#include "fill/voxel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "fill/Filler.h"
#include "base/orvassert.h"
#include "slice/slicer.h"

namespace {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double RoundAway(double v) { return v > 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5); }

// Memory a voxel grid may take: half the machine's memory, at most 8 GiB.
double VoxelMemoryBudget() {
    double budget = 8.0 * 1024 * 1024 * 1024;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which leaves the 8 GiB cap in force.
    if (pages > 0 && page > 0) budget = std::min(budget, 0.5 * double(pages) * double(page));
    return budget;
}

// Column indices are ints: counts beyond this are refused.
constexpr double kMaxVoxelsPerAxis = 1 << 24;

}  // namespace

// nx has no effect because a row stores only its crossings. Taking doubles lets the caller test
// huge counts without integer overflow.
double VoxelGridBytes(double nx, double ny, double nz) {
    (void)nx;
    return ny * nz * double(sizeof(std::vector<int>)) +
           nz * double(sizeof(std::vector<std::vector<int>>) + sizeof(CLayer));
}

VoxelMesh::VoxelMesh() = default;
VoxelMesh::~VoxelMesh() = default;

unsigned VoxelMesh::InitVoxel(const _Point3<unsigned>& size, const _Point3<double>& origin,
                              const _Point3<double>& scale) {
    m_Size = size;
    m_Origin = origin;
    // origin is the centre of voxel (0, 0, 0), so its lower corner lies half a voxel below on each
    // axis.
    m_MinCorner = origin - scale * 0.5;
    m_Scale = scale;
    m_InvScale = _Point3<double>(1.0 / scale.x, 1.0 / scale.y, 1.0 / scale.z);
    m_Body.resize(size.z);
    for (auto& plane : m_Body) plane.resize(size.y);
    return size.y * size.z;
}

unsigned VoxelMesh::PlaneCnt() const {
    ORV_ASSERT(m_Body.size() == m_Size.z);
    return m_Size.z;
}

_Point3<double> VoxelMesh::GetCoord(unsigned plane, unsigned row, unsigned column) const {
    return m_MinCorner + _Point3<double>(column * m_Scale.x, row * m_Scale.y, plane * m_Scale.z);
}

void VoxelMesh::Clear() {
    m_nEntityID = -1;
    m_Size = _Point3<unsigned>();
    m_Origin = m_MinCorner = m_Scale = m_InvScale = _Point3<double>();
    // Swapping with an empty vector releases the grid's memory, which clear() need not do.
    std::vector<std::vector<std::vector<int>>>().swap(m_Body);
    m_SliceResult.clear();
}

int VoxelMesh::Mesh2Voxel(CMesh* mesh, const _Point3<double>& s) {
    Clear();
    if (!mesh) return -1;
    m_nEntityID = int((uint32_t(mesh->m_nEntityID) << 16) | 0xF001u);
    const _BoundBox3 box = mesh->CalcBoundBox();
    for (int a = 0; a < 3; ++a) {
        if (!(s[a] > 0) || !std::isfinite(s[a])) {
            std::printf("VoxelMesh::Mesh2Voxel() Error: -1   The voxel size must be positive!\n");
            Clear();
            return -1;
        }
    }
    if (box.IsEmpty() || mesh->Facets().empty()) {
        std::printf("VoxelMesh::Mesh2Voxel() Error: -1   The mesh is empty!\n");
        Clear();
        return -1;
    }

    // First voxel wholly below the mesh, centre of the last one above it.
    _Point3<double> origin;
    double n[3];
    // With size 1 and a mesh from 0.3 to 2.6, r is 0, origin is -1 and n is trunc(3.6 + 2) = 5,
    // giving centres -1 to 3. The negated comparisons also refuse NaN before the casts to
    // unsigned.
    for (int a = 0; a < 3; ++a) {
        const double r = RoundAway(box.min[a] / s[a]);
        origin[a] = (r - 1) * s[a];
        n[a] = std::trunc((box.max[a] - origin[a]) / s[a] + 2);
        if (!(n[a] >= 1) || !(n[a] <= kMaxVoxelsPerAxis)) {
            std::printf("VoxelMesh::Mesh2Voxel() Error: -1   Too many voxels for the size!\n");
            Clear();
            return -1;
        }
    }
    if (VoxelGridBytes(n[0], n[1], n[2]) > VoxelMemoryBudget()) {
        std::printf("VoxelMesh::Mesh2Voxel() Error: -1   The voxel grid does not fit in memory!\n");
        Clear();
        return -1;
    }
    InitVoxel(_Point3<unsigned>(unsigned(n[0]), unsigned(n[1]), unsigned(n[2])), origin, s);
    m_dSliceTol = std::min(0.2 * s.x, 0.1);

    CSlicer slicer({m_dSliceTol, m_dSliceTol, 0});
    slicer.m_SliceMeshes.push_back(mesh);
    // Each cut lies a hundredth of a voxel above the plane's centre. The set keeps heights
    // ascending, so layer k belongs to plane k.
    for (unsigned k = 0; k < m_Size.z; ++k) slicer.m_SliceHeights.insert(origin.z + (k + 0.01) * s.z);
    slicer.ExecSlice();
    static_cast<std::vector<CLayer>&>(m_SliceResult) =
        std::move(static_cast<std::vector<CLayer>&>(slicer.m_SliceLayers));
    // Heights closer than the double resolution may merge into one layer;
    // planes without their own slice stay empty.
    const unsigned planes = std::min<unsigned>(m_Size.z, unsigned(m_SliceResult.size()));
    for (unsigned k = 0; k < planes; ++k) VoxelAtLayer(k);
    return 0;
}

int VoxelMesh::VoxelAtLayer(unsigned nIdx) {
    ORV_ASSERT(nIdx < m_SliceResult.size());
    ORV_ASSERT(nIdx < m_Body.size());
    Filler filler;
    filler.FillLayer_Quick(m_SliceResult[nIdx], m_Scale.y, m_Scale.y * 0.5);
    std::vector<std::vector<int>>& plane = m_Body[nIdx];
    for (const HatchRow& line : filler.m_ScanLines) {
        const std::vector<long long>& points = line.second;
        if (points.empty()) continue;
        const double y = double(line.first) * 0.001;
        const double jd = RoundAway((y - m_Origin.y) * m_InvScale.y);
        // The grid spans the mesh with a spare voxel on each side, so rows
        // with crossings always fall inside it.
        if (y < m_Origin.y || !(jd >= 0) || !(jd < double(m_Size.y))) continue;
        ORV_ASSERT(!(points.size() & 0x01));
        std::vector<int>& vline = plane[std::size_t(jd)];
        for (std::size_t k = 0; k < points.size(); ++k) {
            const double cd = RoundAway((double(points[k]) * 0.001 - m_Origin.x) * m_InvScale.x);
            // Clamped first, since converting a double outside int's range is undefined.
            const int c = int(std::max(-2147483647.0, std::min(2147483647.0, cd)));
            // Columns 1, 4, 4, 6 become 1, 6. Each crossing adds or removes one entry, so an even
            // number of crossings keeps the row's count even.
            if (k >= 2 && !vline.empty() && vline.back() == c)
                vline.pop_back();  // two runs that meet become one
            else
                vline.push_back(c);
        }
        ORV_ASSERT(!(vline.size() & 0x01));
    }
    return 0;
}
