// Task header, print parameters, printer description and summary line made
// from settings.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "taskgen_fixture.h"

using namespace taskgentest;

namespace {

// Zeroes the five other mode settings, so that the modes expected below depend on the extruders,
// support and raft alone and not on the defaults of the tree.
ParamTree FlagTree(const std::vector<int>& extruders, int support, int raft)
{
    ParamTree t = TreeWithExtruders(extruders);
    t.SetItemIntValue("Support Enable", support);
    t.SetItemIntValue("Raft Enable", raft);
    for (const char* name : {"Support Profile", "Special Mode", "Auto Close", "Preheat", "Separate Drive 55"})
        t.SetItemIntValue(name, 0);
    return t;
}

}  // namespace

TEST(TaskHeader, PrintModeFlags)
{
    // Against the third case, the first adds 0x200020 for using both extruders. The second adds
    // 0x10001, with support and raft off and extruder 1 in place of 2.
    struct Case {
        std::vector<int> extruders;
        int support, raft;
        uint32_t mode;
    } cases[] = {
        {{1, 2}, 1, 1, 0x3001E0},
        {{1}, 0, 0, 0x1101C1},
        {{2}, 1, 1, 0x1001C0},
    };
    for (const Case& c : cases) {
        ParamTree t = FlagTree(c.extruders, c.support, c.raft);
        EXPECT_EQ(DPU::GetPrintMode(t), c.mode) << c.extruders.size() << " extruders";
    }

    // With no extruder chosen the mode is that of a single one, and the tree reads extruder 1 as
    // on after the call. The fallback of 0 makes a missing setting fail the check.
    ParamTree t = FlagTree({}, 1, 1);
    EXPECT_EQ(DPU::GetPrintMode(t), 0x1001C0u);
    EXPECT_EQ(GetIntParam(t, "Extruder 1", 0), 1);

    t = FlagTree({1}, 1, 1);
    t.SetItemIntValue("Special Mode", 2);
    // The mask leaves only the four bits from 0x1000 up, where special mode 2 shows as 2 * 0x1000
    // = 0x2000.
    EXPECT_EQ(DPU::GetPrintMode(t) & 0xF000u, 0x2000u);
}

