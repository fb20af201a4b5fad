// Level regions: slabs under up-facing and over down-facing surfaces in both
// pipelines, warnings for missing surfaces, the switch, merged sub-model
// slabs and the solid-infill regions.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "../shells/engine_model.h"

using namespace shelltest;

namespace {

// Square pyramid standing on its base: no up-facing level surface.
CMesh Pyramid(double size, double height)
{
    const P3 a(0, 0, 0), b(size, 0, 0), c(size, size, 0), d(0, size, 0);
    const P3 t(size / 2, size / 2, height);
    const P3 tris[6][3] = {{a, c, b}, {a, d, c}, {a, b, t}, {b, c, t}, {c, d, t}, {d, a, t}};
    CMesh m;
    m.InitStorage(6);
    for (const auto& f : tris) m.AddFacet(f);
    m.DealFacets();
    m.CalcBoundBox();
    return m;
}

bool HasWarning(const DPU& dpu, const std::string& text)
{
    return std::any_of(dpu.Warnings().begin(), dpu.Warnings().end(),
                       [&text](const BuildWarning& w) { return w.text == text; });
}

}  // namespace

TEST(LevelRegions, CubeSlabsInBothPipelines)
{
    for (AlgorithmVer ver : {ALGVER_1, ALGVER_2, ALGVER_3}) {
        Model m(MakeBox(P3(0, 0, 0), P3(20, 20, 20), 3));
        m.Init(Plain({{"Top Layers", 4}, {"Bottom Layers", 4}}));
        ASSERT_GE(m.Run(BS_Slice, ver), 0);
        const CLayers& level = m.Set(LMN_Hatch_LevelRegion);
        ASSERT_EQ(level.size(), m.dpu.m_LayerPathParams.size());
        size_t solid = 0;
        for (const CLayer& l : level) {
            // Bottom slab 0 .. 0.8, top slab 19.2 .. 20 (a slab face lying on
            // a height is cut only at its top).
            const double h = l.m_dHeight;
            const bool inSlab = h <= 0.8 + 1e-9 || h > 19.2 + 1e-9;
            if (inSlab) {
                ++solid;
                EXPECT_NEAR(AreaOf(l), 400, 1e-3) << ver << " " << h;
            } else {
                EXPECT_TRUE(l.m_Contours.empty()) << ver << " " << h;
            }
        }
        EXPECT_EQ(solid, 8u) << ver;
        EXPECT_TRUE(m.dpu.Warnings().empty());
    }
}

TEST(LevelRegions, MissingSurfacesWarn)
{
    Model m(Pyramid(20, 20));
    m.Init(Plain());
    ASSERT_EQ(m.Run(BS_Slice), 1);
    EXPECT_TRUE(HasWarning(m.dpu, "None top level surface!"));
    EXPECT_FALSE(HasWarning(m.dpu, "None bottom level surface!"));
    EXPECT_FALSE(m.Set(LMN_Hatch_LevelRegion)[0].m_Contours.empty());
    EXPECT_TRUE(m.Set(LMN_Hatch_LevelRegion)[20].m_Contours.empty());

    // Small surfaces are ignored.
    Model small(Pyramid(2, 20));
    small.Init(Plain());
    ASSERT_EQ(small.Run(BS_Slice), 1);
    EXPECT_TRUE(HasWarning(small.dpu, "None bottom level surface!"));
    for (const CLayer& l : small.Set(LMN_Hatch_LevelRegion)) EXPECT_TRUE(l.m_Contours.empty());
}

