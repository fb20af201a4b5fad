// Centre lines of narrow regions from the Voronoi diagram of their edges:
// the diagram's edges inside a piece, between two of its sides, are its
// medial axis; each point of it lies as far from the nearest side as half
// the piece's width there.
#include "slice/centre_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <unordered_map>
#include <utility>

#include <boost/polygon/polygon.hpp>
#include <boost/polygon/voronoi.hpp>

namespace centrelines {

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using Segment = boost::polygon::segment_data<int>;
using Point = boost::polygon::point_data<int>;
using Diagram = boost::polygon::voronoi_diagram<double>;

constexpr long long kMaxCoord = 1LL << 30;

struct Node {
    double x, y, r;  // r: distance to the nearest side
};

struct Edge {
    size_t a, b;
    bool alive = true;
};

// The medial axis of one piece as a graph, cut where the piece is narrower
// than minimum width and pruned, and then walked into lines.
class Axis {
public:
    std::vector<Node> nodes;
    std::vector<Edge> edges;

    double Length(const Edge& e) const { return std::hypot(nodes[e.a].x - nodes[e.b].x, nodes[e.a].y - nodes[e.b].y); }

    std::vector<std::vector<size_t>> Adjacency() const
    {
        std::vector<std::vector<size_t>> adj(nodes.size());
        for (size_t k = 0; k < edges.size(); ++k)
            if (edges[k].alive) {
                adj[edges[k].a].push_back(k);
                adj[edges[k].b].push_back(k);
            }
        return adj;
    }

    static size_t Other(const Edge& e, size_t n) { return e.a == n ? e.b : e.a; }

    // Cuts off where the piece is narrower than 2 minR: an edge narrower at
    // both ends goes, one narrower at one end ends where the width is minR.
    void Trim(double minR)
    {
        const size_t count = edges.size();
        for (size_t k = 0; k < count; ++k) {
            Edge& e = edges[k];
            const Node a = nodes[e.a], b = nodes[e.b];
            if (a.r < minR && b.r < minR) {
                e.alive = false;
                continue;
            }
            if (a.r >= minR && b.r >= minR) continue;
            const bool aLow = a.r < minR;
            const Node& lo = aLow ? a : b;
            const Node& hi = aLow ? b : a;
            const double t = (minR - lo.r) / (hi.r - lo.r);
            nodes.push_back({lo.x + t * (hi.x - lo.x), lo.y + t * (hi.y - lo.y), minR});
            (aLow ? e.a : e.b) = nodes.size() - 1;
        }
    }

    // The nodes of the longest path of the tree of alive edges that holds
    // node start (its two ends found by two walks).
    std::vector<size_t> LongestPath(size_t start, const std::vector<std::vector<size_t>>& adj) const
    {
        std::vector<double> dist(nodes.size(), -1.0);
        std::vector<size_t> from(nodes.size(), SIZE_MAX);
        auto farthest = [&](size_t s) {
            std::fill(dist.begin(), dist.end(), -1.0);
            std::vector<size_t> todo{s};
            dist[s] = 0.0;
            from[s] = SIZE_MAX;
            size_t best = s;
            while (!todo.empty()) {
                const size_t n = todo.back();
                todo.pop_back();
                if (dist[n] > dist[best]) best = n;
                for (const size_t k : adj[n]) {
                    const size_t m = Other(edges[k], n);
                    if (dist[m] >= 0.0) continue;
                    dist[m] = dist[n] + Length(edges[k]);
                    from[m] = n;
                    todo.push_back(m);
                }
            }
            return best;
        };
        const size_t a = farthest(start);
        const size_t b = farthest(a);
        std::vector<size_t> path;
        for (size_t n = b; n != SIZE_MAX; n = from[n]) path.push_back(n);
        return path;
    }

