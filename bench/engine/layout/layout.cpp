// Arrangement benchmark: N parts (default 20 and 50) of 8..40 mm with two
// candidates each (as given and turned a quarter), on a 300 x 300 mm
// platform, 20 generations per part and 8 runs on threads of their own, as
// the document asks for them. Prints the time, the result code and the
// joint footprint of the winning arrangement.
//
//   bench_layout [parts...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "layout/CLayout2d.h"
#include "benchutil.h"

namespace {

LayoutCandidates Parts(int count)
{
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> side(8, 40);
    LayoutCandidates parts;
    for (int i = 0; i < count; ++i) {
        const double w = side(gen), d = side(gen);
        parts.push_back({_BoundBox3({0, 0, 0}, {w, d, 10}), _BoundBox3({0, 0, 0}, {d, w, 10})});
    }
    return parts;
}

void Run(int count)
{
    const LayoutCandidates parts = Parts(count);
    const _BoundBox3 platform({0, 0, 0}, {300, 300, 300});
    std::vector<_Point3<double>> pos(parts.size());
    std::vector<int> idx(parts.size());

    char name[64];
    std::snprintf(name, sizeof name, "layout %d parts", count);
    bench::Stage stage(name);
    const int rc = RunModelLayout(platform, parts, pos, idx, 20, 8, 1);
    stage.Report();

    double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
    for (size_t k = 0; k < parts.size() && rc >= -1; ++k) {
        const _BoundBox3& b = parts[k][size_t(idx[k])];
        const double hx = (b.max.x - b.min.x) / 2, hy = (b.max.y - b.min.y) / 2;
        x0 = std::min(x0, pos[k].x - hx);
        x1 = std::max(x1, pos[k].x + hx);
        y0 = std::min(y0, pos[k].y - hy);
        y1 = std::max(y1, pos[k].y + hy);
    }
    std::printf("  result %d, footprint %.0f x %.0f mm\n", rc, x1 - x0, y1 - y0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) Run(std::max(1, std::atoi(argv[i])));
    } else {
        Run(20);
        Run(50);
    }
    return 0;
}
