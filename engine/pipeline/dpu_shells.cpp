// Shells per layer: the cleaned slice, the clearance outline kept free of
// supports and raft, the outer and inner shells as centre lines, the brim of
// the first printed layer and the region left for the infill; the same for
// every addition model; and the cut of the shells at surface sub-models.
//
// Each call touches element n of the layer sets only, so the per-layer
// workers never share an element.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "pipeline/dpu.h"
#include "pipeline/unprinted.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"

namespace {

using ClipperLib::ctDifference;
using ClipperLib::ctIntersection;
using ClipperLib::ctUnion;
using ClipperLib::pftPositive;

const HoleShrinkParam kNoShrink{0.0, 1.0, 0.0, 0.0};

void PrintError(const char* func, int code, const char* text)
{
    std::printf("%s() Error:%d   %s\n", func, code, text);
}

bool IsClosedPiece(const Contour& c)
{
    return c.size() >= 3 && c.front() == c.back();
}

void MarkContours(CLayer& layer, int id, int flag)
{
    for (Contour& c : layer.m_Contours) {
        c.m_nContourID = id;
        c.m_nContourFlag = flag;
    }
}

void DropEmptyContours(CLayer& layer)
{
    auto& v = layer.m_Contours;
    v.erase(std::remove_if(v.begin(), v.end(), [](const Contour& c) { return c.empty(); }),
            v.end());
}

// True when a contour of the layer holds a point.
bool HasPoints(const CLayer& layer)
{
    for (const Contour& c : layer.m_Contours)
        if (!c.empty()) return true;
    return false;
}

// Appends `rings` brim rings around the outline pre to shells: the first
// centred half the width w outside the outline, each further one a width
// further out; they end where an offset leaves nothing.
void AddBrimRings(const CLayer& pre, int rings, double w, double c, int id, CLayer& shells)
{
    CLayer B = pre;
    for (int k = 0; k < rings; ++k) {
        B.Offset(B, k == 0 ? w / 2 : w, true, c, kNoShrink);
        if (B.m_Contours.empty()) break;
        // Printed like the inner shells, but not the model.
        MarkContours(B, id, CONTOUR_SHELL | CONTOUR_BRIM);
        shells.MergeLayer(B, -1);
    }
}

// Number of shells: a negative setting alternates 1 and 2 by layer parity.
int ShellCount(int setting, uint64_t n)
{
    return setting >= 0 ? setting : (n % 2 == 0 ? 1 : 2);
}

// How one body's shells are made.
struct ShellRule {
    int nCount = 1;
    double dWidth0 = 0.5;        // first (outer) shell
    double dWidth1 = 0.5;        // further shells
    double dTolerance = 0.0;     // moves the first shell outwards by half of it
    int nID0 = 100, nID1 = 200;
    int nFlag0 = CONTOUR_PROFILE, nFlag1 = CONTOUR_SHELL;
    bool bThinWall = false;
    bool bReduceFirst = false;   // reduce the region's points before the first offset
    HoleShrinkParam shrink0 = kNoShrink;  // hole correction of the first offset
};

// Width and reduction tolerance of the last shell made, and where the
// first (outer) shell's contours lie in the output layer.
struct LastShell {
    double dWidth = 0.0;
    double dTol = 0.0;
    size_t nFirstBegin = 0, nFirstEnd = 0;
};

// A closed thin-wall path narrower than this (micrometres: twice its area
// over its length) runs along a wall a line wide, give or take a few
// micrometres, and back on itself: the path simplification before planning
// drops both runs of it.
constexpr double kFlatLoop = 20.0;

// Turns such a flat loop into an open path along one run of it, printed
// once: from one end of the loop (its point farthest from its start) on to
// the other end (the point farthest from that one). False, and the loop as
// it was, for a loop that is not flat.
bool OpenFlatLoop(Contour& k)
{
    if (!IsClosedPiece(k)) return false;
    const size_t m = k.size() - 1;
    double twice = 0.0, len = 0.0;
    for (size_t i = 0; i < m; ++i) {
        const double ax = double(k[i].x), ay = double(k[i].y), bx = double(k[i + 1].x), by = double(k[i + 1].y);
        twice += ax * by - bx * ay;
        len += std::hypot(bx - ax, by - ay);
    }
    if (!(len > 0) || std::fabs(twice) / len >= kFlatLoop) return false;
    auto farthest = [&](size_t from) {
        size_t best = from;
        double most = -1.0;
        for (size_t i = 0; i < m; ++i) {
            const double dx = double(k[i].x - k[from].x), dy = double(k[i].y - k[from].y);
            if (dx * dx + dy * dy > most) {
                most = dx * dx + dy * dy;
                best = i;
            }
        }
        return best;
    };
    const size_t end = farthest(0), start = farthest(end);
    if (start == end) return false;
    std::vector<Contour::Point> run;
    for (size_t i = start;; i = (i + 1) % m) {
        if (run.empty() || !(run.back() == k[i])) run.push_back(k[i]);
        if (i == end) break;
    }
    if (run.size() < 2) return false;
    k.assign(run.begin(), run.end());
    return true;
}

// Offsets the region R inwards shell by shell, appending each shell to out
// (with thin walls the first one comes from per-contour offsets of raw, and
// the region's first offset, which they stand in for, is kept in first when
// given).
// R ends as the region inside the last shell's centre line. With from set,
// the region is read from there instead (R is then only written), which
// saves a copy of a region that is kept as it is.
LastShell MakeShells(CLayer& R, const CLayer& raw, const ShellRule& rule, double c, CLayer& out,
                     CLayer* from = nullptr, CLayer* first = nullptr)
{
    LastShell last{0.0, c};
    double prev = 0.0;
    for (int i = 0; i < rule.nCount; ++i) {
        const double w = i == 0 ? rule.dWidth0 : rule.dWidth1;
        double d = -(w + prev) / 2;
        if (i == 0) d += rule.dTolerance / 2;
        // Shells of a width below a micrometre would repeat the previous one
        // without ever emptying the region.
        if (i > 0 && std::fabs(d) < 0.0005) break;
        const double t = std::min(double(1 << std::min(i, 3)), 5.0) * c;  // c, 2c, 4c, 5c, ...
        if (i == 0) {
            if (from && rule.bReduceFirst) {
                R = *from;
                from = nullptr;
            }
            if (rule.bReduceFirst)
                for (Contour& k : R.m_Contours) k.ReducePoints(0.005);
            if (from) from->Offset(R, d, true, t, rule.shrink0);
            else R.Offset(R, d, true, t, rule.shrink0);
            if (!rule.bThinWall) {
                MarkContours(R, rule.nID0, rule.nFlag0);
                last.nFirstBegin = out.m_Contours.size();
                out.MergeLayer(R, -1);
                last.nFirstEnd = out.m_Contours.size();
            } else {
                // The outer shell the thin-wall paths stand in for.
                if (first) *first = R;
                CLayer paths;
                raw.Offset_Simple(paths, d, true, 20.0, false);
                for (Contour& k : paths.m_Contours) {
                    OpenFlatLoop(k);
                    k.m_nContourID = rule.nID0;
                    k.m_nContourFlag = rule.nFlag0 | (IsClosedPiece(k) ? 0 : CONTOUR_UNCLOSED);
                }
                last.nFirstBegin = out.m_Contours.size();
                out.MergeLayer(paths, -1);
                last.nFirstEnd = out.m_Contours.size();
            }
        } else {
            R.Offset(R, d, true, t, kNoShrink);
            MarkContours(R, rule.nID1, rule.nFlag1);
            out.MergeLayer(R, -1);
        }
        last.dWidth = w;
        last.dTol = t;
        prev = w;
        if (R.m_Contours.empty()) break;
    }
    return last;
}

// Whether a piece cut out of some polylines lies on one of these: the middle
// of its first segment is within 3 micrometres of one of their segments (the
// cut keeps the polylines' points and rounds the new ends to the
// micrometre).
bool LiesOnAnyOf(const Contour& piece, const std::vector<Contour>& lines)
{
    if (piece.size() < 2) return false;
    const double mx = (double(piece[0].x) + double(piece[1].x)) / 2;
    const double my = (double(piece[0].y) + double(piece[1].y)) / 2;
    constexpr double kNear = 3.0;
    for (const Contour& l : lines) {
        for (size_t i = 1; i < l.size(); ++i) {
            const double ax = double(l[i - 1].x), ay = double(l[i - 1].y);
            const double dx = double(l[i].x) - ax, dy = double(l[i].y) - ay;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((mx - ax) * dx + (my - ay) * dy) / len2 : 0.0;
            t = std::min(1.0, std::max(0.0, t));
            const double ex = ax + t * dx - mx, ey = ay + t * dy - my;
            if (ex * ex + ey * ey <= kNear * kNear) return true;
        }
    }
    return false;
}

// Signed area of a closed outline (material on its left), and the area that
// growing it outwards by g adds: its length times g, the arcs around its
// convex corners, less where the grown sides overlap at its concave ones
// (exact while the grown outline does not run into itself). In um^2, g in
// um.
struct Growth {
    double area = 0.0, added = 0.0;
};

Growth GrowthOf(const Contour& c, double g)
{
    Growth out;
    size_t m = c.size();
    if (m >= 2 && c.front() == c.back()) --m;
    if (m < 3) return out;
    double len = 0.0, concave = 0.0, twice = 0.0;
    double ax = double(c[m - 1].x) - double(c[m - 2].x), ay = double(c[m - 1].y) - double(c[m - 2].y);
    double la = std::sqrt(ax * ax + ay * ay);
    for (size_t i = 0; i < m; ++i) {
        const auto& p = c[i];
        const auto& q = c[i + 1 < m ? i + 1 : 0];
        const double bx = double(q.x) - double(p.x), by = double(q.y) - double(p.y);
        const double lb = std::sqrt(bx * bx + by * by);
        twice += double(p.x) * double(q.y) - double(q.x) * double(p.y);
        len += lb;
        const double cross = ax * by - ay * bx;
        if (cross < 0 && la > 0 && lb > 0) {
            // Half the turn t: tan t = (|a||b| - a.b) / |a x b|.
            const double t = (la * lb - (ax * bx + ay * by)) / -cross;
            concave += std::atan(t) - t;
        }
        ax = bx;
        ay = by;
        la = lb;
    }
    out.area = twice / 2;
    const double turns = out.area >= 0 ? 1.0 : -1.0;
    out.added = len * g + g * g * (3.14159265358979323846 * turns + concave);
    return out;
}

// The area in mm^2 of the connected parts of region of unprinted::kSpeckArea
// and more that lie farther than reach (mm) from the outlines shell[begin,
// end) and outside the areas more (outer outlines counter-clockwise),
// summed: the parts of the slice that the outer shell, made from the region
// by an inward offset of that distance, does not reach, so that no path
// prints them (walls thinner than the line, fins standing apart).
// Where the shell reaches everywhere, only slivers along the outline and
// specks at sharp corners are left.
double UnreachedParts(const CLayer& region, const std::vector<Contour>& shell, size_t begin, size_t end,
                      double reach, const ClipperLib::Paths* more = nullptr)
{
    static thread_local ClipperLib::Clipper clipper;
    static thread_local ClipperLib::Path path;
    // The offset's arcs in steps of 20 degrees, as the layer offsets make
    // them.
    constexpr double kArcStep = 3.14159265358979323846 / 9;
    const HoleShrinkParam none = kNoShrink;
    bool any = false;
    ClipperLib::PolyTree parts;
    try {
        for (const Contour& c : region.m_Contours) {
            if (c.size() < 3) continue;
            path.clear();
            for (const auto& p : c) path.emplace_back(p.x, p.y);
            clipper.AddPath(path, ClipperLib::ptSubject, true);
            any = true;
        }
        if (!any) return 0.0;
        for (size_t k = begin; k < end && k < shell.size(); ++k) {
            path.clear();
            shell[k].PreOffset(reach * 1000, kArcStep, path, true, none);
            if (path.size() >= 3) clipper.AddPath(path, ClipperLib::ptClip, true);
        }
        if (more) clipper.AddPaths(*more, ClipperLib::ptClip, true);
        clipper.Execute(ClipperLib::ctDifference, parts, pftPositive, pftPositive);
    } catch (const std::exception&) {
        // Coordinates beyond the polygon library's range: nothing is told.
        clipper.Clear();
        return 0.0;
    }
    clipper.Clear();
    // A part is an outline less its holes; islands in its holes are parts
    // of their own.
    double sum = 0.0;
    std::vector<const ClipperLib::PolyNode*> todo(parts.Childs.begin(), parts.Childs.end());
    while (!todo.empty()) {
        const ClipperLib::PolyNode* outer = todo.back();
        todo.pop_back();
        double a = ClipperLib::Area(outer->Contour);
        for (const ClipperLib::PolyNode* hole : outer->Childs) {
            a += ClipperLib::Area(hole->Contour);
            todo.insert(todo.end(), hole->Childs.begin(), hole->Childs.end());
        }
        a = std::fabs(a) * 1e-6;
        if (a >= unprinted::kSpeckArea) sum += a;
    }
    return sum;
}

// The pieces of a region (an outline less its holes, in mm^2) inside which
// no outline of a shell lies: pieces standing apart that no path prints,
// however small, but for specks of mesh noise (below
// unprinted::kNoiseArea).
struct Apart {
    double small = 0.0;  // the area of those below unprinted::kSpeckArea
    double all = 0.0;    // the area of all of them
    bool any = false;
};

// Whether p lies inside the closed outline c (even-odd), whose box is given.
bool Inside(const Contour& c, const _BoundBox2& box, const Contour::Point& p)
{
    if (p.x <= box.min.x || p.x >= box.max.x || p.y <= box.min.y || p.y >= box.max.y) return false;
    bool in = false;
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
        const double ax = double(c[i].x), ay = double(c[i].y), bx = double(c[j].x), by = double(c[j].y);
        if ((ay > double(p.y)) != (by > double(p.y)) &&
            double(p.x) < ax + (bx - ax) * (double(p.y) - ay) / (by - ay))
            in = !in;
    }
    return in;
}

