// Infill of addition models: per-type IDs, widths and flags, the purge
// tower's density and modes, the Separate body's level region, special modes
// and additions without facets.
#include "infill_rig.h"

using namespace infilltest;

namespace {

using infilltest::kSquare;

// Collects the distinct flags of a layer, so a single contour with an unexpected flag makes the
// comparison with the expected set fail.
std::set<int> Flags(const CLayer& l)
{
    std::set<int> f;
    for (const Contour& c : l.m_Contours) f.insert(c.m_nContourFlag);
    return f;
}

}  // namespace

// With one extruder the support gets its own IDs, flag bit 0x4 and "Support Width"; with a second
// extruder the same geometry gets the model's IDs, bit 0x2 and "Infill Width".
TEST(AdditionHatch, SupportWithOneExtruderUsesSupportMarksAndWidth)
{
    for (int extruders : {1, 2}) {
        SCOPED_TRACE(extruders);
        Rig rig(3, {{"Support Width", 0.8}, {"Infill Width", 0.5}, {"Infill Density", 50},
                    {"Extruder 2", extruders == 2 ? 1.0 : 0.0}, {"Inner Fill", FM_Line},
                    {"Top Fill", FM_Line}, {"Fill Expand", 2.0}});
        rig.AddAddition(SMT_Support);
        // Left half solid (level), right half sparse.
        rig.Region(0, {kSquare}, SMT_Support);
        // The same square on both layers means layer 1 is carried everywhere, so its solid part
        // comes from the level region alone.
        rig.Region(1, {kSquare}, SMT_Support);
        rig.Level(1, {Rect(-3000, -1000, 7000, 21000)}, SMT_Support);
        rig.dpu.CalHatchAt(1);
        const CLayer& hatch = rig.At(AdditionLayers(LMN_Hatch, SMT_Support), 1);
        std::vector<Contour> skins, sparse;
        // The level region ends at x = 7000 and grows by 2 mm to 9000, so skin paths stay left of
        // 10000 while sparse paths reach further right.
        for (const Contour& c : hatch.m_Contours) (Box({c}).max.x <= 10000 ? skins : sparse).push_back(c);
        ASSERT_FALSE(skins.empty());
        ASSERT_FALSE(sparse.empty());
        const std::vector<long long> skinRows = RowYs(skins), sparseRows = RowYs(sparse);
        // The spacing checks read the first two rows, so a shorter list has to stop the test here.
        ASSERT_GE(skinRows.size(), 2u);
        ASSERT_GE(sparseRows.size(), 2u);
        if (extruders == 1) {
            EXPECT_EQ(Ids(hatch), (std::set<int>{2000, 2100}));
            EXPECT_EQ(Flags(hatch), (std::set<int>{0x44 | 0x10, 0x4 | 0x10}));
            EXPECT_EQ(skinRows[1] - skinRows[0], 800);
            EXPECT_EQ(sparseRows[1] - sparseRows[0], 1600);   // 0.8 / 50 %
        } else {
            EXPECT_EQ(Ids(hatch), (std::set<int>{1000, 1200}));
            EXPECT_EQ(Flags(hatch), (std::set<int>{0x42 | 0x10, 0x2 | 0x10}));
            EXPECT_EQ(sparseRows[1] - sparseRows[0], 1000);   // 0.5 / 50 %
        }
        // The model's own sets stay empty.
        EXPECT_TRUE(rig.At(LMN_Hatch, 1).m_Contours.empty());
    }
}

