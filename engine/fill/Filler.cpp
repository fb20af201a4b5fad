/*
 * Intersects a layer's closed contours with evenly spaced horizontal rows, and separately clips
 * open pattern lines to a region and joins what is left. The grid helpers build the rows, and the
 * crossing and sorting helpers fill them with ascending values that pair up as the ends of hatch
 * pieces. GenAllContours packs each crossing with its loop and point number, so FindHatchPath can
 * later walk the border from one row to the next, using up the rows as it goes. The plain scanline
 * variants keep X values alone and cannot be linked. GenFillPath uses no rows: it clips, cuts the
 * region's border at the line ends and joins lines greedily through those border pieces.
 */
#include "fill/Filler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "fill/CPatternFill.h"
#include "base/orvassert.h"

namespace {

using Pt = _Point2<long long>;

// Limits of the packed hatch value.
constexpr long long kMaxHatchX = (1LL << 23) - 1;
// The loop number occupies 16 bits of a hatch value, so the largest usable index is 65535.
constexpr std::size_t kMaxLoops = 65536;
// The point number occupies the low 24 bits. GenAllContours checks its estimate against this
// before it builds a loop.
constexpr std::size_t kMaxLoopPoints = (1u << 24) - 1;
// More rows than this come only from a spacing far below any path width.
constexpr long long kMaxRows = 16LL * 1024 * 1024;

// X sits in the top bits, so sorting packed values sorts by X first, then loop, then point.
// Multiplying instead of shifting keeps negative X well defined, and the lower fields are never
// negative, so the shift in HL_GetX rounds down to the same X: x = -1 with point 5 gives -2^40 +
// 5, which reads back as -1.
long long MakeHatchValue(long long x, std::size_t loop, std::size_t point) {
    const long long v = x * (1LL << 40) + (long long)(loop << 24) + (long long)point;
    ORV_ASSERT(HL_GetX(v) == x);
    ORV_ASSERT(HL_GetContourIdx(v) == loop);
    ORV_ASSERT(HL_GetPointIdx(v) == point);
    return v;
}

// Builds the empty rows of the grid shared by the scanline operations:
// rows on multiples of s from Y = 0, two spare rows below and above the
// layer's box. False (no rows) for an empty layer or an unusable spacing.
bool BuildRowGrid(const CLayer& layer, double spacing, HatchRows& rows, long long& s,
                  const char* func) {
    rows.clear();
    if (layer.m_Contours.empty()) return false;
    _BoundBox2 box;
    for (const Contour& c : layer.m_Contours) box.Add(c.RefreshBoundBox());
    if (box.IsEmpty()) return false;
    const double sd = spacing * 1000.0;
    // Written as negated comparisons so that a NaN spacing is refused too. The upper bound keeps
    // the conversion to an integer in range.
    if (!(sd >= 1.0) || !(sd < 9e15)) {
        std::printf("Filler::%s() Error: -1   The spacing must be at least one micrometre!\n", func);
        return false;
    }
    s = (long long)sd;
    // Division truncates towards zero, so on the negative side the quotient may already lie inside
    // the box; two spare rows still leave at least one beyond it. With s = 400 and Y from -1000 to
    // 1000 the quotients are -2 and 2, and the rows run from -1600 to 1600. AddPoints relies on an
    // empty row above the last crossing.
    const long long minN = box.min.y / s - 2;
    const long long maxN = box.max.y / s + 2;
    ORV_ASSERT(maxN > minN);
    if (maxN - minN + 1 > kMaxRows) {
        std::printf("Filler::%s() Error: -1   Too many rows for the spacing!\n", func);
        return false;
    }
    rows.resize(std::size_t(maxN - minN + 1));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k].first = (minN + (long long)k) * s;
        rows[k].second.reserve(6);
    }
    return true;
}

