#include "fill/region_cover.h"

#include <algorithm>
#include <vector>

namespace {

using Pt = _Point2<long long>;
using Wide = __int128;

// Coordinates up to this keep every product below exact in 128 bits and
// lie in the polygon library's small range.
constexpr long long kMaxCoord = (1LL << 30) - 1;
constexpr long long kMaxMargin = 1000000;

struct Box {
    long long x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < x0; }
    void Add(const Pt& p)
    {
        if (Empty()) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            return;
        }
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    bool Holds(const Pt& p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    bool Meets(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    Box Grown(long long d) const { return Box{x0 - d, y0 - d, x1 + d, y1 + d}; }
};

struct Edge {
    Pt a, b;
    Box box;
};

// Edges of a contour as the polygon library closes it: the last point joins
// the first (a zero-length edge where they are equal).
template <class Fn>
void ForEachEdge(const Contour& c, Fn fn)
{
    const std::size_t n = c.size();
    for (std::size_t i = 0; i < n; ++i) fn(c[i], c[i + 1 < n ? i + 1 : 0]);
}

Box EdgeBox(const Pt& a, const Pt& b)
{
    Box r;
    r.Add(a);
    r.Add(b);
    return r;
}

// Twice the signed area of o, a, b: positive when b lies left of o -> a.
Wide Cross(const Pt& o, const Pt& a, const Pt& b)
{
    return Wide(a.x - o.x) * (b.y - o.y) - Wide(a.y - o.y) * (b.x - o.x);
}

// Squared distance from p to segment ab at most m2, exactly.
bool PointNear(const Pt& p, const Pt& a, const Pt& b, Wide m2)
{
    const long long dx = b.x - a.x, dy = b.y - a.y;
    const long long vx = p.x - a.x, vy = p.y - a.y;
    const Wide t = Wide(vx) * dx + Wide(vy) * dy;
    const Wide den = Wide(dx) * dx + Wide(dy) * dy;
    if (den == 0 || t <= 0) return Wide(vx) * vx + Wide(vy) * vy <= m2;
    if (t >= den) {
        const long long wx = p.x - b.x, wy = p.y - b.y;
        return Wide(wx) * wx + Wide(wy) * wy <= m2;
    }
    const Wide c = Wide(vx) * dy - Wide(vy) * dx;
    return c * c <= m2 * den;
}

int Sign(Wide v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Segments ab and cd cross or come within sqrt(m2) of each other.
bool SegmentsNear(const Pt& a, const Pt& b, const Pt& c, const Pt& d, Wide m2)
{
    const int s1 = Sign(Cross(a, b, c)), s2 = Sign(Cross(a, b, d));
    const int s3 = Sign(Cross(c, d, a)), s4 = Sign(Cross(c, d, b));
    if (s1 * s2 < 0 && s3 * s4 < 0) return true;
    return PointNear(c, a, b, m2) || PointNear(d, a, b, m2) || PointNear(a, c, d, m2) ||
           PointNear(b, c, d, m2);
}

// Winding number of the closed contour c around p (p on no edge of it).
int Winding(const Pt& p, const Contour& c)
{
    int w = 0;
    ForEachEdge(c, [&](const Pt& a, const Pt& b) {
        if (a.y <= p.y) {
            if (b.y > p.y && Cross(a, b, p) > 0) ++w;
        } else if (b.y <= p.y && Cross(a, b, p) < 0) {
            --w;
        }
    });
    return w;
}

bool InRange(const Pt& p)
{
    return p.x >= -kMaxCoord && p.x <= kMaxCoord && p.y >= -kMaxCoord && p.y <= kMaxCoord;
}

// Per-thread scratch, kept between calls.
struct Scratch {
    std::vector<std::pair<const Contour*, Box>> region, cover;
    std::vector<Edge> edges;
    std::vector<std::size_t> bandStart, bandItems;
};

}  // namespace

bool CoversWithMargin(const CLayer& cover, const CLayer& region, long long margin)
{
    if (margin < 2 || margin > kMaxMargin) return false;
    static thread_local Scratch s;
    s.region.clear();
    s.cover.clear();
    s.edges.clear();

    // Region outlines: closed as the library takes a subject, in range.
    Box all;
    for (const Contour& c : region.m_Contours) {
        if (c.empty()) continue;
        const bool closed = (c.m_nContourFlag & CONTOUR_CLIP_CLOSED) != 0 ||
                            ((c.m_nContourFlag & CONTOUR_CLIP_OPEN) == 0 && c.IsClosed());
        if (!closed) return false;
        Box b;
        for (const Pt& p : c) {
            if (!InRange(p)) return false;
            b.Add(p);
        }
        all.Add(Pt(b.x0, b.y0));
        all.Add(Pt(b.x1, b.y1));
        s.region.emplace_back(&c, b);
    }
    if (s.region.empty()) return true;

    // Cover outlines near the region, and their edges near it.
    const Box near = all.Grown(margin);
    std::size_t regionEdges = 0;
    for (const auto& r : s.region) regionEdges += r.first->size();
    for (const Contour& c : cover.m_Contours) {
        if (c.empty()) continue;
        if (c.m_nContourFlag & CONTOUR_CLIP_OPEN) return false;
        Box b;
        for (const Pt& p : c) {
            if (!InRange(p)) return false;
            b.Add(p);
        }
        if (!b.Meets(near)) continue;
        s.cover.emplace_back(&c, b);
        ForEachEdge(c, [&](const Pt& p, const Pt& q) {
            const Box eb = EdgeBox(p, q);
            if (eb.Meets(near)) s.edges.push_back(Edge{p, q, eb});
        });
    }

    // Every region outline inside cover, every nearby cover outline outside
    // region: one point each decides once no outlines come close.
    for (const auto& r : s.region) {
        const Pt& p = r.first->front();
        int w = 0;
        for (const auto& c : s.cover)
            if (c.second.Holds(p)) w += Winding(p, *c.first);
        if (w <= 0) return false;
    }
    for (const auto& c : s.cover) {
        const Pt& p = c.first->front();
        if (!all.Holds(p)) continue;
        int w = 0;
        for (const auto& r : s.region)
            if (r.second.Holds(p)) w += Winding(p, *r.first);
        if (w > 0) return false;
    }

    // No cover edge within the margin of a region edge: the cover edges go
    // into bands across y, each region edge is tested against the bands it
    // spans.
    const Wide m2 = Wide(margin) * margin;
    const long long y0 = near.y0, height = near.y1 - near.y0 + 1;
    const long long bands = std::max<long long>(1, std::min<long long>(4096, (long long)s.edges.size() / 2));
    // (y - y0) is below 2^32 and bands at most 2^12: the product fits.
    auto bandOf = [&](long long y) {
        return std::size_t((std::min(std::max(y, near.y0), near.y1) - y0) * bands / height);
    };
    const std::size_t budget = 32 * (s.edges.size() + regionEdges) + 4096;
    s.bandStart.assign(std::size_t(bands) + 1, 0);
    std::size_t items = 0;
    for (const Edge& e : s.edges) {
        const std::size_t b0 = bandOf(e.box.y0 - margin), b1 = bandOf(e.box.y1 + margin);
        items += b1 - b0 + 1;
        if (items > budget) return false;
        for (std::size_t k = b0; k <= b1; ++k) ++s.bandStart[k + 1];
    }
    for (std::size_t k = 1; k < s.bandStart.size(); ++k) s.bandStart[k] += s.bandStart[k - 1];
    s.bandItems.resize(items);
    {
        std::vector<std::size_t>& fill = s.bandStart;   // advanced while filling, put back below
        for (std::size_t i = 0; i < s.edges.size(); ++i) {
            const Edge& e = s.edges[i];
            const std::size_t b0 = bandOf(e.box.y0 - margin), b1 = bandOf(e.box.y1 + margin);
            for (std::size_t k = b0; k <= b1; ++k) s.bandItems[fill[k]++] = i;
        }
        for (std::size_t k = fill.size() - 1; k > 0; --k) fill[k] = fill[k - 1];
        fill[0] = 0;
    }

    std::size_t tests = 0;
    for (const auto& r : s.region) {
        bool close = false;
        ForEachEdge(*r.first, [&](const Pt& a, const Pt& b) {
            if (close) return;
            const Box fb = EdgeBox(a, b).Grown(margin);
            const std::size_t b0 = bandOf(fb.y0), b1 = bandOf(fb.y1);
            for (std::size_t k = b0; k <= b1 && !close; ++k) {
                for (std::size_t j = s.bandStart[k]; j < s.bandStart[k + 1]; ++j) {
                    const Edge& e = s.edges[s.bandItems[j]];
                    if (!e.box.Meets(fb)) continue;
                    if (++tests > budget || SegmentsNear(a, b, e.a, e.b, m2)) {
                        close = true;
                        break;
                    }
                }
            }
        });
        if (close) return false;
    }
    return true;
}
