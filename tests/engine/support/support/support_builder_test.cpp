// Support builder: surface supports under overhangs (small ones dropped),
// enabling by area, edge supports with thinned edges, point supports, the
// record list and the entity IDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/CSupportBuilder.h"
#include "pipeline/dpu.h"
#include "support_fixtures.h"

using namespace suptest;

namespace {

// The builder calls of the engine's support preparation, with its defaults.
// Expand 1 gives edge strips 1.5 mm wide.
void RunSearches(CSupportBuilder& b, CMesh& mesh, double minArea = 5, double minEdge = 5) {
    const double expand = 1;
    b.Cleanup();
    b.m_Mesh = &mesh;
    b.m_Mesher.m_Mesh = &mesh;
    b.FindSupportRegion(30, expand);
    b.EnableSupByArea(minArea);
    b.FindSuspendEdge(30, 1.5 * expand, 1, minEdge);
    b.FindSuspendPoint(2 * expand, 1);
}

// The underside of a square trough centred at x = x0, scaled: its four
// bottom edges hang and close into a loop, all facets face down.
void AddTroughUnderside(CMesh& m, double scale, double x0) {
    auto ring = [scale, x0](int k, double r, double z) {
        const double xs[4] = {1, -1, -1, 1}, ys[4] = {1, 1, -1, -1};
        return P3(x0 + scale * r * xs[k % 4], scale * r * ys[k % 4], scale * z);
    };
    auto down = [&m](const P3& a, const P3& b, const P3& c) {
        if ((b - a).Cross(c - a).z > 0) Tri(m, a, c, b);
        else Tri(m, a, b, c);
    };
    for (int k = 0; k < 4; ++k) {
        down(ring(k, 5, 5), ring(k + 1, 5, 5), ring(k + 1, 10, 0));
        down(ring(k, 5, 5), ring(k + 1, 10, 0), ring(k, 10, 0));
        down(ring(k, 10, 0), ring(k + 1, 10, 0), ring(k + 1, 15, 5));
        down(ring(k, 10, 0), ring(k + 1, 15, 5), ring(k, 15, 5));
    }
}

size_t CountType(const CSupportBuilder& b, int type) {
    return size_t(std::count_if(b.m_Supports.begin(), b.m_Supports.end(),
                                [type](const CSupport& s) { return s.m_Type == type; }));
}

}  // namespace

// A flat overhang of few facets is dropped only when it is also tiny; the
// others stay as one disabled surface support each until enabled by area.
TEST(SupportRegion, SmallRegionsDroppedByFacetsAndArea) {
    struct Case {
        int nx, ny;      // cells of the underside (2 facets each)
        double area;     // its projected area, mm^2
        bool kept;
    };
    const Case cases[] = {
        {2, 2, 0.005, false},  // 8 facets below the minimum area
        {2, 2, 0.02, true},    // 8 facets above it
        {3, 2, 0.005, true},   // 12 facets: kept whatever the area
        {1, 1, 100, true},
    };
    for (const Case& c : cases) {
        const double cell = std::sqrt(c.area / (c.nx * c.ny));
        CMesh m;
        m.InitStorage(100);
        AddFlatSlab(m, 0, 0, c.nx, c.ny, cell, cell, 20, 20 + cell);
        Finish(m);
        CSupportBuilder b;
        b.m_Mesh = &m;
        b.FindSupportRegion(30, 2);
        ASSERT_EQ(b.m_Supports.size(), c.kept ? 1u : 0u) << c.nx << "x" << c.ny << " " << c.area;
        if (!c.kept) continue;
        const CSupport& s = b.m_Supports[0];
        EXPECT_EQ(s.m_Type, SurfaceSupport);
        EXPECT_FALSE(s.IsEnabled());
        EXPECT_EQ(s.m_SupSurface.m_FacetIdxs.size(), size_t(2 * c.nx * c.ny));
        EXPECT_EQ(s.m_SupSurface.m_ParentMesh, &m);
        EXPECT_EQ(s.m_TopSurf.Facets().size(), size_t(2 * c.nx * c.ny));
        EXPECT_TRUE(s.m_TopSurf.IsTopological());
        for (const P3& v : s.m_TopSurf.Vertexes()) EXPECT_DOUBLE_EQ(v.z, 20);
    }
}