Apart PiecesApart(const CLayer& region, const std::vector<Contour>& shell, size_t begin, size_t end)
{
    Apart out;
    struct Outline {
        const Contour* c;
        _BoundBox2 box;
        double area;  // um^2, signed: outlines positive, holes negative
        double piece;  // an outline's area less its holes'
        bool reached;
    };
    std::vector<Outline> o;
    size_t outlines = 0;
    for (const Contour& k : region.m_Contours) {
        if (k.size() < 3) continue;
        Outline e{&k, _BoundBox2(), GrowthOf(k, 0.0).area, 0.0, false};
        e.box.min.x = e.box.max.x = k[0].x;
        e.box.min.y = e.box.max.y = k[0].y;
        for (const auto& p : k) {
            e.box.min.x = std::min(e.box.min.x, p.x);
            e.box.max.x = std::max(e.box.max.x, p.x);
            e.box.min.y = std::min(e.box.min.y, p.y);
            e.box.max.y = std::max(e.box.max.y, p.y);
        }
        e.piece = e.area;
        if (e.area > 0) ++outlines;
        o.push_back(e);
    }
    if (outlines == 0) return out;
    // The innermost outline (not a hole) around p, other than skip.
    auto around = [&o](const Contour::Point& p, size_t skip) {
        size_t best = SIZE_MAX;
        for (size_t i = 0; i < o.size(); ++i)
            if (i != skip && o[i].area > 0 && (best == SIZE_MAX || o[i].area < o[best].area) &&
                Inside(*o[i].c, o[i].box, p))
                best = i;
        return best;
    };
    size_t reached = 0;
    for (size_t k = begin; k < end && k < shell.size() && reached < outlines; ++k) {
        if (shell[k].empty()) continue;
        const size_t i = around(shell[k].front(), SIZE_MAX);
        if (i != SIZE_MAX && !o[i].reached) {
            o[i].reached = true;
            ++reached;
        }
    }
    if (reached == outlines) return out;
    // A shell moved outwards (by the shell tolerance) lies around its piece.
    for (Outline& e : o) {
        if (e.area <= 0 || e.reached) continue;
        for (size_t k = begin; k < end && k < shell.size() && !e.reached; ++k) {
            const Contour& s = shell[k];
            if (!IsClosedPiece(s)) continue;
            _BoundBox2 box;
            box.min.x = box.max.x = s[0].x;
            box.min.y = box.max.y = s[0].y;
            for (const auto& p : s) {
                box.min.x = std::min(box.min.x, p.x);
                box.max.x = std::max(box.max.x, p.x);
                box.min.y = std::min(box.min.y, p.y);
                box.max.y = std::max(box.max.y, p.y);
            }
            e.reached = Inside(s, box, e.c->front());
        }
    }
    for (size_t h = 0; h < o.size(); ++h) {
        if (o[h].area >= 0) continue;
        const size_t i = around(o[h].c->front(), h);
        if (i != SIZE_MAX) o[i].piece += o[h].area;
    }
    for (const Outline& e : o) {
        const double a = e.piece * 1e-6;
        if (e.area <= 0 || e.reached || a < unprinted::kNoiseArea) continue;
        out.any = true;
        out.all += a;
        if (a < unprinted::kSpeckArea) out.small += a;
    }
    return out;
}

