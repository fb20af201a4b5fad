// What holds each printed layer, read from written G-code alone: the
// extrusion moves of every layer, sorted into model, support and raft paths
// by the path heads the writer puts before them, and per layer two measures
// against the layers printed below it:
//   bare   the model's area (its paths swept by a line, closed over the
//          gaps of its fills) that lies farther than a line from all that
//          holds it below: the model's area of the layer below, the support
//          and raft of the layer below closed over the gaps of their fills,
//          and the model's area of the layer below that (a slit in the model
//          one layer high is bridged);
//   air    the support paths (swept by a line) that lie farther than a line
//          from what holds them below: the model's area of the two layers
//          below (a support that stands on the model is kept a layer apart
//          from it), and the support and raft paths of the layer below, each
//          holding the band of half the gap of their fill beside it.
// The lowest printed layer stands on the platform. Each layer is keyed by
// the writer's layer number (";Layer ID: n"), whatever height its groups
// are written at; layer 0 (the prime line beside the model) is left out.
//
// Used by the support tests on the printed paths and by
// bench/engine/support/support_rests.cpp.
#pragma once

#include <clipper.hpp>

#include "gcode_moves.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace printedsupport {

enum Kind { kModel, kSupport, kRaft };

// The extrusions under one path head: runs of moves, split where the
// nozzle travels (micrometres).
struct PrintedPath {
    Kind kind = kModel;
    ClipperLib::Paths runs;
};

struct PrintedLayer {
    int id = 0;
    double z = 0;  // lowest height a path of the layer is written at (mm)
    std::vector<PrintedPath> paths;
};

// The kind of the paths under a path head ";Path(Normal)-- Flag:f, ID:i, ...":
// the support fill IDs are support, the raft's paths (flag 8 under any other
// ID) raft, anything else the model.
inline Kind KindOf(int flag, int id, const std::set<int>& supportIDs)
{
    if (supportIDs.count(id)) return kSupport;
    return flag & 8 ? kRaft : kModel;
}

// The layers of a text G-code file in layer order. Extrusion moves (G0/G1
// moving in X or Y while E advances, relative or absolute E, "G92" resets)
// under one path head make one path, each run between travels a polyline.
inline std::vector<PrintedLayer> ReadGCode(const std::string& file, const std::set<int>& supportIDs = {2000, 2100})
{
    std::map<int, PrintedLayer> layers;
    std::ifstream in(file);
    std::string line;
    gcodemoves::Reader moves;
    int layer = 0;
    Kind kind = kModel;
    PrintedPath* open = nullptr;  // the path under the current head
    bool run = false;             // the last move extruded
    while (std::getline(in, line)) {
        if (line.compare(0, 10, ";Layer ID:") == 0) {
            layer = std::atoi(line.c_str() + 10);
            open = nullptr;
            continue;
        }
        if (line.compare(0, 13, ";Path(Normal)") == 0) {
            const size_t f = line.find("Flag:"), i = line.find("ID:");
            const int flag = f == std::string::npos ? 0 : std::atoi(line.c_str() + f + 5);
            const int id = i == std::string::npos ? -1 : std::atoi(line.c_str() + i + 3);
            kind = KindOf(flag, id, supportIDs);
            open = nullptr;
            continue;
        }
        gcodemoves::Move m;
        if (!moves.Take(line, m)) continue;
        const bool moved = m.Moved();
        if (moved && m.de > 1e-9 && layer > 0) {
            if (!open) {
                PrintedLayer& l = layers[layer];
                if (l.paths.empty() || m.z < l.z) l.z = m.z;
                l.id = layer;
                l.paths.emplace_back();
                open = &l.paths.back();
                open->kind = kind;
                run = false;
            }
            if (!run) open->runs.push_back({ClipperLib::IntPoint(std::llround(m.x0 * 1000), std::llround(m.y0 * 1000))});
            open->runs.back().emplace_back(std::llround(m.x * 1000), std::llround(m.y * 1000));
            run = true;
        } else if (moved || m.z != m.z0) {
            run = false;
        }
    }
    std::vector<PrintedLayer> out;
    for (auto& kv : layers) out.push_back(std::move(kv.second));
    return out;
}

using ClipperLib::Paths;

inline Paths Offset(const Paths& in, double d, bool closed)
{
    ClipperLib::ClipperOffset o;
    o.ArcTolerance = 20;
    o.AddPaths(in, ClipperLib::jtRound, closed ? ClipperLib::etClosedPolygon : ClipperLib::etOpenRound);
    Paths out;
    o.Execute(out, d);
    return out;
}

