// Zig-zag paths through rows of plain crossings: the step to the next row,
// exact paths on a square and the piece bookkeeping on several regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fill/Filler.h"
#include "testcontours.h"

namespace {

using namespace contourtest;

HatchRows Rows(const CLayer& layer) {
    Filler f;
    f.FillLayer_Quick(layer, 1, 0.01);
    return f.m_ScanLines;
}

TEST(LayerFillPath, ConnectPointToTheNextRow) {
    const HatchRows rows = {
        {0, {0, 4000, 6000, 10000}},
        {1000, {0, 10000}},
        {2000, {1000, 3000, 7000, 9000}},
        {3000, {0, 2000, 3000, 9000}},
        {4000, {1000, 2500, 2800, 12000}},
        {5000, {0, 0, 5000, 6000}},
        {6000, {0, 1000, 2000}},
        {7000, {}},
    };
    const long long kNone = INT_MIN;
    struct Case {
        std::size_t row;
        bool forward;
        long long x, want;
    } cases[] = {
        {0, true, 10000, 10000},  // right end of the piece above
        {0, false, 0, 0},         // left end of the piece above
        {0, true, 4000, kNone},   // the piece above lies beyond the gap's far side
        {0, false, 6000, kNone},
        {1, true, 10000, 9000},
        {1, false, 0, 1000},
        {3, true, 2000, kNone},   // highest crossing below 3000 is a left end
        {3, false, 3000, kNone},  // lowest crossing above 2000 is a right end
        {0, true, 5000, kNone},   // not a crossing of the row
        {4, false, 2800, 5000},   // next row begins with a piece of length 0
        {5, true, 0, kNone},      // equal neighbours in its own row
        {5, true, 6000, kNone},   // next row holds an odd count
        {7, true, 0, kNone},      // last row
        {99, true, 0, kNone},     // no such row
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindConnectPoint(rows, c.row, c.forward, c.x), c.want)
            << "row " << c.row << " forward " << c.forward << " x " << c.x;
}

TEST(LayerFillPath, SquareGivesOneZigZagPath) {
    const HatchRows rows = Rows(Layer({Rect(0, 0, 10000, 10000)}));
    Pts every = {{10000, 0}, {0, 0}};
    for (long long y = 1000; y <= 9000; y += 1000) {
        const bool leftFirst = (y / 1000) % 2 == 1;
        every.emplace_back(leftFirst ? 0 : 10000, y);
        every.emplace_back(leftFirst ? 10000 : 0, y);
    }
    // Every second row drawn: the rows between add their crossing to the
    // link, and the last one (9000) is left off the end.
    const Pts second = {{10000, 0},    {0, 0},        {0, 1000},     {0, 2000},    {10000, 2000},
                        {10000, 3000}, {10000, 4000}, {0, 4000},     {0, 5000},    {0, 6000},
                        {10000, 6000}, {10000, 7000}, {10000, 8000}, {0, 8000}};
    for (int quick = 0; quick < 2; ++quick) {
        for (int n = 1; n <= 2; ++n) {
            CLayer out;
            const int got = quick ? out.GenFillPath_Quick(rows, 1, 1.0, n) : out.GenFillPath(rows, 1, n);
            ASSERT_EQ(got, 1) << quick << n;
            ASSERT_EQ(out.m_Contours.size(), 1u);
            EXPECT_EQ(P(out.m_Contours[0]), n == 1 ? every : second) << quick << n;
            EXPECT_EQ(out.m_Contours[0].m_nContourFlag, CONTOUR_HATCH);
        }
    }
    // A link distance below the row spacing links nothing: one path per
    // drawn piece, bottom row first, each drawn right to left.
    for (double link : {0.999, 0.0, -1.0, std::nan("")}) {
        CLayer out;
        EXPECT_EQ(out.GenFillPath_Quick(rows, 1, link, 2), 5) << link;
        ASSERT_EQ(out.m_Contours.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            const long long y = 2000 * (long long)i;
            EXPECT_EQ(P(out.m_Contours[i]), (Pts{{10000, y}, {0, y}})) << link;
        }
    }
}

// Checks the paths of one run against the rows: every piece of a drawn row
// appears exactly once as a horizontal step, every other step climbs one row
// from a crossing to a crossing (within reach), and paths end on pieces.
void CheckPaths(const std::string& name, const HatchRows& rows, const CLayer& out, int n,
                double reach) {
    std::map<long long, std::size_t> rowOf;
    std::map<std::tuple<long long, long long, long long>, int> pieces;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        rowOf[rows[r].first] = r;
        if ((rows[r].first / 1000) % n != 0) continue;
        for (std::size_t i = 0; i + 1 < rows[r].second.size(); i += 2)
            pieces[{rows[r].first, rows[r].second[i], rows[r].second[i + 1]}] = 0;
    }
    auto isCrossing = [&](const Pt& p) {
        const auto it = rowOf.find(p.y);
        if (it == rowOf.end()) return false;
        const std::vector<long long>& v = rows[it->second].second;
        return std::binary_search(v.begin(), v.end(), p.x);
    };
    for (const Contour& c : out.m_Contours) {
        EXPECT_EQ(c.m_nContourFlag, CONTOUR_HATCH) << name;
        ASSERT_GE(c.size(), 2u) << name;
        EXPECT_EQ(c[0].y, c[1].y) << name;
        EXPECT_EQ(c[c.size() - 2].y, c.back().y) << name;
        for (const Pt& p : c) EXPECT_TRUE(isCrossing(p)) << name << " " << p.x << "," << p.y;
        for (std::size_t i = 0; i + 1 < c.size(); ++i) {
            const Pt& a = c[i];
            const Pt& b = c[i + 1];
            if (a.y == b.y) {
                const auto it = pieces.find({a.y, std::min(a.x, b.x), std::max(a.x, b.x)});
                ASSERT_NE(it, pieces.end()) << name << " step " << a.x << "," << a.y << " " << b.x;
                ++it->second;
                continue;
            }
            EXPECT_EQ(rowOf[b.y], rowOf[a.y] + 1) << name;
            EXPECT_LE(std::hypot(double(b.x - a.x), double(b.y - a.y)), reach) << name;
        }
    }
    for (const auto& p : pieces)
        EXPECT_EQ(p.second, 1) << name << " piece y " << std::get<0>(p.first) << " x "
                               << std::get<1>(p.first) << ".." << std::get<2>(p.first);
}

