// Raft zig-zag lines: scanline cutting, boundary connectors and chaining.
#include "toolpath/CreateRaft.h"

#include <cstdlib>
#include <unordered_map>

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::IntRect;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// More scanlines than this are refused (nothing is drawn): a spacing that
// small for the region comes from broken parameters, not from a real raft.
constexpr int64_t kMaxScanlines = int64_t(1) << 24;

// Rounds up for either sign of a; s must be positive. With s = 10, 25 gives 34 / 10 = 3 and -25
// gives -(25 / 10) = -2.
inline int64_t CeilDiv(int64_t a, int64_t s) { return a >= 0 ? (a + s - 1) / s : -((-a) / s); }

struct PointHash {
    // Equal points must hash equally for the endpoint lookup to work; a collision only costs an
    // extra comparison, since the map still compares the points themselves.
    size_t operator()(const IntPoint& p) const
    {
        uint64_t h = uint64_t(p.X) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(p.Y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

}  // namespace

void AddLine(const IntPoint& a, const IntPoint& b, Paths& out)
{
    Path seg(2);
    seg[0] = a;
    seg[1] = b;
    out.push_back(std::move(seg));
}

int Compare_int64_t(const void* a, const void* b)
{
    const int64_t x = *static_cast<const int64_t*>(a);
    const int64_t y = *static_cast<const int64_t*>(b);
    // Comparing instead of subtracting avoids overflow and the loss of high bits when a 64-bit
    // difference is returned as int.
    return x < y ? -1 : (x == y ? 0 : 1);
}

void CCreateRaft::AddZigZagX(const Paths& polys, const IntRect& bounds, int minLength, int spacing, bool connect,
                             Paths& out)
{
    AddZigZag(polys, bounds.left, bounds.right, minLength, spacing, connect, true, out);
}

void CCreateRaft::AddZigZagY(const Paths& polys, const IntRect& bounds, int minLength, int spacing, bool connect,
                             Paths& out)
{
    // Clipper's IntRect keeps the smaller Y in top, so top is the low end of the scanline range.
    AddZigZag(polys, bounds.top, bounds.bottom, minLength, spacing, connect, false, out);
}

// alongX: scanlines of constant X (coordinate a = X, b = Y); otherwise the
// roles are exchanged.
void CCreateRaft::AddZigZag(const Paths& polys, int64_t lo, int64_t hi, int minLength, int spacing, bool connect,
                            bool alongX, Paths& out)
{
    if (spacing <= 0) return;
    const int64_t s = spacing;
    auto A = [alongX](const IntPoint& p) -> int64_t { return alongX ? p.X : p.Y; };
    auto B = [alongX](const IntPoint& p) -> int64_t { return alongX ? p.Y : p.X; };
    auto Make = [alongX](int64_t a, int64_t b) { return alongX ? IntPoint(a, b) : IntPoint(b, a); };

    // Division truncates toward zero, so the range may take in one scanline just outside the
    // bounds. It collects no crossings and is skipped later.
    const int64_t k0 = lo / s;
    const int64_t k1 = hi / s;
    const int64_t count = k1 - k0 + 1;
    if (count > kMaxScanlines) return;
    std::vector<std::vector<int64_t>> lists(count > 0 ? size_t(count) : 0);

    // H collects the boundary from the polygon's last point up to its first crossing, to be drawn
    // after the loop. Bchain holds the points since an odd crossing until the next crossing
    // decides whether they are drawn.
    Path H, Bchain;
    for (const Path& poly : polys) {
        if (poly.empty()) continue;
        bool first = true, lastEven = false, firstEven = false;
        IntPoint L = poly.back();
        IntPoint P = poly.back();
        H.clear();
        Bchain.clear();

        for (const IntPoint& C : poly) {
            const int64_t ca = A(C), pa = A(P);
            // An edge parallel to the scanlines crosses none of them, so it only moves the current
            // point on.
            if (ca == pa) {
                L = C;
                P = C;
                continue;
            }
            if (first) H.push_back(P);
            int64_t kFrom, kTo, step;
            // Each edge owns the scanline at its lower end but not the one at its upper end,
            // whichever way it runs. A vertex on a scanline is thus counted once when the boundary
            // passes through, and twice or not at all when it turns back, so the crossings of a
            // closed polygon stay even in number. With s = 10, an edge from 5 to 25 visits k = 1,
            // 2 and its reverse visits 2, 1.
            if (ca > pa) {
                kFrom = CeilDiv(pa, s);
                kTo = CeilDiv(ca, s) - 1;
                step = 1;
            } else {
                kFrom = CeilDiv(pa, s) - 1;
                kTo = CeilDiv(ca, s);
                step = -1;
            }
            const int64_t cb = B(C), pb = B(P);
            for (int64_t k = kFrom; step > 0 ? k <= kTo : k >= kTo; k += step) {
                const int64_t X = k * s;
                // Linear interpolation from C back toward P. From P = (0, 0) to C = (20, 10) at X
                // = 10 this is 10 + (-10 * -10) / -20 = 5.
                const int64_t Y = int64_t(int32_t(cb + (X - ca) * (pb - cb) / (pa - ca)));
                // A crossing outside the range gives no fill entry but still takes part in the
                // connector logic below.
                if (k >= k0 && k <= k1) lists[size_t(k - k0)].push_back(Y);
                const bool E = (k & 1) == 0;
                const IntPoint XY = Make(X, Y);
                if (first) {
                    H.push_back(XY);
                    first = false;
                    firstEven = E;
                } else {
                    // Boundary stretches are drawn from an even scanline to an odd one, not from
                    // odd to even. Where k rises along one side this joins 0-1 and 2-3; on the
                    // opposite side k falls and it joins 4-3 and 2-1, so the lines link up
                    // alternately at their two ends. Returning to the same even line is completed
                    // only with connect.
                    if (lastEven && (!E || connect)) {
                        AddLine(L, XY, out);
                    } else if (!E && !lastEven && connect) {
                        // The boundary left an odd scanline and came back to it, so the held
                        // points are drawn now. Had it gone on to an even line they would have
                        // been dropped.
                        for (size_t i = 0; i + 1 < Bchain.size(); ++i) AddLine(Bchain[i], Bchain[i + 1], out);
                        if (!Bchain.empty()) AddLine(Bchain.back(), XY, out);
                    }
                    if (!E && lastEven && connect) Bchain.push_back(XY);
                    else Bchain.clear();
                }
                L = XY;
                lastEven = E;
            }
            if (!first) {
                if (lastEven) AddLine(L, C, out);
                else if (connect) Bchain.push_back(C);
            }
            L = C;
            P = C;
        }

        // Whether H belongs to a connector depends on the polygon's last crossing, which is known
        // only here. After an even one, H continues the connector that the loop drew as far as the
        // polygon's last point.
        if (lastEven || first || connect) {
            size_t links = H.size() > 1 ? H.size() - 1 : 0;
            // Without connect, the link into an even first crossing is left out, as the loop does
            // for even to even.
            if (!first && firstEven && !connect && links > 0) --links;
            for (size_t i = 0; i < links; ++i) AddLine(H[i], H[i + 1], out);
        } else if (!firstEven && H.size() >= 2) {
            AddLine(H[H.size() - 2], H.back(), out);
        }
    }

    // For a single X scanline with at most one pair of crossings no line is laid across; the
    // connectors already appended to out remain.
    if (alongX && lists.size() == 1 && connect && lists[0].size() < 3) return;

    for (size_t li = 0; li < lists.size(); ++li) {
        std::vector<int64_t>& v = lists[li];
        if (v.size() < 2) continue;
        std::qsort(v.data(), v.size(), sizeof(int64_t), Compare_int64_t);
        const int64_t X = (k0 + int64_t(li)) * s;
        // Sorted crossings alternate between entering and leaving the region, so pairs 0-1, 2-3
        // lie inside. Crossings 10, 30, 40, 50 give 10-30 and 40-50 and leave the gap 30-40 open.
        // Twin crossings from a touching vertex have length 0 and fall to any positive minLength.
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            if (v[i + 1] - v[i] >= minLength) AddLine(Make(X, v[i]), Make(X, v[i + 1]), out);
        }
    }
}

void CCreateRaft::Offset(Paths& paths, float distance)
{
    ClipperLib::ClipperOffset co(2.0, 0.25);
    co.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    Paths result;
    co.Execute(result, double(distance));
    paths.swap(result);
}

void CCreateRaft::FindPath(std::vector<bool>& visited, int current, IntPoint pt, const Paths& paths, Path& chain)
{
    // Each round marks one more path as visited, so the loop ends. The shared point is already in
    // the chain and is not appended again.
    for (;;) {
        int found = -1;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (int(i) == current || visited[i] || paths[i].empty()) continue;
            const Path& p = paths[i];
            if (p.front() == pt) {
                for (size_t k = 1; k < p.size(); ++k) chain.push_back(p[k]);
                pt = p.back();
                found = int(i);
                break;
            }
            if (p.back() == pt) {
                for (size_t k = p.size() - 1; k-- > 0;) chain.push_back(p[k]);
                pt = p.front();
                found = int(i);
                break;
            }
        }
        if (found < 0) return;
        visited[size_t(found)] = true;
        current = found;
    }
}

