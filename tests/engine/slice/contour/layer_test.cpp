// Layer queries, gap closing, containment trees, region lists, region
// removal and cutting at points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "slice/path.h"
#include "testcontours.h"

namespace {

using namespace contourtest;

// Regular polygon approximating a circle, closed.
Contour Circle(long long cx, long long cy, long long r, int n, bool cw, int flag) {
    Contour c;
    for (int i = 0; i < n; ++i) {
        // Negating the angle reverses the winding but keeps the same starting vertex at (cx + r,
        // cy).
        const double a = 2 * M_PI * i / n * (cw ? -1 : 1);
        c.push_back({cx + std::llround(r * std::cos(a)), cy + std::llround(r * std::sin(a))});
    }
    // The first point is repeated rather than computed again at the full angle, so both ends are
    // exactly equal and the contour counts as closed.
    c.push_back(c.front());
    c.m_nContourFlag = flag;
    return c;
}

// Children are compared by position, so the same nodes in another order count as different. The
// size check comes first because the loop indexes both lists with one counter.
bool SameTree(const LevelTree& a, const LevelTree& b) {
    if (a.nIdx != b.nIdx || a.nLevel != b.nLevel || a.childs.size() != b.childs.size())
        return false;
    for (std::size_t i = 0; i < a.childs.size(); ++i)
        if (!SameTree(a.childs[i], b.childs[i])) return false;
    return true;
}

// Outer 10 mm square (0), 6 mm hole (1), 2 mm island in the hole (2), all
// closed profiles.
CLayer NestedLayer() {
    CLayer l;
    l.m_Contours.push_back(Square(0, 0, 10000, CONTOUR_PROFILE));
    l.m_Contours.push_back(Square(2000, 2000, 6000, CONTOUR_PROFILE, true));
    l.m_Contours.push_back(Square(4000, 4000, 2000, CONTOUR_PROFILE));
    // This fills the boxes and measures the queries work from, and sets the hole bit on the
    // clockwise middle square.
    l.UpdateContourData();
    return l;
}

TEST(LayerQuery, EmptyInsideAndMerge) {
    CLayer l;
    EXPECT_TRUE(l.IsEmptyLayer());
    // A layer that holds only an empty contour slot still counts as empty. This matters because
    // joining and removing leave such slots behind.
    l.m_Contours.emplace_back();
    EXPECT_TRUE(l.IsEmptyLayer());

    CLayer n = NestedLayer();
    EXPECT_FALSE(n.IsEmptyLayer());
    // The three points lie inside one, two and three contours, and the answer alternates with that
    // nesting.
    EXPECT_TRUE(n.IsInLayer({1000, 1000}));   // in the outer only
    EXPECT_FALSE(n.IsInLayer({3000, 3000}));  // in the hole
    EXPECT_TRUE(n.IsInLayer({5000, 5000}));   // on the island

    CLayer src;
    src.m_Contours.push_back(Square(0, 0, 100));
    src.m_Contours.back().m_nContourID = 5;
    src.m_Contours.emplace_back();  // empty: never copied
    src.m_Contours.push_back(Square(0, 0, 200));
    src.m_Contours.back().m_nContourID = 6;
    CLayer dst;
    dst.m_dHeight = 0.3;
    // An ID of -1 takes contours of any ID, while another number takes only matching ones. The
    // calls append 2, 1 and 0 contours, so dst ends with IDs 5, 6, 6 and keeps its own height.
    EXPECT_EQ(dst.MergeLayer(src, -1), 2u);
    EXPECT_EQ(dst.MergeLayer(src, 6), 1u);
    EXPECT_EQ(dst.MergeLayer(src, 9), 0u);
    ASSERT_EQ(dst.m_Contours.size(), 3u);
    EXPECT_EQ(dst.m_Contours[2].m_nContourID, 6);
    EXPECT_EQ(dst.m_dHeight, 0.3);
}

// ---------------------------------------------------------------- gap closing

TEST(LayerGap, ClosedLayerAndSmallGap) {
    CLayer l = NestedLayer();
    const CLayer before = l;
    EXPECT_EQ(l.ClosedAllContour(3000), 0u);
    for (std::size_t i = 0; i < l.m_Contours.size(); ++i)
        EXPECT_EQ(P(l.m_Contours[i]), P(before.m_Contours[i]));
    // The gap and its square, 3000 x 3000, are stored even when there was nothing to join.
    EXPECT_EQ(l.m_nJoinGap, 3000);
    EXPECT_EQ(l.m_nJoinGap2, 9000000);

    // Gap 0 acts as 1 µm: coincident ends (distance 0) still join.
    CLayer z;
    // The tail of the first chain coincides with the head of the second. The other pair of ends is
    // exactly 1 µm apart, which is not below the limit of 1, so only one joint is made. The shared
    // point is kept twice, giving 3 + 3 = 6 points.
    z.m_Contours.push_back(Make({{0, 0}, {5000, 0}, {5000, 5000}}));
    z.m_Contours.push_back(Make({{5000, 5000}, {0, 5000}, {0, 1}}));
    EXPECT_EQ(z.ClosedAllContour(0), 1u);
    EXPECT_EQ(z.m_nJoinGap, 1);
    EXPECT_EQ(z.m_Contours[0].size(), 6u);
    EXPECT_TRUE(z.m_Contours[1].empty());
}

TEST(LayerGap, TwoChainsCloseInOneCall) {
    // Two U-shaped halves of a 20 mm square whose ends face each other 1 mm apart.
    CLayer l;
    l.m_Contours.push_back(Make({{10000, 500}, {10000, 10000}, {0, 10000}, {0, 500}}, 0x1));
    l.m_Contours.push_back(Make({{0, -500}, {0, -10000}, {10000, -10000}, {10000, -500}}, 0x2));
    // One joint links the halves and the other closes the linked chain on itself. The absorbed
    // half leaves an empty slot instead of being erased, so the layer still holds two contours.
    EXPECT_EQ(l.ClosedAllContour(3000), 2u);
    std::size_t closed = 0, empty = 0;
    for (const Contour& c : l.m_Contours) {
        if (c.empty()) ++empty;
        if (c.IsClosed()) {
            ++closed;
            EXPECT_EQ(c.size(), 9u);  // 8 points plus the closing repeat
        }
    }
    EXPECT_EQ(closed, 1u);
    EXPECT_EQ(empty, 1u);
}

TEST(LayerGap, SingleChainAndGapLimit) {
    // The limit is strict: ends 2999 apart close at a limit of 3000, ends exactly 3000 apart do
    // not. Closing adds a repeat of the first point, so 5 points become 6, and the last segment
    // bridges the gap.
    struct Case {
        long long gapY;  // distance between the chain's two ends
        int maxGap;
        unsigned joints;
    } cases[] = {{1000, 3000, 1}, {2999, 3000, 1}, {3000, 3000, 0}, {3001, 3000, 0}};
    for (const Case& k : cases) {
        CLayer l;
        l.m_Contours.push_back(
            Make({{0, 0}, {20000, 0}, {20000, 20000}, {0, 20000}, {0, k.gapY}}));
        EXPECT_EQ(l.ClosedAllContour(k.maxGap), k.joints) << k.gapY;
        const Contour& c = l.m_Contours[0];
        EXPECT_EQ(c.IsClosed(), k.joints == 1) << k.gapY;
        EXPECT_EQ(c.size(), k.joints == 1 ? 6u : 5u);
    }
}

TEST(LayerGap, ThreeEndsOnlyMutualNearestJoin) {
    // Ends at x = 0 (A's tail), 1000 (B's head) and 1800 (C's head): B-C are
    // mutually nearest, A's nearest is B which prefers C, so A waits.
    CLayer l;
    // The distances are 1000 from A to B, 800 from B to C and 1800 from A to C. A simple nearest
    // search starting with A would take B first and give a different result.
    l.m_Contours.push_back(Make({{-20000, 0}, {0, 0}}));
    l.m_Contours.push_back(Make({{1000, 0}, {1000, 20000}}));
    l.m_Contours.push_back(Make({{1800, 0}, {1800, -20000}}));
    EXPECT_EQ(l.ClosedAllContour(3000), 1u);
    EXPECT_EQ(P(l.m_Contours[0]), (Pts{{-20000, 0}, {0, 0}}));
    std::size_t nonEmpty = 0;
    for (const Contour& c : l.m_Contours) nonEmpty += !c.empty();
    EXPECT_EQ(nonEmpty, 2u);
    // The joined chain's ends are far apart now; A's end is alone.
    EXPECT_EQ(l.ClosedAllContour(3000), 0u);
}

TEST(LayerGap, RandomChainsOfAPolygonCloseBackIntoIt) {
    // A 400-vertex circle cut into pieces of 3..12 points with 1-step gaps,
    // pieces reversed and shuffled at random: repeated gap closing must give
    // back the polygon as one closed contour, whatever the end orientations.
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        const int n = 400;
        const long long r = 64000;  // neighbouring vertices ~1005 µm apart
        Pts ring;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            ring.push_back({std::llround(r * std::cos(a)), std::llround(r * std::sin(a))});
        }
        CLayer l;
        int i = 0;
        while (i < n) {
            // A piece takes 3 to 12 points, but absorbs the remainder if fewer than 3 would be
            // left. At i = 390 a length of 8 would leave 2, so the piece takes all 10.
            int len = 3 + int(rng() % 10);
            if (n - i - len < 3) len = n - i;
            Contour c = Make(Pts(ring.begin() + i, ring.begin() + i + len));
            if (rng() & 1) std::reverse(c.begin(), c.end());
            l.m_Contours.push_back(c);
            i += len;
        }
        std::shuffle(l.m_Contours.begin(), l.m_Contours.end(), rng);
        // Only mutually nearest ends join in one call, so a chain may need several. The gap of
        // 1500 covers one step of about 1005 but not two, so only true neighbours on the ring can
        // meet. The loop stops at the first call that joins nothing, or after 16.
        for (int pass = 0; pass < 16 && l.ClosedAllContour(1500) != 0; ++pass) {
        }
        // Just one contour may still hold points. The others must have been emptied into it.
        const Contour* closed = nullptr;
        for (const Contour& c : l.m_Contours) {
            if (c.empty()) continue;
            ASSERT_EQ(closed, nullptr) << "seed " << seed;
            closed = &c;
        }
        ASSERT_NE(closed, nullptr);
        ASSERT_TRUE(closed->IsClosed()) << "seed " << seed;
        // Joining adds and drops no points. The single extra one is the closing repeat, which is
        // left out of the comparison below.
        ASSERT_EQ(closed->size(), std::size_t(n + 1));
        // Same cyclic sequence, in either direction.
        Pts got(closed->begin(), closed->end() - 1);
        // The result may start at any vertex and run either way. Rotating puts ring[0] first, and
        // if the second point then differs, reversing the rest turns the direction while the start
        // stays in place.
        auto start = std::find(got.begin(), got.end(), ring[0]);
        ASSERT_NE(start, got.end());
        std::rotate(got.begin(), start, got.end());
        if (got[1] != ring[1]) std::reverse(got.begin() + 1, got.end());
        EXPECT_EQ(got, ring) << "seed " << seed;
    }
}

