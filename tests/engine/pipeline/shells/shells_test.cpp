// Shells of the model: cleaning and gap fusing, the clearance outline, shell
// count, widths and marks, brim, thin walls, the infill region and settings
// that cannot make shells.
#include "engine_model.h"

using namespace shelltest;

namespace {

// A 10 x 10 x 2 mm box through the shells step.
// forced: values past the settings check, put into the per-height trees.
struct Boxed : Model {
    explicit Boxed(const std::vector<Setting>& s, P3 hi = P3(10, 10, 2),
                   const std::vector<Setting>& forced = {})
        : Model(MakeBox(P3(0, 0, 0), hi, 3))
    {
        Init(Plain(s));
        Force(forced);
        EXPECT_EQ(Run(BS_Profile), 0);
    }
};

}  // namespace

TEST(Shells, MarksWidthsAndOutlines)
{
    // Supports on: they read the clearance outline.
    Boxed m({{"Profile Number", 3}, {"Profile Width", 0.4}, {"Inner Profile Width", 0.3}, {"Support Enable", 1}});
    const CLayer& shells = m.Set(LMN_Profiles)[4];
    ASSERT_EQ(shells.m_Contours.size(), 3u);
    // Centre lines at w0/2, w0 + w1/2, w0 + 3 w1/2 inside, outer first.
    const long long inset[3] = {200, 550, 850};
    for (size_t i = 0; i < 3; ++i) {
        const Contour& c = shells.m_Contours[i];
        EXPECT_EQ(c.m_nContourID, i == 0 ? 100 : 200);
        EXPECT_EQ(c.m_nContourFlag, i == 0 ? 0x1 : 0x2);
        EXPECT_TRUE(c.IsClosed());
        const Box b = BoxOf(c);
        EXPECT_NEAR(b.x0, inset[i], 2) << i;
        EXPECT_NEAR(b.y1, 10000 - inset[i], 2) << i;
    }
    EXPECT_EQ(shells.m_dHeight, m.Set(LMN_Sliced)[4].m_dHeight);

    // Infill region half the last width inside the last shell.
    const CLayer& region = m.Set(LMN_Hatch_AllRegion)[4];
    ASSERT_EQ(region.m_Contours.size(), 1u);
    EXPECT_NEAR(BoxOf(region).x0, 1000, 2);
    EXPECT_EQ(region.m_Contours[0].m_nContourID, 0);
    EXPECT_EQ(region.m_Contours[0].m_nContourFlag, 0x80);

    // Clearance: "Space of Part Support" 0.3 plus half the support width 0.6.
    const CLayer& out = m.Set(LMN_Outer)[4];
    ASSERT_EQ(out.m_Contours.size(), 1u);
    EXPECT_EQ(out.m_Contours[0].m_nContourFlag, 0x80);
    EXPECT_NEAR(BoxOf(out).x0, -600, 2);
    EXPECT_NEAR(AreaOf(m.Set(LMN_Preprocess)[4]), 100, 1e-6);

    // Without supports, raft or addition models nothing reads the outline:
    // it is left empty, the rest is the same.
    Boxed plain({{"Profile Number", 3}, {"Profile Width", 0.4}, {"Inner Profile Width", 0.3}});
    EXPECT_TRUE(plain.Set(LMN_Outer)[4].m_Contours.empty());
    EXPECT_EQ(plain.Set(LMN_Profiles)[4].m_Contours.size(), 3u);
    EXPECT_NEAR(BoxOf(plain.Set(LMN_Hatch_AllRegion)[4]).x0, 1000, 2);
}

TEST(Shells, CountAndTolerance)
{
    struct Case {
        std::vector<Setting> s;
        size_t layer;
        size_t shells;
        long long outerInset;   // of the first shell, -1 when none
        std::vector<Setting> forced;
    } cases[] = {
        {{{"Profile Number", 0}}, 3, 0, -1, {}},
        {{{"Profile Number", -1}}, 0, 1, 250, {}},
        {{{"Profile Number", -1}}, 1, 2, 250, {}},
        {{{"Profile Number", -1}}, 6, 1, 250, {}},
        {{{"Profile Number", 1}, {"Profile Tolerance", 0.1}, {"Profile Width", 0.4}}, 2, 1, 150, {}},
        {{{"Profile Number", 1}, {"Profile Tolerance", -0.2}}, 2, 1, 350, {}},
        // Inner shells too thin to shrink the region end the shells.
        {{}, 2, 2, 250, {{"Profile Number", 1000000}, {"Inner Profile Width", 0.0004}}},
    };
    for (const Case& k : cases) {
        Boxed m(k.s, P3(10, 10, 2), k.forced);
        const CLayer& shells = m.Set(LMN_Profiles)[k.layer];
        ASSERT_EQ(shells.m_Contours.size(), k.shells) << k.layer;
        if (k.outerInset >= 0) EXPECT_NEAR(BoxOf(shells.m_Contours[0]).x0, k.outerInset, 2);
        if (k.shells == 0) {
            // Without shells the infill region is the cleaned slice itself.
            EXPECT_NEAR(AreaOf(m.Set(LMN_Hatch_AllRegion)[k.layer]), 100, 1e-6);
        }
    }
}

