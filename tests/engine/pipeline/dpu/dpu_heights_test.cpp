// Layer heights: uniform and adaptive model layers, custom sections, support
// and raft layers, per-height trees and refused thicknesses.
#include <clocale>
#include <cmath>
#include <initializer_list>
#include <map>

#include "dpu_fixtures.h"

using namespace dputest;

namespace {

// Settings that keep support and raft layers away unless a test asks.
std::vector<Setting> Plain(std::vector<Setting> more = {})
{
    std::vector<Setting> s = {{"Slice Thick", 0.2}, {"Max Slice Thick", 0.2}, {"Thick Ratio", 1.0},
                              {"Support Enable", 0}, {"Raft Enable", 0}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

struct Built {
    CMesh mesh;
    DPU dpu;
};

void Init(Built& b, const ParamTree& conf, double top = 10,
          const std::vector<ThickSection>& sections = {})
{
    b.mesh = MakeBox(P3(0, 0, 0), P3(20, 20, top));
    ASSERT_EQ(b.dpu.SliceInit(&b.mesh, conf, sections), 0);
}

}  // namespace

TEST(LayerHeights, UniformLayersStayWithinTheModel)
{
    Built b;
    Init(b, Conf(Plain()));
    const std::vector<double> h = Heights(b.dpu);
    ASSERT_EQ(h.size(), 50u);
    for (size_t i = 0; i < h.size(); ++i) {
        EXPECT_NEAR(h[i], 0.1 + 0.2 * double(i), 1e-9);
        EXPECT_NEAR(LayerThick(b.dpu.m_LayerPathParams.at(h[i])), 0.2, 1e-12);
    }
}

TEST(LayerHeights, SupportAndRaftLayersBelowTheModel)
{
    Built b;
    Init(b, Conf(Plain({{"Support Enable", 1}, {"Support Layers", 3}, {"Raft Enable", 1},
                        {"Raft Layer", 4}, {"Raft Thick", 0.25}, {"Support Width", 0.7},
                        {"Fill Hatch Angle", 45}, {"Support Density", 30}})));
    const std::vector<double> h = Heights(b.dpu);
    ASSERT_EQ(h.size(), 57u);
    const double below[7] = {-1.45, -1.2, -0.95, -0.7, -0.5, -0.3, -0.1};
    const double thick[7] = {0.25, 0.25, 0.25, 0.25, 0.2, 0.2, 0.2};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(h[size_t(i)], below[i], 1e-9) << i;
        EXPECT_NEAR(LayerThick(b.dpu.m_LayerPathParams.at(h[size_t(i)])), thick[i], 1e-12) << i;
    }
    EXPECT_NEAR(h[7], 0.1, 1e-9);
    // Raft trees from the bottom.
    const double angle[4] = {90, 90, 0, 0};
    const int density[4] = {20, 20, 50, 50};
    for (int i = 0; i < 4; ++i) {
        const ParamTree& t = b.dpu.m_LayerPathParams.at(h[size_t(i)]);
        EXPECT_EQ(GetDoubleParam(t, "Fill Hatch Angle", -1), angle[i]) << i;
        EXPECT_EQ(GetIntParam(t, "Support Density", -1), density[i]) << i;
        EXPECT_EQ(GetStrParam(t, "Custom Angle", "x"), "") << i;
        if (i >= 2) {
            EXPECT_NEAR(GetDoubleParam(t, "Raft Width", -1), 0.7, 1e-12) << i;
        }
    }
    // Support and model layers keep the configuration's values.
    const ParamTree& sup = b.dpu.m_LayerPathParams.at(h[4]);
    EXPECT_EQ(GetDoubleParam(sup, "Fill Hatch Angle", -1), 45);
    EXPECT_EQ(GetIntParam(sup, "Support Density", -1), 30);
}

TEST(LayerHeights, SupportLayersNeedTheRaft)
{
    Built b;
    Init(b, Conf(Plain({{"Support Enable", 1}, {"Support Layers", 3}})));
    EXPECT_EQ(Heights(b.dpu).size(), 50u);
    EXPECT_NEAR(Heights(b.dpu).front(), 0.1, 1e-9);
}

TEST(LayerHeights, NearlyEqualMaxThickKeepsUniformLayers)
{
    Built b;
    Init(b, Conf(Plain({{"Max Slice Thick", 0.22}})));
    EXPECT_EQ(Heights(b.dpu).size(), 50u);
}

TEST(LayerHeights, AdaptiveLayersGrowAlongWallsAndCloseAtTheTop)
{
    Built b;
    Init(b, Conf(Plain({{"Max Slice Thick", 0.3}})));
    const std::vector<double> h = Heights(b.dpu);
    ASSERT_GE(h.size(), 4u);
    EXPECT_NEAR(h[0], 0.1, 1e-9);
    EXPECT_NEAR(LayerThick(b.dpu.m_LayerPathParams.at(h[0])), 0.2, 1e-9);
    EXPECT_NEAR(h[1], 0.4, 1e-9);
    EXPECT_NEAR(h[2], 0.7, 1e-9);
    EXPECT_NEAR(h[3], 1.0, 1e-9);
    EXPECT_NEAR(LayerThick(b.dpu.m_LayerPathParams.at(h[3])), 0.3, 1e-9);
    // Heights ascend, thicknesses lie in [0.2, 0.3], consecutive layers touch.
    double prev = h[0];
    for (size_t i = 1; i < h.size(); ++i) {
        const double t = LayerThick(b.dpu.m_LayerPathParams.at(h[i]));
        EXPECT_GE(t, 0.2 - 1e-9);
        EXPECT_LE(t, 0.3 + 1e-9);
        EXPECT_NEAR(h[i] - t, prev, 1e-9) << i;
        prev = h[i];
    }
    // The layers whose probe reaches the top face close at 0.2; the last one
    // ends above the model.
    EXPECT_NEAR(LayerThick(b.dpu.m_LayerPathParams.at(h.back())), 0.2, 1e-9);
    EXPECT_GT(h.back(), 10.0);
    EXPECT_LT(h.back(), 10.3);
}

TEST(LayerHeights, CustomSectionOverridesTheThickness)
{
    Built b;
    ParamTree conf = Conf(Plain());
    conf.SetItemStrValue("Custom Thick", "[2,4,0.1]");
    Init(b, conf);
    int thin = 0;
    for (const auto& kv : b.dpu.m_LayerPathParams) {
        const double t = LayerThick(kv.second);
        const double bottom = kv.first - t;
        // A layer starting on a section end may fall either side by rounding.
        if (std::fabs(bottom - 2) < 1e-6 || std::fabs(bottom - 4) < 1e-6) continue;
        if (bottom > 2 && bottom < 4) {
            EXPECT_NEAR(t, 0.1, 1e-12) << kv.first;
            ++thin;
        } else {
            EXPECT_NEAR(t, 0.2, 1e-12) << kv.first;
        }
    }
    EXPECT_GE(thin, 18);
    // Sections handed in by the caller replace the parsed ones.
    Built c;
    Init(c, conf, 10, {{0, 10, 0.5}});
    EXPECT_EQ(Heights(c.dpu).size(), 20u);
}

// Uniform layers are summed thickness by thickness; whether a layer sliced
// at the top face counts must not hang on which way the sum rounds. For
// boxes of every height in steps of 0.05 mm up to 30 mm, with each shipped
// thickness and with custom sections, the last layer lies at or below the
// top, and the next one would lie above it; a layer on the face is sliced
// at the face itself.
// The layer thicknesses of the sweeps of tops: plain, and custom.
struct ThickCase {
    double thick;
    const char* custom;
};

// Boxes 0.5 to 30 mm tall in steps of 0.05 mm under each thickness: the
// mesh made for each top, and a check of the layer heights the engine makes
// for it (the engine set up once a thickness, the model layers made anew).
template <typename Make, typename Check>
void SweepTops(std::initializer_list<ThickCase> cases, Make make, Check check)
{
    for (const ThickCase& l : cases) {
        ParamTree conf = Conf(Plain({{"Slice Thick", l.thick}, {"Max Slice Thick", l.thick}}));
        conf.SetItemStrValue("Custom Thick", l.custom);
        const std::vector<ThickSection> sections = AnalyzeCustomLayerThick(l.custom);
        Built b;
        Init(b, conf);
        for (int k = 10; k <= 600; ++k) {
            const double top = k * 0.05;
            SCOPED_TRACE(testing::Message() << l.thick << " mm, \"" << l.custom << "\", " << top << " mm tall");
            CMesh mesh = make(top);
            b.dpu.m_Mesh = &mesh;
            std::map<double, double> heights;
            b.dpu.CalAdaptiveThick_New(heights);
            check(top, heights, [&](double z) { return GetCustomThick(z, sections, l.thick); });
        }
        b.dpu.m_Mesh = &b.mesh;
    }
}

TEST(LayerHeights, TheLastLayerIsTheHighestAtOrBelowTheTop)
{
    size_t onTheFace = 0;
    SweepTops({{0.1, ""}, {0.15, ""}, {0.2, ""}, {0.25, ""}, {0.3, ""}, {0.2, "[0,0.3,0.3]"}, {0.2, "[2,4,0.1]"}},
              [](double top) { return MakeBox(P3(0, 0, 0), P3(20, 20, top)); },
              [&](double top, const std::map<double, double>& heights, auto thickAt) {
                  ASSERT_FALSE(heights.empty());
                  const auto last = std::prev(heights.end());
                  EXPECT_LE(last->first, top);
                  EXPECT_GT(last->first + thickAt(last->first), top + 1e-6)
                      << "the layer at " << last->first << " ends a layer short";
                  onTheFace += last->first == top;
              });
    EXPECT_GT(onTheFace, 100u);
}

// Every body of a mesh has its own top face: beside a box taller than the
// sweep, a box of each height in steps of 0.05 mm gets its layer at or below
// its top, with the next one above it, as it does alone, whichever way the
// sum of the thicknesses rounds at its top.
TEST(LayerHeights, EveryBodysTopFaceGetsItsLayer)
{
    SweepTops({{0.1, ""}, {0.15, ""}, {0.2, ""}, {0.25, ""}, {0.3, ""}, {0.2, "[0,0.3,0.3]"}},
              [](double top) {
                  const CMesh low = MakeBox(P3(0, 0, 0), P3(6, 6, top)),
                              tall = MakeBox(P3(10, 0, 0), P3(16, 6, 30.5));
                  CMesh two;
                  two.InitStorage(24);
                  for (const CMesh* m : {&low, &tall})
                      for (const CFacet& f : m->Facets()) {
                          const P3 t[3] = {m->Vertexes()[f.m_VertexIdx[0]], m->Vertexes()[f.m_VertexIdx[1]],
                                           m->Vertexes()[f.m_VertexIdx[2]]};
                          two.AddFacet(t);
                      }
                  two.DealFacets();
                  two.CalcBoundBox();
                  return two;
              },
              [](double top, const std::map<double, double>& heights, auto thickAt) {
                  const auto above = heights.upper_bound(top);
                  ASSERT_NE(above, heights.begin());
                  const auto last = std::prev(above);
                  EXPECT_GT(last->first + thickAt(last->first), top + 1e-6)
                      << "the low box's last layer at " << last->first << " ends a layer short";
              });
}

TEST(LayerHeights, CustomThickText)
{
    struct Case {
        const char* text;
        size_t sections;
    } cases[] = {
        {"[0, 2.5, 0.1][2.5;8;0.3]", 2},
        {"0 5 0.1", 1},
        {"[0,5][5,8,0.3]", 0},
        {"[2,4]", 0},
        {"[2,4,0.0005]", 0},
        {"[2,4,0.001]", 0},
        {"[1,2,0.1] [3,4,0.2]", 2},
        {"[1,2,0.1,7]", 0},
        {"[1,2,abc]", 0},
        {"[1,2,nan]", 0},
        {"[1,2,0,1]", 0},
        {"", 0},
        {"[[1,2,0.1]", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(AnalyzeCustomLayerThick(c.text).size(), c.sections) << c.text;
    const std::vector<ThickSection> s = AnalyzeCustomLayerThick("[0, 2.5, 0.1][2.5;8;0.3]");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].dTo, 2.5);
    EXPECT_EQ(s[1].dThick, 0.3);
    EXPECT_EQ(GetCustomThick(2.5, s, 9), 0.1);   // the first containing section wins
    EXPECT_EQ(GetCustomThick(8.5, s, 9), 9);
}

TEST(LayerHeights, CustomThickIgnoresTheProcessLocale)
{
    const char* de = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (!de) de = std::setlocale(LC_NUMERIC, name);
    if (!de) GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::vector<ThickSection> s = AnalyzeCustomLayerThick("[0, 2.5, 0.1]");
    const std::vector<ThickSection> comma = AnalyzeCustomLayerThick("[0; 2,5; 0,1]");
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].dTo, 2.5);
    EXPECT_EQ(comma.size(), 0u);
}

