// Raft zig-zag lines, chaining, the job raft and the prime line.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "toolpath/CreateRaft.h"
#include "toolpath/GenerateRaft.h"
#include "job_fixture.h"

using ClipperLib::IntPoint;
using ClipperLib::IntRect;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

IntRect Bounds(const Paths& p)
{
    ClipperLib::Clipper c;
    c.AddPaths(p, ClipperLib::ptSubject, true);
    return c.GetBounds();
}

bool HasSegment(const Paths& out, IntPoint a, IntPoint b)
{
    for (const Path& s : out)
        if (s.size() == 2 && s[0] == a && s[1] == b) return true;
    return false;
}

// The chaining as the plain scan does it (FindPath restarts from index 0).
Paths ReferenceChain(CCreateRaft& r, const Paths& segs, int join)
{
    Paths out;
    std::vector<bool> visited(segs.size(), false);
    for (size_t i = 0; i < segs.size(); ++i) {
        if (visited[i]) continue;
        visited[i] = true;
        Path F, G;
        r.FindPath(visited, int(i), segs[i].front(), segs, F);
        r.FindPath(visited, int(i), segs[i].back(), segs, G);
        Path poly(F.rbegin(), F.rend());
        poly.insert(poly.end(), segs[i].begin(), segs[i].end());
        poly.insert(poly.end(), G.begin(), G.end());
        if (!out.empty() && std::llabs(out.back().back().X - poly.front().X) < join &&
            std::llabs(out.back().back().Y - poly.front().Y) < join)
            out.back().insert(out.back().end(), poly.begin(), poly.end());
        else
            out.push_back(poly);
    }
    return out;
}

}  // namespace

TEST(CreateRaft, SquareGivesOneLinePerScanlineInside)
{
    CCreateRaft r;
    Paths sq = {{IntPoint(0, 0), IntPoint(100, 0), IntPoint(100, 100), IntPoint(0, 100)}};
    Paths out;
    r.AddZigZagX(sq, Bounds(sq), 5, 10, false, out);
    int lines = 0;
    for (int k = 0; k < 10; ++k) lines += HasSegment(out, IntPoint(k * 10, 0), IntPoint(k * 10, 100));
    EXPECT_EQ(lines, 10);
    // X = 100 is met only by the parallel edge: no crossing, no line.
    EXPECT_FALSE(HasSegment(out, IntPoint(100, 0), IntPoint(100, 100)));

    // Scanlines of constant Y on the same square.
    Paths outY;
    r.AddZigZagY(sq, Bounds(sq), 5, 25, false, outY);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(HasSegment(outY, IntPoint(0, k * 25), IntPoint(100, k * 25))) << k;
}

TEST(CreateRaft, ConnectorsJoinNeighbouringLinesEndToEnd)
{
    CCreateRaft r;
    Paths sq = {{IntPoint(0, 0), IntPoint(100, 0), IntPoint(100, 100), IntPoint(0, 100)}};
    Paths out;
    r.AddZigZagX(sq, Bounds(sq), 5, 10, true, out);
    // Bottom connectors from even to odd scanlines, top from odd to even.
    EXPECT_TRUE(HasSegment(out, IntPoint(0, 0), IntPoint(10, 0)));
    EXPECT_TRUE(HasSegment(out, IntPoint(20, 0), IntPoint(30, 0)));
    EXPECT_TRUE(HasSegment(out, IntPoint(20, 100), IntPoint(10, 100)));
    EXPECT_FALSE(HasSegment(out, IntPoint(10, 0), IntPoint(20, 0)));
    Paths chained;
    r.OptimizedPath(out, chained, 20);
    // The zig-zag runs through every line: one long polyline holds them all.
    size_t longest = 0;
    for (const Path& p : chained) longest = std::max(longest, p.size());
    EXPECT_GE(longest, size_t(20));
}

