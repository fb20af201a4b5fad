// Slicing of region, surface and addition sub-models.
//
// Not built yet: the bodies leave the sub-models' own layers and the
// per-type sets as they are.
#include "dpu.h"

int DPU::SliceSubModel()
{
    return 0;
}

int DPU::SliceAdditionModels()
{
    return 0;
}
