// Settings access: derived values, extruder selection, cached general
// parameters, notices for missing values and the printer-model names.
#include <cmath>

#include "dpu_fixtures.h"

using namespace dputest;

// Feeds settings trees to the lookup helpers and to the engine and compares the values derived
// from them. The free helpers read straight from a tree, while SetGeneralParams stores the tree in
// the engine and fills its cached fields, so those tests set the tree first and read the fields
// after. A missing number does not stop the code: it prints a notice and yields a default, which
// is why some tests capture standard output.
TEST(EngineParams, SupportSpace)
{
    struct Case {
        // The spacing is width * 100 / density: 0.6 * 100 / 30 = 2.0. A density of zero or less
        // gives 1e10 instead of a division by zero or a negative spacing.
        double density, width, space;
    } cases[] = {{0, 0.6, 1e10}, {30, 0.6, 2.0}, {20, 0.5, 2.5}, {-5, 0.6, 1e10}};
    for (const Case& c : cases) {
        DPU dpu;
        dpu.SetGeneralParams(Conf({{"Support Density", c.density}, {"Support Width", c.width}}));
        EXPECT_NEAR(dpu.m_dSupportSpace, c.space, 1e-12) << c.density;
    }
}

TEST(EngineParams, WidthAndBond)
{
    ParamTree t = Conf({{"Profile Width", 0.4}, {"Layer Thick", 0.3}, {"Slice Thick", 0.2}});
    // The width is scaled by the root of Layer Thick / Slice Thick, so that width squared times
    // thickness stays the same: 0.4 becomes about 0.49, and 0.16 * 0.3 = 0.24 * 0.2.
    EXPECT_NEAR(GetWidth(t, "Profile Width"), 0.4 * std::sqrt(1.5), 1e-12);
    struct Case {
        // The bond is a percentage taken off the slice thickness: 20 leaves 0.8 of it. The factor
        // is bounded at both ends, so 0 leaves 0.99 rather than 1 and 150 leaves 0 rather than a
        // negative height. The thickness passes through a float, and 0.2f is about 3e-9 off 0.2,
        // far more than the tolerance.
        int bond;
        double expect;
    } cases[] = {{0, 0.99 * double(0.2f)}, {150, 0.0}, {20, 0.8 * double(0.2f)}};
    for (const Case& c : cases)
        EXPECT_NEAR(GetBondUP(Conf({{"Support Bond", double(c.bond)}, {"Slice Thick", 0.2}})),
                    c.expect, 1e-12)
            << c.bond;
}

TEST(EngineParams, SelectedExtruders)
{
    struct Case {
        int e1, e2, e3;
        // Indices count from 0, so the switch "Extruder 1" is index 0.
        std::vector<int> idx;
        bool single;
        int first;
    } cases[] = {
        {0, 1, 1, {1, 2}, false, 1},
        {1, 0, 0, {0}, true, 0},
        {0, 0, 1, {2}, true, 2},
        {0, 0, 0, {0}, true, 0},
    };
    for (const Case& c : cases) {
        ParamTree t = Conf({{"Extruder 1", double(c.e1)}, {"Extruder 2", double(c.e2)},
                            {"Extruder 3", double(c.e3)}});
        // Starts as the opposite of the expected value, so an output that is never written fails
        // the test.
        bool single = !c.single;
        int first = -1;
        EXPECT_EQ(DPU::SelectedExtuder(t, single, first), c.idx);
        EXPECT_EQ(single, c.single);
        EXPECT_EQ(first, c.first);
        // With no extruder on, the first is chosen and also switched on in the caller's tree.
        if (c.e1 + c.e2 + c.e3 == 0) {
            EXPECT_EQ(GetIntParam(t, "Extruder 1", -1), 1);
        }
    }
}

TEST(EngineParams, BuildVolumeFollowsTheExtruderCount)
{
    ParamTree one = Conf({{"Origin X", 5}, {"Build Size X", 200}, {"Build Size X_2N", 150},
                          {"Extruder 1", 1}, {"Extruder 2", 0}});
    // Both sizes are in the tree, so 5 + 200 = 205 shows that a single extruder uses the keys
    // without the suffix; 5 + 150 would be 155.
    EXPECT_EQ(MachineBuildSize(one).max.x, 205);
    ParamTree two = Conf({{"Origin X_2N", 1}, {"Build Size X_2N", 150}, {"Extruder 1", 0},
                          {"Extruder 2", 1}, {"Extruder 3", 1}});
    const _BoundBox3 box = MachineBuildSize(two);
    EXPECT_EQ(box.min.x, 1);
    EXPECT_EQ(box.max.x, 151);
}

