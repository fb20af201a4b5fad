// Mesh loading benchmark: reads an STL model (argument, default the shared
// dragon_res2.stl), welds it, turns its facets (lowest corner first) and
// builds the neighbour topology, then reports the stages and a round trip through the native
// ORV3 format. With a repeat count the model is loaded that many more times
// into fresh meshes (each load reported), as a process that loads several
// files would.
//
//   bench_mesh_load [model.stl] [repeats]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchutil.h"
#include "mesh/cmesh.h"

namespace {

std::string DefaultModel() { return bench::ModelPath("dragon_res2.stl"); }

// The corners of every facet of a loaded mesh, as a reader would hand them
// to the welding step.
std::vector<_Point3<double>> Corners(const CMesh& m) {
    std::vector<_Point3<double>> c;
    c.reserve(m.Facets().size() * 3);
    for (const CFacet& f : m.Facets())
        for (uint32_t v : f.m_VertexIdx) c.push_back(m.m_Vertexes[v]);
    return c;
}

int Open(const CMesh& m) {
    int open = 0;
    for (const CFacet& f : m.Facets())
        for (int i : f.m_NeighborIdx) open += (i < 0);
    return open;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : DefaultModel();
    if (path.empty()) {
        std::printf("mesh_load: no model given and the shared model set is absent\n");
        return 0;
    }
    std::printf("model: %s\n", path.c_str());

    CMesh mesh;
    {
        bench::Stage s("LoadSTL (read+weld+turn+topology)");
        const int r = mesh.LoadSTL(path);
        s.Report();
        if (r != 0) {
            std::printf("mesh_load: LoadSTL failed with %d\n", r);
            return 1;
        }
    }
    const _BoundBox3& b = mesh.m_Box;
    std::printf("facets %zu, vertices %zu, open edges %d\n", mesh.Facets().size(), mesh.m_Vertexes.size(),
                Open(mesh));
    std::printf("box (%.3f %.3f %.3f) - (%.3f %.3f %.3f) mm\n", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y,
                b.max.z);
    std::printf("area %.3f mm2, projected %.3f mm2, volume %.3f mm3\n", mesh.GetSurfaceArea(true),
                mesh.GetProjectArea(true), mesh.GetVolume(true));

    // The stages apart: welding the corners again, then turning and topology.
    const std::vector<_Point3<double>> corners = Corners(mesh);
    CMesh again;
    {
        bench::Stage s("  weld (AddFacet)");
        again.InitStorage(unsigned(corners.size() / 3));
        for (size_t i = 0; i + 2 < corners.size(); i += 3) again.AddFacet(&corners[i]);
        s.Report();
    }
    {
        bench::Stage s("  turn + topology (DealFacets)");
        again.DealFacets();
        s.Report();
    }

    const std::string orv3 = "/tmp/orv_bench_mesh_load.orv3";
    {
        bench::Stage s("SaveORV3");
        if (mesh.SaveORV3(orv3, "") != 0) std::printf("mesh_load: SaveORV3 failed\n");
        s.Report();
    }
    {
        CMesh back;
        bench::Stage s("LoadORV3");
        const int r = back.LoadORV3(orv3);
        s.Report();
        std::printf("ORV3 read back: result %d, facets %zu, vertices %zu\n", r, back.Facets().size(),
                    back.m_Vertexes.size());
    }
    std::remove(orv3.c_str());

    const int repeats = argc > 2 ? std::atoi(argv[2]) : 0;
    double best = 0;
    for (int r = 0; r < repeats; ++r) {
        CMesh m;
        bench::Stage s("LoadSTL again");
        m.LoadSTL(path);
        const double ms = s.Report();
        if (r == 0 || ms < best) best = ms;
    }
    if (repeats > 0) std::printf("best of %d loads: %.2f ms\n", repeats, best);
    return 0;
}