// Joints applied one by one with plain concatenation, rewriting the
// remaining joints eagerly.
void PlainApplyJoints(std::vector<Contour>& cs, std::vector<ContourJoint> joints) {
    // Joints are applied from the last to the first, so after each one only those with a lower
    // index still need their end numbers rewritten.
    for (std::size_t j = joints.size(); j-- > 0;) {
        // An end number codes both chain and side: half of it is the contour index, and an odd
        // number means the tail. For example, 7 is the tail of contour 3 and 6 is its head.
        const long long a = joints[j].first, b = joints[j].second;
        Contour& A = cs[std::size_t(a / 2)];
        Contour& B = cs[std::size_t(b / 2)];
        const bool tA = a & 1, tB = b & 1;
        long long from = -1, to = -1;
        // Both ends belong to one chain, so the joint closes it. The check avoids a second repeat
        // if the first and last points already coincide. No end is renamed here.
        if (&A == &B) {
            if (A.back() != A.front()) A.push_back(A.front());
        } else if (!tA && tB) {
            // The head of A meets the tail of B, so A goes behind B and B's slot survives. The
            // free tail of A, number a + 1, is now the tail of B, number b.
            B.insert(B.end(), A.begin(), A.end());
            A.clear();
            from = a + 1, to = b;
        } else if (tA && tB) {
            // Two tails meet, so B has to be turned before it is appended. Its old head, number b
            // - 1, then becomes the tail of A.
            std::reverse(B.begin(), B.end());
            A.insert(A.end(), B.begin(), B.end());
            B.clear();
            from = b - 1, to = a;
        } else if (!tA && !tB) {
            // Two heads meet, so A is turned and B is put behind it. The result must end up in B's
            // slot, and swapping only the point vectors leaves the IDs where they were. The old
            // tail of A is now the head of that slot, hence a + 1 becomes b.
            std::reverse(A.begin(), A.end());
            A.insert(A.end(), B.begin(), B.end());
            static_cast<Pts&>(B).swap(static_cast<Pts&>(A));
            A.clear();
            from = a + 1, to = b;
        } else {
            // The tail of A meets the head of B, which needs no turning. The tail of B, number b +
            // 1, becomes the tail of A.
            A.insert(A.end(), B.begin(), B.end());
            B.clear();
            from = b + 1, to = a;
        }
        // Earlier joints that refer to an end of the emptied chain must follow it to its new
        // place, or they would work on an empty contour.
        for (std::size_t k = 0; k < j; ++k) {
            if (joints[k].first == from) joints[k].first = to;
            if (joints[k].second == from) joints[k].second = to;
        }
    }
}

