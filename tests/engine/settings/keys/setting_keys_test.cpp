// The engine's key list (settings/setting_keys.h): every setting the engine
// reads must be in the shipped default configuration with a value of the
// kind the engine reads, and reading through a key must give what reading
// by name with the key's default gives. That engine code cannot read a
// setting without a listed key is checked by the probes of ./probe (see
// tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/engine_names.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"
#include "settings/setting_keys.h"

namespace {

const std::string kConfPath = std::string(ORV_DATA_DIR) + "/default.conf";

const char* KindName(SettingKind k)
{
    switch (k) {
    case SettingKind::Int: return "int";
    case SettingKind::Double: return "double";
    case SettingKind::Str: return "str";
    }
    return "?";
}

// Item types that hold a value of each kind the engine reads: integers,
// check boxes, lists (the chosen index) and integer lists; reals; texts and
// lists (the chosen text).
bool TypeHoldsKind(int32_t type, SettingKind kind)
{
    switch (kind) {
    case SettingKind::Int:
        return type == ParamType::Int || type == ParamType::Check || type == ParamType::List ||
               type == ParamType::IntList;
    case SettingKind::Double: return type == ParamType::Double;
    case SettingKind::Str:
        return type == ParamType::Text || type == ParamType::List || type == ParamType::Text2 ||
               type == ParamType::Text3;
    }
    return false;
}

// What is wrong with the listed setting in conf, one line per setting; empty
// when every setting is there with a current value of its kind.
std::vector<std::string> CheckAgainst(const ParamTree& conf)
{
    std::vector<std::string> problems;
    for (const SettingInfo& s : kEngineSettings) {
        const std::string what = std::string("\"") + s.name + "\" (" + KindName(s.kind) + ")";
        const ParamItem* item = conf.GetItem(s.name);
        if (!item) {
            problems.push_back(what + ": missing");
            continue;
        }
        if (!TypeHoldsKind(item->Type, s.kind)) {
            problems.push_back(what + ": item of type " + std::to_string(item->Type));
            continue;
        }
        int n = 0;
        double d = 0;
        std::string t;
        const bool readable = s.kind == SettingKind::Int      ? item->GetCurIntValue(n)
                              : s.kind == SettingKind::Double ? item->GetCurDoubleValue(d)
                                                              : item->GetCurStrValue(t);
        if (!readable) problems.push_back(what + ": no current value");
    }
    return problems;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class SettingKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStdout();
        const int sections = m_Conf.ParseFile(kConfPath);
        m_Conf.GetItem("Slice Thick");   // builds the name index
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(sections, 4) << kConfPath << "\n" << out;
    }

    // Takes the item of that name out of its parent in conf.
    static void Remove(ParamTree& conf, const std::string& name)
    {
        ParamItem* item = conf.GetItem(name);
        ASSERT_NE(item, nullptr) << name;
        ASSERT_NE(item->Parent, nullptr) << name;
        std::list<ParamItem>& siblings = item->Parent->SubItems;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (&*it == item) {
                siblings.erase(it);
                break;
            }
        }
        conf.ClearItemMap();
    }

    ParamTree m_Conf;
};

TEST_F(SettingKeys, EveryListedSettingIsShippedWithAValueOfItsKind)
{
    const std::vector<std::string> problems = CheckAgainst(m_Conf);
    EXPECT_TRUE(problems.empty()) << "settings the engine reads, against " << kConfPath << ":\n"
                                  << Join(problems);
}

