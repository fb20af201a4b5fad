// Scanline hatching: row grid, crossings, short pieces, zig-zag linking,
// the max-X contour, plain crossings, pattern clipping and linking.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "fill/CPatternFill.h"
#include "fill/Filler.h"
#include "testcontours.h"

namespace {

using namespace contourtest;

// Hatch rows hold packed values from which HL_GetX takes the X. Rows in m_ScanLines hold plain X
// values, so they are compared without this step.
std::vector<long long> Xs(const std::vector<long long>& hatchValues) {
    std::vector<long long> x;
    for (long long v : hatchValues) x.push_back(HL_GetX(v));
    return x;
}

// Follows one square through every stage: the rows, the lookup of a crossing, the separate pieces
// and at last the linked path. The order matters, since FindHatchLine leaves the rows filled while
// FindHatchPath empties them.
TEST(FillerHatch, SquareRowsAndOneZigZagPath) {
    Filler f;
    CLayer sq = Layer({Rect(0, 0, 10000, 10000)});
    f.GenAllContours(sq, 1, 0.01);
    // A spacing of 1 puts rows 1000 units apart. The grid reaches two rows beyond the square on
    // each side, from -2000 to 12000, which makes 15 rows.
    ASSERT_EQ(f.m_HatchLines.size(), 15u);
    EXPECT_EQ(f.m_HatchLines.front().first, -2000);
    EXPECT_EQ(f.m_HatchLines.back().first, 12000);
    for (const HatchRow& r : f.m_HatchLines) {
        // The lower edge counts as inside and the upper edge does not: the row at 0 has crossings,
        // the one at 10000 has none. That leaves ten filled rows.
        if (r.first >= 0 && r.first <= 9000)
            EXPECT_EQ(Xs(r.second), (std::vector<long long>{0, 10000})) << r.first;
        else
            EXPECT_TRUE(r.second.empty()) << r.first;
    }
    ASSERT_EQ(f.m_Loops.size(), 1u);
    f.VerifyContours();
    // The answer is the index of the crossing within its row: row 4 holds {0, 10000}, so X 10000
    // is at index 1. No crossing lies at 5000, which gives kHatchPathEnd.
    EXPECT_EQ(f.FindConnectHatch(4, 10000), 1);  // row 4 is Y = 2000
    EXPECT_EQ(f.FindConnectHatch(4, 5000), kHatchPathEnd);
    CLayer pieces;
    f.FindHatchLine(pieces);
    ASSERT_EQ(pieces.m_Contours.size(), 10u);
    EXPECT_EQ(P(pieces.m_Contours[3]), (Pts{{0, 3000}, {10000, 3000}}));
    EXPECT_EQ(pieces.m_Contours[3].m_nContourFlag, CONTOUR_HATCH);

    CLayer out;
    f.FindHatchPath(out);
    ASSERT_EQ(out.m_Contours.size(), 1u);
    // The path starts at the right end of row 0 and changes direction on each row: row 1000 runs
    // left to right, row 2000 right to left. Row 9000 ends on the right, and from there the path
    // follows the side up to the corner (10000, 10000), a point with no hatch of its own. That
    // makes 21 points.
    Pts want = {{10000, 0}, {0, 0}};
    for (long long y = 1000; y <= 9000; y += 1000) {
        bool leftFirst = (y / 1000) % 2 == 1;
        want.emplace_back(leftFirst ? 0 : 10000, y);
        want.emplace_back(leftFirst ? 10000 : 0, y);
    }
    want.emplace_back(10000, 10000);
    EXPECT_EQ(P(out.m_Contours[0]), want);
    EXPECT_EQ(out.m_Contours[0].m_nContourFlag, CONTOUR_HATCH);
    for (const HatchRow& r : f.m_HatchLines) EXPECT_TRUE(r.second.empty());
}

// Looks at the crossings of the row at 5000 only. The cases bracket the limits: a gap closes at 5
// and stays at 50, a piece vanishes at 8 and stays at 11. When a gap closes, both crossings beside
// it go, so {0, 4000, 4005, 8000} becomes {0, 8000}.
TEST(FillerHatch, ShortPiecesAndNarrowGapsAreDropped) {
    struct Case {
        const char* name;
        std::vector<Contour> contours;
        std::vector<long long> row5000;
    } cases[] = {
        {"gap of 5 um closes", {Rect(0, 0, 4000, 10000), Rect(4005, 0, 8000, 10000)}, {0, 8000}},
        {"gap of 50 um stays", {Rect(0, 0, 4000, 10000), Rect(4050, 0, 8000, 10000)}, {0, 4000, 4050, 8000}},
        {"piece of 8 um vanishes", {Rect(0, 0, 8, 10000)}, {}},
        {"piece of 11 um stays", {Rect(0, 0, 11, 10000)}, {0, 11}},
        {"hole gives two pieces", {Rect(0, 0, 10000, 10000), Rect(3000, 3000, 7000, 7000, false)},
         {0, 3000, 7000, 10000}},
        {"open contours are skipped", {Make({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}})}, {}},
    };
    for (const Case& c : cases) {
        Filler f;
        f.GenAllContours(Layer(c.contours), 1, 0.01);
        // Stays empty when there is no row at 5000 as well as when that row has no crossings; the
        // cases that expect {} accept both.
        std::vector<long long> got;
        for (const HatchRow& r : f.m_HatchLines)
            if (r.first == 5000) got = Xs(r.second);
        EXPECT_EQ(got, c.row5000) << c.name;
        // Crossings come in pairs of entry and exit, so dropping one must always take its partner
        // along.
        for (const HatchRow& r : f.m_HatchLines) EXPECT_EQ(r.second.size() % 2, 0u) << c.name;
    }
}