// Calls fn(row index, X) for every row that segment p0 -> p1 crosses
// (lower end included, upper end excluded), in the direction of travel.
template <class Fn>
void ForEachCrossing(const Pt& p0, const Pt& p1, const HatchRows& rows, long long s, Fn fn) {
    // A horizontal edge adds no crossing; its neighbours account for its ends. With the upper end
    // excluded, a vertex between two rising edges counts once, a peak not at all and a valley
    // twice, so a closed loop gives each row an even number of crossings.
    if (p0.y == p1.y || rows.empty()) return;
    const long long Y0 = rows.front().first;
    const long long lo = std::min(p0.y, p1.y), hi = std::max(p0.y, p1.y);
    const bool up = p1.y > p0.y;
    // Half a micrometre is taken off so that a start lying exactly on a row is handled by
    // direction. With s = 400 and p0.y 1600 above the first row, 1599.5 / 400 truncates to 3: a
    // falling edge starts at row 3, strictly below, and a rising one at row 4, which contains the
    // start.
    long long k = (long long)((double(p0.y - Y0) - 0.5) / double(s));
    if (up) ++k;
    const long long step = up ? 1 : -1;
    const long long n = (long long)rows.size();
    for (; k >= 0 && k < n; k += step) {
        const long long Y = rows[std::size_t(k)].first;
        if (!(Y >= lo && Y < hi)) break;
        const long long X = p0.x + (Y - p0.y) * (p1.x - p0.x) / (p1.y - p0.y);
        fn(std::size_t(k), X);
    }
}

// Sorts a row and drops every piece and gap no longer than minLen.
template <class GetX>
void SortAndDropShort(std::vector<long long>& v, long long minLen, GetX getX) {
    if (v.empty()) return;
    ORV_ASSERT(!(v.size() & 1));
    std::sort(v.begin(), v.end());
    std::size_t w = 0, r = 0;
    const std::size_t n = v.size();
    while (r < n) {
        // Values leave in neighbouring pairs, which keeps the row even whether the pair bounds a
        // piece or a gap. With minLen 50, the row 0, 30, 100, 500, 520, 900 loses the piece 0-30
        // and the gap 500-520 and ends as 100, 900. A minLen of 0 still removes coinciding values.
        if (r + 1 < n && getX(v[r + 1]) - getX(v[r]) <= minLen) {
            r += 2;
            continue;
        }
        v[w++] = v[r++];
    }
    v.resize(w);
}

// The first point must be repeated at the end, so that walking the neighbouring pairs covers the
// closing edge as well.
bool IsClosedLoop(const Contour& c) { return c.size() >= 3 && c.front() == c.back(); }

// Index of the first value with that X in a sorted row of hatch values.
int FindHatchX(const std::vector<long long>& v, long long x) {
    // With loop and point zero this is the smallest value that can carry X, so the lower bound
    // lands on the first crossing at x if there is one.
    const long long key = x * (1LL << 40);
    auto it = std::lower_bound(v.begin(), v.end(), key);
    if (it != v.end() && HL_GetX(*it) == x) return int(it - v.begin());
    return kHatchPathEnd;
}

}  // namespace

