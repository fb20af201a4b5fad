// Infill of one layer of the model: solid and sparse parts, bottom and top
// skins, small islands, density sub-models, modes, marks and settings that
// make no sense.
#include "infill_rig.h"

using namespace infilltest;

namespace {

using infilltest::kSquare;

// Every path flag and the set of IDs of a hatch layer.
void ExpectMarks(const CLayer& hatch)
{
    for (const Contour& c : hatch.m_Contours) {
        if (c.m_nContourID == 1200)
            EXPECT_EQ(c.m_nContourFlag, 0x2 | 0x10);
        else
            EXPECT_EQ(c.m_nContourFlag, 0x42 | 0x10) << c.m_nContourID;
    }
}

}  // namespace

TEST(HatchLayer, FirstLayerSolidIsAllBottomSkin)
{
    Rig rig(3, {{"Bottom Width", 0.5}, {"Bottom Overlap", 0.5}, {"Top Fill", FM_ZigZag}});
    rig.Region(0, {kSquare});
    rig.Level(0, {kSquare});
    EXPECT_EQ(rig.dpu.CalHatchAt(0), 1);
    const CLayer& hatch = rig.At(LMN_Hatch, 0);
    ASSERT_FALSE(hatch.m_Contours.empty());
    EXPECT_EQ(Ids(hatch), std::set<int>{1100});
    ExpectMarks(hatch);
    EXPECT_TRUE(rig.At(LMN_Hatch_SparseRegion, 0).m_Contours.empty());
    EXPECT_DOUBLE_EQ(hatch.m_dHeight, 0.2);
    // Bottom width 0.5 and spacing 0.5, "Bottom Overlap" 0.5: the rows reach
    // the outline.
    const std::vector<long long> ys = RowYs(hatch.m_Contours);
    ASSERT_GE(ys.size(), 30u);
    for (std::size_t i = 1; i < ys.size(); ++i) EXPECT_EQ(ys[i] - ys[i - 1], 500);
    const _BoundBox2 b = Box(hatch.m_Contours);
    EXPECT_LE(b.min.x, 5);
    EXPECT_GE(b.max.x, 19995);
}

TEST(HatchLayer, SolidSplitsIntoBottomAndTopByTheLayerBelow)
{
    // The layer below carries the left half only: the right half, grown by
    // "Fill Expand" + 0.1 into the left, is bottom skin, the rest top skin.
    Rig rig(3, {{"Fill Expand", 2.0}, {"Infill Density", 100}});
    rig.Region(1, {kSquare});
    rig.At(LMN_Preprocess, 0).m_Contours = {Rect(0, 0, 10000, 20000)};
    rig.dpu.CalHatchAt(1);
    const CLayer& hatch = rig.At(LMN_Hatch, 1);
    const _BoundBox2 bottom = Box(Paths(hatch, 1100));
    const _BoundBox2 top = Box(Paths(hatch, 1000));
    ASSERT_FALSE(bottom.IsEmpty());
    ASSERT_FALSE(top.IsEmpty());
    EXPECT_NEAR(bottom.min.x, 10000 - 2100, 300);
    EXPECT_GE(bottom.max.x, 19700);
    EXPECT_LE(top.min.x, 300);
    EXPECT_NEAR(top.max.x, 10000 - 2100, 300);
    EXPECT_TRUE(Paths(hatch, 1200).empty());
    ExpectMarks(hatch);
}

TEST(HatchLayer, DensitiesAndSubModelSpacings)
{
    // Density 20 with width 0.5: sparse rows 2.5 mm apart; a type-5 sub-model
    // on the right third takes its share at 0.5 / 0.25 = 2.0 mm.
    Rig rig(3, {{"Infill Density", 20}, {"Infill Width", 0.5}, {"Inner Fill", FM_Line}});
    rig.Region(1, {kSquare});
    rig.AddSubModel(SMT_Fill25, 1, {Rect(14000, -1000, 21000, 21000)});
    rig.dpu.CalHatchAt(1);
    const CLayer& hatch = rig.At(LMN_Hatch, 1);
    EXPECT_EQ(Ids(hatch), std::set<int>{1200});
    ExpectMarks(hatch);
    std::vector<Contour> sparse, sub;
    for (const Contour& c : hatch.m_Contours) (Box({c}).min.x >= 14000 ? sub : sparse).push_back(c);
    const std::vector<long long> ys = RowYs(sparse), ys2 = RowYs(sub);
    ASSERT_GE(ys.size(), 6u);
    ASSERT_GE(ys2.size(), 8u);
    for (long long y : ys) EXPECT_EQ(y % 2500, 0) << y;
    for (long long y : ys2) EXPECT_EQ(y % 2000, 0) << y;
    EXPECT_EQ(ys[1] - ys[0], 2500);
    EXPECT_EQ(ys2[1] - ys2[0], 2000);
    // The sub-model's area left the sparse region.
    EXPECT_LE(Box(rig.At(LMN_Hatch_SparseRegion, 1).m_Contours).max.x, 14000);
}