TEST(FillerHatch, HoleSplitsThePathsAndConsumesEveryPiece) {
    Filler f;
    f.GenAllContours(Layer({Rect(0, 0, 10000, 10000), Rect(3000, 3000, 7000, 7000, false)}), 1, 0.01);
    CLayer out;
    f.FindHatchPath(out);
    EXPECT_GE(out.m_Contours.size(), 2u);
    for (const HatchRow& r : f.m_HatchLines) EXPECT_TRUE(r.second.empty());
    // Every path starts at the rightmost crossing of the lowest row holding
    // values: the first at (10000, 0).
    EXPECT_EQ(out.m_Contours[0][0], Pt(10000, 0));
    // Paths stay in the region and out of the hole.
    for (const Contour& c : out.m_Contours) {
        EXPECT_GE(c.size(), 2u);
        for (const Pt& p : c) {
            EXPECT_TRUE(p.x >= 0 && p.x <= 10000 && p.y >= 0 && p.y <= 10000);
            // The comparisons are strict because paths run along the hole's outline, and points on
            // it are allowed.
            EXPECT_FALSE(p.x > 3000 && p.x < 7000 && p.y > 3000 && p.y < 7000);
        }
    }
}

// Takes the largest X of each row as one contour with a point per row. The second argument, times
// 1000, is the X of rows without a crossing. With no input there are no rows, and the result is
// one empty contour.
TEST(FillerHatch, MaxXContour) {
    {
        Filler f;
        f.GenAllContours(CLayer(), 1, 0.01);
        CLayer out;
        f.FindMaxXCoutour(out, 5);
        ASSERT_EQ(out.m_Contours.size(), 1u);
        EXPECT_TRUE(out.m_Contours[0].empty());
    }
    {
        Filler f;
        // The line is not closed, so it gives no crossings although it reaches X 4000. Every row
        // therefore falls back to 2.5, that is 2500.
        f.GenAllContours(Layer({Make({{0, 0}, {4000, 3000}})}), 1, 0.01);
        CLayer out;
        f.FindMaxXCoutour(out, 2.5);
        ASSERT_EQ(out.m_Contours[0].size(), f.m_HatchLines.size());
        for (const Pt& p : out.m_Contours[0]) EXPECT_EQ(p.x, 2500);
    }
    {
        // Triangle (0,0) (8000,0) (0,8000): the right side is x = 8000 - y.
        Filler f;
        f.GenAllContours(Layer({Make({{0, 0}, {8000, 0}, {0, 8000}, {0, 0}})}), 1, 0.01);
        CLayer out;
        // The fallback of -1 gives -1000, left of the whole triangle, so it can't be mistaken for
        // a crossing. Row 3000 gives 5000, while row 8000 at the tip already gets the fallback.
        f.FindMaxXCoutour(out, -1);
        const Contour& c = out.m_Contours[0];
        EXPECT_EQ(c.m_nContourFlag, CONTOUR_PROFILE);
        ASSERT_EQ(c.size(), 13u);  // rows -2000 .. 10000
        for (const Pt& p : c) {
            if (p.y >= 0 && p.y < 8000)
                EXPECT_EQ(p.x, 8000 - p.y);
            else
                EXPECT_EQ(p.x, -1000);
        }
    }
}

