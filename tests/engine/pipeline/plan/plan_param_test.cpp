// Per-path values by type ID, material selection, switch and script lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/task/PathPlan.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "plan_fixture.h"

using namespace plantest;

TEST(PathParamMaps, DefaultsOfAnEmptyTree)
{
    ParamTree empty;
    // Anything the lookups print about missing items is captured and dropped, so the defaults can
    // be checked without cluttering the test output.
    testing::internal::CaptureStdout();
    const SpeedAccMap speed = GenSpeedAccMap(empty, 1.5f);
    const TempMap temp = GenTempMap(empty);
    const ExtrudeScaleMap scale = GenExtrudeScaleMap(empty, 10.0);
    const std::map<int, int> nozzle = DPU::BuildEntityIDExtruderMap(empty);
    testing::internal::GetCapturedStdout();

    // 7 kinds plus 10 raft IDs.
    EXPECT_EQ(speed.size(), 17u);
    EXPECT_EQ(temp.size(), 17u);
    EXPECT_EQ(scale.size(), 17u);
    EXPECT_EQ(nozzle.size(), 17u);
    // The keys are checked first because at() throws on a missing one, which would end the test
    // before the remaining checks ran.
    ASSERT_TRUE(speed.count(100) && speed.count(3005));
    EXPECT_FLOAT_EQ(speed.at(100).first, 30.0f);
    EXPECT_FLOAT_EQ(speed.at(100).second, 1000.0f);
    EXPECT_FLOAT_EQ(speed.at(3005).first, 30.0f);
    EXPECT_FLOAT_EQ(speed.at(3005).second, 500.0f);
    // The ten raft IDs run from 3000 to 3009, so 3010 is the first one outside the range.
    EXPECT_FALSE(speed.count(3010));
    EXPECT_EQ(temp.at(1200), 199);
    // Width 0.5 x factor 1 x layer 0.2 x 10; the raft width is 1 and unscaled.
    EXPECT_DOUBLE_EQ(scale.at(100), 1.0);
    EXPECT_DOUBLE_EQ(scale.at(3000), 2.0);
    // Raft IDs 0..2 go to the raft nozzle, 3..9 to the raft-top nozzle.
    const std::vector<std::pair<int, int>> nozzles = {
        {100, 0}, {200, 0}, {1000, 0}, {1100, 0}, {1200, 0}, {2000, 1}, {2100, 1},
        {3000, 0}, {3002, 0}, {3003, 1}, {3009, 1}};
    for (const auto& [id, n] : nozzles) EXPECT_EQ(nozzle.at(id), n) << id;
}

TEST(PathParamMaps, SettingsAndSharedIDs)
{
    ParamTree t = DefaultTree();
    ASSERT_TRUE(t.SetItemIntValue("Mat Temp", 210));
    ASSERT_TRUE(t.SetItemIntValue("Hatch Temp Tune", -5));
    ASSERT_TRUE(t.SetItemIntValue("Profile Temp Tune", 3));
    ASSERT_TRUE(t.SetItemDoubleValue("Profile Width", 0.4));
    ASSERT_TRUE(t.SetItemDoubleValue("Profile Extrude", 1));
    ASSERT_TRUE(t.SetItemDoubleValue("Layer Thick", 0.2));
    // Both thickness settings are held at 0.2, so the scale checked below is 0.4 x 1 x 0.2 x 10 =
    // 0.8.
    ASSERT_TRUE(t.SetItemDoubleValue("Slice Thick", 0.2));

    const TempMap temp = GenTempMap(t);
    // The tuning values are added to the material temperature. These four IDs share the hatch
    // tuning, 210 - 5 = 205, while the profile has its own, 210 + 3 = 213.
    for (int id : {200, 1000, 1100, 1200}) EXPECT_EQ(temp.at(id), 205) << id;
    EXPECT_EQ(temp.at(100), 213);

    const ExtrudeScaleMap scale = GenExtrudeScaleMap(t, 10.0);
    EXPECT_NEAR(scale.at(100), 0.8, 1e-12);

    // A kind that reuses an earlier kind's ID leaves that kind's values.
    ASSERT_TRUE(t.SetItemIntValue("Top ID", 100));
    // A nozzle other than the profile's makes an overwrite visible: ID 100 must still map to
    // nozzle 0.
    ASSERT_TRUE(t.SetItemIntValue("Top Nozzle", 2));
    EXPECT_EQ(GenTempMap(t).at(100), 213);
    EXPECT_NEAR(GenExtrudeScaleMap(t, 10.0).at(100), 0.8, 1e-12);
    EXPECT_FLOAT_EQ(GenSpeedAccMap(t, 1.0f).at(100).first,
                    static_cast<float>(GetDoubleParam(t, "Profile Speed", 0)));
    EXPECT_EQ(DPU::BuildEntityIDExtruderMap(t).at(100), 0);
    // The shared ID takes one key away from the usual 17, as two kinds now meet in a single entry.
    EXPECT_EQ(GenTempMap(t).size(), 16u);
}

