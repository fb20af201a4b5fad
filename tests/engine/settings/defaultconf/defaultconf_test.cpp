// The shipped default configuration (Data/default.conf): it must read with the
// settings tree's reader, write back unchanged, and hold every setting the
// program reads, with a value of the kind its readers ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settings/engine_names.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"

namespace {

const std::string kConfPath = std::string(ORV_DATA_DIR) + "/default.conf";
// The name table is found relative to the data directory, so the two must keep their places in the
// source tree.
const std::string kNamesPath =
    std::string(ORV_DATA_DIR) + "/../tests/engine/settings/defaultconf/setting_names.tsv";

// Binary mode keeps line ends as they are stored, which the byte comparison depends on. A file
// that cannot be opened gives an empty string rather than an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One row of the collected names: the setting, the kind of value its readers
// ask for, and who reads it.
struct NameRow {
    // The kind has to be one of the words MissingKind knows; another word makes the row fail.
    std::string name, kind, reader;
};

// Splits each line after the header at tabs. A missing file gives no rows and no failure, so
// callers must check for an empty result themselves. An empty last column also counts as
// malformed, since getline yields nothing after a final tab: "a", "int" and a trailing tab make
// two columns.
std::vector<NameRow> ReadNames() {
    std::vector<NameRow> rows;
    std::ifstream in(kNamesPath);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) { header = false; continue; }
        if (line.empty()) continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        // EXPECT is used because the fatal ASSERT form cannot be used in a function that returns a
        // value. The bad row is reported and left out, and the rest are still read.
        EXPECT_EQ(cols.size(), 3u) << "malformed row: " << line;
        if (cols.size() == 3) rows.push_back({cols[0], cols[1], cols[2]});
    }
    return rows;
}

// Every test gets a freshly parsed tree, since gtest builds a new fixture object for each one.
// What one test changes can't reach another.
class DefaultConf : public ::testing::Test {
protected:
    void SetUp() override {
        // Capturing starts before the parse and ends after the index is built, so messages from
        // both steps land in m_ParseOutput. gtest allows one stdout capture at a time, so it must
        // be closed before a test body opens its own.
        testing::internal::CaptureStdout();
        m_nSections = m_Tree.ParseFile(kConfPath);
        m_Tree.GetItem("Slice Thick");   // builds the name index
        m_ParseOutput = testing::internal::GetCapturedStdout();
        // A fatal failure in SetUp keeps the test body from running on a half-read tree, and the
        // captured messages are printed with it.
        ASSERT_EQ(m_nSections, 4) << m_ParseOutput;
    }

    // Looks a setting up by its description through the const interface. Tests take a null result
    // to mean the setting is missing and check for it before use.
    const ParamItem* Item(const std::string& desc) const {
        const ParamTree& t = m_Tree;
        return t.GetItem(desc);
    }

    ParamTree m_Tree;
    int m_nSections = 0;
    std::string m_ParseOutput;
};

// Compares two items field by field and then their children in order, building the path that names
// the failing item. Real values are compared exactly, so the written text must bring back the same
// double.
void ExpectSameItem(const ParamItem& a, const ParamItem& b, const std::string& path) {
    const std::string at = path + "/" + a.Desc;
    EXPECT_EQ(a.key, b.key) << at;
    EXPECT_EQ(a.Desc, b.Desc) << at;
    EXPECT_EQ(a.Tip, b.Tip) << at;
    EXPECT_EQ(a.Hyperlink, b.Hyperlink) << at;
    EXPECT_EQ(a.Ver, b.Ver) << at;
    EXPECT_EQ(a.Type, b.Type) << at;
    EXPECT_EQ(a.nValues, b.nValues) << at;
    EXPECT_EQ(a.dValues, b.dValues) << at;
    EXPECT_EQ(a.strValues, b.strValues) << at;
    EXPECT_EQ(a.Range.min, b.Range.min) << at;
    EXPECT_EQ(a.Range.max, b.Range.max) << at;
    EXPECT_EQ(a.Prior, b.Prior) << at;
    EXPECT_EQ(a.Inherit, b.Inherit) << at;
    EXPECT_EQ(a.Link, b.Link) << at;
    // Needed before the loop, because ib advances in step with a's children and has no end check
    // of its own. The failure leaves only this call, so siblings higher up are still compared.
    ASSERT_EQ(a.SubItems.size(), b.SubItems.size()) << at;
    auto ib = b.SubItems.begin();
    for (const ParamItem& ca : a.SubItems) ExpectSameItem(ca, *ib++, at);
}