// The runs of the paths of the kinds given.
inline Paths Runs(const PrintedLayer& l, std::initializer_list<Kind> kinds)
{
    Paths lines;
    for (const PrintedPath& p : l.paths)
        if (std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end())
            for (const ClipperLib::Path& r : p.runs)
                if (r.size() >= 2) lines.push_back(r);
    return lines;
}

// The model's area of the layer: its paths swept by a line of width w
// (micrometres), with the holes of the sweep filled that are narrower than
// twice c (twice the area over the outline, the width of a strip, the
// radius of a disc): the gaps between the lines of its fills.
inline Paths ModelArea(const PrintedLayer& l, double w, double c)
{
    const Paths lines = Runs(l, {kModel});
    if (lines.empty()) return {};
    ClipperLib::ClipperOffset o;
    o.ArcTolerance = 20;
    o.AddPaths(lines, ClipperLib::jtRound, ClipperLib::etOpenRound);
    ClipperLib::PolyTree tree;
    o.Execute(tree, w / 2);
    Paths out;
    std::vector<const ClipperLib::PolyNode*> todo(tree.Childs.begin(), tree.Childs.end());
    while (!todo.empty()) {
        const ClipperLib::PolyNode* n = todo.back();
        todo.pop_back();
        out.push_back(n->Contour);
        for (const ClipperLib::PolyNode* hole : n->Childs) {
            double length = 0;
            const ClipperLib::Path& h = hole->Contour;
            for (size_t i = 0; i < h.size(); ++i) {
                const ClipperLib::IntPoint& p = h[i];
                const ClipperLib::IntPoint& q = h[(i + 1) % h.size()];
                length += std::hypot(double(q.X - p.X), double(q.Y - p.Y));
            }
            if (2 * std::fabs(ClipperLib::Area(h)) >= 2 * c * length) out.push_back(h);
            // Islands in a hole kept or filled alike: their area is the model's.
            for (const ClipperLib::PolyNode* island : hole->Childs) todo.push_back(island);
        }
    }
    return out;
}

