// Saving the engine's task: task files, G-code with summary line and
// settings block, the .tsg dialect, refusals and failed writes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "taskgen_fixture.h"

using namespace taskgentest;

namespace {

// The process ID keeps test runs that share a temp directory apart. Within one process only the
// name separates files, so each test uses its own, such as "a.gcode" or "b.tsg".
std::string TempPath(const std::string& name)
{
    return ::testing::TempDir() + "savetask_" + std::to_string(::getpid()) + "_" + name;
}

bool Exists(const std::string& p)
{
    return std::ifstream(p).good();
}

std::string ReadAll(const std::string& p)
{
    // Binary mode keeps line ends as written, so offsets and exact comparisons hold.
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// An engine holding a generated task of n layers.
void Generate(DPU& dpu, const ParamTree& t, int n, bool gcode)
{
    // Column puts one part square on each layer and no support, and FillLayers stacks them 0.2 mm
    // apart, so n = 4 gives heights 0.2 to 0.8. The tree is copied into the engine, so settings
    // must be changed in t before this call.
    SetPlanned(dpu, t, Column(t, n, false));
    ASSERT_EQ(dpu.GenTaskByPlanedLayers(gcode, "job", "user"), 0);
}

}  // namespace

TEST(SaveTask, GCodeWithSummaryAndSettingsBlock)
{
    ParamTree t = TreeWithExtruders({1});
    // The explicit length 11 keeps the NUL and the X behind it: 3 for M84, 2 for the line end, 4
    // for M107, then 1 and 1. A plain literal would stop at the NUL.
    t.SetItemStrValue("Print End Script", std::string("M84\r\nM107\0X", 11));
    DPU dpu;
    Generate(dpu, t, 4, true);
    const std::string path = TempPath("a.gcode");
    ASSERT_EQ(dpu.SaveTask(path.c_str(), 0), 0);
    const std::string text = ReadAll(path);
    ASSERT_EQ(text.compare(0, 17, ";{\"ver\":\"100\",\"mo"), 0) << text.substr(0, 80);
    EXPECT_NE(text.find("\"printer\":\"" + GetStrParam(t, "Model Name", "") + "\",\"mat\":\"PLA\""),
              std::string::npos);
    const size_t start = text.find("\n; PARAMS_BLOCK_START\n; ");
    ASSERT_NE(start, std::string::npos);
    const std::string end = "\n; PARAMS_BLOCK_END\n";
    ASSERT_GE(text.size(), end.size());
    // The end marker must be the last thing in the file, with nothing after it.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    // Searching from the start marker on keeps the G-code and summary before it from satisfying
    // the checks below.
    const std::string block = text.substr(start);
    EXPECT_NE(block.find("\n; Extruder 1: 1\n"), std::string::npos);
    EXPECT_NE(block.find("\n; Slice Thick: 0.200\n"), std::string::npos);
    // Each control character turns into one space: two for the carriage return and line feed, one
    // for the NUL. The script thus stays on a single comment line.
    EXPECT_NE(block.find("\n; Print End Script: M84  M107 X\n"), std::string::npos);
    // Placeholders in braces appear in the block as set, not replaced by temperatures.
    EXPECT_NE(block.find("\n; Print Start Script: M140 S{plat.temp} M104 S{mat.temp} G28"), std::string::npos);
    EXPECT_FALSE(Exists(path + ".part"));
    // The written job's time replaces the estimate in the summary.
    EXPECT_GT(dpu.m_LayerTaskInfo.dPrintTime, 0.0);
    std::remove(path.c_str());
}

TEST(SaveTask, SettingNamesStayOnTheirLine)
{
    ParamTree t = TreeWithExtruders({1});
    ASSERT_TRUE(t.SetItemIntValue("Print Cooling", 0));
    ParamItem* item = t.GetItem("Print Cooling");
    ASSERT_NE(item, nullptr);
    // GetItem points into the tree, so this edit changes what the block is written from. Both this
    // name and the caption below carry a line break that would otherwise start a line without the
    // comment sign.
    item->Desc = "Print\nCooling";
    const std::string path = TempPath("block.txt");
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(DPU::_SaveParamInFile(t, fp, "cap\ntion"), 0);
    // Closing flushes the buffered text, so it has to come before the file is read back.
    std::fclose(fp);
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.compare(0, 32, "\n; PARAMS_BLOCK_START\n; cap tion"), 0);
    EXPECT_NE(text.find("\n; Print Cooling: 0\n"), std::string::npos);
    std::remove(path.c_str());
}

