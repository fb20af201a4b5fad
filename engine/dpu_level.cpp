// Level surfaces and level models: the solid skins under up-facing and over
// down-facing flat areas, the merged meshes of addition sub-models and of
// the solid-infill regions.
//
// Not built yet: the preparation steps find no level surfaces and make no
// addition meshes, and the slicing bodies leave their sets with the empty
// layers of the reset step.
#include "dpu.h"

int DPU::FindLevelAndSupportSurface()
{
    return 0;
}

int DPU::GenLevelMesh()
{
    return 0;
}

int DPU::GenTopBtmMesh(CMesh* /*mesh*/, CMesh& /*top*/, CMesh& /*bottom*/)
{
    return 0;
}

bool DPU::FilterLevelMesh(CMesh& mesh, double area)
{
    return mesh.Facets().size() <= 9 && double(mesh.Facets().size()) * mesh.GetProjectArea(false) < area;
}

int DPU::SliceLevelModel()
{
    return 0;
}

int DPU::SliceLevelModel_V2()
{
    return 0;
}

int DPU::SliceAdditionLevelModel_V2()
{
    return 0;
}