TEST(LayerGap, JointsMatchPlainConcatenation) {
    // Random chains and random matchings of their ends (any matching is a
    // valid joint list: paths and cycles of chains).
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        const int n = 2 + int(rng() % 12);
        CLayer l;
        for (int k = 0; k < n; ++k) {
            Contour c;
            const int len = 2 + int(rng() % 4);
            // Each point carries its contour and position in x: 302 is the third point of contour
            // 3. Points that land in the wrong place or order are therefore visible in a failure.
            for (int i = 0; i < len; ++i) c.push_back({k * 100 + i, static_cast<long long>(seed)});
            c.m_nContourID = k;
            l.m_Contours.push_back(c);
        }
        std::vector<long long> ends(2 * std::size_t(n));
        for (std::size_t e = 0; e < ends.size(); ++e) ends[e] = static_cast<long long>(e);
        std::shuffle(ends.begin(), ends.end(), rng);
        std::vector<ContourJoint> joints;
        // The shuffled ends are taken two at a time, so no end occurs in two joints. Anywhere from
        // 0 to n pairs are used, and n pairs leave no free end at all.
        const std::size_t pairs = rng() % (std::size_t(n) + 1);
        for (std::size_t p = 0; p < pairs; ++p) {
            long long x = ends[2 * p], y = ends[2 * p + 1];
            // The smaller number goes first. A joint within one contour is thus its head followed
            // by its tail.
            if (x > y) std::swap(x, y);
            joints.emplace_back(x, y);
        }
        // The copy has to be made before ApplyJoints changes the layer, since both versions must
        // start from the same chains.
        std::vector<Contour> plain = l.m_Contours;
        PlainApplyJoints(plain, joints);
        l.ApplyJoints(joints);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(P(l.m_Contours[std::size_t(k)]), P(plain[std::size_t(k)]))
                << "seed " << seed << " contour " << k;
            // IDs stay with the slots while the points move, even where the chain that survives
            // was turned round.
            EXPECT_EQ(l.m_Contours[std::size_t(k)].m_nContourID, k);
        }
    }
}

// ---------------------------------------------------------- containment tree

