// Shells of addition models (separate bodies, extruder 2 and 3 bodies,
// support bodies, the purge tower) and the cut of the shells at surface
// sub-models.
#include "engine_model.h"

using namespace shelltest;

TEST(AdditionShells, SupportBodyWithOneExtruder)
{
    for (int extruders : {1, 2}) {
        Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 2), 3));
        m.Add(MakeBox(P3(12, 0, 0), P3(16, 4, 2)), SMT_Support);
        m.Init(Plain({{"Extruder 2", double(extruders - 1)}, {"Profile Number", 2}}));
        ASSERT_EQ(m.Run(BS_Profile), 0);
        const CLayer& shells = m.Set(LMN_Profiles, SMT_Support)[3];
        ASSERT_EQ(shells.m_Contours.size(), 2u);
        const CLayer& region = m.Set(LMN_Hatch_AllRegion, SMT_Support)[3];
        ASSERT_EQ(region.m_Contours.size(), 1u);
        EXPECT_EQ(region.m_Contours[0].m_nContourFlag, 0x80);
        if (extruders == 1) {
            // Support width 0.6 for both shells, infill region 0.7 of it inside.
            for (const Contour& c : shells.m_Contours) {
                EXPECT_EQ(c.m_nContourID, 2000);
                EXPECT_EQ(c.m_nContourFlag, 0x4);
            }
            EXPECT_NEAR(BoxOf(shells.m_Contours[1]).x0, 12900, 2);
            EXPECT_NEAR(BoxOf(region).x0, 12900 + 420, 2);
        } else {
            EXPECT_EQ(shells.m_Contours[0].m_nContourID, 100);
            EXPECT_EQ(shells.m_Contours[0].m_nContourFlag, 0x1);
            EXPECT_EQ(shells.m_Contours[1].m_nContourID, 200);
            EXPECT_NEAR(BoxOf(shells.m_Contours[1]).x0, 12750, 2);
            EXPECT_NEAR(BoxOf(region).x0, 13000, 2);
        }
        // The model's clearance outline takes in the addition's.
        EXPECT_EQ(m.Set(LMN_Outer)[3].m_Contours.size(), 2u);
        EXPECT_EQ(m.Set(LMN_Outer, SMT_Support)[3].m_Contours.size(), 1u);
    }
}

TEST(AdditionShells, PurgeTowerAlwaysHasAShell)
{
    Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 2), 3));
    m.Add(MakeBox(P3(20, 0, 0), P3(24, 4, 2)), SMT_PurgeTower);
    m.Init(Plain({{"Extruder 2", 1}, {"Purge Profile", 0}, {"Profile Tolerance", 0.4}}));
    ASSERT_EQ(m.Run(BS_Profile), 0);
    const CLayer& shells = m.Set(LMN_Profiles, SMT_PurgeTower)[2];
    ASSERT_EQ(shells.m_Contours.size(), 1u);
    // Grown by 0.1, then half of 1.2 x 0.5 inside; no tolerance.
    EXPECT_NEAR(BoxOf(shells).x0, 20000 - 100 + 300, 2);
    EXPECT_NEAR(BoxOf(m.Set(LMN_Hatch_AllRegion, SMT_PurgeTower)[2]).x0, 20000 - 100 + 600, 2);
}

TEST(AdditionShells, RegionsNeverOverlap)
{
    // An Extruder 2 body inside the model has nothing left of its own.
    Model inside(MakeBox(P3(0, 0, 0), P3(10, 10, 2), 3));
    inside.Add(MakeBox(P3(2, 2, 0), P3(6, 6, 2)), SMT_Extruder2);
    inside.Init(Plain());
    ASSERT_EQ(inside.Run(BS_Profile), 0);
    for (const char* set : {LMN_Preprocess, LMN_Profiles, LMN_Hatch_AllRegion})
        EXPECT_TRUE(inside.Set(set, SMT_Extruder2)[2].m_Contours.empty()) << set;

    // A support body and a purge tower beside the model: the tower keeps
    // clear of the model grown by the part-support space and of the
    // support body.
    Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 2), 3));
    m.Add(MakeBox(P3(10, -1, 0), P3(14, 11, 2)), SMT_Support);
    m.Add(MakeBox(P3(8, 0, 0), P3(20, 4, 2)), SMT_PurgeTower);
    m.Init(Plain({{"Extruder 2", 1}, {"Space of Part Support", 0.5}}));
    ASSERT_EQ(m.Run(BS_Profile), 0);
    const CLayer& support = m.Set(LMN_Preprocess, SMT_Support)[2];
    const CLayer& tower = m.Set(LMN_Preprocess, SMT_PurgeTower)[2];
    // 4 x 12 less the model grown by 0.5 (rounded corners).
    EXPECT_NEAR(AreaOf(support), 48 - 5.5 + 2 * 0.25 * (1 - 3.14159265 / 4), 0.02);
    EXPECT_NEAR(BoxOf(tower).x0, 14000, 2);
    EXPECT_NEAR(AreaOf(tower), 6.1 * 4.2, 0.05);

    // A separate body is cut to the model's cleaned slice and out of its
    // shell region.
    Model sep(MakeBox(P3(0, 0, 0), P3(10, 10, 2), 3));
    sep.Add(MakeBox(P3(5, 0, 0), P3(15, 10, 2)), SMT_Separate);
    sep.Init(Plain());
    ASSERT_EQ(sep.Run(BS_Profile), 0);
    EXPECT_NEAR(AreaOf(sep.Set(LMN_Preprocess, SMT_Separate)[2]), 50, 1e-3);
    EXPECT_NEAR(BoxOf(sep.Set(LMN_Profiles)[2]).x1, 5000 - 250, 2);
}

