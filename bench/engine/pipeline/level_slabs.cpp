// Level slabs of one model, made again and again: the level-surface search
// over the whole mesh and the top and bottom slabs extruded from what it
// finds (the work of the build's level step). Prints the wall and CPU time
// of every run and the smallest and the median of them.
//
//   bench_level_slabs [model.stl] [workers] [runs] [configuration]
//
// Defaults: the shared dragon_res2.stl, 1 worker, 20 runs, the shipped
// default configuration.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchutil.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"

int main(int argc, char** argv)
{
    const std::string path = bench::ModelArg(argc, argv);
    if (path.empty()) return 0;
    const int workers = argc > 2 ? std::atoi(argv[2]) : 1;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
    const std::string confPath = argc > 4 ? argv[4] : std::string(ORV_DATA_DIR) + "/default.conf";
    if (workers < 1 || workers > 256 || runs < 1 || runs > 10000) {
        std::printf("workers must be 1..256 and runs 1..10000\n");
        return 1;
    }

    ParamTree conf;
    CMesh mesh;
    DPU dpu;
    if (!bench::SetUpEngine(confPath, path, workers, conf, mesh, dpu)) return 1;
    std::printf("%zu facets, %d workers, %d runs\n", mesh.Facets().size(), workers, runs);

    std::vector<double> wall, cpu;
    size_t topFacets = 0, bottomFacets = 0;
    for (int r = 0; r < runs; ++r) {
        CMesh top, bottom;
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = bench::CpuSeconds();
        dpu.GenTopBtmMesh(&mesh, top, bottom);
        const double c1 = bench::CpuSeconds();
        const auto w1 = std::chrono::steady_clock::now();
        wall.push_back(std::chrono::duration<double, std::milli>(w1 - w0).count());
        cpu.push_back((c1 - c0) * 1000.0);
        topFacets = top.Facets().size();
        bottomFacets = bottom.Facets().size();
        std::printf("run %2d: wall %7.2f ms, cpu %7.2f ms\n", r, wall.back(), cpu.back());
    }
    auto minMed = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::make_pair(v.front(), v[v.size() / 2]);
    };
    const auto w = minMed(wall), c = minMed(cpu);
    std::printf("slabs of %zu and %zu facets\n", topFacets, bottomFacets);
    std::printf("level slabs: wall min %.2f ms, median %.2f ms; cpu min %.2f ms, median %.2f ms\n", w.first,
                w.second, c.first, c.second);
    return 0;
}
