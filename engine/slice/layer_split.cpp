// Cutting a layer's contours at points, chaining layers, polar unwrapping.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>

#include "base/orvassert.h"
#include "slice/path.h"

namespace {

using Pt = _Point2<long long>;

// Half-height of the band around a cut point within which segments are
// measured, and the squared reach of a cut (closer than 20 µm).
constexpr long long kCutBand = 100;
constexpr double kCutReach2 = 400.0;

}  // namespace

// Each point makes at most one cut: the first segment within reach, by lower end, then contour,
// then position, takes it. Pieces are appended to result, which must be another layer because
// m_Contours is read by reference meanwhile.
void CLayer::SplitByPoint(std::vector<Pt> points, CLayer& result) const {
    // Segments ordered by their lower end, then contour, then position.
    struct Seg {
        long long ylo;
        std::size_t ci;
        std::size_t j;
        std::size_t id;  // segment number: segBase[ci] + j
    };
    // Prefix sums that number the segments across contours: sizes 4, 1 and 3 give 0, 3, 3, 5.
    // Contour ci owns the ids from segBase[ci] up to but excluding segBase[ci + 1], an empty range
    // when it has fewer than two points.
    std::vector<std::size_t> segBase(m_Contours.size() + 1, 0);
    for (std::size_t ci = 0; ci < m_Contours.size(); ++ci) {
        const std::size_t n = m_Contours[ci].size();
        segBase[ci + 1] = segBase[ci] + (n >= 2 ? n - 1 : 0);
    }
    std::vector<Seg> segs;
    segs.reserve(segBase.back());
    for (std::size_t ci = 0; ci < m_Contours.size(); ++ci) {
        const Contour& c = m_Contours[ci];
        for (std::size_t j = 0; j + 1 < c.size(); ++j)
            segs.push_back({std::min(c[j].y, c[j + 1].y), ci, j, segBase[ci] + j});
    }
    std::sort(segs.begin(), segs.end(), [](const Seg& a, const Seg& b) {
        if (a.ylo != b.ylo) return a.ylo < b.ylo;
        if (a.ci != b.ci) return a.ci < b.ci;
        return a.j < b.j;
    });

    // Singly linked list over segs; segments left behind by the sweep are
    // unlinked for good.
    const std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> next(segs.size());
    for (std::size_t s = 0; s < segs.size(); ++s) next[s] = s + 1 < segs.size() ? s + 1 : kNone;
    std::size_t head = segs.empty() ? kNone : 0;

    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    // Rising y is what makes unlinking permanent: a segment wholly below the band of one point is
    // also below the band of every later point.
    std::stable_sort(order.begin(), order.end(),
                     [&points](std::size_t a, std::size_t b) { return points[a].y < points[b].y; });

    std::vector<std::pair<std::size_t, double>> cuts;  // (segment number, t)
    for (std::size_t pi : order) {
        const Pt& P = points[pi];
        std::size_t prev = kNone;
        std::size_t cur = head;
        while (cur != kNone) {
            const Seg& s = segs[cur];
            const Contour& c = m_Contours[s.ci];
            const Pt& a = c[s.j];
            const Pt& b = c[s.j + 1];
            if (a.y < P.y - kCutBand && b.y < P.y - kCutBand) {
                const std::size_t nx = next[cur];
                if (prev == kNone)
                    head = nx;
                else
                    next[prev] = nx;
                // prev stays put, since the node after it has just been removed.
                cur = nx;
                continue;
            }
            // Segments are sorted by lower end, so all the following ones lie above the band too.
            if (a.y > P.y + kCutBand && b.y > P.y + kCutBand) break;
            double t = 0;
            if (Dis2P2Line(P, a, b, t) < kCutReach2) {
                cuts.emplace_back(s.id, t);
                break;
            }
            prev = cur;
            cur = next[cur];
        }
    }
    // Sorting by segment number, then t, puts the cuts in path order, so one cursor can serve all
    // contours in a single pass.
    std::sort(cuts.begin(), cuts.end());

    std::size_t k = 0;  // cursor into cuts
    for (std::size_t ci = 0; ci < m_Contours.size(); ++ci) {
        const Contour& c = m_Contours[ci];
        if (c.empty()) continue;
        while (k < cuts.size() && cuts[k].first < segBase[ci]) ++k;
        if (k == cuts.size() || cuts[k].first >= segBase[ci + 1]) {
            result.m_Contours.push_back(c);
            continue;
        }
        Contour first;
        first.push_back(c[0]);
        // The first piece is held back because on a closed contour it continues the last one. The
        // current piece is kept as an index, as a reference would dangle when result.m_Contours
        // grows.
        std::size_t curIdx = kNone;  // kNone = the held-back first piece
        auto current = [&]() -> Contour& {
            return curIdx == kNone ? first : result.m_Contours[curIdx];
        };
        for (std::size_t j = 0; j + 1 < c.size(); ++j) {
            const std::size_t id = segBase[ci] + j;
            for (; k < cuts.size() && cuts[k].first == id; ++k) {
                const double t = cuts[k].second;
                // The cut point ends one piece and starts the next, so both contain it. The cast
                // drops the fraction: from x 0 to 10 with t 0.25 the offset is 2.
                const Pt q{c[j].x + static_cast<long long>(double(c[j + 1].x - c[j].x) * t),
                           c[j].y + static_cast<long long>(double(c[j + 1].y - c[j].y) * t)};
                current().push_back(q);
                result.m_Contours.emplace_back();
                curIdx = result.m_Contours.size() - 1;
                result.m_Contours.back().push_back(q);
            }
            current().push_back(c[j + 1]);
        }
        // At least one cut was made here, so this is never the held-back piece. A closed contour A
        // B C A cut at q between B and C gives A B q and q C A, joined as q C A B q without
        // repeating A. An open contour keeps both pieces, the first one stored last.
        Contour& last = current();
        if (last.back() == first.front())
            last.insert(last.end(), first.begin() + 1, first.end());
        else
            result.m_Contours.push_back(std::move(first));
    }
}

