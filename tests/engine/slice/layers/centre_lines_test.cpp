// Centre lines of narrow regions: fins, pins, rings, crossings and what is
// too narrow or too far out for them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slice/centre_lines.h"

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using centrelines::Line;

Path Rect(long long x0, long long y0, long long x1, long long y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A regular polygon of n corners about the origin, counter-clockwise (or
// clockwise, for a hole).
Path Polygon(double r, int n, bool hole = false)
{
    Path p;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * (hole ? n - k : k) / n;
        p.emplace_back(std::llround(r * std::cos(a)), std::llround(r * std::sin(a)));
    }
    return p;
}

double Length(const Line& l)
{
    double s = 0.0;
    for (size_t i = 1; i < l.points.size(); ++i)
        s += std::hypot(double(l.points[i].X - l.points[i - 1].X), double(l.points[i].Y - l.points[i - 1].Y));
    return s;
}

double TotalLength(const std::vector<Line>& lines)
{
    double s = 0.0;
    for (const Line& l : lines) s += Length(l);
    return s;
}

// Whether every point of the lines lies inside the region (non-zero
// winding: holes turn the other way), or on its edge.
bool Inside(const std::vector<Line>& lines, const Paths& region)
{
    for (const Line& l : lines)
        for (const IntPoint& p : l.points) {
            int winding = 0;
            bool edge = false;
            for (const Path& r : region) {
                const int k = ClipperLib::PointInPolygon(p, r);
                if (k == -1) edge = true;
                winding += ClipperLib::Orientation(r) ? k : -k;
            }
            if (!edge && winding == 0) return false;
        }
    return true;
}

}  // namespace

TEST(CentreLines, FinsPinsRingsAndCrossings)
{
    struct Case {
        std::string name;
        Paths region;
        double minWidth;
        size_t lines;              // how many
        bool closed;               // all of them loops
        double minLength, maxLength;  // of all of them, um
        // Every point lies within `near` um of this line x = along (when
        // alongX), of this radius about the origin (when ring > 0).
        bool alongX;
        double along, ring, near;
    };
    const Case cases[] = {
        // Its middle from end to end, as far as its half width from them.
        {"fin 0.3 x 10 mm", {Rect(0, 0, 300, 10000)}, 75, 1, false, 9600, 10000, true, 150, 0, 1},
        {"fin 0.1 x 10 mm", {Rect(0, 0, 100, 10000)}, 75, 1, false, 9800, 10000, true, 50, 0, 1},
        {"fin 0.45 x 10 mm, its outline clockwise",
         {{{0, 0}, {0, 10000}, {450, 10000}, {450, 0}}},
         75,
         1,
         false,
         9400,
         10000,
         true,
         225,
         0,
         1},
        // Narrower than the least width: nothing.
        {"fin 0.05 x 10 mm", {Rect(0, 0, 50, 10000)}, 75, 0, false, 0, 0, false, 0, 0, 0},
        // A square pin: a line across it, corner to corner.
        {"pin 0.45 mm square", {Rect(0, 0, 450, 450)}, 75, 1, false, 450, 640, false, 0, 0, 0},
        {"pin 0.8 mm square", {Rect(0, 0, 800, 800)}, 75, 1, false, 900, 1140, false, 0, 0, 0},
        // A ring: one loop along its middle.
        {"ring 0.45 mm wide", {Polygon(5225, 96), Polygon(4775, 96, true)}, 75, 1, true, 31000, 31500, false, 0,
         5000, 15},
        // Two fins crossing: four arms, from the crossing to their ends.
        {"a + of 0.5 mm walls", {Rect(-10000, -250, 10000, 250), Rect(-250, -10000, 250, 10000)}, 75, 4, false,
         38500, 40000, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Line> lines = centrelines::CentreLines(c.region, c.minWidth);
        ASSERT_EQ(lines.size(), c.lines);
        if (lines.empty()) continue;
        const double total = TotalLength(lines);
        EXPECT_GE(total, c.minLength);
        EXPECT_LE(total, c.maxLength);
        EXPECT_TRUE(Inside(lines, c.region));
        for (const Line& l : lines) {
            EXPECT_EQ(l.closed, c.closed);
            if (l.closed) EXPECT_TRUE(l.points.front() == l.points.back());
            for (const IntPoint& p : l.points) {
                if (c.alongX) EXPECT_LE(std::fabs(double(p.X) - c.along), c.near) << p.X << ", " << p.Y;
                if (c.ring > 0) EXPECT_LE(std::fabs(std::hypot(double(p.X), double(p.Y)) - c.ring), c.near);
            }
        }
    }
}

// The + reaches each of its four ends, to within its half width; a pin's
// line runs through its middle.
TEST(CentreLines, LinesReachTheEndsAndTheMiddle)
{
    const std::vector<Line> plus =
        centrelines::CentreLines({Rect(-10000, -250, 10000, 250), Rect(-250, -10000, 250, 10000)}, 75);
    long long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const Line& l : plus)
        for (const IntPoint& p : l.points) {
            x0 = std::min(x0, p.X);
            x1 = std::max(x1, p.X);
            y0 = std::min(y0, p.Y);
            y1 = std::max(y1, p.Y);
        }
    EXPECT_LE(x0, -9750);
    EXPECT_GE(x1, 9750);
    EXPECT_LE(y0, -9750);
    EXPECT_GE(y1, 9750);

    const std::vector<Line> pin = centrelines::CentreLines({Rect(0, 0, 600, 600)}, 75);
    ASSERT_EQ(pin.size(), 1u);
    double nearest = 1e9;
    for (size_t i = 1; i < pin[0].points.size(); ++i) {
        const IntPoint a = pin[0].points[i - 1], b = pin[0].points[i];
        const double dx = double(b.X - a.X), dy = double(b.Y - a.Y), l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((300.0 - a.X) * dx + (300.0 - a.Y) * dy) / l2, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, std::hypot(a.X + t * dx - 300, a.Y + t * dy - 300));
    }
    EXPECT_LE(nearest, 2);
}

// Nothing to draw: no region, slivers, coordinates beyond what the diagram
// takes.
TEST(CentreLines, NothingForNothing)
{
    EXPECT_TRUE(centrelines::CentreLines({}, 75).empty());
    EXPECT_TRUE(centrelines::CentreLines({Rect(0, 0, 10, 10)}, 75).empty());
    EXPECT_TRUE(centrelines::CentreLines({{{0, 0}, {1000, 0}}}, 75).empty());
    const long long far = 1LL << 40;
    EXPECT_TRUE(centrelines::CentreLines({Rect(far, 0, far + 300, 10000)}, 75).empty());
}
