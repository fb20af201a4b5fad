// Support building benchmark: loads an STL model (argument, default the
// shared dragon_res2.stl), reads the support settings of the shipped default
// configuration and runs the support builder as the engine does: region,
// edge and point searches, top and body meshes, slicing of every enabled
// support and the body layers clipped by the model, the last both with the
// model layers cut to each body's box and with whole model layers.
//
//   bench_support_build [model.stl] [layer height mm]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/CSupportBuilder.h"
#include "benchutil.h"
#include "mesh/cmesh.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"
#include "slice/slicer.h"

// Runs a chain of stages in which each feeds the next. The builder's searches fill m_Supports, the
// extension stage gives those supports their meshes, slicing stores layers in each support's
// m_LayersData, and the two clipping stages combine these with the model's own slices. The
// builder, its mesher and the slicer take the one mesh by pointer, so it has to stay alive and in
// place throughout. An empty model path ends the run with 0, while an unreadable configuration or
// model or a bad layer height ends it with 1.
int main(int argc, char** argv)
{
    const std::string path = bench::ModelArg(argc, argv);
    if (path.empty()) return 0;
    ParamTree conf;
    if (conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf") < 0) {
        std::printf("cannot read the default configuration\n");
        return 1;
    }
    const double angle = GetDoubleParam(conf, "Support Angle", 30);
    const double expand = GetDoubleParam(conf, "Support Expand", 2.0);
    const double minArea = GetDoubleParam(conf, "Min Support Area", 5.0);
    const double minEdge = GetDoubleParam(conf, "Min Suspend Edge Lenght", 5.0);
    const double lift = GetDoubleParam(conf, "Suspend Lift", 1.0);
    const double confThick = GetDoubleParam(conf, "Slice Thick", 0.2);
    const int topLayers = GetIntParam(conf, "Support Layers", 4);
    const double stretch = GetDoubleParam(conf, "Support Stretch Angle", 0.0);
    const double thick = argc > 2 ? std::atof(argv[2]) : confThick;
    // atof turns text that is no number into 0, which fails here. The negated form also rejects
    // NaN, since every comparison with NaN is false.
    if (!(thick >= 0.01 && thick <= 10)) {
        std::printf("layer height must lie between 0.01 and 10 mm\n");
        return 1;
    }

    CMesh mesh;
    {
        bench::Stage s("load " + path);
        if (mesh.LoadSTL(path) < 0 || mesh.Facets().empty()) {
            std::printf("cannot read %s\n", path.c_str());
            return 1;
        }
        if (!mesh.IsTopological()) mesh.BuildTopology();
        // Later stages read m_Box directly for the base height and the slice heights, so it is
        // computed before anything else uses the mesh.
        mesh.CalcBoundBox();
        s.Report();
    }
    std::printf("%zu facets, z %.3f .. %.3f mm; angle %g, expand %g, layer %g mm\n",
                mesh.Facets().size(), mesh.m_Box.min.z, mesh.m_Box.max.z, angle, expand, thick);

    CSupportBuilder builder;
    {
        bench::Stage s("support searches");
        builder.m_Mesh = &mesh;
        builder.m_Mesher.m_Mesh = &mesh;
        builder.FindSupportRegion(angle, expand);
        builder.EnableSupByArea(minArea);
        builder.FindSuspendEdge(angle, 1.5 * expand, lift, minEdge);
        builder.FindSuspendPoint(2 * expand, lift);
        s.Report();
    }
    // Indexed directly by m_Type, 1 to 3, so slot 0 stays unused; the range check in the loop
    // keeps other types from indexing outside the arrays.
    size_t counts[4] = {0, 0, 0, 0}, enabled[4] = {0, 0, 0, 0};
    for (const CSupport& sup : builder.m_Supports) {
        if (sup.m_Type < 1 || sup.m_Type > 3) continue;
        ++counts[sup.m_Type];
        enabled[sup.m_Type] += sup.IsEnabled();
    }
    std::printf("surface %zu (%zu on), edge %zu (%zu on), point %zu\n", counts[1], enabled[1],
                counts[2], enabled[2], counts[3]);

    // Every edge and point support switched on, as the support editor may
    // do, so that the clipping runs over hundreds of small bodies too.
    for (CSupport& sup : builder.m_Supports) sup.m_bEnable = true;

    {
        bench::Stage s("top and body meshes");
        // Uses the configured thickness, not the one from the command line, so the support bodies
        // keep their shape when only the cutting height changes. With 0.2 mm the base lies 4 mm
        // below the model.
        const double base = mesh.m_Box.min.z - 20 * confThick;
        const double f = std::sin(stretch * 3.14159265358979323846 / 180.0);
        const double depth = topLayers * confThick;
        for (CSupport& sup : builder.m_Supports) {
            const _BoundBox3 box = sup.GetSurfBox();
            // The floor of 0.1 mm keeps the divisions below finite for a support whose box has no
            // extent in x or y.
            const double w = std::max(0.1, box.max.x - box.min.x);
            const double d = std::max(0.1, box.max.y - box.min.y);
            // Widening grows with the drop to the base. With a stretch angle of 30 degrees f is
            // 0.5, so a drop of 24 mm gives h = 12, and a support 6 mm wide is scaled by (6 + 12)
            // / 6 = 3. The fallback angle of 0 makes h zero and both scales 1.
            const double h = std::max(0.1, box.min.z - base) * f;
            sup.AddExtendPath(_Point3<double>(0, 0, base), (w + h) / w, (h + d) / d, false);
            sup.ExtendSupportMesh(depth, 1.5 * depth);
        }
        s.Report();
    }

    std::vector<double> heights;
    // Each height is computed from k instead of by repeated addition, so rounding errors do not
    // build up. The first cut lies one layer above the model's lowest point.
    for (int k = 1; mesh.m_Box.min.z + k * thick <= mesh.m_Box.max.z; ++k)
        heights.push_back(mesh.m_Box.min.z + k * thick);
    CLayers model;
    {
        bench::Stage s("model slices");
        CSlicer slicer({0.05, 0.05, 0});
        slicer.m_SliceMeshes.push_back(&mesh);
        slicer.m_SliceHeights.insert(heights.begin(), heights.end());
        slicer.ExecSlice();
        // Moved out because the slicer ends with this block, while both clipping stages still need
        // the layers.
        model = std::move(slicer.m_SliceLayers);
        s.Report();
    }
    const std::vector<CSupport*> on = builder.GetEnabledSupport(true);
    {
        bench::Stage s("support slices (" + std::to_string(on.size()) + " supports)");
        for (CSupport* sup : on) {
            sup->m_LayersData.clear();
            // The same heights as the model's cuts, so support and model layers lie at equal z
            // when they are clipped.
            sup->m_LayerHeights = heights;
            sup->SliceSupportMesh(1, 1);
            sup->SliceSupportMesh(0, 0);
        }
        s.Report();
    }
    size_t layersCut = 0, layersWhole = 0;
    {
        bench::Stage s("body layers, model cut to each body's box");
        for (CSupport* sup : on) {
            sup->CalBodySupLayer(model);
            layersCut += sup->m_LayersData[SUPRES_BODY_REGION].size();
        }
        s.Report();
    }
    {
        bench::Stage s("body layers, whole model layers");
        for (CSupport* sup : on) {
            CLayers r;
            // Reads the top and body layers kept from slicing and writes to a local list, so the
            // body regions stored by the previous stage stay as they are.
            CSupport::ClipBodyLayers(model, sup->m_LayersData[SUPRES_TOP], sup->m_LayersData[SUPRES_BODY],
                                     false, r);
            layersWhole += r.size();
        }
        s.Report();
    }
    std::printf("body region layers: %zu (cut), %zu (whole)\n", layersCut, layersWhole);
    return 0;
}