TEST_F(DefaultConf, ReadsCleanlyWithTheSectionsAndTabsThePanelsOpen) {
    EXPECT_EQ(m_ParseOutput, "") << "reading or indexing printed diagnostics";

    // Section IDs with the tabs each must hold. Equal sizes plus a successful lookup of every ID
    // mean there are no further sections.
    const std::map<int, std::vector<std::string>> tabs = {
        {1, {"Tab_Slice", "Tab_ScanPath", "Tab_Special"}},
        {16, {"Tab_Print"}},
        {256, {"Tab_Machine", "Tab_Extruder", "Tab_Script"}},
        {4096, {"Tab_MaterialLib"}},
    };
    const CParamSections& root = m_Tree.m_Root;
    ASSERT_EQ(root.size(), tabs.size());
    for (const auto& [id, names] : tabs) {
        const ParamItem* sec = root.Get(id);
        ASSERT_NE(sec, nullptr) << "section " << id;
        EXPECT_EQ(sec->Type, ParamType::Section);
        std::vector<std::string> got;
        for (const ParamItem& c : sec->SubItems) {
            EXPECT_EQ(c.Type, ParamType::Tab) << c.Desc;
            got.push_back(c.Desc);
        }
        // Comparing the vectors fixes the order of the tabs as well as their names.
        EXPECT_EQ(got, names) << "section " << id;
    }
    // The configuration's version and description live in the first section.
    const ParamItem& first = root.begin()->second;
    EXPECT_GT(first.Ver, 0);
    EXPECT_FALSE(first.Tip.empty());

    // Every item that holds a value sits under a tab, and levels are those
    // the panels know (Basic 0, Advance 3, Expert 6 and above).
    std::vector<const ParamItem*> all;
    m_Tree.BuildItemVec(all);
    for (const ParamItem* it : all) {
        // Items with values are recognised by the order of the enum, so a new value type has to
        // come after Int to be covered here.
        if (it->Type >= ParamType::Int) {
            EXPECT_NE(it->GetParentTab(), nullptr) << it->Desc;
            EXPECT_TRUE(it->Prior == 0 || it->Prior == 3 || it->Prior >= 6) << it->Desc;
        }
        EXPECT_EQ(it->key.find('.'), std::string::npos) << it->Desc;
        if (it->Range.IsValid()) {
            double v = 0;
            // Per-set children are skipped here, where only current values are checked. The
            // number-range test at the end goes through all the values they store.
            if (it->Inherit != PARAM_INHERIT_PER_SET && it->GetCurDoubleValue(v)) {
                EXPECT_GE(v, it->Range.min) << it->Desc;
                EXPECT_LE(v, it->Range.max) << it->Desc;
            }
        }
    }
}

// The tree comparison names the item and field that changed, while the byte comparison at the end
// also catches differences in layout that read back to the same tree.
TEST_F(DefaultConf, WritingBackGivesTheSameTreeAndTheSameBytes) {
    std::string text;
    ASSERT_EQ(m_Tree.WriteToText(text), 0);
    ParamTree back;
    ASSERT_EQ(back.ParseText(text), 4);
    // The loop below stops on ia alone, so ib would run past its end if the sizes differed.
    ASSERT_EQ(back.m_Root.size(), m_Tree.m_Root.size());
    auto ib = back.m_Root.begin();
    for (auto ia = m_Tree.m_Root.begin(); ia != m_Tree.m_Root.end(); ++ia, ++ib) {
        EXPECT_EQ(ia->first, ib->first);
        ExpectSameItem(ia->second, ib->second, std::to_string(ia->first));
    }
    // The generator writes the layout of the tree's own writer, so the shipped
    // file is exactly what saving the default gives.
    EXPECT_EQ(text, ReadAll(kConfPath));
}