TEST(LayerFillPath, EveryDrawnPieceOnceOnManyRegions) {
    const Contour u = Make({{0, 0}, {10000, 0}, {10000, 10000}, {7000, 10000}, {7000, 3000},
                            {3000, 3000}, {3000, 10000}, {0, 10000}, {0, 0}});
    const Contour diamond = Make({{5000, 0}, {10000, 5000}, {5000, 10000}, {0, 5000}, {5000, 0}});
    const Contour wavy = Make({{0, 0}, {9000, 500}, {4000, 3500}, {9500, 6200}, {2500, 8800},
                               {8000, 12000}, {-500, 12500}, {0, 0}});
    const struct {
        const char* name;
        std::vector<Contour> contours;
    } regions[] = {
        {"square", {Rect(0, 0, 10000, 10000)}},
        {"square with hole", {Rect(0, 0, 10000, 10000), Rect(4000, 4000, 6000, 6000, false)}},
        {"ring around island",
         {Rect(0, 0, 12000, 12000), Rect(2000, 2000, 10000, 10000, false), Rect(4000, 4000, 8000, 8000)}},
        {"two islands", {Rect(0, 0, 4000, 10000), Rect(6000, 3500, 10000, 7500)}},
        {"U shape", {u}},
        {"diamond", {diamond}},
        {"wavy", {wavy}},
    };
    for (const auto& region : regions) {
        const HatchRows rows = Rows(Layer(region.contours));
        for (int n = 1; n <= 3; ++n) {
            const std::string name = std::string(region.name) + " n " + std::to_string(n);
            CLayer all;
            ASSERT_GE(all.GenFillPath(rows, 1, n), 1) << name;
            CheckPaths(name, rows, all, n, 1e18);
            for (double link : {0.5, 1.2, 3.0}) {
                CLayer out;
                ASSERT_GE(out.GenFillPath_Quick(rows, 1, link, n), 1) << name;
                CheckPaths(name + " link " + std::to_string(link), rows, out, n, link * 1000);
            }
            // A link distance that reaches every next crossing changes nothing.
            CLayer far;
            far.GenFillPath_Quick(rows, 1, 1000, n);
            ASSERT_EQ(far.m_Contours.size(), all.m_Contours.size()) << name;
            for (std::size_t i = 0; i < far.m_Contours.size(); ++i)
                EXPECT_EQ(P(far.m_Contours[i]), P(all.m_Contours[i])) << name;
        }
    }
}

TEST(LayerFillPath, HoleEndsTheFirstPathBesideIt) {
    const HatchRows rows =
        Rows(Layer({Rect(0, 0, 10000, 10000), Rect(4000, 4000, 6000, 6000, false)}));
    CLayer out;
    ASSERT_EQ(out.GenFillPath(rows, 1, 1), 2);
    // The first path climbs the right of the hole and goes on to the top; the
    // left of the hole is left for a second path.
    const Contour& a = out.m_Contours[0];
    EXPECT_EQ(a.front(), Pt(10000, 0));
    EXPECT_EQ(a.back().y, 9000);
    EXPECT_EQ(P(out.m_Contours[1]), (Pts{{4000, 4000}, {0, 4000}, {0, 5000}, {4000, 5000}}));
}

TEST(LayerFillPath, BadArgumentsAndRowsAddNothing) {
    const HatchRows rows = Rows(Layer({Rect(0, 0, 10000, 10000)}));
    CLayer out = Layer({Rect(0, 0, 1, 1)});
    EXPECT_EQ(out.GenFillPath(rows, 0.0005, 1), -1);
    EXPECT_EQ(out.GenFillPath(rows, std::nan(""), 1), -1);
    EXPECT_EQ(out.GenFillPath(rows, 1, 0), -1);
    EXPECT_EQ(out.GenFillPath_Quick(rows, -1, 1, 1), -1);
    EXPECT_EQ(out.GenFillPath(HatchRows(), 1, 1), 0);
    EXPECT_EQ(out.m_Contours.size(), 1u);

    // Rows that do not pair up are passed over; the others are still linked.
    const HatchRows broken = {
        {0, {0, 10000}}, {1000, {0, 5000, 10000}}, {2000, {8000, 3000}}, {3000, {0, 10000}}, {4000, {}}};
    CLayer got;
    EXPECT_EQ(got.GenFillPath(broken, 1, 1), 2);
    ASSERT_EQ(got.m_Contours.size(), 2u);
    EXPECT_EQ(P(got.m_Contours[0]), (Pts{{10000, 0}, {0, 0}}));
    EXPECT_EQ(P(got.m_Contours[1]), (Pts{{10000, 3000}, {0, 3000}}));
}

}  // namespace