TEST(LayerTree, NestedLevelsAndSiblings) {
    CLayer l = NestedLayer();
    LevelTree t;
    // The return value counts the contours placed in the tree. GetNodeSize also counts the root,
    // so it gives 4 for 3 contours.
    EXPECT_EQ(l.MakeTopology(t, 0xff), 3u);
    ASSERT_EQ(t.childs.size(), 1u);
    const LevelTree& outer = t.childs[0];
    EXPECT_EQ(outer.nIdx, 0u);
    EXPECT_EQ(outer.nLevel, 1);
    ASSERT_EQ(outer.childs.size(), 1u);
    EXPECT_EQ(outer.childs[0].nIdx, 1u);
    EXPECT_EQ(outer.childs[0].nLevel, 2);
    ASSERT_EQ(outer.childs[0].childs.size(), 1u);
    EXPECT_EQ(outer.childs[0].childs[0].nIdx, 2u);
    EXPECT_EQ(outer.childs[0].childs[0].nLevel, 3);
    EXPECT_EQ(t.GetNodeSize(), 4);
    // The result is the child list that contains the node, which is the list of its parent, and
    // not the node's own children. An index that is not in the tree gives null.
    EXPECT_EQ(t.FindListofNode(2), &outer.childs[0].childs);
    EXPECT_EQ(t.FindListofNode(7), nullptr);

    // Mask selects contours; a mask matching nothing gives a bare root.
    l.m_Contours[1].m_nContourFlag = 0x2;
    // The same tree object is used again, and the sizes of 2 and then 1 show that earlier nodes
    // are discarded, not added to.
    EXPECT_EQ(l.MakeTopology(t, 0x2), 1u);
    EXPECT_EQ(t.GetNodeSize(), 2);
    EXPECT_EQ(l.MakeTopology(t, 0x400), 0u);
    EXPECT_EQ(t.GetNodeSize(), 1);

    // Squares sharing an edge are siblings; open lines never contain anything.
    CLayer s;
    s.m_Contours.push_back(Square(0, 0, 1000, 1));
    s.m_Contours.push_back(Square(1000, 0, 1000, 1));
    s.m_Contours.push_back(Make({{-500, 500}, {5000, 500}}, 0x10));
    s.m_Contours.push_back(Make({{1200, 200}, {1800, 200}}, 0x10));
    s.m_Contours.push_back(Make({{100, 100}, {101, 101}}, 0x10));
    EXPECT_EQ(s.MakeTopology(t, 0xff), 5u);
    ASSERT_EQ(t.childs.size(), 3u);  // line 2, square 0, square 1 in min-x order
    EXPECT_EQ(t.childs[0].nIdx, 2u);
    EXPECT_EQ(t.childs[1].nIdx, 0u);
    EXPECT_EQ(t.childs[2].nIdx, 1u);
    ASSERT_EQ(t.childs[1].childs.size(), 1u);
    EXPECT_EQ(t.childs[1].childs[0].nIdx, 4u);
    ASSERT_EQ(t.childs[2].childs.size(), 1u);
    EXPECT_EQ(t.childs[2].childs[0].nIdx, 3u);
}

// A random layer of overlapping and nested circles (both windings), squares,
// open hatch lines and unclosed profiles.
CLayer RandomLayer(unsigned seed, int count) {
    std::mt19937 rng(seed);
    auto uni = [&rng](long long lo, long long hi) {
        return lo + static_cast<long long>(rng() % static_cast<unsigned>(hi - lo + 1));
    };
    // The flags share different bits with the masks used in the comparison test, so each mask
    // picks a different subset of the same layer.
    const int flags[] = {0x1, 0x21, 0x2, 0x12, 0x101, 0x10, 0x80};
    CLayer l;
    for (int i = 0; i < count; ++i) {
        // Three of the six kinds are circles, one is a square and two are open two-point lines.
        const int kind = int(rng() % 6);
        const int flag = flags[rng() % 7];
        if (kind <= 2) {
            l.m_Contours.push_back(Circle(uni(0, 100000), uni(0, 100000), uni(200, 30000),
                                          int(uni(6, 30)), rng() & 1, flag));
        } else if (kind == 3) {
            l.m_Contours.push_back(Square(uni(0, 100000), uni(0, 100000), uni(100, 40000), flag,
                                          rng() & 1));
        } else {
            const long long x = uni(0, 100000), y = uni(0, 100000);
            l.m_Contours.push_back(Make({{x, y}, {x + uni(-20000, 20000), y + uni(-300, 300)}},
                                        (rng() & 1) ? 0x10 : 0x101));
        }
        // Empty slots shift the indices of later contours, so a builder that counted only filled
        // ones would give different node numbers.
        if (rng() % 20 == 0) l.m_Contours.emplace_back();  // empty slot
    }
    // Exact copies: equal boxes are never strictly inside each other.
    l.m_Contours.push_back(l.m_Contours[0]);
    l.UpdateContourData();
    return l;
}

// Many sibling outlines alive at once (rows of squares with holes, islands
// and hatch lines, and long strips with squares inside), so that nodes index
// their children by y range.
CLayer CrowdedLayer(unsigned seed) {
    std::mt19937 rng(seed);
    auto uni = [&rng](long long lo, long long hi) {
        return lo + static_cast<long long>(rng() % static_cast<unsigned>(hi - lo + 1));
    };
    CLayer l;
    for (int col = 0; col < 5; ++col) {
        for (int row = 0; row < 45; ++row) {
            // Rows are 3000 apart, but each square can shift by 900 either way and be up to 2900
            // high. Neighbours in a column can therefore overlap as well as stand apart.
            const long long x = col * 12000 + uni(-900, 900), y = row * 3000 + uni(-900, 900);
            const long long s = uni(1500, 2900);
            l.m_Contours.push_back(Square(x, y, s, 0x1, rng() % 8 == 0));
            if (rng() % 3) l.m_Contours.push_back(Square(x + 300, y + 300, s - 600, 0x21, true));
            if (rng() % 3) {
                l.m_Contours.push_back(Square(x + 600, y + 600, s - 1200, 0x1));
                const long long my = y + s / 2;  // fill on the island
                l.m_Contours.push_back(Make({{x + 700, my}, {x + s - 700, my}}, 0x2));
            }
            // At 150 above the lower side this line runs between the outline and the hole, which
            // starts at 300, so it belongs to the outline directly.
            if (rng() % 2)
                l.m_Contours.push_back(Make({{x + 100, y + 150}, {x + s - 100, y + 150}}, 0x10));
        }
    }
    // The strips start near y = 200000, well above the last row of squares, which ends below
    // 136000. They are 400 high at a spacing of about 500, so many of them are open at the same x.
    for (int k = 0; k < 60; ++k) {  // long strips crossing the columns
        const long long y = 200000 + k * 500 + uni(-300, 300);
        const long long x0 = uni(0, 20000), x1 = uni(40000, 60000);
        l.m_Contours.push_back(Make({{x0, y}, {x1, y}, {x1, y + 400}, {x0, y + 400}, {x0, y}}, 0x2));
        if (rng() % 2) l.m_Contours.push_back(Square(x0 + uni(10, 20000), y + 100, 200, 0x2));
    }
    // Shuffling separates contour index from position, so a builder that relied on the creation
    // order would be caught.
    std::shuffle(l.m_Contours.begin(), l.m_Contours.end(), rng);
    l.UpdateContourData();
    return l;
}