TEST(LevelRegions, SwitchAndSolidInfillSubModels)
{
    for (int enable : {0, 1}) {
        Model m(MakeBox(P3(0, 0, 0), P3(20, 20, 10), 3));
        m.Add(MakeBox(P3(5, 5, 2), P3(10, 10, 6)), SMT_Fill100);
        m.Init(Plain({{"Level Enable", double(enable)}}));
        ASSERT_EQ(m.Run(BS_Slice), 1);
        size_t level = 0, fill = 0;
        for (const CLayer& l : m.Set(LMN_Hatch_LevelRegion)) level += l.m_Contours.size();
        for (const CLayer& l : m.Set(LMN_Hatch_Fill100Region)) fill += l.m_Contours.size();
        if (enable) {
            EXPECT_GT(level, 0u);
            EXPECT_NEAR(AreaOf(m.Set(LMN_Hatch_Fill100Region)[m.At(3.1)]), 25, 1e-3);
            EXPECT_TRUE(m.Set(LMN_Hatch_Fill100Region)[m.At(7.1)].m_Contours.empty());
        } else {
            EXPECT_EQ(level, 0u);
            EXPECT_EQ(fill, 0u);
        }
        EXPECT_TRUE(m.dpu.m_LevelMeshes.empty());   // emptied after slicing
    }
}

TEST(LevelRegions, UnionAndSubtractSlabsJoinTheModels)
{
    Model m(MakeBox(P3(0, 0, 0), P3(20, 20, 4), 3));
    m.Add(MakeBox(P3(2, 2, 4), P3(8, 8, 8)), SMT_Union);
    // A pocket from z 2 up through the top: its floor is an up-facing surface.
    m.Add(MakeBox(P3(12, 12, 2), P3(16, 16, 5)), SMT_Subtract);
    m.Init(Plain({{"Top Layers", 2}, {"Bottom Layers", 2}}));
    ASSERT_EQ(m.Run(BS_Slice), 1);
    // The union's top.
    EXPECT_NEAR(AreaOf(m.Set(LMN_Hatch_LevelRegion)[m.At(7.9)]), 36, 1e-3);
    // The model's top (under the union too) and the pocket's floor below it.
    EXPECT_NEAR(AreaOf(m.Set(LMN_Hatch_LevelRegion)[m.At(3.9)]), 400, 1e-3);
    EXPECT_NEAR(AreaOf(m.Set(LMN_Hatch_LevelRegion)[m.At(1.9)]), 16, 1e-3);
    EXPECT_TRUE(m.Set(LMN_Hatch_LevelRegion)[m.At(2.9)].m_Contours.empty());
}

TEST(LevelRegions, SmallSurfacesPerPipeline)
{
    // Version 1 drops a surface of at most 9 facets when facets x area is
    // below "Min Level Area" (5); versions 2 and 3 compare the area alone.
    struct Case {
        AlgorithmVer ver;
        double size;
        bool solid;
    } cases[] = {{ALGVER_1, 2, true}, {ALGVER_2, 2, false}, {ALGVER_1, 1.5, false},
                 {ALGVER_2, 2.5, true}};
    for (const Case& k : cases) {
        Model m(MakeBox(P3(0, 0, 0), P3(k.size, k.size, 4), 3));
        m.Init(Plain());
        ASSERT_GE(m.Run(BS_Slice, k.ver), 0);
        EXPECT_EQ(m.Set(LMN_Hatch_LevelRegion)[0].m_Contours.empty(), !k.solid)
            << k.ver << " " << k.size;
    }
}

namespace {

// The top and bottom slabs GenTopBtmMesh makes of a mesh, the marks it
// leaves on the mesh's facets and its warnings.
struct Slabs {
    std::vector<P3> topV, btmV;
    std::vector<std::array<int64_t, 8>> topF, btmF, srcF;
    std::vector<std::string> warnings;
};

std::vector<std::array<int64_t, 8>> FacetRows(const CMesh& m)
{
    std::vector<std::array<int64_t, 8>> out;
    for (const CFacet& f : m.Facets())
        out.push_back({f.m_VertexIdx[0], f.m_VertexIdx[1], f.m_VertexIdx[2], f.m_NeighborIdx[0], f.m_NeighborIdx[1],
                       f.m_NeighborIdx[2], f.m_nSurfID, f.m_nTempFlag});
    return out;
}

Slabs SlabsOf(const CMesh& mesh, int threads)
{
    CMesh src = mesh;
    Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 10)));
    m.Init(Plain({{"Top Layers", 3}, {"Bottom Layers", 2}}));
    m.dpu.m_nThreadNum = threads;
    CMesh top, bottom;
    EXPECT_EQ(m.dpu.GenTopBtmMesh(&src, top, bottom), 0);
    std::vector<std::string> warnings;
    for (const BuildWarning& w : m.dpu.Warnings()) warnings.push_back(w.text);
    return Slabs{top.Vertexes(),  bottom.Vertexes(), FacetRows(top), FacetRows(bottom),
                 FacetRows(src), warnings};
}

