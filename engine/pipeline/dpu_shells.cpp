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
#include "pipeline/layers/unprinted.h"
#include "slice/centre_lines.h"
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

// The least width of a wall that "Thin Wall" prints a line along, as a
// share of the line's width: thinner ones are named as lost.
constexpr double kThinWallMin = 0.15;

// How much wider than a line (mm) a wall of "Thin Wall" may be and still
// print as one line along its middle rather than as a loop: below a line
// and a half, one line lays nearer the wall's own material than a loop of
// two lines less than half a line apart. At least 4c, the least gap that
// keeps a loop from collapsing onto itself.
double FlatSlack(double w, double c)
{
    return std::max(4 * c, 0.45 * w);
}

ClipperLib::Path ToPath(const Contour& c)
{
    ClipperLib::Path p;
    p.reserve(c.size());
    for (const auto& q : c) p.emplace_back(q.x, q.y);
    if (p.size() >= 2 && p.front() == p.back()) p.pop_back();
    return p;
}

Contour ToContour(const ClipperLib::Path& p, bool close)
{
    Contour c;
    c.reserve(p.size() + 1);
    for (const auto& q : p) c.emplace_back(q.X, q.Y);
    if (close && !c.empty() && !(c.front() == c.back())) c.push_back(c.front());
    return c;
}

