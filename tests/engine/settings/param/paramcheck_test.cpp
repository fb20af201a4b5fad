// The settings check before a build: defaults for unreadable values, a
// refusal naming the setting for values outside the declared ranges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "settings/paramaccess.h"
#include "settings/paramcheck.h"
#include "settings/paramtree.h"
#include "testconf.h"

namespace {

// The text of a configuration with one value of an item replaced, as an
// edited file would hold it.
ParamTree Edited(const std::string& name, const std::string& list, const std::string& from,
                 const std::string& to)
{
    static const std::string s_Json = [] {
        std::string text;
        EXPECT_EQ(orvtest::DefaultConf().WriteToText(text), 0);
        return text;
    }();
    std::string json = s_Json;
    const size_t desc = json.find("\"Desc\": \"" + name + "\"");
    const size_t at = json.find("\"" + list + "\": [", desc);
    const size_t v = json.find("\"" + from + "\"", at);
    EXPECT_NE(v, std::string::npos) << name;
    json.replace(v, from.size() + 2, "\"" + to + "\"");
    ParamTree t;
    EXPECT_EQ(t.ParseText(json), 4);
    return t;
}

// The text of the shipped configuration with the current value of an
// integer item written as the JSON token `token` (a bare number, null, or a
// quoted text), as an imported file may hold it.
ParamTree WithCurrent(const std::string& name, const std::string& token)
{
    const ParamItem* item = orvtest::DefaultConf().GetItem(name);
    EXPECT_NE(item, nullptr) << name;
    const size_t index = item ? item->GetIndex() : 0;
    std::string json;
    EXPECT_EQ(orvtest::DefaultConf().WriteToText(json), 0);
    const size_t desc = json.find("\"Desc\": \"" + name + "\"");
    size_t at = json.find("\"integer\": [", desc);
    EXPECT_NE(at, std::string::npos) << name;
    at = json.find('"', json.find('[', at));   // the first element's quote
    for (size_t k = 0; k < index; ++k) at = json.find('"', json.find('"', at + 1) + 1);
    const size_t end = json.find('"', at + 1);
    json.replace(at, end - at + 1, token);
    ParamTree t;
    EXPECT_EQ(t.ParseText(json), 4) << token;
    return t;
}

int Check(ParamTree& t, std::vector<std::string>& lines)
{
    testing::internal::CaptureStdout();
    const int r = CheckSettings(t, &lines);
    testing::internal::GetCapturedStdout();
    return r;
}

}  // namespace

TEST(CheckSettings, TheShippedConfigurationPassesUntouched)
{
    ParamTree t = orvtest::DefaultConf();
    std::vector<std::string> lines;
    EXPECT_EQ(Check(t, lines), 0);
    EXPECT_TRUE(lines.empty()) << lines.front();
    // The built-in copy is the shipped file.
    std::string a, b;
    ASSERT_EQ(ShippedSettings().WriteToText(a), 0);
    ASSERT_EQ(orvtest::DefaultConf().WriteToText(b), 0);
    EXPECT_EQ(a, b);
}

TEST(CheckSettings, UnreadableValuesTakeTheirDefaultWithOneLine)
{
    struct Case {
        const char* name;
        const char* list;
        const char* from;
        const char* to;
        double expected;
    };
    const std::vector<Case> cases = {
        {"Profile Width", "float", "0.500000", "abc", 0.5},
        {"Fill Hatch Angle", "float", "45.000000", "", 45},
        {"Support Hatch Angle", "float", "15.000000", "nan", 15},
        {"Raft Layer", "integer", "4", "four", 4},
        {"Profile Number", "integer", "2", "x", 2},   // -1 would be a valid value
        {"GCode Style", "integer", "0", "abc", 0},
        // Per-set: the Normal speed mode (set 1) takes the Normal default.
        {"Infill Speed", "float", "80.000000", "nan", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamTree t = Edited(c.name, c.list, c.from, c.to);
        std::vector<std::string> lines;
        EXPECT_EQ(Check(t, lines), 0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string("\"") + c.name + "\" is not a number"), std::string::npos)
            << lines[0];
        testing::internal::CaptureStdout();
        const double got = std::string(c.list) == "float" ? GetDoubleParam(t, c.name, -7)
                                                          : GetIntParam(t, c.name, -7);
        testing::internal::GetCapturedStdout();
        EXPECT_DOUBLE_EQ(got, c.expected);
    }
}

