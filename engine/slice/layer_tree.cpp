// Containment tree and region lists of a layer.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/orvassert.h"
#include "slice/path.h"

namespace {

using Pt = _Point2<long long>;

// b lies strictly inside outer on both axes.
inline bool BoxStrictlyInside(const _BoundBox2& b, const _BoundBox2& outer) {
    return b.min.x > outer.min.x && b.max.x < outer.max.x && b.min.y > outer.min.y &&
           b.max.y < outer.max.y;
}

// Intervals over ranks 0 .. ranks-1 in a segment tree whose nodes are made
// on demand; a query visits the item lists of every tree node on the path to
// one rank, which together hold every interval containing that rank (and
// each such interval once).
class YStabIndex {
public:
    explicit YStabIndex(int ranks) : m_ranks(ranks) {}

    void Insert(int lo, int hi, std::uint32_t item) {
        if (m_root < 0) m_root = NewNode();
        Insert(m_root, 0, m_ranks - 1, lo, hi, item);
    }

    // visit(std::vector<std::uint32_t>& items) may drop items from the list.
    template <class F>
    void Query(int y, F&& visit) {
        int node = m_root;
        int lo = 0, hi = m_ranks - 1;
        while (node >= 0) {
            visit(m_nodes[static_cast<std::size_t>(node)].items);
            if (lo == hi) break;
            const int mid = lo + (hi - lo) / 2;
            const int side = y <= mid ? 0 : 1;
            node = m_nodes[static_cast<std::size_t>(node)].child[side];
            if (side == 0)
                hi = mid;
            else
                lo = mid + 1;
        }
    }

private:
    struct SNode {
        int child[2] = {-1, -1};
        std::vector<std::uint32_t> items;
    };

    int NewNode() {
        m_nodes.emplace_back();
        return static_cast<int>(m_nodes.size() - 1);
    }

    void Insert(int node, int lo, int hi, int qlo, int qhi, std::uint32_t item) {
        if (qlo <= lo && hi <= qhi) {
            m_nodes[static_cast<std::size_t>(node)].items.push_back(item);
            return;
        }
        const int mid = lo + (hi - lo) / 2;
        if (qlo <= mid) {
            if (m_nodes[static_cast<std::size_t>(node)].child[0] < 0) {
                const int c = NewNode();
                m_nodes[static_cast<std::size_t>(node)].child[0] = c;
            }
            Insert(m_nodes[static_cast<std::size_t>(node)].child[0], lo, mid, qlo, qhi, item);
        }
        if (qhi > mid) {
            if (m_nodes[static_cast<std::size_t>(node)].child[1] < 0) {
                const int c = NewNode();
                m_nodes[static_cast<std::size_t>(node)].child[1] = c;
            }
            Insert(m_nodes[static_cast<std::size_t>(node)].child[1], mid + 1, hi, qlo, qhi, item);
        }
    }

    std::vector<SNode> m_nodes;
    int m_root = -1;
    int m_ranks;
};

// Points (the min corners of contour boxes) in a static 2D tree over one
// array, split at the middle element on alternating axes. Points can be
// removed; a query lists the remaining points strictly inside an open
// rectangle, skipping subtrees whose box misses it or whose points are gone.
class CornerIndex {
public:
    struct Entry {
        long long x, y;
        std::size_t id;  // 0 .. count-1
    };

    explicit CornerIndex(std::vector<Entry> pts)
        : m_pts(std::move(pts)), m_pos(m_pts.size()), m_gone(m_pts.size(), 0) {
        m_nodes.resize(4 * m_pts.size() + 4);
        Build(1, 0, m_pts.size(), 0);
        for (std::size_t p = 0; p < m_pts.size(); ++p) m_pos[m_pts[p].id] = p;
    }

    void Remove(std::size_t id) {
        const std::size_t p = m_pos[id];
        if (m_gone[p]) return;
        m_gone[p] = 1;
        std::size_t node = 1, lo = 0, hi = m_pts.size();
        while (lo < hi) {
            --m_nodes[node].alive;
            const std::size_t mid = lo + (hi - lo) / 2;
            if (p == mid) break;
            if (p < mid) {
                node = 2 * node;
                hi = mid;
            } else {
                node = 2 * node + 1;
                lo = mid + 1;
            }
        }
    }

