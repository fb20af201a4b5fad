// Support layers: preparing the support builders, slicing the support
// meshes, the dense and sparse support regions and their fill.
//
// Not built yet: no supports are prepared and every support set keeps the
// empty layers of the reset step.
#include "dpu.h"

int DPU::SupportInit(CSupportBuilder& builder, CMesh* mesh, ParamTree& /*tree*/)
{
    builder.Cleanup();
    builder.m_Mesh = mesh;
    return 0;
}

int DPU::GenSupport_V2()
{
    return 0;
}

int DPU::SliceSupportModel()
{
    return 0;
}

int DPU::SliceSupportModel_V2()
{
    return 0;
}

int DPU::CalDensitySupportAt(uint64_t /*n*/)
{
    return 0;
}

int DPU::CalAllSupportRegion()
{
    return 0;
}

int DPU::FillSupportAt(uint64_t /*n*/)
{
    return 1;
}

int DPU::FillSupportAt_V2(uint64_t /*n*/)
{
    return 1;
}

int DPU::CalBodySupportRegion_V2()
{
    return 0;
}

int DPU::CalSparseSupportAt_V2(uint64_t /*n*/)
{
    return 0;
}

int DPU::CalDensitySupport()
{
    Thread_LayerFunc(&DPU::CalDensitySupportAt);
    return 0;
}

int DPU::FillSupport()
{
    Thread_LayerFunc(&DPU::FillSupportAt);
    return 0;
}

int DPU::CalSparseSupport_V2()
{
    Thread_LayerFunc(&DPU::CalSparseSupportAt_V2);
    return 0;
}

int DPU::FillSupport_V2()
{
    Thread_LayerFunc(&DPU::FillSupportAt_V2);
    return 0;
}

bool DPU::FilterSupportMesh(CMesh& mesh, double area)
{
    return mesh.GetProjectArea(true) < area;
}
