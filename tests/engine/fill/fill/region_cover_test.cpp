// The quick cover test: whenever it says a region lies well inside a cover,
// the polygon library's difference region - cover is empty, on made cases
// at and around the margin and on many random shapes that come close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fill/region_cover.h"
#include "testcontours.h"

namespace {

using namespace contourtest;

// The region is the subject and the cover is subtracted from it. Positive filling counts only
// areas with a winding number above zero, so overlapping counter-clockwise covers merge and a
// clockwise outline cancels cover where it lies.
bool DifferenceEmpty(const CLayer& region, const CLayer& cover)
{
    CLayer d;
    d.Clip(region, cover, ClipperLib::ctDifference, ClipperLib::pftPositive);
    return d.m_Contours.empty();
}

}  // namespace

TEST(RegionCover, MadeCasesAtAndAroundTheMargin)
{
    const long long big = (1LL << 30);
    // covered is the answer expected at margin 10. True also demands an empty difference, while
    // false makes no claim about the difference.
    struct Case {
        std::string name;
        std::vector<Contour> cover, region;
        bool covered;
    };
    // This outline stops at (3000, 3000) without returning to its start. It lies 2000 inside the
    // square cover, so the expected false comes from its being open, not from distance.
    Contour openEnds = Make({{2000, 2000}, {3000, 2000}, {3000, 3000}});
    Contour flaggedOpen = Rect(2000, 2000, 3000, 3000);
    flaggedOpen.m_nContourFlag = CONTOUR_CLIP_OPEN;
    Contour coverOpen = Rect(0, 0, 10000, 10000);
    coverOpen.m_nContourFlag = CONTOUR_CLIP_OPEN;
    // It has the same open ends as a region would be refused for, yet as a cover it is expected to
    // count as the full square.
    Contour unclosedCover = Make({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}});
    // The margin is strict: a gap of 10 fails and 11 passes. Against the slanted edge x + y =
    // 10000, corner (4990, 5000) is 10/√2, about 7.1, away and fails, while (4990, 4990) is 20/√2,
    // about 14.1, away and passes. Overlapping covers are not merged first: the region from 1000
    // to 9000 lies within their union but is refused, because the edges at x = 4000 and x = 6000
    // run through it.
    const std::vector<Case> cases = {
        {"inside", {Rect(0, 0, 10000, 10000)}, {Rect(1000, 1000, 9000, 9000)}, true},
        {"exactly the margin away", {Rect(0, 0, 10000, 10000)}, {Rect(10, 10, 9990, 9990)}, false},
        {"one more than the margin", {Rect(0, 0, 10000, 10000)}, {Rect(11, 11, 9989, 9989)}, true},
        {"corner near a slanted edge",
         {Make({{0, 0}, {10000, 0}, {0, 10000}, {0, 0}})},
         {Rect(100, 100, 4990, 5000)},
         false},
        {"corner clear of a slanted edge",
         {Make({{0, 0}, {10000, 0}, {0, 10000}, {0, 0}})},
         {Rect(100, 100, 4990, 4990)},
         true},
        {"crossing the edge", {Rect(0, 0, 10000, 10000)}, {Rect(5000, 5000, 12000, 6000)}, false},
        {"outside", {Rect(0, 0, 10000, 10000)}, {Rect(20000, 0, 30000, 10000)}, false},
        {"around the cover", {Rect(1000, 1000, 2000, 2000)}, {Rect(0, 0, 10000, 10000)}, false},
        {"cover's hole inside the region",
         {Rect(0, 0, 10000, 10000), Rect(4000, 4000, 6000, 6000, false)},
         {Rect(1000, 1000, 9000, 9000)},
         false},
        {"cover's hole beside the region",
         {Rect(0, 0, 10000, 10000), Rect(7000, 7000, 9000, 9000, false)},
         {Rect(1000, 1000, 5000, 5000)},
         true},
        {"region inside the cover's hole",
         {Rect(0, 0, 10000, 10000), Rect(2000, 2000, 8000, 8000, false)},
         {Rect(3000, 3000, 7000, 7000)},
         false},
        {"clockwise cover", {Rect(0, 0, 10000, 10000, false)}, {Rect(1000, 1000, 9000, 9000)}, false},
        {"where two covers overlap",
         {Rect(0, 0, 6000, 10000), Rect(4000, 0, 10000, 10000)},
         {Rect(4500, 1000, 5500, 9000)},
         true},
        {"across the edges of overlapping covers",
         {Rect(0, 0, 6000, 10000), Rect(4000, 0, 10000, 10000)},
         {Rect(1000, 1000, 9000, 9000)},
         false},
        {"cover's hole in the region's hole",
         {Rect(0, 0, 10000, 10000), Rect(4000, 4000, 6000, 6000, false)},
         {Rect(1000, 1000, 9000, 9000), Rect(3000, 3000, 7000, 7000, false)},
         true},
        {"region open by its ends", {Rect(0, 0, 10000, 10000)}, {openEnds}, false},
        {"region open by its flag", {Rect(0, 0, 10000, 10000)}, {flaggedOpen}, false},
        {"cover open by its flag", {coverOpen}, {Rect(1000, 1000, 9000, 9000)}, false},
        {"cover closed by the library", {unclosedCover}, {Rect(1000, 1000, 9000, 9000)}, true},
        {"empty region", {Rect(0, 0, 10000, 10000)}, {}, true},
        {"empty cover", {}, {Rect(1000, 1000, 9000, 9000)}, false},
        {"beyond the range", {Rect(0, 0, big, big)}, {Rect(1000, 1000, 9000, 9000)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CLayer cover = Layer(c.cover), region = Layer(c.region);
        EXPECT_EQ(CoversWithMargin(cover, region, 10), c.covered);
        // The check runs one way only. A region exactly 10 inside the square has an empty
        // difference too, yet the quick test answers false for it.
        if (c.covered) EXPECT_TRUE(DifferenceEmpty(region, cover));
    }
    // Margins the test does not take.
    const CLayer cover = Layer({Rect(0, 0, 10000, 10000)}), region = Layer({Rect(1000, 1000, 9000, 9000)});
    // The region is 1000 from the cover's edge, so margin 1 is refused for its size alone; margin
    // 2 passes on the same shapes below.
    EXPECT_FALSE(CoversWithMargin(cover, region, 1));
    EXPECT_FALSE(CoversWithMargin(cover, region, 2000000));
    EXPECT_TRUE(CoversWithMargin(cover, region, 2));
}

namespace {

// A star-shaped outline around c: n points at random radii between r0 and
// r1, counter-clockwise (clockwise when asked), closed.
Contour Star(std::mt19937_64& rng, Pt c, double r0, double r1, int n, bool ccw)
{
    std::uniform_real_distribution<double> rad(r0, r1);
    Pts pts;
    for (int i = 0; i < n; ++i) {
        // Evenly spaced angles with one radius each keep the outline from crossing itself, however
        // much neighbouring radii differ.
        const double a = 2 * 3.14159265358979 * i / n;
        const double r = rad(rng);
        pts.emplace_back(c.x + (long long)std::llround(r * std::cos(a)),
                         c.y + (long long)std::llround(r * std::sin(a)));
    }
    // Increasing angles give counter-clockwise order, so reversing makes a hole. The closing point
    // is copied afterwards, from whichever point is then first.
    if (!ccw) std::reverse(pts.begin(), pts.end());
    pts.push_back(pts.front());
    return Make(pts);
}

// The outline scaled about c by f (rounded), shrinking it towards c.
Contour Scaled(const Contour& k, Pt c, double f)
{
    // Copying keeps the flag and the repeated end point. Equal points scale and round alike, so a
    // closed outline stays closed.
    Contour out = k;
    for (Pt& p : out) {
        p.x = c.x + (long long)std::llround(double(p.x - c.x) * f);
        p.y = c.y + (long long)std::llround(double(p.y - c.y) * f);
    }
    return out;
}

}  // namespace

TEST(RegionCover, WhereItHoldsTheDifferenceIsEmpty)
{
    // The fixed seed repeats the same cases with a given standard library. All shapes draw from
    // this one generator, so adding or removing a draw changes every later case.
    std::mt19937_64 rng(20261216);
    std::uniform_int_distribution<int> pick(0, 5), points(3, 40);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int held = 0, emptyButNotShown = 0;
    const int kCases = 20000;
    for (int i = 0; i < kCases; ++i) {
        const Pt c(1000 + (long long)(unit(rng) * 200), 1000 + (long long)(unit(rng) * 200));
        std::vector<Contour> cover, region;
        // About one outer outline in twenty is clockwise and so adds no cover under positive
        // filling.
        const Contour outer = Star(rng, c, 600, 900, points(rng), unit(rng) > 0.05);
        cover.push_back(outer);
        switch (pick(rng)) {
        case 0:   // the cover shrunk a little: outlines a few micrometres apart
            // The factor lies between 0.96 and 1, so a point at radius 900 moves in by at most 36.
            // That puts gaps on both sides of the margins of 2 to 10 used below.
            region.push_back(Scaled(outer, c, 1.0 - unit(rng) * 0.04));
            break;
        case 1:   // a small shape anywhere near, maybe across the outline
            region.push_back(Star(rng, Pt(c.x + (long long)(unit(rng) * 1600 - 800),
                                          c.y + (long long)(unit(rng) * 1600 - 800)),
                                  20, 200, points(rng), true));
            break;
        case 2:   // a hole in the cover, near or inside the region
            region.push_back(Scaled(outer, c, 0.6 + unit(rng) * 0.2));
            cover.push_back(Star(rng, Pt(c.x + (long long)(unit(rng) * 600 - 300),
                                         c.y + (long long)(unit(rng) * 600 - 300)),
                                 20, 150, points(rng), false));
            break;
        case 3:   // a region with a hole of its own, a hole of the cover in it
            // Both holes share the centre c. The cover's hole may reach radius 250, so it can stay
            // within the region's hole or stick out into the region.
            region.push_back(Scaled(outer, c, 0.7));
            region.push_back(Star(rng, c, 150, 250, points(rng), false));
            cover.push_back(Star(rng, c, 20, 150 + unit(rng) * 100, points(rng), false));
            break;
        case 4:   // two covers overlapping, the region where they meet
            // The two covers' centres are 500 apart, and the region is centred halfway between
            // them.
            cover.push_back(Star(rng, Pt(c.x + 500, c.y), 500, 800, points(rng), true));
            region.push_back(Star(rng, Pt(c.x + 250, c.y), 50, 300, points(rng), true));
            break;
        default:   // several small regions at once
            for (int k = 0; k < 4; ++k)
                region.push_back(Star(rng, Pt(c.x + (long long)(unit(rng) * 1200 - 600),
                                              c.y + (long long)(unit(rng) * 1200 - 600)),
                                      10, 120, points(rng), true));
            break;
        }
        const CLayer coverL = Layer(cover), regionL = Layer(region);
        // The margin cycles through 2 to 10, starting at the smallest one shown to be accepted
        // above.
        const bool covered = CoversWithMargin(coverL, regionL, 2 + (i % 9));
        const bool empty = DifferenceEmpty(regionL, coverL);
        if (covered) {
            ++held;
            // A covered region with anything left over would be a wrong answer, so the run stops
            // there and reports the case index.
            ASSERT_TRUE(empty) << "case " << i;
        } else if (empty) {
            ++emptyButNotShown;
        }
    }
    // Both answers come up often, so the comparison means something.
    EXPECT_GT(held, kCases / 10);
    EXPECT_GT(kCases - held, kCases / 10);
    // At least one region must be refused although its difference is empty, which shows that the
    // quick test is stricter than the exact one.
    EXPECT_GT(emptyButNotShown, 0);
}