namespace {

// Endpoint index over the input paths: for each point the ascending indexes
// of the paths starting there and of those ending there, each with a cursor
// that skips visited entries (visited flags only ever turn on).
class EndpointIndex {
public:
    explicit EndpointIndex(const Paths& paths)
    {
        m_Heads.reserve(paths.size());
        m_Tails.reserve(paths.size());
        // Inserting in index order keeps every list ascending, which the cursors rely on to return
        // the lowest index.
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].empty()) continue;
            m_Heads[paths[i].front()].idx.push_back(int(i));
            m_Tails[paths[i].back()].idx.push_back(int(i));
        }
    }

    // Lowest unvisited path whose first (or else last) point is pt; -1 when
    // none. forward tells whether its first point matched.
    int Find(const IntPoint& pt, const std::vector<bool>& visited, bool* forward)
    {
        const int h = FirstUnvisited(m_Heads, pt, visited);
        const int t = FirstUnvisited(m_Tails, pt, visited);
        if (h < 0 && t < 0) return -1;
        // A tie means one path both starts and ends at pt; it is taken forward, as in the plain
        // scan.
        if (h >= 0 && (t < 0 || h <= t)) {
            *forward = true;
            return h;
        }
        *forward = false;
        return t;
    }

private:
    struct Entry {
        std::vector<int> idx;
        size_t cursor = 0;
    };
    using Map = std::unordered_map<IntPoint, Entry, PointHash>;

    static int FirstUnvisited(Map& m, const IntPoint& pt, const std::vector<bool>& visited)
    {
        auto it = m.find(pt);
        if (it == m.end()) return -1;
        Entry& e = it->second;
        while (e.cursor < e.idx.size() && visited[size_t(e.idx[e.cursor])]) ++e.cursor;
        return e.cursor < e.idx.size() ? e.idx[e.cursor] : -1;
    }

    Map m_Heads;
    Map m_Tails;
};