// Loops and rows are rebuilt together because the packed values index into m_Loops. Each loop is a
// copy of its contour with the crossings inserted between the vertices in travel order, which is
// what lets AddPoints follow the border from one crossing to the next.
int Filler::GenAllContours(const CLayer& layer, double spacing, double minLen) {
    m_Loops.clear();
    m_HatchLines.clear();
    long long s = 0;
    if (!BuildRowGrid(layer, spacing, m_HatchLines, s, "GenAllContours")) return -1;

    for (const Contour& c : layer.m_Contours) {
        if (!IsClosedLoop(c)) continue;
        // Contours outside the limits of the packed value are left out.
        const _BoundBox2& box = c.RefreshBoundBox();
        // Upper bound for the points of the loop: an edge of height h meets at most h / s + 1
        // rows. An edge 1000 high with s = 400 can meet three, for instance at 0, 400 and 800.
        std::size_t est = c.size();
        for (std::size_t i = 0; i + 1 < c.size(); ++i)
            est += std::size_t(std::llabs(c[i + 1].y - c[i].y) / s + 1);
        if (m_Loops.size() >= kMaxLoops || est > kMaxLoopPoints || box.min.x < -kMaxHatchX ||
            box.max.x > kMaxHatchX) {
            std::printf("Filler::GenAllContours() Error: -1   Contour beyond the hatch limits skipped!\n");
            continue;
        }
        // Counts accepted loops, not contours, so a skipped contour leaves no hole in the
        // numbering.
        const std::size_t loopIdx = m_Loops.size();
        m_Loops.emplace_back();
        std::vector<Pt>& L = m_Loops.back();
        L.reserve(c.size());
        L.push_back(c.front());
        for (std::size_t i = 0; i + 1 < c.size(); ++i) {
            const Pt& p0 = c[i];
            const Pt& p1 = c[i + 1];
            ForEachCrossing(p0, p1, m_HatchLines, s, [&](std::size_t k, long long X) {
                const long long Y = m_HatchLines[k].first;
                // The size is read before the crossing is appended, so the packed point number is
                // the place the crossing takes in L.
                m_HatchLines[k].second.push_back(MakeHatchValue(X, loopIdx, L.size()));
                L.emplace_back(X, Y);
            });
            L.push_back(p1);
        }
    }
    // Converts to micrometres and clamps to the int range; a negative or NaN length becomes 0.
    const double m = minLen * 1000.0;
    Sort_RemoveShortLine(m > 0 ? (m < 2147483647.0 ? int(m) : INT_MAX) : 0);
    return 0;
}

// Must run before linking or pairing: only in a sorted row are the values at an even index and the
// one after it the two ends of a piece.
void Filler::Sort_RemoveShortLine(int minLen) {
    for (HatchRow& row : m_HatchLines)
        SortAndDropShort(row.second, minLen, [](long long v) { return HL_GetX(v); });
}

// Each path starts at the right end of the last piece in the lowest row that still has one, and
// climbs until AddPoints finds no continuation. The row r is tried again for the next path, since
// a path may leave pieces behind in it. Paths never go down, so rows below r stay empty.
void Filler::FindHatchPath(CLayer& out) {
    std::size_t r = 0;
    while (true) {
        while (r < m_HatchLines.size() && m_HatchLines[r].second.empty()) ++r;
        if (r == m_HatchLines.size()) break;
        const std::size_t pathIdx = out.m_Contours.size();
        out.m_Contours.emplace_back();
        out.m_Contours[pathIdx].m_nContourFlag = CONTOUR_HATCH;
        std::size_t cur = r;
        int idx = int(m_HatchLines[r].second.size()) - 1;
        while (idx != kHatchPathEnd) idx = AddPoints(cur, idx, out.m_Contours[pathIdx]);
    }
}

