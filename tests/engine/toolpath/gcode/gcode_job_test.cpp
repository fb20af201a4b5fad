// The job writer: layer heads, pauses, the file tail, layer groups of the
// merged list, outside text in comments and nozzle switching.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "gcode_util.h"

using namespace gtest_gcode;

TEST(GCodeJob, LayerHeads)
{
    JobRun r(0);
    // Layer 1 is written first and its text taken away, so the exact comparison below covers the
    // head of layer 2 alone.
    r.job.GenNCCodeOfLayerHead(1, 0.2f);
    r.Take();
    r.job.GenNCCodeOfLayerHead(2, 0.4f);
    float h = 0.4f;
    // SET 11 carries the raw 32 bits of the float height, read as an integer. The memcpy gets the
    // same bits without breaking the aliasing rules, and the expected text is built from them.
    int32_t bits;
    std::memcpy(&bits, &h, 4);
    EXPECT_EQ(r.Take(), ";LAYER_CHANGE\n;Z:0.40\n;HEIGHT:0.2000\n;BEFORE_LAYER_CHANGE\n;0.40\n"
                        ";---\n;Layer ID: 2 , height: 0.40 mm \n;---\n"
                        "SET 10 2\nSET 11 " + std::to_string(bits) +
                            "\nM140 S65\nSET 20 1\nSET 21 1\nSET 22 1\nSET 16 2\n");
    EXPECT_TRUE(r.job.m_bFirstPathOfLayer);

    // Bed temperature per layer and the float bit pattern of 0.2 mm.
    struct Case {
        int index;
        float height;
        const char* line;
    } cases[] = {{1, 0.2f, "SET 11 1045220557"}, {3, 0.6f, "M140 S62"}, {4, 0.8f, "M140 S60"}};
    // All cases go on with the same job, so its heads come in the order 2, 1, 3, 4. The bed goes
    // from 65 at layer 2 to 62 at layer 3 and 60 at layer 4. 1045220557 is 0x3E4CCCCD, the float
    // nearest to 0.2.
    for (const Case& c : cases) {
        r.job.GenNCCodeOfLayerHead(c.index, c.height);
        EXPECT_TRUE(HasLine(r.Take(), c.line)) << c.line;
    }

    // Styles 1 and 2 write no SET lines.
    JobRun k(1);
    k.job.GenNCCodeOfLayerHead(1, 0.2f);
    EXPECT_EQ(CountPrefix(k.Take(), "SET"), 0);

    // ".tsg": the layer-change block, then the dialect's head.
    JobRun b(0);
    b.job.m_bBrannow = true;
    b.job.GenNCCodeOfLayerHead(1, 0.2f);
    const std::string t = b.Take();
    EXPECT_TRUE(HasLine(t, ";LAYER_CHANGE"));
    EXPECT_TRUE(HasLine(t, "RUN:M73 L1 H0.20; Layer head, index and Z---"));
    EXPECT_TRUE(HasLine(t, "RUN:M140 S65"));
    // The head of layer 5 must leave the bed temperature alone, where the head of layer 1 still
    // set it.
    b.job.GenNCCodeOfLayerHead(5, 1.0f);
    EXPECT_EQ(CountPrefix(b.Take(), "RUN:M140"), 0);
}

TEST(GCodeJob, PauseAndSwitchScripts)
{
    JobRun r(1);
    r.job.GenPauseCode();
    EXPECT_EQ(r.Take(), "JOG 10 Z30\nOUT 4 1\nDWELL 500\nOUT 4 0\nSET 12 1\nSET 16 3\nJOG 10 Z0.2\n");
    r.job.m_bBrannow = true;
    r.job.GenPauseCode();
    EXPECT_EQ(r.Take(), "M25 F0\n");
    // Script lines come out character for character: the braces around mat.temp are not replaced
    // on this way to the file.
    r.job.RunSwitchCode({"T1", "M109 S{mat.temp}"});
    EXPECT_EQ(r.Take(), "T1\nM109 S{mat.temp}\n");
}