// The plain algorithm: every contour inserted from the root.
LevelTree PlainTopology(CLayer& l, int mask) {
    // Contours go in one at a time, in the order GenContourVec gives. The comparison includes the
    // order of children, so the indexed version has to reproduce this sequence as well as the
    // nesting.
    LevelTree t;
    std::vector<std::size_t> order;
    l.GenContourVec(order, mask);
    for (std::size_t i : order) EXPECT_TRUE(l.Insert2TreeNode(i, t));
    return t;
}

// The plain region list: each region scans every earlier entry.
void PlainRegionList(CLayer& l, int mask, LevelTree& regions, LevelTree& others) {
    // The list runs from small boxes to large ones. A region therefore only has to look at earlier
    // entries for its contents, because a contour strictly inside it has a smaller box.
    std::vector<std::size_t> L;
    l.GenContourVec_BoxSize(L, mask);
    std::vector<char> taken(L.size(), 0);
    // All four sides must be strictly inside. Exact copies, such as the duplicate at the end of a
    // random layer, therefore do not contain each other.
    auto inside = [](const _BoundBox2& b, const _BoundBox2& o) {
        return b.min.x > o.min.x && b.max.x < o.max.x && b.min.y > o.min.y && b.max.y < o.max.y;
    };
    for (std::size_t p = 0; p < L.size(); ++p) {
        if (taken[p]) continue;
        const Contour& r = l.m_Contours[L[p]];
        // Only closed outer profiles open a region. Holes, fills and open lines can at most be
        // claimed by one.
        if (!(r.IsOuterProfile() && r.IsClosed())) continue;
        regions.childs.emplace_back(L[p], 1);
        taken[p] = 1;
        for (std::size_t q = 0; q < p; ++q) {
            // An entry belongs to the smallest region that claims it. An island that already
            // opened its own region is skipped too, so it does not appear again under the larger
            // outline around it.
            if (taken[q]) continue;
            const Contour& c0 = l.m_Contours[L[q]];
            // Contours marked as unclosed are not claimed even when they lie inside a region. They
            // end up among the others.
            if (c0.m_nContourFlag & CONTOUR_UNCLOSED) continue;
            // The box test is cheap and comes first. After it, a single point decides, so a
            // contour that starts inside but crosses the outline within its box is still claimed.
            if (inside(c0.m_Box, r.m_Box) && r.IsInContour(c0.front())) {
                regions.childs.back().childs.emplace_back(L[q], 2);
                taken[q] = 1;
            }
        }
    }
    // Whatever no region took is listed in box order. The levels tell the groups apart: 1 for a
    // region, 2 for its contents and 3 for the rest.
    for (std::size_t p = 0; p < L.size(); ++p)
        if (!taken[p]) others.childs.emplace_back(L[p], 3);
}

// A bare root has depth 0, and the square with a hole and an island has depth 3.
int Depth(const LevelTree& t) {
    int d = 0;
    for (const LevelTree& c : t.childs) d = std::max(d, 1 + Depth(c));
    return d;
}

TEST(LayerTree, IndexedTreeAndRegionsEqualPlainAlgorithm) {
    int deepest = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Every fourth seed uses the crowded layer, which makes ten of the forty. The random ones
        // grow with the seed, from 70 contours at seed 1 to 450 at seed 39, before the extra
        // slots.
        CLayer l = seed % 4 == 0 ? CrowdedLayer(seed) : RandomLayer(seed, 60 + int(seed) * 10);
        for (int mask : {0xff, 0x3, 0x11}) {
            LevelTree fast;
            const unsigned n = l.MakeTopology(fast, mask);
            // Both trees come from the same layer and mask, so a difference can only stem from how
            // they were built. The extra 1 in the size check is the root.
            const LevelTree plain = PlainTopology(l, mask);
            EXPECT_EQ(std::size_t(fast.GetNodeSize()), n + 1u);
            EXPECT_TRUE(SameTree(fast, plain)) << "seed " << seed << " mask " << mask;
            deepest = std::max(deepest, Depth(fast));

            LevelTree regions, others, pr, po;
            l.BuildRegionList(regions, others, mask);
            PlainRegionList(l, mask, pr, po);
            EXPECT_TRUE(SameTree(regions, pr)) << "seed " << seed << " mask " << mask;
            EXPECT_TRUE(SameTree(others, po)) << "seed " << seed << " mask " << mask;
        }
    }
    EXPECT_GE(deepest, 3);  // the random layers do nest
}

TEST(LayerRegions, RegionsHolesIslandsAndOthers) {
    CLayer l = NestedLayer();
    l.m_Contours[1].m_nContourFlag |= CONTOUR_INNER;  // set by UpdateContourData already
    l.m_Contours.push_back(Make({{500, 500}, {1500, 500}}, 0x2));      // 3: fill inside outer
    l.m_Contours.push_back(Make({{20000, 0}, {21000, 0}}, 0x2));       // 4: outside all
    l.m_Contours.push_back(Make({{300, 300}, {300, 900}}, 0x101));     // 5: unclosed profile
    l.UpdateContourData();
    LevelTree regions, others;
    // The mask needs only one shared bit, so the unclosed profile with 0x101 is picked up as well
    // and the count is all six.
    EXPECT_EQ(l.BuildRegionList(regions, others, 0x3), 6u);
    ASSERT_EQ(regions.childs.size(), 2u);
    EXPECT_EQ(regions.childs[0].nIdx, 2u);  // the island, smallest box, first
    EXPECT_TRUE(regions.childs[0].childs.empty());
    EXPECT_EQ(regions.childs[1].nIdx, 0u);
    ASSERT_EQ(regions.childs[1].childs.size(), 2u);
    EXPECT_EQ(regions.childs[1].childs[0].nIdx, 3u);  // box order: line before hole
    EXPECT_EQ(regions.childs[1].childs[1].nIdx, 1u);
    EXPECT_EQ(regions.childs[1].childs[1].nLevel, 2);
    ASSERT_EQ(others.childs.size(), 2u);
    EXPECT_EQ(others.childs[0].nIdx, 5u);
    EXPECT_EQ(others.childs[1].nIdx, 4u);
    EXPECT_EQ(others.childs[1].nLevel, 3);

    // Only closed profiles: two regions, no others.
    CLayer n = NestedLayer();
    LevelTree r2, o2;
    // The outer claims the hole and the island is a region itself, so nothing remains for the
    // second list.
    n.BuildRegionList(r2, o2, 3);
    EXPECT_EQ(r2.childs.size(), 2u);
    EXPECT_TRUE(o2.childs.empty());
}

