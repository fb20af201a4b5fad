// Gyroid pattern start-up cost: loads the shipped Data/gyroid.stl and slices
// it into the 10 mm pattern block the document builds at start
// (DPU::SliceHatchMesh with a 0.05 mm step).
//
//   bench_gyroid_pattern [gyroid.stl]
#include <cstdio>
#include <string>

#include "benchutil.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : std::string(ORV_DATA_DIR) + "/gyroid.stl";
    std::printf("pattern mesh: %s\n", path.c_str());
    bench::Stage total("load + slice");
    CMesh mesh;
    {
        bench::Stage s("LoadSTL");
        const int r = mesh.LoadSTL(path);
        s.Report();
        if (r != 0) {
            std::printf("gyroid_pattern: LoadSTL failed with %d\n", r);
            return 1;
        }
    }
    CLayers layers;
    {
        bench::Stage s("SliceHatchMesh 10 mm / 0.05 mm");
        const int r = DPU::SliceHatchMesh(mesh, layers, 10.0, 0.05);
        s.Report();
        if (r != 0) {
            std::printf("gyroid_pattern: SliceHatchMesh failed with %d\n", r);
            return 1;
        }
    }
    total.Report();
    size_t contours = 0, points = 0;
    for (const CLayer& l : layers) {
        contours += l.m_Contours.size();
        for (const Contour& c : l.m_Contours) points += c.size();
    }
    std::printf("facets %zu, layers %zu, contours %zu, points %zu\n", mesh.Facets().size(), layers.size(),
                contours, points);
    return 0;
}