TEST(CreateRaft, EdgeCasesOfCrossings)
{
    CCreateRaft r;
    struct Case {
        const char* name;
        Paths polys;
        int minLen, spacing;
        bool connect, alongX;
        std::vector<std::pair<IntPoint, IntPoint>> expect;  // segments that must be there
        std::vector<std::pair<IntPoint, IntPoint>> absent;
        int count;  // total number of output segments, -1 = not checked
    };
    const std::vector<Case> cases = {
        // Between two scanlines: the vertex chain from the last vertex to the
        // second-to-last, closing edge not drawn.
        {"between scanlines", {{IntPoint(11, 0), IntPoint(19, 0), IntPoint(15, 5)}}, 1, 10, false, true,
         {{IntPoint(15, 5), IntPoint(11, 0)}, {IntPoint(11, 0), IntPoint(19, 0)}}, {}, 2},
        // Crossings 3 apart with minimum length 4: no scanline line.
        {"short pair", {{IntPoint(8, 0), IntPoint(12, 0), IntPoint(12, 3), IntPoint(8, 3)}}, 4, 10, false, true,
         {}, {{IntPoint(10, 0), IntPoint(10, 3)}}, -1},
        {"long enough pair", {{IntPoint(8, 0), IntPoint(12, 0), IntPoint(12, 3), IntPoint(8, 3)}}, 3, 10, false, true,
         {{IntPoint(10, 0), IntPoint(10, 3)}}, {}, -1},
        // One scanline, connect on, two crossings: X variant draws only
        // connectors, Y variant also its scanline segment.
        {"single scanline X", {{IntPoint(10, 0), IntPoint(15, 0), IntPoint(15, 30), IntPoint(10, 30)}}, 1, 10, true,
         true, {}, {{IntPoint(10, 0), IntPoint(10, 30)}}, -1},
        {"single scanline Y", {{IntPoint(0, 10), IntPoint(30, 10), IntPoint(30, 15), IntPoint(0, 15)}}, 1, 10, true,
         false, {{IntPoint(0, 10), IntPoint(30, 10)}}, {}, -1},
        // A vertex exactly on scanline X = 10 is counted once (by the edge
        // whose lower end it is): the triangle's pair at X = 10 is (0, 10).
        {"vertex on scanline", {{IntPoint(5, 0), IntPoint(15, 0), IntPoint(10, 10)}}, 1, 10, false, true,
         {{IntPoint(10, 0), IntPoint(10, 10)}}, {}, -1},
    };
    for (const Case& c : cases) {
        Paths out;
        if (c.alongX) {
            r.AddZigZagX(c.polys, Bounds(c.polys), c.minLen, c.spacing, c.connect, out);
        } else {
            r.AddZigZagY(c.polys, Bounds(c.polys), c.minLen, c.spacing, c.connect, out);
        }
        for (auto& s : c.expect) EXPECT_TRUE(HasSegment(out, s.first, s.second)) << c.name;
        for (auto& s : c.absent) EXPECT_FALSE(HasSegment(out, s.first, s.second)) << c.name;
        if (c.count >= 0) {
            EXPECT_EQ(int(out.size()), c.count) << c.name;
        }
    }
}

TEST(CreateRaft, ChainingThroughIndexEqualsPlainScan)
{
    CCreateRaft r;
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        // Segments on a small grid so that endpoints are shared often, in
        // both orientations and with repeats.
        std::uniform_int_distribution<int> g(0, 6);
        Paths segs;
        const int n = 5 + round * 3;
        for (int i = 0; i < n; ++i) {
            IntPoint a(g(rng) * 10, g(rng) * 10), b(g(rng) * 10, g(rng) * 10);
            Path s = {a, b};
            segs.push_back(s);
        }
        Paths fast;
        r.OptimizedPath(segs, fast, 15);
        EXPECT_EQ(fast, ReferenceChain(r, segs, 15)) << "round " << round;
    }
    // Shared endpoints chain; gaps below the join distance merge.
    Paths segs = {{IntPoint(0, 0), IntPoint(10, 0)}, {IntPoint(20, 0), IntPoint(10, 0)}, {IntPoint(21, 1), IntPoint(30, 5)}};
    Paths out;
    r.OptimizedPath(segs, out, 2);
    ASSERT_EQ(out.size(), size_t(1));
    EXPECT_EQ(out[0], (Path{IntPoint(0, 0), IntPoint(10, 0), IntPoint(20, 0), IntPoint(21, 1), IntPoint(30, 5)}));
}

