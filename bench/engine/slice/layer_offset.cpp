// Offsets and clips a large synthetic layer the way the shell and infill
// steps do: a sliced-looking layer of a few hundred rounded parts with holes
// and a few hundred random squares, shrunk in repeated inner shells.
#include <clipper.hpp>

#include <cmath>
#include <cstdio>
#include <random>

#include "benchutil.h"
#include "slice/path.h"

namespace {

// Builds a closed ring of n + 1 points, the last repeating the first, in thousandths of a
// millimetre. The cw flag negates the angle, so holes run against their outlines and the winding
// tells them apart.
Contour Circle(long long cx, long long cy, double r, int n, bool cw)
{
    Contour c;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n * (cw ? -1 : 1);
        c.push_back(_Point2<long long>(cx + std::llround(r * std::cos(a)), cy + std::llround(r * std::sin(a))));
    }
    c.push_back(c.front());
    return c;
}

// Yields 1200 contours: 400 outlines of 361 points, 400 holes of 121 and 400 squares of 5, which
// makes 194800 points. The fixed seed keeps the input the same from run to run with one standard
// library.
CLayer MakeLayer()
{
    CLayer layer;
    std::mt19937 rng(12345);
    // 20 x 20 rounded parts of radius 4 mm with a hole of radius 1.5 mm.
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            // Centres lie 10 mm apart and radii are 4 mm, so neighbouring parts keep a 2 mm gap
            // until a square bridges it.
            long long cx = i * 10000, cy = j * 10000;
            layer.m_Contours.push_back(Circle(cx, cy, 4000, 360, false));
            layer.m_Contours.push_back(Circle(cx, cy, 1500, 120, true));
        }
    // 400 random squares overlapping them.
    std::uniform_int_distribution<long long> pos(-5000, 200000), side(500, 8000);
    for (int k = 0; k < 400; ++k) {
        long long x = pos(rng), y = pos(rng), s = side(rng);
        Contour c;
        c.push_back({x, y});
        c.push_back({x + s, y});
        c.push_back({x + s, y + s});
        c.push_back({x, y + s});
        c.push_back({x, y});
        layer.m_Contours.push_back(c);
    }
    return layer;
}

// Counts the repeated closing point of each ring too.
size_t Points(const CLayer& l)
{
    size_t n = 0;
    for (const Contour& c : l.m_Contours) n += c.size();
    return n;
}

}  // namespace

int main()
{
    CLayer layer = MakeLayer();
    std::printf("layer: %zu contours, %zu points\n", layer.m_Contours.size(), Points(layer));

    // Declared outside the timed block because the later stages take it as input.
    CLayer united;
    {
        bench::Stage s("union (offset 0.2 mm)");
        layer.Offset(united, 0.2, true, 0.0, HoleShrinkParam{0, 1, 0, 0});
        s.Report();
    }
    std::printf("united: %zu contours, %zu points\n", united.m_Contours.size(), Points(united));

    {
        bench::Stage s("10 inner shells of 0.4 mm with hole shrink");
        // Works on a copy, since the swaps below would otherwise replace the united layer that
        // later stages need.
        CLayer cur = united, next;
        const HoleShrinkParam sp{2.0, 0.5, 0.5, 0.2};
        size_t total = 0;
        for (int i = 0; i < 10; ++i) {
            // A zero result ends the loop early, so fewer than ten shells may be timed.
            if (cur.Offset(next, -0.4, true, 0.0, sp) == 0) break;
            total += Points(next);
            // Makes this shell the input of the next pass, so the insets add up: 0.4 mm, 0.8 mm
            // and so on.
            std::swap(cur, next);
        }
        s.Report();
        std::printf("shell points: %zu\n", total);
    }
    {
        bench::Stage s("simple offset 30 deg");
        CLayer out;
        united.Offset_Simple(out, 0.2, true, 30, true);
        s.Report();
    }
    {
        bench::Stage s("raw offset");
        CLayer out;
        // Starts from the original layer, whose contours still overlap, not from the united one.
        layer.Offset_O(out, -0.4, true, 0.0);
        s.Report();
    }
    {
        bench::Stage s("difference with the shrunk layer");
        CLayer inner, ring;
        // This inset is part of the measured time, along with the clip.
        united.Offset(inner, -1.0, true, 0.0, HoleShrinkParam{0, 1, 0, 0});
        ring.Clip(united, inner, ClipperLib::ctDifference, ClipperLib::pftNonZero);
        s.Report();
        std::printf("ring: %zu contours\n", ring.m_Contours.size());
    }
    return 0;
}