    // Drops the branches that run from a fork into a convex corner: a
    // branch from a leaf to a fork shorter than the piece is wide at the
    // fork. Where that leaves a fork as an end, the line goes on from there
    // to the piece's edge, short of it by half of minR. A piece left without any line keeps its longest
    // line across.
    void Prune(double minR)
    {
        std::vector<std::vector<size_t>> adj = Adjacency();
        // The alive edges of each tree before pruning, by one of its nodes.
        std::vector<size_t> roots;
        {
            std::vector<char> seen(nodes.size(), 0);
            for (size_t n = 0; n < nodes.size(); ++n) {
                if (seen[n] || adj[n].empty()) continue;
                roots.push_back(n);
                std::vector<size_t> todo{n};
                seen[n] = 1;
                while (!todo.empty()) {
                    const size_t m = todo.back();
                    todo.pop_back();
                    for (const size_t k : adj[m]) {
                        const size_t o = Other(edges[k], m);
                        if (!seen[o]) {
                            seen[o] = 1;
                            todo.push_back(o);
                        }
                    }
                }
            }
        }
        std::vector<std::vector<size_t>> longest;
        for (const size_t r : roots) longest.push_back(LongestPath(r, adj));

        std::vector<size_t> cut, forks;
        for (size_t n = 0; n < nodes.size(); ++n) {
            if (adj[n].size() != 1) continue;
            std::vector<size_t> branch;
            double len = 0.0;
            size_t at = n, via = SIZE_MAX;
            for (;;) {
                size_t next = SIZE_MAX;
                for (const size_t k : adj[at])
                    if (k != via) {
                        next = k;
                        break;
                    }
                if (next == SIZE_MAX) break;
                branch.push_back(next);
                len += Length(edges[next]);
                at = Other(edges[next], at);
                via = next;
                if (adj[at].size() != 2) break;
            }
            if (adj[at].size() >= 3 && len < 2 * nodes[at].r) {
                cut.insert(cut.end(), branch.begin(), branch.end());
                forks.push_back(at);
            }
        }
        for (const size_t k : cut) edges[k].alive = false;
        adj = Adjacency();
        // Trees left without a line keep their longest one.
        for (size_t t = 0; t < roots.size(); ++t) {
            const std::vector<size_t>& path = longest[t];
            if (path.size() < 2) continue;
            bool any = false;
            for (const size_t n : path)
                if (!adj[n].empty()) any = true;
            if (any) continue;
            for (size_t i = 0; i + 1 < path.size(); ++i)
                for (size_t k = 0; k < edges.size(); ++k) {
                    Edge& e = edges[k];
                    if ((e.a == path[i] && e.b == path[i + 1]) || (e.b == path[i] && e.a == path[i + 1]))
                        e.alive = true;
                }
        }
        adj = Adjacency();
        std::sort(forks.begin(), forks.end());
        forks.erase(std::unique(forks.begin(), forks.end()), forks.end());
        for (const size_t f : forks) {
            if (adj[f].size() != 1) continue;
            const Node from = nodes[Other(edges[adj[f][0]], f)], at = nodes[f];
            const double dx = at.x - from.x, dy = at.y - from.y, l = std::hypot(dx, dy);
            if (!(l > 0)) continue;
            // Short of the edge by a little, so that the line ends inside.
            const double ext = std::max(0.0, at.r - minR / 2);
            nodes.push_back({at.x + dx / l * ext, at.y + dy / l * ext, 0.0});
            edges.push_back({f, nodes.size() - 1});
        }
    }

