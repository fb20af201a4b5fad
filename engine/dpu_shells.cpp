// Shells per layer, of the model, of addition models and of surface
// sub-models.
//
// Not built yet: the per-layer members leave every set with the empty
// layers of the reset step.
#include "dpu.h"

int DPU::CalProfileAt(uint64_t /*n*/)
{
    return 0;
}

int DPU::CalAdditionProfileAt(uint64_t /*n*/)
{
    return 0;
}

int DPU::CalProfileSurfaceSubModel(uint64_t /*n*/, double /*dJerkLength*/)
{
    return 0;
}
