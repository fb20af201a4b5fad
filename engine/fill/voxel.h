// Voxel model of a mesh: the mesh is sliced at the middle of every voxel
// plane and each slice cut into rows one voxel apart; each row keeps the
// runs of voxel columns that lie inside the mesh.
#pragma once

#include <vector>

#include "mesh/cmesh.h"
#include "slice/path.h"
#include "base/tpoint.h"

class VoxelMesh {
public:
    VoxelMesh();
    ~VoxelMesh();

    // Builds the grid of voxels of size scale (mm per axis). Returns 0, or
    // -1 (grid left empty) for an empty mesh, a scale that is not a positive
    // number or a grid too large for memory.
    int Mesh2Voxel(CMesh* mesh, const _Point3<double>& scale);
    // Sets size, origin and scale and shapes m_Body; returns rows per plane
    // times planes.
    unsigned InitVoxel(const _Point3<unsigned>& size, const _Point3<double>& origin,
                       const _Point3<double>& scale);
    // Fills the rows of plane nIdx from slice nIdx.
    int VoxelAtLayer(unsigned nIdx);
    // Lower corner of voxel (plane, row, column).
    _Point3<double> GetCoord(unsigned plane, unsigned row, unsigned column) const;
    unsigned PlaneCnt() const;
    void Clear();

    int m_nEntityID = -1;
    _Point3<unsigned> m_Size;
    _Point3<double> m_Origin;
    _Point3<double> m_MinCorner;
    _Point3<double> m_Scale;
    _Point3<double> m_InvScale;
    std::vector<std::vector<std::vector<int>>> m_Body;
    double m_dSliceTol = 0.1;
    CLayers m_SliceResult;
};

// Bytes a grid of that many voxels per axis needs at the least (its empty
// rows and planes, one slice layer per plane).
double VoxelGridBytes(double nx, double ny, double nz);