TEST(SaveTask, BrannowPrinterWritesTsg)
{
    ParamTree t = TreeWithExtruders({1});
    ASSERT_TRUE(t.SetItemIntValue("Model ID", 10119));
    DPU dpu;
    Generate(dpu, t, 3, true);
    const std::string path = TempPath("b.tsg");
    ASSERT_EQ(dpu.SaveTask(path.c_str(), 0), 0);
    EXPECT_NE(ReadAll(path).find(";<Image>"), std::string::npos);
    std::remove(path.c_str());
}

TEST(SaveTask, TaskFileOnlyAndReadBack)
{
    ParamTree t = TreeWithExtruders({1});
    DPU dpu;
    Generate(dpu, t, 5, false);
    const std::string path = TempPath("c.tsk");
    ASSERT_EQ(dpu.SaveTask(path.c_str(), -1), 0);
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.find("PARAMS_BLOCK"), std::string::npos);
    EXPECT_EQ(text.find(";{\"ver\""), std::string::npos);
    CPrintTask back;
    ASSERT_EQ(back.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
    EXPECT_EQ(back.m_TaskInfo.nLayerNum, 5);
    // One layer number can own several scan layers, so the list is compared with the held task and
    // not with 5.
    EXPECT_EQ(back.m_ScanModel.m_LayerList.size(), dpu.m_TaskData.at(TASK_SLICE_RESULT)->m_ScanModel.m_LayerList.size());
    std::remove(path.c_str());
}

TEST(SaveTask, TransformAppliesToACopy)
{
    ParamTree t = TreeWithExtruders({1});
    DPU dpu;
    Generate(dpu, t, 2, false);
    // A reference, not a copy: reading through it after the save shows whether the engine's own
    // task moved.
    CPrintTask& held = *dpu.m_TaskData.at(TASK_SLICE_RESULT);
    const float x0 = held.m_ScanModel.m_LayerList.front()->m_PathList.front()->m_vecList.front().x;
    // Row-major 3x3 matrix with the shift in its last row: x becomes 1*x + 0*y + 7, and y stays.
    const double m[9] = {1, 0, 0, 0, 1, 0, 7, 0, 0};
    const std::string path = TempPath("d.tsk");
    ASSERT_EQ(dpu.SaveTask(path.c_str(), -1, m), 0);
    EXPECT_FLOAT_EQ(held.m_ScanModel.m_LayerList.front()->m_PathList.front()->m_vecList.front().x, x0);
    CPrintTask back;
    ASSERT_EQ(back.ReadTaskFile(path.c_str(), 0, nullptr, nullptr), 1);
    EXPECT_FLOAT_EQ(back.m_ScanModel.m_LayerList.front()->GetPathList()->front()->m_vecList.front().x, x0 + 7);
    std::remove(path.c_str());
}

TEST(SaveTask, FailuresLeaveNoFile)
{
    DPU none;
    EXPECT_EQ(none.SaveTask(TempPath("x.tsk").c_str(), -1), SAVETASK_ERR_TASKFILE);

    ParamTree t = TreeWithExtruders({1});
    DPU dpu;
    Generate(dpu, t, 3, true);
    // The directory is never created, so no file can be opened in it. The same cause gives a
    // different error code for each kind of output.
    const std::string missingDir = TempPath("no_such_dir") + "/x";
    EXPECT_EQ(dpu.SaveTask((missingDir + ".gcode").c_str(), 0), SAVETASK_ERR_GCODE);
    EXPECT_EQ(dpu.SaveTask((missingDir + ".tsk").c_str(), -1), SAVETASK_ERR_TASKFILE);
    EXPECT_EQ(dpu.SaveTask("", 0), SAVETASK_ERR_GCODE);

    // The target is a directory: the finished file cannot take its name.
    const std::string dir = TempPath("dir.gcode");
    // A file cannot be renamed onto an existing directory, so this reaches the failure after
    // writing, where the ".part" file must be removed too.
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(dpu.SaveTask(dir.c_str(), 0), SAVETASK_ERR_GCODE);
    EXPECT_FALSE(Exists(dir + ".part"));
    ::rmdir(dir.c_str());

    // Job assembly refuses a task taller than the printer: no file at all.
    ParamTree low = TreeWithExtruders({1});
    DPU tall;
    Generate(tall, low, 5, true);
    // Five layers reach 1.0 mm, above this 0.5 mm limit. It is set after Generate, which
    // overwrites the print settings and must itself succeed.
    tall.m_PrintParams.SetItemDoubleValue("Build Size Z", 0.5);
    const std::string path = TempPath("tall.gcode");
    const int rc = tall.SaveTask(path.c_str(), 0);
    EXPECT_LT(rc, 0);
    EXPECT_NE(rc, SAVETASK_ERR_GCODE);
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".part"));
}
