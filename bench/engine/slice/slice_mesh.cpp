// Slicing benchmark: loads an STL model (argument, default the shared
// dragon_res2.stl) and cuts it every 0.2 mm (or the given layer height),
// once keeping every cut point and once with the model tolerances, then
// reports the stages, the layer and contour counts and the open contours.
// Each cut runs with one thread and with ORV_WORKERS threads (default the
// hardware threads), best of five runs each, and the layers of both are
// compared.
//
//   bench_slice_mesh [model.stl] [layer height mm]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <algorithm>

#include "benchutil.h"
#include "mesh/cmesh.h"
#include "slice/slicer.h"

namespace {

CLayers Run(CMesh& mesh, double thick, std::array<double, 3> err, const std::string& name, int threads) {
    const _BoundBox3 box = mesh.CalcBoundBox();
    CLayers layers;
    double best = 0;
    for (int k = 0; k < 5; ++k) {
        CSlicer slicer(err);
        slicer.m_nThreads = threads;
        slicer.m_SliceMeshes.push_back(&mesh);
        bench::AddSliceHeights(slicer, box.min.z, box.max.z, thick);
        bench::Stage s(name + ", " + std::to_string(threads) + " thread(s)");
        slicer.ExecSlice();
        const double wall = s.Report();
        if (k == 0 || wall < best) best = wall;
        layers.swap(slicer.m_SliceLayers);
    }
    std::printf("  best wall %.2f ms\n", best);
    size_t contours = 0, points = 0, open = 0, tiny = 0;
    for (const CLayer& l : layers) {
        contours += l.m_Contours.size();
        for (const Contour& c : l.m_Contours) {
            points += c.size();
            // Simplification may shrink a tiny loop below three points.
            if (c.size() < 3)
                ++tiny;
            else
                open += !c.IsClosed();
        }
    }
    std::printf("  layers %zu, contours %zu, points %zu, open %zu, below 3 points %zu\n", layers.size(), contours,
                points, open, tiny);
    return layers;
}

bool SameLayers(const CLayers& a, const CLayers& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].m_dHeight != b[i].m_dHeight || a[i].m_Contours.size() != b[i].m_Contours.size()) return false;
        for (size_t k = 0; k < a[i].m_Contours.size(); ++k) {
            const Contour& x = a[i].m_Contours[k];
            const Contour& y = b[i].m_Contours[k];
            if (x.size() != y.size() || x.m_nContourFlag != y.m_nContourFlag) return false;
            for (size_t p = 0; p < x.size(); ++p)
                if (x[p] != y[p]) return false;
        }
    }
    return true;
}

int Workers() {
    const char* env = std::getenv("ORV_WORKERS");
    if (env && std::atoi(env) > 0) return std::atoi(env);
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : int(std::min(hw, 16u));
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    double thick = 0;
    if (const int rc = bench::ModelAndThickArgs("slice_mesh", argc, argv, path, thick); rc >= 0) return rc;
    std::printf("model: %s, layer height %g mm\n", path.c_str(), thick);
    CMesh mesh;
    {
        bench::Stage s("LoadSTL");
        if (mesh.LoadSTL(path) < 0) {
            std::printf("slice_mesh: cannot load %s\n", path.c_str());
            return 1;
        }
        s.Report();
    }
    std::printf("  facets %zu, vertices %zu\n", mesh.Facets().size(), mesh.Vertexes().size());
    const int workers = Workers();
    for (const auto& [err, name] : {std::pair<std::array<double, 3>, const char*>{{0, 0, 0}, "ExecSlice (all cut points)"},
                                    {{0.02, 0.02, 0}, "ExecSlice (tolerance 0.02)"}}) {
        const CLayers one = Run(mesh, thick, err, name, 1);
        const CLayers many = Run(mesh, thick, err, name, workers);
        std::printf("  layers of 1 and %d threads %s\n", workers, SameLayers(one, many) ? "equal" : "DIFFER");
    }
    return 0;
}