TEST(GCodeJob, FileTail)
{
    JobRun r(0);
    TaskJobInfo& j = r.job.m_JobInfo;
    // 3725.6 s is 3600 + 120 + 5.6, expected as "1h 2m 5s": the fraction is cut, not rounded up to
    // 6 s.
    j.dPrintTime = 3725.6f;
    j.Mats = {jobtest::Material("PLA", 7, 210, 1.25f), jobtest::Material("PETG", 8, 230, 1.27f),
              jobtest::Material("TPU", 9, 220, 1.21f)};
    // 125000 stands for 12.50 g, so 10000 units make a gram. Divided by the density of 1.25 that
    // is 10.00 cm3, or 10000 mm3, and 4158.00 mm of filament. The two materials with no usage must
    // not show up in the lists.
    j.MatUsage = {125000.0f, 0.0f, 0.0f};
    j.nLayerNum = 12;
    r.job._GenNCCodeOfFileTail();
    const std::string t = r.Take();
    // Usage carries the density: grams, grams / density, filament length.
    EXPECT_TRUE(HasLine(t, "; filament used [mm] = 4158.00")) << t;
    EXPECT_TRUE(HasLine(t, "; filament used [cm3] = 10.00"));
    EXPECT_TRUE(HasLine(t, "; filament used [g] = 12.50"));
    EXPECT_TRUE(HasLine(t, "; total filament used [g] = 12.50"));
    EXPECT_TRUE(HasLine(t, "; total layers count = 12"));
    EXPECT_TRUE(HasLine(t, "; estimated printing time (normal mode) = 1h 2m 5s"));
    EXPECT_TRUE(HasLine(t, "; filament_diameter = 1.75"));
    EXPECT_TRUE(HasLine(t, "; filament_settings_id = \"PLA -T0\""));
    EXPECT_TRUE(HasLine(t, "; CONFIG_BLOCK_END"));

    // Two used materials; names cannot break the line.
    j.MatUsage = {10000.0f, 20000.0f, 0.0f};
    // The line break inside the name has to become a space. Written as it is, it would start a new
    // line with G28, which a printer runs as a homing command.
    std::strcpy(j.Mats[1].Name, "PE\nG28");
    r.job._GenNCCodeOfFileTail();
    const std::string t2 = r.Take();
    EXPECT_TRUE(HasLine(t2, "; filament used [g] = 1.00 2.00"));
    // The text is compared with its exact spacing: "-T0" for the first material, but "- T1" for
    // the one after it. The unused third material is left out here as well.
    EXPECT_TRUE(HasLine(t2, "; filament_settings_id = \"PLA -T0,PE G28 - T1\""));
    EXPECT_TRUE(HasLine(t2, "; filament_type = PLA;PE G28"));
    EXPECT_EQ(CountPrefix(t2, "G28"), 0);

    // No material records: no material lines, the rest as usual.
    j.Mats.clear();
    // Records and usage are emptied together. The total must then be 0.00, while the printing time
    // still comes from the 3725.6 s set at the top.
    j.MatUsage.clear();
    r.job._GenNCCodeOfFileTail();
    const std::string t3 = r.Take();
    EXPECT_EQ(CountPrefix(t3, "; filament used"), 0);
    EXPECT_EQ(CountPrefix(t3, "; filament_type"), 0);
    EXPECT_TRUE(HasLine(t3, "; total filament used [g] = 0.00"));
    EXPECT_TRUE(HasLine(t3, "; estimated printing time (normal mode) = 1h 2m 5s"));
}