TEST(SurfaceShells, ShellsAreCutAtSurfaceSubModels)
{
    struct Case {
        double jerk;
        bool hooks;
    } cases[] = {{0, false}, {3.0, false}, {5.0, true}};
    for (const Case& k : cases) {
        Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 4), 3));
        // Crosses the outer shell (at 0.25) on the left side, below z 2.
        m.Add(MakeBox(P3(-1, 3, 0), P3(0.5, 7, 2)), SMT_Surface);
        m.Init(Plain({{"Profile Number", 2}, {"Jerk Length", k.jerk}}));
        ASSERT_EQ(m.Run(BS_Profile), 0);

        const CLayer& shells = m.Set(LMN_Profiles)[3];
        const CLayer& surf = m.Set(LMN_SubModelSurface)[3];
        ASSERT_EQ(surf.m_Contours.size(), 1u) << k.jerk;
        const Contour& in = surf.m_Contours[0];
        EXPECT_EQ(in.m_nContourID, 100);
        EXPECT_EQ(in.m_nContourFlag, 0x1 | 0x800 | 0x100);
        // The outer shell's two pieces outside (its start lies outside) and
        // the untouched inner shell, which now carries the first shell's
        // marks.
        ASSERT_EQ(shells.m_Contours.size(), 3u);
        size_t open = 0;
        for (const Contour& c : shells.m_Contours) {
            EXPECT_EQ(c.m_nContourID, 100);
            EXPECT_EQ(c.m_nContourFlag, c.IsClosed() ? 0x1 : 0x101);
            open += !c.IsClosed();
        }
        EXPECT_EQ(open, 2u);

        const Box b = BoxOf(in);
        if (!k.hooks) {
            EXPECT_EQ(b.x0, 250);
            EXPECT_EQ(b.x1, 250);
            EXPECT_EQ(b.y0, 3000);
            EXPECT_EQ(b.y1, 7000);
            continue;
        }
        // 1.5 mm hook sideways from the start, then 0.5 mm along the
        // first segment.
        ASSERT_GE(in.size(), 4u);
        const auto d = in[1] - in[0];
        EXPECT_NEAR(std::sqrt(double(d.x * d.x + d.y * d.y)), 1500, 1);
        EXPECT_EQ(in[0].x, 250);
        const auto r = in[2] - in[0];
        EXPECT_NEAR(std::sqrt(double(r.x * r.x + r.y * r.y)), 500, 1);
    }
}

TEST(SurfaceShells, LayersWithoutSurfaceContoursKeepTheirShells)
{
    Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 4), 3));
    m.Add(MakeBox(P3(-1, 3, 0), P3(0.5, 7, 2)), SMT_Surface);
    m.Init(Plain({{"Profile Number", 2}}));
    ASSERT_EQ(m.Run(BS_Profile), 0);
    const CLayer& shells = m.Set(LMN_Profiles)[m.At(3.1)];
    ASSERT_EQ(shells.m_Contours.size(), 2u);
    EXPECT_EQ(shells.m_Contours[1].m_nContourID, 200);
    EXPECT_EQ(shells.m_Contours[1].m_nContourFlag, 0x2);
    EXPECT_TRUE(m.Set(LMN_SubModelSurface)[m.At(3.1)].m_Contours.empty());
    // The whole build merges the surface pieces.
    ASSERT_EQ(m.Run(BS_End), 0);
    size_t marked = 0;
    for (const Contour& c : m.Set(LMN_ScanPath)[m.At(1.1)].m_Contours)
        marked += (c.m_nContourFlag & 0x800) != 0;
    EXPECT_EQ(marked, 1u);
}

// Brim rings cut by a surface sub-model on the first layer stay marked as
// brim, wherever their pieces end up in the layer; the shells' pieces do
// not, and the whole build carries the marks into the print's first layer.
TEST(SurfaceShells, BrimPiecesStayBrim)
{
    Model m(MakeBox(P3(0, 0, 0), P3(10, 10, 4), 3));
    // Crosses the brim rings (0.25 and 0.75 mm out) and the outer shell
    // (0.25 mm in) on the left side.
    m.Add(MakeBox(P3(-2, 3, 0), P3(0.5, 7, 2)), SMT_Surface);
    m.Init(Plain({{"Profile Number", 1}, {"First Layer Brim", 2}}));
    ASSERT_EQ(m.Run(BS_Profile), 0);
    size_t brim = 0, shell = 0;
    for (const char* set : {LMN_Profiles, LMN_SubModelSurface}) {
        for (const Contour& c : m.Set(set)[0].m_Contours) {
            // Outside the block's outline: a piece of a brim ring.
            const bool outside = BoxOf(c).x0 < 0 || BoxOf(c).y0 < 0;
            EXPECT_EQ((c.m_nContourFlag & CONTOUR_BRIM) != 0, outside) << set;
            (outside ? brim : shell) += 1;
        }
    }
    // Each ring and the shell cut into two pieces outside the sub-model and
    // one inside it.
    EXPECT_EQ(brim, 6u);
    EXPECT_EQ(shell, 3u);
    ASSERT_EQ(m.Run(BS_End), 0);
    size_t marked = 0;
    for (const Contour& c : m.Set(LMN_ScanPath)[0].m_Contours) marked += (c.m_nContourFlag & CONTOUR_BRIM) != 0;
    EXPECT_EQ(marked, 6u);
}
