// Hand-edited configurations sliced from end to end: every hostile value
// either refuses the build with a line naming the setting, or gives G-code
// whose every E and F is a finite number and every F positive.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/task/TaskGen.h"
#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramcheck.h"
#include "settings/paramtree.h"
#include "testconf.h"
#include "testmesh.h"

namespace {

// Replaces every value of the item's number list with text, as an edited
// file would hold it ("nan", "abc", "" or a number).
ParamTree WithRawValue(const ParamTree& base, const std::string& name, const std::string& text)
{
    // Works on the tree's written JSON and parses the edited text back, so the bad value goes
    // through the parser instead of being set in memory.
    std::string json;
    EXPECT_EQ(base.WriteToText(json), 0);
    // The quotes around the name make the match exact: "Profile Width" does not stop at "Inner
    // Profile Width".
    const size_t desc = json.find("\"Desc\": \"" + name + "\"");
    EXPECT_NE(desc, std::string::npos) << name;
    size_t list = json.find("\"float\": [", desc);
    const size_t ints = json.find("\"integer\": [", desc);
    // An item may keep its numbers under either key, so the nearer one after the name is taken. A
    // key that is absent gives npos, which loses the comparison.
    if (ints < list) list = ints;
    const size_t next = json.find("\"Desc\"", desc + 1);
    // A list found past the next "Desc" would belong to another item, and the edit would change
    // the wrong setting.
    EXPECT_LT(list, next) << name << " holds no number list";
    const size_t end = json.find(']', list);
    std::string values = json.substr(list, end - list);
    std::string out;
    // Starts behind the bracket, so the quotes around the key itself are not taken for a value.
    size_t i = values.find('[') + 1;
    out = values.substr(0, i);
    bool first = true;
    // Swaps each quoted value for the text and keeps their number: a list of "45", "135" with text
    // nan becomes "nan", "nan". The closing bracket lies outside the replaced range and stays in
    // place.
    for (size_t q = values.find('"', i); q != std::string::npos; q = values.find('"', i)) {
        const size_t q2 = values.find('"', q + 1);
        out += (first ? "\n" : ",\n") + std::string("\"") + text + "\"";
        first = false;
        i = q2 + 1;
    }
    out += "\n";
    json.replace(list, end - list, out);
    ParamTree t;
    EXPECT_GT(t.ParseText(json), 0);
    return t;
}

// What one run through the engine left behind. The path stays empty when a stage before saving
// failed.
struct Outcome {
    int code = 0;          // first failing stage's code, 0 when G-code was written
    std::string output;    // everything the engine printed
    std::string gcode;     // path of the written file
};

// The slice driver's road: place, layer heights, build, plan, task, save.
Outcome SliceCone(ParamTree conf, const std::string& tag)
{
    // Nothing returns early between here and the end, so the capture started below is always
    // closed again and the output of a failed stage reaches the caller.
    Outcome o;
    testing::internal::CaptureStdout();
    CMesh mesh = orvtest::TipDownCone();
    const int checked = CheckSettings(conf);
    const _BoundBox3 plat = MachineBuildSize(conf);
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Elements 12 and 13 of the matrix are the x and y shift; they move the cone to the middle of
    // the platform and leave its z alone.
    t[12] = (plat.min.x + plat.max.x) / 2;
    t[13] = (plat.min.y + plat.max.y) / 2;
    mesh.Transform(t);
    DPU dpu;
    // Each later stage runs only while the code is 0, so the first failure is the one returned.
    o.code = checked;
    if (o.code == 0) o.code = dpu.SliceInit(&mesh, conf, {});
    if (o.code == 0) o.code = dpu.BuildModelPath(ALGVER_3, BS_End, 0);
    // Declared outside the block because the DPU keeps a pointer to it, which must stay valid
    // while the task is generated and saved.
    CLayers paths;
    if (o.code == 0) {
        paths = dpu.LayerSet(LMN_ScanPath);
        dpu.m_PathLayers = &paths;
        o.code = dpu.PlanScanPath();
    }
    if (o.code == 0) o.code = dpu.GenTaskByPlanedLayers(true, "cone", "test");
    if (o.code == 0) {
        // The process id and the tag keep parallel runs and the cases of one run from sharing a
        // file. The path is set before saving, so the caller can also remove what a failed save
        // left.
        o.gcode = ::testing::TempDir() + "hostile_" + std::to_string(::getpid()) + "_" + tag + ".gcode";
        o.code = dpu.SaveTask(o.gcode.c_str(), GetIntParam(conf, "GCode Style", 0));
    }
    o.output = testing::internal::GetCapturedStdout();
    return o;
}

// Every E and F word of the program's move lines: finite, F above 0.
void ExpectSaneMoves(const std::string& path, const std::string& what)
{
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << what;
    std::string line;
    size_t moves = 0, bad = 0;
    std::string firstBad;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != 'G') continue;
        ++moves;
        for (size_t i = 1; i < line.size(); ++i) {
            // The rest of the line is a comment, where an E or F is no parameter.
            if (line[i] == ';') break;
            // Only a letter right after a space starts a word; starting at index 1 keeps the look
            // back inside the line.
            if (line[i - 1] != ' ' || (line[i] != 'E' && line[i] != 'F')) continue;
            char* end = nullptr;
            const double v = std::strtod(line.c_str() + i + 1, &end);
            // The end pointer catches a letter with no number behind it, and the finite check is
            // needed because strtod reads "nan" and "inf" as valid. So "E-2" passes, while "F0"
            // and "Enan" fail.
            const bool ok = end != line.c_str() + i + 1 && std::isfinite(v) && (line[i] == 'E' || v > 0);
            if (!ok && bad++ == 0) firstBad = line;
        }
    }
    // Without a least number of moves, an empty program would pass with no bad words.
    EXPECT_GT(moves, 10u) << what;
    EXPECT_EQ(bad, 0u) << what << ": " << firstBad;
}