// Each contour of other is joined to one existing contour at most, otherwise appended. With a gap
// of zero or less everything is appended. The other layer must not be this one, as m_Contours can
// grow during the loop.
int CLayer::LinkLayer(const CLayer& other, int gap) {
    const long long g = gap;
    const double g2 = double(g) * double(g);
    auto near = [g2](const Pt& a, const Pt& b) { return (a - b).Length2() < g2; };

    // Ends of this layer's contours in a grid of cells of the gap's size, so
    // that the last contour with an end near a new contour is found among the
    // ends of the 3 x 3 cells around it.
    struct EndRef {
        std::size_t contour;
        int tail;
    };
    std::unordered_map<std::uint64_t, std::vector<EndRef>> grid;
    // Plain division rounds toward zero and would merge the cells on both sides of it. With d =
    // 10, -1 and -10 give -1, and -11 gives -2.
    auto floorDiv = [](long long v, long long d) { return v >= 0 ? v / d : -((-v + d - 1) / d); };
    auto cellKey = [](long long cx, long long cy) {
        // Only the low 32 bits of each cell number survive, so distant cells may share a key; the
        // distance test in lastNear filters out such entries.
        return (static_cast<std::uint64_t>(cx) << 32) ^ (static_cast<std::uint64_t>(cy) & 0xffffffffULL);
    };
    auto cellOf = [&](const Pt& p) { return cellKey(floorDiv(p.x, g), floorDiv(p.y, g)); };
    auto addEnd = [&](std::size_t k, int tail) {
        const Contour& c = m_Contours[k];
        grid[cellOf(tail ? c.back() : c.front())].push_back({k, tail});
    };
    // The cell is found from the contour's present end point, so this must run before that contour
    // is changed.
    auto removeEnd = [&](std::size_t k, int tail) {
        const Contour& c = m_Contours[k];
        std::vector<EndRef>& cell = grid[cellOf(tail ? c.back() : c.front())];
        for (std::size_t i = 0; i < cell.size(); ++i) {
            if (cell[i].contour == k && cell[i].tail == tail) {
                cell[i] = cell.back();
                cell.pop_back();
                return;
            }
        }
    };
    // best and found carry over between calls, so calling it for both ends yields the highest
    // index near either.
    auto lastNear = [&](const Pt& p, std::size_t& best, bool& found) {
        const long long cx = floorDiv(p.x, g), cy = floorDiv(p.y, g);
        for (long long dx = -1; dx <= 1; ++dx) {
            for (long long dy = -1; dy <= 1; ++dy) {
                auto it = grid.find(cellKey(cx + dx, cy + dy));
                if (it == grid.end()) continue;
                for (const EndRef& e : it->second) {
                    const Contour& c = m_Contours[e.contour];
                    if (!near(e.tail ? c.back() : c.front(), p)) continue;
                    if (!found || e.contour > best) best = e.contour;
                    found = true;
                }
            }
        }
    };

    if (g > 0) {
        for (std::size_t k = 0; k < m_Contours.size(); ++k) {
            if (m_Contours[k].empty()) continue;
            addEnd(k, 0);
            addEnd(k, 1);
        }
    }
    for (const Contour& c : other.m_Contours) {
        if (c.empty()) continue;
        std::size_t k = 0;
        bool found = false;
        if (g > 0) {
            lastNear(c.front(), k, found);
            lastNear(c.back(), k, found);
        }
        if (found) {
            Contour& t = m_Contours[k];
            removeEnd(k, 0);
            removeEnd(k, 1);
            if (near(t.back(), c.front())) {
                // The new contour's matching end is dropped in each case, leaving the existing end
                // to stand for both.
                t.insert(t.end(), c.begin() + 1, c.end());
            } else if (near(t.back(), c.back())) {
                t.insert(t.end(), c.rbegin() + 1, c.rend());
            } else if (near(t.front(), c.back())) {
                t.insert(t.begin(), c.begin(), c.end() - 1);
            } else {
                // Only front to front remains: A B and a new contour starting near A and ending at
                // C become B A C.
                std::reverse(t.begin(), t.end());
                t.insert(t.end(), c.begin() + 1, c.end());
            }
            // Indexing the new ends lets later contours chain onto the extended one.
            addEnd(k, 0);
            addEnd(k, 1);
        } else {
            m_Contours.push_back(c);
            if (g > 0) {
                addEnd(m_Contours.size() - 1, 0);
                addEnd(m_Contours.size() - 1, 1);
            }
        }
    }
    return 0;
}

void CLayer::Convert2PolorLayer(CLayer& result, Pt centre) const {
    for (const Contour& c : m_Contours) {
        // Empty contours get an entry too, so the output follows the order of the input. The
        // result must be a different layer, since it grows inside the loop.
        result.m_Contours.emplace_back();
        c.Convert2Polor(result.m_Contours.back(), centre);
    }
}