TEST(GenerateRaft, PrimeLineWhenEveryRaftIsOff)
{
    CPrintTask task;
    jobtest::FillTask(task, 3, 20.0f, 30.0f, 20.0f, false);
    std::list<CPrintTask*> tasks = {&task};
    CGenerateRaft gen;
    gen.SetPrinter(jobtest::Printer());
    CPrintTask extra;
    ASSERT_EQ(gen.CreateRaft(tasks, &extra), 1);
    EXPECT_STREQ(extra.m_TaskInfo.JobName, "NoRaft Task");
    EXPECT_FLOAT_EQ(extra.m_TaskInfo.dPrintTime, 5.0f);
    ASSERT_EQ(extra.m_ScanModel.m_LayerList.size(), size_t(1));
    CScanLayer* l = extra.m_ScanModel.m_LayerList.front();
    EXPECT_EQ(l->m_nLayerFlag & 0xFFFF, SCANLAYER_FLAG_PRIME_LINE);
    EXPECT_FLOAT_EQ(l->m_dHeight, -0.02f);
    const CScanPath* p = l->m_PathList.front();
    ASSERT_EQ(p->m_vecList.size(), size_t(3));
    // 2 mm right of the largest X (40), from 10 mm before the lowest Y (30).
    EXPECT_FLOAT_EQ(p->m_vecList[0].x, 42.0f);
    EXPECT_FLOAT_EQ(p->m_vecList[0].y, 20.0f);
    EXPECT_FLOAT_EQ(p->m_vecList[2].y, 80.0f);
    EXPECT_FLOAT_EQ(p->m_vecList[1].extrude, 1.2f * 60.0f);
    EXPECT_EQ(p->m_nTemp, 220);  // raft layer 0: material + tune
    EXPECT_FLOAT_EQ(l->m_dPrintTime, 60.0f / 20.0f);

    // Clamped to the platform: Y not below its minimum, X at most 1 beyond,
    // shortened on a platform shorter than 70 mm.
    CPrintTask edge;
    jobtest::FillTask(edge, 2, 190.0f, 2.0f, 9.0f, false);
    std::list<CPrintTask*> t2 = {&edge};
    CGenerateRaft gen2;
    gen2.SetPrinter(jobtest::Printer(200.0, 60.0));
    CPrintTask extra2;
    gen2.CreateRaft(t2, &extra2);
    const CScanPath* q = extra2.m_ScanModel.m_LayerList.front()->m_PathList.front();
    EXPECT_FLOAT_EQ(q->m_vecList[0].x, 201.0f);
    EXPECT_FLOAT_EQ(q->m_vecList[0].y, 0.0f);
    EXPECT_FLOAT_EQ(q->m_vecList[2].y, 50.0f);
}

TEST(GenerateRaft, RaftLayersLiftAndHeights)
{
    CPrintTask task;
    jobtest::FillTask(task, 3);
    int k = 0;
    for (CScanLayer* l : task.m_ScanModel.m_LayerList) l->m_SwitchCodes = {"T" + std::to_string(k++)};
    std::list<CPrintTask*> tasks = {&task};
    CGenerateRaft gen;
    gen.SetPrinter(jobtest::Printer());
    CPrintTask extra;
    extra.m_TaskInfo.Mats.push_back(task.m_TaskInfo.Mats[0]);
    extra.m_TaskInfo.MatUsage.push_back(0.0f);
    ASSERT_EQ(gen.CreateRaft(tasks, &extra), 1);
    EXPECT_STREQ(extra.m_TaskInfo.JobName, "Raft Task");
    auto& layers = extra.m_ScanModel.m_LayerList;
    ASSERT_EQ(layers.size(), size_t(5));  // prime line + four raft layers
    auto it = layers.begin();
    EXPECT_EQ((*it)->m_nLayerFlag & 0xFFFF, SCANLAYER_FLAG_PRIME_LINE);
    ++it;
    const float lifts[4] = {1.0f, 0.75f, 0.5f, 0.25f};
    double time = 0.0;
    for (int n = 0; n < 4; ++n, ++it) {
        CScanLayer* l = *it;
        EXPECT_NEAR(l->m_dHeight, n * 0.3f, 1e-6) << n;
        EXPECT_EQ(l->LayerIndex(), n + 1);
        // Record n takes layer n's script; the task has no fourth layer.
        EXPECT_EQ(l->m_SwitchCodes, n < 3 ? std::vector<std::string>{"T" + std::to_string(n)}
                                          : std::vector<std::string>{});
        ASSERT_FALSE(l->m_PathList.empty()) << n;
        for (const CScanPath* p : l->m_PathList) {
            ASSERT_GE(p->m_vecList.size(), size_t(3));
            EXPECT_NEAR(p->m_vecList[0].z, n * 0.3f + lifts[n], 1e-5);
            EXPECT_NEAR(p->m_vecList[1].z, n * 0.3f, 1e-5);
            EXPECT_EQ(p->m_vecList[0].x, p->m_vecList[1].x);
            // Zero grid: extrusion is exactly e per millimetre.
            const CScanVector& a = p->m_vecList[1];
            const CScanVector& b = p->m_vecList[2];
            const double d = std::hypot(b.x - a.x, b.y - a.y);
            EXPECT_NEAR(b.extrude, d * task.m_TaskParam.dRaftExtrude[n], 1e-4);
            EXPECT_EQ(p->m_nFlag, uint32_t(SCANPATH_SUPPORT));
        }
        time += l->m_dPrintTime;
    }
    time += layers.front()->m_dPrintTime;
    EXPECT_NEAR(extra.m_TaskInfo.dPrintTime, time, 1e-3);
    EXPECT_GT(extra.m_TaskInfo.MatUsage[0], 0.0f);
    // The raft sits under the part, which it surrounds by the growth.
    float mn[3], mx[3];
    (*std::next(layers.begin()))->GetBoundBox(mn, mx);
    EXPECT_LE(mn[0], 20.0f);
    EXPECT_GE(mx[0], 40.0f);
}

