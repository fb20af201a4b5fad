// Merging task files and G-code files.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../toolpath/task/task_fixture.h"
#include "toolpath/gcode/PrintJob.h"
#include "toolpath/PrintTask.h"
#include "pipeline/dpu.h"

using namespace tasktest;

namespace {

// The probe opens the file for reading, so a path that cannot be opened counts as absent. The
// stream is closed before the return, and afterwards only the pointer's null test is used.
bool Exists(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The string is built from the byte range rather than from a C string, so zero bytes in the file
// stay in the result instead of ending it early.
std::string ReadText(const std::string& path)
{
    const std::vector<unsigned char> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

void WriteText(const std::string& path, const std::string& s)
{
    WriteBytes(path, std::vector<unsigned char>(s.begin(), s.end()));
}

// A failed save is reported with EXPECT, because ASSERT can only be used in functions that return
// void. The test then goes on with the path.
std::string SaveTask(CPrintTask& t, const std::string& name)
{
    const std::string path = TempPath(name);
    EXPECT_EQ(t.SaveTaskFile(path.c_str(), 105), 1);
    return path;
}

std::vector<float> Heights(const CScanModel& m)
{
    std::vector<float> h;
    for (const CScanLayer* l : m.m_LayerList) h.push_back(l->m_dHeight);
    return h;
}

}  // namespace

TEST(MergeTaskFiles, LayersByHeightJoinedFirstLayerVersion104)
{
    CPrintTask a, b;
    FillTask(a);
    FillTask(b);
    // b gets start codes, end codes, a printer list and a size of its own, so the checks below can
    // tell which input a merged value came from.
    b.m_ScanModel.m_StartCodes = {"G28 X", "M109 S230"};
    b.m_ScanModel.m_EndCodes = {"M104 S0", "M140 S0"};
    b.m_TaskInfo.PrinterModels = {20000, 10111};
    b.m_TaskInfo.dSizeX[1] = 500.0f;
    const std::string pa = SaveTask(a, "a.tsk"), pb = SaveTask(b, "b.tsk");
    const std::string out = TempPath("merged.tsk");
    // The second list gives one height offset per input, in the same order as the paths: a stays
    // where it is and b goes up by 0.1.
    ASSERT_EQ(DPU::MergeTask({pa, pb}, {0.0, 0.1}, out), 0);
    EXPECT_FALSE(Exists(out + ".part"));

    CPrintTask m;
    ASSERT_EQ(m.ReadTaskFile(out.c_str(), 0, nullptr, nullptr), 1);
    EXPECT_EQ(m.m_TaskInfo.nVersion, 104);
    // b's layers are raised by 0.1; b's first layer (index 1) joins a's
    // first one; everything is lowered so the first layer is at 0.
    const std::vector<float> h = Heights(m.m_ScanModel);
    // Relative to its first layer, a gives 0, 0.2 and 0.4, and the raised b gives 0.1, 0.3 and
    // 0.5. The layer at 0.1 disappears because its paths move into a's first layer, which leaves
    // five heights instead of six.
    const std::vector<float> want = {0.0f, 0.2f, 0.3f, 0.4f, 0.5f};
    ASSERT_EQ(h.size(), want.size());
    for (size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(h[i], want[i], 1e-5) << i;
    // Two paths from a and two from b show that the joined layer lost nothing.
    EXPECT_EQ(m.m_ScanModel.m_LayerList.front()->m_PathList.size(), 4u);
    EXPECT_EQ(m.m_ScanModel.m_LayerList.front()->m_nLayerFlag >> 16, 1);
    EXPECT_EQ(m.m_AuxiModel.m_LayerList.size(), 1u);

    // The header still says 3 although the merged list holds five layers, so this field must not
    // be used as the length of the list.
    EXPECT_EQ(m.m_TaskInfo.nLayerNum, 3);
    EXPECT_FLOAT_EQ(m.m_TaskInfo.dPrintTime, 642.0f);
    ASSERT_EQ(m.m_TaskInfo.MatUsage.size(), 3u);
    EXPECT_FLOAT_EQ(m.m_TaskInfo.MatUsage[2], 6.0f);
    EXPECT_EQ(m.m_TaskInfo.PrinterModels, a.m_TaskInfo.PrinterModels);
    // The merged file heats and homes like its first part.
    EXPECT_EQ(m.m_ScanModel.m_StartCodes, a.m_ScanModel.m_StartCodes);
    EXPECT_EQ(m.m_ScanModel.m_EndCodes, a.m_ScanModel.m_EndCodes);
}

TEST(MergeTaskFiles, NoRaftKeepsFirstLayersApart)
{
    CPrintTask a, b;
    FillTask(a);
    FillTask(b);
    // The bit has to be set on both tasks. When only one has it the merge is refused with -1024,
    // as the table in RefusedMergesWriteNothing shows.
    a.m_TaskInfo.nPrintMode |= PRINTMODE_NO_RAFT;
    b.m_TaskInfo.nPrintMode |= PRINTMODE_NO_RAFT;
    const std::string pa = SaveTask(a, "nr_a.tsk"), pb = SaveTask(b, "nr_b.tsk");
    const std::string out = TempPath("nr_merged.tsk");
    ASSERT_EQ(DPU::MergeTask({pa, pb}, {0.0, 0.0}, out), 0);
    CPrintTask m;
    ASSERT_EQ(m.ReadTaskFile(out.c_str(), 0, nullptr, nullptr), 1);
    // Three layers from each task, none joined. With the raft the two first layers would have
    // become one.
    EXPECT_EQ(m.m_ScanModel.m_LayerList.size(), 6u);
    // Equal heights: a's layer before b's.
    auto it = m.m_ScanModel.m_LayerList.begin();
    // Two paths are what one task's first layer holds; a joined layer would show four here.
    EXPECT_EQ((*it)->m_PathList.size(), 2u);
    EXPECT_EQ((*it)->m_dHeight, 0.0f);
    EXPECT_EQ((*std::next(it))->m_dHeight, 0.0f);
}

TEST(MergeTaskFiles, RefusedMergesWriteNothing)
{
    // Each row changes one field of b's header only, so the returned code can be traced to that
    // field. Rows with code 0 are near misses that must still merge: a nozzle of 0.4005 is close
    // enough, and the thickness and the second material count only when twoMat is set.
    const struct {
        const char* what;
        std::function<void(TaskJobInfo&)> edit;
        bool twoMat;
        int code;
    } cases[] = {
        {"nozzle 0.6", [](TaskJobInfo& i) { i.dNozzleDia = 0.6f; }, false, -1021},
        {"nozzle within 0.001", [](TaskJobInfo& i) { i.dNozzleDia = 0.4005f; }, false, 0},
        {"raft bit", [](TaskJobInfo& i) { i.nPrintMode |= PRINTMODE_NO_RAFT; }, false, -1024},
        {"two-material bit", [](TaskJobInfo& i) { i.nPrintMode |= PRINTMODE_TWO_MATERIAL; }, false, -1012},
        {"thickness, two materials", [](TaskJobInfo& i) { i.dLayerThick = 0.3f; }, true, -1013},
        {"thickness, one material", [](TaskJobInfo& i) { i.dLayerThick = 0.3f; }, false, 0},
        {"no common printer", [](TaskJobInfo& i) { i.PrinterModels = {10200}; }, false, -1003},
        {"no printer list", [](TaskJobInfo& i) { i.PrinterModels.clear(); }, false, -1003},
        {"first material", [](TaskJobInfo& i) { i.Mats[0].nMatID = 99; }, false, -1001},
        {"second material, two materials", [](TaskJobInfo& i) { i.Mats[1].nMatID = 99; }, true, -1011},
        {"second material, one material", [](TaskJobInfo& i) { i.Mats[1].nMatID = 99; }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPrintTask a, b;
        FillTask(a);
        FillTask(b);
        // The bit goes to both tasks, because a difference in the bit itself is refused with -1012
        // and would hide the code the row is after.
        if (c.twoMat) {
            a.m_TaskInfo.nPrintMode |= PRINTMODE_TWO_MATERIAL;
            b.m_TaskInfo.nPrintMode |= PRINTMODE_TWO_MATERIAL;
        }
        c.edit(b.m_TaskInfo);
        const std::string pa = SaveTask(a, "r_a.tsk"), pb = SaveTask(b, "r_b.tsk");
        const std::string out = TempPath("refused.tsk");
        // The rows share one target path, and a row that merges leaves its file behind. Without
        // this removal the next refused row would find that file and fail the existence check.
        std::remove(out.c_str());
        EXPECT_EQ(DPU::MergeTask({pa, pb}, {0.0, 0.0}, out), c.code);
        // One check serves both outcomes: the target must exist exactly when the expected code is
        // 0.
        EXPECT_EQ(Exists(out), c.code == 0);
    }

    CPrintTask a;
    FillTask(a);
    const std::string pa = SaveTask(a, "ok.tsk");
    testing::internal::CaptureStdout();
    EXPECT_EQ(DPU::MergeTask({pa, TempPath("none.tsk")}, {0.0, 0.0}, TempPath("x.tsk")), -1006);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Exists(TempPath("x.tsk")));
    // Both inputs are readable here, so -1008 comes from the target, whose directory does not
    // exist.
    EXPECT_EQ(DPU::MergeTask({pa, pa}, {0.0, 0.0}, TempPath("no_dir/x.tsk")), -1008);
}

// The job's layer merge orders layers as inserting them one by one does.
TEST(MergeTaskFiles, LayerOrderMatchesOneByOneInsertion)
{
    // The seed is fixed, so each run builds the same layer lists and a failure can be repeated.
    // The unsigned multiplication wraps modulo 2^32, which is well defined.
    uint32_t seed = 99;
    auto rnd = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 20; ++round) {
        CPrintTask t[3];
        for (CPrintTask& task : t) {
            FillTask(task);
            task.m_ScanModel.ReleaseLayer();
            // With the bit on all three tasks the first layers stay separate, so the merged list
            // has as many layers as the three source lists together.
            task.m_TaskInfo.nPrintMode |= PRINTMODE_NO_RAFT;
            float z = 0.0f;
            const int n = 1 + int(rnd() % 40);
            for (int i = 0; i < n; ++i) {
                // The step is 0, 0.1 or 0.2, so heights never fall within a task. Steps of 0 give
                // ties inside a task as well as between tasks, and ties are where two merge
                // methods could disagree.
                z += 0.1f * float(rnd() % 3);  // repeated heights included
                task.m_ScanModel.m_LayerList.push_back(MakeLayer(i + 1, z, 0, 1, 2));
            }
        }
        CPrintJob job;
        for (CPrintTask& task : t) job.AddTaskandUpdateJobinfo(&task);
        CPrintTask merged;
        ASSERT_EQ(job.MergeTask(merged), 0);

        CScanModel ref;
        for (CPrintTask& task : t)
            for (CScanLayer* l : task.m_ScanModel.m_LayerList) {
                // The reference receives copies, which leaves the source lists in place for the
                // job and for the comparison below.
                auto* c = new CScanLayer;
                c->Copy(l);
                // The list size before the insertion serves as a running number over all tasks. If
                // the first task has 3 layers, the second task's first layer gets 3. It is written
                // after Copy so that the copy cannot replace it.
                c->m_nWorkFlag = uint32_t(ref.m_LayerList.size());
                InsertToScanModelAccordHeight(&ref, c);
            }
        // Identify the layers by their source position.
        std::vector<const CScanLayer*> src;
        // The loops run in the same order as those that numbered the copies, so src[3] is the
        // layer that was given number 3.
        for (CPrintTask& task : t)
            for (CScanLayer* l : task.m_ScanModel.m_LayerList) src.push_back(l);
        // Equal sizes are required before the walk, since the iterator a advances once per
        // reference layer and would otherwise run past the end.
        ASSERT_EQ(merged.m_ScanModel.m_LayerList.size(), ref.m_LayerList.size());
        auto a = merged.m_ScanModel.m_LayerList.begin();
        for (const CScanLayer* r : ref.m_LayerList) {
            const CScanLayer* s = src[r->m_nWorkFlag];
            // Heights are compared exactly because this merge does not shift layers. Tied layers
            // have the same height, so the layer flag and the first point are compared too.
            EXPECT_EQ((*a)->m_dHeight, s->m_dHeight);
            EXPECT_EQ((*a)->m_nLayerFlag, s->m_nLayerFlag);
            EXPECT_EQ((*a)->m_PathList.front()->m_vecList[0].x, s->m_PathList.front()->m_vecList[0].x);
            ++a;
        }
    }
}

namespace {

// The text has a head, a start section, two layers, an end section and a tail. The trailing letter
// on the commands shows in the merged text which input a line came from.
const char* const kGCodeA =
    ";FLAVOR\n"
    "; head A\n"
    "; EXECUTABLE_BLOCK_START\n"
    "EXCLUDE_OBJECT_DEFINE NAME=a\n"
    "M104 S200\n"
    ";LAYER_CHANGE\n"
    ";Z:0.2\n"
    "G1 X1 A\n"
    ";LAYER_CHANGE\n"
    ";Z:0.40\n"
    "G1 X2 A\n"
    "; PRINT_END_FLAG\n"
    "M84 A\n"
    "; EXECUTABLE_BLOCK_END\n"
    "; tail A\n";

// The first layer is at 0.4, the same height as A's 0.40 but spelled differently, so the two must
// be matched by value and not by text.
const char* const kGCodeB =
    "; head B\n"
    "; EXECUTABLE_BLOCK_START\n"
    "M104 S210 B\n"
    ";LAYER_CHANGE\n"
    ";Z:0.4\n"
    "G1 X1 B\n"
    ";LAYER_CHANGE\n"
    ";Z:0.53\n"
    "G1 X2 B\n"
    "; PRINT_END_FLAG\n"
    "M84 B\n"
    "; EXECUTABLE_BLOCK_END\n"
    "; tail B";  // no final line feed

}  // namespace

TEST(MergeGCode, LayersByHeightOneEndSectionAndTails)
{
    const std::string pa = TempPath("a.gcode"), pb = TempPath("b.gcode"), out = TempPath("m.gcode");
    WriteText(pa, kGCodeA);
    WriteText(pb, kGCodeB);
    ASSERT_EQ(DPU::MergeGCodeFiles({pa, pb}, out), 0);
    // Head, start section and end section come from the first input alone, so M104 S210 B and M84
    // B are missing. The first layer mark of a file goes with its start section: A's stands before
    // the first merged mark, and B's is dropped, so B's layer at 0.4 begins with its height line.
    // Both tails follow, each under its file number and path, and B's gains the line feed it
    // lacked.
    const std::string want = std::string(
        ";FLAVOR\n"
        "; head A\n"
        "; EXECUTABLE_BLOCK_START\n"
        "EXCLUDE_OBJECT_DEFINE NAME=a\n"
        "M104 S200\n"
        ";LAYER_CHANGE\n"
        ";MERGED_LAYER_CHANGE\n"
        ";MERGED_Z:0.20\n"
        ";Z:0.2\n"
        "G1 X1 A\n"
        ";MERGED_LAYER_CHANGE\n"
        ";MERGED_Z:0.40\n"
        ";LAYER_CHANGE\n"
        ";Z:0.40\n"
        "G1 X2 A\n"
        ";Z:0.4\n"
        "G1 X1 B\n"
        ";MERGED_LAYER_CHANGE\n"
        ";MERGED_Z:0.53\n"  // rounded to the nearest hundredth
        ";LAYER_CHANGE\n"
        ";Z:0.53\n"
        "G1 X2 B\n"
        "; KEEP ONE PRINT_END\n"
        "; PRINT_END_FLAG\n"
        "M84 A\n"
        "; EXECUTABLE_BLOCK_END\n"
        "\n; file:0\n; ") + pa + "\n"
        "; tail A\n"
        "; model: " + pa + "\n; file end\n"
        "\n; file:1\n; " + pb + "\n"
        "; tail B\n"
        "; model: " + pb + "\n; file end\n";
    EXPECT_EQ(ReadText(out), want);
    EXPECT_FALSE(Exists(out + ".part"));
}

TEST(MergeGCode, EveryLayerOfEveryInputIsWritten)
{
    // Two layers each at different heights: four sections; a layer without
    // a height line goes under the height before it.
    const std::string a = "; EXECUTABLE_BLOCK_START\n;LAYER_CHANGE\n;Z:0.2\nA1\n;LAYER_CHANGE\nA2\n"
                          "; EXECUTABLE_BLOCK_END\n";
    const std::string b = "; EXECUTABLE_BLOCK_START\n;LAYER_CHANGE\n;Z:0.3\nB1\n;LAYER_CHANGE\n;Z:0.5\nB2\n"
                          "; EXECUTABLE_BLOCK_END\n";
    const std::string pa = TempPath("la.gcode"), pb = TempPath("lb.gcode"), out = TempPath("lm.gcode");
    WriteText(pa, a);
    WriteText(pb, b);
    ASSERT_EQ(DPU::MergeGCodeFiles({pa, pb}, out), 0);
    const std::string text = ReadText(out);
    // A2 has no height line and stays in the 0.20 section with its own layer mark. B1 loses its
    // mark because it is B's first layer. With no print end flag in the inputs, the end section
    // begins at the block end line.
    const std::string body =
        ";LAYER_CHANGE\n"
        ";MERGED_LAYER_CHANGE\n;MERGED_Z:0.20\n;Z:0.2\nA1\n;LAYER_CHANGE\nA2\n"
        ";MERGED_LAYER_CHANGE\n;MERGED_Z:0.30\n;Z:0.3\nB1\n"
        ";MERGED_LAYER_CHANGE\n;MERGED_Z:0.50\n;LAYER_CHANGE\n;Z:0.5\nB2\n"
        "; KEEP ONE PRINT_END\n; EXECUTABLE_BLOCK_END\n";
    EXPECT_NE(text.find(body), std::string::npos) << text;
}

TEST(MergeGCode, FailureCodesLeaveTargetAlone)
{
    const std::string pa = TempPath("fa.gcode"), out = TempPath("keep.gcode");
    WriteText(pa, kGCodeA);
    // The target starts with known text, so the check after the two failures shows that neither
    // emptied nor replaced it.
    WriteText(out, "old");
    EXPECT_EQ(DPU::MergeGCodeFiles({pa}, out), -99);
    EXPECT_EQ(DPU::MergeGCodeFiles({pa, TempPath("none.gcode")}, out), -3511);
    EXPECT_EQ(ReadText(out), "old");
    EXPECT_EQ(DPU::MergeGCodeFiles({pa, pa}, TempPath("no_dir/m.gcode")), -3501);
    // Merging into one of its own inputs reads the whole input first.
    ASSERT_EQ(DPU::MergeGCodeFiles({pa, pa}, pa), 0);
    EXPECT_NE(ReadText(pa).find("; tail A\n; model: "), std::string::npos);
}

TEST(MergeGCode, DamagedInputsMergeWithoutFault)
{
    // The added lines hold one very long line and three awkward heights: 1e400, which is beyond
    // the range of a double, a negative number and one that is not a number.
    const std::string base = std::string(kGCodeA) + std::string(2000, 'x') + "\n;Z:1e400\n;Z:-7\n;Z:nan\n";
    const std::string pa = TempPath("za.gcode"), pb = TempPath("zb.gcode"), out = TempPath("zm.gcode");
    uint32_t seed = 7;
    auto rnd = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    auto damage = [&](std::string s) {
        // About half of the inputs are cut, at a length from 0 up to the full size, so empty files
        // occur too.
        if (rnd() % 2) s.resize(rnd() % (s.size() + 1));
        // Up to seven bytes are overwritten. The test for an empty string also keeps the remainder
        // below from dividing by zero.
        for (int f = int(rnd() % 8); f > 0 && !s.empty(); --f) {
            // Most of the choices are characters that shape lines and height marks, so the damage
            // tends to hit the structure. The zero byte is an ordinary element here, and sizeof
            // counts all eight.
            const char pick[] = {'\n', '\0', '\r', ';', 'Z', ':', '9', char(rnd())};
            s[rnd() % s.size()] = pick[rnd() % sizeof(pick)];
        }
        return s;
    };
    for (int it = 0; it < 300; ++it) {
        WriteText(pa, damage(base));
        WriteText(pb, damage(kGCodeB));
        ASSERT_EQ(DPU::MergeGCodeFiles({pa, pb}, out), 0);
        const std::string text = ReadText(out);
        // The closing line is 11 characters long. The size must be checked first, because on a
        // shorter text size() - 11 would wrap and substr would throw.
        ASSERT_GE(text.size(), 11u);
        EXPECT_EQ(text.substr(text.size() - 11), "; file end\n");
    }
}
