// A FIFO named like a print task, a path file, G-code to merge or a
// settings file: every reader refuses it without opening it (opening it
// would wait for a writer, for ever when there is none).
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fifoguard.h"
#include "pipeline/dpu.h"
#include "settings/paramtree.h"
#include "testconf.h"

namespace {

// The process id keeps test runs going on at the same time from using each other's files.
std::string Scratch(const char* name)
{
    return "/tmp/orv_kinds_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(InputKinds, TaskPathMergeAndSettingsReadersRefuseAFifo)
{
    // A regular G-code file to go first in the merge, so that the FIFO beside it is the only
    // irregular input there.
    const std::string gcode = Scratch("a.gcode");
    {
        FILE* f = std::fopen(gcode.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(";LAYER:0\nG1 X1 Y1\n", f);
        std::fclose(f);
    }
    const std::string out = Scratch("merged.out");
    // Wraps each reader behind one signature, so the loop below can put them all through the same
    // checks.
    struct Case {
        const char* name;
        const char* file;
        std::function<int(const std::string&)> read;  // negative: refused
    } cases[] = {
        {"task file", "t.tsk",
         [](const std::string& p) {
             // Every reader gets a fresh DPU, so no state carries over from one case to the next.
             DPU dpu;
             CLayers layers;
             ParamTree tree(orvtest::DefaultConf());
             return dpu.LoadTasktoLayerModel(p, &layers, tree, false);
         }},
        {"path file", "p.path",
         [](const std::string& p) {
             DPU dpu;
             CLayers layers;
             return dpu.LoadPathtoLayerModel(p, layers);
         }},
        {"G-code to merge", "m.gcode",
         [&](const std::string& p) { return DPU::MergeGCodeFiles({gcode, p}, out); }},
        {"task to merge", "m.tsk", [&](const std::string& p) { return DPU::MergeTask({p, p}, {0, 0}, out); }},
        {"settings file", "c.conf",
         [](const std::string& p) {
             ParamTree tree;
             std::string why;
             const int r = tree.ParseFile(p, &why);
             // The reason is checked too, since a negative result alone could come from some other
             // failure, such as a parse error.
             EXPECT_EQ(why, "It is not a file.");
             return r;
         }},
    };
    for (const Case& c : cases) {
        // The guard lives for one pass of the loop, and the file name carries the extension of the
        // kind under test.
        orvtest::FifoGuard fifo(Scratch(c.file));
        ASSERT_TRUE(fifo.ok());
        EXPECT_LT(c.read(fifo.path()), 0) << c.name;
        // Asked after the read, and needed beside the result: a reader could open the FIFO and
        // still return a negative code.
        EXPECT_FALSE(fifo.Opened()) << c.name << ": the reader opened the FIFO and waited for a writer";
    }
    // access fails when the path does not exist, so neither merge may leave an output behind.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "no merged file from refused inputs";
    unlink(gcode.c_str());
    unlink(out.c_str());
}
