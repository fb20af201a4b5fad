// Automatic arrangement of models on the platform: several genetic runs at
// once on threads of their own; the best one wins.
#include "pipeline/dpu.h"

#include "layout/CLayout2d.h"

namespace {

// The seed of every arrangement's runs (see RunModelLayout).
constexpr uint32_t kModelLayoutSeed = 0x4f525633u;

}  // namespace

// Returns 0 when the winning arrangement's overlap measure is below 1, -1
// when it is not (positions and indexes are written all the same), and -2,
// writing nothing, for no run, output arrays shorter than the candidate list,
// a part without candidates or a platform under 1 mm (see RunModelLayout).
int DPU::ModelLayout(const _BoundBox3& platform,
                     const std::vector<std::vector<_BoundBox3>>& candidates,
                     std::vector<_Point3<double>>& positions, std::vector<int>& indexes,
                     int generations, int runs)
{
    // Each run draws from a generator of its own. The seeds are the same on
    // every call, so that the same models on the same platform are always
    // arranged the same way (and a print made from them repeats).
    return RunModelLayout(platform, candidates, positions, indexes, generations, runs, kModelLayoutSeed);
}