TEST(PathParamMaterial, SelectByNameAndID)
{
    ParamTree t = DefaultTree();
    // Selecting a material puts its stored values into the current Mat settings, which is why the
    // temperature is read back along with the name.
    ASSERT_TRUE(DPU::SetCurMat(t, "PETG"));
    EXPECT_EQ(GetIntParam(t, "Mat Temp", 0), 235);
    EXPECT_EQ(GetStrParam(t, "Mat Name", ""), "PETG");

    // Names are compared byte for byte; a failed selection changes nothing.
    EXPECT_FALSE(DPU::SetCurMat(t, "pla"));
    EXPECT_FALSE(DPU::SetCurMat(t, ""));
    EXPECT_EQ(GetStrParam(t, "Mat Name", ""), "PETG");

    ASSERT_TRUE(DPU::SetCurMatByID(t, 65768));
    EXPECT_EQ(GetStrParam(t, "Mat Name", ""), "ABS");
    // An unknown ID must leave the previous choice in place, so the name is still ABS afterwards.
    EXPECT_FALSE(DPU::SetCurMatByID(t, 12345));
    EXPECT_EQ(GetStrParam(t, "Mat Name", ""), "ABS");

    // A tree without stored materials must answer false for both ways of selecting, not throw.
    ParamTree empty;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DPU::SetCurMat(empty, "PLA"));
    EXPECT_FALSE(DPU::SetCurMatByID(empty, 66024));
    testing::internal::GetCapturedStdout();
}

TEST(PathParamScripts, SwitchLinesNeedTwoExtruders)
{
    struct Case {
        std::vector<int> on;
        std::vector<std::vector<std::string>> expected;
    };
    // The result has one slot per extruder, and a disabled one keeps an empty slot so that the
    // index still matches the extruder. With a single extruder even its own lines are left out, as
    // no switch can happen. The T2 line comes from the default configuration, since the test sets
    // only the first two scripts.
    const std::vector<Case> cases = {
        {{1}, {{}, {}, {}}},
        {{1, 3}, {{"T0", "M104 S0"}, {}, {"T2"}}},
        {{1, 2, 3}, {{"T0", "M104 S0"}, {"T1", "G92 E0"}, {"T2"}}},
    };
    for (const Case& c : cases) {
        ParamTree t = TreeWithExtruders(c.on);
        ASSERT_TRUE(t.SetItemStrValue("E1 Switch", "T0\nM104 S0"));
        ASSERT_TRUE(t.SetItemStrValue("E2 Switch", "T1\n\nG92 E0\n"));
        SwitchCodeList codes;
        DPU::GetExtruderSwitchCode(t, codes);
        EXPECT_EQ(codes, c.expected) << c.on.size() << " extruders";
    }
}

TEST(PathParamScripts, ScriptLines)
{
    struct Case {
        int modelID;
        int enable;
        std::string enableName;
        std::vector<std::string> expected;
    };
    // The model ID decides whether the PROM line is kept: 30001 drops it and leaves G28, while
    // 10110 and the edited ID -5 keep it.
    const std::vector<Case> cases = {
        {10110, 1, "Enable Path Start Script", {"PROM 12", "G28"}},
        {30001, 1, "Enable Path Start Script", {"G28"}},
        {-5, 1, "Enable Path Start Script", {"PROM 12", "G28"}},   // edited model ID
        {10110, 0, "Enable Path Start Script", {}},
        // Without an enable name the script is always read.
        {10110, 0, "", {"PROM 12", "G28"}},
    };
    for (const Case& c : cases) {
        ParamTree t = DefaultTree();
        ASSERT_TRUE(t.SetItemIntValue("Model ID", c.modelID));
        ASSERT_TRUE(t.SetItemIntValue("Enable Path Start Script", c.enable));
        ASSERT_TRUE(t.SetItemStrValue("Path Start Script", "PROM 12\n\nG28\n"));
        // The list starts with an old entry to show that the call replaces its contents. Even a
        // disabled script has to leave it empty.
        std::vector<std::string> lines = {"left over"};
        DPU::GetScriptCode(t, c.enableName, "Path Start Script", lines);
        EXPECT_EQ(lines, c.expected) << c.modelID << " " << c.enable << " '" << c.enableName << "'";
    }
}

TEST(PathParamScripts, SplitDropsEmptyParts)
{
    // Splitting is at line breaks, and spaces inside a line stay, so "G92 E0" remains one entry.
    EXPECT_EQ(SplitScriptLines("T1\n\nG92 E0\n"), (std::vector<std::string>{"T1", "G92 E0"}));
    EXPECT_TRUE(SplitScriptLines("").empty());
    EXPECT_TRUE(SplitScriptLines("\n\n").empty());
    // A last line without a line break still counts.
    EXPECT_EQ(SplitScriptLines("a"), (std::vector<std::string>{"a"}));
}
