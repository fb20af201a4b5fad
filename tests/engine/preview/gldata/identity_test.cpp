// Byte-exact output of every line and tube builder on a generated layer
// stack and print task: sharp and shallow turns, reversals, merged points,
// closed shells, index pairs, two extruders with offsets and purge layers.
// The renderer uploads these arrays as they are, so a faster builder must
// write the same bytes; the checksums below were taken from the plain
// push-per-vertex builders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "gldata_fixture.h"

using namespace gltest;

namespace {

// Deterministic numbers in [0, 1).
class Lcg {
public:
    double Next()
    {
        m_s = m_s * 6364136223846793005ull + 1442695040888963407ull;
        return double(m_s >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    uint64_t m_s = 12345;
};

// A walk of n points (mm) from (x, y): steps of 0.001 to 3 mm (a few shorter
// than the tubes' merge distance), turns of any size including reversals.
std::vector<std::pair<double, double>> Walk(Lcg& r, double x, double y, int n)
{
    std::vector<std::pair<double, double>> pts;
    double a = r.Next() * 6.28318;
    for (int k = 0; k < n; ++k) {
        pts.emplace_back(x, y);
        const double pick = r.Next();
        if (pick < 0.1)
            a += M_PI;  // reversal
        else if (pick < 0.5)
            a += (r.Next() - 0.5) * 3.0;
        else
            a += (r.Next() - 0.5) * 0.6;
        const double step = r.Next() < 0.08 ? 0.004 : 0.2 + 2.8 * r.Next();
        x += step * std::cos(a);
        y += step * std::sin(a);
    }
    return pts;
}

CLayers MakeStack()
{
    Lcg r;
    CLayers layers;
    for (int k = 0; k < 6; ++k) {
        const double z = 0.2 * (k + 1);
        CLayer l = MakeLayer(z, 0.2, {});
        for (int j = 0; j < 5; ++j) {
            Contour c;
            for (const auto& p : Walk(r, 10 * j, 5 * k, 8 + 3 * j))
                c.emplace_back(std::llround(p.first * 1000), std::llround(p.second * 1000));
            const int flags[5] = {0x1, 0x21, 0x2 | 0x10, 0x4, 0x8 | 0x10};
            c.m_nContourFlag = flags[j] | ((j & 1) << 16);
            c.m_dPathWidth = j == 3 ? 0.0 : 0.3 + 0.1 * j;
            if (j == 0 && k % 2 == 0) c.push_back(c.front());  // closed shell
            if (j == 1) c.m_JointPoints = {1, 2};
            l.m_Contours.push_back(std::move(c));
        }
        layers.push_back(std::move(l));
    }
    return layers;
}

// Main layers of index 1..5 (two layers share index 3), extruder 0 and 1
// alternating, purge layers for indices 1..4.
void MakeTask(CPrintTask& t)
{
    Lcg r;
    SetHeader(t, {CScanVector(0, 0, 0), CScanVector(12.5f, -3.0f, 0.25f)});
    auto paths = [&](float z, int extruder, int n) {
        std::vector<CScanPath*> v;
        const uint32_t flags[6] = {0x1, 0x2, 0x4 | 0x10, 0x8, 0x8 | 0x40, 0x4 | 0x10 | 0x20};
        for (int j = 0; j < n; ++j) {
            CScanPath* p = new CScanPath;
            p->m_nType = 100;
            p->m_nFlag = flags[j % 6];
            p->m_dHeight = z;
            p->m_dSpeed = float(20 + 10 * j);
            p->m_nTemp = 200 + 5 * j;
            p->m_nExtruder = extruder;
            bool first = true;
            for (const auto& q : Walk(r, 4.0 * j, 3.0 * extruder, 6 + 2 * j)) {
                // The last path of a layer extrudes nothing (no outline width).
                const float e = first || j == n - 1 ? 0.0f : float(0.01 + 0.2 * r.Next());
                p->m_vecList.emplace_back(float(q.first), float(q.second), z, e, 40.0f, 0u);
                first = false;
            }
            v.push_back(p);
        }
        return v;
    };
    const int index[6] = {1, 2, 3, 3, 4, 5};
    const float z[6] = {0.2f, 0.4f, 0.6f, 0.62f, 0.8f, 1.0f};
    for (int k = 0; k < 6; ++k)
        t.m_ScanModel.m_LayerList.push_back(MakeScanLayer(index[k], z[k], k % 2, paths(z[k], k % 2, 5)));
    for (int k = 0; k < 4; ++k)
        t.m_AuxiModel.m_LayerList.push_back(MakeScanLayer(k + 1, 0.2f * (k + 1), 1 - k % 2,
                                                          paths(0.2f * (k + 1), 1 - k % 2, 2)));
}

uint64_t Fnv(const void* p, size_t n, uint64_t h)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

template <class T>
uint64_t Fnv(const std::vector<T>& v, uint64_t h)
{
    return Fnv(v.data(), v.size() * sizeof(T), h);
}

constexpr uint64_t kFnvStart = 14695981039346656037ull;

uint64_t Sum(const GLLayerData& d) { return Fnv(d.PathHeadIdx, Fnv(d.LayerHeadIdx, Fnv(d, kFnvStart))); }
uint64_t Sum(const GLMeshData& d) { return Fnv(d.HeadIdx, Fnv(d, kFnvStart)); }

std::string Hex(uint64_t h)
{
    char b[20];
    std::snprintf(b, sizeof(b), "%016llx", (unsigned long long)h);
    return b;
}

}  // namespace

TEST(GLIdentity, BuildersWriteTheRecordedBytes)
{
    const CLayers stack = MakeStack();
    CPrintTask task;
    MakeTask(task);
    const CScanPath& path = **std::prev(task.m_ScanModel.m_LayerList.back()->m_PathList.end(), 2);
    const Contour& contour = stack.back().m_Contours[2];
    const double offset[3] = {1.5, -2.25, 0.125};

    struct Case {
        const char* what;
        uint64_t expected;
        std::function<uint64_t()> build;
    };
    auto lines = [](auto build) {
        return [build] {
            GLLayerData d;
            build(d);
            return d.empty() ? 0 : Sum(d);
        };
    };
    auto tubes = [](auto build) {
        return [build] {
            GLMeshData d;
            build(d);
            return d.empty() ? 0 : Sum(d);
        };
    };
    auto pathTube = [&](int level) {
        return tubes([&, level](GLMeshData& d) {
            double mix = 0.3;
            GLData::ScanPath2Triangles(path, d, 0.05, 0.2, 0.198, offset, 23, 4, level, level % 2 == 0, &mix);
        });
    };
    auto contourTube = [&](int level) {
        return tubes([&, level](GLMeshData& d) { GLData::Contour2Triangles(contour, d, 0.21, 0.198, 1.2, 9, 5, level); });
    };
    auto taskLines = [&](bool outline, int mode, int mask) {
        return lines([&, outline, mode, mask](GLLayerData& d) {
            GLData::GenTaskGLData(task, d, outline, mask, mode, 10, 250);
        });
    };
    const Case cases[] = {
        {"stack lines", 0x72a601f9211f334aull,
         lines([&](GLLayerData& d) { GLData::GenLayerGLData(stack, d, true, false); })},
        {"stack lines unlinked", 0xf66868bfc19860d2ull,
         lines([&](GLLayerData& d) { GLData::GenLayerGLData(stack, d, false, false); })},
        {"stack outline", 0xb203c8b5b6e3c6e6ull,
         lines([&](GLLayerData& d) { GLData::GenLayerGLData(stack, d, true, true); })},
        {"task lines, class", 0x138f6dd81d04b868ull, taskLines(false, 0, 0)},
        {"task lines, speed", 0x7a5220f33c31f208ull, taskLines(false, 2, 0)},
        {"task lines, temperature", 0xa55e87e0bfcaa434ull, taskLines(false, 3, 0)},
        {"task lines, masked", 0xeb721e27ab36d06eull, taskLines(false, 0, 0x8)},
        {"task outline, class", 0xe3d60ea6fdcefad9ull, taskLines(true, 0, 0)},
        {"task outline, speed", 0xbcd70d1724fe3a12ull, taskLines(true, 2, 0)},
        {"task outline, temperature", 0x3e7baf05084875daull, taskLines(true, 3, 0)},
        {"stack tubes", 0x9c609f8c8976d445ull,
         tubes([&](GLMeshData& d) { GLData::GenLayer2MeshGLData(stack, d, true); })},
        {"task tubes, class", 0x7e087fbea6dea5d3ull,
         tubes([&](GLMeshData& d) { GLData::GenTaskMeshGLData(task, d, 0, true, 0, 0, 1); })},
        {"task tubes, extruder", 0x40c2df5eb28bf0f3ull,
         tubes([&](GLMeshData& d) { GLData::GenTaskMeshGLData(task, d, 0, false, 1, 0, 1); })},
        {"task tubes, speed, masked", 0xdea7ba651e5cde18ull,
         tubes([&](GLMeshData& d) { GLData::GenTaskMeshGLData(task, d, 0x4, true, 2, 10, 80); })},
        // Every detail level, through the single-path builders.
        {"path level 0", 0xe6b5551973dac0d1ull, pathTube(0)},
        {"path level 1", 0x0579f3847485bb48ull, pathTube(1)},
        {"path level 2", 0x9c6784930fc9b43cull, pathTube(2)},
        {"path level 3", 0xfceaf66ed2ab06f1ull, pathTube(3)},
        {"contour level 0", 0x637c89bedd11e2adull, contourTube(0)},
        {"contour level 1", 0x313fb51dabc8bd0dull, contourTube(1)},
        {"contour level 2", 0xe72b2367f8800f2aull, contourTube(2)},
        {"contour level 3", 0xf7c2cc80a38ceea4ull, contourTube(3)},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(c.build()), Hex(c.expected)) << c.what;
}

// Tubes measured first and written into memory of the measured size (the
// renderer's mapped buffer) are the tubes the one-pass builder gives, head
// list included; a plan that is too small is never written past.
TEST(GLIdentity, PlannedTaskTubesAreTheBuiltOnes)
{
    CPrintTask task;
    MakeTask(task);
    const struct {
        int mask;
        bool bAuto;
        int colorMode;
        double from, to;
    } cases[] = {{0, true, 0, 0, 1}, {0, false, 1, 0, 1}, {0x4, true, 2, 10, 80}, {0, true, 3, 150, 260}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " mode " << c.colorMode);
        GLMeshData built;
        ASSERT_TRUE(GLData::GenTaskMeshGLData(task, built, c.mask, c.bAuto, c.colorMode, c.from, c.to));
        GLData::TubePlan plan;
        ASSERT_TRUE(GLData::PlanTaskMeshGLData(task, plan, c.mask, c.bAuto));
        ASSERT_EQ(plan.nVertices, built.size());
        EXPECT_EQ(plan.HeadIdx, built.HeadIdx);
        std::vector<GLMeshVertex> mem(plan.nVertices);
        ASSERT_EQ(GLData::FillTaskMeshGLData(task, plan, mem.data(), c.mask, c.colorMode, c.from, c.to),
                  plan.nVertices);
        EXPECT_EQ(std::memcmp(mem.data(), built.data(), mem.size() * sizeof(GLMeshVertex)), 0);

        // One triangle short: nothing is written past the end, the result
        // says the plan did not match.
        GLData::TubePlan shortPlan = plan;
        shortPlan.nVertices -= 3;
        std::vector<GLMeshVertex> guarded(plan.nVertices);
        for (size_t k = shortPlan.nVertices; k < guarded.size(); ++k) guarded[k].x = 12345.0f;
        EXPECT_EQ(GLData::FillTaskMeshGLData(task, shortPlan, guarded.data(), c.mask, c.colorMode, c.from, c.to),
                  0u);
        for (size_t k = shortPlan.nVertices; k < guarded.size(); ++k) EXPECT_EQ(guarded[k].x, 12345.0f);
    }
    // An empty task plans nothing and fills nothing.
    CPrintTask empty;
    GLData::TubePlan plan;
    GLMeshData built;
    EXPECT_EQ(GLData::PlanTaskMeshGLData(empty, plan, 0, true), GLData::GenTaskMeshGLData(empty, built, 0, true, 0, 0, 1));
    EXPECT_EQ(plan.nVertices, built.size());
    EXPECT_EQ(plan.HeadIdx, built.HeadIdx);
}

// The same for the tubes of a layer stack, at both detail tables; a stack
// that grew after it was measured is not written past the planned end.
TEST(GLIdentity, PlannedLayerTubesAreTheBuiltOnes)
{
    const CLayers stack = MakeStack();
    for (bool bAuto : {true, false}) {
        SCOPED_TRACE(testing::Message() << "auto " << bAuto);
        GLMeshData built;
        ASSERT_TRUE(GLData::GenLayer2MeshGLData(stack, built, bAuto));
        GLData::TubePlan plan;
        ASSERT_TRUE(GLData::PlanLayer2MeshGLData(stack, plan, bAuto));
        ASSERT_EQ(plan.nVertices, built.size());
        EXPECT_EQ(plan.HeadIdx, built.HeadIdx);
        std::vector<GLMeshVertex> mem(plan.nVertices);
        ASSERT_EQ(GLData::FillLayer2MeshGLData(stack, plan, mem.data()), plan.nVertices);
        EXPECT_EQ(std::memcmp(mem.data(), built.data(), mem.size() * sizeof(GLMeshVertex)), 0);

        CLayers grown = stack;
        grown.push_back(grown.back());
        std::vector<GLMeshVertex> guarded(plan.nVertices + 6);
        for (GLMeshVertex& g : guarded) g.x = 12345.0f;
        EXPECT_EQ(GLData::FillLayer2MeshGLData(grown, plan, guarded.data()), 0u);
        for (size_t k = plan.nVertices; k < guarded.size(); ++k) EXPECT_EQ(guarded[k].x, 12345.0f);
    }
    CLayers empty;
    GLData::TubePlan plan;
    GLMeshData built;
    EXPECT_EQ(GLData::PlanLayer2MeshGLData(empty, plan, true), GLData::GenLayer2MeshGLData(empty, built, true));
    EXPECT_EQ(plan.nVertices, built.size());
    EXPECT_EQ(plan.HeadIdx, built.HeadIdx);
}

// A model's triangles measured first and written into memory of the measured
// size are the triangles the one-pass builder gives, with and without
// surfaces and vertex groups; a mesh that changed after it was measured is
// not written (and never past the end).
TEST(GLIdentity, PlannedMeshTrianglesAreTheBuiltOnes)
{
    auto mesh = [](bool surfaces, bool groups) {
        CMesh m = MakeMesh({P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0), P3(1, 1, 0.5), P3(2, 1, 0), P3(1, 1, 0)},
                           {{0, 1, 2}, {1, 3, 2}, {1, 4, 3}, {0, 1, 3}, {0, 3, 5}});
        if (groups) m.m_VertexValues = {7, 8, 9, 10, 11, 12};
        if (surfaces) {
            const std::vector<std::vector<uint32_t>> facets = {{2}, {0, 3, 4}, {1}, {}};
            for (size_t i = 0; i < facets.size(); ++i) {
                MeshSurface s;
                s.m_nEntityID = int(i) + 1;
                s.m_FacetIdxs = facets[i];
                s.m_ParentMesh = &m;
                m.m_Surfaces.push_back(std::move(s));
            }
        }
        return m;
    };
    for (int c = 0; c < 4; ++c) {
        const bool surfaces = c & 1, groups = c & 2;
        SCOPED_TRACE(testing::Message() << "surfaces " << surfaces << " groups " << groups);
        CMesh m = mesh(surfaces, groups);
        GLMeshData built;
        GLData::GenMeshGLData(m, built);
        GLData::MeshPlan plan;
        GLData::PlanMeshGLData(m, plan);
        ASSERT_EQ(plan.nVertices, built.size());
        EXPECT_EQ(plan.HeadIdx, built.HeadIdx);
        std::vector<GLMeshVertex> mem(plan.nVertices);
        ASSERT_EQ(GLData::FillMeshGLData(m, plan, mem.data()), plan.nVertices);
        EXPECT_EQ(std::memcmp(mem.data(), built.data(), mem.size() * sizeof(GLMeshVertex)), 0);

        // Changes made after the plan: none is written past the planned end.
        const std::function<void(CMesh&)> changes[] = {
            [](CMesh& x) { x.m_Facets.push_back(x.m_Facets.front()); },
            [](CMesh& x) { x.m_Facets.pop_back(); },
            [](CMesh& x) { x.m_Vertexes.pop_back(); },
            [](CMesh& x) { x.m_Facets[3].m_VertexIdx[1] = uint32_t(x.m_Vertexes.size()); },
            [](CMesh& x) {
                if (x.m_Surfaces.empty()) x.m_Surfaces.emplace_back();
                else x.m_Surfaces.front().m_FacetIdxs.push_back(1);
            },
            [](CMesh& x) {
                if (x.m_Surfaces.empty()) x.m_VertexValues = {1};
                else x.m_Surfaces.back().m_FacetIdxs.push_back(uint32_t(x.m_Facets.size()));
            },
        };
        for (size_t k = 0; k < std::size(changes); ++k) {
            CMesh changed = mesh(surfaces, groups);
            changes[k](changed);
            std::vector<GLMeshVertex> guarded(plan.nVertices + 6);
            for (GLMeshVertex& g : guarded) g.x = 12345.0f;
            EXPECT_EQ(GLData::FillMeshGLData(changed, plan, guarded.data()), 0u) << "change " << k;
            for (size_t i = plan.nVertices; i < guarded.size(); ++i) EXPECT_EQ(guarded[i].x, 12345.0f) << k;
        }
    }
}