TEST(SupportRegion, EnableByAreaAtTheLimit) {
    struct Case {
        double cy;  // the underside is 2 mm x cy
        bool enabled;
    };
    const Case cases[] = {{2.45, false}, {2.5, true}, {10, true}};
    for (const Case& c : cases) {
        CMesh m;
        m.InitStorage(100);
        AddFlatSlab(m, 0, 0, 1, 1, 2, c.cy, 20, 22);
        Finish(m);
        CSupportBuilder b;
        b.m_Mesh = &m;
        b.FindSupportRegion(30, 2);
        ASSERT_EQ(b.m_Supports.size(), 1u);
        b.EnableSupByArea(5);
        EXPECT_EQ(b.m_Supports[0].IsEnabled(), c.enabled) << c.cy;
        // A flag once set is not cleared by a larger minimum.
        b.EnableSupByArea(1000);
        EXPECT_EQ(b.m_Supports[0].IsEnabled(), c.enabled) << c.cy;
    }
}

// Separate overhangs give separate records; a second search replaces all
// records, edge and point supports included.
TEST(SupportRegion, OneRecordPerRegionAndSearchReplacesList) {
    CMesh m;
    m.InitStorage(200);
    AddFlatSlab(m, 0, 0, 2, 2, 2, 2, 10, 12);
    AddFlatSlab(m, 20, 0, 1, 1, 1, 1, 15, 16);
    Finish(m);
    CSupportBuilder b;
    b.m_Mesh = &m;
    b.FindSupportRegion(30, 2);
    ASSERT_EQ(b.m_Supports.size(), 2u);
    _BoundBox3 box0 = b.m_Supports[0].GetSurfBox(), box1 = b.m_Supports[1].GetSurfBox();
    if (box0.min.x > box1.min.x) std::swap(box0, box1);
    EXPECT_DOUBLE_EQ(box0.max.z, 10);
    EXPECT_DOUBLE_EQ(box1.max.z, 15);

    b.EnableSupByArea(5);
    EXPECT_EQ(b.GetEnabledSupport(false).size(), 2u);
    ASSERT_EQ(b.GetEnabledSupport(true).size(), 1u);
    EXPECT_DOUBLE_EQ(b.GetEnabledSupport(true)[0]->GetSurfBox().max.z, 10);

    b.m_Supports.emplace_back(&m);
    b.m_Supports.back().m_Type = PointSupport;
    b.FindSupportRegion(30, 2);
    EXPECT_EQ(b.m_Supports.size(), 2u);
    EXPECT_EQ(CountType(b, SurfaceSupport), 2u);
    EXPECT_EQ(b.GetSupportCount(), 2);
    b.Cleanup();
    EXPECT_EQ(b.GetSupportCount(), 0);
}