TEST(LayerHeights, Str2IDsKeepsIntegers)
{
    EXPECT_EQ(Str2IDs("3, 1]x 7\t-2 1.5"), (std::set<int>{-2, 1, 3, 7}));
}

TEST(LayerHeights, ApplyNewParamKeepsEachLayersThickness)
{
    Built b;
    Init(b, Conf(Plain({{"Max Slice Thick", 0.3}})));
    ParamTree sub = Conf(Plain({{"Layer Thick", 0.77}, {"Profile Width", 0.9}}));
    std::map<double, double> before;
    for (const auto& kv : b.dpu.m_LayerPathParams) before[kv.first] = LayerThick(kv.second);
    b.dpu.ApplyNewParam(2, 4, sub);
    for (const auto& kv : b.dpu.m_LayerPathParams) {
        const bool inside = kv.first >= 2 - 0.001 && kv.first <= 4 + 0.001;
        EXPECT_EQ(LayerThick(kv.second), before[kv.first]) << kv.first;
        EXPECT_EQ(GetDoubleParam(kv.second, "Profile Width", -1) == 0.9, inside) << kv.first;
    }
}

TEST(LayerHeights, RefusedThicknessesMakeNoLayers)
{
    // A "Slice Thick" outside its range is refused by the settings check; a
    // section the caller hands in is refused by the height algorithm.
    struct Case {
        double slice;
        std::vector<ThickSection> sections;
        int code;
    } cases[] = {
        {0.001, {}, DPU_ERR_SETTING},
        {0.0, {}, DPU_ERR_SETTING},
        {-0.2, {}, DPU_ERR_SETTING},
        {0.2, {{0, 5, 0.0}}, DPU_ERR_THICKNESS},
        {0.2, {{0, 5, -1}}, DPU_ERR_THICKNESS},
    };
    for (const Case& c : cases) {
        CMesh mesh = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
        DPU dpu;
        ParamTree conf = Conf(Plain({{"Slice Thick", c.slice}}));
        EXPECT_EQ(dpu.SliceInit(&mesh, conf, c.sections), c.code) << c.slice;
        EXPECT_TRUE(dpu.m_LayerPathParams.empty());
        // The document goes on with its sub-configurations and the build,
        // which returns the refusal.
        dpu.ApplyNewParam(0, 5, conf);
        EXPECT_EQ(dpu.BuildModelPath(ALGVER_2, BS_End, 0), c.code);
    }
}