namespace {

// Writes a whole job of the given tasks in a style; returns the file text.
std::string WriteJob(std::vector<CPrintTask*> tasks, int style, tag_QMPrint printer = jobtest::Printer())
{
    // The tasks are added in the order of the vector, which the tie between equal heights depends
    // on. They stay the caller's: the job gets bare pointers, so they must live until the file is
    // written.
    CPrintJob job;
    job.m_nGCodeStyle = style;
    for (CPrintTask* t : tasks) job.AddTaskandUpdateJobinfo(t);
    FILE* fp = std::tmpfile();
    // The file has to be set before CreatePrintJob; the dry run further down leaves it out and
    // gets times only.
    job.m_pFile = fp;
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function that returns a string.
    EXPECT_TRUE(job.CreatePrintJob(&printer));
    std::string s;
    std::fseek(fp, 0, SEEK_END);
    s.resize(size_t(std::ftell(fp)));
    std::rewind(fp);
    // A short read gives an empty text rather than half a file. An empty file skips the read
    // altogether.
    if (!s.empty() && std::fread(&s[0], 1, s.size(), fp) != s.size()) s.clear();
    std::fclose(fp);
    return s;
}

// IDs of the written path heads in file order.
std::vector<int> PathIds(const std::string& text)
{
    std::vector<int> ids;
    for (const std::string& l : Lines(text)) {
        const size_t p = l.find(", ID:");
        // The 5 steps over ", ID:", and atoi stops at the first character that is no digit, so a
        // head with ", ID:101," gives 101. Heads without an ID are passed over.
        if (l.compare(0, 15, ";Path(Normal)--") == 0 && p != std::string::npos) ids.push_back(std::atoi(l.c_str() + p + 5));
    }
    return ids;
}

}  // namespace

TEST(GCodeJob, LayerGroupsByHeight)
{
    struct Case {
        float second;
        int heads;
    } cases[] = {{0.205f, 1}, {0.215f, 2}};
    // The first layer lies at 0.20 mm. A second one 0.005 mm higher still shares its layer head,
    // one 0.015 mm higher gets its own, so the tolerance for one group lies between these two.
    for (const Case& c : cases) {
        CPrintTask t;
        jobtest::FillTask(t, 2);
        t.m_ScanModel.m_LayerList.back()->m_dHeight = c.second;
        EXPECT_EQ(CountPrefix(WriteJob({&t}, 0), ";LAYER_CHANGE"), c.heads) << c.second;
    }

    // Equal heights from two tasks: the earlier task's layer comes first,
    // whichever task that is (the start points are equally far away).
    for (bool swap : {false, true}) {
        CPrintTask a, b;
        // The squares mirror each other about the line x = y: the centres (30, 40) and (40, 30)
        // are both 50 mm from the origin. A choice by the shortest way would tie, which leaves the
        // order of the tasks to decide.
        jobtest::FillTask(a, 1, 30.0f, 40.0f, 5.0f);
        jobtest::FillTask(b, 1, 40.0f, 30.0f, 5.0f);
        a.m_ScanModel.m_LayerList.front()->m_PathList.front()->m_nType = 101;
        b.m_ScanModel.m_LayerList.front()->m_PathList.front()->m_nType = 102;
        const std::string text = swap ? WriteJob({&b, &a}, 1) : WriteJob({&a, &b}, 1);
        EXPECT_EQ(PathIds(text), swap ? (std::vector<int>{102, 101}) : (std::vector<int>{101, 102}));
        // Both paths must stand under one layer head, so the order seen above is the order inside
        // a single group.
        EXPECT_EQ(CountPrefix(text, ";LAYER_CHANGE"), 1);
    }
}