// Hanging ridge edges: the edge keeps a vertex only beyond the gap
// min(minimum length, width) from the last kept one, the ridge's last vertex
// always ends it, and only edges longer than the minimum length are enabled.
TEST(SupportEdge, ThinnedEdgeAndEnableByLength) {
    struct Case {
        int n;
        double d;
        std::vector<double> xs;  // kept vertices along the ridge
        bool enabled;
    };
    const Case cases[] = {
        {6, 1.0, {0, 2, 4, 6}, true},
        {5, 1.0, {0, 2, 5}, false},       // 5 mm is not longer than 5 mm
        {5, 0.98, {0, 1.96, 4.9}, false},  // 4.9 mm
        {1, 7.0, {0, 7}, true},
    };
    for (const Case& c : cases) {
        CMesh m = Keel(c.n, c.d);
        CSupportBuilder b;
        RunSearches(b, m);
        ASSERT_EQ(CountType(b, EdgeSupport), 1u) << c.n;
        const CSupport& s = b.m_Supports[0];
        ASSERT_EQ(s.m_Type, EdgeSupport);
        std::vector<double> xs;
        for (uint32_t v : s.m_SupEdge) xs.push_back(m.Vertexes()[v].x);
        if (xs.front() > xs.back()) std::reverse(xs.begin(), xs.end());
        ASSERT_EQ(xs.size(), c.xs.size()) << c.n << " " << c.d;
        for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.xs[i], 1e-9);
        EXPECT_EQ(s.IsEnabled(), c.enabled) << c.n << " " << c.d;
        EXPECT_DOUBLE_EQ(s.m_dLiftDis, 1);
        EXPECT_EQ(s.m_SupEdge.m_ParentMesh, &m);
        // The strip along the ridge, turned to face down like an overhang.
        ASSERT_FALSE(s.m_TopSurf.Facets().empty());
        double nz = 0;
        for (const CFacet& f : s.m_TopSurf.Facets()) {
            const P3& a = s.m_TopSurf.Vertexes()[f.m_VertexIdx[0]];
            nz += (s.m_TopSurf.Vertexes()[f.m_VertexIdx[1]] - a).Cross(s.m_TopSurf.Vertexes()[f.m_VertexIdx[2]] - a).z;
        }
        EXPECT_LT(nz, 0);
        // Records stand in the order surface, edge, point; the ridge's inner
        // vertices hang and each gives a disabled point support.
        EXPECT_EQ(CountType(b, PointSupport), size_t(c.n - 1));
        for (size_t i = 1; i < b.m_Supports.size(); ++i) {
            EXPECT_EQ(b.m_Supports[i].m_Type, PointSupport);
            EXPECT_FALSE(b.m_Supports[i].IsEnabled());
        }
    }
}

TEST(SupportPoint, HangingTipGivesDisabledPointSupport) {
    CMesh cone = TipDownCone();
    CSupportBuilder b;
    RunSearches(b, cone, 0, 0);
    ASSERT_EQ(b.m_Supports.size(), 1u);
    const CSupport& s = b.m_Supports[0];
    EXPECT_EQ(s.m_Type, PointSupport);
    EXPECT_FALSE(s.IsEnabled());
    ASSERT_EQ(s.m_SupEdge.size(), 1u);
    EXPECT_EQ(cone.Vertexes()[s.m_SupEdge[0]].z, 0);
    EXPECT_DOUBLE_EQ(s.m_dLiftDis, 1);
    // A hexagon of radius 2 around the tip.
    const _BoundBox3 box = b.m_Supports[0].GetSurfBox();
    EXPECT_NEAR(box.max.y - box.min.y, 4, 1e-9);
    EXPECT_EQ(s.m_TopSurf.Facets().size(), 6u);
}

// A model without overhangs, hanging edges or hanging points has no
// supports; a box's underside is an overhang like any other.
TEST(SupportRegion, NoOverhangNoSupport) {
    CMesh m;
    m.InitStorage(100);
    AddSlab(m, 0, 0, 1, 1, 10, 10, [](double, double) { return 0.0; }, 10);
    Finish(m);
    CSupportBuilder b;
    RunSearches(b, m);
    EXPECT_EQ(b.m_Supports.size(), 1u);
    EXPECT_EQ(CountType(b, SurfaceSupport), 1u);

    // Facets facing only up or sideways.
    CMesh open;
    open.InitStorage(10);
    Tri(open, P3(0, 0, 0), P3(10, 0, 0), P3(0, 10, 1));
    Finish(open);
    CSupportBuilder b2;
    RunSearches(b2, open);
    EXPECT_TRUE(b2.m_Supports.empty());
    EXPECT_TRUE(b2.GetAllEntityID().empty());
}