    // Appends the ids of the remaining points with x0 < x < x1, y0 < y < y1.
    void Query(long long x0, long long x1, long long y0, long long y1,
               std::vector<std::size_t>& out) const {
        Query(1, 0, m_pts.size(), x0, x1, y0, y1, out);
    }

private:
    struct Node {
        long long minx = 0, maxx = 0, miny = 0, maxy = 0;
        std::size_t alive = 0;
    };

    void Build(std::size_t node, std::size_t lo, std::size_t hi, int axis) {
        if (lo >= hi) return;
        Node& n = m_nodes[node];
        n.minx = n.miny = std::numeric_limits<long long>::max();
        n.maxx = n.maxy = std::numeric_limits<long long>::min();
        for (std::size_t i = lo; i < hi; ++i) {
            n.minx = std::min(n.minx, m_pts[i].x);
            n.maxx = std::max(n.maxx, m_pts[i].x);
            n.miny = std::min(n.miny, m_pts[i].y);
            n.maxy = std::max(n.maxy, m_pts[i].y);
        }
        n.alive = hi - lo;
        const std::size_t mid = lo + (hi - lo) / 2;
        std::nth_element(m_pts.begin() + static_cast<std::ptrdiff_t>(lo),
                         m_pts.begin() + static_cast<std::ptrdiff_t>(mid),
                         m_pts.begin() + static_cast<std::ptrdiff_t>(hi),
                         [axis](const Entry& a, const Entry& b) {
                             return axis == 0 ? a.x < b.x : a.y < b.y;
                         });
        Build(2 * node, lo, mid, 1 - axis);
        Build(2 * node + 1, mid + 1, hi, 1 - axis);
    }

    void Query(std::size_t node, std::size_t lo, std::size_t hi, long long x0, long long x1,
               long long y0, long long y1, std::vector<std::size_t>& out) const {
        if (lo >= hi) return;
        const Node& n = m_nodes[node];
        if (n.alive == 0 || n.maxx <= x0 || n.minx >= x1 || n.maxy <= y0 || n.miny >= y1) return;
        const std::size_t mid = lo + (hi - lo) / 2;
        const Entry& e = m_pts[mid];
        if (!m_gone[mid] && e.x > x0 && e.x < x1 && e.y > y0 && e.y < y1) out.push_back(e.id);
        Query(2 * node, lo, mid, x0, x1, y0, y1, out);
        Query(2 * node + 1, mid + 1, hi, x0, x1, y0, y1, out);
    }

    std::vector<Entry> m_pts;
    std::vector<std::size_t> m_pos;
    std::vector<char> m_gone;
    std::vector<Node> m_nodes;
};

// Closed children that a node keeps as a plain list before it indexes them
// by their y range.
constexpr std::size_t kStabIndexFrom = 32;

}  // namespace

int LevelTree::GetNodeSize() const {
    int n = 1;
    for (const LevelTree& c : childs) n += c.GetNodeSize();
    return n;
}

std::vector<LevelTree>* LevelTree::FindListofNode(std::size_t idx) {
    for (LevelTree& c : childs)
        if (c.nIdx == idx) return &childs;
    for (LevelTree& c : childs)
        if (std::vector<LevelTree>* r = c.FindListofNode(idx)) return r;
    return nullptr;
}

bool CLayer::GenContourVec(std::vector<std::size_t>& out, int mask) {
    out.clear();
    for (std::size_t i = 0; i < m_Contours.size(); ++i) {
        const Contour& c = m_Contours[i];
        if (c.empty() || !(c.m_nContourFlag & mask)) continue;
        c.RefreshBoundBox();
        out.push_back(i);
    }
    // Ordered by min x, ties by index. The full 64-bit value is compared so
    // that coordinates beyond the 32-bit range cannot break the order the
    // tree relies on.
    std::stable_sort(out.begin(), out.end(), [this](std::size_t a, std::size_t b) {
        return m_Contours[a].m_Box.min.x < m_Contours[b].m_Box.min.x;
    });
    return !out.empty();
}

bool CLayer::GenContourVec_BoxSize(std::vector<std::size_t>& out, int mask) {
    out.clear();
    std::vector<long long> size(m_Contours.size(), 0);
    for (std::size_t i = 0; i < m_Contours.size(); ++i) {
        const Contour& c = m_Contours[i];
        if (c.empty() || !(c.m_nContourFlag & mask)) continue;
        const _BoundBox2& b = c.RefreshBoundBox();
        size[i] = (b.max.x - b.min.x) + (b.max.y - b.min.y);
        out.push_back(i);
    }
    std::stable_sort(out.begin(), out.end(),
                     [&size](std::size_t a, std::size_t b) { return size[a] < size[b]; });
    return !out.empty();
}

