// Automatic arrangement of models on the platform: several genetic runs at
// once on threads of their own; the best one wins.
#include "pipeline/dpu.h"

#include "layout/CLayout2d.h"

// Returns 0 when the winning arrangement's overlap measure is below 1, -1
// when it is not (positions and indexes are written all the same), and -2,
// writing nothing, for no run, output arrays shorter than the candidate list,
// a part without candidates or a platform under 1 mm (see RunModelLayout).
int DPU::ModelLayout(const _BoundBox3& platform,
                     const std::vector<std::vector<_BoundBox3>>& candidates,
                     std::vector<_Point3<double>>& positions, std::vector<int>& indexes,
                     int generations, int runs)
{
    // Each run draws from a generator of its own, seeded afresh per call.
    CGeneticRandom seedSource;
    return RunModelLayout(platform, candidates, positions, indexes, generations, runs,
                          static_cast<uint32_t>(seedSource.Next()));
}
