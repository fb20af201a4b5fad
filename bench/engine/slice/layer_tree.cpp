// Containment tree benchmark: a 200 mm layer with an outline, holes and
// islands and N open hatch segments (default 10000) below one root, as the
// build's final step sees it. Times MakeTopology and BuildRegionList, and the
// plain sibling-by-sibling insertion for comparison; a second layer holds N
// small closed squares side by side, a third N long closed outlines stacked
// in y (all of them alive for the whole sweep in x), each with a fill line. Last, gap closing of a circle cut into
// 10 x N two-point pieces in shuffled order (a mesh whose facets are not
// connected slices that way).
//
//   bench_layer_tree [segments]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "benchutil.h"
#include "slice/path.h"

namespace {

using Pt = _Point2<long long>;

Contour Square(long long x0, long long y0, long long s, int flag, bool cw) {
    Contour c;
    c.assign({{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}, {x0, y0}});
    if (cw) std::reverse(c.begin(), c.end());
    c.m_nContourFlag = flag;
    return c;
}

CLayer HatchLayer(int segments) {
    CLayer l;
    l.m_Contours.push_back(Square(0, 0, 200000, 0x1, false));
    for (int i = 0; i < 4; ++i) {
        const long long x = 20000 + i * 45000;
        l.m_Contours.push_back(Square(x, 80000, 30000, 0x21, true));
        l.m_Contours.push_back(Square(x + 10000, 90000, 10000, 0x1, false));
    }
    std::mt19937 rng(7);
    for (int i = 0; i < segments; ++i) {
        const long long y = 1000 + static_cast<long long>(rng() % 198000);
        const long long x = 1000 + static_cast<long long>(rng() % 190000);
        Contour c;
        c.push_back({x, y});
        c.push_back({x + 500 + static_cast<long long>(rng() % 8000), y});
        c.m_nContourFlag = 0x12;
        l.m_Contours.push_back(c);
    }
    l.UpdateContourData();
    return l;
}

CLayer DotLayer(int count) {
    CLayer l;
    int perRow = 1;
    while (perRow * perRow < count) ++perRow;
    l.m_Contours.push_back(Square(0, 0, perRow * 2000 + 2000, 0x1, false));
    for (int i = 0; i < count; ++i)
        l.m_Contours.push_back(Square(1000 + (i % perRow) * 2000, 1000 + (i / perRow) * 2000,
                                      1000, 0x2, false));
    l.UpdateContourData();
    return l;
}

CLayer StripLayer(int count) {
    CLayer l;
    for (int i = 0; i < count; ++i) {
        const long long y = static_cast<long long>(i) * 300, x0 = i % 7;
        Contour c;
        c.assign({{x0, y}, {100000, y}, {100000, y + 200}, {x0, y + 200}, {x0, y}});
        c.m_nContourFlag = 0x1;
        l.m_Contours.push_back(c);
        Contour h;  // a fill line inside the strip
        h.assign({{x0 + 100 + i % 13, y + 100}, {99000, y + 100}});
        h.m_nContourFlag = 0x12;
        l.m_Contours.push_back(h);
    }
    l.UpdateContourData();
    return l;
}

bool Same(const LevelTree& a, const LevelTree& b) {
    if (a.nIdx != b.nIdx || a.nLevel != b.nLevel || a.childs.size() != b.childs.size())
        return false;
    for (std::size_t i = 0; i < a.childs.size(); ++i)
        if (!Same(a.childs[i], b.childs[i])) return false;
    return true;
}

void Run(const char* name, CLayer& l) {
    std::printf("%s: %zu contours\n", name, l.m_Contours.size());
    LevelTree tree;
    {
        bench::Stage s("  MakeTopology (box index)");
        l.MakeTopology(tree, 0xff);
        s.Report();
    }
    LevelTree plain;
    {
        bench::Stage s("  plain insertion from the root");
        std::vector<std::size_t> order;
        l.GenContourVec(order, 0xff);
        for (std::size_t i : order) l.Insert2TreeNode(i, plain);
        s.Report();
    }
    std::printf("  trees identical: %s\n", Same(tree, plain) ? "yes" : "NO");
    LevelTree regions, others;
    {
        bench::Stage s("  BuildRegionList");
        l.BuildRegionList(regions, others, 0xff);
        s.Report();
    }
    std::printf("  regions %zu, others %zu\n", regions.childs.size(), others.childs.size());
}

void GapClosing(int pieces) {
    const long long r = static_cast<long long>(pieces) * 200;
    std::vector<Pt> ring;
    for (int i = 0; i < pieces; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / pieces;
        ring.push_back({static_cast<long long>(r * std::cos(a)), static_cast<long long>(r * std::sin(a))});
    }
    CLayer l;
    for (int i = 0; i < pieces; ++i) {
        Contour c;
        c.push_back(ring[static_cast<std::size_t>(i)]);
        c.push_back(ring[static_cast<std::size_t>((i + 1) % pieces)]);
        l.m_Contours.push_back(c);
    }
    std::mt19937 rng(3);
    std::shuffle(l.m_Contours.begin(), l.m_Contours.end(), rng);
    std::printf("gap closing: %d pieces\n", pieces);
    bench::Stage s("  ClosedAllContour until done");
    int calls = 0;
    unsigned joints = 0;
    for (; calls < 16; ++calls) {
        const unsigned j = l.ClosedAllContour(10);
        joints += j;
        if (j == 0) break;
    }
    s.Report();
    std::size_t closed = 0;
    for (const Contour& c : l.m_Contours) closed += c.IsClosed();
    std::printf("  %u joints in %d calls, %zu closed contour(s)\n", joints, calls + 1, closed);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (n <= 0 || n > 10000000) {
        std::fprintf(stderr, "usage: bench_layer_tree [segments 1..10000000]\n");
        return 2;
    }
    CLayer hatch = HatchLayer(n);
    Run("hatch layer", hatch);
    CLayer dots = DotLayer(n);
    Run("dot layer", dots);
    CLayer strips = StripLayer(n);
    Run("strip layer", strips);
    GapClosing(n * 10);
    return 0;
}