// What a layer's shells leave out (DPU::m_UnprintedArea and
// m_UnprintedApart).
struct Loss {
    double area = 0.0;
    bool apart = false;
};

// The area in mm^2 of the parts of region of unprinted::kSpeckArea and more
// that lie farther than reach (mm) from both the outer shell shell (the
// region's first offset, which the thin-wall paths stand in for: where it
// lies they run along it) and the thin-wall paths paths[begin, end), which
// print a line along them whether they are closed, open or turned inside
// out (the offset of a wall thinner than the line).
double UnreachedByPaths(const CLayer& region, const CLayer& shell, const std::vector<Contour>& paths, size_t begin,
                        size_t end, double reach)
{
    ClipperLib::Paths bands;
    try {
        ClipperLib::ClipperOffset grow(2.0, 1000 * reach * (1 - std::cos(3.14159265358979323846 / 18)));
        ClipperLib::Path path;
        for (size_t k = begin; k < end && k < paths.size(); ++k) {
            path.clear();
            for (const auto& p : paths[k]) path.emplace_back(p.x, p.y);
            if (path.empty()) continue;
            if (path.size() == 1) path.push_back(path.front());
            grow.AddPath(path, ClipperLib::jtRound,
                         IsClosedPiece(paths[k]) ? ClipperLib::etClosedLine : ClipperLib::etOpenRound);
        }
        grow.Execute(bands, 1000 * reach);
    } catch (const std::exception&) {
        return 0.0;
    }
    return UnreachedParts(region, shell.m_Contours, 0, shell.m_Contours.size(), reach, &bands);
}