// Writes the piece entered at idx, removes it from the row and then follows the border from its
// far end. Passing vertices go into the path, so the link keeps to the contour.
int Filler::AddPoints(std::size_t& row, int idx, Contour& path) {
    ORV_ASSERT(row < m_HatchLines.size());
    std::vector<long long>& vals = m_HatchLines[row].second;
    const long long curY = m_HatchLines[row].first;
    ORV_ASSERT(!(vals.size() & 1) && idx >= 0 && std::size_t(idx) < vals.size());
    // Pieces are the pairs 0-1, 2-3 and so on: an odd index has its partner before it, an even one
    // after it.
    const int partner = (idx & 1) ? idx - 1 : idx + 1;
    const long long v = vals[std::size_t(idx)], pv = vals[std::size_t(partner)];
    path.emplace_back(HL_GetX(v), curY);
    // Both ends go at once, so the remaining indices still pair up. The values were copied
    // beforehand because the erase shifts the row.
    vals.erase(vals.begin() + std::min(idx, partner), vals.begin() + std::min(idx, partner) + 2);
    path.emplace_back(HL_GetX(pv), curY);

    const std::size_t next = row + 1;
    ORV_ASSERT(next < m_HatchLines.size());
    const long long nextY = m_HatchLines[next].first;
    const std::vector<Pt>& L = m_Loops[HL_GetContourIdx(pv)];
    const std::size_t pos = HL_GetPointIdx(pv);
    ORV_ASSERT(pos < L.size() && L[pos] == path.back() && "p == c.back()");
    const std::size_t n = L.size();
    if (n <= 2) return kHatchPathEnd;

    // Point 0 and point n - 1 are the same place, so wrapping skips the duplicate: with n = 5, the
    // step after 4 is 1 and the step before 0 is 3.
    auto after = [n](std::size_t i) { return i + 1 < n ? i + 1 : 1; };
    auto before = [n](std::size_t i) { return i > 0 ? i - 1 : n - 2; };
    // Picks the walking direction whose neighbour lies higher, because the path is to reach the
    // next row.
    const bool forward = L[after(pos)].y > L[before(pos)].y;
    const std::size_t walkStart = path.size();
    std::size_t i = pos;
    for (std::size_t visited = 0; visited < n - 2; ++visited) {
        i = forward ? after(i) : before(i);
        const Pt& P = L[i];
        // A border point on the next row counts only if its crossing is still stored. One already
        // used, or dropped as too short, is passed like an ordinary vertex.
        if (P.y == nextY) {
            const int k = FindHatchX(m_HatchLines[next].second, P.x);
            if (k != kHatchPathEnd) {
                row = next;
                return k;
            }
        }
        // The border may come back to the same row, as over a low peak between two pieces. The
        // path then goes on in this row and row is left unchanged.
        if (P.y == curY) {
            const int k = FindHatchX(vals, P.x);
            if (k != kHatchPathEnd) return k;
        }
        if (P.y > nextY || P.y < curY) break;
        path.push_back(P);
    }
    // Without a continuation the walked border is not kept beyond its first point, so the path
    // does not end in a long run along the contour.
    if (path.size() > walkStart + 1) path.resize(walkStart + 1);
    return kHatchPathEnd;
}

void Filler::FindMaxXCoutour(CLayer& out, double x) {
    out.m_Contours.emplace_back();
    Contour& c = out.m_Contours.back();
    c.m_nContourFlag = CONTOUR_PROFILE;
    const double xd = x * 1000.0;
    // Conversion of an out-of-range or NaN value to an integer is undefined, so such an x falls
    // back to 0.
    const long long xe = (xd > -9e18 && xd < 9e18) ? (long long)xd : 0;
    c.reserve(m_HatchLines.size());
    for (const HatchRow& row : m_HatchLines)
        c.emplace_back(row.second.empty() ? xe : HL_GetX(row.second.back()), row.first);
}

// Stores bare X values without loop information, so the rows can be paired but not followed along
// the border. When no grid can be built the object is returned with no rows.
Filler& Filler::FillLayer_Quick(const CLayer& layer, double spacing, double minLen) {
    m_ScanLines.clear();
    long long s = 0;
    if (!BuildRowGrid(layer, spacing, m_ScanLines, s, "FillLayer_Quick")) return *this;
    for (const Contour& c : layer.m_Contours) {
        if (!IsClosedLoop(c)) continue;
        for (std::size_t i = 0; i + 1 < c.size(); ++i)
            ForEachCrossing(c[i], c[i + 1], m_ScanLines, s,
                            [&](std::size_t k, long long X) { m_ScanLines[k].second.push_back(X); });
    }
    const double m = minLen * 1000.0;
    const long long minL = m > 0 ? (m < 9e18 ? (long long)m : LLONG_MAX) : 0;
    for (HatchRow& row : m_ScanLines)
        SortAndDropShort(row.second, minL, [](long long v) { return v; });
    return *this;
}