TEST(GCodeJob, SectionsPerStyle)
{
    struct Case {
        int style;
        bool brannow;
        std::vector<const char*> present, absent;
    } cases[] = {
        {0, false, {";<Image>", ";</Image>", "M83; Extruder relative mode", "M2 ; program end"},
         {"; THUMBNAIL_BLOCK_START", "; PRINT_END_FLAG", "M82; Extruder Absolute mode"}},
        {1, false,
         {"; THUMBNAIL_BLOCK_START", "; THUMBNAIL_BLOCK_END", "M82; Extruder Absolute mode", "; PRINT_END_FLAG",
          "; EXECUTABLE_BLOCK_END"},
         {";<Image>", "M2 ; program end"}},
        {2, false, {"M82; Extruder Absolute mode", "M2 ; program end"},
         {";<Image>", "; THUMBNAIL_BLOCK_START", "; PRINT_END_FLAG"}},
        {0, true, {";<Image>", ";LAYER_CHANGE", "RUN:M73 L1 H0.20; Layer head, index and Z---", "M25 F0"}, {"JOG 10 Z30"}},
    };
    // Each row runs a whole job, because the sections around the layers come from CreatePrintJob
    // and not from the layer writer.
    for (const Case& c : cases) {
        CPrintTask t;
        jobtest::FillTask(t, 2);
        // The pause on the last layer is what brings the pause script into the text. The last row
        // needs it: "M25 F0" has to be there and "JOG 10 Z30" must not.
        t.m_ScanModel.m_LayerList.back()->m_nLayerFlag |= SCANLAYER_FLAG_PAUSE;
        // Line feed and carriage return each become one space, so the expected job name ends in a
        // space.
        SetTaskName(t.m_TaskInfo.JobName, "box\nG28 X0\r");
        tag_QMPrint printer = jobtest::Printer();
        // The dialect is chosen through the controller type here; the flag of the job is not set
        // by hand as in the single-call tests.
        if (c.brannow) printer.nControllerType = 1003;
        const std::string text = WriteJob({&t}, c.style, printer);
        for (const char* l : c.present) EXPECT_TRUE(HasLine(text, l)) << c.style << " " << l;
        for (const char* l : c.absent) EXPECT_FALSE(HasLine(text, l)) << c.style << " " << l;
        EXPECT_TRUE(HasLine(text, "G92 E0 B0"));
        EXPECT_TRUE(HasLine(text, ";Job Name: box G28 X0 "));
        EXPECT_EQ(CountPrefix(text, "G28"), 0);
        // The square of the task is centred at (30, 40) and reaches 10 mm to each side. Its
        // outline repeats the first corner to close, hence five points for four corners.
        EXPECT_TRUE(HasLine(text,
                            "EXCLUDE_OBJECT_DEFINE NAME='object_0' CENTER=30.00,40.00 "
                            "POLYGON=[[20.00,30.00],[40.00,30.00],[40.00,50.00],[20.00,50.00],[20.00,30.00]]"))
            << text.substr(0, 2000);
    }
}

TEST(GCodeJob, DryRunTimesEveryGroup)
{
    CPrintTask t;
    jobtest::FillTask(t, 3);
    CPrintJob job;
    // No file is set on this job, so CreatePrintJob has nothing to write to and is judged by its
    // times and usage alone.
    job.AddTaskandUpdateJobinfo(&t);
    tag_QMPrint printer = jobtest::Printer();
    EXPECT_TRUE(job.CreatePrintJob(&printer));
    ASSERT_EQ(job.m_LayerTimeMap.size(), size_t(3));
    double sum = 0.0;
    for (const auto& kv : job.m_LayerTimeMap) {
        EXPECT_GT(kv.second, 0.0) << kv.first;
        sum += kv.second;
    }
    EXPECT_GT(job.m_JobInfo.dPrintTime, 0.0f);
    // The layers may take less than the whole job but not more. The margin covers the rounding of
    // the total, which is a float while the sum is a double.
    EXPECT_LE(sum, double(job.m_JobInfo.dPrintTime) + 1e-3);
    // The task's material usage was booked again from the written paths.
    EXPECT_GT(job.m_JobInfo.MatUsage[0], 0.0f);
    EXPECT_NE(job.m_JobInfo.MatUsage[0], 12.0f);

    // A dry run through BeginSimuTask times one layer group at a time.
    CPrintJob sim;
    sim.BeginSimuTask(&t, &printer);
    std::vector<CScanLayer*> group = {t.m_ScanModel.m_LayerList.front()};
    // The time comes back as the return value and is also stored under the layer number, here 1.
    // The group only borrows the layer from the task.
    EXPECT_GT(sim.GenNCCodeofLayers(group), 0.0);
    EXPECT_EQ(sim.m_LayerTimeMap.count(1), size_t(1));
}

namespace {

// Tokens of a nozzle-switching run: Sn switch script of nozzle n, Ta>t tower
// part of nozzle a at t's temperature, Px path of type x.
std::vector<std::string> SwitchTokens(const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& l : Lines(text)) {
        if (l.compare(0, 8, ";SWITCH ") == 0) {
            out.push_back("S" + l.substr(8));
        } else if (l.compare(0, 14, ";Purge Tower @") == 0) {
            // The nozzles are cut out between "from " (5 characters) and " -> " (4 characters),
            // the second one up to the end of the line: "from 1 -> 0" becomes T1>0.
            const size_t f = l.find("from ");
            const size_t g = l.find(" -> ");
            out.push_back("T" + l.substr(f + 5, g - f - 5) + ">" + l.substr(g + 4));
        } else if (l.compare(0, 15, ";Path(Normal)--") == 0) {
            out.push_back("P" + std::to_string(std::atoi(l.c_str() + l.find(", ID:") + 5)));
        }
    }
    return out;
}

