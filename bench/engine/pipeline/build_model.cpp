// Whole build of one model with the shipped default configuration: loads an
// STL model (argument, default the shared dragon_res2.stl), makes the layer
// heights and runs the twelve build steps one by one, reporting each.
//
//   bench_build_model [model.stl] [algorithm version 1..3] [workers]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchutil.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"

namespace {

// Settings and mesh meet in one DPU: SliceInit must succeed first, then main calls BuildModelPath
// once per step in ascending order and stops at the first negative result. The finished layers are
// read back from m_LayerData by set name. This table is indexed by the BuildStep value, so its
// order must follow that enum; a step added without a name would leave a null pointer that the
// label code cannot use.
const char* const s_StepNames[BS_Count] = {"start",   "reset",  "level surfaces", "supports",
                                           "slice",   "shells", "infill",         "support layers",
                                           "merge",   "raft",   "deal",           "end"};

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = bench::ModelArg(argc, argv);
    if (path.empty()) return 0;
    // Text that is no number becomes 0 through atoi: as a version that is refused below, as a
    // worker count it is accepted.
    const int ver = argc > 2 ? std::atoi(argv[2]) : 2;
    const int workers = argc > 3 ? std::atoi(argv[3]) : 1;
    if (ver < 1 || ver > 3 || workers < 0 || workers > 256) {
        std::printf("algorithm version must be 1..3 and workers 0..256\n");
        return 1;
    }

    ParamTree conf;
    if (conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf") < 0) {
        std::printf("cannot read the default configuration\n");
        return 1;
    }

    CMesh mesh;
    {
        bench::Stage s("load " + path);
        // A file that loads but holds no facets is refused too, so the box and the layer heights
        // have geometry to work on.
        if (mesh.LoadSTL(path) < 0 || mesh.Facets().empty()) {
            std::printf("cannot read %s\n", path.c_str());
            return 1;
        }
        mesh.CalcBoundBox();
        s.Report();
    }
    std::printf("%zu facets, z %.3f .. %.3f mm\n", mesh.Facets().size(), mesh.m_Box.min.z,
                mesh.m_Box.max.z);

    DPU dpu;
    // Set before SliceInit, so the count is in place for the layer heights as well as the build.
    dpu.m_nThreadNum = workers;
    {
        bench::Stage s("layer heights");
        if (dpu.SliceInit(&mesh, conf, {}) < 0) return 1;
        s.Report();
    }
    std::printf("%zu layers, version %d, %d workers\n", dpu.m_LayerPathParams.size(), ver, workers);

    // Lives outside the loop, so it spans all steps together with their report lines.
    bench::Stage total("whole build");
    for (int step = 0; step < BS_Count; ++step) {
        bench::Stage s(std::string("step ") + std::to_string(step) + " " + s_StepNames[step]);
        const int r = dpu.BuildModelPath(AlgorithmVer(ver), BuildStep(step), 0);
        // Reported before the result is tested, so a failing step still shows its time.
        s.Report();
        if (r < 0) {
            std::printf("build failed with %d\n", r);
            return 1;
        }
    }
    total.Report();

    // What the shell and level steps produced, as a check that they ran.
    for (const char* set : {LMN_Profiles, LMN_Hatch_AllRegion, LMN_Hatch_LevelRegion}) {
        size_t n = 0, layers = 0;
        // Indexing creates a set that does not exist yet, so a step that made nothing prints 0
        // contours in 0 layers.
        for (const CLayer& l : dpu.m_LayerData[set]) {
            n += l.m_Contours.size();
            // The comparison adds 1 or 0: layers with 3, 0 and 2 contours give 5 contours in 2
            // layers.
            layers += !l.m_Contours.empty();
        }
        std::printf("\"%s\": %zu contours in %zu layers\n", set, n, layers);
    }
    for (const BuildWarning& w : dpu.Warnings()) std::printf("warning: %s\n", w.text.c_str());

    size_t contours = 0, points = 0;
    for (const CLayer& l : dpu.m_LayerData[LMN_ScanPath]) {
        contours += l.m_Contours.size();
        for (const Contour& c : l.m_Contours) points += c.size();
    }
    std::printf("\"Scan Path\": %zu layers, %zu contours, %zu points\n",
                dpu.m_LayerData[LMN_ScanPath].size(), contours, points);
    return 0;
}