// Sweeps upwards over edges sorted by their lower end and keeps a list of those that span the
// current row, so an edge is not examined again once the row has passed it.
int Filler::FillLayer(const CLayer& layer, double spacing, double minLen) {
    m_ScanLines.clear();
    m_Edges.clear();
    m_EdgeOrder.clear();
    _BoundBox2 box;
    for (const Contour& c : layer.m_Contours) box.Add(c.RefreshBoundBox());
    const double sd = spacing * 1000.0;
    if (box.IsEmpty() || box.max.y - box.min.y <= 0 || !(sd >= 1.0) || !(sd < 9e15)) return -1;
    const long long s = (long long)sd;
    if ((box.max.y - box.min.y) / s + 2 > kMaxRows) return -1;
    for (const Contour& c : layer.m_Contours) {
        if (!IsClosedLoop(c)) continue;
        for (std::size_t i = 0; i + 1 < c.size(); ++i) {
            const long long e = (long long)m_Edges.size();
            m_Edges.emplace_back(c[i], c[i + 1]);
            const long long lowY = std::min(c[i].y, c[i + 1].y);
            // The lower Y goes into the high half and the edge number into the low half, so one
            // integer sort orders by Y and still identifies the edge. The unsigned shift keeps a
            // negative Y well defined.
            m_EdgeOrder.push_back((long long)((unsigned long long)lowY << 32) + e);
        }
    }
    std::sort(m_EdgeOrder.begin(), m_EdgeOrder.end());
    const double m = minLen * 1000.0;
    const long long minL = m > 0 ? (m < 9e18 ? (long long)m : LLONG_MAX) : 0;

    std::vector<std::size_t> active;
    std::size_t nextEdge = 0;
    // The remainder takes the sign of min.y, so the start is the multiple of s towards zero: 1000
    // gives 800 and -1000 gives -800 for s = 400.
    for (long long Y = box.min.y - box.min.y % s; Y <= box.max.y; Y += s) {
        // Drop the edges whose upper end the row has reached, then add those
        // starting at or below it.
        std::size_t w = 0;
        for (std::size_t a : active)
            if (std::max(m_Edges[a].first.y, m_Edges[a].second.y) > Y) active[w++] = a;
        active.resize(w);
        for (; nextEdge < m_EdgeOrder.size(); ++nextEdge) {
            const std::size_t e = std::size_t(m_EdgeOrder[nextEdge] & 0xFFFFFFFFLL);
            const Pt& a = m_Edges[e].first;
            const Pt& b = m_Edges[e].second;
            if (std::min(a.y, b.y) > Y) break;
            // Edges that end at or below the row are passed over for good. This covers horizontal
            // edges, so the division by the height below never meets zero.
            if (std::max(a.y, b.y) > Y) active.push_back(e);
        }
        m_ScanLines.emplace_back(Y, std::vector<long long>());
        std::vector<long long>& xs = m_ScanLines.back().second;
        xs.reserve(active.size());
        for (std::size_t e : active) {
            const Pt& p0 = m_Edges[e].first;
            const Pt& p1 = m_Edges[e].second;
            xs.push_back(p0.x + (Y - p0.y) * (p1.x - p0.x) / (p1.y - p0.y));
        }
        SortAndDropShort(xs, minL, [](long long v) { return v; });
    }
    return 0;
}

// Reads the rows without using them up. FindHatchPath empties them, so this has to come first if
// both are wanted.
void Filler::FindHatchLine(CLayer& out) const {
    for (const HatchRow& row : m_HatchLines) {
        ORV_ASSERT(!(row.second.size() & 1));
        for (std::size_t i = 0; i + 1 < row.second.size(); i += 2) {
            out.m_Contours.emplace_back();
            Contour& c = out.m_Contours.back();
            c.m_nContourFlag = CONTOUR_HATCH;
            c.emplace_back(HL_GetX(row.second[i]), row.first);
            c.emplace_back(HL_GetX(row.second[i + 1]), row.first);
        }
    }
}

int Filler::FindConnectHatch(std::size_t row, long long x) const {
    if (row >= m_HatchLines.size()) return kHatchPathEnd;
    return FindHatchX(m_HatchLines[row].second, x);
}

void Filler::VerifyContours() const {
    for (const HatchRow& hls : m_HatchLines) ORV_ASSERT(!(hls.second.size() & 1));
}

// ---- pattern lines -----------------------------------------------------

