/*
 * Checks how a ParamTree is written as JSON text and read back, and what the reader does with odd,
 * broken or very large input. SampleTree builds one fixed tree, Written turns a tree into text,
 * and the tests search that text or parse it into a second tree and compare the two. The parse
 * calls return the number of sections read or -1, which is mostly the first thing checked. Error
 * notes go to stdout, so the tests that provoke them capture it, one capture at a time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

#include "settings/paramaccess.h"
#include "settings/paramtree.h"

namespace {

// The key and Desc are separate because they play different parts: the key names the item's object
// in the JSON, while GetItem and GetStrParam look items up by Desc. Fields not set here keep the
// defaults of ParamItem.
ParamItem MakeItem(const std::string& key, const std::string& desc, int32_t type)
{
    ParamItem it;
    it.key = key;
    it.Desc = desc;
    it.Type = type;
    return it;
}

// A small tree touching every value kind.
ParamTree SampleTree()
{
    ParamTree t;
    ParamItem& s16 = t.m_Root[16];
    s16 = MakeItem("Print", "Print Settings", ParamType::Section);
    s16.Ver = 330;
    ParamItem& s1 = t.m_Root[1];
    s1 = MakeItem("Slice", "Slice Settings", ParamType::Section);
    s1.Tip = "Tip with \"quotes\" and a/slash";
    s1.Hyperlink = "https://example.invalid/help";

    ParamItem tab = MakeItem("Tab.Main", "Tab_Main", ParamType::Tab);
    ParamItem thick = MakeItem("Slice Thick", "Slice Thick", ParamType::Double);
    // The numbers exercise the six decimals of the written form: 1e-7 becomes 0.000000 and reads
    // back as 0, 0.1234567 is rounded to 0.123457, and -1e10 must not turn into exponent notation.
    thick.dValues = {0.2, 1e-7, -1e10, 0.1234567};
    thick.Range = {0.05, 0.4};
    thick.Prior = 1;
    tab.SubItems.push_back(thick);
    ParamItem walls = MakeItem("Walls", "Walls", ParamType::Int);
    // A new item starts with nValues {-1}, so the list has to be emptied by hand to get the empty
    // case.
    walls.nValues = {};
    walls.Range = {2, 2};   // min == max: no range written
    walls.Link = false;
    tab.SubItems.push_back(walls);
    ParamItem pattern = MakeItem("Pattern", "Infill Pattern", ParamType::List);
    pattern.strValues = {"Line", "Grid", "Gyriod"};
    // For a List, strValues holds the options and nValues the chosen index, so 2 selects Gyriod.
    pattern.nValues = {2};
    tab.SubItems.push_back(pattern);
    ParamItem name = MakeItem("Name", "Name", ParamType::Text);
    name.strValues = {"Düse ø0.4 – 日本"};
    name.Tip = "Größe";
    tab.SubItems.push_back(name);
    s1.SubItems.push_back(tab);
    // push_back copied the items into their parents, so Parent can only be set once the whole tree
    // stands in its final place.
    t.UpdateParentPointer();
    return t;
}

std::string Written(const ParamTree& t)
{
    std::string text;
    // EXPECT is needed here, because the ASSERT macros of gtest return without a value and do not
    // compile in a function that returns a string.
    EXPECT_EQ(t.WriteToText(text), 0);
    return text;
}

std::string TempPath(const std::string& name)
{
    // The process id keeps test processes that run at the same time from using the same file.
    return testing::TempDir() + "paramtree_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(ParamTreeJson, WrittenFormat)
{
    const std::string text = Written(SampleTree());
    // Sections in ascending id order, whatever order they were made in.
    EXPECT_LT(text.find("\"1\": {"), text.find("\"16\": {"));
    // Every scalar is a string; floats in %f form.
    EXPECT_NE(text.find("\"0.200000\""), std::string::npos);
    EXPECT_NE(text.find("\"0.000000\""), std::string::npos);
    EXPECT_NE(text.find("\"-10000000000.000000\""), std::string::npos);
    EXPECT_NE(text.find("\"0.123457\""), std::string::npos);
    EXPECT_NE(text.find("\"Ver\": \"330\""), std::string::npos);
    EXPECT_NE(text.find("\"integer\": \"\""), std::string::npos);   // empty nValues
    EXPECT_EQ(text.find("\"min\": \"2\""), std::string::npos);      // min == max not written
    // Attribute order of one item.
    const char* order[] = {"\"Desc\": \"Slice Settings\"", "\"Tip\"", "\"Hyperlink\"", "\"Type\": \"0\"",
                           "\"Prior\"", "\"Inherit\"", "\"Link\": \"1\"", "\"Ver\"", "\"SubItems\""};
    size_t pos = 0;
    // Each search starts at the previous hit, so the loop passes only if the marks occur in this
    // order.
    for (const char* m : order) {
        size_t p = text.find(m, pos);
        ASSERT_NE(p, std::string::npos) << m;
        pos = p;
    }
    // Non-sections carry no "Ver".
    size_t item = text.find("\"Slice Thick\": {");
    ASSERT_NE(item, std::string::npos);
    // Section 16 follows later with its own Ver, so the search must stop at a closing brace and
    // not run on to the end of the text.
    EXPECT_EQ(text.substr(item, text.find('}', item) - item).find("Ver"), std::string::npos);
}

TEST(ParamTreeJson, RoundTripKeepsValuesKeysAndBytes)
{
    const ParamTree src = SampleTree();
    const std::string text = Written(src);
    ParamTree back;
    ASSERT_EQ(back.ParseText(text), 2);
    // The one change: the empty integer list comes back as {-1}.
    std::string expect = text;
    const std::string emptyList = "\"integer\": \"\"";
    size_t at = expect.find(emptyList);
    ASSERT_NE(at, std::string::npos);
    // This piece runs from the line break before the entry up to the entry itself, so it holds the
    // line break plus the spaces and can start each new line of the expected array.
    const std::string indent = expect.substr(expect.rfind('\n', at), at - expect.rfind('\n', at));
    expect.replace(at, emptyList.size(),
                   "\"integer\": [" + indent + "    \"-1\"" + indent + "]");
    EXPECT_EQ(Written(back), expect);

    // This tree is not const, so the lookup hands out a mutable pointer into section 1, which
    // matters for the SharedCount check further down.
    const ParamItem* thick = back.GetItem("Slice Thick");
    ASSERT_NE(thick, nullptr);
    EXPECT_EQ(thick->dValues, (std::vector<double>{0.2, 0.0, -1e10, 0.123457}));
    EXPECT_EQ(thick->Range.min, 0.05);
    EXPECT_EQ(thick->Range.max, 0.4);
    EXPECT_EQ(thick->Ver, 0);   // not a section: Ver not kept
    EXPECT_EQ(thick->Parent->key, "Tab.Main");   // "." in a key round-trips
    const ParamItem* walls = back.GetItem("Walls");
    EXPECT_EQ(walls->nValues, (std::vector<int32_t>{-1}));
    // No range was written for Walls, so both ends come back as -1 and not as the 2 they had.
    EXPECT_EQ(walls->Range.min, -1);
    EXPECT_EQ(walls->Range.max, -1);
    EXPECT_FALSE(walls->Link);
    EXPECT_EQ(back.GetItem("Name")->strValues, src.GetItem("Name")->strValues);
    EXPECT_EQ(back.GetItem("Name")->Tip, "Größe");
    EXPECT_EQ(back.m_Root.Get(1)->Tip, "Tip with \"quotes\" and a/slash");
    EXPECT_EQ(back.m_Root.Get(1)->Hyperlink, "https://example.invalid/help");
    EXPECT_EQ(back.m_Root.Get(16)->Ver, 330);
    // Found by its Desc, not by its key Pattern; the chosen index 2 picks the third option text.
    EXPECT_EQ(GetStrParam(back, "Infill Pattern", ""), "Gyriod");

    // A tree read from text shares all its sections with its copies, until
    // a mutable pointer into a section is handed out.
    ParamTree fresh;
    ASSERT_EQ(fresh.ParseText(text), 2);
    const ParamTree copy(fresh);
    EXPECT_EQ(fresh.m_Root.SharedCount(), 2u);
    // Section 16 was only read through Get, which leaves it shared, so one of the two sections
    // remains.
    EXPECT_EQ(ParamTree(back).m_Root.SharedCount(), 1u);   // back handed out section 1

    // Through a file.
    const std::string path = TempPath("roundtrip.conf");
    // Writing returns 0 on success, while reading returns the section count.
    ASSERT_EQ(src.WriteToFile(path), 0);
    ParamTree fromFile;
    EXPECT_EQ(fromFile.ParseFile(path), 2);
    EXPECT_EQ(Written(fromFile), expect);
    std::remove(path.c_str());
}

TEST(ParamTreeJson, ReadingRulesAndDefaults)
{
    // The result counts sections read, not distinct ids: 16 and 016 both mean id 16 and still give
    // 2. In the third text the empty object and the plain string are passed over, which leaves 1.
    struct Case {
        const char* json;
        int32_t result;
    } counts[] = {
        {"{}", 0},
        {R"({"16": {"A": {"Desc": "A"}}, "016": {"B": {"Desc": "B"}}})", 2},
        {R"({"1": {}, "2": "plain", "3": {"K": {"Desc": "K"}}})", 1},
    };
    for (const Case& c : counts) {
        ParamTree t;
        EXPECT_EQ(t.ParseText(c.json), c.result) << c.json;
    }

    ParamTree t;
    ASSERT_EQ(t.ParseText(R"({
        "16": {"A": {"Desc": "A"}},
        "016": {"B": {"Desc": "B"}},
        "abc": {"Z": {"Desc": "Zero", "Type": "0"}},
        "4": {"Sec": {"Type": "0"}, "SubItems": [
            {},
            {"L": {"Desc": "Flag", "Type": "4", "Link": "true", "integer": "12x"}},
            {"M": {"Desc": "Off", "Type": "4", "Link": "0", "integer": " 7 "}},
            {"S": {"Desc": "Str", "Type": "5", "str": "single"}},
            {"F": {"Desc": "F", "Type": "3", "float": ["1.5", "x", {"o": "1"}],
                   "Range": {"min": "0"}}},
            {"N": {"Tip": "no desc", "Type": {"x": "1"}}}
        ]}
    })"),
              4);
    // Four sections were read but three remain: 016 lands on id 16, where B replaces A, and abc,
    // which is no number, becomes id 0.
    EXPECT_EQ(t.m_Root.size(), 3u);
    EXPECT_EQ(t.m_Root.Get(16)->Desc, "B");
    EXPECT_EQ(t.m_Root.Get(0)->Desc, "Zero");
    const ParamItem& s4 = *t.m_Root.Get(4);
    // A missing Desc is read as a single space, not as an empty string.
    EXPECT_EQ(s4.Desc, " ");
    EXPECT_EQ(s4.SubItems.size(), 5u);   // the empty object is skipped
    const ParamItem* flag = t.GetItem("Flag");
    // Link accepts the word true as well as a digit. An integer must be a number as a whole: 12x
    // gives -1, while 7 with blanks around it gives 7.
    EXPECT_TRUE(flag->Link);
    EXPECT_EQ(flag->nValues, (std::vector<int32_t>{-1}));
    EXPECT_EQ(flag->Prior, 0);
    // Parsing sets the parent pointers itself, so no UpdateParentPointer call is needed.
    EXPECT_EQ(flag->Parent, &s4);
    EXPECT_FALSE(t.GetItem("Off")->Link);
    EXPECT_EQ(t.GetItem("Off")->nValues, (std::vector<int32_t>{7}));
    // A bare string is accepted for a single integer, but str given that way leaves the list
    // empty.
    EXPECT_TRUE(t.GetItem("Str")->strValues.empty());
    const ParamItem* f = t.GetItem("F");
    // Entries that are no number keep their place in the list as -1e10, so the others do not
    // shift.
    EXPECT_EQ(f->dValues, (std::vector<double>{1.5, -1e10, -1e10}));
    EXPECT_EQ(f->Range.min, 0);
    // Each end of a Range is read on its own, with -1 for a missing one.
    EXPECT_EQ(f->Range.max, -1);
    const ParamItem& n = s4.SubItems.back();
    EXPECT_EQ(n.Desc, " ");
    EXPECT_EQ(n.Type, -1);
    EXPECT_EQ(n.nValues, (std::vector<int32_t>{-1}));   // untouched default
}

TEST(ParamTreeJson, FailuresLeaveTreeUnchanged)
{
    ParamTree t = SampleTree();
    const std::string before = Written(t);

    testing::internal::CaptureStdout();
    // The text breaks off after item A is complete, so this shows that nothing already read is
    // taken over when the rest fails. The second argument is the name put into the message.
    EXPECT_EQ(t.ParseText(R"({"1": {"A": {"Desc": "A"})", "broken.conf"), -1);
    std::string out = testing::internal::GetCapturedStdout();
    // A result of 0 from rfind with position 0 means that the output begins with this text.
    EXPECT_EQ(out.rfind("Read Param from JSON file, error:broken.conf(", 0), 0u) << out;
    EXPECT_EQ(Written(t), before);

    testing::internal::CaptureStdout();
    EXPECT_EQ(t.ParseFile(TempPath("missing/none.conf")), -1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("cannot open file"), std::string::npos) << out;

    const std::string bad = TempPath("no_such_dir/out.conf");
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.WriteToFile(bad), -1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Write param tree to file, Error: ", 0), 0u) << out;
    EXPECT_EQ(Written(t), before);
}

TEST(ParamTreeJson, HostileInputNeverCrashes)
{
    const std::string valid = Written(SampleTree());
    // A fixed seed gives the same damaged texts on every run, so a failure can be repeated.
    std::mt19937 rng(20261214);
    int readOk = 0;
    testing::internal::CaptureStdout();
    for (int iter = 0; iter < 400; ++iter) {
        std::string text = valid;
        if (iter % 2 == 0) {
            // The remainder is at most size - 1, so the text loses at least its last byte.
            text.resize(rng() % text.size());
        } else {
            int flips = 1 + rng() % 8;
            for (int k = 0; k < flips; ++k) text[rng() % text.size()] = char(rng() % 256);
        }
        ParamTree t;
        int32_t r = t.ParseText(text);
        EXPECT_GE(r, -1);
        if (r > 0) {
            ++readOk;
            std::string again;
            EXPECT_EQ(t.WriteToText(again), 0);
            for (const auto& kv : t.m_Root) (void)kv.second.GetItem("Slice Thick");
        }
    }

    // Deep nesting, wrong types and huge strings.
    std::string deep(200000, '[');
    std::string deepObj;
    for (int i = 0; i < 100000; ++i) deepObj += "{\"a\":";
    // These strings of 1 MiB and 256 KiB stay well below the 16 MiB that the last case exceeds by
    // one byte.
    std::string huge = "{\"1\": {\"K\": {\"Desc\": \"" + std::string(1 << 20, 'x') +
                       "\", \"Type\": \"5\", \"str\": [\"" + std::string(1 << 18, 'y') + "\"]}}}";
    // Well-formed JSON whose top level is an array or a string gives 0, while empty text gives -1.
    // Sections whose content has the wrong type still count.
    struct Case { std::string json; int32_t result; } cases[] = {
        {deep, -1},
        {deepObj, -1},
        {huge, 1},
        {R"({"1": [1, 2, {"x": true}], "2": {"K": 5}})", 2},
        {R"({"1": {"K": {"Type": "6", "integer": {"a": {"b": "c"}}, "str": [[], {}]}}})", 1},
        {R"({"1": {"K": {"Type": "2", "integer": ["99999999999", "-2147483648"]},
                   "SubItems": "none"}})", 1},
        {R"([])", 0},
        {R"("text")", 0},
        {"", -1},
        {std::string((16 << 20) + 1, ' '), -1},   // larger than any configuration
    };
    for (const Case& c : cases) {
        ParamTree t;
        EXPECT_EQ(t.ParseText(c.json), c.result) << c.json.substr(0, 60);
    }
    testing::internal::GetCapturedStdout();

    ParamTree t;
    // Index 5 is the case with the two integers, so new cases must go after it. 99999999999 does
    // not fit an int32_t and becomes -1, while -2147483648 is the smallest one and is kept.
    ASSERT_EQ(t.ParseText(cases[5].json), 1);
    EXPECT_EQ(t.m_Root.Get(1)->nValues, (std::vector<int32_t>{-1, INT32_MIN}));
    ASSERT_EQ(t.ParseText(huge), 1);
    EXPECT_EQ(t.m_Root.Get(1)->Desc.size(), size_t(1 << 20));
    // Makes sure that some damaged texts were still read, since otherwise the write and lookup
    // steps in the loop never ran.
    EXPECT_GT(readOk, 0);
}