// The pieces (an outline and its holes) of the first offset first of a
// region that "Thin Wall" prints as loops. Left out are flat pieces, whose
// loop would lay the line twice where it lies once: their sides lie closer
// than slack mm (the line along their middle reaches the region's edge,
// give or take slack); and small ones that no further shell fills, whose
// loop is shorter than four lines' widths (a pin up to almost two lines
// square: the planning ends a loop short of its start, so such a loop lays
// a dab): a line along the middle of their part of the region prints them
// instead. w is the line's width (mm).
CLayer LoopsThatPrint(const CLayer& first, double w, double slack)
{
    ClipperLib::PolyTree tree;
    try {
        ClipperLib::Clipper clip;
        for (const Contour& k : first.m_Contours)
            if (k.size() >= 3) clip.AddPath(ToPath(k), ClipperLib::ptSubject, true);
        clip.Execute(ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    } catch (const std::exception&) {
        return first;
    }
    CLayer out;
    out.m_dHeight = first.m_dHeight;
    bool left = false;
    std::vector<const ClipperLib::PolyNode*> todo(tree.Childs.begin(), tree.Childs.end());
    while (!todo.empty()) {
        const ClipperLib::PolyNode* piece = todo.back();
        todo.pop_back();
        double area = ClipperLib::Area(piece->Contour), len = 0.0;
        std::vector<const ClipperLib::Path*> rings{&piece->Contour};
        for (const ClipperLib::PolyNode* h : piece->Childs) {
            area += ClipperLib::Area(h->Contour);
            rings.push_back(&h->Contour);
            todo.insert(todo.end(), h->Childs.begin(), h->Childs.end());
        }
        for (const ClipperLib::Path* r : rings)
            for (size_t i = 0; i < r->size(); ++i) {
                const auto& p = (*r)[i];
                const auto& q = (*r)[(i + 1) % r->size()];
                len += std::hypot(double(q.X - p.X), double(q.Y - p.Y));
            }
        area = std::fabs(area) * 1e-6;
        len *= 1e-3;
        if (!(len > 0)) continue;
        const bool flat = 2 * area / len < slack;
        const bool small = area < len * w / 4 && len < 4 * w;
        if (flat || small) {
            left = true;
            continue;
        }
        for (const ClipperLib::Path* r : rings) out.m_Contours.push_back(ToContour(*r, true));
    }
    // Where every piece prints, its loops are the first offset as it is.
    return left ? out : first;
}

// The lines "Thin Wall" prints along the middle of the parts of region that
// the loops do not reach (they reach reach mm from their line): walls,
// fins and pins narrower than about a line and a half, at least
// kThinWallMin lines wide.
std::vector<Contour> ThinWallLines(const CLayer& region, const CLayer& loops, double w, double reach, double c)
{
    CLayer reached, thin;
    if (!loops.m_Contours.empty()) loops.Offset(reached, reach, true, c, kNoShrink);
    thin.Clip(region, reached, ctDifference, pftPositive);
    ClipperLib::Paths parts;
    for (const Contour& k : thin.m_Contours)
        if (k.size() >= 3) parts.push_back(ToPath(k));
    std::vector<Contour> out;
    for (centrelines::Line& l : centrelines::CentreLines(parts, kThinWallMin * w * 1000)) {
        // A loop runs counter-clockwise, as an outline's shell does: it
        // prints as the outer wall, not as a hole's.
        if (l.closed && !ClipperLib::Orientation(l.points)) std::reverse(l.points.begin(), l.points.end());
        out.push_back(ToContour(l.points, l.closed));
    }
    return out;
}

// Offsets the region R inwards shell by shell, appending each shell to out.
// With thin walls the first shell prints as loops only where a loop lays
// the line once, and lines along the middle of what the loops leave out
// print the rest; the loops are kept in first when given.
// R ends as the region inside the last shell's centre line. With from set,
// the region is read from there instead (R is then only written), which
// saves a copy of a region that is kept as it is.
LastShell MakeShells(CLayer& R, const ShellRule& rule, double c, CLayer& out, CLayer* from = nullptr,
                     CLayer* first = nullptr)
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
            CLayer region;
            if (rule.bThinWall) region = from ? *from : R;
            if (from) from->Offset(R, d, true, t, rule.shrink0);
            else R.Offset(R, d, true, t, rule.shrink0);
            last.nFirstBegin = out.m_Contours.size();
            if (!rule.bThinWall) {
                MarkContours(R, rule.nID0, rule.nFlag0);
                out.MergeLayer(R, -1);
            } else {
                const double reach = std::max(w - rule.dTolerance, 0.0) / 2;
                CLayer loops = LoopsThatPrint(R, w, FlatSlack(w, c));
                MarkContours(loops, rule.nID0, rule.nFlag0);
                out.MergeLayer(loops, -1);
                for (Contour& k : ThinWallLines(region, loops, w, reach + 2 * c, c)) {
                    k.m_nContourID = rule.nID0;
                    k.m_nContourFlag = rule.nFlag0 | (IsClosedPiece(k) ? 0 : CONTOUR_UNCLOSED);
                    out.m_Contours.push_back(std::move(k));
                }
                if (first) *first = std::move(loops);
            }
            last.nFirstEnd = out.m_Contours.size();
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
// specks at sharp corners are left. The outlines of the parts counted go to
// keep.
double UnreachedParts(const CLayer& region, const std::vector<Contour>& shell, size_t begin, size_t end,
                      double reach, const ClipperLib::Paths* more = nullptr, ClipperLib::Paths* keep = nullptr)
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
        if (a < unprinted::kSpeckArea) continue;
        sum += a;
        if (keep) keep->push_back(outer->Contour);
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

// The boxes of a layer's outlines in a grid of cells about as many as they
// are, for the outlines whose box holds a point: a box over more than a
// quarter of the cells is looked at for every point instead.
class BoxGrid {
public:
    explicit BoxGrid(const std::vector<_BoundBox2>& boxes)
    {
        if (boxes.empty()) return;
        _BoundBox2 all = boxes.front();
        for (const _BoundBox2& b : boxes) {
            all.min.x = std::min(all.min.x, b.min.x);
            all.min.y = std::min(all.min.y, b.min.y);
            all.max.x = std::max(all.max.x, b.max.x);
            all.max.y = std::max(all.max.y, b.max.y);
        }
        m_Min = all.min;
        m_Side = static_cast<long long>(std::ceil(std::sqrt(double(boxes.size()))));
        m_Cell.x = std::max(1LL, (all.max.x - all.min.x) / m_Side + 1);
        m_Cell.y = std::max(1LL, (all.max.y - all.min.y) / m_Side + 1);
        const size_t cells = size_t(m_Side * m_Side);
        m_Start.assign(cells + 1, 0);
        auto span = [&](const _BoundBox2& b, long long& x0, long long& x1, long long& y0, long long& y1) {
            x0 = (b.min.x - m_Min.x) / m_Cell.x;
            x1 = std::min(m_Side - 1, (b.max.x - m_Min.x) / m_Cell.x);
            y0 = (b.min.y - m_Min.y) / m_Cell.y;
            y1 = std::min(m_Side - 1, (b.max.y - m_Min.y) / m_Cell.y);
            return (x1 - x0 + 1) * (y1 - y0 + 1) * 4 > m_Side * m_Side;
        };
        long long x0, x1, y0, y1;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (span(boxes[i], x0, x1, y0, y1)) continue;
            for (long long y = y0; y <= y1; ++y)
                for (long long x = x0; x <= x1; ++x) ++m_Start[size_t(y * m_Side + x) + 1];
        }
        for (size_t k = 0; k < cells; ++k) m_Start[k + 1] += m_Start[k];
        m_Items.resize(m_Start[cells]);
        std::vector<size_t> fill(m_Start.begin(), m_Start.end() - 1);
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (span(boxes[i], x0, x1, y0, y1)) {
                m_Big.push_back(i);
                continue;
            }
            for (long long y = y0; y <= y1; ++y)
                for (long long x = x0; x <= x1; ++x) m_Items[fill[size_t(y * m_Side + x)]++] = i;
        }
    }

    // Calls f with the index of every box that holds p (and maybe others).
    template <class F>
    void ForEachAt(const Contour::Point& p, F f) const
    {
        for (const size_t i : m_Big) f(i);
        if (m_Side == 0) return;
        const long long x = (p.x - m_Min.x) / m_Cell.x, y = (p.y - m_Min.y) / m_Cell.y;
        if (p.x < m_Min.x || p.y < m_Min.y || x >= m_Side || y >= m_Side) return;
        const size_t k = size_t(y * m_Side + x);
        for (size_t j = m_Start[k]; j < m_Start[k + 1]; ++j) f(m_Items[j]);
    }