// Random star-shaped loops with a hole: the plain crossings of both the
// grid and the edge-table variant agree with the hatch rows.
TEST(FillerHatch, CrossingVariantsAgree) {
    // The fixed seed makes a failing round repeat; iter in the messages tells which one it was.
    std::mt19937 rng(7);
    for (int iter = 0; iter < 30; ++iter) {
        std::uniform_int_distribution<int> n(5, 40);
        std::uniform_int_distribution<long long> r(3000, 20000);
        // Places k points at equal angles with random radii, so the loop can't cross itself. A
        // negative angle step turns the loop clockwise, as the hole needs. The hole's radius is at
        // most 2000, while the outer loop, with five points or more of radius 3000 or more, stays
        // at least 3000 * cos(36°), about 2427, from the centre, so the hole always lies inside.
        auto star = [&](long long cx, long long cy, double scale, bool ccw) {
            const int k = n(rng);
            Contour c;
            for (int i = 0; i < k; ++i) {
                double a = 2 * M_PI * i / k * (ccw ? 1 : -1);
                double rr = double(r(rng)) * scale;
                c.emplace_back(cx + (long long)(rr * std::cos(a)), cy + (long long)(rr * std::sin(a)));
            }
            // Closes the loop; open contours are skipped and would leave nothing to compare.
            c.push_back(c.front());
            return c;
        };
        CLayer l = Layer({star(1000, -3000, 1.0, true), star(1000, -3000, 0.1, false)});
        // Cycles through 0.05, 0.42, 0.79, 1.16 and 1.53, from dense rows to sparse ones.
        const double spacing = 0.05 + (iter % 5) * 0.37;
        Filler a, b, c;
        a.FillLayer_Quick(l, spacing, 0.01);
        b.FillLayer(l, spacing, 0.01);
        c.GenAllContours(l, spacing, 0.01);
        ASSERT_EQ(a.m_ScanLines.size(), c.m_HatchLines.size());
        for (size_t i = 0; i < a.m_ScanLines.size(); ++i)
            EXPECT_EQ(a.m_ScanLines[i].second, Xs(c.m_HatchLines[i].second)) << iter;
        // FillLayer may have other rows than FillLayer_Quick, so they are paired by Y and not by
        // index. The count then proves that each row of b found its partner.
        size_t matched = 0;
        for (const HatchRow& row : b.m_ScanLines) {
            for (const HatchRow& q : a.m_ScanLines) {
                if (q.first != row.first) continue;
                EXPECT_EQ(row.second, q.second) << iter << " y " << row.first;
                ++matched;
            }
        }
        EXPECT_EQ(matched, b.m_ScanLines.size());
        // The zig-zag paths consume every row and draw every piece once, as
        // two consecutive points.
        std::multiset<std::tuple<long long, long long, long long>> pieces;
        // Must be collected before FindHatchPath, which empties the rows. The set is a multiset so
        // that equal pieces are counted one by one.
        for (const HatchRow& row : c.m_HatchLines)
            for (size_t i = 0; i + 1 < row.second.size(); i += 2)
                pieces.insert({row.first, HL_GetX(row.second[i]), HL_GetX(row.second[i + 1])});
        CLayer out;
        c.FindHatchPath(out);
        for (const HatchRow& row : c.m_HatchLines) EXPECT_TRUE(row.second.empty());
        for (const Contour& path : out.m_Contours) {
            for (size_t i = 0; i + 1 < path.size(); ++i) {
                // Steps between rows are links, not pieces. A level step may run in either
                // direction, hence min and max, and one that matches no piece is a link along a
                // level edge and is passed over.
                if (path[i].y != path[i + 1].y) continue;
                auto it = pieces.find({path[i].y, std::min(path[i].x, path[i + 1].x),
                                       std::max(path[i].x, path[i + 1].x)});
                // Erases by iterator, so one drawn step takes off one piece even when equal ones
                // remain.
                if (it != pieces.end()) pieces.erase(it);
            }
        }
        EXPECT_TRUE(pieces.empty()) << iter << ": " << pieces.size() << " pieces not drawn";
    }
}