TEST(HatchLayer, DensityHundredZeroAndSpecialModes)
{
    struct Case {
        std::string name;
        int density;
        int special;
        std::set<int> ids;   // of the paths outside the type-8 sub-model
        bool sparseLeft;     // sparse region keeps contours
    };
    const Case cases[] = {
        {"density 100: all solid", 100, 0, {1000}, false},
        {"density 0: sub-model infill only", 0, 0, {1200}, false},
        {"density -5 as 0", -5, 0, {1200}, false},
        {"no sparse infill", 25, 1, {1200}, false},
        {"normal", 25, 0, {1200}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(3, {{"Infill Density", double(k.density)}, {"Special Mode", double(k.special)}, {"Inner Fill", FM_Line},
                    {"Infill Width", 0.5}});
        rig.Region(0, {kSquare});
        rig.Region(1, {kSquare});
        // A type-3 sub-model on the left, a type-8 one on the right.
        rig.AddSubModel(SMT_Fill50, 1, {Rect(-1000, -1000, 5000, 21000)});
        rig.AddSubModel(SMT_Fill_0, 1, {Rect(15000, -1000, 21000, 21000)});
        rig.dpu.CalHatchAt(1);
        const CLayer& hatch = rig.At(LMN_Hatch, 1);
        EXPECT_EQ(Ids(hatch), k.ids);
        EXPECT_EQ(!rig.At(LMN_Hatch_SparseRegion, 1).m_Contours.empty(), k.sparseLeft);
        if (k.density == 100) continue;
        // Type 8 leaves its area empty; type 3 fills its share at 1 mm.
        EXPECT_LE(Box(hatch.m_Contours).max.x, 15000);
        std::vector<Contour> left;
        for (const Contour& c : hatch.m_Contours)
            if (Box({c}).max.x <= 5000) left.push_back(c);
        const std::vector<long long> ys = RowYs(left, 2000);
        ASSERT_GE(ys.size(), 10u);
        EXPECT_EQ(ys[1] - ys[0], 1000);
    }
}

TEST(HatchLayer, SpecialModeTwoFillsOnlyTheAdditions)
{
    Rig rig(3, {{"Special Mode", 2}});
    rig.Region(1, {kSquare});
    rig.Level(1, {kSquare});
    rig.AddAddition(SMT_PurgeTower);
    rig.Region(1, {Rect(30000, 0, 40000, 10000)}, SMT_PurgeTower);
    rig.dpu.CalHatchAt(1);
    EXPECT_TRUE(rig.At(LMN_Hatch, 1).m_Contours.empty());
    EXPECT_TRUE(rig.At(LMN_Hatch_SparseRegion, 1).m_Contours.empty());
    EXPECT_FALSE(rig.At(AdditionLayers(LMN_Hatch, SMT_PurgeTower), 1).m_Contours.empty());
}

TEST(HatchLayer, SmallIslandsBecomeSolid)
{
    // 8 mm^2 and 12 mm^2 islands, "Full Fill Area" 10, nothing level: the
    // small one is solid (top skin, the layer below carries it), the other
    // one sparse. With "Level Enable" 0 both are sparse.
    for (int levelEnable : {1, 0}) {
        SCOPED_TRACE(levelEnable);
        Rig rig(3, {{"Full Fill Area", 10}, {"Infill Density", 50}});
        rig.dpu.m_nLevelEnable = levelEnable;
        const Contour small = Rect(0, 0, 2000, 4000), large = Rect(10000, 0, 13000, 4000);
        rig.Region(0, {small, large});
        rig.Region(1, {small, large});
        rig.dpu.CalHatchAt(1);
        const CLayer& hatch = rig.At(LMN_Hatch, 1);
        const std::vector<Contour> solid = Paths(hatch, 1000);
        if (levelEnable) {
            ASSERT_FALSE(solid.empty());
            EXPECT_LE(Box(solid).max.x, 2000);
            EXPECT_GE(Box(Paths(hatch, 1200)).min.x, 10000);
            EXPECT_NEAR(Area(rig.At(LMN_Hatch_SparseRegion, 1)), 12.0, 1e-6);
        } else {
            EXPECT_TRUE(solid.empty());
            EXPECT_LE(Box(Paths(hatch, 1200)).min.x, 2000);
        }
        EXPECT_TRUE(Paths(hatch, 1100).empty());
    }
}

TEST(HatchLayer, LevelRegionGrowsByFillExpandAndFill100Joins)
{
    // Level region: a 2 mm square in the middle, grown by 3 mm (corners
    // rounded); a solid-fill sub-model region in the corner.
    Rig rig(3, {{"Fill Expand", 3.0}, {"Full Fill Area", 0}});
    rig.Region(1, {kSquare});
    rig.Level(1, {Rect(9000, 9000, 11000, 11000)});
    rig.At(LMN_Hatch_Fill100Region, 1).m_Contours = {Rect(0, 0, 2000, 2000)};
    rig.dpu.CalHatchAt(1);
    CLayer sparse = rig.At(LMN_Hatch_SparseRegion, 1);
    const double grown = 8.0 * 8.0 - (4 - M_PI) * 9.0;
    // The rounded corners are polygons inside their arcs.
    EXPECT_NEAR(Area(sparse), 400.0 - grown - 4.0, 1.0);
    EXPECT_FALSE(sparse.IsInLayer(Pt(10000, 10000)));
    EXPECT_FALSE(sparse.IsInLayer(Pt(7100, 10000)));
    EXPECT_TRUE(sparse.IsInLayer(Pt(5900, 10000)));
    EXPECT_FALSE(sparse.IsInLayer(Pt(1000, 1000)));
    EXPECT_TRUE(sparse.IsInLayer(Pt(3000, 3000)));
}

TEST(HatchLayer, BorderLoopsOnOddLayersWithHatchProfileOne)
{
    Rig rig(4, {{"Hatch Profile", 1}, {"Infill Density", 100}});
    for (std::size_t n = 0; n < 4; ++n) rig.Region(n, {kSquare});
    for (std::size_t n = 0; n < 4; ++n) {
        rig.dpu.CalHatchAt(n);
        int loops = 0;
        for (const Contour& c : rig.At(LMN_Hatch, n).m_Contours)
            if ((c.m_nContourFlag & 0x10) == 0) {
                ++loops;
                EXPECT_EQ(c.m_nContourFlag, 0x42);
            }
        EXPECT_EQ(loops, n % 2 ? 1 : 0) << n;
    }
}

TEST(HatchLayer, FillIncreaseShiftsRowsByLayer)
{
    // 0.1 mm per layer: layer 5 rows lie 0.5 mm off the 2 mm grid.
    Rig rig(6, {{"Fill Increase", 0.1}, {"Infill Density", 25}, {"Inner Fill", FM_Line},
                {"Infill Width", 0.5}});
    rig.Region(5, {kSquare});
    rig.dpu.CalHatchAt(5);
    const std::vector<long long> ys = RowYs(rig.At(LMN_Hatch, 5).m_Contours);
    ASSERT_GE(ys.size(), 5u);
    for (long long y : ys) EXPECT_EQ(y % 2000, 500) << y;
}

TEST(HatchLayer, EditedSettingsThatMakeNoSenseDoNotStop)
{
    const std::vector<std::vector<Setting>> cases = {
        {{"Fill Expand", 0}},
        {{"Fill Expand", -2}},
        {{"Infill Width", 0}},
        {{"Infill Width", -0.5}},
        {{"Top Width", 0}, {"Bottom Width", -1}},
        {{"Infill Density", -30}},
        {{"Infill Density", 100000}},
        {{"Slice Thick", 0}},
        {{"Inner Fill", 9}, {"Top Fill", -1}},
        {{"Inner Fill", FM_Concentric}, {"Infill Width", 0}},
        {{"Inner Fill", FM_Cross}, {"Angle Increase", -45}},
        {{"Bottom Overlap", -100}, {"Profile Overlap", 100}},
    };
    for (const auto& settings : cases) {
        SCOPED_TRACE(settings.front().name + " " + std::to_string(settings.front().value));
        Rig rig(3, settings);
        for (std::size_t n = 0; n < 3; ++n) {
            rig.Region(n, {kSquare, Hole(5000, 5000, 8000, 8000)});
            rig.Level(n, {Rect(0, 0, 5000, 5000)});
        }
        rig.AddSubModel(SMT_Fill33, 1, {Rect(0, 0, 8000, 20000)});
        for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(rig.dpu.CalHatchAt(n), 1);
    }
}

TEST(HatchLayer, SubModelStackOfOtherHeightsIsSkipped)
{
    Rig rig(3, {{"Inner Fill", FM_Line}});
    rig.Region(1, {kSquare});
    SubModel sub;
    sub.subType = SMT_Fill_0;   // would leave its area empty
    sub.layers.resize(3);
    sub.layers[1].m_dHeight = 0.45;
    sub.layers[1].m_Contours = {kSquare};
    rig.dpu.m_SubModels.push_back(sub);
    SubModel unsliced;
    unsliced.subType = SMT_Fill50;
    rig.dpu.m_SubModels.push_back(unsliced);
    EXPECT_EQ(rig.dpu.CalHatchAt(1), 1);
    EXPECT_FALSE(rig.At(LMN_Hatch, 1).m_Contours.empty());
}
