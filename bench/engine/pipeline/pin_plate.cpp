// Shell step of a plate of many thin pins, as arrays and lattices are: n
// pins 0.6 mm square standing 4 mm on a plate 1 mm thick, 1.2 mm apart in
// a square grid, built with the shipped settings. Reports every build step,
// the shell step among them, for 2,500 and for 10,000 pins (or the counts
// given).
//
//   bench_pin_plate [workers] [pins ...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchutil.h"
#include "coverage.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"

namespace {

using P3 = _Point3<double>;

const char* const kStepNames[BS_Count] = {"start", "reset",  "level surfaces", "supports",
                                          "slice", "shells", "infill",         "support layers",
                                          "merge", "raft",   "deal",           "end"};

// The twelve facets of a box, counter-clockwise seen from outside.
void AddBox(CMesh& m, P3 lo, P3 size)
{
    static const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                 {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    P3 c[8];
    for (int i = 0; i < 8; ++i) {
        const int b = i & 3;
        c[i] = lo + P3((b == 1 || b == 2) ? size.x : 0, b >= 2 ? size.y : 0, i >= 4 ? size.z : 0);
    }
    for (const auto& t : f) {
        const P3 p[3] = {c[t[0]], c[t[1]], c[t[2]]};
        m.AddFacet(p);
    }
}

CMesh PinPlate(int pins, const ParamTree& conf)
{
    const int side = int(std::ceil(std::sqrt(double(pins))));
    const double pitch = 1.2, w = 0.6;
    CMesh m;
    m.InitStorage(12 * size_t(pins + 1));
    AddBox(m, P3(0, 0, 0), P3(side * pitch + 1, side * pitch + 1, 1));
    for (int k = 0; k < pins; ++k)
        AddBox(m, P3(1 + (k % side) * pitch, 1 + (k / side) * pitch, 0.5), P3(w, w, 4.5));
    m.DealFacets();
    m.CalcBoundBox();
    coverage::PlaceOnPlatform(m, conf);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    const int workers = argc > 1 ? std::atoi(argv[1]) : 1;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {2500, 10000};
    if (workers < 1 || workers > 256) {
        std::printf("workers must be 1..256\n");
        return 1;
    }
    ParamTree conf;
    if (conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf") <= 0) {
        std::printf("cannot read the default configuration\n");
        return 1;
    }
    for (const int pins : counts) {
        if (pins < 1 || pins > 1000000) {
            std::printf("pin counts must be 1..1000000\n");
            return 1;
        }
        CMesh mesh = PinPlate(pins, conf);
        DPU dpu;
        dpu.m_nThreadNum = workers;
        std::printf("%d pins, %zu facets, %d workers\n", pins, mesh.Facets().size(), workers);
        if (dpu.SliceInit(&mesh, conf, {}) < 0) {
            std::printf("layer heights failed\n");
            return 1;
        }
        bench::Stage total("whole build");
        for (int step = 0; step < BS_Count; ++step) {
            bench::Stage s(std::string("  step ") + std::to_string(step) + " " + kStepNames[step]);
            const int r = dpu.BuildModelPath(ALGVER_3, BuildStep(step), 0);
            s.Report();
            if (r < 0) {
                std::printf("build failed with %d\n", r);
                return 1;
            }
        }
        total.Report();
    }
    return 0;
}