TEST(Shells, BrimOnTheFirstLayerWithoutRaft)
{
    Boxed m({{"Profile Number", 1}, {"First Layer Brim", 3}, {"Inner Profile Width", 0.4}});
    const CLayer& l0 = m.Set(LMN_Profiles)[0];
    ASSERT_EQ(l0.m_Contours.size(), 4u);
    // Printed like an inner shell, and marked as brim where it is made.
    EXPECT_EQ(l0.m_Contours[0].m_nContourFlag, 0x1);
    for (size_t k = 1; k < 4; ++k) {
        const Contour& ring = l0.m_Contours[k];
        EXPECT_EQ(ring.m_nContourID, 200);
        EXPECT_EQ(ring.m_nContourFlag, 0x2 | CONTOUR_BRIM);
        EXPECT_NEAR(BoxOf(ring).x0, -(long long)(400 * (k - 1) + 200), 2) << k;
    }
    EXPECT_EQ(m.Set(LMN_Profiles)[1].m_Contours.size(), 1u);

    // With the raft switched on the brim is not made.
    Boxed r({{"Profile Number", 1}, {"First Layer Brim", 3}});
    r.dpu.m_nRaftEnable = 1;
    r.Set(LMN_Profiles)[0].m_Contours.clear();
    r.dpu.CalProfileAt(0);
    EXPECT_EQ(r.Set(LMN_Profiles)[0].m_Contours.size(), 1u);
}

TEST(Shells, FuseRadiusClosesNarrowGaps)
{
    struct Case {
        double radius;
        size_t regions;
    } cases[] = {{0.0, 2}, {0.01, 2}, {0.1, 2}, {0.2, 1}};
    for (const Case& k : cases) {
        // Two blocks 0.3 mm apart.
        Model m(MakeBox(P3(0, 0, 0), P3(5, 10, 2), 3));
        m.Add(MakeBox(P3(5.3, 0, 0), P3(10, 10, 2)), SMT_Union);
        m.Init(Plain({{"Fuse Radius", k.radius}}));
        ASSERT_EQ(m.Run(BS_Profile), 0);
        EXPECT_EQ(m.Set(LMN_Preprocess)[3].m_Contours.size(), k.regions) << k.radius;
    }
}

TEST(Shells, ThinRegions)
{
    // Narrower than two shells: the first empty offset ends the shells.
    Boxed m({{"Profile Number", 3}}, P3(0.8, 10, 2));
    EXPECT_EQ(m.Set(LMN_Profiles)[2].m_Contours.size(), 1u);
    EXPECT_TRUE(m.Set(LMN_Hatch_AllRegion)[2].m_Contours.empty());

    // Narrower than one shell: only thin-wall paths give it an outer path.
    Boxed none({{"Profile Number", 2}}, P3(0.4, 10, 2));
    EXPECT_TRUE(none.Set(LMN_Profiles)[2].m_Contours.empty());
    Boxed thin({{"Profile Number", 2}, {"Thin Wall", 1}}, P3(0.4, 10, 2));
    const CLayer& paths = thin.Set(LMN_Profiles)[2];
    ASSERT_FALSE(paths.m_Contours.empty());
    for (const Contour& c : paths.m_Contours) {
        EXPECT_EQ(c.m_nContourID, 100);
        EXPECT_EQ(c.m_nContourFlag & ~0x100, 0x1);
        EXPECT_EQ((c.m_nContourFlag & 0x100) != 0, !c.IsClosed());
    }
    // Thin walls replace the outer shell only: the inner shells and the
    // infill region follow the region as without them.
    Boxed wide({{"Profile Number", 2}, {"Thin Wall", 1}});
    Boxed plain({{"Profile Number", 2}});
    ASSERT_EQ(wide.Set(LMN_Profiles)[2].m_Contours.size(), 2u);
    EXPECT_NEAR(BoxOf(wide.Set(LMN_Profiles)[2].m_Contours[0]).x0, 250, 2);
    EXPECT_NEAR(BoxOf(wide.Set(LMN_Profiles)[2].m_Contours[1]).x0, 750, 2);
    EXPECT_NEAR(AreaOf(wide.Set(LMN_Hatch_AllRegion)[2]), AreaOf(plain.Set(LMN_Hatch_AllRegion)[2]),
                1e-6);
}