// What a reader of each kind needs of the item; an empty text when it has it.
std::string MissingKind(const ParamItem& it, const std::string& kind) {
    int n = 0;
    double d = 0;
    std::string s;
    // The result is a reason rather than a bool, so comparing it with an empty text prints what is
    // wrong with the item.
    if (kind == "int") return it.GetCurIntValue(n) ? "" : "no integer value";
    if (kind == "double") return it.GetCurDoubleValue(d) ? "" : "no real value";
    if (kind == "str") return it.GetCurStrValue(s) ? "" : "no text value";
    // Readers of a list use both the option's index and its text, so both must be available for
    // the current choice.
    if (kind == "list")
        return it.Type == ParamType::List && it.GetCurIntValue(n) && it.GetCurStrValue(s)
                   ? "" : "not a list with a chosen option";
    if (kind == "setlist")
        return it.IsSetList() && it.IsSetIntegrity() ? "" : "not a consistent set list";
    // Parent is tested before it is followed, as an item may have none.
    if (kind == "setlist-child")
        return it.Inherit == PARAM_INHERIT_PER_SET && it.Parent && it.Parent->IsSetList()
                   ? "" : "not a per-set child of a set list";
    if (kind == "tab") return it.Type == ParamType::Tab ? "" : "not a tab";
    if (kind == "any") return "";
    // A misspelt kind in the table fails here instead of passing unnoticed.
    return "unknown kind " + kind;
}

TEST_F(DefaultConf, EveryCollectedNameHoldsTheKindItsReadersAsk) {
    const std::vector<NameRow> rows = ReadNames();
    // Without this check an unreadable name table would leave the loop with nothing to do, and the
    // test would pass.
    ASSERT_FALSE(rows.empty()) << kNamesPath;
    for (const NameRow& r : rows) {
        const ParamItem* it = Item(r.name);
        if (!it) {
            // Reporting and going on lists all missing names in one run, together with the code
            // that reads them.
            ADD_FAILURE() << "missing \"" << r.name << "\" (read by " << r.reader << ")";
            continue;
        }
        EXPECT_EQ(MissingKind(*it, r.kind), "")
            << "\"" << r.name << "\" as " << r.kind << " (read by " << r.reader << ")";
    }
}

TEST_F(DefaultConf, EngineNameTablesAllNameSettingsOfTheirKind) {
    // Each engine table is paired with the one kind that all its names must satisfy. The vectors
    // are held by pointer, so they are not copied.
    const std::vector<std::pair<const std::vector<std::string>*, std::string>> tables = {
        {&s_EENABLE_DESC, "int"},    {&s_EMAT_DESC, "str"},        {&s_ESCALE_DESC, "double"},
        {&s_EOFFSETX_DESC, "double"}, {&s_EOFFSETY_DESC, "double"}, {&s_EOFFSETZ_DESC, "double"},
        {&s_ESWITCH_DESC, "str"},
    };
    for (const auto& [names, kind] : tables) {
        for (const std::string& n : *names) {
            const ParamItem* it = Item(n);
            ASSERT_NE(it, nullptr) << n;
            EXPECT_EQ(MissingKind(*it, kind), "") << n;
        }
    }
    // Global names are only checked for presence, as the table gives no kind for them.
    for (const std::string& n : s_GlobalParams) EXPECT_NE(Item(n), nullptr) << n;
}