// What a layer leaves out: the area in mm^2 of the parts of region that the
// outer shell shell[begin, end), made from it by an inward offset of d mm,
// does not reach, summed over those of unprinted::kSpeckArea and more and
// the pieces apart without a shell of unprinted::kNoiseArea and more
// (mast, pins, bristles thinner than a line: each a speck, many or tall a
// part a user misses). Grown back by d the shell covers the region but for
// the parts thinner than a line, the specks at sharp corners, and where it
// runs into itself (grown across a narrow neck or slot). So the region's
// area less the shell's grown by d, summed over its outlines, is the area
// unreached less those overlaps: where that stays below one part that
// counts, the layer is taken to leave out only its pieces apart and the
// parts are not cut out one by one. Grown by twice the offsets' tolerance c
// more, the shell leaves no slivers along the outline.
Loss UnreachedArea(const CLayer& region, const std::vector<Contour>& shell, size_t begin, size_t end, double d,
                   double c)
{
    const Apart apart = PiecesApart(region, shell, begin, end);
    Loss out;
    out.apart = apart.any;
    double unreached = 0.0;
    for (const Contour& k : region.m_Contours) unreached += GrowthOf(k, 0.0).area;
    for (size_t k = begin; k < end && k < shell.size(); ++k) {
        const Growth g = GrowthOf(shell[k], d * 1000);
        unreached -= g.area + g.added;
    }
    if (unreached * 1e-6 < unprinted::kSpeckArea) {
        out.area = apart.all;
        return out;
    }
    out.area = UnreachedParts(region, shell, begin, end, d + 2 * c) + apart.small;
    return out;
}