// FindPath's chain through the index. The plain scan takes the lowest index
// whose first point matches or, for that same path, whose last point does;
// a path whose first point matches is always taken forward. The lowest
// index over both lists is therefore the same choice.
void GrowChain(EndpointIndex& index, std::vector<bool>& visited, IntPoint pt, const Paths& paths, Path& chain)
{
    // Unlike FindPath there is no current index to exclude, so the caller must mark the starting
    // segment visited first.
    for (;;) {
        bool forward = true;
        const int found = index.Find(pt, visited, &forward);
        if (found < 0) return;
        const Path& p = paths[size_t(found)];
        if (forward) {
            for (size_t k = 1; k < p.size(); ++k) chain.push_back(p[k]);
            pt = p.back();
        } else {
            for (size_t k = p.size() - 1; k-- > 0;) chain.push_back(p[k]);
            pt = p.front();
        }
        visited[size_t(found)] = true;
    }
}

}  // namespace

void CCreateRaft::OptimizedPath(const Paths& segments, Paths& out, int joinDistance)
{
    std::vector<bool> visited(segments.size(), false);
    EndpointIndex index(segments);
    Path F, G, poly;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (visited[i] || segments[i].empty()) continue;
        visited[i] = true;
        F.clear();
        G.clear();
        // F grows outward from the segment's front and is therefore inserted in reverse. For
        // segment B-C with neighbours A-B and C-D, F is {A}, G is {D} and the polyline is A, B, C,
        // D. On a closed ring F takes everything and G stays empty.
        GrowChain(index, visited, segments[i].front(), segments, F);
        GrowChain(index, visited, segments[i].back(), segments, G);
        poly.clear();
        poly.reserve(F.size() + segments[i].size() + G.size());
        poly.insert(poly.end(), F.rbegin(), F.rend());
        poly.insert(poly.end(), segments[i].begin(), segments[i].end());
        poly.insert(poly.end(), G.begin(), G.end());

        if (!out.empty() && !out.back().empty()) {
            const IntPoint& a = out.back().back();
            const IntPoint& b = poly.front();
            const int64_t dx = std::llabs(int64_t(int32_t(a.X - b.X)));
            const int64_t dy = std::llabs(int64_t(int32_t(a.Y - b.Y)));
            // Both differences must be below the limit, so the test is a box, not a circle.
            // Joining turns the gap into a drawn stretch. As out is not cleared, the first
            // polyline may also join one that was there before the call.
            if (dx < joinDistance && dy < joinDistance) {
                out.back().insert(out.back().end(), poly.begin(), poly.end());
                continue;
            }
        }
        out.push_back(poly);
    }
}
