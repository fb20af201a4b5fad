// Job assembly: the printer tests, centring and the appended raft task.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "toolpath/ctask.h"
#include "job_fixture.h"

namespace {

// Checks which jobs a printer accepts, where tasks end up on the platform, and what the assembled
// and written job contains. JobSetup builds tasks and a printer that a case then spoils in one
// respect, and CanPrint hands both to a fresh CTask. The later tests go further along the same
// path: SetQMPrintInfo first, then CanPrint and PlaceTask, or MakeJob and finally CreatePrintJob.
// The text helpers compare two written programs line by line, with the progress lines split off.
// The setup owns its tasks through `owned`; `tasks` holds plain pointers to them, so it must not
// outlive the setup.
struct JobSetup {
    std::vector<std::unique_ptr<CPrintTask>> owned;
    std::list<CPrintTask*> tasks;
    tag_QMPrint printer = jobtest::Printer();

    // The returned pointer lets a case edit the task after FillTask. It stays valid when more
    // tasks are added, because growing `owned` moves the unique_ptrs and not the tasks.
    CPrintTask* Add(int layers = 2, float x0 = 20.0f, float y0 = 30.0f, float a = 20.0f)
    {
        owned.push_back(std::make_unique<CPrintTask>());
        jobtest::FillTask(*owned.back(), layers, x0, y0, a);
        tasks.push_back(owned.back().get());
        return owned.back().get();
    }
    // Sets the flag and appends to both Mats and MatUsage, so entry 1 of each describes the second
    // material. Its ID 8 matches nMat2ID of the fixture's printer; the nozzle count is left to the
    // case.
    void TwoMaterials(CPrintTask* t)
    {
        t->m_TaskInfo.nPrintMode |= PRINTMODE_TWO_MATERIAL;
        t->m_TaskInfo.Mats.push_back(jobtest::Material("PVA", 8, 200));
        t->m_TaskInfo.MatUsage.push_back(5.0f);
    }
    int CanPrint()
    {
        CTask a;
        a.SetQMPrintInfo(&printer);
        return a.CanPrint(tasks);
    }
};

}  // namespace

