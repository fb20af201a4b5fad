// Point clouds (silhouette and ring profiles) and the slices of the infill
// pattern mesh.
//
// Not built yet: the builders produce no profile and the pattern mesh is
// not sliced.
#include "dpu.h"

int DPU::BuildPointCloud(double /*spacing*/, double /*x0*/)
{
    return 0;
}

int DPU::BuildRingPointCloud(double /*step*/, double /*cx*/, double /*cy*/, double /*r0*/)
{
    return 0;
}

int DPU::_PointCloud(double /*spacing*/, double /*x0*/)
{
    return 0;
}

int DPU::_RingPointCloud(double /*step*/, double /*cx*/, double /*cy*/, double /*r0*/)
{
    return 0;
}

int DPU::SliceHatchMesh(CMesh& /*mesh*/, CLayers& /*out*/, double /*size*/, double /*step*/)
{
    return 0;
}