// Piece with its first segment hooked sideways: p0, p0 + L x left normal,
// a return point 0.5 mm along the segment when it is longer than 0.6 mm,
// then the rest of the piece. Pieces without a first segment stay as they
// are.
void HookPiece(Contour& piece, double dHookLen)
{
    if (piece.size() < 2) return;
    const Contour::Point p0 = piece[0];
    const double dx = double(piece[1].x - p0.x), dy = double(piece[1].y - p0.y);
    const double l = std::sqrt(dx * dx + dy * dy);
    if (l <= 0) return;
    const double L = dHookLen * 1000.0;
    Contour::Point hook(p0.x + std::llround(-dy * L / l), p0.y + std::llround(dx * L / l));
    std::vector<Contour::Point> pts;
    pts.reserve(piece.size() + 2);
    pts.push_back(p0);
    pts.push_back(hook);
    if (l > 600.0)
        pts.emplace_back(p0.x + std::llround(dx * 500.0 / l), p0.y + std::llround(dy * 500.0 / l));
    pts.insert(pts.end(), piece.begin() + 1, piece.end());
    piece.assign(pts.begin(), pts.end());
}

// Turns an open piece so that the shells it was cut from lie on its left:
// the point 5 micrometres left of its first segment's midpoint must be
// inside the shells' outline.
void OrientPiece(Contour& piece, const CLayer& shells)
{
    if (IsClosedPiece(piece) || piece.size() < 2) return;
    const long long dx = piece[1].x - piece[0].x, dy = piece[1].y - piece[0].y;
    const long long m = std::max(std::llabs(dx), std::llabs(dy));
    if (m == 0) return;
    const long long mx = (piece[0].x + piece[1].x) / 2, my = (piece[0].y + piece[1].y) / 2;
    const Contour::Point test(mx + (-dy * 5) / m, my + (dx * 5) / m);
    if (!shells.IsInLayer(test)) std::reverse(piece.begin(), piece.end());
}

// The settings tree of the layer at height h. Looks up only, never inserts
// (the workers share the map); a height off the table gets the nearest tree.
ParamTree& LayerParamsAt(std::map<double, ParamTree>& params, double h)
{
    auto it = params.find(h);
    if (it != params.end()) return it->second;
    ORV_ASSERT(!params.empty() && "layer heights are made by SliceInit");
    it = params.lower_bound(h);
    if (it == params.end()) return std::prev(it)->second;
    if (it != params.begin() && h - std::prev(it)->first < it->first - h)
        return std::prev(it)->second;
    return it->second;
}

}  // namespace