TEST(Shells, PartsTheShellsDoNotReachAreMeasured)
{
    const std::pair<P3, P3> kFinApart{P3(12, 1, 0), P3(12.3, 9, 2)};
    struct Case {
        const char* name;
        double side;  // of the square block, 2 mm high
        std::vector<Setting> s;
        std::vector<std::pair<P3, P3>> more;  // union sub-models, low and high corner
        double area;                          // mm^2, of layer 3
        double tolerance;
    };
    const Case cases[] = {
        // Slivers and corner specks only.
        {"block", 10, {{"Profile Number", 2}}, {}, 0, 0.05},
        {"block, shells moved in", 10, {{"Profile Tolerance", -0.4}}, {}, 0, 0.05},
        {"block, shells moved out", 10, {{"Profile Tolerance", 0.4}}, {}, 0, 0.05},
        {"block, shell outside", 10, {{"Profile Tolerance", 1}}, {}, 0, 0.05},
        {"small block", 2, {}, {}, 0, 0.05},
        // The whole fin apart, 0.3 x 8 mm.
        {"fin apart", 10, {}, {kFinApart}, 2.4, 0.01},
        // The fin 5 mm out of the side, less the band the shell reaches.
        {"fin on the side", 10, {}, {{P3(9, 4, 0), P3(15, 4.3, 2)}}, 1.48, 0.02},
        // Printed by thin-wall paths, or no shells at all: nothing measured.
        {"fin apart, thin wall", 10, {{"Thin Wall", 1}}, {kFinApart}, 0, 0},
        {"fin apart, no shells", 10, {{"Profile Number", 0}}, {kFinApart}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Model m(MakeBox(P3(0, 0, 0), P3(k.side, k.side, 2), 3));
        for (const auto& b : k.more) m.Add(MakeBox(b.first, b.second), SMT_Union);
        m.Init(Plain(k.s));
        ASSERT_EQ(m.Run(BS_Profile), 0);
        ASSERT_EQ(m.dpu.UnprintedArea().size(), m.Set(LMN_Sliced).size());
        EXPECT_NEAR(m.dpu.UnprintedArea()[3], k.area, k.tolerance);
    }
}

TEST(Shells, UnusableSettingsLeaveTheLayerAndTheBuildGoesOn)
{
    const std::vector<Setting> cases[] = {
        {{"Profile Width", 0}},
        {{"Inner Profile Width", -0.5}},
        {{"Space of Part Support", -1}},
        {{"Support Width", -2}, {"Space of Part Support", 0.3}},
    };
    for (const auto& s : cases) {
        Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 2), 3));
        m.Add(MakeBox(P3(12, 0, 0), P3(14, 4, 2)), SMT_Separate);
        // The settings check refuses these values (see the hostile
        // configuration tests); the per-layer step guards against them too.
        m.Init(Plain());
        m.Force(s);
        ASSERT_EQ(m.Run(BS_End), 0) << s[0].name;
        for (const char* set : {LMN_Profiles, LMN_Preprocess, LMN_Outer, LMN_Hatch_AllRegion})
            EXPECT_TRUE(m.Set(set)[3].m_Contours.empty()) << set;
        EXPECT_LT(m.dpu.CalProfileAt(3), 0);
        EXPECT_TRUE(m.Set(LMN_Profiles)[3].m_Contours.empty());
    }
}

TEST(Shells, CleaningResolvesOverlapsOfTheRawSlice)
{
    Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 2), 3));
    m.Init(Plain({{"Profile Number", 1}}));
    ASSERT_EQ(m.Run(BS_Slice), 1);
    // Two overlapping squares and a duplicate of one of them.
    CLayer& raw = m.Set(LMN_Sliced)[0];
    raw.m_Contours = {Square(0, 0, 6000, 6000), Square(4000, 4000, 10000, 10000),
                      Square(0, 0, 6000, 6000)};
    EXPECT_EQ(m.dpu.CalProfileAt(0), 0);
    const CLayer& pre = m.Set(LMN_Preprocess)[0];
    ASSERT_EQ(pre.m_Contours.size(), 1u);
    EXPECT_NEAR(AreaOf(pre), 68, 1e-6);
    EXPECT_EQ(m.Set(LMN_Profiles)[0].m_Contours.size(), 1u);

    // An empty slice gives empty results.
    m.Set(LMN_Sliced)[1].m_Contours.clear();
    EXPECT_EQ(m.dpu.CalProfileAt(1), 0);
    for (const char* set : {LMN_Profiles, LMN_Preprocess, LMN_Outer, LMN_Hatch_AllRegion})
        EXPECT_TRUE(m.Set(set)[1].m_Contours.empty()) << set;
}