TEST(LayerRegions, ProfileWalks) {
    CLayer l = NestedLayer();
    l.m_Contours.push_back(Make({{500, 500}, {1500, 500}}, 0x2));  // fill in outer
    l.m_Contours.push_back(Make({{4500, 4500}, {5500, 4500}}, 0x2));  // fill on island
    l.UpdateContourData();
    LevelTree t;
    l.MakeTopology(t, 0xff);

    LevelTreeList outers;
    l.FindOuterProfile(t, outers);
    ASSERT_EQ(outers.size(), 2u);  // the outer (with subtree) and the nested island
    EXPECT_EQ(outers[0].nIdx, 0u);
    // The entry carries its whole subtree: the outer, the hole, the island and two lines make 5
    // nodes. The island is then listed a second time as an entry of its own.
    EXPECT_EQ(outers[0].GetNodeSize(), 5);
    EXPECT_EQ(outers[1].nIdx, 2u);

    LevelTreeList inner, other;
    // The direct children of the outer are sorted into holes and others. The hole is listed
    // without the island below it, so the island's contents are not credited to this outline.
    for (const LevelTree& ch : outers[0].childs) l.FindSubContours(ch, inner, other);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].nIdx, 1u);
    EXPECT_TRUE(inner[0].childs.empty());
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].nIdx, 3u);

    LevelTreeList holes, fills, list;
    l.FindInnerProfile(t, holes);
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].nIdx, 1u);
    l.FindFillProfile(t, fills);
    ASSERT_EQ(fills.size(), 1u);  // nothing below the hole is reached
    EXPECT_EQ(fills[0].nIdx, 3u);
    EXPECT_EQ(l.MakeContourList(list, 0x2), 2u);
    EXPECT_EQ(list[1].nIdx, 4u);
    EXPECT_EQ(list[1].nLevel, 1);
}

TEST(LayerRegions, RemoveLargeRegion) {
    struct Case {
        // The region is judged by its net area: 100 for the outer minus 25 for the hole leaves 75.
        // It must be strictly larger than the limit to go, so 74.9 removes it and 75 keeps it.
        double maxArea;
        bool removed;
    } cases[] = {{50, true}, {74.9, true}, {75, false}, {80, false}};
    for (const Case& k : cases) {
        CLayer l;
        l.m_Contours.push_back(Square(0, 0, 10000, 1));
        l.m_Contours.push_back(Square(2500, 2500, 5000, 0x21, true));
        l.m_Contours.push_back(Square(4000, 4000, 2000, 1));  // island in the hole: 4 mm²
        l.UpdateContourData();
        LevelTree t;
        l.MakeTopology(t, 0xff);
        l.RemoveLargeRegion(t, k.maxArea);
        EXPECT_EQ(l.m_Contours[0].empty(), k.removed) << k.maxArea;
        EXPECT_EQ(l.m_Contours[1].empty(), k.removed) << k.maxArea;
        EXPECT_FALSE(l.m_Contours[2].empty()) << k.maxArea;  // judged on its own
        if (k.removed) {
            // A removed contour keeps its slot, so the indices in the tree stay valid, but its
            // cached measures are reset along with its points.
            EXPECT_EQ(l.m_Contours[0].m_dArea, 0.0);
            EXPECT_EQ(l.m_Contours[0].m_dLength, 0.0);
        }
    }
}

// ------------------------------------------------------------------- cutting

TEST(LayerSplit, CutReachAndPieces) {
    struct Case {
        long long off;  // distance of the cut point from the line
        std::size_t pieces;
    } cases[] = {{0, 2}, {19, 2}, {-19, 2}, {20, 1}, {150, 1}};
    for (const Case& k : cases) {
        CLayer l, out;
        l.m_Contours.push_back(Make({{0, 0}, {10000, 0}}, 0x10));
        // The cut is made at the nearest position on the line and not at the given point, so
        // (4000, 19) cuts at (4000, 0).
        l.SplitByPoint({{4000, k.off}}, out);
        ASSERT_EQ(out.m_Contours.size(), k.pieces) << k.off;
        if (k.pieces == 2) {
            // The piece after the cut comes first, the head piece last.
            EXPECT_EQ(P(out.m_Contours[0]), (Pts{{4000, 0}, {10000, 0}}));
            EXPECT_EQ(P(out.m_Contours[1]), (Pts{{0, 0}, {4000, 0}}));
            EXPECT_EQ(out.m_Contours[0].m_nContourFlag, 0);
        } else {
            EXPECT_EQ(out.m_Contours[0].m_nContourFlag, 0x10);  // copied whole
        }
    }
}