int DPU::CalProfileAt(uint64_t n)
{
    CLayers& sliced = LayerSet(LMN_Sliced);
    const uint64_t nLayerIdx = n, nTotalLayers = sliced.size();
    ORV_ASSERT(nLayerIdx < nTotalLayers);
    const CLayer& raw = sliced[n];
    const double h = raw.m_dHeight;
    const double c = m_dChordError;
    const ParamTree& P = LayerParamsAt(m_LayerPathParams, h);

    const double dFuse = GetSetting(P, kFuseRadius);
    const int nThinWall = GetSetting(P, kThinWall);
    const double dPartSpace = GetSetting(P, kSpaceOfPartSupport);
    const double dSupWidth = GetWidth(P, kSupportWidth);
    const double dWidth0 = GetWidth(P, kProfileWidth);
    const double dWidth1 = GetWidth(P, kInnerProfileWidth);
    const int nCount = ShellCount(GetSetting(P, kProfileNumber), n);
    const double dTolerance = GetSetting(P, kProfileTolerance);
    const int nProfileID = GetSetting(P, kProfileID);
    const int nInnerID = GetSetting(P, kInnerProfileID);
    HoleShrinkParam shrink;
    shrink.dShrinkRadius = GetSetting(P, kShrinkRadius);
    shrink.dShrinkRatio = GetSetting(P, kShrinkRatio);
    shrink.dMaxShrink = GetSetting(P, kMaxShrink);
    shrink.dRodShrink = double(GetSetting(P, kRodShrink)) / 2;
    const int nHoleShrink = GetSetting(P, kHoleShrink);
    if (nHoleShrink == 0) shrink.dShrinkRadius = 0;
    const double dSpace = dPartSpace + 0.5 * dSupWidth;

    // Odd settings can make these non-positive; the layer is then left as
    // the reset made it.
    if (!(dWidth0 > 0) || !(dWidth1 > 0)) {
        PrintError("CalProfileAt", -1, "The profile widths must be greater than 0!");
        return -1;
    }
    if (!(dSpace > 0)) {
        PrintError("CalProfileAt", -1, "The space between part and support must be greater than 0!");
        return -1;
    }

    // Clean: the union runs through the polygon library even for one
    // contour (the empty one gives it a clip operand), which resolves
    // self-intersections and overlaps of the raw slice.
    CLayer W;
    W.m_dHeight = h;
    W.m_Contours.emplace_back();
    W.Clip(raw, W, ctUnion, pftPositive);
    DropEmptyContours(W);
    W.m_dHeight = h;

    if (std::fabs(dFuse) > c) {
        W.Offset(W, dFuse, true, c, kNoShrink);
        W.Offset(W, -dFuse, true, c, kNoShrink);
    }

    CLayer& pre = LayerSet(LMN_Preprocess)[n];
    pre.m_Contours = std::move(W.m_Contours);
    pre.m_dHeight = h;
    CLayer& shells = LayerSet(LMN_Profiles)[n];
    CLayer& infill = LayerSet(LMN_Hatch_AllRegion)[n];
    CLayer& outer = LayerSet(LMN_Outer)[n];
    shells.m_dHeight = infill.m_dHeight = outer.m_dHeight = h;

    // The clearance outline keeps supports off the part; only the supports,
    // the raft and the addition models read it, so without them it is left
    // empty.
    if (m_nSupportEnable || m_nRaftEnable || !m_AdditionMeshes.empty()) {
        pre.Offset(outer, dSpace, true, 2 * c, kNoShrink);
        MarkContours(outer, 0, CONTOUR_REGION);
    }

    // The shell region: the preprocessed slice, less a separate addition
    // model's region. Without one the shells read the slice itself.
    CLayer R;
    R.m_dHeight = h;
    CLayer* region = &pre;
    if (m_AdditionMeshes.count(SMT_Separate)) {
        R = pre;
        region = nullptr;
        CLayers& sep = LayerSet(AdditionLayers(LMN_Sliced, SMT_Separate));
        if (n < sep.size()) {
            R.Clip(pre, sep[n], ctDifference, pftPositive);
            sep[n].Clip(pre, sep[n], ctIntersection, pftPositive);
        }
    }

    // The region the shells are made from, kept where the shells overwrite
    // it, for the measure of what they leave out.
    CLayer kept;
    const bool measure = nCount > 0 && n < m_UnprintedArea.size() && n < m_UnprintedApart.size();
    if (measure && !region) kept = R;

    ShellRule rule;
    rule.nCount = nCount;
    rule.dWidth0 = dWidth0;
    rule.dWidth1 = dWidth1;
    rule.dTolerance = dTolerance;
    rule.nID0 = nProfileID;
    rule.nID1 = nInnerID;
    rule.bThinWall = nThinWall != 0;
    rule.bReduceFirst = nHoleShrink != 0;
    rule.shrink0 = shrink;
    CLayer first;
    const LastShell last = MakeShells(R, raw, rule, c, shells, rule.nCount > 0 ? region : nullptr,
                                      measure && rule.bThinWall ? &first : nullptr);
    if (rule.nCount <= 0 && region) R = pre;
    if (measure) {
        const CLayer& measured = region ? *region : kept;
        const double reach = std::max(dWidth0 - dTolerance, 0.0) / 2;
        if (rule.bThinWall) {
            // The thin-wall paths are made for every piece of the slice.
            m_UnprintedArea[n] = UnreachedByPaths(measured, first, shells.m_Contours, last.nFirstBegin,
                                                  last.nFirstEnd, reach + 2 * c);
            m_UnprintedApart[n] = 0;
        } else {
            const Loss loss =
                UnreachedArea(measured, shells.m_Contours, last.nFirstBegin, last.nFirstEnd, reach, c);
            m_UnprintedArea[n] = loss.area;
            m_UnprintedApart[n] = loss.apart ? 1 : 0;
        }
    }

    R.Offset(infill, -last.dWidth / 2, true, last.dTol, kNoShrink);
    MarkContours(infill, 0, CONTOUR_REGION);

    // The brim lies on the print's first layer: here when the first layer
    // prints the model; CalBrimAboveFirstLayer moves it once the build knows
    // which layer prints first and where the support stands.
    if (m_nRaftEnable == 0 && n == 0 && m_nFirstLayerBrim > 0 && (HasPoints(shells) || HasPoints(infill)))
        AddBrimRings(pre, m_nFirstLayerBrim, dWidth1, c, nInnerID, shells);

    CalAdditionProfileAt(n);
    CalProfileSurfaceSubModel(n, GetSetting(P, kJerkLength));
    return 0;
}

