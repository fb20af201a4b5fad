/*
 * Expands script text against a job with fixed values and compares the exact strings that come
 * out. ParamsTrans evaluates one expression, ExpandLine replaces the braced expressions of a line,
 * and AddScript expands whole lines, writes them to the job's file and returns flags for markers
 * it met. Errors come back as text beginning with a semicolon, so a bad expression shows up in the
 * output. Path variables also depend on m_pCurPath, which a test sets before it expects them to
 * resolve.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "toolpath/gcode/PrintJob.h"

namespace {

// The job keeps a pointer to the task beside it, so an instance must stay where it was built: a
// copy's job would still point at the first one's task. The task is declared first and thus
// outlives the job.
struct ScriptJob {
    CPrintTask task;
    CPrintJob job;
    CScanPath path;

    ScriptJob()
    {
        task.m_TaskParam.dMatTemp = 215;
        task.m_TaskParam.dSupMatTemp = 220;
        task.m_TaskParam.dPlatTemp = 60;
        task.m_TaskParam.dPlatTempAdjust = 5;
        TaskMaterial m{};
        m.nTemp = 200;
        m.nPlatTemp = 50;
        task.m_TaskInfo.Mats.push_back(m);
        m.nTemp = 230;
        m.nPlatTemp = 70;
        task.m_TaskInfo.Mats.push_back(m);
        job.m_TaskList.push_back(&task);
        job.m_nLayerID = 12;
        job.m_fLayerHeight = 2.4f;
        job.m_fRemainTime = 90;
        job.m_fDonePercent = 37.5f;
        path.m_dSpeed = 40;
        path.m_dSpeedScale = 0.5f;
        path.m_nTemp = 205;
        path.m_nExtruder = 1;
        path.m_vecList = {CScanVector(1.5f, 2.5f, 3.5f, 0.8f), CScanVector(4, 5, 0.3f)};
        job.m_fEScale = 2;
    }
};

TEST(ScriptExpand, Expressions)
{
    ScriptJob sj;
    // Differs from the 200 and 230 in the material list, so the table shows that mat1.temp reads
    // this parameter and not the list.
    sj.task.m_TaskParam.dMatTemp = 210;
    struct Case {
        const char* expr;
        const char* text;
    };
    // Operators apply strictly left to right: 210 + 5 * 2 is (210 + 5) * 2 = 430. They need spaces
    // around them, as "2+3" yields just 2. Whole results print without decimals, others with six,
    // so 90 s gives 1.500000 minutes. A literal zero counts as an unknown variable, while a tiny
    // divisor gives 0. With two materials listed, mat3 takes the first entry's 200 and 50.
    const Case cases[] = {
        {"mat1.temp", "210"},
        {"mat1.temp + 5 * 2", "430"},
        {" layer.id ", "12"},
        {"remain.min", "1.500000"},
        {"remain.sec", "90"},
        {"percent", "37.500000"},
        {"plat.basetemp", "65"},
        {"plat.temp", "60"},
        {"mat2.temp", "220"},
        {"mat3.temp", "200"},
        {"mat2.plattemp", "70"},
        {"mat3.plattemp", "50"},
        {"layer.height * 10", "24"},
        {"7 % 2", "1"},
        {"-7 % 2", "-1"},
        {"6 & 3", "2"},
        {"2 + 3", "5"},
        {"2+3", "2"},
        {"5 / 0.0000001", "0"},
        {"5 % 0.4", "0.400000"},
        {"10 / 4", "2.500000"},
        {"10 / 0", ";Unknow variable:0 in 10 / 0"},
        {"0.0", ";Unknow variable:0.0 in 0.0"},
        {"pat", ";Unknow variable:pat in pat"},
        {"path.temp", ";Can't use path at the script in path.temp"},
        {"2 ^ 3", ";unknow operator: 94 in 2 ^ 3"},
        {"", "; Missing variables or parameters: "},
        {"2 +", "; Missing variables or parameters: 2 +"},
        {"1e39 * 1e39", "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(sj.job.ParamsTrans(c.expr), c.text) << c.expr;

    // Set only now, because the table above expects path.temp to be refused while no path is
    // current.
    sj.job.m_pCurPath = &sj.path;
    // Speed is 40 * 0.5 = 20 per second, or 1200 per minute; withdraw is the first point's 0.8
    // times the E scale of 2. headx and headzhop come from the first point, headz from the second.
    const Case pathCases[] = {
        {"path.temp", "205"},       {"path.speed", "1200"},     {"path.speed_s", "20"},
        {"path.extruder", "1"},     {"path.headx", "1.500000"}, {"path.headz", "0.300000"},
        {"path.headzhop", "3.500000"}, {"path.withdraw", "1.600000"},
        {"pathx", ";Unknow path variable:pathx in pathx"},
    };
    for (const Case& c : pathCases) EXPECT_EQ(sj.job.ParamsTrans(c.expr), c.text) << c.expr;

    // A path without points reads its head as 0 instead of past its end.
    sj.path.m_vecList.clear();
    EXPECT_EQ(sj.job.ParamsTrans("path.headz + 1"), "1");
}

TEST(ScriptExpand, LinesAndPatternAgree)
{
    ScriptJob sj;
    // A match runs from an opening brace to the next closing one and may hold further opening
    // braces, so "{ {layer.id}" is one expression. Unpaired braces stay as text.
    static const std::regex kPattern(R"(\{([^}]*)\})");
    const char* lines[] = {
        "M104 S{mat1.temp}", "no braces", "{}", "a {layer.id} b {percent} c", "{ {layer.id}", "open { only",
        "{mat1.temp}}{", "}{2 + 3}{", "{{2 * 4}}", "M190 S{plat.basetemp} ; bed",
    };
    for (const char* l : lines) {
        std::string fast;
        sj.job.ExpandLine(l, std::strlen(l), &fast);
        EXPECT_EQ(fast, sj.job.StrReplace(l, kPattern, &CPrintJob::ParamsTrans)) << l;
    }
    std::string s;
    sj.job.ExpandLine("M104 S{mat1.temp}", 17, &s);
    EXPECT_EQ(s, "M104 S215");
}

TEST(ScriptExpand, AddScriptWritesFlagsAndTime)
{
    ScriptJob sj;
    FILE* fp = std::tmpfile();
    ASSERT_TRUE(fp);
    sj.job.m_pFile = fp;
    sj.job.m_fCurE = 7;
    sj.job.m_fCurB = 3;
    const float before = sj.job.m_JobInfo.dPrintTime;
    // The first line resets both axes. The third has a leading space and is copied without being
    // treated as a reset.
    const int flags = sj.job.AddScript({"G92 E0 B0", "M104 S{mat1.temp}", " G92 E0", "G1 Z5 ; PATH_JUMP here"},
                                       ";head of path");
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(sj.job.m_fCurE, 0.0);
    EXPECT_EQ(sj.job.m_fCurB, 0.0);
    EXPECT_TRUE(sj.job.m_strCodeBuffer.empty());
    EXPECT_GT(sj.job.m_JobInfo.dPrintTime, before);

    std::fflush(fp);
    std::rewind(fp);
    std::string out;
    // An int, so that a byte of 255 is not mistaken for EOF.
    int c;
    while ((c = std::fgetc(fp)) != EOF) out.push_back(char(c));
    std::fclose(fp);
    EXPECT_EQ(out,
              ";head of path\nG92 E0 B0\n;reset extuder E by script\nM104 S215\n G92 E0\nG1 Z5 ; PATH_JUMP here\n");

    // The file is closed by now, so the pointer must be cleared before the next call. Flags
    // combine over the lines: PATH_JUMP gives 1 and PATH_HEAD adds 2.
    sj.job.m_pFile = nullptr;
    EXPECT_EQ(sj.job.AddScript({";PATH_HEAD", "PATH_JUMP"}), 3);
}

// Random expressions and lines never crash the expansion.
TEST(ScriptExpand, FuzzedExpressions)
{
    ScriptJob sj;
    // The fixed seed repeats the same 400 lines on each run. Nothing is compared; surviving the
    // calls is the test.
    std::mt19937 rng(99);
    const char* words[] = {"mat1.temp", "+", "-", "*", "/", "%", "&", "1e38", "-1e38", "nan", "inf", "0",
                           "path.acc", "path", "{", "}", "3", "0.5", "99999999999999999999", "^", "  ", "\t"};
    for (int i = 0; i < 400; ++i) {
        std::string line;
        const int n = int(rng() % 30);
        for (int k = 0; k < n; ++k) {
            line += words[rng() % (sizeof words / sizeof *words)];
            if (rng() % 3) line.push_back(' ');
            // May insert a zero byte, which is why the line is passed on with its length.
            if (rng() % 17 == 0) line.push_back(char(rng() % 256));
        }
        std::string out;
        // Alternates so that path variables meet both a current path and none.
        sj.job.m_pCurPath = (i % 2) ? &sj.path : nullptr;
        sj.job.ExpandLine(line.data(), line.size(), &out);
        sj.job.ParamsTrans(line);
    }
}

}  // namespace