TEST_F(SettingKeys, TheCheckNamesASettingTheConfigurationLacksOrHoldsAsAnotherKind)
{
    // Each broken copy of the shipped configuration shows one fault; the
    // check must name exactly that setting.
    struct Case {
        const char* what;
        void (*breakIt)(ParamTree&);
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"item removed", [](ParamTree& t) { Remove(t, "Raft ID"); }, "\"Raft ID\" (int): missing\n"},
        {"renamed (a typo in the file)",
         [](ParamTree& t) { t.GetItem("Min Suspend Edge Lenght")->Desc = "Min Suspend Edge Length"; t.ClearItemMap(); },
         "\"Min Suspend Edge Lenght\" (double): missing\n"},
        {"real item turned integer",
         [](ParamTree& t) { t.GetItem("Raft Width")->Type = ParamType::Int; },
         "\"Raft Width\" (double): item of type 2\n"},
        {"integer item turned real",
         [](ParamTree& t) { t.GetItem("Support Density")->Type = ParamType::Double; },
         "\"Support Density\" (int): item of type 3\n"},
        {"text item turned group",
         [](ParamTree& t) { t.GetItem("Custom Thick")->Type = ParamType::Group; },
         "\"Custom Thick\" (str): item of type 10\n"},
        {"text item without its text",
         [](ParamTree& t) { t.GetItem("E2 Switch")->strValues.clear(); },
         "\"E2 Switch\" (str): no current value\n"},
    };
    for (const Case& c : cases) {
        ParamTree broken(m_Conf);
        c.breakIt(broken);
        EXPECT_EQ(Join(CheckAgainst(broken)), c.expected) << c.what;
    }
}

TEST_F(SettingKeys, NamesAreListedOnceAndTheNameTablesComeFromTheList)
{
    std::set<std::string> names;
    for (const SettingInfo& s : kEngineSettings)
        EXPECT_TRUE(names.insert(s.name).second) << "listed twice: " << s.name;
    EXPECT_EQ(names.size(), sizeof kEngineSettings / sizeof kEngineSettings[0]);

    const std::map<const std::vector<std::string>*, std::vector<std::string>> tables = {
        {&s_EENABLE_DESC, {"Extruder 1", "Extruder 2", "Extruder 3"}},
        {&s_EMAT_DESC, {"E1 Mat", "E2 Mat", "E3 Mat"}},
        {&s_ESCALE_DESC, {"E1 Scale", "E2 Scale", "E3 Scale"}},
        {&s_EOFFSETX_DESC, {"E1 Offset X", "E2 Offset X", "E3 Offset X"}},
        {&s_EOFFSETY_DESC, {"E1 Offset Y", "E2 Offset Y", "E3 Offset Y"}},
        {&s_EOFFSETZ_DESC, {"E1 Offset Z", "E2 Offset Z", "E3 Offset Z"}},
        {&s_ESWITCH_DESC, {"E1 Switch", "E2 Switch", "E3 Switch"}},
    };
    for (const auto& [table, expected] : tables) EXPECT_EQ(*table, expected);

    const std::set<std::string> global = {
        "Chord Error",    "Slice Thick",      "Custom Thick",      "Max Slice Thick",  "Thick Ratio",
        "Level Enable",   "Level Angle",      "Top Layers",        "Bottom Layers",    "Min Level Area",
        "Support Enable", "Support Layers",   "Support Angle",     "Min Support Area", "Support Density",
        "Support Smooth", "Raft Enable",      "Raft Layer",        "Raft Thick",       "Raft Expand",
        "Raft Mode",      "First Layer Speed", "First Layer Feed", "First Layer Brim", "Fuse Radius",
        "Preheat",        "Auto Close"};
    EXPECT_EQ(s_GlobalParams, global);

    const BuildVolumeKeys* volumes[] = {&kBuildVolume, &kBuildVolume2N};
    for (int two = 0; two < 2; ++two) {
        const std::string sfx = two ? "_2N" : "";
        const BuildVolumeKeys& v = *volumes[two];
        EXPECT_EQ(std::vector<std::string>({v.originX.Name(), v.originY.Name(), v.originZ.Name(),
                                            v.sizeX.Name(), v.sizeY.Name(), v.sizeZ.Name()}),
                  std::vector<std::string>({"Origin X" + sfx, "Origin Y" + sfx, "Origin Z" + sfx,
                                            "Build Size X" + sfx, "Build Size Y" + sfx,
                                            "Build Size Z" + sfx}));
    }
    const std::pair<const PathScriptKeys*, std::string> scripts[] = {
        {&kProfileScripts, "Profile"}, {&kInfillScripts, "Infill"},
        {&kSupportScripts, "Support"}, {&kPathScripts, "Path"}};
    for (const auto& [keys, kind] : scripts) {
        EXPECT_EQ(std::string(keys->enableStart.Name()), "Enable " + kind + " Start Script");
        EXPECT_EQ(std::string(keys->start.Name()), kind + " Start Script");
        EXPECT_EQ(std::string(keys->enableEnd.Name()), "Enable " + kind + " End Script");
        EXPECT_EQ(std::string(keys->end.Name()), kind + " End Script");
    }
}

