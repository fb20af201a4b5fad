// The hatch step of a build again and again: builds an STL model (argument,
// default the shared dragon_res2.stl) with a configuration (argument,
// default the shipped one) up to the shells, then runs the hatch step the
// given number of rounds on the given workers and reports each round's wall
// and CPU time, their smallest and median, and what the step made.
//
//   bench_hatch_step [model.stl] [configuration] [rounds] [workers]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchutil.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = bench::ModelArg(argc, argv);
    if (path.empty()) return 0;
    const std::string confPath =
        argc > 2 ? argv[2] : std::string(ORV_DATA_DIR) + "/default.conf";
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;
    const int workers = argc > 4 ? std::atoi(argv[4]) : 1;
    if (rounds < 1 || rounds > 10000 || workers < 1 || workers > 256) {
        std::printf("rounds must be 1..10000 and workers 1..256\n");
        return 1;
    }

    ParamTree conf;
    CMesh mesh;
    DPU dpu;
    if (!bench::SetUpEngine(confPath, path, workers, conf, mesh, dpu)) return 1;
    for (int step = 0; step <= BS_Profile; ++step) {
        if (dpu.BuildModelPath(ALGVER_2, BuildStep(step), 0) < 0) {
            std::printf("build failed at step %d\n", step);
            return 1;
        }
    }
    std::printf("%s: %zu layers, %d workers\n", path.c_str(), dpu.m_LayerPathParams.size(), workers);

    std::vector<double> wall, cpu;
    for (int r = 0; r < rounds; ++r) {
        bench::Stage s("hatch round " + std::to_string(r + 1));
        if (dpu.CalHatch() < 0) {
            std::printf("hatch step failed\n");
            return 1;
        }
        s.Report();
        wall.push_back(s.WallMs());
        cpu.push_back(s.CpuMs());
    }
    std::printf("hatch step: wall smallest %.2f ms median %.2f ms, cpu smallest %.2f ms median %.2f ms\n",
                *std::min_element(wall.begin(), wall.end()), Median(wall),
                *std::min_element(cpu.begin(), cpu.end()), Median(cpu));

    std::size_t contours = 0, points = 0;
    for (const CLayer& l : dpu.LayerSet(LMN_Hatch)) {
        contours += l.m_Contours.size();
        for (const Contour& c : l.m_Contours) points += c.size();
    }
    std::printf("\"%s\": %zu contours, %zu points\n", LMN_Hatch, contours, points);
    return 0;
}