TEST_F(DefaultConf, DefaultingGettersFindEveryCollectedNameWithoutANotice) {
    const std::vector<NameRow> rows = ReadNames();
    ASSERT_FALSE(rows.empty()) << kNamesPath;
    // Capturing begins after the fatal check above, so an early return can't leave stdout captured
    // for the next test.
    testing::internal::CaptureStdout();
    for (const NameRow& r : rows) {
        if (r.kind == "int") GetIntParam(m_Tree, r.name, -12345);
        if (r.kind == "double") GetDoubleParam(m_Tree, r.name, -12345.0);
        if (r.kind == "str") GetStrParam(m_Tree, r.name, "none");
        // Lists are read both as a number and as text, so both getters must find them. The
        // returned values are ignored; only the printed output counts. Rows of the remaining kinds
        // make no call.
        if (r.kind == "list" || r.kind == "setlist") {
            GetIntParam(m_Tree, r.name, -12345);
            GetStrParam(m_Tree, r.name, "none");
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(DefaultConf, ValueSetsHoldTheListsThatMatchingAndTheHeaderUse) {
    std::vector<const ParamItem*> all;
    m_Tree.BuildItemVec(all);
    int setLists = 0;
    for (const ParamItem* it : all) {
        if (!it->IsSetList()) continue;
        ++setLists;
        EXPECT_TRUE(it->IsSetIntegrity()) << it->Desc;
        for (const ParamItem& c : it->SubItems)
            EXPECT_EQ(c.Inherit, PARAM_INHERIT_PER_SET) << it->Desc << "/" << c.Desc;
    }
    EXPECT_EQ(setLists, 4);   // printer models, layer thickness, speed modes, materials

    const ParamItem* mat = Item("Mat Name");
    ASSERT_NE(mat, nullptr);
    for (const char* m : {"PLA", "ABS", "PETG"})
        EXPECT_NE(std::find(mat->strValues.begin(), mat->strValues.end(), m), mat->strValues.end()) << m;
    // The material values matching and the printer materials copy per set.
    for (const char* c : {"Mat ID", "Mat Temp", "Platform Temp", "Shrink X", "Shrink Y", "Shrink Z",
                          "Mat Density", "Mat Speed Ratio", "Mat Dia"}) {
        const ParamItem* it = Item(c);
        ASSERT_NE(it, nullptr) << c;
        // Comparing addresses proves that the value hangs under this very list, so it has one
        // entry per material and follows the material chosen.
        EXPECT_EQ(it->Parent, mat) << c;
    }
    const ParamItem* ids = Item("Mat ID");
    // A set drops duplicates, so IDs 1, 2, 2 would give size 2 against 3 and fail.
    EXPECT_EQ(std::set<int>(ids->nValues.begin(), ids->nValues.end()).size(), ids->nValues.size())
        << "material IDs must be unique";
    // The extruders' material choices mirror the material list.
    for (const char* e : {"E1 Mat", "E2 Mat", "E3 Mat"}) {
        const ParamItem* it = Item(e);
        ASSERT_NE(it, nullptr) << e;
        // The order must match too, so that one index means the same material in both lists.
        EXPECT_EQ(it->strValues, mat->strValues) << e;
    }

    const ParamItem* speed = Item("Print Speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->strValues, (std::vector<std::string>{"Fine", "Normal", "Fast", "Turbo"}));
    EXPECT_EQ(GetStrParam(m_Tree, "Print Speed", ""), "Normal");
    for (const char* c : {"Profile Speed", "Inner Profile Speed", "Infill Speed", "Top Speed",
                          "Bottom Speed", "Support Speed", "Support Hatch Speed", "Jerk Hatch Speed",
                          "Profile PrintAcc", "Infill PrintAcc", "Support PrintAcc"}) {
        const ParamItem* it = Item(c);
        ASSERT_NE(it, nullptr) << c;
        EXPECT_EQ(it->Parent, speed) << c << " must hold one value per speed mode";
    }

    // The layer thickness follows the quality chosen in the header.
    const ParamItem* thick = Item("Slice Thick");
    ASSERT_NE(thick, nullptr);
    // The parent is needed for the next line, so a top-level item stops the test here instead of
    // being followed through null.
    ASSERT_NE(thick->Parent, nullptr);
    EXPECT_EQ(thick->Parent->Desc, "Slice Quality");
    EXPECT_NEAR(GetDoubleParam(m_Tree, "Slice Thick", 0), 0.2, 1e-9);
}

TEST_F(DefaultConf, MatchedPrintSetValuesCanBeStoredWithTheSettersMatchingUses) {
    // Matching stores the temperature tunes, "Support Bond" and "Joint Size"
    // as integers and every other value of a print set as a real.
    const std::set<std::string> asInt = {"Profile Temp Tune", "Hatch Temp Tune", "Support Temp Tune",
                                         "Raft Temp Tune", "Support Bond", "Joint Size",
                                         "Matched Print Set", "Mat Temp", "Platform Temp"};
    const std::vector<std::string> asReal = {
        "Profile Width", "Inner Profile Width", "Top Width", "Infill Width", "Bottom Width",
        "Support Width", "Profile Speed", "Inner Profile Speed", "Infill Speed", "Top Speed",
        "Bottom Speed", "Support Speed", "Support Hatch Speed", "Jerk Hatch Speed",
        "Raft Base Speed", "Raft Speed", "Jump Speed", "Profile PrintAcc", "Infill PrintAcc",
        "Support PrintAcc", "Raft PrintAcc", "Bottom Extrude", "Profile Overlap", "Bottom Overlap",
        "Raft Thick", "Raft Width", "Raft Base Extrude", "Raft Extrude", "Jerk Length"};
    // Changes go into a copy, and the parsed tree stays as it was read.
    ParamTree t(m_Tree);
    for (const std::string& n : asInt) EXPECT_TRUE(t.SetItemIntValue(n, 7)) << n;
    for (const std::string& n : asReal) EXPECT_TRUE(t.SetItemDoubleValue(n, 12.5)) << n;
    // The getter's default of 0 differs from the stored 12.5, so a value that did not arrive can't
    // pass as one that did.
    for (const std::string& n : asReal) EXPECT_DOUBLE_EQ(GetDoubleParam(t, n, 0), 12.5) << n;
    // Each speed mode keeps its own values.
    ASSERT_TRUE(t.SetItemIntValue("Print Speed", 3));
    // Index 3 selects "Turbo", while 12.5 was written under the default "Normal". Reading 12.5
    // here would mean that the setter had overwritten the other modes as well.
    EXPECT_NE(GetDoubleParam(t, "Profile Speed", 0), 12.5);
}

TEST_F(DefaultConf, NozzleAndPercentTextsReadAsTheirReadersParseThem) {
    // Readers drop the unit (the last two characters) of a nozzle text.
    for (const char* n : {"E1 Dia", "E2 Dia"}) {
        const ParamItem* it = Item(n);
        ASSERT_NE(it, nullptr) << n;
        ASSERT_FALSE(it->strValues.empty()) << n;
        for (const std::string& opt : it->strValues) {
            // Guards the substr calls below: with fewer than two characters, size() - 2 wraps
            // around to a huge number and substr throws. "0.4mm" leaves "0.4", which atof reads as
            // 0.4.
            ASSERT_GT(opt.size(), 2u) << n;
            EXPECT_EQ(opt.substr(opt.size() - 2), "mm") << n;
            EXPECT_GT(std::atof(opt.substr(0, opt.size() - 2).c_str()), 0.0) << n << " " << opt;
        }
    }
    EXPECT_EQ(GetStrParam(m_Tree, "E1 Dia", ""), "0.4mm");
    // atoi stops at the first character that is not a digit, so a text like "50%" reads as 50.
    EXPECT_EQ(std::atoi(GetStrParam(m_Tree, "First Layer Speed", "").c_str()), 50);
    EXPECT_EQ(GetIntParam(m_Tree, "Extruder 1", 0), 1);
    // The header's five items are lists of choices.
    for (const char* n : {"Model Name", "E1 Dia", "E2 Dia", "E1 Mat", "E2 Mat", "Slice Quality"}) {
        const ParamItem* it = Item(n);
        ASSERT_NE(it, nullptr) << n;
        EXPECT_EQ(it->Type, ParamType::List) << n;
    }
}

TEST_F(DefaultConf, PrinterModelsGivePlausibleBuildVolumes) {
    const ParamItem* model = Item("Model Name");
    const ParamItem* id = Item("Model ID");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(id, nullptr);
    // Names and IDs are matched by position, so each model needs exactly one ID.
    ASSERT_EQ(model->strValues.size(), id->nValues.size());

    const std::set<int> expectedIds = {10102, 10104, 10105, 10110, 10111, 10112, 10113, 10114,
                                       10115, 10116, 10117, 10118, 10119, 10120, 10135};
    EXPECT_EQ(std::set<int>(id->nValues.begin(), id->nValues.end()), expectedIds);
    // The set comparison above would hide a repeated ID; the equal count rules that out.
    EXPECT_EQ(id->nValues.size(), expectedIds.size());
    EXPECT_GT(GetIntParam(m_Tree, "Model ID", -1), 0);

    for (size_t i = 0; i < model->strValues.size(); ++i) {
        ParamTree t(m_Tree);
        // Choosing the model by index makes the sizes and origins read below those of that model.
        ASSERT_TRUE(t.SetItemIntValue("Model Name", int(i)));
        const std::string name = model->strValues[i];
        double lo[2][3], hi[2][3];
        for (int two = 0; two < 2; ++two) {
            const std::string sfx = two ? "_2N" : "";
            for (int a = 0; a < 3; ++a) {
                const std::string axis(1, "XYZ"[a]);
                // The defaults are picked to fail: a missing size reads as -1, which is not above
                // 0, and a missing origin as 1e9, which is not at or below 0.
                const double size = GetDoubleParam(t, "Build Size " + axis + sfx, -1);
                const double origin = GetDoubleParam(t, "Origin " + axis + sfx, 1e9);
                EXPECT_GT(size, 0) << name << " size " << axis << sfx;
                // The origin of the machine's coordinates lies in the volume.
                EXPECT_LE(origin, 0) << name << " origin " << axis << sfx;
                // With the check above, this puts 0 between origin and origin + size. A size of
                // 200 from -100 spans -100 to 100 and passes; from -250 it ends at -50 and fails.
                EXPECT_GE(origin + size, 0) << name << " origin " << axis << sfx;
                lo[two][a] = origin;
                hi[two][a] = origin + size;
            }
        }
        // Both nozzles reach only part of the single-nozzle volume.
        for (int a = 0; a < 3; ++a) {
            // Index 0 is the single-nozzle volume and 1 the two-nozzle one. The smaller interval
            // must lie inside the larger on each axis; equal bounds are allowed.
            EXPECT_GE(lo[1][a], lo[0][a]) << name;
            EXPECT_LE(hi[1][a], hi[0][a]) << name;
        }
        // Confirms that the index really selected this model, so the numbers above belong to the
        // name in the messages.
        EXPECT_EQ(GetStrParam(t, "Model Name", ""), name);
    }
}

}  // namespace

TEST_F(DefaultConf, EveryNumberSettingThatIsReadDeclaresARangeHoldingEveryValue) {
    // The settings check before a build refuses values outside these ranges,
    // so a number item without one would go unchecked.
    std::vector<const ParamItem*> all;
    m_Tree.BuildItemVec(all);
    for (const ParamItem* it : all) {
        if (it->Type != ParamType::Int && it->Type != ParamType::Double) continue;
        ASSERT_TRUE(it->Range.IsValid()) << it->Desc << " has no range";
        // Whole numbers are widened to double so that one loop serves both types. All stored
        // values are taken, including those of sets that are not chosen at the moment.
        const std::vector<double> values = it->Type == ParamType::Double
            ? it->dValues : std::vector<double>(it->nValues.begin(), it->nValues.end());
        for (double v : values) {
            EXPECT_GE(v, it->Range.min) << it->Desc;
            EXPECT_LE(v, it->Range.max) << it->Desc;
        }
    }
    // Widths, speeds, accelerations and the filament diameter have no
    // meaning at 0 or below.
    for (const ParamItem* it : all) {
        const std::string& d = it->Desc;
        // Items are picked by parts of their description, so a new setting with "Speed" in its
        // name falls under this rule without being listed.
        const bool physical = d.find("Width") != std::string::npos || d.find("Speed") != std::string::npos ||
                              d.find("Acc") != std::string::npos || d == "Mat Dia";
        // A matching name is not enough: "Print Speed" is a choice between texts and is passed
        // over.
        if (!physical || (it->Type != ParamType::Int && it->Type != ParamType::Double)) continue;
        // As the loop above holds every value at or over its minimum, a minimum above 0 makes all
        // of these values positive.
        EXPECT_GT(it->Range.min, 0) << d;
    }
    // The job raft prints at most four raft layers.
    EXPECT_EQ(Item("Raft Layer")->Range.max, 4);
}
