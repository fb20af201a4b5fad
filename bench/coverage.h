// Coverage check of written G-code against the model it was made from, by
// means that share nothing with the slicer: for each printed layer the mesh
// is cut with a plain triangle-plane intersection at the middle of the
// layer, a grid is laid inside the cut (winding rule over the cut segments,
// oriented by the facets' facing), and a grid point counts as uncovered when
// no extrusion move of that layer passes within the reach. Layers missing
// between printed ones show as steps between model layers; the cut area of
// the layer steps above the last printed layer is reported apart.
//
// Used by bench/coverage_check.cpp and by the end-to-end coverage test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gcode_moves.h"
#include "pipeline/task/TaskGen.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"

namespace coverage {

struct Segment {
    double x0, y0, x1, y1;
};

// Extrusion moves of one printed layer (one Z).
struct PrintedLayer {
    double z = 0;
    std::vector<Segment> moves;
};

// Reads the extrusion moves of a text G-code file, grouped by Z in ascending
// order. An extrusion move is a G0/G1 move in X or Y whose E advances (M82
// absolute or M83 relative E; "G92 E0" resets the position).
//
// The controller style (the file that selects relative E with the line
// "M83; Extruder relative mode") writes every layer at its bottom, one job
// layer height below the nozzle: its layers are keyed by their top, the
// written Z plus the file's "; layer_height = " (the most common step between
// layers when the file has no such line), like the other styles. The moves
// of our layer 0 (";Layer ID: 0", the prime line beside the model, at a
// height of its own) are left out, and so are those of our raft (paths
// headed "Flag:8, ID:0"): the model then stands on the raft, a bond gap
// above its top layer, and its layers are keyed by their height above the
// model's own bottom, one step below its first layer.
inline std::vector<PrintedLayer> ReadExtrusions(const std::string& path)
{
    std::map<long long, PrintedLayer> byZ;
    std::ifstream in(path);
    std::string line;
    bool controller = false, primeLine = false, raftPath = false;
    double raftTop = NAN, jobLayer = NAN;
    gcodemoves::Reader moves;
    while (std::getline(in, line)) {
        if (line.compare(0, 27, "M83; Extruder relative mode") == 0) controller = true;
        if (line.compare(0, 17, "; layer_height = ") == 0) jobLayer = std::strtod(line.c_str() + 17, nullptr);
        if (line.compare(0, 10, ";Layer ID:") == 0) primeLine = std::atoi(line.c_str() + 10) == 0;
        if (line.compare(0, 13, ";Path(Normal)") == 0) raftPath = line.find("Flag:8, ID:0,") != std::string::npos;
        gcodemoves::Move m;
        if (!moves.Take(line, m)) continue;
        if (m.de > 1e-9 && m.Moved() && !primeLine && raftPath) {
            raftTop = std::isnan(raftTop) ? m.z : std::max(raftTop, m.z);
        } else if (m.de > 1e-9 && m.Moved() && !primeLine) {
            const long long key = std::llround(m.z * 1000);
            PrintedLayer& l = byZ[key];
            l.z = double(key) / 1000;
            l.moves.push_back({m.x0, m.y0, m.x, m.y});
        }
    }
    std::vector<PrintedLayer> out;
    for (auto& kv : byZ) out.push_back(std::move(kv.second));
    double step = jobLayer;
    if (!(step > 0 && step < 10)) {
        std::map<long long, int> steps;
        for (size_t i = 1; i < out.size(); ++i) ++steps[std::llround((out[i].z - out[i - 1].z) * 1000)];
        int best = 0;
        step = 0;
        for (const auto& kv : steps)
            if (kv.second > best) best = kv.second, step = double(kv.first) / 1000;
    }
    if (controller)
        for (PrintedLayer& l : out) l.z += step;
    if (!std::isnan(raftTop) && !out.empty()) {
        const double base = out.front().z - step;
        for (PrintedLayer& l : out) l.z -= base;
    }
    return out;
}

struct LayerResult {
    double z = 0;       // printed Z
    double cutZ = 0;    // height of the mesh cut
    long inside = 0;    // grid points inside the cut
    long uncovered = 0; // of those, with no extrusion within reach
};

struct Result {
    std::vector<LayerResult> layers;
    double uncoveredArea = 0;  // mm^2
    double maxLayerGap = 0;    // largest step between consecutive model layers (mm)
    double topGap = 0;         // model top above the last printed layer (mm)
    double missingTopArea = 0; // cut area of the layer steps above the last printed layer (mm^2)
    double layerHeight = 0;    // most common step between layers (mm)
};

// Runs the check of printed layers against the mesh as placed for printing.
inline Result Check(const CMesh& mesh, const std::vector<PrintedLayer>& printed, double grid = 1.0,
                    double reach = 6.0)
{
    Result res;
    const auto& F = mesh.Facets();
    const auto& V = mesh.Vertexes();
    double zTop = -1e300;
    for (const auto& v : V) zTop = std::max(zTop, v.z);

    // Facets by their lowest z, for a sweep over ascending heights.
    std::vector<std::pair<double, uint32_t>> order(F.size());
    for (uint32_t i = 0; i < F.size(); ++i) {
        const CFacet& f = F[i];
        order[i] = {std::min({V[f.m_VertexIdx[0]].z, V[f.m_VertexIdx[1]].z, V[f.m_VertexIdx[2]].z}), i};
    }
    std::sort(order.begin(), order.end());
    size_t next = 0;
    std::vector<uint32_t> active;

    // The common layer step.
    std::map<long long, int> steps;
    for (size_t i = 1; i < printed.size(); ++i) ++steps[std::llround((printed[i].z - printed[i - 1].z) * 1000)];
    long long common = 200;
    int best = 0;
    for (auto& kv : steps)
        if (kv.second > best) best = kv.second, common = kv.first;
    res.layerHeight = double(common) / 1000;

    // Calls fn(x, y) for every grid point inside the cut at height h; the
    // heights must come in ascending order.
    auto cutGrid = [&](double h, auto&& fn) {
        while (next < order.size() && order[next].first < h) active.push_back(order[next++].second);
        // Cut segments with material on their left, into rows of the grid.
        std::map<long long, std::vector<std::pair<double, int>>> rows;
        size_t w = 0;
        for (uint32_t fi : active) {
            const CFacet& f = F[fi];
            const _Point3<double>* p[3] = {&V[f.m_VertexIdx[0]], &V[f.m_VertexIdx[1]], &V[f.m_VertexIdx[2]]};
            if (std::max({p[0]->z, p[1]->z, p[2]->z}) < h) continue;  // wholly below: dropped
            active[w++] = fi;
            double cx[2], cy[2];
            int n = 0;
            for (int k = 0; k < 3 && n < 2; ++k) {
                const _Point3<double>& a = *p[k];
                const _Point3<double>& b = *p[(k + 1) % 3];
                if ((a.z < h) == (b.z < h)) continue;
                const double t = (h - a.z) / (b.z - a.z);
                cx[n] = a.x + t * (b.x - a.x);
                cy[n] = a.y + t * (b.y - a.y);
                ++n;
            }
            if (n != 2) continue;
            const double nx = (p[1]->y - p[0]->y) * (p[2]->z - p[0]->z) - (p[1]->z - p[0]->z) * (p[2]->y - p[0]->y);
            const double ny = (p[1]->z - p[0]->z) * (p[2]->x - p[0]->x) - (p[1]->x - p[0]->x) * (p[2]->z - p[0]->z);
            if ((cx[1] - cx[0]) * -ny + (cy[1] - cy[0]) * nx < 0) {
                std::swap(cx[0], cx[1]);
                std::swap(cy[0], cy[1]);
            }
            // Rows at y = (j + 0.5) grid, each crossing counted once.
            const double ylo = std::min(cy[0], cy[1]), yhi = std::max(cy[0], cy[1]);
            const int dir = cy[1] > cy[0] ? 1 : -1;
            for (long long j = (long long)std::ceil(ylo / grid - 0.5); (double(j) + 0.5) * grid < yhi; ++j) {
                const double y = (double(j) + 0.5) * grid;
                if (y < ylo) continue;
                const double t = (y - cy[0]) / (cy[1] - cy[0]);
                rows[j].push_back({cx[0] + t * (cx[1] - cx[0]), dir});
            }
        }
        active.resize(w);
        for (auto& row : rows) {
            auto& xs = row.second;
            std::sort(xs.begin(), xs.end());
            const double y = (double(row.first) + 0.5) * grid;
            // The winding of a point is the sum of the directions of the
            // crossings to its right; walk from the right.
            int wind = 0;
            for (size_t k = xs.size(); k-- > 0;) {
                const double xr = xs[k].first;
                wind += xs[k].second;
                if (wind == 0 || k == 0) continue;
                const double xl = xs[k - 1].first;
                for (long long i = (long long)std::ceil(xl / grid - 0.5); (double(i) + 0.5) * grid < xr; ++i) {
                    const double x = (double(i) + 0.5) * grid;
                    if (x >= xl) fn(x, y);
                }
            }
        }
    };

    double lastModelZ = 0;
    bool anyModel = false;
    for (size_t li = 0; li < printed.size(); ++li) {
        const PrintedLayer& pl = printed[li];
        const double below = li > 0 ? printed[li - 1].z : std::max(0.0, pl.z - res.layerHeight);
        LayerResult lr;
        lr.z = pl.z;
        lr.cutZ = 0.5 * (pl.z + below);

        // Extrusion moves of the layer in cells of the reach.
        std::map<std::pair<long long, long long>, std::vector<const Segment*>> cells;
        for (const Segment& s : pl.moves) {
            const long long i0 = (long long)std::floor(std::min(s.x0, s.x1) / reach);
            const long long i1 = (long long)std::floor(std::max(s.x0, s.x1) / reach);
            const long long j0 = (long long)std::floor(std::min(s.y0, s.y1) / reach);
            const long long j1 = (long long)std::floor(std::max(s.y0, s.y1) / reach);
            if ((i1 - i0 + 1) * (j1 - j0 + 1) > 10000) continue;
            for (long long i = i0; i <= i1; ++i)
                for (long long j = j0; j <= j1; ++j) cells[{i, j}].push_back(&s);
        }
        auto covered = [&](double x, double y) {
            const long long ci = (long long)std::floor(x / reach), cj = (long long)std::floor(y / reach);
            for (long long i = ci - 1; i <= ci + 1; ++i)
                for (long long j = cj - 1; j <= cj + 1; ++j) {
                    auto it = cells.find({i, j});
                    if (it == cells.end()) continue;
                    for (const Segment* s : it->second) {
                        const double dx = s->x1 - s->x0, dy = s->y1 - s->y0;
                        const double l2 = dx * dx + dy * dy;
                        double t = l2 > 0 ? ((x - s->x0) * dx + (y - s->y0) * dy) / l2 : 0;
                        t = std::max(0.0, std::min(1.0, t));
                        const double ex = s->x0 + t * dx - x, ey = s->y0 + t * dy - y;
                        if (ex * ex + ey * ey <= reach * reach) return true;
                    }
                }
            return false;
        };
        cutGrid(lr.cutZ, [&](double x, double y) {
            ++lr.inside;
            if (!covered(x, y)) ++lr.uncovered;
        });
        if (lr.inside > 0) {
            res.maxLayerGap = std::max(res.maxLayerGap, anyModel ? pl.z - lastModelZ : pl.z);
            anyModel = true;
            lastModelZ = pl.z;
        }
        res.uncoveredArea += double(lr.uncovered) * grid * grid;
        res.layers.push_back(lr);
    }
    // Layers missing above the last printed one, reported apart: their cut
    // area at every layer step up to the model's top.
    const double top = printed.empty() ? 0.0 : printed.back().z;
    for (double z = top + res.layerHeight; z - 0.5 * res.layerHeight < zTop; z += res.layerHeight) {
        long inside = 0;
        cutGrid(z - 0.5 * res.layerHeight, [&](double, double) { ++inside; });
        res.missingTopArea += double(inside) * grid * grid;
    }
    res.topGap = anyModel ? zTop - lastModelZ : zTop;
    return res;
}

// Moves the mesh so that its box is centred on the platform and stands on it.
inline void PlaceOnPlatform(CMesh& mesh, const ParamTree& conf)
{
    const _BoundBox3 m = mesh.CalcBoundBox();
    const _BoundBox3 p = MachineBuildSize(conf);
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    t[12] = (p.min.x + p.max.x) / 2 - (m.min.x + m.max.x) / 2;
    t[13] = (p.min.y + p.max.y) / 2 - (m.min.y + m.max.y) / 2;
    t[14] = -m.min.z;
    mesh.Transform(t);
    mesh.CalcBoundBox();
}

// The compared settings on top of a configuration: 0.2 mm layers, 2 walls,
// 15 % infill, no supports, no raft, G-code in text form.
inline void CompareSettings(ParamTree& conf)
{
    conf.SetItemDoubleValue("Slice Thick", 0.2);
    conf.SetItemDoubleValue("Layer Thick", 0.2);
    conf.SetItemIntValue("Profile Number", 2);
    conf.SetItemIntValue("Infill Density", 15);
    conf.SetItemIntValue("Support Enable", 0);
    conf.SetItemIntValue("Raft Enable", 0);
    conf.SetItemIntValue("Compact Code", 0);
}

// Slices the placed mesh from end to end into a G-code file, with the
// algorithm version and worker count given; 0 on success, else a negative
// step code (-1 heights, -2 build, -3 planning, -4 task, -5 writing, -6 no
// layers).
inline int SliceToGCode(CMesh& mesh, const ParamTree& conf, const std::string& out, const char* name,
                        AlgorithmVer ver = ALGVER_3, int workers = 1)
{
    DPU dpu;
    dpu.m_nThreadNum = workers;
    if (dpu.SliceInit(&mesh, conf, {}) < 0) return -1;
    if (dpu.BuildModelPath(ver, BS_End, 0) < 0) return -2;
    CLayers paths = dpu.LayerSet(LMN_ScanPath);
    size_t contours = 0;
    for (const CLayer& l : paths) contours += l.m_Contours.size();
    if (contours == 0) return -6;
    for (CLayer& l : paths)
        for (Contour& c : l.m_Contours) c.ReducePoints(0.01);
    paths.GetBoundBox(true);
    dpu.m_PathLayers = &paths;
    if (dpu.PlanScanPath() != 0) return -3;
    if (dpu.GenTaskByPlanedLayers(true, name, "coverage") < 0) return -4;
    int style = GetIntParam(conf, "GCode Style", 0);
    if (DPU::IsKlipperSystem(GetIntParam(conf, "Model ID", -1))) style = 1;
    if (dpu.SaveTask(out.c_str(), style) < 0) return -5;
    return 0;
}

}  // namespace coverage
