// Hatching and path-planning benchmark: slices an STL model (argument,
// default the shared dragon_res2.stl) every 0.2 mm, hatches every layer with
// zig-zag scanlines 0.4 mm apart, then plans each layer's outlines and
// hatch paths, once through the nearest-contour index and once with the
// plain scan of the lists; then the same with crossed lines clipped to each
// layer without linking (many short paths per layer).
//
//   bench_fill_plan [model.stl] [layer height mm]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fill/CPatternFill.h"
#include "fill/Filler.h"
#include "fill/PathPlanner.h"
#include "benchutil.h"
#include "mesh/cmesh.h"
#include "slice/slicer.h"

namespace {

size_t PlanAll(const std::vector<CLayer>& layers, bool linear, size_t& points) {
    size_t paths = 0;
    points = 0;
    _Point2<long long> pos;
    for (const CLayer& l : layers) {
        CPathPlanner p;
        p.m_Layer = l;
        p.m_nPlanFlag = 1;
        p.m_CurPos = pos;
        p.m_bLinearSearch = linear;
        p.SetRandomSeed(1);
        p.Plan_V3();
        pos = p.m_CurPos;
        paths += p.m_PathLayer.m_Contours.size();
        for (const Contour& c : p.m_PathLayer.m_Contours) points += c.size();
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    double thick = 0;
    if (const int rc = bench::ModelAndThickArgs("fill_plan", argc, argv, path, thick); rc >= 0) return rc;
    CMesh mesh;
    if (mesh.LoadSTL(path) < 0) {
        std::printf("fill_plan: cannot load %s\n", path.c_str());
        return 1;
    }
    const _BoundBox3 box = mesh.CalcBoundBox();
    CSlicer slicer({0.02, 0.02, 0});
    slicer.m_SliceMeshes.push_back(&mesh);
    bench::AddSliceHeights(slicer, box.min.z, box.max.z, thick);
    slicer.ExecSlice();
    std::printf("model: %s, %zu layers\n", path.c_str(), slicer.m_SliceLayers.size());

    std::vector<CLayer> layers;
    size_t hatchPaths = 0;
    {
        bench::Stage s("GenAllContours + FindHatchPath (0.4 mm)");
        for (CLayer& l : slicer.m_SliceLayers) {
            Filler f;
            f.GenAllContours(l, 0.4, 0.01);
            CLayer out;
            f.FindHatchPath(out);
            hatchPaths += out.m_Contours.size();
            // Outlines as profiles, hatch paths as infill.
            CLayer plan;
            plan.m_dHeight = l.m_dHeight;
            for (Contour& c : l.m_Contours) {
                c.m_nContourFlag = CONTOUR_PROFILE;
                plan.m_Contours.push_back(c);
            }
            for (Contour& c : out.m_Contours) {
                c.m_nContourFlag |= CONTOUR_SHELL;
                plan.m_Contours.push_back(std::move(c));
            }
            layers.push_back(std::move(plan));
        }
        s.Report();
    }
    std::printf("  hatch paths %zu\n", hatchPaths);

    // Crossed lines clipped without linking: many short open paths per layer.
    std::vector<CLayer> lineLayers;
    size_t lines = 0;
    {
        bench::Stage s("GenCrossLines + GenFillPath (0.4 mm, 90 deg, unlinked)");
        for (const CLayer& l : slicer.m_SliceLayers) {
            _BoundBox2 lb;
            for (const Contour& c : l.m_Contours) lb.Add(c.RefreshBoundBox());
            CPatternFill pat;
            pat.GenCrossLines(0.4, 90, 0, lb);
            CLayer out;
            Filler().GenFillPath(out, l, pat, false);
            CLayer plan;
            plan.m_dHeight = l.m_dHeight;
            for (const Contour& c : l.m_Contours) {
                plan.m_Contours.push_back(c);
                plan.m_Contours.back().m_nContourFlag = CONTOUR_PROFILE;
            }
            for (Contour& c : out.m_Contours) {
                c.m_nContourFlag = CONTOUR_SHELL | CONTOUR_HATCH;
                plan.m_Contours.push_back(std::move(c));
            }
            lines += out.m_Contours.size();
            lineLayers.push_back(std::move(plan));
        }
        s.Report();
    }
    std::printf("  lines %zu\n", lines);
    size_t pts = 0, paths = 0;
    {
        bench::Stage s("Plan_V3 (index)");
        paths = PlanAll(layers, false, pts);
        s.Report();
    }
    std::printf("  paths %zu, points %zu\n", paths, pts);
    {
        bench::Stage s("Plan_V3 (plain scan)");
        paths = PlanAll(layers, true, pts);
        s.Report();
    }
    std::printf("  paths %zu, points %zu\n", paths, pts);
    {
        bench::Stage s("Plan_V3 of crossed lines (index)");
        paths = PlanAll(lineLayers, false, pts);
        s.Report();
    }
    std::printf("  paths %zu, points %zu\n", paths, pts);
    {
        bench::Stage s("Plan_V3 of crossed lines (plain scan)");
        paths = PlanAll(lineLayers, true, pts);
        s.Report();
    }
    std::printf("  paths %zu, points %zu\n", paths, pts);
    return 0;
}