TEST_F(SettingKeys, AKeyReadsLikeItsNameWithTheListedOrTheSiteDefault)
{
    // In a tree without the settings every key gives its listed default and
    // the by-name getter's notice; a site default replaces the listed one.
    const ParamTree empty;
    for (const SettingInfo& s : kEngineSettings) {
        const SettingId id = SettingId(&s - kEngineSettings);
        ResetSettingNotices();
        testing::internal::CaptureStdout();
        switch (s.kind) {
        case SettingKind::Int: {
            EXPECT_EQ(GetSetting(empty, IntKey{id}), s.intDefault) << s.name;
            EXPECT_EQ(GetSetting(empty, IntKey{id}, -7), -7) << s.name;
            break;
        }
        case SettingKind::Double:
            EXPECT_EQ(GetSetting(empty, DoubleKey{id}), s.doubleDefault) << s.name;
            EXPECT_EQ(GetSetting(empty, DoubleKey{id}, -7.5), -7.5) << s.name;
            break;
        case SettingKind::Str:
            EXPECT_EQ(GetSetting(empty, StrKey{id}), s.strDefault) << s.name;
            EXPECT_EQ(GetSetting(empty, StrKey{id}, "site"), "site") << s.name;
            break;
        }
        const std::string kind = KindName(s.kind);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("Can't find ") + (s.kind == SettingKind::Str ? "string" : kind) +
                      " item: " + s.name + "\n *** Can't find " + kind + " parameter: " + s.name + "\n")
            << s.name;
    }
    ResetSettingNotices();

    // In the shipped tree a key reads the value the name reads, whatever the
    // default; an integer setting read as a real reads it converted.
    EXPECT_EQ(GetSetting(m_Conf, kRaftID), GetIntParam(m_Conf, "Raft ID", 0));
    EXPECT_EQ(GetSetting(m_Conf, kRaftID, -7), GetIntParam(m_Conf, "Raft ID", 0));
    EXPECT_EQ(GetSetting(m_Conf, kSliceThick, 0.99), GetDoubleParam(m_Conf, "Slice Thick", 0));
    EXPECT_EQ(GetSetting(m_Conf, kE1Dia), GetStrParam(m_Conf, "E1 Dia", ""));
    EXPECT_EQ(GetSetting(m_Conf, kHatchProfile), GetIntParam(m_Conf, "Hatch Profile", -1));
    EXPECT_EQ(GetSetting(m_Conf, kFirstLayerSpeed), GetStrParam(m_Conf, "First Layer Speed", ""));
    EXPECT_EQ(GetSettingAsDouble(m_Conf, kJointSize, 0.8), double(GetIntParam(m_Conf, "Joint Size", 0)));
    EXPECT_EQ(FindSetting(m_Conf, kMatName), m_Conf.GetItem("Mat Name"));

    // Writes go through the tree's setters: a real written to a list of
    // texts is refused and leaves it as it was.
    ParamTree t(m_Conf);
    EXPECT_TRUE(SetSetting(t, kLayerPause, 1));
    EXPECT_EQ(GetSetting(t, kLayerPause), 1);
    EXPECT_TRUE(SetSetting(t, kRaftWidth, 1.25));
    EXPECT_EQ(GetSetting(t, kRaftWidth), 1.25);
    EXPECT_TRUE(SetSetting(t, kCustomAngle, "0,90"));
    EXPECT_EQ(GetSetting(t, kCustomAngle), "0,90");
    const std::string dia = GetSetting(t, kE1Dia);
    EXPECT_FALSE(SetSettingDouble(t, kE1Dia, 0.6));
    EXPECT_EQ(GetSetting(t, kE1Dia), dia);
}

}  // namespace