void ExpectSameSlabs(const Slabs& r, const Slabs& one, int threads)
{
    EXPECT_EQ(r.topV, one.topV) << threads;
    EXPECT_EQ(r.btmV, one.btmV) << threads;
    EXPECT_EQ(r.topF, one.topF) << threads;
    EXPECT_EQ(r.btmF, one.btmF) << threads;
    EXPECT_EQ(r.srcF, one.srcF) << threads;
    EXPECT_EQ(r.warnings, one.warnings) << threads;
}

void AddFacetsOf(CMesh& mesh, const CMesh& b)
{
    for (const CFacet& f : b.Facets()) {
        const P3 p[3] = {b.Vertexes()[f.m_VertexIdx[0]], b.Vertexes()[f.m_VertexIdx[1]],
                         b.Vertexes()[f.m_VertexIdx[2]]};
        mesh.AddFacet(p);
    }
}

}  // namespace

TEST(LevelRegions, SlabMeshesTheSameWithOneOrSeveralWorkers)
{
    // Two boxes of different heights side by side and one lifted box: level
    // surfaces on top and below at several heights, several surfaces each.
    CMesh mesh;
    mesh.InitStorage(64);
    for (const CMesh& b : {MakeBox(P3(0, 0, 0), P3(20, 20, 10)), MakeBox(P3(25, 0, 0), P3(40, 20, 18)),
                           MakeBox(P3(0, 25, 4), P3(15, 40, 12))})
        AddFacetsOf(mesh, b);
    mesh.DealFacets();
    mesh.CalcBoundBox();

    const Slabs one = SlabsOf(mesh, 1);
    // Three square top faces and three bottom faces (at 0 and 4), each a
    // slab of its face, the face moved and four sides of two facets.
    EXPECT_EQ(one.topF.size(), 3u * (2 + 2 + 4 * 2));
    EXPECT_EQ(one.btmF.size(), 3u * (2 + 2 + 4 * 2));
    EXPECT_TRUE(one.warnings.empty());
    for (int threads : {2, 6}) ExpectSameSlabs(SlabsOf(mesh, threads), one, threads);
}

TEST(LevelRegions, SlabsOfManySurfacesTheSameAtAnyWorkerCount)
{
    // Stacks of boxes of varied heights, more facets than the level search
    // marks in one block; on every other stack a thin box whose top moved
    // down by the top slab's thickness lands on the lower box's top.
    CMesh mesh;
    mesh.InitStorage(24000);
    for (int i = 0; i < 34; ++i) {
        for (int j = 0; j < 34; ++j) {
            // Faces of 6.25 mm2, above "Min Level Area".
            const double x = 3.5 * i, y = 3.5 * j, h = 1 + 0.2 * ((i * 3 + j * 5) % 7);
            AddFacetsOf(mesh, MakeBox(P3(x, y, 0), P3(x + 2.5, y + 2.5, h)));
            if ((i + j) % 2 == 0) AddFacetsOf(mesh, MakeBox(P3(x, y, h + 0.2), P3(x + 2.5, y + 2.5, h + 0.6)));
        }
    }
    mesh.DealFacets();
    mesh.CalcBoundBox();
    ASSERT_GT(mesh.Facets().size(), 20000u);

    const Slabs one = SlabsOf(mesh, 1);
    // 1734 boxes, each a top and a bottom slab of 12 facets; the welded
    // tops share their points with the slabs of the thin boxes above them.
    EXPECT_EQ(one.topF.size(), 1734u * 12);
    EXPECT_EQ(one.btmF.size(), 1734u * 12);
    EXPECT_EQ(one.topV.size(), 1156u * 8 + 578u * 4);
    EXPECT_TRUE(one.warnings.empty());
    for (int threads : {3, 8}) ExpectSameSlabs(SlabsOf(mesh, threads), one, threads);
}
