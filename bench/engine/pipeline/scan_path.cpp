// Scan-path planning and conversion benchmark: slices an STL model (argument,
// default the shared dragon_res2.stl) every 0.2 mm, hatches every layer with
// scanlines 0.4 mm apart, plans all layers through the engine object with the
// shipped default settings and converts every planned layer into scan paths.
//
//   bench_scan_path [model.stl] [layer height mm]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fill/Filler.h"
#include "pipeline/task/PathPlan.h"
#include "toolpath/PrintTask.h"
#include "benchutil.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "slice/slicer.h"

// Each sliced layer becomes a plan layer holding its outlines followed by its hatch lines. The
// finished stack goes to the DPU by pointer, PlanScanPath fills m_PlanedLayers from it, and those
// layers are divided into groups that are converted one at a time. The layer height ties the
// stages together, as it is the key under which each layer's settings are stored and later found.
int main(int argc, char** argv)
{
    std::string path;
    double thick = 0;
    // A result of 0 or more is the exit code to end with; a negative one means path and thickness
    // are ready to use.
    if (const int rc = bench::ModelAndThickArgs("scan_path", argc, argv, path, thick); rc >= 0) return rc;
    CMesh mesh;
    if (mesh.LoadSTL(path) < 0) {
        std::printf("scan_path: cannot load %s\n", path.c_str());
        return 1;
    }
    ParamTree tree;
    if (tree.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf") <= 0) {
        std::printf("scan_path: cannot read the default configuration\n");
        return 1;
    }
    // Overrides the configured thickness before the tree is copied for each layer, so the settings
    // agree with the heights sliced below.
    tree.SetItemDoubleValue("Layer Thick", thick);

    const _BoundBox3 box = mesh.CalcBoundBox();
    CSlicer slicer({0.02, 0.02, 0});
    slicer.m_SliceMeshes.push_back(&mesh);
    bench::AddSliceHeights(slicer, box.min.z, box.max.z, thick);
    slicer.ExecSlice();
    std::printf("model: %s, %zu layers\n", path.c_str(), slicer.m_SliceLayers.size());

    DPU dpu;
    CLayers layers;
    {
        bench::Stage s("hatching (0.4 mm)");
        for (CLayer& l : slicer.m_SliceLayers) {
            // A new Filler per layer keeps contours of the layer before out of this hatch.
            Filler f;
            f.GenAllContours(l, 0.4, 0.01);
            CLayer hatch;
            f.FindHatchPath(hatch);
            CLayer plan;
            plan.m_dHeight = l.m_dHeight;
            plan.m_dThick = thick;
            for (Contour& c : l.m_Contours) {
                // Assignment replaces the outline's flags, whereas the hatch lines below get
                // theirs added with OR and keep what FindHatchPath set.
                c.m_nContourFlag = CONTOUR_PROFILE;
                c.m_nContourID = 100;
                plan.m_Contours.push_back(c);
            }
            for (Contour& c : hatch.m_Contours) {
                c.m_nContourFlag |= CONTOUR_SHELL;
                c.m_nContourID = 1200;
                plan.m_Contours.push_back(std::move(c));
            }
            // Must come before the move of plan below. The key is the exact double, so the height
            // must not be rounded or recomputed between here and the lookup after planning.
            dpu.m_LayerPathParams[plan.m_dHeight] = tree;
            layers.push_back(std::move(plan));
        }
        s.Report();
    }

    int rc;
    {
        bench::Stage s("PlanScanPath");
        // Only the address is stored, so layers must be complete by now and outlive the planning.
        dpu.m_PathLayers = &layers;
        rc = dpu.PlanScanPath();
        s.Report();
    }
    std::printf("  result %d, planned layers %zu\n", rc, dpu.m_PlanedLayers.size());

    std::size_t paths = 0, points = 0;
    {
        bench::Stage s("DevideLayerAccordID + ConvertToScanLayer");
        // Shared by all layers and groups, so a position stored by one conversion is what the next
        // receives; declared inside the loop it would restart at 0,0.
        _Point2<long long> pos{0, 0};
        int n = 0;
        for (CLayer& l : dpu.m_PlanedLayers) {
            // Raised before use, so the first layer is converted as number 1.
            ++n;
            ParamTree& t = dpu.m_LayerPathParams[l.m_dHeight];
            ExtruderGroups groups;
            DPU::DevideLayerAccordID(l, groups, t);
            // The groups hold Contour pointers, not copies, so the layer's contours must stay in
            // place until its groups are converted.
            for (std::vector<Contour*>& g : groups) {
                if (g.empty()) continue;
                CScanLayer scan;
                scan.m_dHeight = static_cast<float>(l.m_dHeight);
                scan.m_nExtruder = 0;
                scan.m_nMaterial = 0;
                DPU::ConvertToScanLayer(g, scan, t, pos, n);
                paths += scan.m_PathList.size();
                // Counted here because scan lasts only for this group.
                for (const CScanPath* p : scan.m_PathList) points += p->m_vecList.size();
            }
        }
        s.Report();
    }
    std::printf("  paths %zu, points %zu\n", paths, points);
    return 0;
}