// A spacing of 1 means 1000 units, so 0.0001 would put rows a tenth of a unit apart. Such a
// spacing, like zero, must leave the rows empty.
TEST(FillerHatch, BadSpacingGivesNoRows) {
    Filler f;
    EXPECT_LT(f.GenAllContours(Layer({Rect(0, 0, 1000, 1000)}), 0.0001, 0.01), 0);
    EXPECT_TRUE(f.m_HatchLines.empty());
    f.FillLayer_Quick(Layer({Rect(0, 0, 1000, 1000)}), 0, 0);
    EXPECT_TRUE(f.m_ScanLines.empty());
}

// A height finds its layer with a small tolerance on both sides: 9e-6 below the first and 5e-6
// above the last still match. A height below the stack or an empty stack gives -1.
TEST(FillerStack, LayerAtHeight) {
    CLayers s;
    for (double h : {0.2, 0.4, 0.6}) {
        s.emplace_back();
        s.back().m_dHeight = h;
    }
    EXPECT_EQ(GetLayerIdxAtHeight(s, 0.4), 1);
    EXPECT_EQ(GetLayerIdxAtHeight(s, 0.6 + 5e-6), 2);
    EXPECT_EQ(GetLayerIdxAtHeight(s, 0.2 - 9e-6), 0);
    EXPECT_EQ(GetLayerIdxAtHeight(s, 0.1), -1);
    EXPECT_EQ(GetLayerIdxAtHeight(CLayers(), 1.0), -1);
}

// ---- pattern lines -------------------------------------------------------

TEST(FillerPattern, UnlinkedClipKeepsLinesOfBothIslands) {
    // One box spans both squares, so each pattern line crosses the gap from 10000 to 20000 and
    // must be cut into two pieces.
    CLayer region = Layer({Rect(0, 0, 10000, 10000), Rect(20000, 0, 30000, 10000)});
    CPatternFill pat;
    _BoundBox2 box(Pt(0, 0), Pt(30000, 10000));
    pat.GenCrossLines(1, 0, 0, box);
    CLayer out;
    Filler().GenFillPath(out, region, pat, false);
    size_t left = 0, right = 0;
    for (const Contour& c : out.m_Contours) {
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(c[0].y, c[1].y);
        EXPECT_EQ(c[0].y % 1000, 0);
        const long long lo = std::min(c[0].x, c[1].x), hi = std::max(c[0].x, c[1].x);
        if (hi <= 10000) {
            ++left;
            EXPECT_EQ(lo, 0);
            EXPECT_EQ(hi, 10000);
        } else {
            ++right;
            EXPECT_EQ(lo, 20000);
            EXPECT_EQ(hi, 30000);
        }
    }
    // Nine rows, 1000 to 9000, lie strictly inside. Whether the rows on the edges at 0 and 10000
    // count is left open, but both islands must agree.
    EXPECT_GE(left, 9u);
    EXPECT_EQ(left, right);
    EXPECT_FALSE(pat.m_Contours.empty());  // the pattern comes back
}

