// Splits a large model into its connected shells and runs the support
// analyses of the facet region finder on it.
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "mesh/Mesher.h"
#include "benchutil.h"
#include "mesh/cmesh.h"
#include "mesh/meshresolve.h"

namespace {

// One loaded mesh serves every stage here, each timed in its own scope and followed by a count.
// SplitShells pulls shells out until the extractor returns false, and main runs it once per
// overload. A single CMesher then does the support work: only FindSupportSurf is handed the mesh,
// so it has to run before the hanging-edge and hanging-point searches. The last two stages call
// the mesh's own surface searches.
size_t SplitShells(CMesh& mesh, bool withCursor) {
    std::vector<int> idxs(mesh.Facets().size()), flag(mesh.Facets().size(), 0);
    for (size_t i = 0; i < idxs.size(); ++i) idxs[i] = int(i);
    size_t shells = 0, cursor = 0;
    for (;;) {
        // A fresh part each round means only one extracted shell is held at a time; just the count
        // survives.
        CMesh part;
        const bool more = withCursor ? ExtractIsolatedMesh(&mesh, part, idxs, flag, 0, cursor)
                                     : ExtractIsolatedMesh(&mesh, part, idxs, flag, 0);
        // The call that returns false is not counted: true, true, true, false gives 3 shells.
        if (!more) break;
        ++shells;
    }
    return shells;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : bench::ModelPath("dragon_res2.stl");
    // An absent model ends with 0, so a machine without the model set does not count as a failure.
    if (path.empty()) {
        std::printf("model set absent: nothing to measure\n");
        return 0;
    }
    CMesh mesh;
    {
        bench::Stage s("load " + path);
        if (mesh.LoadSTL(path) < 0) {
            std::printf("cannot load %s\n", path.c_str());
            return 1;
        }
        s.Report();
    }
    std::printf("%zu facets, %zu vertices\n", mesh.Facets().size(), mesh.Vertexes().size());

    for (bool withCursor : {true, false}) {
        bench::Stage s(withCursor ? "ExtractIsolatedMesh (cursor)" : "ExtractIsolatedMesh (compacting)");
        const size_t shells = SplitShells(mesh, withCursor);
        s.Report();
        std::printf("  %zu shells\n", shells);
    }

    CMesher mesher;
    std::list<MeshSurface> surfs;
    {
        bench::Stage s("FindSupportSurf (30, 2)");
        mesher.FindSupportSurf(&mesh, 30, 2, surfs);
        s.Report();
        std::printf("  %zu support surfaces\n", surfs.size());
    }
    VertexPaths edges, points;
    {
        bench::Stage s("FindSuspendEdge (30)");
        mesher.FindSuspendEdge(30, edges, nullptr);
        s.Report();
        std::printf("  %zu hanging-edge paths\n", edges.size());
    }
    {
        bench::Stage s("FindSuspendPoint");
        mesher.FindSuspendPoint(points);
        s.Report();
        std::printf("  %zu hanging points\n", points.size());
    }
    {
        bench::Stage s("AnalyseSurface (30)");
        const int n = mesh.AnalyseSurface(30);
        s.Report();
        std::printf("  %d feature surfaces\n", n);
    }
    {
        // Declared before the stage, so the list is destroyed after it and freeing the meshes
        // stays out of the scope.
        std::list<CMesh> level;
        bench::Stage s("FindLevelSurface (5 deg)");
        // This angle is in radians, 5 degrees being about 0.0873, unlike the plain 30 passed
        // above.
        mesh.FindLevelSurface(5 * 3.14159265358979323846 / 180, level);
        s.Report();
        std::printf("  %zu level meshes\n", level.size());
    }
    return 0;
}