void Filler::GenFillPath(CLayer& out, const CLayer& region, CLayer& pattern, bool bLink) {
    // Marks the lines as open for the clip. The flag stays set on the caller's pattern afterwards.
    for (Contour& c : pattern.m_Contours) c.m_nContourFlag |= CONTOUR_CLIP_OPEN;
    CLayer clipped;
    clipped.Clip(pattern, region, ClipperLib::ctIntersection, ClipperLib::pftPositive);
    if (!bLink) {
        out = std::move(clipped);
        return;
    }
    // The ends of the clipped lines become the cutting points for the region's contours; the
    // pieces between them serve as links.
    std::vector<Pt> ends;
    ends.reserve(2 * clipped.m_Contours.size());
    for (const Contour& c : clipped.m_Contours) {
        if (c.empty()) continue;
        ends.push_back(c.front());
        ends.push_back(c.back());
    }
    CLayer links;
    region.SplitByPoint(ends, links);
    LinkHatchPieces(clipped.m_Contours, links.m_Contours, out);
}

void Filler::GenFillPath(CLayer& out, const CLayer& region, CPatternFill& pattern, bool bLink) {
    // The pattern holder has no height of its own: its lines go through a
    // layer of height 0 and come back afterwards.
    CLayer holder;
    holder.m_Contours.swap(pattern.m_Contours);
    GenFillPath(out, region, holder, bLink);
    pattern.m_Contours.swap(holder.m_Contours);
}

namespace {

// End points of pieces kept in cells of 100 um, so that every point within
// 100 um of a query lies in the 3 x 3 cells around it. Entries name the
// piece by its rank in list order; used pieces are dropped lazily.
class CEndGrid {
public:
    static constexpr long long kCell = 100;
    // Squared distance, compared strictly: points exactly 100 um apart do not match.
    static constexpr double kReach2 = 10000.0;

    // An entry is twice the rank, plus one for the last point. The used flags are held by
    // reference, so a piece marked by LinkHatchPieces vanishes from later queries. Both vectors
    // must outlive the grid.
    CEndGrid(const std::vector<const Contour*>& pieces, std::vector<char>& used)
        : m_Pieces(pieces), m_Used(used) {
        m_Cells.reserve(pieces.size() * 2);
        for (std::size_t r = 0; r < pieces.size(); ++r) {
            m_Cells[Key(pieces[r]->front())].push_back(r * 2);
            m_Cells[Key(pieces[r]->back())].push_back(r * 2 + 1);
        }
    }

    // The first unused piece in list order with its first point (forwards)
    // or else its last point (backwards) within reach of p; false if none.
    bool Find(const Pt& p, std::size_t& rank, bool& forwards) {
        std::size_t best = SIZE_MAX;
        const long long cx = Floor(p.x), cy = Floor(p.y);
        for (long long dx = -1; dx <= 1; ++dx) {
            for (long long dy = -1; dy <= 1; ++dy) {
                auto it = m_Cells.find(CellKey(cx + dx, cy + dy));
                if (it == m_Cells.end()) continue;
                std::vector<std::size_t>& cell = it->second;
                std::size_t w = 0;
                for (std::size_t e : cell) {
                    const std::size_t r = e / 2;
                    if (m_Used[r]) continue;
                    cell[w++] = e;
                    // The lowest entry wins, not the nearest point. If the best so far is entry 7,
                    // the back of piece 3, only pieces up to rank 3 can improve on it, including
                    // entry 6, the front of that same piece.
                    if (r > best / 2 || (r == best / 2 && (best & 1) == 0)) continue;
                    const Contour& c = *m_Pieces[r];
                    const Pt& q = (e & 1) ? c.back() : c.front();
                    if ((q - p).Length2() < kReach2) best = e;
                }
                cell.resize(w);
            }
        }
        if (best == SIZE_MAX) return false;
        rank = best / 2;
        forwards = (best & 1) == 0;
        return true;
    }

private:
    static long long Floor(long long v) {
        // Rounds down for negative values too, so cells have equal width on both sides of zero: -1
        // and -100 fall in cell -1, and -101 in cell -2.
        return v >= 0 ? v / kCell : -((-v + kCell - 1) / kCell);
    }
    static unsigned long long CellKey(long long cx, long long cy) {
        return ((unsigned long long)cx << 32) ^ (unsigned long long)(cy & 0xFFFFFFFFLL);
    }
    static unsigned long long Key(const Pt& p) { return CellKey(Floor(p.x), Floor(p.y)); }