void DPU::CalBrimAboveFirstLayer()
{
    const size_t b = m_BuildLayers.Brim();
    if (m_nRaftEnable != 0 || m_nFirstLayerBrim <= 0 || b == CBuildLayers::npos) return;
    CLayers& shells = LayerSet(LMN_Profiles);
    CLayers& scan = LayerSet(LMN_ScanPath);
    const CLayers& pre = LayerSet(LMN_Preprocess);
    if (b >= shells.size() || b >= scan.size() || b >= pre.size()) return;
    auto isBrim = [](const Contour& c) { return (c.m_nContourFlag & CONTOUR_BRIM) != 0; };
    auto hasSupport = [&](size_t n) {
        if (n >= scan.size()) return false;
        for (const Contour& c : scan[n].m_Contours)
            if (!c.empty() && (c.m_nContourFlag & CONTOUR_SUPPORT)) return true;
        return false;
    };
    const bool support = hasSupport(b) || hasSupport(b + 1);
    const bool made = std::any_of(scan[b].m_Contours.begin(), scan[b].m_Contours.end(), isBrim);
    // The shell step's brim stands where it lies on the brim's layer with no
    // support beside it.
    if (made && !support) return;
    for (CLayers* set : {&shells, &scan})
        for (CLayer& l : *set) {
            auto& v = l.m_Contours;
            v.erase(std::remove_if(v.begin(), v.end(), isBrim), v.end());
        }
    const ParamTree& P = LayerParamsAt(m_LayerPathParams, pre[b].m_dHeight);
    const double w = GetWidth(P, kInnerProfileWidth);
    if (w <= 0) return;
    CLayer outline;
    if (support) {
        // Around all that the layer prints, clear of the support of this
        // layer and of the next, which stands on it.
        const CLayer* sup[2] = {&scan[b], b + 1 < scan.size() ? &scan[b + 1] : nullptr};
        const double supWidth = GetWidth(P, kSupportWidth);
        outline = BrimOutlineWithSupport(pre[b], sup, supWidth,
                                         GetSetting(P, kSpaceOfPartSupport) + 0.5 * supWidth);
    } else {
        outline = pre[b];
    }
    CLayer rings;
    AddBrimRings(outline, m_nFirstLayerBrim, w, m_dChordError, GetSetting(P, kInnerProfileID), rings);
    // The rings follow the layer's shells, as the shell step lays them.
    const size_t at = std::min(shells[b].m_Contours.size(), scan[b].m_Contours.size());
    auto& dst = scan[b].m_Contours;
    dst.insert(dst.begin() + long(at), rings.m_Contours.begin(), rings.m_Contours.end());
    shells[b].MergeLayer(rings, -1);
}

int DPU::CalAdditionProfileAt(uint64_t n)
{
    if (m_AdditionMeshes.empty()) return 0;
    const double c = m_dChordError;
    CLayer O = LayerSet(LMN_Sliced)[n];
    CLayer& modelOuter = LayerSet(LMN_Outer)[n];
    int result = 0;

    for (const auto& am : m_AdditionMeshes) {
        const int T = am.first;
        ORV_ASSERT(IsAdditionType(T) && "The addition mesh's type is not processed!");
        // Types whose merged mesh has no facets are not sliced; skip them.
        if (am.second.Facets().empty()) continue;
        CLayers& slicedT = LayerSet(AdditionLayers(LMN_Sliced, T));
        const uint64_t nLayerIdx = n, nTotalLayers = slicedT.size();
        ORV_ASSERT(nLayerIdx < nTotalLayers);
        CLayer& raw = slicedT[n];
        const double h = raw.m_dHeight;
        ParamTree& P = LayerParamsAt(m_LayerPathParams, h);

        const int nThinWall = GetSetting(P, kThinWall);
        const double dPartSpace = GetSetting(P, kSpaceOfPartSupport);
        const double dSupWidth = GetWidth(P, kSupportWidth);
        ShellRule rule;
        rule.dWidth0 = GetWidth(P, kProfileWidth);
        rule.dWidth1 = GetWidth(P, kInnerProfileWidth);
        rule.nCount = ShellCount(GetSetting(P, kProfileNumber), n);
        rule.dTolerance = GetSetting(P, kProfileTolerance);
        rule.nID0 = GetSetting(P, kProfileID);
        rule.nID1 = GetSetting(P, kInnerProfileID);
        rule.bThinWall = nThinWall != 0;
        double dInset = 0.5;
        if (T == SMT_Support) {
            bool bSingle = false;
            int nFirst = 0;
            SelectedExtuder(P, bSingle, nFirst);
            if (bSingle) {
                rule.nID0 = rule.nID1 = GetSetting(P, kSupportID);
                rule.dWidth0 = rule.dWidth1 = dSupWidth;
                rule.nFlag0 = rule.nFlag1 = CONTOUR_SUPPORT;
                rule.bThinWall = false;
                dInset = 0.7;
            }
        } else if (T == SMT_PurgeTower) {
            rule.nCount = std::max(1, GetSetting(P, kPurgeProfile));
            rule.dWidth0 *= 1.2;
            rule.dWidth1 *= 1.2;
            rule.bThinWall = false;
            rule.dTolerance = 0.0;
        }
        const double dSpace = dPartSpace + 0.5 * dSupWidth;
        if (!(rule.dWidth0 > 0) || !(rule.dWidth1 > 0) || !(dSpace > 0)) {
            PrintError("CalAdditionProfileAt", -1,
                       "The profile widths and the support space must be greater than 0!");
            result = -1;
            continue;
        }

        CLayer R;
        switch (T) {
        case SMT_Separate: R = raw; break;
        case SMT_Extruder2:
        case SMT_Extruder3: R.Clip(raw, O, ctDifference, pftPositive); break;
        case SMT_Support:
            O.Offset(O, dPartSpace, true, c, kNoShrink);
            R.Clip(raw, O, ctDifference, pftPositive);
            break;
        case SMT_PurgeTower: {
            CLayer grown;
            raw.Offset(grown, 0.1, true, c, kNoShrink);
            R.Clip(grown, O, ctDifference, pftPositive);
            break;
        }
        default: break;
        }
        DropEmptyContours(R);
        R.m_dHeight = h;
        CLayer& pre = LayerSet(AdditionLayers(LMN_Preprocess, T))[n];
        pre.m_Contours = R.m_Contours;
        pre.m_dHeight = h;
        O.Clip(O, R, ctUnion, pftPositive);

        CLayer& shells = LayerSet(AdditionLayers(LMN_Profiles, T))[n];
        CLayer& infill = LayerSet(AdditionLayers(LMN_Hatch_AllRegion, T))[n];
        CLayer& outer = LayerSet(AdditionLayers(LMN_Outer, T))[n];
        shells.m_dHeight = infill.m_dHeight = outer.m_dHeight = h;
        R.Offset(outer, dSpace, true, 2 * c, kNoShrink);
        MarkContours(outer, 0, CONTOUR_REGION);

        CLayer S = R;
        const LastShell last = MakeShells(S, raw, rule, c, shells);
        S.Offset(infill, -dInset * last.dWidth, true, last.dTol, kNoShrink);
        MarkContours(infill, 0, CONTOUR_REGION);

        modelOuter.Clip(modelOuter, outer, ctUnion, pftPositive);
        MarkContours(modelOuter, 0, CONTOUR_REGION);
    }
    return result;
}