// The tower takes its density from "Purge Density". The other settings are chosen to show if they
// leaked in: a concentric top fill, for example, would give rings without the 0x10 bit.
TEST(AdditionHatch, PurgeTowerDensity)
{
    struct Case {
        int density;
        std::set<int> ids;
        std::size_t maxSparseLines;
    };
    // Density 0: spacing 0.5 / 0.001 = 500 mm, at most the line through
    // the origin of the hatch frame; 100: all solid.
    const Case cases[] = {{0, {1100, 1000, 1200}, 1}, {100, {1100, 1000}, 0}, {25, {1100, 1000, 1200}, 100}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.density);
        Rig rig(3, {{"Purge Density", double(k.density)}, {"Infill Density", 50}, {"Infill Width", 0.5},
                    {"Special Mode", 1}, {"Hatch Profile", 2}, {"Top Fill", FM_Concentric},
                    {"Inner Fill", FM_Line}, {"Full Fill Area", 1000}, {"Fill Expand", 2.0}});
        rig.AddAddition(SMT_PurgeTower);
        // A tower straddling the x axis; the layer below carries its left
        // third; the level region grown by 2 mm covers 3 mm of it.
        const Contour tower = Rect(0, -5000, 10000, 5000);
        rig.Region(1, {tower}, SMT_PurgeTower);
        // Written straight into the layer, so that the layer below is narrower than the tower.
        rig.At(AdditionLayers(LMN_Preprocess, SMT_PurgeTower), 0).m_Contours = {Rect(0, -5000, 2000, 5000)};
        rig.Level(1, {Rect(-1000, -6000, 1000, 6000)}, SMT_PurgeTower);
        rig.dpu.CalHatchAt(1);
        const CLayer& hatch = rig.At(AdditionLayers(LMN_Hatch, SMT_PurgeTower), 1);
        EXPECT_EQ(Ids(hatch), k.ids);
        // Zig-zag skins without border loops, whatever the settings say.
        for (const Contour& c : hatch.m_Contours) EXPECT_TRUE(c.m_nContourFlag & 0x10);
        // At density 100 the limit is 0, which means no sparse path at all.
        EXPECT_LE(Paths(hatch, 1200).size(), k.maxSparseLines);
        if (k.density == 0) {
            // "Special Mode" 1 does not empty the tower's sparse region.
            const std::vector<Contour> lines = Paths(hatch, 1200);
            ASSERT_EQ(lines.size(), 1u);
            // Rows sit on multiples of the spacing, so the neighbours of y = 0 are 500 mm away.
            // The line exists because the tower spans -5000 to 5000; a tower clear of the x axis
            // would get none.
            EXPECT_EQ(RowYs(lines), std::vector<long long>{0});
        }
    }
}

// Two level regions at opposite ends show which one is read. The model's ends at 4000 and grows to
// 6000; the body's own would put top skin between 16000 and 20000 instead.
TEST(AdditionHatch, SeparateBodyUsesTheModelsLevelRegion)
{
    Rig rig(3, {{"Infill Density", 20}, {"Full Fill Area", 0}, {"Fill Expand", 2.0}});
    rig.AddAddition(SMT_Separate);
    rig.Region(0, {kSquare}, SMT_Separate);
    rig.Region(1, {kSquare}, SMT_Separate);
    rig.Level(1, {Rect(0, 0, 4000, 20000)});                               // the model's
    rig.Level(1, {Rect(16000, 0, 20000, 20000)}, SMT_Separate);            // not read
    rig.dpu.CalHatchAt(1);
    const CLayer& hatch = rig.At(AdditionLayers(LMN_Hatch, SMT_Separate), 1);
    const std::vector<Contour> top = Paths(hatch, 1000);
    ASSERT_FALSE(top.empty());
    EXPECT_LE(Box(top).max.x, 4000 + 2000 + 50);   // grown by "Fill Expand"
    // Sparse paths reaching the right edge show that no solid fill was laid over the body's own
    // level region.
    EXPECT_GE(Box(Paths(hatch, 1200)).max.x, 19000);
}

// Each addition gets a region and a level region, so an empty hatch can come from the mode and not
// from missing input.
TEST(AdditionHatch, SpecialModeTwoLeavesOnlyThePurgeTowerFilled)
{
    Rig rig(3, {{"Special Mode", 2}, {"Extruder 2", 1}});
    for (int t : {SMT_Separate, SMT_Extruder2, SMT_Support, SMT_PurgeTower}) {
        rig.AddAddition(t);
        rig.Region(0, {kSquare}, t);
        rig.Level(0, {kSquare}, t);
    }
    rig.Level(0, {kSquare});
    rig.dpu.CalHatchAt(0);
    for (int t : {SMT_Separate, SMT_Extruder2, SMT_Support})
        EXPECT_TRUE(rig.At(AdditionLayers(LMN_Hatch, t), 0).m_Contours.empty()) << t;
    // Layer 0: all of the tower's solid part is bottom skin.
    EXPECT_EQ(Ids(rig.At(AdditionLayers(LMN_Hatch, SMT_PurgeTower), 0)), std::set<int>{1100});
}