TEST(FillerPattern, LinkedLinesFollowTheOutline) {
    CLayer region = Layer({Rect(0, 0, 10000, 10000)});
    region.m_Contours[0].m_nContourFlag = CONTOUR_CLIP_CLOSED;
    CPatternFill pat;
    pat.GenCrossLines(1, 0, 0, _BoundBox2(Pt(0, 0), Pt(10000, 10000)));
    // Both calls clip the same pattern, which works because GenFillPath leaves the lines in pat
    // when it is done.
    CLayer unlinked, linked;
    Filler().GenFillPath(unlinked, region, pat, false);
    Filler().GenFillPath(linked, region, pat, true);
    ASSERT_FALSE(linked.m_Contours.empty());
    EXPECT_LT(linked.m_Contours.size(), unlinked.m_Contours.size());
    size_t total = 0;
    for (const Contour& c : linked.m_Contours) {
        total += c.size();
        for (size_t i = 0; i + 1 < c.size(); ++i) {
            // Each step is a hatch (horizontal) or runs along the outline.
            const Pt &a = c[i], &b = c[i + 1];
            const bool alongSide = a.x == b.x && (a.x == 0 || a.x == 10000);
            EXPECT_TRUE(a.y == b.y || alongSide) << a.x << "," << a.y << " " << b.x << "," << b.y;
        }
    }
    // Every unlinked hatch has two points and links only add more, so a smaller total would mean
    // that linking lost a hatch.
    EXPECT_GE(total, 2 * unlinked.m_Contours.size());
}

// The plain form of the linking: lists searched from the front every step.
void PlainLink(const std::vector<Contour>& hatchPieces, const std::vector<Contour>& linkPieces,
               CLayer& out) {
    // Orders pieces by the lower Y of their two ends, then by index, which sits in the low 32
    // bits. The key is unsigned, so negative Y values wrap round and come after the positive ones:
    // 0, 500, -1000, -500. The indexed linking has to take pieces in this same order to give equal
    // paths.
    auto order = [](const std::vector<Contour>& v) {
        std::vector<std::pair<unsigned long long, size_t>> k;
        for (size_t i = 0; i < v.size(); ++i) {
            // An empty piece has no front or back to read, so it never enters the order.
            if (v[i].empty()) continue;
            long long y = std::min(v[i].front().y, v[i].back().y);
            k.emplace_back(((unsigned long long)y << 32) + i, i);
        }
        std::sort(k.begin(), k.end());
        std::vector<size_t> o;
        for (auto& e : k) o.push_back(e.second);
        return o;
    };
    // Compares squares, so the limit is strict: ends 99 apart meet, ends exactly 100 apart do not.
    auto near = [](const Pt& a, const Pt& b) { return (a - b).Length2() < 10000.0; };
    std::vector<size_t> H = order(hatchPieces), L = order(linkPieces);
    while (!H.empty()) {
        out.m_Contours.emplace_back();
        Contour& path = out.m_Contours.back();
        // Refers to the piece and not to the entry in H, so it stays valid after the erase.
        const Contour& h0 = hatchPieces[H.front()];
        H.erase(H.begin());
        path.insert(path.end(), h0.begin(), h0.end());
        while (true) {
            const Pt E = path.back();
            size_t li = 0;
            bool fwd = false;
            // The first link in order with an end in reach wins, not the nearest one, and its
            // front is tried before its back. Both choices decide the result where several ends
            // meet.
            for (; li < L.size(); ++li) {
                const Contour& l = linkPieces[L[li]];
                if (near(l.front(), E)) { fwd = true; break; }
                if (near(l.back(), E)) break;
            }
            if (li == L.size()) break;
            const Contour& link = linkPieces[L[li]];
            // The link is used up here, before it is known whether a hatch waits at its far end.
            // If none does, the link is not drawn and the search goes on from the same path end
            // with the links left, so the loop must come to an end.
            L.erase(L.begin() + long(li));
            const Pt far = fwd ? link.back() : link.front();
            size_t hi = 0;
            bool hf = false;
            for (; hi < H.size(); ++hi) {
                const Contour& h = hatchPieces[H[hi]];
                if (near(h.front(), far)) { hf = true; break; }
                if (near(h.back(), far)) break;
            }
            if (hi == H.size()) continue;
            // A link entered at its back is added in reverse, and so is the hatch below, so that
            // the path runs on from where it stood.
            if (fwd) path.insert(path.end(), link.begin(), link.end());
            else path.insert(path.end(), link.rbegin(), link.rend());
            const Contour& h = hatchPieces[H[hi]];
            H.erase(H.begin() + long(hi));
            if (hf) path.insert(path.end(), h.begin(), h.end());
            else path.insert(path.end(), h.rbegin(), h.rend());
        }
    }
}