TEST(GenerateRaft, ScanPathSplitsLongSegments)
{
    CGenerateRaft gen;
    gen.m_RaftParam.dRaftThick = 0.3f;
    struct Case {
        int lengthTenths;
        size_t points;  // lifted head, head at height, then the moves
    } cases[] = {{300, 3}, {310, 4}, {650, 5}};
    for (const Case& c : cases) {
        CScanPath sp;
        gen.AddScanPath(Path{IntPoint(0, 0), IntPoint(c.lengthTenths, 0)}, 1, 1.0, false, &sp);
        ASSERT_EQ(sp.m_vecList.size(), c.points) << c.lengthTenths;
        if (c.lengthTenths == 310) {
            EXPECT_FLOAT_EQ(sp.m_vecList[2].x, 15.5f);
            EXPECT_FLOAT_EQ(sp.m_vecList[2].extrude, 15.5f);
        }
    }
    // Outline paths start at their last point and return to it.
    CScanPath ring;
    gen.AddScanPath(Path{IntPoint(0, 0), IntPoint(100, 0), IntPoint(100, 100)}, 3, 1.0, true, &ring);
    EXPECT_FLOAT_EQ(ring.m_vecList.front().x, 10.0f);
    EXPECT_FLOAT_EQ(ring.m_vecList.front().y, 10.0f);
    EXPECT_FLOAT_EQ(ring.m_vecList.back().x, 10.0f);
    EXPECT_FLOAT_EQ(ring.m_vecList.back().y, 10.0f);
}

TEST(GenerateRaft, ZCorrectionInterpolatesTheGrid)
{
    CGenerateRaft gen;
    tag_ZCorrectGrid& g = gen.m_ZGrid;
    g.fOrgX = 0.0f;
    g.fOrgY = 0.0f;
    g.fCellX = g.fCellY = 100.0f;
    g.fInvCellX = g.fInvCellY = 0.01f;
    g.Matrix = {{0.0f, 0.3f}, {0.6f, 0.9f}};
    g.nRows = g.nCols = 2;
    double c = 0, s = 0;
    struct Case {
        double x, y, b;
    } cases[] = {{0, 0, 0.0}, {100, 0, 0.6}, {0, 100, 0.3}, {50, 50, 0.45}, {200, 0, 1.2}};
    for (const Case& k : cases) {
        gen.CaculateZCorrect(k.x, k.y, c, s, 0);
        EXPECT_NEAR(c, k.b, 1e-5) << k.x << "," << k.y;
        EXPECT_NEAR(s, k.b / 3.0, 1e-5);
        gen.CaculateZCorrect(k.x, k.y, c, s, 2);
        EXPECT_NEAR(c, k.b / 3.0, 1e-5);
    }
    // No grid: no correction.
    CGenerateRaft flat;
    flat.CaculateZCorrect(50, 50, c, s, 0);
    EXPECT_EQ(c, 0.0);
}
