// Slicing benchmark: loads an STL model (argument, default the shared
// dragon_res2.stl) and cuts it every 0.2 mm (or the given layer height),
// once keeping every cut point and once with the model tolerances, then
// reports the stages, the layer and contour counts and the open contours.
//
//   bench_slice_mesh [model.stl] [layer height mm]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchutil.h"
#include "cmesh.h"
#include "slicer.h"

namespace {

std::string DefaultModel() {
    std::string p = bench::ModelPath("dragon_res2.stl");
#ifdef ORV_MODELS_DIR
    if (p.empty()) {
        std::string q = std::string(ORV_MODELS_DIR) + "/dragon_res2.stl";
        if (FILE* f = std::fopen(q.c_str(), "rb")) {
            std::fclose(f);
            p = q;
        }
    }
#endif
    return p;
}

void Run(CMesh& mesh, double thick, std::array<double, 3> err, const char* name) {
    const _BoundBox3 box = mesh.CalcBoundBox();
    CSlicer slicer(err);
    slicer.m_SliceMeshes.push_back(&mesh);
    for (int k = 0;; ++k) {
        const double z = box.min.z + thick * (k + 0.5);
        if (z >= box.max.z) break;
        slicer.m_SliceHeights.insert(z);
    }
    {
        bench::Stage s(name);
        slicer.ExecSlice();
        s.Report();
    }
    size_t contours = 0, points = 0, open = 0, tiny = 0;
    for (const CLayer& l : slicer.m_SliceLayers) {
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
    std::printf("  layers %zu, contours %zu, points %zu, open %zu, below 3 points %zu\n",
                slicer.m_SliceLayers.size(), contours, points, open, tiny);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : DefaultModel();
    const double thick = argc > 2 ? std::atof(argv[2]) : 0.2;
    if (path.empty()) {
        std::printf("slice_mesh: no model given and the shared model set is absent\n");
        return 0;
    }
    if (!(thick > 0.001)) {
        std::printf("slice_mesh: the layer height must be above 0.001 mm\n");
        return 1;
    }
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
    Run(mesh, thick, {0, 0, 0}, "ExecSlice (all cut points)");
    Run(mesh, thick, {0.02, 0.02, 0}, "ExecSlice (tolerance 0.02)");
    return 0;
}