// Layer 0 has nothing beneath it, so its whole area takes one bottom ID, 2000 for the support and
// 1100 for the others. Layer 1 then checks how far the bottom skin grows over the carried part.
TEST(AdditionHatch, FirstLayerOfEveryAdditionIsBottomSkinAndGrowsByTopWidth)
{
    Rig rig(3, {{"Top Width", 1.0}, {"Infill Density", 100}});
    for (int t : {SMT_Separate, SMT_Extruder2, SMT_Extruder3, SMT_Support}) {
        rig.AddAddition(t);
        rig.Region(0, {kSquare}, t);
        rig.Region(1, {kSquare}, t);
        // Narrows layer 0 after Region() has filled it, which leaves the right half of layer 1
        // uncarried. The order matters, as this assignment replaces the contours.
        rig.At(AdditionLayers(LMN_Preprocess, t), 0).m_Contours = {Rect(0, 0, 10000, 20000)};
    }
    rig.dpu.CalHatchAt(0);
    rig.dpu.CalHatchAt(1);
    for (int t : {SMT_Separate, SMT_Extruder2, SMT_Extruder3, SMT_Support}) {
        SCOPED_TRACE(t);
        // Support is checked on layer 0 only: its solid fill has the single ID 2000, so there is
        // no change from 1100 to 1000 whose position could be measured.
        const bool support = t == SMT_Support;
        const int bottomID = support ? 2000 : 1100;
        EXPECT_EQ(Ids(rig.At(AdditionLayers(LMN_Hatch, t), 0)), std::set<int>{bottomID});
        // Layer 1: the uncarried right half grows 1 mm (the top width) into
        // the left, where the model's own step would grow 2.1 mm.
        if (support) continue;
        const CLayer& hatch = rig.At(AdditionLayers(LMN_Hatch, t), 1);
        // The uncarried half starts at 10000 and grows by 1000 to 9000. Bottom skin must start
        // there and the solid infill must end there; 300 um allows for path insets.
        EXPECT_NEAR(Box(Paths(hatch, 1100)).min.x, 9000, 300);
        EXPECT_NEAR(Box(Paths(hatch, 1000)).max.x, 9000, 300);
    }
}

// The mesh is entered under its type but has no facets. Region and level region are set all the
// same, so the empty result must come from skipping the addition, which still counts as success.
TEST(AdditionHatch, AdditionWithoutFacetsIsSkipped)
{
    Rig rig(3, {});
    rig.dpu.m_AdditionMeshes[SMT_Extruder2] = CMesh();
    rig.Region(0, {kSquare}, SMT_Extruder2);
    rig.Level(0, {kSquare}, SMT_Extruder2);
    EXPECT_EQ(rig.dpu.CalAdditionHatchAt(0), 1);
    EXPECT_TRUE(rig.At(AdditionLayers(LMN_Hatch, SMT_Extruder2), 0).m_Contours.empty());
}

// Only a return value of 1 is asked for, not a particular fill. The small level region gives layer
// 1 both a solid and a sparse part, so widths and densities are used for each.
TEST(AdditionHatch, EditedSettingsThatMakeNoSenseDoNotStop)
{
    const std::vector<std::vector<Setting>> cases = {
        {{"Purge Density", -10}}, {{"Purge Density", -100}}, {{"Support Width", 0}},
        {{"Support Width", -1}},  {{"Fill Expand", -1}},     {{"Infill Density", -1}},
        {{"Top Width", 0}},
    };
    for (const auto& settings : cases) {
        SCOPED_TRACE(settings.front().name + " " + std::to_string(settings.front().value));
        Rig rig(2, settings);
        for (int t : {SMT_Support, SMT_PurgeTower}) {
            rig.AddAddition(t);
            for (std::size_t n = 0; n < 2; ++n) {
                rig.Region(n, {kSquare}, t);
                rig.Level(n, {Rect(0, 0, 5000, 5000)}, t);
            }
        }
        for (std::size_t n = 0; n < 2; ++n) EXPECT_EQ(rig.dpu.CalHatchAt(n), 1);
    }
}
