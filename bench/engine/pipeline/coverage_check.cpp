// Coverage of written G-code against its model (see coverage.h): slices each
// model from end to end at 0.2 mm, 2 walls, 15 % infill without supports or
// raft, then cuts the mesh at every printed layer with a plain plane cut and
// counts the 1 mm grid points of the cut that no extrusion of the layer
// passes within 6 mm. Prints per model the uncovered area, the worst layers,
// the largest step between model layers and the time taken.
//
//   bench_coverage_check [model.stl ...] [-c config.conf] [-g existing.gcode]
//
// Without models every .stl of the shared real-model set is checked. With -g
// one model is checked against the given G-code instead of slicing it (the
// model is placed as the slice driver places it).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "benchutil.h"
#include "coverage.h"

int main(int argc, char** argv)
{
    std::vector<std::string> models;
    std::string config = std::string(ORV_DATA_DIR) + "/default.conf", gcode;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-c" || a == "-g") && i + 1 < argc) {
            (a == "-c" ? config : gcode) = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::printf("usage: bench_coverage_check [model.stl ...] [-c config.conf] [-g file.gcode]\n");
            return 2;
        } else {
            models.push_back(a);
        }
    }
    if (models.empty())
        for (const char* m : {"dragon_res2.stl", "dragon_res3.stl", "bunny.stl", "torus.stl"}) {
            const std::string p = bench::ModelPath(m);
            if (!p.empty()) models.push_back(p);
        }
    if (models.empty()) {
        std::printf("model set not found; pass an STL file\n");
        return 0;
    }
    ParamTree conf;
    if (conf.ParseFile(config) <= 0) {
        std::printf("cannot read the configuration %s\n", config.c_str());
        return 1;
    }
    if (gcode.empty()) coverage::CompareSettings(conf);

    int failures = 0;
    for (const std::string& model : models) {
        bench::Stage s("coverage " + model);
        CMesh mesh;
        if (mesh.LoadSTL(model) < 0 || mesh.Facets().empty()) {
            std::printf("cannot read %s\n", model.c_str());
            ++failures;
            continue;
        }
        coverage::PlaceOnPlatform(mesh, conf);
        std::string out = gcode;
        if (out.empty()) {
            out = "coverage_check.gcode";
            const int r = coverage::SliceToGCode(mesh, conf, out, "coverage");
            if (r < 0) {
                std::printf("slicing %s failed with %d\n", model.c_str(), r);
                ++failures;
                continue;
            }
        }
        const std::vector<coverage::PrintedLayer> layers = coverage::ReadExtrusions(out);
        const coverage::Result res = coverage::Check(mesh, layers);
        if (gcode.empty()) std::remove(out.c_str());

        long inside = 0;
        for (const auto& l : res.layers) inside += l.inside;
        std::vector<coverage::LayerResult> worst = res.layers;
        std::sort(worst.begin(), worst.end(),
                  [](const coverage::LayerResult& a, const coverage::LayerResult& b) { return a.uncovered > b.uncovered; });
        std::printf("%s: %zu printed layers (step %.2f mm), cut area %ld mm2, uncovered %.0f mm2; "
                    "largest step between model layers %.2f mm, model top %.2f mm above the last layer "
                    "(cut area of the layer steps above it %.0f mm2)\n",
                    model.c_str(), layers.size(), res.layerHeight, inside, res.uncoveredArea, res.maxLayerGap,
                    res.topGap, res.missingTopArea);
        // The first layers, where the parts touching the platform start.
        for (size_t i = 0; i < res.layers.size() && i < 3; ++i)
            std::printf("  layer %zu: Z %.2f (cut at %.3f): %ld of %ld mm2 uncovered\n", i + 1, res.layers[i].z,
                        res.layers[i].cutZ, res.layers[i].uncovered, res.layers[i].inside);
        int shown = 0;
        for (const auto& l : worst) {
            if (l.uncovered == 0 || shown == 10) break;
            std::printf("  Z %.2f (cut at %.2f): %ld of %ld mm2 uncovered\n", l.z, l.cutZ, l.uncovered, l.inside);
            ++shown;
        }
        s.Report();
    }
    return failures ? 1 : 0;
}