bool CLayer::Insert2TreeNode(std::size_t idx, LevelTree& node) {
    const Contour& c = m_Contours[idx];
    ORV_ASSERT(!c.empty());
    if (!node.IsRoot()) {
        ORV_ASSERT(node.nIdx < m_Contours.size());
        const Contour& cc = m_Contours[node.nIdx];
        if (!cc.IsClosed()) return false;
        const _BoundBox2& box = c.RefreshBoundBox();
        const _BoundBox2& outer = cc.RefreshBoundBox();
        ORV_ASSERT(outer.min.x <= box.min.x);
        if (!BoxStrictlyInside(box, outer)) return false;
        if (!cc.IsInContour(c.front()) || !cc.IsInContour(c[c.size() / 2])) return false;
    }
    for (LevelTree& child : node.childs)
        if (Insert2TreeNode(idx, child)) return true;
    node.childs.emplace_back(idx, node.nLevel + 1);
    return true;
}

unsigned CLayer::MakeTopology(LevelTree& tree, int mask) {
    tree.Reset();
    std::vector<std::size_t> order;
    if (!GenContourVec(order, mask)) return 0;

    // The tree is built in a flat arena first. Insertion walks the same path
    // as Insert2TreeNode: at each node, the first child (in child order) that
    // accepts the contour takes it. Only a closed child whose box strictly
    // contains the new box can accept, so each node keeps its closed children
    // that may still contain something:
    // - Contours arrive in ascending min x, so a child whose max x is at or
    //   left of the current min x can never contain a later contour and is
    //   dropped for good when met.
    // - A node with many such children indexes them by y range and only
    //   looks at those whose range holds the new box's min y.
    // Arena ids grow in insertion order, so sorting candidates by id gives
    // the child order.
    struct Node {
        std::size_t idx;
        int level;
        int stab;  // index into stabs, -1 while the plain list is used
        std::vector<std::uint32_t> children;
        std::vector<std::uint32_t> open;  // closed children still able to contain
    };
    std::vector<Node> nodes;
    nodes.reserve(order.size() + 1);
    nodes.push_back({kTreeRootIdx, 0, -1, {}, {}});
    std::vector<YStabIndex> stabs;

    std::vector<long long> ys;
    ys.reserve(2 * order.size());
    for (std::size_t idx : order) {
        ys.push_back(m_Contours[idx].m_Box.min.y);
        ys.push_back(m_Contours[idx].m_Box.max.y);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    auto rank = [&ys](long long y) {
        return static_cast<int>(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin());
    };
    auto boxOf = [this, &nodes](std::uint32_t id) -> const _BoundBox2& {
        return m_Contours[nodes[id].idx].m_Box;
    };
    auto addToStab = [&](YStabIndex& st, std::uint32_t id) {
        const _BoundBox2& b = boxOf(id);
        st.Insert(rank(b.min.y), rank(b.max.y), id);
    };
    auto pointsInside = [this](const Contour& cc, const Contour& c) {
        return cc.IsInContour(c.front()) && cc.IsInContour(c[c.size() / 2]);
    };

    std::vector<std::uint32_t> cands;
    for (std::size_t idx : order) {
        const Contour& c = m_Contours[idx];
        const _BoundBox2& box = c.m_Box;
        std::uint32_t cur = 0;
        for (;;) {
            cands.clear();
            auto collect = [&](std::vector<std::uint32_t>& items) {
                std::size_t keep = 0;
                for (std::size_t r = 0; r < items.size(); ++r) {
                    const std::uint32_t ch = items[r];
                    const _BoundBox2& cb = boxOf(ch);
                    if (cb.max.x <= box.min.x) continue;  // dead for good
                    items[keep++] = ch;
                    if (BoxStrictlyInside(box, cb)) cands.push_back(ch);
                }
                items.resize(keep);
            };
            if (nodes[cur].stab < 0) {
                collect(nodes[cur].open);  // already in child order
            } else {
                stabs[static_cast<std::size_t>(nodes[cur].stab)].Query(rank(box.min.y), collect);
                std::sort(cands.begin(), cands.end());
            }
            std::uint32_t found = 0;
            bool haveFound = false;
            for (std::uint32_t ch : cands) {
                if (pointsInside(m_Contours[nodes[ch].idx], c)) {
                    found = ch;
                    haveFound = true;
                    break;
                }
            }
            if (haveFound) {
                cur = found;
                continue;
            }
            const std::uint32_t id = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back({idx, nodes[cur].level + 1, -1, {}, {}});
            Node& parent = nodes[cur];
            parent.children.push_back(id);
            if (c.IsClosed()) {
                if (parent.stab >= 0) {
                    addToStab(stabs[static_cast<std::size_t>(parent.stab)], id);
                } else {
                    parent.open.push_back(id);
                    if (parent.open.size() >= kStabIndexFrom) {
                        parent.stab = static_cast<int>(stabs.size());
                        stabs.emplace_back(static_cast<int>(ys.size()));
                        for (std::uint32_t ch : parent.open) addToStab(stabs.back(), ch);
                        parent.open.clear();
                        parent.open.shrink_to_fit();
                    }
                }
            }
            break;
        }
    }

    // Arena to tree, children in insertion order.
    struct Frame {
        std::uint32_t node;
        LevelTree* out;
    };
    std::vector<Frame> stack{{0, &tree}};
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        const Node& n = nodes[f.node];
        f.out->childs.reserve(n.children.size());
        for (std::uint32_t ch : n.children) f.out->childs.emplace_back(nodes[ch].idx, nodes[ch].level);
        for (std::size_t k = 0; k < n.children.size(); ++k)
            stack.push_back({n.children[k], &f.out->childs[k]});
    }
    ORV_ASSERT((static_cast<std::size_t>(tree.GetNodeSize()) == order.size() + 1) &&
               "not all contour are insert into the topology tree!");
    return static_cast<unsigned>(order.size());
}