// Each row starts from a setup that would pass, apart from the empty list, and changes just what
// its code is about.
TEST(JobAssembly, PrinterTestCodes)
{
    struct Case {
        const char* name;
        int code;
        std::function<void(JobSetup&)> edit;
    };
    const std::vector<Case> cases = {
        {"passes", 0, [](JobSetup& s) { s.Add(); }},
        {"empty list", -1009, [](JobSetup&) {}},
        {"two materials, one nozzle", -1012, [](JobSetup& s) { s.TwoMaterials(s.Add()); }},
        {"two-material flag differs", -1012,
         [](JobSetup& s) {
             // With two nozzles the check of the previous row cannot be what yields -1012, so the
             // code must come from the two tasks disagreeing on the flag.
             s.printer.nNozzleNum = 2;
             s.TwoMaterials(s.Add());
             s.Add();
         }},
        {"too wide", -1004, [](JobSetup& s) { s.Add()->m_ScanModel.m_LayerList.front()->m_PathList.front()->m_vecList[2].x = 250; }},
        {"too tall", -1004, [](JobSetup& s) { s.Add(); s.printer.dHeightLimit = 0.3; }},
        {"exactly the platform", 0, [](JobSetup& s) { s.Add(1, 0.0f, 0.0f, 200.0f); }},
        {"printer type", -1002, [](JobSetup& s) { s.Add()->m_TaskInfo.PrinterTypes = {5, 6}; }},
        {"printer type listed", 0, [](JobSetup& s) { s.Add()->m_TaskInfo.PrinterTypes = {5, 42}; }},
        {"printer model", -1003, [](JobSetup& s) { s.Add()->m_TaskInfo.PrinterModels = {5}; }},
        {"printer model listed", 0, [](JobSetup& s) { s.Add()->m_TaskInfo.PrinterModels = {1001}; }},
        {"nozzle", -1000, [](JobSetup& s) { s.Add()->m_TaskInfo.dNozzleDia = 0.5f; }},
        {"nozzle off by 0.01", 0, [](JobSetup& s) { s.Add()->m_TaskInfo.dNozzleDia = 0.41f; }},
        {"material 1", -1001, [](JobSetup& s) { s.Add()->m_TaskInfo.Mats[0].nMatID = 9; }},
        {"material 2 missing", -1011,
         [](JobSetup& s) {
             s.printer.nNozzleNum = 2;
             CPrintTask* t = s.Add();
             s.TwoMaterials(t);
             // Only the material entry goes; the two-material flag and the second usage stay, so
             // the task still claims two materials.
             t->m_TaskInfo.Mats.pop_back();
         }},
        {"material 2 differs", -1011,
         [](JobSetup& s) {
             s.printer.nNozzleNum = 2;
             CPrintTask* t = s.Add();
             s.TwoMaterials(t);
             t->m_TaskInfo.Mats[1].nMatID = 3;
         }},
        {"tower with other thickness", -1013,
         [](JobSetup& s) {
             s.printer.nNozzleNum = 2;
             CPrintTask* a = s.Add();
             s.TwoMaterials(a);
             // The layer in the auxiliary model is the tower of the row's name. The tasks then
             // differ in thickness, 0.2 against 0.25, which gives -1013.
             a->m_AuxiModel.m_LayerList.push_back(jobtest::SquareLayer(1, 0.2f, 60, 60, 5));
             CPrintTask* b = s.Add();
             s.TwoMaterials(b);
             b->m_TaskInfo.dLayerThick = 0.25f;
         }},
        {"thickness off by 0.001", 0,
         [](JobSetup& s) {
             s.printer.nNozzleNum = 2;
             CPrintTask* a = s.Add();
             s.TwoMaterials(a);
             a->m_AuxiModel.m_LayerList.push_back(jobtest::SquareLayer(1, 0.2f, 60, 60, 5));
             CPrintTask* b = s.Add();
             s.TwoMaterials(b);
             // Same setup as the row above, but 0.201 against 0.2 has to count as equal, so the
             // thickness comparison needs a tolerance.
             b->m_TaskInfo.dLayerThick = 0.201f;
         }},
        {"material 1 short", -901,
         [](JobSetup& s) {
             // The two tasks need 600000 + 500000 = 1100000 of the same material, so the row
             // covers demand spread over several tasks.
             s.Add()->m_TaskInfo.MatUsage[0] = 600000.0f;
             s.Add()->m_TaskInfo.MatUsage[0] = 500000.0f;
         }},
        {"material 2 short", -907,
         [](JobSetup& s) {
             s.printer.nNozzleNum = 2;
             // Far below the usage of 5 that TwoMaterials enters, while material 1 stays well
             // stocked, so -907 can only concern the second material.
             s.printer.dMat2Amount = 0.0001;
             s.TwoMaterials(s.Add());
         }},
        {"material 2 below 0.1", 0,
         [](JobSetup& s) {
             s.printer.nNozzleNum = 2;
             s.printer.dMat2Amount = 0.0;
             CPrintTask* t = s.Add();
             s.TwoMaterials(t);
             // A usage of 0.09 passes even with a stock of 0: amounts this small are not held
             // against the printer.
             t->m_TaskInfo.MatUsage[1] = 0.09f;
         }},
        {"single material adds every usage to material 1", -901,
         [](JobSetup& s) {
             CPrintTask* t = s.Add();
             // The same total of 1100000 as in the two-task row, now as two entries of one task
             // without the two-material flag.
             t->m_TaskInfo.MatUsage = {600000.0f, 500000.0f};
         }},
    };
    for (const Case& c : cases) {
        // A new setup for each row keeps one row's edits to the printer or tasks from reaching the
        // next.
        JobSetup s;
        c.edit(s);
        EXPECT_EQ(s.CanPrint(), c.code) << c.name;
    }
}