// Runs LinkHatchPieces and PlainLink on the same random pieces and wants the same paths, point by
// point and in the same order.
TEST(FillerPattern, IndexedLinkingEqualsThePlainSearch) {
    std::mt19937 rng(20240611);
    size_t hatchCount = 0, pathCount = 0;
    for (int iter = 0; iter < 200; ++iter) {
        // End points on a coarse lattice with small jitter, so that many
        // ends meet, some just inside and some just outside 100 um.
        std::uniform_int_distribution<int> cell(-2, 2), jit(-40, 40), cnt(0, 40), pts(0, 3);
        // Jitter of up to 40 each way puts two ends of one lattice cell at most 80 apart per axis,
        // about 113 on the diagonal, so they fall on both sides of the limit. Ends of different
        // cells are at least 420 apart and never meet.
        auto point = [&] { return Pt(cell(rng) * 500 + jit(rng), cell(rng) * 500 + jit(rng)); };
        auto pieces = [&](int n) {
            std::vector<Contour> v(static_cast<size_t>(n));
            for (Contour& c : v) {
                // A piece that is not empty gets k + 1 points, two to four, so it always has two
                // ends to link.
                int k = pts(rng);  // 0 = an empty piece
                if (k == 0) continue;
                c.push_back(point());
                for (int i = 1; i < k + 1; ++i) c.push_back(point());
            }
            return v;
        };
        std::vector<Contour> hatches = pieces(cnt(rng)), links = pieces(cnt(rng));
        CLayer a, b;
        LinkHatchPieces(hatches, links, a);
        PlainLink(hatches, links, b);
        ASSERT_EQ(a.m_Contours.size(), b.m_Contours.size()) << iter;
        for (const Contour& h : hatches) hatchCount += !h.empty();
        pathCount += a.m_Contours.size();
        for (size_t i = 0; i < a.m_Contours.size(); ++i)
            ASSERT_EQ(P(a.m_Contours[i]), P(b.m_Contours[i])) << iter << " path " << i;
    }
    // The inputs join many hatches: clearly fewer paths than hatches.
    EXPECT_LT(pathCount * 4, hatchCount * 3);
}

TEST(FillerPattern, HatchEndFarFromEveryLinkEndsThePath) {
    // Two hatches; the only link starts 150 um from the first hatch's end,
    // so the path ends there and the second hatch starts its own path.
    std::vector<Contour> hatches = {Make({{0, 0}, {5000, 0}}), Make({{5000, 1000}, {0, 1000}})};
    // The far end lies exactly on the start of the second hatch, so only the distance at the near
    // end decides whether the two are joined.
    std::vector<Contour> links = {Make({{5150, 0}, {5000, 1000}})};
    CLayer out;
    LinkHatchPieces(hatches, links, out);
    ASSERT_EQ(out.m_Contours.size(), 2u);
    EXPECT_EQ(P(out.m_Contours[0]), (Pts{{0, 0}, {5000, 0}}));
    // Within 100 um the link joins both into one path.
    links[0][0] = Pt(5090, 0);
    CLayer joined;
    LinkHatchPieces(hatches, links, joined);
    ASSERT_EQ(joined.m_Contours.size(), 1u);
    // All points of the link are kept, even where it touches a hatch: the path steps 90 units to
    // (5090, 0), and (5000, 1000) appears twice, once from the link and once from the second
    // hatch.
    EXPECT_EQ(P(joined.m_Contours[0]),
              (Pts{{0, 0}, {5000, 0}, {5090, 0}, {5000, 1000}, {5000, 1000}, {0, 1000}}));
}

}  // namespace