unsigned CLayer::BuildRegionList(LevelTree& regions, LevelTree& others, int mask) {
    regions.Reset();
    others.Reset();
    std::vector<std::size_t> L;
    GenContourVec_BoxSize(L, mask);
    const std::size_t n = L.size();

    // Untaken entries by the min corners of their boxes. A contour strictly
    // inside a region's box has a strictly smaller box size, so it is an
    // earlier entry of L, and its min corner lies strictly inside the
    // region's box: only those corners need to be examined, in L order.
    std::vector<CornerIndex::Entry> corners(n);
    for (std::size_t p = 0; p < n; ++p) {
        const _BoundBox2& b = m_Contours[L[p]].m_Box;
        corners[p] = {b.min.x, b.min.y, p};
    }
    CornerIndex untaken(std::move(corners));
    std::vector<char> taken(n, 0);
    std::vector<std::size_t> band;

    for (std::size_t p = 0; p < n; ++p) {
        if (taken[p]) continue;
        const Contour& r = m_Contours[L[p]];
        if (!(r.IsOuterProfile() && r.IsClosed())) continue;
        const _BoundBox2& rb = r.m_Box;
        regions.childs.emplace_back(L[p], 1);
        LevelTree& region = regions.childs.back();
        taken[p] = 1;
        untaken.Remove(p);

        band.clear();
        untaken.Query(rb.min.x, rb.max.x, rb.min.y, rb.max.y, band);
        std::sort(band.begin(), band.end());
        for (std::size_t q : band) {
            if (q >= p) break;
            const Contour& c0 = m_Contours[L[q]];
            if (c0.m_nContourFlag & CONTOUR_UNCLOSED) {
                ORV_ASSERT(c0.IsProfile());
                continue;
            }
            if (!BoxStrictlyInside(c0.m_Box, rb) || !r.IsInContour(c0.front())) continue;
            region.childs.emplace_back(L[q], 2);
            taken[q] = 1;
            untaken.Remove(q);
        }
    }
    for (std::size_t p = 0; p < n; ++p)
        if (!taken[p]) others.childs.emplace_back(L[p], 3);

    ORV_ASSERT((static_cast<std::size_t>(regions.GetNodeSize() + others.GetNodeSize()) == n + 2) &&
               "not all contours are insert into the Region list!");
    return static_cast<unsigned>(n);
}