private:
    Contour::Point m_Min{0, 0}, m_Cell{1, 1};
    long long m_Side = 0;
    std::vector<size_t> m_Start, m_Items, m_Big;
};

_BoundBox2 BoxOf(const Contour& k)
{
    _BoundBox2 box;
    box.min.x = box.max.x = k[0].x;
    box.min.y = box.max.y = k[0].y;
    for (const auto& p : k) {
        box.min.x = std::min(box.min.x, p.x);
        box.max.x = std::max(box.max.x, p.x);
        box.min.y = std::min(box.min.y, p.y);
        box.max.y = std::max(box.max.y, p.y);
    }
    return box;
}

// The outlines of the pieces counted go to keep.
Apart PiecesApart(const CLayer& region, const std::vector<Contour>& shell, size_t begin, size_t end,
                  ClipperLib::Paths* keep = nullptr)
{
    Apart out;
    struct Outline {
        const Contour* c;
        double area;   // um^2, signed: outlines positive, holes negative
        double piece;  // an outline's area less its holes'
        bool reached;
    };
    std::vector<Outline> o;
    std::vector<_BoundBox2> boxes;
    std::vector<size_t> outerIdx;  // of o, the outlines (not holes)
    std::vector<_BoundBox2> outerBoxes;
    for (const Contour& k : region.m_Contours) {
        if (k.size() < 3) continue;
        Outline e{&k, GrowthOf(k, 0.0).area, 0.0, false};
        e.piece = e.area;
        boxes.push_back(BoxOf(k));
        if (e.area > 0) {
            outerIdx.push_back(o.size());
            outerBoxes.push_back(boxes.back());
        }
        o.push_back(e);
    }
    const size_t outlines = outerIdx.size();
    if (outlines == 0) return out;
    const BoxGrid outers(outerBoxes);
    // The innermost outline (not a hole) around p, other than skip; of
    // outlines of one area the first.
    auto around = [&](const Contour::Point& p, size_t skip) {
        size_t best = SIZE_MAX;
        outers.ForEachAt(p, [&](size_t j) {
            const size_t i = outerIdx[j];
            if (i == skip) return;
            if (best != SIZE_MAX && (o[i].area > o[best].area || (o[i].area == o[best].area && i > best))) return;
            if (Inside(*o[i].c, boxes[i], p)) best = i;
        });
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
    if (reached < outlines) {
        // A shell moved outwards (by the shell tolerance) lies around its
        // piece.
        std::vector<size_t> closed;
        std::vector<_BoundBox2> closedBoxes;
        for (size_t k = begin; k < end && k < shell.size(); ++k)
            if (IsClosedPiece(shell[k])) {
                closed.push_back(k);
                closedBoxes.push_back(BoxOf(shell[k]));
            }
        const BoxGrid shells(closedBoxes);
        for (Outline& e : o) {
            if (e.area <= 0 || e.reached) continue;
            shells.ForEachAt(e.c->front(), [&](size_t j) {
                if (!e.reached) e.reached = Inside(shell[closed[j]], closedBoxes[j], e.c->front());
            });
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
        if (keep) keep->push_back(ToPath(*e.c));
    }
    return out;
}

// What a layer's shells leave out (DPU::m_UnprintedArea and
// m_UnprintedApart).
struct Loss {
    double area = 0.0;
    bool apart = false;
};

// What "Thin Wall" leaves out: the area in mm^2 of the parts of region of
// unprinted::kSpeckArea and more that lie farther than reach (mm) from both
// its loops (the part of the region's first offset that prints as loops,
// whose inside the further shells fill) and farther than lineReach from its
// lines paths[begin, end), and no farther past the ends of an open one (a
// short line lays little), plus the pieces apart without a path of
// unprinted::kNoiseArea and more; the outlines of what is counted go to
// keep.
Loss UnreachedByPaths(const CLayer& region, const CLayer& loops, const std::vector<Contour>& paths, size_t begin,
                      size_t end, double reach, double lineReach, ClipperLib::Paths* keep)
{
    Loss out;
    const Apart apart = PiecesApart(region, paths, begin, end, keep);
    out.apart = apart.any;
    ClipperLib::Paths bands;
    try {
        ClipperLib::ClipperOffset grow(2.0, 1000 * lineReach * (1 - std::cos(3.14159265358979323846 / 18)));
        ClipperLib::Path path;
        for (size_t k = begin; k < end && k < paths.size(); ++k) {
            if (IsClosedPiece(paths[k])) continue;  // one of the loops
            path.clear();
            for (const auto& p : paths[k]) path.emplace_back(p.x, p.y);
            if (path.size() < 2) continue;
            grow.AddPath(path, ClipperLib::jtRound, ClipperLib::etOpenButt);
        }
        for (size_t k = begin; k < end && k < paths.size(); ++k) {
            // Closed lines along the middle of rings.
            if (!IsClosedPiece(paths[k])) continue;
            path = ToPath(paths[k]);
            grow.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedLine);
        }
        grow.Execute(bands, 1000 * lineReach);
    } catch (const std::exception&) {
        return out;
    }
    out.area = UnreachedParts(region, loops.m_Contours, 0, loops.m_Contours.size(), reach, &bands, keep) + apart.small;
    return out;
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
// more, the shell leaves no slivers along the outline. The outlines of what
// is counted go to keep.
Loss UnreachedArea(const CLayer& region, const std::vector<Contour>& shell, size_t begin, size_t end, double d,
                   double c, ClipperLib::Paths* keep)
{
    const Apart apart = PiecesApart(region, shell, begin, end, keep);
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
    out.area = UnreachedParts(region, shell, begin, end, d + 2 * c, nullptr, keep) + apart.small;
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
    const LastShell last = MakeShells(R, rule, c, shells, rule.nCount > 0 ? region : nullptr,
                                      measure && rule.bThinWall ? &first : nullptr);
    if (rule.nCount <= 0 && region) R = pre;
    if (measure) {
        const CLayer& measured = region ? *region : kept;
        const double reach = std::max(dWidth0 - dTolerance, 0.0) / 2;
        ClipperLib::Paths* parts = n < m_UnprintedParts.size() ? &m_UnprintedParts[n] : nullptr;
        if (parts) parts->clear();
        // With thin walls, against the loops and lines that print. A line
        // along the middle of a wall up to a line and a half wide lays that
        // wall: what it leaves along the sides is the wall printed a little
        // narrower, not a part that prints nothing.
        const double lineReach = reach + FlatSlack(dWidth0, c) / 2 + 2 * c;
        const Loss loss = rule.bThinWall ? UnreachedByPaths(measured, first, shells.m_Contours, last.nFirstBegin,
                                                            last.nFirstEnd, reach + 2 * c, lineReach, parts)
                                         : UnreachedArea(measured, shells.m_Contours, last.nFirstBegin,
                                                         last.nFirstEnd, reach, c, parts);
        m_UnprintedArea[n] = loss.area;
        m_UnprintedApart[n] = loss.apart ? 1 : 0;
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
        const LastShell last = MakeShells(S, rule, c, shells);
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