// The engine numbers the meshes of support i as (mesh ID << 16) + 2^30 +
// 4i, +1, +2; GetAllEntityID lists them in record order.
TEST(SupportRecord, EntityIdsInRecordOrder) {
    CMesh m;
    m.InitStorage(200);
    AddFlatSlab(m, 0, 0, 1, 1, 3, 3, 10, 12);
    AddFlatSlab(m, 10, 0, 1, 1, 3, 3, 10, 12);
    AddFlatSlab(m, 20, 0, 1, 1, 3, 3, 10, 12);
    Finish(m);
    m.m_nEntityID = 5;
    CSupportBuilder b;
    b.m_Mesh = &m;
    b.FindSupportRegion(30, 2);
    ASSERT_EQ(b.m_Supports.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        b.m_Supports[i].m_TopSurf.m_nEntityID = SupportEntityID(m.m_nEntityID, i, 0);
        b.m_Supports[i].m_TopMesh.m_nEntityID = SupportEntityID(m.m_nEntityID, i, 1);
        b.m_Supports[i].m_BodyMesh.m_nEntityID = SupportEntityID(m.m_nEntityID, i, 2);
    }
    const std::vector<int32_t> ids = b.GetAllEntityID();
    const std::vector<int32_t> want = {1074069504, 1074069505, 1074069506, 1074069508, 1074069509,
                                       1074069510, 1074069512, 1074069513, 1074069514};
    EXPECT_EQ(ids, want);
}

// Copies of a builder (the engine is copied with its builders) and moves of
// records keep each record's top-surface group pointing at its own mesh.
TEST(SupportRecord, CopiesKeepSurfacesOnTheirOwnMesh) {
    CMesh m;
    m.InitStorage(100);
    AddFlatSlab(m, 0, 0, 2, 2, 2, 2, 10, 12);
    Finish(m);
    CSupportBuilder b;
    b.m_Mesh = &m;
    b.FindSupportRegion(30, 2);
    ASSERT_EQ(b.m_Supports.size(), 1u);
    b.m_Supports[0].AddExtendPath(P3(0, 0, -4), 1, 1, false);
    b.m_Supports[0].ExtendSupportMesh(0.8, 1.2);
    ASSERT_EQ(b.m_Supports[0].m_TopSurf.m_Surfaces.size(), 1u);

    CSupportBuilder copy(b);
    b.m_Supports.emplace_back(&m);  // may move the first record
    for (const CSupportBuilder* x : {&b, &copy}) {
        const CSupport& s = x->m_Supports[0];
        EXPECT_EQ(s.m_TopSurf.m_Surfaces.front().m_ParentMesh, &s.m_TopSurf);
        EXPECT_EQ(s.m_SupSurface.m_ParentMesh, &m);
    }
    CSupport assigned;
    assigned = copy.m_Supports[0];
    EXPECT_EQ(assigned.m_TopSurf.m_Surfaces.front().m_ParentMesh, &assigned.m_TopSurf);
}

// Moving an engine (the document moves a saved result's engine into the
// print task) hands its support records over in place instead of copying
// every support mesh.
TEST(SupportRecord, MovedEngineKeepsItsRecordsInPlace) {
    CMesh m;
    m.InitStorage(200);
    AddFlatSlab(m, 0, 0, 1, 1, 3, 3, 10, 12);
    AddFlatSlab(m, 10, 0, 1, 1, 3, 3, 10, 12);
    Finish(m);
    DPU a;
    a.m_SupBuilder.m_Mesh = &m;
    a.m_SupBuilder.FindSupportRegion(30, 2);
    ASSERT_EQ(a.m_SupBuilder.m_Supports.size(), 2u);
    const CSupport* records = a.m_SupBuilder.m_Supports.data();

    DPU b(std::move(a));
    EXPECT_EQ(b.m_SupBuilder.m_Supports.data(), records);
    DPU c;
    c = std::move(b);
    ASSERT_EQ(c.m_SupBuilder.m_Supports.size(), 2u);
    EXPECT_EQ(c.m_SupBuilder.m_Supports.data(), records);
    EXPECT_EQ(c.m_SupBuilder.m_Mesh, &m);
    for (const CSupport& s : c.m_SupBuilder.m_Supports) EXPECT_EQ(s.m_SupSurface.m_ParentMesh, &m);
    static_assert(std::is_nothrow_move_constructible<DPU>::value, "an engine moves without copying");
}