void CLayer::FindOuterProfile(const LevelTree& node, LevelTreeList& out) const {
    if (!node.IsRoot()) {
        const Contour& c = m_Contours[node.nIdx];
        if (c.IsProfile() && c.m_nDirection == LoopDirection::Outer) out.push_back(node);
    }
    for (const LevelTree& ch : node.childs) FindOuterProfile(ch, out);
}

void CLayer::FindClosedOuterProfile(const LevelTree& node, LevelTreeList& out) const {
    if (!node.IsRoot()) {
        const Contour& c = m_Contours[node.nIdx];
        if (c.IsProfile() && c.m_nDirection == LoopDirection::Outer && c.IsClosed())
            out.push_back(node);
    }
    for (const LevelTree& ch : node.childs) FindClosedOuterProfile(ch, out);
}

void CLayer::FindSubContours(const LevelTree& node, LevelTreeList& inner,
                             LevelTreeList& other) const {
    if (!node.IsRoot()) {
        const Contour& c = m_Contours[node.nIdx];
        ORV_ASSERT((!c.IsOuterProfile() || c.m_nContourFlag & CONTOUR_UNCLOSED) &&
                   "Can't find closed outer profile when find sub contours");
        if (c.m_nContourFlag & CONTOUR_UNCLOSED) {
            ORV_ASSERT(c.IsProfile() && "the contour with flag CONTOUR_UNCLOSED must be profile!");
            other.emplace_back(node.nIdx, node.nLevel);
        } else if ((c.m_nContourFlag & 0x21) == 0x21) {
            ORV_ASSERT(c.IsClosed() || c.empty());
            inner.emplace_back(node.nIdx, node.nLevel);
            return;
        } else {
            other.emplace_back(node.nIdx, node.nLevel);
        }
    }
    for (const LevelTree& ch : node.childs) FindSubContours(ch, inner, other);
}

void CLayer::FindInnerProfile(const LevelTree& node, LevelTreeList& out) const {
    if (!node.IsRoot()) {
        const Contour& c = m_Contours[node.nIdx];
        if (c.IsProfile() && c.m_nDirection == LoopDirection::Inner) {
            out.emplace_back(node.nIdx, node.nLevel);
            return;
        }
    }
    for (const LevelTree& ch : node.childs) FindInnerProfile(ch, out);
}

void CLayer::FindFillProfile(const LevelTree& node, LevelTreeList& out) const {
    if (!node.IsRoot()) {
        const Contour& c = m_Contours[node.nIdx];
        if (!c.IsProfile())
            out.emplace_back(node.nIdx, node.nLevel);
        else if (c.m_nDirection == LoopDirection::Inner)
            return;
    }
    for (const LevelTree& ch : node.childs) FindFillProfile(ch, out);
}

unsigned CLayer::MakeContourList(LevelTreeList& out, int mask) const {
    unsigned count = 0;
    for (std::size_t i = 0; i < m_Contours.size(); ++i) {
        const Contour& c = m_Contours[i];
        if (c.empty() || !(c.m_nContourFlag & mask)) continue;
        out.emplace_back(i, 1);
        ++count;
    }
    return count;
}

void CLayer::RemoveLargeRegion(const LevelTree& node, double maxArea) {
    if (!node.IsRoot()) {
        Contour& c = m_Contours[node.nIdx];
        if (c.m_nDirection == LoopDirection::Outer) {
            ORV_ASSERT(c.IsClosed());
            double area = c.GetArea_Double(false);
            for (const LevelTree& ch : node.childs) {
                Contour& cc = m_Contours[ch.nIdx];
                ORV_ASSERT(cc.GetArea_Double(false) <= 0);
                area += cc.GetArea_Double(false);
            }
            if (area > maxArea) {
                auto wipe = [](Contour& k) {
                    k.clear();
                    k.m_dArea = 0;
                    k.m_dLength = 0;
                };
                wipe(c);
                for (const LevelTree& ch : node.childs) {
                    Contour& cc = m_Contours[ch.nIdx];
                    ORV_ASSERT(cc.m_nDirection == LoopDirection::Inner &&
                               "Remove outer's child contour, but child also is outer, topology error!");
                    ORV_ASSERT(cc.IsClosed() && "Remove unclose sub contour when remove large region");
                    wipe(cc);
                }
            }
        }
    }
    for (const LevelTree& ch : node.childs) RemoveLargeRegion(ch, maxArea);
}