TEST(CheckSettings, ValuesOutsideTheirRangeRefuseNamingValueAndRange)
{
    struct Case {
        const char* name;
        double value;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"Raft Layer", 1000000, "The setting \"Raft Layer\" is 1000000, outside its range 0 to 4."},
        {"Raft Layer", 5, "The setting \"Raft Layer\" is 5, outside its range 0 to 4."},
        {"Profile Width", 0, "The setting \"Profile Width\" is 0, outside its range 0.1 to 2."},
        {"Mat Dia", 0, "The setting \"Mat Dia\" is 0, outside its range 1 to 3.5."},
        {"Profile Speed", -30, "The setting \"Profile Speed\" is -30, outside its range 1 to 500."},
        {"First Layer Brim", 100000, "The setting \"First Layer Brim\" is 100000, outside its range 0 to 50."},
        {"GCode Style", 3, "The setting \"GCode Style\" is 3, outside its range 0 to 2."},
        // An ID names something only when it is positive.
        {"Mat ID", 0, "The setting \"Mat ID\" is 0, outside its range 1 to 2147483647."},
        {"Model ID", -1, "The setting \"Model ID\" is -1, outside its range 1 to 2147483647."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamTree t = orvtest::DefaultConf();
        orvtest::SetNumber(t, c.name, c.value);
        std::vector<std::string> lines;
        EXPECT_EQ(Check(t, lines), SETTINGS_ERR_RANGE);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
}

TEST(CheckSettings, AMissingSectionIsOneLineAndMissingNamesAreReportedOnce)
{
    ParamTree t = orvtest::DefaultConf();
    t.m_Root.erase(16);
    std::vector<std::string> lines;
    EXPECT_EQ(Check(t, lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "The configuration has no section 16 (\"Print Settings\"); its settings take their defaults.");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i) GetDoubleParam(t, "Retract Length", 20);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Can't find double item: Retract Length\n *** Can't find double parameter: Retract Length\n");
}

// The IDs of a configuration a user imports: each value that is no ID the
// slicer accepts is named in one line; a number outside the range (beyond
// the 32-bit range too) is called out of range and refuses the build, a
// text or a number with a fraction takes the default. The ends of the
// range pass.
TEST(CheckSettings, ImportedIDsOutsideTheirRangeAreCalledSo)
{
    struct Case {
        const char* token;
        const char* says;   // after "The setting \"<name>\" is"; empty: passes
        bool refused;
    };
    const std::vector<Case> cases = {
        {"1", "", false},
        {"\"2147483647\"", "", false},
        {"0", " 0, outside its range 1 to 2147483647.", true},
        {"-1", " -1, outside its range 1 to 2147483647.", true},
        {"-2147483648", " -2147483648, outside its range 1 to 2147483647.", true},
        {"2147483648", " 2147483648, outside its range 1 to 2147483647.", true},
        {"\"2147483648\"", " 2147483648, outside its range 1 to 2147483647.", true},
        {"4294967301", " 4294967301, outside its range 1 to 2147483647.", true},
        {"-2147483649", " -2147483649, outside its range 1 to 2147483647.", true},
        {"9223372036854775807", " 9223372036854775808, outside its range 1 to 2147483647.", true},
        {"\"abc\"", " not a number; its default %d is used.", false},
        {"null", " not a number; its default %d is used.", false},
        {"1.5", " 1.5, not a whole number; its default %d is used.", false},
    };
    for (const char* name : {"Mat ID", "Model ID"}) {
        int def = 0;
        ASSERT_TRUE(orvtest::DefaultConf().GetItem(name)->GetCurIntValue(def));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.token);
            ParamTree t = WithCurrent(name, c.token);
            std::vector<std::string> lines;
            EXPECT_EQ(Check(t, lines), c.refused ? SETTINGS_ERR_RANGE : 0);
            if (!*c.says) {
                EXPECT_TRUE(lines.empty()) << lines.front();
                continue;
            }
            char says[160];
            std::snprintf(says, sizeof says, c.says, def);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "The setting \"" + std::string(name) + "\" is" + says);
            // What the check leaves in place is an ID in range or refused.
            int v = 0;
            ASSERT_TRUE(static_cast<const ParamTree&>(t).GetItem(name)->GetCurIntValue(v));
            if (!c.refused) {
                EXPECT_EQ(v, def);
            }
        }
    }
}