TEST(EngineParams, MissingValuesGiveTheDefaultWithANotice)
{
    ParamTree empty;
    testing::internal::CaptureStdout();
    const double d = GetDoubleParam(empty, "Fill Density Thing", 4.5);
    const int i = GetIntParam(empty, "Another", 7);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(d, 4.5);
    EXPECT_EQ(i, 7);
    EXPECT_NE(out.find(" *** Can't find double parameter: Fill Density Thing\n"), std::string::npos);
    EXPECT_NE(out.find(" *** Can't find int parameter: Another\n"), std::string::npos);

    // An engine given a tree without the settings falls back on the
    // defaults instead of stopping.
    DPU dpu;
    ParamTree sparse;
    // Makes the tree non-empty while still holding none of the settings.
    sparse.m_Root[1].Desc = "Only a section";
    testing::internal::CaptureStdout();
    EXPECT_EQ(dpu.SetGeneralParams(sparse), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dpu.m_dSliceThick, 0.2);
    EXPECT_EQ(dpu.m_dMinLevelArea, 5);
    EXPECT_NEAR(dpu.m_dSupportSpace, 3.0, 1e-12);
    EXPECT_EQ(dpu.m_nExtruderNum, 3);   // missing switches count as on
}

TEST(EngineParams, GeneralParametersAreCached)
{
    DPU dpu;
    ParamTree t = Conf({{"Slice Thick", 0.15}, {"Raft Layer", 6}, {"Extruder 1", 1},
                        {"Extruder 2", 1}});
    t.SetItemStrValue("Custom Thick", "[0,1,0.1]");
    dpu.SetGeneralParams(t);
    EXPECT_EQ(dpu.m_dSliceThick, 0.15);
    EXPECT_EQ(dpu.m_nRaftLayer, 6);
    EXPECT_EQ(dpu.m_ThickSections.size(), 1u);
    EXPECT_EQ(dpu.m_nExtruderNum, 2);
    EXPECT_EQ(GetDoubleParam(dpu.m_GeneralParams, "Slice Thick", 0), 0.15);
    // Reading the engine's own tree again is harmless.
    dpu.SetGeneralParams(dpu.m_GeneralParams);
    // The argument is the very member being replaced. Had it been emptied before it was read, the
    // default of 0.2 would appear here.
    EXPECT_EQ(dpu.m_dSliceThick, 0.15);
}

TEST(EngineParams, PrinterModelNames)
{
    ParamTree t = DefaultConf();
    ParamItem* name = t.GetItem("Model Name");
    ParamItem* id = t.GetItem("Model ID");
    ASSERT_TRUE(name && id);
    name->strValues = {"A", "B"};
    id->nValues = {10112, 10005};
    const std::map<int, std::string> m = DPU::GetPrinterModelNameMap(t);
    // Names pair with IDs by position, but the map also gains IDs that are not in the list, and a
    // listed ID may end up with another name: 10005 was paired with "B" and yet maps to "A", while
    // "B" is found at 10105.
    EXPECT_EQ(m.at(10104), "A");
    EXPECT_EQ(m.at(10105), "B");
    EXPECT_EQ(m.at(10005), "A");
    EXPECT_EQ(m.at(10003), "A");
    EXPECT_EQ(m.size(), 6u);
    id->nValues = {10110, 10003};
    const std::map<int, std::string> g = DPU::GetPrinterModelNameMap(t);
    EXPECT_EQ(g.at(10001), "A");
    EXPECT_EQ(g.at(10110), "A");
    // Here 10003 is listed itself and keeps its own "B"; in the first map, where it was not
    // listed, it got "A".
    EXPECT_EQ(g.at(10003), "B");
    // Lists of different lengths give no names instead of stopping.
    id->nValues = {10110};
    // Two names are still set against one ID; the output is captured to keep it out of the test
    // log.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(DPU::GetPrinterModelNameMap(t).empty());
    testing::internal::GetCapturedStdout();
}

TEST(EngineParams, GlobalParameters)
{
    EXPECT_TRUE(DPU::IsGlobalParam("Raft Mode"));
    EXPECT_TRUE(DPU::IsGlobalParam("Custom Thick"));
    EXPECT_FALSE(DPU::IsGlobalParam("Profile Width"));
    EXPECT_FALSE(DPU::IsGlobalParam("raft mode"));
}