TEST(LayerSplit, ClosedAndMultipleCuts) {
    CLayer l, out;
    l.m_Contours.push_back(Square(0, 0, 10000));
    l.m_Contours.emplace_back();  // skipped
    l.m_Contours.push_back(Make({{0, 20000}, {10000, 20000}, {10000, 30000}}));
    // The first point cuts the square and the other three cut the polyline. They are given out of
    // order, and two are 10 off the line, yet the pieces follow the polyline. That makes 1 + 4 = 5
    // pieces.
    l.SplitByPoint({{10000, 5000}, {10000, 25000}, {3000, 20010}, {7000, 19990}}, out);
    ASSERT_EQ(out.m_Contours.size(), 5u);
    // Closed square: one piece from the cut point round to it.
    EXPECT_EQ(P(out.m_Contours[0]), (Pts{{10000, 5000}, {10000, 10000}, {0, 10000}, {0, 0},
                                         {10000, 0}, {10000, 5000}}));
    // Open polyline cut three times: pieces in order, head piece last.
    EXPECT_EQ(P(out.m_Contours[1]), (Pts{{3000, 20000}, {7000, 20000}}));
    EXPECT_EQ(P(out.m_Contours[2]), (Pts{{7000, 20000}, {10000, 20000}, {10000, 25000}}));
    EXPECT_EQ(P(out.m_Contours[3]), (Pts{{10000, 25000}, {10000, 30000}}));
    EXPECT_EQ(P(out.m_Contours[4]), (Pts{{0, 20000}, {3000, 20000}}));
    // No cut points: every contour is copied as it is.
    CLayer out2;
    l.m_Contours.resize(1);
    l.SplitByPoint({}, out2);
    ASSERT_EQ(out2.m_Contours.size(), 1u);
    EXPECT_EQ(P(out2.m_Contours[0]), P(l.m_Contours[0]));
}

// Cut points matched by brute force: each point cuts the first segment (by
// lower y, contour, position) closer than 20 µm.
CLayer PlainSplit(const CLayer& l, const Pts& points) {
    struct Seg {
        long long ylo;
        std::size_t ci, j;
    };
    std::vector<Seg> segs;
    for (std::size_t ci = 0; ci < l.m_Contours.size(); ++ci)
        for (std::size_t j = 0; j + 1 < l.m_Contours[ci].size(); ++j)
            segs.push_back({std::min(l.m_Contours[ci][j].y, l.m_Contours[ci][j + 1].y), ci, j});
    // A point may be within reach of several segments but cuts only the first in this order. The
    // tie-breaks by contour and position are needed to make that choice definite.
    std::sort(segs.begin(), segs.end(), [](const Seg& a, const Seg& b) {
        return std::tie(a.ylo, a.ci, a.j) < std::tie(b.ylo, b.ci, b.j);
    });
    // Cuts are collected per contour and per segment as positions between 0 and 1. The pieces can
    // be built only after every point has been assigned.
    std::vector<std::vector<std::vector<double>>> ts(l.m_Contours.size());
    for (std::size_t ci = 0; ci < l.m_Contours.size(); ++ci) ts[ci].resize(l.m_Contours[ci].size());
    for (const Pt& p : points) {
        for (const Seg& s : segs) {
            double t;
            const Contour& c = l.m_Contours[s.ci];
            // Dis2P2Line gives a squared distance, so 400 stands for a reach of 20.
            if (Dis2P2Line(p, c[s.j], c[s.j + 1], t) < 400) {
                ts[s.ci][s.j].push_back(t);
                break;
            }
        }
    }
    CLayer out;
    for (std::size_t ci = 0; ci < l.m_Contours.size(); ++ci) {
        const Contour& c = l.m_Contours[ci];
        if (c.empty()) continue;
        bool any = false;
        for (auto& v : ts[ci]) any = any || !v.empty();
        // An untouched contour is passed on whole, which keeps its flag. Pieces are new contours
        // and start without it.
        if (!any) {
            out.m_Contours.push_back(c);
            continue;
        }
        Contour first;
        first.push_back(c[0]);
        Contour* cur = &first;
        std::vector<Contour> pieces;
        // cur points into this vector, so growing it must not move the elements. There is at most
        // one piece per cut point, so the reserved space is enough.
        pieces.reserve(points.size() + 1);
        for (std::size_t j = 0; j + 1 < c.size(); ++j) {
            // Several cuts on one segment must be taken along its direction, or the pieces would
            // run back over each other.
            std::sort(ts[ci][j].begin(), ts[ci][j].end());
            for (double t : ts[ci][j]) {
                const Pt q{c[j].x + static_cast<long long>((c[j + 1].x - c[j].x) * t),
                           c[j].y + static_cast<long long>((c[j + 1].y - c[j].y) * t)};
                // The cut point ends one piece and starts the next, so neighbouring pieces share
                // it exactly.
                cur->push_back(q);
                pieces.emplace_back();
                pieces.back().push_back(q);
                cur = &pieces.back();
            }
            cur->push_back(c[j + 1]);
        }
        // On a closed contour the last piece ends where the head piece begins, so the two are one
        // stretch and are joined without repeating the shared point. One cut therefore gives one
        // piece, and two cuts give two. On an open contour the head piece is added last.
        if (cur->back() == first.front())
            cur->insert(cur->end(), first.begin() + 1, first.end());
        else
            pieces.push_back(first);
        for (Contour& k : pieces) out.m_Contours.push_back(k);
    }
    return out;
}