// Builds a layer that can be recognised in the text: the path type comes back as the ID of the
// path head, and the switch script is a single marker line that SwitchTokens turns into Sn. The
// caller owns the layer until it hands it to a model.
CScanLayer* TypedLayer(float x0, int nozzle, int type, int temp)
{
    CScanLayer* l = jobtest::SquareLayer(1, 0.2f, x0, 20.0f, 5.0f, nozzle);
    l->m_PathList.front()->m_nType = type;
    l->m_PathList.front()->m_nTemp = temp;
    l->m_SwitchCodes = {";SWITCH " + std::to_string(nozzle)};
    return l;
}

}  // namespace

TEST(GCodeJob, NozzleSwitchingOrders)
{
    struct Case {
        const char* name;
        int current;
        bool both;       // group holds layers of both nozzles
        int towerEnd;
        std::vector<std::string> tokens;
    } cases[] = {
        {"current 0", 0, true, 10, {"P100", "T0>0", "P900", "S1", "T1>1", "P901", "P101"}},
        {"current 1", 1, true, 10, {"P101", "S0", "T1>0", "P901", "T0>0", "P900", "P100"}},
        {"nozzle 0 alone", 0, false, 10, {"P100", "S1", "T1>1", "P901", "S0", "T0>0", "P900"}},
        {"above tower end", 0, false, 0, {"P100"}},
        {"first group", -1, false, 10, {"S0", "P100", "S1", "T1>1", "P901", "S0", "T0>0", "P900"}},
    };
    // The nozzle in use prints its own layer first, which saves a switch: with nozzle 0 current,
    // P100 comes before S1. A group of nozzle 0 alone still visits nozzle 1, so both tower parts
    // grow up to the end layer. With the end at 0 the tower and its switches drop out, and with no
    // nozzle chosen yet (-1) the run starts with S0.
    for (const Case& c : cases) {
        JobRun r(1);
        r.job.m_nNozzle = 2;
        // One offset per nozzle is needed. They are zero, so switching does not move the
        // coordinates.
        r.job.m_JobInfo.NozzleOffset.resize(2, CScanVector(0, 0, 0));
        r.job.m_nCurNozzle = c.current;
        r.job.m_nTowerEndLayer = c.towerEnd;
        r.task.m_AuxiModel.m_LayerList.push_back(TypedLayer(100.0f, 0, 900, 200));
        r.task.m_AuxiModel.m_LayerList.push_back(TypedLayer(120.0f, 1, 901, 240));
        CScanLayer* l0 = TypedLayer(10.0f, 0, 100, 210);
        CScanLayer* l1 = TypedLayer(50.0f, 1, 101, 230);
        std::vector<CScanLayer*> group = {l0};
        if (c.both) group.push_back(l1);
        // Drops whatever was written while setting up, so the tokens come from the group alone.
        r.Take();
        r.job.GenNCCodeofLayers(group);
        const std::string text = r.Take();
        EXPECT_EQ(SwitchTokens(text), c.tokens) << c.name;
        if (c.current == 1) {
            // Nozzle 0 prints nozzle 1's tower part at nozzle 0's temperature.
            const std::vector<std::string> L = Lines(text);
            // 200 is the temperature of tower path 900, which belongs to nozzle 0. Path 901 itself
            // asks for 240, so finding 200 right after its head shows that the value was replaced.
            size_t i = 0;
            while (i < L.size() && L[i].find("ID:901") == std::string::npos) ++i;
            // Also fails when ID:901 was not found, before the next line is indexed.
            ASSERT_LT(i + 1, L.size());
            EXPECT_EQ(L[i + 1], "M104 T1 S200");
        }
        // Equal counts mean that every purge line has this exact wording, spelling included, and
        // names layer 1. Without a tower both are 0.
        EXPECT_EQ(CountPrefix(text, ";Purge Tower @ 1 layer, swtich nozzle from"), CountPrefix(text, ";Purge"));
        // The model layers were never put into a task, so they are freed here, l1 also when the
        // group did not hold it.
        delete l0;
        delete l1;
    }
}

