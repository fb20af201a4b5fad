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

void Run(CMesh& mesh, double thick, std::array<double, 3> err, const char* name) {
    const _BoundBox3 box = mesh.CalcBoundBox();
    CSlicer slicer(err);
    slicer.m_SliceMeshes.push_back(&mesh);
    bench::AddSliceHeights(slicer, box.min.z, box.max.z, thick);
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
    Run(mesh, thick, {0, 0, 0}, "ExecSlice (all cut points)");
    Run(mesh, thick, {0.02, 0.02, 0}, "ExecSlice (tolerance 0.02)");
    return 0;
}