int DPU::CalProfileSurfaceSubModel(uint64_t n, double dJerkLength)
{
    CLayer S;
    for (const SubModel& sm : m_SubModels) {
        if (sm.subType != SMT_Surface) continue;
        // A build that did not slice the surface sub-models (version 1)
        // leaves them without layers.
        if (sm.layers.size() <= n) continue;
        S.MergeLayer(sm.layers[n], -1);
    }
    CLayer& shells = LayerSet(LMN_Profiles)[n];
    if (S.m_Contours.empty() || shells.m_Contours.empty()) return 0;

    // The pieces take the first shell's marks; those cut from a brim ring
    // stay brim.
    const int f = shells.m_Contours.front().m_nContourFlag & ~CONTOUR_BRIM;
    const int d = shells.m_Contours.front().m_nContourID;
    std::vector<Contour> brim;
    for (const Contour& k : shells.m_Contours)
        if (k.m_nContourFlag & CONTOUR_BRIM) brim.push_back(k);
    CLayer W;
    W.m_dHeight = shells.m_dHeight;
    W.m_Contours.swap(shells.m_Contours);
    for (Contour& k : W.m_Contours) k.m_nContourFlag |= CONTOUR_CLIP_OPEN;

    CLayer I;
    I.Clip(W, S, ctIntersection, pftPositive);
    shells.Clip(W, S, ctDifference, pftPositive);
    shells.m_dHeight = W.m_dHeight;

    for (Contour& k : shells.m_Contours) OrientPiece(k, W);
    for (Contour& k : I.m_Contours) OrientPiece(k, W);

    CLayer& surf = LayerSet(LMN_SubModelSurface)[n];
    if (dJerkLength > 3 && !I.m_Contours.empty()) {
        const double L = 0.3 * dJerkLength;
        surf.m_Contours.clear();
        surf.m_dHeight = W.m_dHeight;
        for (Contour& k : I.m_Contours) {
            HookPiece(k, L);
            surf.m_Contours.push_back(std::move(k));
        }
        for (Contour& k : shells.m_Contours)
            if (!IsClosedPiece(k)) HookPiece(k, L);
    } else {
        surf.m_Contours = std::move(I.m_Contours);
        surf.m_dHeight = W.m_dHeight;
    }

    for (Contour& k : shells.m_Contours) {
        k.m_nContourID = d;
        k.m_nContourFlag = f;
    }
    for (Contour& k : surf.m_Contours) {
        k.m_nContourID = d;
        k.m_nContourFlag = f | CONTOUR_SUBMODEL;
    }
    for (CLayer* l : {&shells, &surf})
        for (Contour& k : l->m_Contours) {
            if ((k.m_nContourFlag & CONTOUR_PROFILE) && !IsClosedPiece(k))
                k.m_nContourFlag |= CONTOUR_UNCLOSED;
            if (!brim.empty() && LiesOnAnyOf(k, brim)) k.m_nContourFlag |= CONTOUR_BRIM;
        }
    return 0;
}