// What of `what` lies farther than w from all the footings (each one
// clipper's output, so that together they count as their union): measured
// near what lies off them alone, the footings cut to the box round that
// grown by w and a margin.
inline Paths Beyond(const Paths& what, const std::vector<const Paths*>& footings, double w)
{
    if (what.empty()) return {};
    Paths off;
    {
        ClipperLib::Clipper c;
        c.AddPaths(what, ClipperLib::ptSubject, true);
        for (const Paths* f : footings) c.AddPaths(*f, ClipperLib::ptClip, true);
        c.Execute(ClipperLib::ctDifference, off, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    if (off.empty()) return off;
    ClipperLib::Clipper bounds;
    bounds.AddPaths(off, ClipperLib::ptSubject, true);
    const ClipperLib::IntRect b = bounds.GetBounds();
    const ClipperLib::cInt m = ClipperLib::cInt(w) + 1000;
    const ClipperLib::Path box{{b.left - m, b.top - m}, {b.right + m, b.top - m}, {b.right + m, b.bottom + m},
                               {b.left - m, b.bottom + m}};
    Paths near;
    {
        ClipperLib::Clipper c;
        for (const Paths* f : footings) c.AddPaths(*f, ClipperLib::ptSubject, true);
        c.AddPath(box, ClipperLib::ptClip, true);
        c.Execute(ClipperLib::ctIntersection, near, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    const Paths reach = Offset(near, w, true);
    ClipperLib::Clipper c;
    c.AddPaths(off, ClipperLib::ptSubject, true);
    c.AddPaths(reach, ClipperLib::ptClip, true);
    Paths out;
    c.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

struct Piece {
    double area = 0;               // mm²
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // its box (mm)
};

// The pieces of what (after an opening by `open` micrometres, which drops
// slivers of the sweeps' rounding) of at least minArea mm², largest first.
inline std::vector<Piece> Pieces(const Paths& what, double open, double minArea)
{
    Paths core = open > 0 ? Offset(Offset(what, -open, true), open, true) : what;
    ClipperLib::PolyTree tree;
    {
        ClipperLib::Clipper c;
        c.AddPaths(core, ClipperLib::ptSubject, true);
        c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    std::vector<Piece> out;
    for (const ClipperLib::PolyNode* n : tree.Childs) {
        std::vector<const ClipperLib::PolyNode*> outers{n};
        while (!outers.empty()) {
            const ClipperLib::PolyNode* o = outers.back();
            outers.pop_back();
            Piece p;
            p.area = ClipperLib::Area(o->Contour) / 1e6;
            ClipperLib::Clipper bounds;
            bounds.AddPath(o->Contour, ClipperLib::ptSubject, true);
            const ClipperLib::IntRect b = bounds.GetBounds();
            p.x0 = b.left / 1000.0, p.y0 = b.top / 1000.0, p.x1 = b.right / 1000.0, p.y1 = b.bottom / 1000.0;
            for (const ClipperLib::PolyNode* hole : o->Childs) {
                p.area += ClipperLib::Area(hole->Contour) / 1e6;
                for (const ClipperLib::PolyNode* inner : hole->Childs) outers.push_back(inner);
            }
            if (p.area >= minArea) out.push_back(p);
        }
    }
    std::sort(out.begin(), out.end(), [](const Piece& a, const Piece& b) { return a.area > b.area; });
    return out;
}

struct Settings {
    double line = 0.6;      // a line's width (mm): what a path may reach beyond its footing
    double close = 1.5;     // half the widest gap between the lines of a fill (mm)
    double open = 0.05;     // opening of what is measured (mm)
    double minPiece = 0.5;  // smallest piece counted (mm²)
};

struct LayerFigures {
    int id = 0;
    double z = 0;
    std::vector<Piece> bare, air;
    double Bare() const { return Sum(bare); }
    double Air() const { return Sum(air); }
    static double Sum(const std::vector<Piece>& ps)
    {
        double a = 0;
        for (const Piece& p : ps) a += p.area;
        return a;
    }
};

// Runs fn(i) for every i below count on the processors.
inline void ForEach(size_t count, const std::function<void(size_t)>& fn)
{
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < count;) fn(i);
    };
    std::vector<std::thread> threads(std::max(1u, std::min(8u, std::thread::hardware_concurrency())) - 1);
    for (std::thread& t : threads) t = std::thread(work);
    work();
    for (std::thread& t : threads) t.join();
}

// Both measures for every layer above the lowest printed one. A print
// without a raft has no support on its second layer (the writer bonds it to
// the first): the third stands on the first there. A layer whose number
// does not follow the one below (a gap in the stack) stands on the
// platform.
inline std::vector<LayerFigures> Measure(const std::vector<PrintedLayer>& layers, const Settings& s)
{
    const double w = s.line * 1000, close = s.close * 1000, open = s.open * 1000;
    bool raft = false;
    for (const PrintedLayer& l : layers)
        for (const PrintedPath& p : l.paths) raft = raft || p.kind == kRaft;
    // Of each layer: the model's area, its support swept by a line, and its
    // support and raft lines closed over the gaps of their fills (what holds
    // the model) and grown by half those gaps (what holds the support).
    struct Layer {
        Paths model, support, closed, grown;
    };
    std::vector<Layer> all(layers.size());
    ForEach(layers.size(), [&](size_t i) {
        const PrintedLayer& l = layers[i];
        Layer& m = all[i];
        m.model = ModelArea(l, w, close);
        const Paths support = Runs(l, {kSupport});
        if (!support.empty()) m.support = Offset(support, w / 2, false);
        const Paths lines = Runs(l, {kSupport, kRaft});
        if (lines.empty()) return;
        m.grown = Offset(lines, w / 2 + close, false);
        m.closed = close > 0 ? Offset(m.grown, -close, true) : m.grown;
    });
    std::vector<LayerFigures> out(layers.size());
    ForEach(layers.size(), [&](size_t i) {
        const PrintedLayer& l = layers[i];
        LayerFigures& f = out[i];
        f.id = l.id;
        f.z = l.z;
        if (i == 0 || l.id != layers[i - 1].id + 1) return;
        const Layer& b = all[i - 1];
        std::vector<const Paths*> model{&b.model, &b.closed}, sup{&b.model, &b.grown};
        if (i >= 2 && layers[i - 2].id + 1 == layers[i - 1].id) {
            const Layer& bb = all[i - 2];
            model.push_back(&bb.model);
            sup.push_back(&bb.model);
            // The support the writer leaves out of the second layer.
            if (!raft && l.id == 3) model.push_back(&bb.closed), sup.push_back(&bb.grown);
        }
        f.bare = Pieces(Beyond(all[i].model, model, w), open, s.minPiece);
        f.air = Pieces(Beyond(all[i].support, sup, w), open, s.minPiece);
    });
    // The lowest layer, and those after a gap, stand on the platform.
    std::vector<LayerFigures> measured;
    for (size_t i = 1; i < layers.size(); ++i)
        if (layers[i].id == layers[i - 1].id + 1) measured.push_back(std::move(out[i]));
    return measured;
}

}  // namespace printedsupport