    const std::vector<const Contour*>& m_Pieces;
    std::vector<char>& m_Used;
    std::unordered_map<unsigned long long, std::vector<std::size_t>> m_Cells;
};

// Non-empty pieces in list order: by (lower Y of the two ends) * 2^32 +
// index, compared unsigned.
std::vector<const Contour*> ListOrder(const std::vector<Contour>& pieces) {
    std::vector<std::pair<unsigned long long, std::size_t>> keys;
    keys.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].empty()) continue;
        // As the keys compare unsigned, pieces with a negative lower Y come after those at zero or
        // above. Equal heights keep their input order through the index.
        const long long lowY = std::min(pieces[i].front().y, pieces[i].back().y);
        keys.emplace_back(((unsigned long long)lowY << 32) + (unsigned long long)i, i);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<const Contour*> out;
    out.reserve(keys.size());
    // The list points into the caller's vector, which must not change while the list is in use.
    for (const auto& k : keys) out.push_back(&pieces[k.second]);
    return out;
}

void AppendPoints(Contour& path, const Contour& piece, bool forwards) {
    if (forwards)
        path.insert(path.end(), piece.begin(), piece.end());
    else
        path.insert(path.end(), piece.rbegin(), piece.rend());
}

}  // namespace

// Greedy joining: each path starts from the first unused hatch and alternates link and hatch until
// no link at its end leads to another hatch. A hatch (0,400)-(1000,400) reached by a link ending
// at (1000,400) matches with its last point and is appended backwards.
void LinkHatchPieces(const std::vector<Contour>& hatchPieces, const std::vector<Contour>& linkPieces,
                     CLayer& out) {
    const std::vector<const Contour*> hatches = ListOrder(hatchPieces);
    const std::vector<const Contour*> links = ListOrder(linkPieces);
    std::vector<char> hatchUsed(hatches.size(), 0), linkUsed(links.size(), 0);
    CEndGrid hatchGrid(hatches, hatchUsed), linkGrid(links, linkUsed);

    std::size_t first = 0;
    while (true) {
        while (first < hatches.size() && hatchUsed[first]) ++first;
        if (first == hatches.size()) break;
        hatchUsed[first] = 1;
        const std::size_t pathIdx = out.m_Contours.size();
        out.m_Contours.emplace_back();
        Contour& path = out.m_Contours[pathIdx];
        AppendPoints(path, *hatches[first], true);
        while (true) {
            const Pt E = path.back();
            std::size_t li, hi;
            bool lFwd, hFwd;
            if (!linkGrid.Find(E, li, lFwd)) break;
            // The link is used up before its far end is checked. One that reaches no free hatch is
            // thus dropped and the next link at E is tried, which also guarantees that the loop
            // ends.
            linkUsed[li] = 1;
            const Contour& link = *links[li];
            const Pt far = lFwd ? link.back() : link.front();
            if (!hatchGrid.Find(far, hi, hFwd)) continue;
            AppendPoints(path, link, lFwd);
            hatchUsed[hi] = 1;
            AppendPoints(path, *hatches[hi], hFwd);
        }
    }
}

// Searches from the top of a stack sorted by rising height. The layers passed on the way must lie
// above the height, so a height between two layers trips the assertion, and -1 is left for a
// height below the stack or an empty stack.
int GetLayerIdxAtHeight(const CLayers& layers, double height) {
    for (std::size_t i = layers.size(); i-- > 0;) {
        const CLayer& l = layers[i];
        if (std::fabs(l.m_dHeight - height) < 1e-5) return int(i);
        ORV_ASSERT(l.m_dHeight > height);
    }
    return -1;
}
