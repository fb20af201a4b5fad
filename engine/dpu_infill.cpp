// Infill regions per layer, of the model and of addition models.
//
// Not built yet: the per-layer members leave every set with the empty
// layers of the reset step.
#include "dpu.h"

int DPU::CalHatchAt(uint64_t /*n*/)
{
    return 1;
}

int DPU::CalAdditionHatchAt(uint64_t /*n*/)
{
    return 1;
}