// A closed hanging loop that lies within the gap of its first vertex thins
// to that vertex twice and makes no strip: it gives no record. A larger
// loop gives one edge support, closed by its first vertex.
TEST(SupportEdge, ClosedLoops) {
    for (double scale : {0.05, 1.0}) {
        // The underside of a square trough: its four bottom edges hang.
        CMesh m;
        m.InitStorage(40);
        AddTroughUnderside(m, scale, 0);
        Finish(m);
        CSupportBuilder b;
        b.m_Mesh = &m;
        b.FindSupportRegion(30, 2);
        b.FindSuspendEdge(30, 3, 1, 5);
        if (scale < 1) {
            EXPECT_EQ(CountType(b, EdgeSupport), 0u);
            continue;
        }
        ASSERT_EQ(CountType(b, EdgeSupport), 1u);
        const CSupport& s = b.m_Supports.back();
        EXPECT_EQ(s.m_SupEdge.front(), s.m_SupEdge.back());
        EXPECT_TRUE(s.IsEnabled());
        CSupport& e = b.m_Supports.back();
        e.AddExtendPath(P3(0, 0, -4), 1, 1, false);
        e.ExtendSupportMesh(0.8, 1.2);
        EXPECT_FALSE(e.m_BodyMesh.Facets().empty());
    }
}

// Edge strips made on several threads give the records of one thread, in
// the same order, with the strips that have no facets left out.
TEST(SupportEdge, StripsOnSeveralThreads) {
    CMesh m;
    m.InitStorage(200);
    AddTroughUnderside(m, 1, 0);
    AddTroughUnderside(m, 0.05, 50);   // thins to one vertex: no strip
    AddTroughUnderside(m, 0.5, 100);
    AddTroughUnderside(m, 1, 150);
    Finish(m);
    const CSupportBuilder::Runner threads = [](size_t count, const std::function<void(size_t)>& fn) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < 4; ++t)
            pool.emplace_back([&] {
                for (size_t i; (i = next.fetch_add(1)) < count;) fn(i);
            });
        for (std::thread& t : pool) t.join();
    };
    CSupportBuilder one, many;
    for (CSupportBuilder* b : {&one, &many}) {
        b->m_Mesh = &m;
        b->m_Mesher.m_Mesh = &m;
        b->FindSupportRegion(30, 2);
        b->FindSuspendEdge(30, 3, 1, 5, b == &many ? threads : CSupportBuilder::Runner());
    }
    ASSERT_EQ(CountType(one, EdgeSupport), 3u);
    ASSERT_EQ(one.m_Supports.size(), many.m_Supports.size());
    for (size_t i = 0; i < one.m_Supports.size(); ++i) {
        const CSupport& a = one.m_Supports[i];
        const CSupport& b = many.m_Supports[i];
        EXPECT_EQ(a.m_Type, b.m_Type) << i;
        EXPECT_EQ(a.IsEnabled(), b.IsEnabled()) << i;
        EXPECT_EQ(a.m_dLiftDis, b.m_dLiftDis) << i;
        EXPECT_TRUE(static_cast<const std::vector<uint32_t>&>(a.m_SupEdge) ==
                    static_cast<const std::vector<uint32_t>&>(b.m_SupEdge)) << i;
        EXPECT_EQ(a.m_TopSurf.Vertexes(), b.m_TopSurf.Vertexes()) << i;
        ASSERT_EQ(a.m_TopSurf.Facets().size(), b.m_TopSurf.Facets().size()) << i;
        for (size_t f = 0; f < a.m_TopSurf.Facets().size(); ++f)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(a.m_TopSurf.Facets()[f].m_VertexIdx[c], b.m_TopSurf.Facets()[f].m_VertexIdx[c]);
    }
}
