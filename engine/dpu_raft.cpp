// The raft below the model, written into "Scan Path".
//
// Not built yet: "Scan Path" is left as the merge step made it.
#include "dpu.h"

int DPU::CalRaft()
{
    return 0;
}