TEST(JobAssembly, CentringOnlyWhenTouchingAnEdge)
{
    struct Case {
        float x0, y0;
        float expectX0;  // where the square's first corner ends up
    } cases[] = {{20.0f, 30.0f, 20.0f}, {0.0f, 30.0f, 90.0f}, {180.0f, 30.0f, 90.0f}};
    // The platform is 200 wide and the square 20. At 0 it touches the left edge and at 180 its far
    // side reaches 200, so both move to (200 - 20) / 2 = 90; at 20 it touches nothing and stays.
    for (const Case& c : cases) {
        CPrintTask t;
        jobtest::FillTask(t, 2, c.x0, c.y0, 20.0f);
        std::list<CPrintTask*> tasks = {&t};
        tag_QMPrint p = jobtest::Printer();
        CTask a;
        a.SetQMPrintInfo(&p);
        ASSERT_EQ(a.CanPrint(tasks), 0);
        ASSERT_EQ(a.PlaceTask(tasks), 0);
        EXPECT_FLOAT_EQ(t.m_ScanModel.m_LayerList.front()->m_PathList.front()->m_vecList[0].x, c.expectX0) << c.x0;
    }
    // Taller than the build height: nothing moves.
    CPrintTask t;
    jobtest::FillTask(t, 2, 0.0f, 30.0f, 20.0f);
    std::list<CPrintTask*> tasks = {&t};
    tag_QMPrint p = jobtest::Printer();
    // Two layers reach 0.4, above this limit. The square also touches the left edge, so without
    // the height failure it would be moved to 90.
    p.dBuildHeight = 0.1;
    CTask a;
    a.SetQMPrintInfo(&p);
    a.CanPrint(tasks);
    EXPECT_EQ(a.PlaceTask(tasks), -1004);
    EXPECT_FLOAT_EQ(t.m_ScanModel.m_LayerList.front()->m_PathList.front()->m_vecList[0].x, 0.0f);
}

TEST(JobAssembly, MakeJobAppendsTheRaftTask)
{
    // Both settings get a second task; only its name tells whether it holds a raft.
    for (bool raft : {true, false}) {
        CPrintTask t;
        jobtest::FillTask(t, 3, 20.0f, 30.0f, 20.0f, raft);
        std::list<CPrintTask*> tasks = {&t};
        tag_QMPrint p = jobtest::Printer();
        CTask a;
        a.SetQMPrintInfo(&p);
        CPrintJob job;
        ASSERT_EQ(a.MakeJob(tasks, &job), 0);
        ASSERT_EQ(tasks.size(), size_t(2));
        // MakeJob appends a task the caller has to free. The part's own task lives on the stack
        // and must not be deleted through the list.
        std::unique_ptr<CPrintTask> extra(tasks.back());
        EXPECT_STREQ(extra->m_TaskInfo.JobName, raft ? "Raft Task" : "NoRaft Task");
        EXPECT_EQ(extra->m_TaskInfo.dPrintTime, 0.0f);
        ASSERT_EQ(extra->m_TaskInfo.MatUsage.size(), size_t(1));
        EXPECT_EQ(extra->m_TaskInfo.MatUsage[0], 0.0f);
        EXPECT_EQ(extra->m_TaskInfo.Mats[0].nMatID, 7);
        ASSERT_EQ(job.m_TaskList.size(), size_t(2));
        EXPECT_EQ(job.m_TaskList.back(), extra.get());
        // The job's totals are the task's alone.
        EXPECT_FLOAT_EQ(job.m_JobInfo.dPrintTime, 100.0f);
        EXPECT_FLOAT_EQ(job.m_JobInfo.MatUsage[0], 12.0f);
    }
}