TEST(GCodeJob, TowerFeedAndSpeed)
{
    struct Case {
        bool noRaft;
        int switches;
        float height, feed, speed;
    } cases[] = {
        {false, 0, 0.2f, 0.3f * 4 * 1.2f * 0.9f, 20.0f},  // first tower layer: raft thickness
        {false, 1, 0.4f, 0.2f * 4 * 1.3f, 30.0f},
        {false, 3, 0.6f, 0.2f * 4, 50.0f},
        {false, 4, 0.8f, 0.2f * 4, 0.0f},
        {true, 0, 0.2f, 0.2f * 4 * 1.5f, 20.0f},  // no raft: the layer thickness
        {true, 1, 0.2f, 0.2f * 4, 0.0f},          // same height: the kept thickness
    };
    // The two jobs live outside the loop because the thickness carries over from call to call:
    // after 0.2 a height of 0.4 gives 0.2. The rows of one job therefore depend on their order.
    JobRun raft(1), plain(1);
    plain.job.m_JobInfo.nPrintMode |= PRINTMODE_NO_RAFT;
    for (const Case& c : cases) {
        CPrintJob& job = c.noRaft ? plain.job : raft.job;
        job.m_nSwitchCount = c.switches;
        float f = 0, v = 0;
        job.CalcAuxiFeedAndSpeed(c.height, &f, &v);
        // The feed may be off by 1e-5, since differences of float heights such as 0.6 - 0.4 are
        // not exact. For the first row it is 0.3 * 4 * 1.2 * 0.9 = 1.296.
        EXPECT_NEAR(f, c.feed, 1e-5) << c.noRaft << " " << c.switches;
        EXPECT_FLOAT_EQ(v, c.speed);
    }
}

TEST(GCodeJob, TowerLayerChoice)
{
    struct Case {
        int version;
        double height;
        int expectIndex;  // -1: nothing printed
    } cases[] = {{105, 0.4, 2}, {105, 0.45, 2}, {105, 0.2, 1}, {104, 0.4, 1}, {105, -2.0, -1}};
    // The tower layers lie at 0.2, 0.4 and 0.6. With version 105 a height of 0.45 falls between
    // two of them and takes layer 2; version 104 takes layer 1 even at 0.4. At -2.0 nothing may be
    // written at all.
    for (const Case& c : cases) {
        JobRun r(1);
        r.job.m_JobInfo.nVersion = c.version;
        CScanModel& tower = r.task.m_AuxiModel;
        for (int i = 1; i <= 3; ++i) tower.m_LayerList.push_back(jobtest::SquareLayer(i, 0.2f * float(i), 100, 20, 5));
        r.Take();
        r.job.PrintAuxiModel(&tower, 0, 0, c.height);
        const std::string text = r.Take();
        if (c.expectIndex < 0) {
            EXPECT_EQ(text, "") << c.height;
            continue;
        }
        EXPECT_EQ(CountPrefix(text, ";Purge Tower @ " + std::to_string(c.expectIndex) + " layer"), 1)
            << c.version << " " << c.height << "\n"
            << text;
        // The copy is moved to the requested height; the tower is unchanged.
        char z[32];
        // Style 1 writes Z 0.2 higher than the path. For version 104 layer 1 is printed at 0.4, so
        // Z0.60 is expected; a copy left at its own 0.2 would give Z0.40.
        std::snprintf(z, sizeof z, "G1 Z%.2f", c.height + 0.2);
        EXPECT_TRUE(HasLine(text, z)) << text;
        // The list is walked with std::next, and the index counts from 1, hence the minus 1.
        EXPECT_FLOAT_EQ((*std::next(tower.m_LayerList.begin(), c.expectIndex - 1))->m_dHeight, 0.2f * c.expectIndex);
    }
}