TEST(LayerHeights, PerHeightTreesShareTheirSections)
{
    Built b;
    Init(b, Conf(Plain({{"Support Enable", 1}, {"Raft Enable", 1}})));
    const ParamTree& print = b.dpu.m_PrintParams;
    size_t sections = print.m_Root.size();
    ASSERT_GT(sections, 0u);
    // Model layers of one thickness share every section; only trees whose
    // thickness or raft settings differ hold a section of their own.
    size_t unshared = 0;
    for (const auto& kv : b.dpu.m_LayerPathParams)
        unshared += kv.second.m_Root.size() - kv.second.m_Root.SharedCount();
    EXPECT_LE(unshared, 8u);
}

TEST(LayerHeights, EmptyMeshGivesNoLayers)
{
    CMesh mesh;
    mesh.m_bTopology = true;
    DPU dpu;
    EXPECT_EQ(dpu.SliceInit(&mesh, Conf({{"Support Enable", 1}, {"Raft Enable", 1}}), {}), 0);
    EXPECT_TRUE(dpu.m_LayerPathParams.empty());
}

TEST(LayerHeights, PointCloudHeightsAndLayerLookup)
{
    CMesh mesh = MakeBox(P3(0, 0, 0), P3(10, 10, 10));
    DPU dpu;
    dpu.SliceInit4PointCloud(&mesh, DefaultConf(), 0, 1, 0.25);
    ASSERT_EQ(Heights(dpu).size(), 4u);
    EXPECT_EQ(LayerThick(dpu.m_LayerPathParams.begin()->second), 0.25);
    std::map<double, ParamTree>::iterator it;
    EXPECT_TRUE(dpu.GetParamsOfLayer(2, it));
    EXPECT_EQ(it->first, 0.25);
    EXPECT_FALSE(dpu.GetParamsOfLayer(5, it));
    EXPECT_TRUE(dpu.GetParamsOfLayer(0.4995, it));
    EXPECT_EQ(it->first, 0.5);
    EXPECT_EQ(dpu.GetGeneralLayerThick(), GetDoubleParam(DefaultConf(), "Slice Thick", -1));
    EXPECT_EQ(DPU().GetGeneralLayerThick(), 1.99);
}