namespace {

// Assembles the job of one task with a raft and writes it in style 0; `edit`
// may change the raft task between assembly and writing. Returns the text
// without its date line; `printTime` receives the job's print time.
std::string WriteRaftJob(const std::function<void(CPrintTask&)>& edit, float& printTime)
{
    CPrintTask t;
    jobtest::FillTask(t, 3);
    std::list<CPrintTask*> tasks = {&t};
    tag_QMPrint p = jobtest::Printer();
    CTask a;
    a.SetQMPrintInfo(&p);
    CPrintJob job;
    job.m_nGCodeStyle = 0;
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions return without a value and so
    // need a void function.
    EXPECT_EQ(a.MakeJob(tasks, &job), 0);
    EXPECT_EQ(tasks.size(), size_t(2));
    std::unique_ptr<CPrintTask> raft(tasks.back());
    edit(*raft);
    FILE* fp = std::tmpfile();
    job.m_pFile = fp;
    EXPECT_TRUE(job.CreatePrintJob(&p));
    // Detaches the stream from the job before it is closed below, so the job keeps no pointer to a
    // closed file.
    job.m_pFile = nullptr;
    std::string s;
    std::fseek(fp, 0, SEEK_END);
    s.resize(size_t(std::ftell(fp)));
    std::rewind(fp);
    if (!s.empty() && std::fread(&s[0], 1, s.size(), fp) != s.size()) s.clear();
    std::fclose(fp);
    // Has to be read after CreatePrintJob; straight after MakeJob the field still holds the 100 s
    // entered by FillTask.
    printTime = job.m_JobInfo.dPrintTime;
    std::istringstream in(s);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("; generated by", 0) != 0) out += line + "\n";
    return out;
}

// The progress lines of a style 0 text (remaining seconds "SET 77",
// percentage done "SET 76") when keep is set, otherwise all other lines.
std::string Progress(const std::string& text, bool keep)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        const bool progress = line.rfind("SET 77 ", 0) == 0 || line.rfind("SET 76 ", 0) == 0;
        // Comparing the two flags lets one loop serve both halves: every line goes to exactly one
        // of the calls with true and false.
        if (progress == keep) out += line + "\n";
    }
    return out;
}

// The first line where two texts differ, with its number; empty when equal.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ga = bool(std::getline(ia, la)), gb = bool(std::getline(ib, lb));
        if (!ga && !gb) return {};
        if (ga != gb || la != lb)
            return "line " + std::to_string(n) + ": \"" + (ga ? la : "<end>") + "\" vs \"" + (gb ? lb : "<end>") + "\"";
    }
}

}  // namespace

TEST(JobAssembly, PrintTimeIsTheTimeOfTheWrittenProgram)
{
    // The raft's planned layer times, the fixed 100 s of its first layer
    // among them, only feed the remaining-time lines: the job's print time
    // and everything else written come from the program itself.
    float planned = 0.0f, stripped = 0.0f;
    float allowance = 0.0f;
    const std::string a = WriteRaftJob(
        [&](CPrintTask& raft) {
            // A failure here leaves only the lambda, not the test; allowance then stays 0 and the
            // check after the call fails too.
            ASSERT_FALSE(raft.m_ScanModel.m_LayerList.empty());
            allowance = raft.m_ScanModel.m_LayerList.front()->m_dPrintTime;
        },
        planned);
    EXPECT_GE(allowance, 100.0f);
    // The second run differs from the first only by 100 s less on the first layer of the appended
    // task.
    const std::string b = WriteRaftJob(
        [](CPrintTask& raft) { raft.m_ScanModel.m_LayerList.front()->m_dPrintTime -= 100.0f; }, stripped);

    EXPECT_GT(planned, 0.0f);
    // Exact equality is intended: if planned layer times leaked into the total, the results would
    // be 100 s apart.
    EXPECT_EQ(planned, stripped);
    EXPECT_EQ(FirstDifference(Progress(a, false), Progress(b, false)), "");
    // The first remaining time still counts the allowance.
    const std::string remA = Progress(a, true), remB = Progress(b, true);
    // Makes sure the text starts with the 7-character prefix that the number parsing below skips.
    ASSERT_EQ(remA.rfind("SET 77 ", 0), 0u) << remA.substr(0, 40);
    ASSERT_EQ(remB.rfind("SET 77 ", 0), 0u) << remB.substr(0, 40);
    // atoi stops at the line end, so this compares the first remaining times alone, in whole
    // seconds.
    EXPECT_EQ(std::atoi(remA.c_str() + 7) - std::atoi(remB.c_str() + 7), 100) << remA.substr(0, 40) << remB.substr(0, 40);
}