TEST(TaskHeader, NozzleDiameterDropsTheUnit)
{
    // A number counts only with its unit: plain "0.4" gives 0, not 0.4. A unit alone, empty text
    // and letters before the unit give 0 too.
    const struct {
        const char* text;
        double dia;
    } cases[] = {{"0.6mm", 0.6}, {"0.4", 0.0}, {"1.0mm", 1.0}, {"mm", 0.0}, {"", 0.0}, {"xxmm", 0.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(NozzleDiaFromText(c.text), c.dia) << c.text;

    ParamTree t = TreeWithExtruders({1});
    // The setting holds the index of a choice, and the header gets the diameter parsed from that
    // choice's text.
    ASSERT_TRUE(t.SetItemIntValue("E1 Dia", 3));   // "0.6mm"
    TaskJobInfo info;
    ASSERT_EQ(DPU::SetTaskInfo(info, "j", "u", t), 0);
    EXPECT_FLOAT_EQ(info.dNozzleDia, 0.6f);
}

TEST(TaskHeader, HeaderFromSettings)
{
    ParamTree t = TreeWithExtruders({1});
    ASSERT_TRUE(t.SetItemIntValue("Model ID", 10110));
    // Longer than the name field: 70 characters are cut to 62, and bytes 62 and 63 must both be
    // zero so that the field still ends as a C string.
    const std::string longName(70, 'n');
    TaskJobInfo info;
    info.nVersion = 105;
    ASSERT_EQ(DPU::SetTaskInfo(info, longName.c_str(), "user", t), 0);
    EXPECT_EQ(std::string(info.JobName), std::string(62, 'n'));
    EXPECT_EQ(info.JobName[62], 0);
    EXPECT_EQ(info.JobName[63], 0);
    EXPECT_STREQ(info.UserName, "user");
    EXPECT_EQ(info.nTag, 0x123456);
    EXPECT_EQ(info.PrinterModels.size(), 10u);
    EXPECT_EQ(info.PrinterModels.front(), 10001);
    EXPECT_TRUE(info.PrinterTypes.empty());
    // Materials, usage and nozzle offsets have three entries even though one extruder is in use.
    // Usage stays zero here, as only generating a task fills it.
    ASSERT_EQ(info.Mats.size(), 3u);
    EXPECT_EQ(info.MatUsage, std::vector<float>(3, 0.0f));
    EXPECT_EQ(info.NozzleOffset.size(), 3u);
    EXPECT_STREQ(info.Mats[0].Name, "PLA");
    EXPECT_EQ(info.Mats[0].nColor, 0xFFFFFF);
    EXPECT_FLOAT_EQ(info.Mats[0].dFactor, 1.0f);

    // The printer description is made separately from the same tree, so its machine type and
    // material ID must agree with the header's.
    tag_QMPrint pr;
    ASSERT_EQ(SimulatePrintInfo(pr, t), 0);
    EXPECT_EQ(pr.nMachineType, 10001);
    EXPECT_STREQ(pr.ModelID, "520000");
    EXPECT_EQ(pr.nNozzleNum, 1);
    EXPECT_EQ(pr.nMat1ID, info.Mats[0].nMatID);
    EXPECT_DOUBLE_EQ(pr.dMat1Amount, 1000.0);
    EXPECT_DOUBLE_EQ(pr.dAxisScale[3], 100.0);
    EXPECT_EQ(pr.nTimerFreq, 20000000);
    ASSERT_EQ(pr.ZGrid.Matrix.size(), 3u);
    EXPECT_EQ(pr.ZGrid.nReserved2, 4);
    EXPECT_DOUBLE_EQ(pr.dHeightLimit, pr.dBuildHeight);
}

TEST(TaskHeader, SingleExtruderCopiesItsMaterialAndOffset)
{
    ParamTree t = TreeWithExtruders({2});
    // Only extruder 2 is in use, so its material and offset must fill all three records, whichever
    // index is read later.
    ASSERT_TRUE(t.SetItemIntValue("E2 Mat", 1));   // "ABS"
    ASSERT_TRUE(t.SetItemDoubleValue("E2 Offset X", 12.5));
    TaskJobInfo info;
    ASSERT_EQ(DPU::SetTaskInfo(info, "j", "u", t), 0);
    for (const TaskMaterial& m : info.Mats) EXPECT_STREQ(m.Name, "ABS");
    for (const CScanVector& o : info.NozzleOffset) EXPECT_FLOAT_EQ(o.x, 12.5f);
}

TEST(TaskHeader, PrintParameters)
{
    ParamTree t = TreeWithExtruders({1});
    t.SetItemDoubleValue("Raft Width", 1);
    t.SetItemDoubleValue("Raft Thick", 0.25);
    t.SetItemDoubleValue("Raft Base Extrude", 2);
    t.SetItemDoubleValue("Raft Extrude", 1);
    t.SetItemDoubleValue("Raft Base Speed", 15);
    t.SetItemDoubleValue("Raft Speed", 30);
    t.SetItemDoubleValue("Mat Dia", 1.75);
    TaskJobInfo info;
    ASSERT_EQ(DPU::SetTaskInfo(info, "j", "u", t), 0);
    PrintTaskParam p;
    ASSERT_EQ(DPU::SetTaskPrintParam(p, info, t), 0);
    // The first layer extrudes twice as much as the upper two, like the base and normal settings
    // of 2 and 1; the second lies between at 1.3 times 2.5. Its speed is the mean of both
    // settings, (15 + 30) / 2 = 22.5.
    const float extrude[4] = {5.0f, 3.25f, 2.5f, 2.5f};
    const float speed[4] = {15.0f, 22.5f, 30.0f, 30.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(p.dRaftExtrude[i], extrude[i], 1e-5) << i;
        EXPECT_FLOAT_EQ(p.dRaftSpeed[i], speed[i]) << i;
    }
    EXPECT_NEAR(p.dFeedFactor, 9.437, 1e-3);
    EXPECT_FLOAT_EQ(p.dEAcc, 10000.0f);
    EXPECT_FLOAT_EQ(p.dXYSpeed, p.dZSpeed);
    EXPECT_FLOAT_EQ(p.dModelBaseZ, 0.0f);   // left for generation

    // The step lies at 0.2 exactly: that thickness still gives the lower two layers a spacing of
    // 8, while 0.19 gives 4. The upper two keep 2 throughout.
    const struct {
        double thick;
        int space[4];
    } spacing[] = {{0.2, {8, 8, 2, 2}}, {0.19, {4, 4, 2, 2}}, {0.3, {8, 8, 2, 2}}};
    for (const auto& c : spacing) {
        t.SetItemDoubleValue("Raft Thick", c.thick);
        PrintTaskParam q;
        ASSERT_EQ(DPU::SetTaskPrintParam(q, info, t), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q.nRaftSpace[i], c.space[i]) << c.thick;
    }
}

// Settings an edited configuration can break are refused with a code.
TEST(TaskHeader, BrokenSettingsAreRefused)
{
    TaskJobInfo info;
    ParamTree t = TreeWithExtruders({1});
    ASSERT_TRUE(t.SetItemIntValue("Model ID", 0));
    EXPECT_EQ(DPU::SetTaskInfo(info, "j", "u", t), TASKGEN_ERR_PRINTER_MODEL);
    tag_QMPrint pr;
    EXPECT_EQ(SimulatePrintInfo(pr, t), TASKGEN_ERR_PRINTER_MODEL);

    // A fresh tree, so that the broken printer model cannot cause the refusal. The unknown
    // material belongs to extruder 3, which is not in use, and is refused all the same.
    t = TreeWithExtruders({1});
    ASSERT_TRUE(t.SetItemStrValue("E3 Mat", "Unobtainium"));
    TaskJobInfo info2;
    EXPECT_EQ(DPU::SetTaskInfo(info2, "j", "u", t), TASKGEN_ERR_MATERIAL);

    // Material records that the tree does not know.
    t = TreeWithExtruders({1});
    // The header starts out valid, so each refusal comes from the one change before it: first an
    // unknown ID in the second record, then too few records, with the remaining one still good.
    TaskJobInfo info3;
    ASSERT_EQ(DPU::SetTaskInfo(info3, "j", "u", t), 0);
    info3.Mats[1].nMatID = 4242;
    PrintTaskParam p;
    EXPECT_EQ(DPU::SetTaskPrintParam(p, info3, t), TASKGEN_ERR_MATERIAL);
    info3.Mats.resize(1);
    EXPECT_EQ(DPU::SetTaskPrintParam(p, info3, t), TASKGEN_ERR_MATERIAL);
}

TEST(TaskHeader, SummaryCopiedFromHeader)
{
    ParamTree t = TreeWithExtruders({1, 2});
    TaskJobInfo info;
    ASSERT_EQ(DPU::SetTaskInfo(info, "job", "me", t), 0);
    // Set by hand, since making the header from settings does not involve any layers; the summary
    // must take both values over.
    info.nLayerNum = 7;
    info.dPrintTime = 99.0f;
    DPU dpu;
    ASSERT_EQ(dpu.SetTaskInfo(info), 0);
    EXPECT_EQ(dpu.m_LayerTaskInfo.JobName, "job");
    EXPECT_EQ(dpu.m_LayerTaskInfo.nLayerNum, 7);
    EXPECT_EQ(dpu.m_LayerTaskInfo.nNozzleNum, 2);
    EXPECT_EQ(dpu.m_LayerTaskInfo.MatNames.size(), 3u);
    EXPECT_DOUBLE_EQ(dpu.m_LayerTaskInfo.dPrintTime, 99.0);

    // Two nozzles but one material record: refused, the summary kept.
    info.Mats.resize(1);
    // Changed before the refused call, so that a summary still at 99 shows that nothing was copied
    // before the check failed.
    info.dPrintTime = 5.0f;
    EXPECT_EQ(dpu.SetTaskInfo(info), TASKGEN_ERR_HEADER);
    EXPECT_DOUBLE_EQ(dpu.m_LayerTaskInfo.dPrintTime, 99.0);
}

TEST(TaskHeader, SummaryLine)
{
    ParamTree t = TreeWithExtruders({1});
    TaskJobInfo info;
    ASSERT_EQ(DPU::SetTaskInfo(info, "job \"one\"", "u", t), 0);
    // The line scales its numbers to whole ones: 0.2 becomes 20, 3599 s becomes 59 full minutes
    // and a usage of 1.5 becomes 15. The fill is the 3 in 0x3000.
    info.dLayerThick = 0.2f;
    info.nPrintMode = 0x3000 | 0x1C0;
    info.dPrintTime = 3599.0f;
    info.MatUsage = {1.5f, 0.0f, 0.0f};
    // The second material is named, yet the first line lists only PLA, because the index list
    // passed in decides which materials appear.
    std::strcpy(info.Mats[1].Name, "ABS");
    EXPECT_EQ(TaskSummaryLine(info, "OrvLark3", {0}),
              ";{\"ver\":\"100\",\"model\":\"job \\\"one\\\"\",\"printer\":\"OrvLark3\",\"mat\":\"PLA\","
              "\"thick\":\"20\",\"fill\":\"3\",\"time\":\"59\",\"weight\":\"15\"}\n");
    // A line break in the printer name comes out as a backslash and n, which keeps the summary on
    // one line.
    EXPECT_NE(TaskSummaryLine(info, "a\nb", {0, 1}).find("\"printer\":\"a\\nb\",\"mat\":\"PLA,ABS\""),
              std::string::npos);
}