// One row of the table. The order of the values matters, as the messages are searched for the
// first setting only.
struct Hostile {
    std::vector<std::pair<std::string, std::string>> values;   // setting, text in the file
    bool refused;   // expected: refused naming the first setting, else G-code
};

}  // namespace

TEST(HostileConfiguration, EachIsRefusedNamingTheSettingOrGivesSaneGCode)
{
    const ParamTree& base = orvtest::DefaultConf();
    ASSERT_FALSE(base.m_Root.empty());
    // The rows follow one rule: text that gives no finite number ("", "abc", "nan", "inf") is
    // reported and the slice goes on, while a finite number out of range, such as 1e308, refuses
    // the build.
    const std::vector<Hostile> cases = {
        {{{"Fill Hatch Angle", ""}}, false},
        {{{"Fill Hatch Angle", "nan"}}, false},
        {{{"Fill Hatch Angle", "abc"}}, false},
        {{{"Fill Hatch Angle", "-3e9"}}, true},
        {{{"Support Hatch Angle", "nan"}}, false},
        {{{"Profile Width", "nan"}}, false},
        {{{"Inner Profile Width", "inf"}}, false},
        {{{"Infill Width", "1e308"}}, true},
        {{{"Profile Width", "1e9"}}, true},
        {{{"Profile Width", "0"}}, true},
        {{{"Top Width", "-0.4"}}, true},
        {{{"Raft Layer", "1000000"}}, true},
        {{{"Raft Layer", "5"}}, true},
        {{{"First Layer Brim", "100000"}}, true},
        {{{"Mat Dia", "0"}}, true},
        {{{"Profile Speed", "0"}}, true},
        {{{"Infill Speed", "-30"}}, true},
        {{{"Jump Speed", "nan"}}, false},
        {{{"Profile PrintAcc", "0"}}, true},
        {{{"Min Layer Time", "1e308"}, {"Slowest Speed", "0"}}, true},
        {{{"GCode Style", "abc"}}, false},
        {{{"GCode Style", "7"}}, true},
        {{{"Raft Enable", "abc"}}, false},
        {{{"Infill Density", ""}}, false},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Hostile& h = cases[k];
        std::string what;
        // Each case starts from the defaults again; within a case the edits add up, so a row with
        // two settings has both in force.
        ParamTree conf = base;
        for (const auto& v : h.values) {
            conf = WithRawValue(conf, v.first, v.second);
            what += "\"" + v.first + "\" = \"" + v.second + "\" ";
        }
        SCOPED_TRACE(what);
        const Outcome o = SliceCone(conf, std::to_string(k));
        if (h.refused) {
            EXPECT_EQ(o.code, SETTINGS_ERR_RANGE) << o.output;
            EXPECT_NE(o.output.find("\"" + h.values.front().first + "\" is "), std::string::npos) << o.output;
        } else {
            ASSERT_EQ(o.code, 0) << o.output;
            // Success alone is not enough: the replaced value must also have been reported.
            EXPECT_NE(o.output.find("\"" + h.values.front().first + "\" is not a number"), std::string::npos)
                << o.output;
            ExpectSaneMoves(o.gcode, what);
        }
        if (!o.gcode.empty()) std::remove(o.gcode.c_str());
    }
}

TEST(HostileConfiguration, AMissingSectionRunsOnDefaultsReportingEachNameOnce)
{
    ParamTree conf = orvtest::DefaultConf();
    // Erasing exactly one entry shows that the section was there to begin with.
    ASSERT_EQ(conf.m_Root.erase(1), 1u);
    const Outcome o = SliceCone(conf, "nosection");
    ASSERT_EQ(o.code, 0) << o.output.substr(0, 4000);
    EXPECT_NE(o.output.find("has no section 1"), std::string::npos);
    // Each missing name is reported once per kind of notice, not once per
    // layer or path.
    size_t lines = 0;
    std::set<std::string> seen;
    size_t pos = 0;
    while ((pos = o.output.find("Can't find", pos)) != std::string::npos) {
        const size_t eol = o.output.find('\n', pos);
        const size_t bol = o.output.rfind('\n', pos);
        // Cuts out the whole line around the match, from the start of the output if no newline
        // comes before it. Comparing whole lines lets one name appear in two differently worded
        // notices.
        const std::string line = o.output.substr(bol == std::string::npos ? 0 : bol + 1,
                                                 eol - (bol == std::string::npos ? 0 : bol + 1));
        EXPECT_TRUE(seen.insert(line).second) << "repeated: " << line;
        ++lines;
        // Going on from the line's end counts a line once even if it holds the phrase twice; with
        // no newline left, the next search finds nothing and the loop ends.
        pos = eol;
    }
    // At least one notice must appear, or the check for repeats would have compared nothing.
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, 400u);
    ExpectSaneMoves(o.gcode, "no section 1");
    std::remove(o.gcode.c_str());
}