    // The alive edges as lines: runs between ends and forks, then loops.
    void Walk(std::vector<Line>& out) const
    {
        const std::vector<std::vector<size_t>> adj = Adjacency();
        std::vector<char> used(edges.size(), 0);
        auto point = [&](size_t n) { return IntPoint(std::llround(nodes[n].x), std::llround(nodes[n].y)); };
        auto follow = [&](size_t start, size_t k) {
            Line line;
            line.points.push_back(point(start));
            size_t at = start;
            for (;;) {
                used[k] = 1;
                at = Other(edges[k], at);
                const IntPoint p = point(at);
                if (!(p == line.points.back())) line.points.push_back(p);
                if (adj[at].size() != 2) break;
                const size_t next = adj[at][0] == k ? adj[at][1] : adj[at][0];
                if (used[next]) break;
                k = next;
            }
            line.closed = at == start && line.points.size() >= 3;
            if (line.closed && !(line.points.back() == line.points.front())) line.points.push_back(line.points.front());
            if (line.points.size() >= 2) out.push_back(std::move(line));
        };
        for (size_t n = 0; n < nodes.size(); ++n)
            if (adj[n].size() != 2)
                for (const size_t k : adj[n])
                    if (!used[k]) follow(n, k);
        for (size_t k = 0; k < edges.size(); ++k)
            if (edges[k].alive && !used[k]) follow(edges[k].a, k);
    }
};

double DistanceToSegment(double px, double py, const Segment& s)
{
    const double ax = s.low().x(), ay = s.low().y(), bx = s.high().x(), by = s.high().y();
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0.0;
    t = std::min(1.0, std::max(0.0, t));
    return std::hypot(ax + t * dx - px, ay + t * dy - py);
}

bool InPiece(const IntPoint& p, const Path& outer, const Paths& holes)
{
    if (ClipperLib::PointInPolygon(p, outer) == 0) return false;
    for (const Path& h : holes)
        if (ClipperLib::PointInPolygon(p, h) == 1) return false;
    return true;
}

void PieceLines(const Path& outer, const Paths& holes, double minWidth, std::vector<Line>& out)
{
    std::vector<Segment> segments;
    auto add = [&segments](const Path& ring) {
        for (size_t i = 0; i < ring.size(); ++i) {
            const IntPoint& a = ring[i];
            const IntPoint& b = ring[(i + 1) % ring.size()];
            if (a == b) continue;
            segments.emplace_back(Point(int(a.X), int(a.Y)), Point(int(b.X), int(b.Y)));
        }
    };
    add(outer);
    for (const Path& h : holes) add(h);
    if (segments.size() < 3) return;
    Diagram vd;
    boost::polygon::construct_voronoi(segments.begin(), segments.end(), &vd);

    Axis axis;
    std::unordered_map<const Diagram::vertex_type*, size_t> index;
    auto node = [&](const Diagram::vertex_type* v, const Diagram::cell_type* cell) {
        const auto it = index.find(v);
        if (it != index.end()) return it->second;
        const Segment& s = segments[cell->source_index()];
        double r;
        if (cell->contains_point()) {
            const Point p = cell->source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT
                                ? s.low()
                                : s.high();
            r = std::hypot(v->x() - p.x(), v->y() - p.y());
        } else {
            r = DistanceToSegment(v->x(), v->y(), s);
        }
        axis.nodes.push_back({v->x(), v->y(), r});
        index.emplace(v, axis.nodes.size() - 1);
        return axis.nodes.size() - 1;
    };
    for (const auto& e : vd.edges()) {
        if (!e.is_primary() || !e.is_finite() || &e > e.twin()) continue;
        const auto* v0 = e.vertex0();
        const auto* v1 = e.vertex1();
        const IntPoint mid(std::llround((v0->x() + v1->x()) / 2), std::llround((v0->y() + v1->y()) / 2));
        if (!InPiece(mid, outer, holes)) continue;
        const size_t a = node(v0, e.cell()), b = node(v1, e.cell());
        if (a != b) axis.edges.push_back({a, b});
    }
    axis.Trim(minWidth / 2);
    axis.Prune(minWidth / 2);
    std::vector<Line> lines;
    axis.Walk(lines);
    for (Line& l : lines) {
        double len = 0.0;
        for (size_t i = 1; i < l.points.size(); ++i)
            len += std::hypot(double(l.points[i].X - l.points[i - 1].X), double(l.points[i].Y - l.points[i - 1].Y));
        // Crumbs left between cut-off branches.
        if (!l.closed && len < minWidth) continue;
        out.push_back(std::move(l));
    }
}

}  // namespace

std::vector<Line> CentreLines(const ClipperLib::Paths& region, double minWidth)
{
    std::vector<Line> out;
    for (const Path& p : region)
        for (const IntPoint& q : p)
            if (std::llabs(q.X) > kMaxCoord || std::llabs(q.Y) > kMaxCoord) return out;
    ClipperLib::PolyTree tree;
    try {
        ClipperLib::Clipper clip;
        clip.StrictlySimple(true);
        clip.AddPaths(region, ClipperLib::ptSubject, true);
        clip.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    } catch (const std::exception&) {
        return out;
    }
    std::vector<const ClipperLib::PolyNode*> todo(tree.Childs.begin(), tree.Childs.end());
    while (!todo.empty()) {
        const ClipperLib::PolyNode* piece = todo.back();
        todo.pop_back();
        Paths holes;
        for (const ClipperLib::PolyNode* h : piece->Childs) {
            holes.push_back(h->Contour);
            todo.insert(todo.end(), h->Childs.begin(), h->Childs.end());
        }
        double area = ClipperLib::Area(piece->Contour);
        for (const Path& h : holes) area += ClipperLib::Area(h);
        // Specks: no line a minimum width wide fits in them.
        if (std::fabs(area) < minWidth * minWidth / 2) continue;
        try {
            PieceLines(piece->Contour, holes, minWidth, out);
        } catch (const std::exception&) {
            // A piece the diagram cannot be made of gets no line.
        }
    }
    return out;
}

}  // namespace centrelines