TEST(LayerSplit, SweepEqualsBruteForce) {
    for (unsigned seed = 1; seed <= 50; ++seed) {
        std::mt19937 rng(seed);
        auto uni = [&rng](long long lo, long long hi) {
            return lo + static_cast<long long>(rng() % static_cast<unsigned>(hi - lo + 1));
        };
        CLayer l;
        // Twelve contours share a field of 5000 x 5000 and cross often, so one point can be near
        // several segments and the order of choice gets tested.
        for (int k = 0; k < 12; ++k) {
            Contour c;
            const int n = 2 + int(rng() % 8);
            for (int i = 0; i < n; ++i) c.push_back({uni(0, 5000), uni(0, 5000)});
            if (rng() & 1) c.push_back(c.front());
            l.m_Contours.push_back(c);
        }
        Pts points;
        for (int i = 0; i < 40; ++i) {
            // Near a random segment, or anywhere.
            const Contour& c = l.m_Contours[rng() % l.m_Contours.size()];
            const std::size_t j = rng() % (c.size() - 1);
            // Points are placed along a segment and then moved by up to 25 in x and y. That puts
            // them on both sides of the reach of 20.
            const double t = (rng() % 1001) / 1000.0;
            Pt p{c[j].x + static_cast<long long>((c[j + 1].x - c[j].x) * t) + uni(-25, 25),
                 c[j].y + static_cast<long long>((c[j + 1].y - c[j].y) * t) + uni(-25, 25)};
            if (rng() % 5 == 0) p = {uni(0, 5000), uni(0, 5000)};
            points.push_back(p);
        }
        CLayer got;
        l.SplitByPoint(points, got);
        const CLayer want = PlainSplit(l, points);
        ASSERT_EQ(got.m_Contours.size(), want.m_Contours.size()) << "seed " << seed;
        for (std::size_t i = 0; i < got.m_Contours.size(); ++i)
            EXPECT_EQ(P(got.m_Contours[i]), P(want.m_Contours[i])) << "seed " << seed << " " << i;
    }
}

TEST(LayerLink, ChainsNearEnds) {
    CLayer l;
    l.m_Contours.push_back(Make({{0, 0}, {1000, 0}}));
    CLayer o;
    o.m_Contours.push_back(Make({{1010, 0}, {2000, 0}}));     // tail -> head
    o.m_Contours.push_back(Make({{3000, 0}, {2005, 0}}));     // tail -> tail (reversed)
    o.m_Contours.push_back(Make({{-2000, 0}, {-5, 0}}));      // onto the head
    o.m_Contours.push_back(Make({{50000, 0}, {60000, 0}}));   // alone
    // The first line is 10 from the tail and is appended. The tail is then at 2000, so the second
    // is 5 away and goes in reversed. The third is 5 from the head and is put in front. Each new
    // line drops its linking end point, and the existing point stays.
    EXPECT_EQ(l.LinkLayer(o, 20), 0);
    ASSERT_EQ(l.m_Contours.size(), 2u);
    EXPECT_EQ(P(l.m_Contours[0]),
              (Pts{{-2000, 0}, {0, 0}, {1000, 0}, {2000, 0}, {3000, 0}}));
    EXPECT_EQ(P(l.m_Contours[1]), (Pts{{50000, 0}, {60000, 0}}));
}

// Linking by scanning this layer's contours from the back for each new one.
void PlainLink(std::vector<Contour>& cs, const CLayer& other, int gap) {
    // Distances are compared squared and strictly, so a gap of 0 links nothing, not even
    // coincident ends.
    const double g2 = double(gap) * gap;
    auto near = [g2](const Pt& a, const Pt& b) { return (a - b).Length2() < g2; };
    for (const Contour& c : other.m_Contours) {
        if (c.empty()) continue;
        bool linked = false;
        // The scan starts at the newest contour, so if several are near enough the latest wins.
        // Lines added earlier in the same run are candidates as well.
        for (std::size_t k = cs.size(); k-- > 0 && !linked;) {
            Contour& t = cs[k];
            if (t.empty()) continue;
            // The link is assumed and taken back in the last branch, so each of the four link
            // cases can do without setting the flag.
            linked = true;
            // The order of these tests matters when several ends are near: the tail of the
            // existing contour is tried before its head. The first match decides how the new line
            // is attached.
            if (near(t.back(), c.front()))
                t.insert(t.end(), c.begin() + 1, c.end());
            else if (near(t.back(), c.back()))
                t.insert(t.end(), c.rbegin() + 1, c.rend());
            else if (near(t.front(), c.back()))
                t.insert(t.begin(), c.begin(), c.end() - 1);
            else if (near(t.front(), c.front())) {
                // Two heads meet, so the existing contour is turned and the new line appended.
                // This changes the direction of the existing contour, which affects what later
                // lines meet at its tail.
                std::reverse(t.begin(), t.end());
                t.insert(t.end(), c.begin() + 1, c.end());
            } else
                linked = false;
        }
        if (!linked) cs.push_back(c);
    }
}

TEST(LayerLink, GridSearchEqualsBackwardScan) {
    for (unsigned seed = 1; seed <= 100; ++seed) {
        std::mt19937 rng(seed);
        auto uni = [&rng](long long lo, long long hi) {
            return lo + static_cast<long long>(rng() % static_cast<unsigned>(hi - lo + 1));
        };
        auto randomLine = [&]() {
            Contour c;
            const int n = 2 + int(rng() % 3);
            for (int i = 0; i < n; ++i) c.push_back({uni(-3000, 3000), uni(-3000, 3000)});
            return c;
        };
        CLayer l, o;
        // Roughly one in seven slots is empty here and one in nine in the other layer. Empty slots
        // in this layer keep their place, while empty incoming contours are dropped.
        for (int k = 0; k < 10; ++k) l.m_Contours.push_back(rng() % 7 ? randomLine() : Contour());
        for (int k = 0; k < 60; ++k) o.m_Contours.push_back(rng() % 9 ? randomLine() : Contour());
        // Gaps from 0 to 900 in a field 6000 wide give runs with few links and runs where many
        // ends compete for the same line.
        const int gap = int(uni(0, 900));
        // The plain version works on a copy taken before LinkLayer changes the layer. Slots are
        // then compared by position, so the choice of contour and the order of additions must
        // agree too.
        std::vector<Contour> plain = l.m_Contours;
        PlainLink(plain, o, gap);
        l.LinkLayer(o, gap);
        ASSERT_EQ(l.m_Contours.size(), plain.size()) << "seed " << seed;
        for (std::size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(P(l.m_Contours[i]), P(plain[i])) << "seed " << seed << " " << i;
    }
}

}  // namespace
