// Building tool paths of loaded models and saving the results as print
// files: the whole road from a mesh file to G-code and task files.
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pipeline/task/PathPlan.h"
#include "util/TaskFolder.h"
#include "roadfixture.h"

namespace {

using orvtest::P3;

// Takes models from a mesh file through placing, building and saving, then reads the print files
// back and compares them with the document. A build without saving leaves a layer model for each
// mesh; saving turns that into a print task, and m_ProcessedList pairs the mesh with its task.
// ReadGCode() gathers the facts declared here from one pass over a file and uses MoveXYE() to take
// the moves apart. The extreme starting values let the first real height or coordinate win its
// comparison. Tests clear the render log, the prompts or the thumbnails before a step when they
// count what it adds.
struct GCodeFacts {
    size_t layerChanges = 0;
    bool zRising = true;
    double lastZ = -1e9;
    size_t extrusions = 0;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    bool timeLine = false;
    int layerID = -1;
};

// Returns true only if X, Y and E all stand in the line. Values found are stored even when the
// result is false, so the caller must not use them then. "G1 X10 Y5 E0.2" gives 10, 5 and 0.2,
// while "G1 X10 Y5" gives false with x and y already changed.
bool MoveXYE(const std::string& line, double& x, double& y, double& e)
{
    bool hx = false, hy = false, he = false;
    // The caller has matched "G1 " already, so index 2 is the blank and the first letter can stand
    // at 3. Starting above 0 also keeps line[i - 1] inside the string.
    for (size_t i = 2; i < line.size(); ++i) {
        if (line[i] == ';') break;
        // A letter counts only straight after a blank, so one in the middle of a word is not taken
        // for an axis.
        if (line[i - 1] != ' ') continue;
        const char c = line[i];
        if (c != 'X' && c != 'Y' && c != 'E') continue;
        const double v = std::strtod(line.c_str() + i + 1, nullptr);
        if (c == 'X') x = v, hx = true;
        if (c == 'Y') y = v, hy = true;
        if (c == 'E') e = v, he = true;
    }
    return hx && hy && he;
}

// Keeps the current height and layer while it reads: a ";Z:" line sets z, the ";Layer ID:" line
// after it judges that height, and G1 lines belong to the layer named last. A file that cannot be
// opened leaves the starting values, with no extrusion and no time line, so the checks on those
// fail.
GCodeFacts ReadGCode(const QString& path)
{
    GCodeFacts f;
    std::ifstream in(path.toStdString());
    std::string line;
    double z = 0;
    while (std::getline(in, line)) {
        // rfind with position 0 looks at the start of the line only, which makes it a test for a
        // prefix. The number begins behind the three characters of ";Z:".
        if (line.rfind(";Z:", 0) == 0) {
            z = std::strtod(line.c_str() + 3, nullptr);
        } else if (line == ";LAYER_CHANGE") {
            ++f.layerChanges;
        } else if (line.rfind(";Layer ID:", 0) == 0) {
            // The prefix has 10 characters, so the number is read from index 10.
            f.layerID = std::atoi(line.c_str() + 10);
            // Layer 0 is the prime line beside the model, at its own height
            // (the raft's base height when there is a raft).
            if (f.layerID != 0) {
                // Each layer has to lie strictly above the one before, and once false the flag
                // stays false. Heights of 0.2, 0.4 and 0.4 end as false; the first layer passes
                // because lastZ starts at -1e9.
                f.zRising = f.zRising && z > f.lastZ;
                f.lastZ = z;
            }
        } else if (line.rfind("; estimated printing time", 0) == 0) {
            f.timeLine = true;
        } else if (line.rfind("G1 ", 0) == 0) {
            double x = 0, y = 0, e = 0;
            // Layer 0 holds the prime line beside the model.
            if (f.layerID == 0 || !MoveXYE(line, x, y, e) || e <= 0) continue;
            // Only moves outside layer 0 with X, Y and a positive E get here, so travel and
            // retraction neither count nor widen the box.
            ++f.extrusions;
            f.minX = std::min(f.minX, x);
            f.maxX = std::max(f.maxX, x);
            f.minY = std::min(f.minY, y);
            f.maxY = std::max(f.maxY, y);
        }
    }
    return f;
}

// Adds the placing of a cube and the counting of layer models by type to RoadTest. PlacedCube()
// calls Pump() after the load and again after the placing, so that the render calls of both are
// over before a test clears the log.
class BuildTest : public RoadTest {
protected:
    // A cube loaded and placed on the platform.
    int PlacedCube(const QString& name = "cube.stl", double size = 10)
    {
        const int id = Load(Cube(name, size));
        Pump();
        EXPECT_EQ(doc->AutoPlace({id}, 0), 0);
        Pump();
        return id;
    }
    int CountLayerModels(int type)
    {
        int n = 0;
        // The comparison is 0 or 1, so adding it up counts the matches.
        for (const CDataDoc::LayerNode& l : doc->m_LayerModels) n += l.second.type == type;
        return n;
    }
};

TEST_F(BuildTest, BuildWithoutSavingAddsALayerModel)
{
    StartRoad();
    const int id = PlacedCube();
    // Copied after the placing, so the later comparison concerns the build alone.
    const std::vector<_Point3<double>> loaded = doc->m_Meshes.back().first.m_Vertexes;
    render->ClearLog();
    // 4242 names no entity; the build passes over it and still returns 0 with a single layer
    // model.
    ASSERT_EQ(Build({id, 4242}, false), 0);
    ASSERT_EQ(doc->m_LayerModels.size(), 1u);
    const CDataDoc::LayerNode& node = doc->m_LayerModels.back();
    EXPECT_EQ(node.second.type, CDataDoc::PathLayersEntity);
    EXPECT_EQ(node.second.name, "cube.layer");
    EXPECT_EQ(node.second.dpu.m_Mesh, nullptr);
    // The cube is 10 high, which makes about 50 layers at the 0.2 used further down; 40 is a loose
    // lower bound.
    EXPECT_GE(node.first.size(), 40u);
    EXPECT_EQ(doc->m_Meshes.back().first.m_Vertexes, loaded);
    const auto adds = render->Calls("AddLayerGLData");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].ids, QVector<int>{node.first.m_nEntityID});
    EXPECT_EQ(adds[0].a, 1);
    const auto finish = render->Calls("ActionFinish");
    ASSERT_EQ(finish.size(), 1u);
    EXPECT_EQ(finish[0].a, 64);
    EXPECT_EQ(finish[0].b, 0);
    EXPECT_TRUE(doc->m_ProcessedList.empty());

    // Path files cannot be written.
    const int layerID = node.first.m_nEntityID;
    // The ID is kept in a variable of its own because the later save removes this entity. node
    // refers to it and must not be used after that.
    const QString pathFile = folders.path() + "/c.path";
    doc->SaveModel(pathFile, layerID);
    EXPECT_EQ(CountPrompt("Save  " + pathFile + " failed!", 3), 1);
    EXPECT_FALSE(QFileInfo::exists(pathFile));

    // Saving the slice result replaces it by a print-task entity.
    const QString gcode = folders.path() + "/c.gcode";
    render->ClearLog();
    Prompts().clear();
    cmds.clear();
    // Saving a slice result returns the ID of the new task, saving an existing task returns 0, and
    // errors are negative. The third argument is the entity the picture is asked for; with -1, or
    // without it, the picture is that of the saved entity itself, as the later saves show.
    const int taskID = doc->SaveScanPath(gcode, layerID, id);
    Pump();
    ASSERT_GT(taskID, 0);
    EXPECT_EQ(doc->GetEntityProperty(layerID), nullptr);
    EXPECT_EQ(doc->GetEntityType(taskID), CDataDoc::TaskLayersEntity);
    EXPECT_EQ(doc->GetEntityProperty(taskID)->name, "c.gcode");
    EXPECT_EQ(doc->GetLayerModel(taskID)->m_strPath, gcode.toStdString());
    EXPECT_EQ(CountPrompt("Save task: " + gcode + ". Success!", 0), 1);
    EXPECT_EQ(CountPrompt("Delete entity: cube.layer", 0), 1);
    const std::vector<RecRender::Call> log = render->Log();
    // The task must be added before the slice result goes, and the end of the action comes last.
    // Calls to other slots are left out, since their place is not checked here.
    std::vector<QString> order;
    for (const RecRender::Call& c : log)
        if (c.slot == "AddTaskGLData" || c.slot == "DelEntityData" || c.slot == "ActionFinish") order.push_back(c.slot);
    EXPECT_EQ(order, (std::vector<QString>{"AddTaskGLData", "DelEntityData", "ActionFinish"}));
    const auto task = render->Calls("AddTaskGLData");
    ASSERT_EQ(task.size(), 1u);
    EXPECT_EQ(task[0].ids, QVector<int>{taskID});
    EXPECT_EQ(task[0].a, 1);
    const auto del = render->Calls("DelEntityData");
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(del[0].text, "cube.layer");
    const auto finish2 = render->Calls("ActionFinish");
    ASSERT_EQ(finish2.size(), 1u);
    EXPECT_EQ(finish2[0].a, 80);
    EXPECT_EQ(TakeThumbs(), QStringList{QString("%1 %2").arg(gcode).arg(id)});
    EXPECT_TRUE(cmds.isEmpty()) << cmds.join(" | ").toStdString();

    const GCodeFacts f = ReadGCode(gcode);
    EXPECT_TRUE(f.timeLine);
    EXPECT_TRUE(f.zRising);
    // 10 / 0.2 is 50 layers, and two fewer are allowed, so at least 48 changes are needed.
    EXPECT_GE(f.layerChanges, size_t(10 / 0.2 - 2));
    const _BoundBox3 B = MachineBuildSize(General());
    EXPECT_EQ(CountPrompt("c.gcode :  The model is out of platform!"), 0);

    // The print task is written again; a path holding a quote has its
    // picture asked for like any other; an ID that is no layer model writes
    // nothing.
    const QString again = folders.path() + "/again.tsk";
    EXPECT_EQ(doc->SaveScanPath(again, taskID, -1), 0);
    EXPECT_EQ(CountPrompt("Save " + again + " successed!", 3), 1);
    EXPECT_TRUE(QFileInfo::exists(again));
    EXPECT_EQ(TakeThumbs(), QStringList{QString("%1 %2").arg(again).arg(taskID)});
    const QString quoted = folders.path() + "/a\"b.tsk";
    EXPECT_EQ(doc->SaveScanPath(quoted, taskID), 0);
    EXPECT_EQ(CountPrompt("Save " + quoted + " successed!", 3), 1);
    EXPECT_EQ(TakeThumbs(), QStringList{QString("%1 %2").arg(quoted).arg(taskID)});
    const QString none = folders.path() + "/none.tsk";
    EXPECT_EQ(doc->SaveScanPath(none, id), -400);
    EXPECT_FALSE(QFileInfo::exists(none));
    (void)B;
}

TEST_F(BuildTest, QuickSaveChoosesTheFileKindAndAFreeName)
{
    StartRoad();
    const int id = PlacedCube();
    // The cases build on one another: files of earlier ones stay in the folder, and a taken name
    // gets the next free number within its extension. The third .tsk is therefore cube_2.tsk,
    // while the first .tsg is plain cube.tsg. Another order of the cases would change the names.
    struct Case {
        int gcode;
        int model;   // 0: the configuration's own
        const char* file;
    } cases[] = {
        {0, 0, "cube.tsk"},       {0, 0, "cube_1.tsk"},   {0, 0, "cube_2.tsk"},  {0, 10119, "cube.tsg"},
        {0, 10201, "cube_1.tsg"}, {0, 30001, "cube.gcode"}, {1, 0, "cube_1.gcode"},
    };
    // Read before the loop writes "Model ID", so that cases with model 0 can put the
    // configuration's own value back.
    const int own = GetIntParam(General(), "Model ID", -1);
    int pairs = 0;
    for (const Case& c : cases) {
        General().SetItemIntValue("Output GCode", c.gcode);
        General().SetItemIntValue("Model ID", c.model ? c.model : own);
        // Empties the list, so the check below sees this build's picture alone.
        TakeThumbs();
        const int r = Build({id}, true);
        ASSERT_EQ(r, 0) << c.file;
        const QString path = taskDir + "/" + c.file;
        EXPECT_TRUE(QFileInfo::exists(path)) << c.file;
        // Every saving build appends one pair, the mesh first and the task second, so back()
        // belongs to this case.
        ASSERT_EQ(int(doc->m_ProcessedList.size()), ++pairs);
        const int taskID = doc->m_ProcessedList.back().second;
        EXPECT_EQ(doc->m_ProcessedList.back().first, id);
        EXPECT_EQ(doc->GetEntityType(taskID), CDataDoc::TaskLayersEntity);
        EXPECT_EQ(TakeThumbs(), QStringList{QString("%1 %2").arg(path).arg(id)}) << c.file;
        if (c.model == 30001) {
            // A printer running Klipper gets G-code whatever the extension.
            const QString tsk = folders.path() + "/klipper.tsk";
            EXPECT_EQ(doc->SaveScanPath(tsk, taskID, -1, false), 0);
            EXPECT_TRUE(orvtest::ReadBytes(tsk).contains("\nG1 "));
        }
    }
    // Each slice result was replaced by its task, so none is left over from the builds.
    EXPECT_EQ(CountLayerModels(CDataDoc::PathLayersEntity), 0);

    // The first task file loads back with its layers.
    const int layers = int(doc->m_LayerModels.front().first.size());
    // front() is the task of the first case, which was saved as cube.tsk, so the two layer counts
    // can be compared.
    EXPECT_EQ(doc->LoadModel(taskDir + "/cube.tsk"), 0);
    const CDataDoc::LayerNode& loaded = doc->m_LayerModels.back();
    EXPECT_EQ(loaded.second.type, CDataDoc::TaskLayersEntity);
    EXPECT_EQ(int(loaded.first.size()), layers);
    EXPECT_EQ(loaded.first.m_strPath, (taskDir + "/cube.tsk").toStdString());

    // A later start clears what the builds saved there, and nothing of the
    // user's own in the folder.
    ASSERT_TRUE(orvtest::WriteBytes(taskDir + "/mine.tsk", "mine"));
    CTaskFolderLock later;
    // Join() returns how many files it cleared: 7, one for each case. mine.tsk lies in the same
    // folder and is neither counted nor removed.
    EXPECT_EQ(later.Join(taskDir), int(std::size(cases)));
    for (const Case& c : cases) EXPECT_FALSE(QFileInfo::exists(taskDir + "/" + c.file)) << c.file;
    EXPECT_EQ(orvtest::ReadBytes(taskDir + "/mine.tsk"), "mine");
}

TEST_F(BuildTest, AModelThinnerThanItsWallsIsNothingToPrint)
{
    // Walls 0.3 mm thick give no wall path. With the raft on the build
    // still has the raft's layers; either way nothing of the model prints,
    // and the build is refused with its reason, whether it saves or not.
    StartRoad();
    CMesh tube;
    tube.InitStorage(32);
    orvtest::AddSquareTube(tube, P3(0, 0, 0), 20, 0.3, 10);
    const QString file = folders.path() + "/tube.stl";
    ASSERT_EQ(tube.SaveSTL(file.toStdString()), 0);
    const int id = Load(file);
    ASSERT_GT(id, 0);
    ASSERT_EQ(doc->AutoPlace({id}, 0), 0);
    Pump();
    General().SetItemIntValue("Output GCode", 0);
    // The code's text, the model and the reason.
    const QString reason = " : tube.stl : The walls of the model are thinner than the line width.";
    for (const int raft : {1, 0}) {
        for (const bool save : {true, false}) {
            SCOPED_TRACE(std::string(raft ? "raft" : "no raft") + (save ? ", saved" : ", not saved"));
            General().SetItemIntValue("Raft Enable", raft);
            Prompts().clear();
            EXPECT_EQ(Build({id}, save), PLAN_ERR_ALL_EMPTY);
            // Other prompts may appear during the run, so only those are counted that have the
            // value 3, begin with the code and end with the reason. Exactly one may do so.
            int told = 0;
            for (const auto& p : Prompts())
                told += p.second == 3 && p.first.startsWith("[ -1009 ] ") && p.first.endsWith(reason);
            EXPECT_EQ(told, 1);
            EXPECT_TRUE(doc->m_LayerModels.empty());
            EXPECT_TRUE(doc->m_ProcessedList.empty());
            EXPECT_TRUE(QDir(taskDir).entryList(QDir::Files).isEmpty());
            // The render log is not cleared between the rounds, so only its last entry is sure to
            // belong to this build.
            const auto finish = render->Calls("ActionFinish");
            ASSERT_FALSE(finish.empty());
            EXPECT_EQ(finish.back().b, PLAN_ERR_ALL_EMPTY);
        }
    }
}

TEST_F(BuildTest, FailedQuickSaveKeepsTheSliceResult)
{
    StartRoad();
    const int id = PlacedCube();
    // A folder below a regular file cannot be written, even as root.
    const QString file = folders.path() + "/plain";
    ASSERT_TRUE(orvtest::WriteBytes(file, "x"));
    // With a regular file in the middle of the path, making the folder fails with the system's
    // "Not a directory", which the first prompt below repeats.
    pc->m_Dirs["Temp_Task"] = file + "/Temp_Task";
    General().SetItemIntValue("Output GCode", 0);
    Prompts().clear();
    // The code is kept because it must turn up again in the translated prompt and in the last
    // ActionFinish.
    const int r = Build({id}, true);
    EXPECT_LT(r, 0);
    EXPECT_EQ(CountPrompt("Save " + file + "/Temp_Task/cube.tsk failed! Not a directory.", 3), 1);
    // The message shown last names the file and why it failed.
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(r) + " : " + file + "/Temp_Task/cube.tsk : " + file +
                              "/Temp_Task does not exist.",
                          3),
              1);
    EXPECT_TRUE(doc->m_ProcessedList.empty());
    EXPECT_EQ(CountLayerModels(CDataDoc::TaskLayersEntity), 0);
    ASSERT_EQ(CountLayerModels(CDataDoc::PathLayersEntity), 1);
    const auto finish = render->Calls("ActionFinish");
    ASSERT_FALSE(finish.empty());
    EXPECT_EQ(finish.back().a, 64);
    EXPECT_EQ(finish.back().b, r);

    // The kept slice result saves fine to a writable place.
    const int layerID = doc->m_LayerModels.back().first.m_nEntityID;
    EXPECT_GT(doc->SaveScanPath(folders.path() + "/ok.tsk", layerID, id), 0);
}

TEST_F(BuildTest, OutOfPlatformIsReportedAndTheFileStillWritten)
{
    StartRoad();
    const int id = PlacedCube();
    ASSERT_EQ(Build({id}, false), 0);
    const int layerID = doc->m_LayerModels.back().first.m_nEntityID;
    // The slice result moved in the view off the platform.
    render->_MoveSelectedEntities(QVector3D(-400, 0, 0), {layerID}, false);
    Prompts().clear();
    const QString path = folders.path() + "/b.tsk";
    // Lying off the platform is told in a prompt but does not fail the save, so the result is
    // still a task ID.
    const int taskID = doc->SaveScanPath(path, layerID, id);
    ASSERT_GT(taskID, 0);
    // The task has to carry the position given in the view, so its box begins to the left of the
    // platform.
    const _BoundBox3 L = doc->GetLayerModel(taskID)->GetBoundBox(false);
    EXPECT_LT(L.min.x, MachineBuildSize(General()).min.x);
    EXPECT_EQ(CountPrompt("b.tsk :  The model is out of platform!", 3), 1);
    EXPECT_EQ(CountPrompt("Save task: " + path + ". Success!", 0), 1);
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(BuildTest, CancelStopsTheRunAndTheNextBuildSucceeds)
{
    StartRoad();
    const int a = PlacedCube("a.stl", 30);
    const int b = PlacedCube("b.stl", 30);
    ASSERT_LT(a, b);
    // Gives the first model a shift in the view, so the vertex comparison after the cancelled run
    // also shows that nothing of it stayed in the mesh.
    render->_MoveSelectedEntities(QVector3D(3, 0, 0), {a}, false);
    const std::vector<_Point3<double>> va = doc->GetMeshModel(a)->m_Vertexes;
    const std::vector<_Point3<double>> vb = doc->GetMeshModel(b)->m_Vertexes;
    const size_t meshes = doc->m_Meshes.size();
    render->ClearLog();
    Prompts().clear();
    bool cancelled = false, busy = false;
    int refused = 0;
    double progressAtCancel = -1;
    // The callback acts while the build is running. It waits for a progress above 0, when work on
    // a model has begun, and the flag keeps later calls from loading or cancelling a second time.
    const int r = Build({b, a}, false, [&] {
        if (cancelled || doc->m_dProgress <= 0) return;
        busy = doc->IsBusy();
        // A load in the middle of a run has to be turned down with -410 and must add no mesh.
        refused = doc->LoadModel(Cube("late.stl"));
        progressAtCancel = doc->m_dProgress;
        // This is a request only: the run ends by itself and returns -9.
        doc->m_nCancel = 1;
        cancelled = true;
    });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(r, -9);
    EXPECT_TRUE(busy);
    EXPECT_EQ(refused, -410);
    EXPECT_EQ(doc->m_Meshes.size(), meshes);
    // The first model in the document's order was the one running.
    EXPECT_LT(progressAtCancel, 0.5);
    EXPECT_TRUE(doc->m_LayerModels.empty());
    EXPECT_EQ(doc->GetMeshModel(a)->m_Vertexes, va);
    EXPECT_EQ(doc->GetMeshModel(b)->m_Vertexes, vb);
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-9), 3), 1);
    const auto finish = render->Calls("ActionFinish");
    ASSERT_EQ(finish.size(), 1u);
    EXPECT_EQ(finish[0].a, 64);
    EXPECT_EQ(finish[0].b, -9);
    EXPECT_FALSE(doc->IsBusy());

    // The test does not take the cancel request back itself; the new build must start regardless
    // of it and leave the counter at 0. The IDs are given as b, a, yet the layer models come out
    // in the document's order.
    ASSERT_EQ(Build({b, a}, false), 0);
    EXPECT_EQ(doc->m_nCancel, 0);
    ASSERT_EQ(doc->m_LayerModels.size(), 2u);
    EXPECT_EQ(doc->m_LayerModels.front().second.name, "a.layer");
    EXPECT_EQ(doc->m_LayerModels.back().second.name, "b.layer");
}

TEST_F(BuildTest, DamagedTaskFilesLoadOrFailCleanly)
{
    StartRoad();
    const int id = PlacedCube();
    General().SetItemIntValue("Output GCode", 0);
    ASSERT_EQ(Build({id}, true), 0);
    const QByteArray good = orvtest::ReadBytes(taskDir + "/cube.tsk");
    ASSERT_GT(good.size(), 100);
    // The fixed seed damages the file in the same way on each run, so the round number in a
    // failure message is enough to repeat it.
    QRandomGenerator rng(26);
    const QString path = folders.path() + "/damaged.tsk";
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes = good;
        if (i % 2 == 0) {
            // Even rounds cut the file to a length from 0 to one byte below the full size, since
            // bounded() leaves out its limit. Odd rounds overwrite eight places at random and keep
            // the length.
            bytes.truncate(int(rng.bounded(quint32(good.size()))));
        } else {
            for (int k = 0; k < 8; ++k) bytes[int(rng.bounded(quint32(bytes.size())))] = char(rng.bounded(256));
        }
        ASSERT_TRUE(orvtest::WriteBytes(path, bytes));
        const size_t before = doc->m_LayerModels.size();
        const int r = doc->LoadModel(path);
        // Some damage may still give a file that loads, so both outcomes are allowed. The rule is
        // that a refusal adds no layer model and a success exactly one; loaded ones stay, hence
        // the fresh count in each round.
        if (r < 0)
            EXPECT_EQ(doc->m_LayerModels.size(), before) << i;
        else
            EXPECT_EQ(doc->m_LayerModels.size(), before + 1) << i;
        Pump();
    }
}

// The document builds on the machine's threads (ORV_WORKERS sets the
// count): a model with overhangs (supports and raft of the shipped
// configuration) saved as G-code and as task file gives the same bytes with
// one worker and with eight. The build's own supports go with the saved
// result; the model's engine keeps its layer sets.
TEST_F(BuildTest, SavedFilesDoNotDependOnTheWorkerCount)
{
    ParamTree conf;
    ASSERT_GT(conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
    // The supports under the table top are built as well (they are off in
    // the shipped configuration).
    ASSERT_TRUE(conf.SetItemIntValue("Support Enable", 1));
    General() = conf;
    StartRoad();
    CMesh m;
    m.InitStorage(24);
    orvtest::AddBox(m, P3(0, 0, 0), P3(8, 8, 6));
    // The top spans x from -6 to 14 and y from -2 to 10 over a leg from 0 to 8, so it juts out on
    // all four sides and needs supports. It starts at 5.9, so that it overlaps the leg, which ends
    // at 6, by 0.1.
    orvtest::AddBox(m, P3(-6, -2, 5.9), P3(20, 12, 3));
    const QString stl = folders.path() + "/table.stl";
    ASSERT_EQ(m.SaveSTL(stl.toStdString()), 0);
    const int id = Load(stl);
    ASSERT_GT(id, 0);
    Pump();
    ASSERT_EQ(doc->AutoPlace({id}, 0), 0);
    Pump();

    // The value is copied because a later setenv may invalidate the pointer. Afterwards old is
    // only tested for null, which tells an unset variable from an empty one when the setting is
    // put back.
    const char* old = std::getenv("ORV_WORKERS");
    const std::string kept = old ? old : "";
    for (int gcode : {1, 0}) {
        General().SetItemIntValue("Output GCode", gcode);
        std::string bytes[2];
        for (int k = 0; k < 2; ++k) {
            setenv("ORV_WORKERS", k == 0 ? "1" : "8", 1);
            // Cleared so that the single pair expected below is the one of this build.
            doc->m_ProcessedList.clear();
            ASSERT_EQ(Build({id}, true), 0) << gcode << " " << k;
            ASSERT_EQ(doc->m_ProcessedList.size(), 1u);
            const CDataDoc::EntityProperty* task = doc->GetEntityProperty(doc->m_ProcessedList.back().second);
            ASSERT_NE(task, nullptr);
            // Shows that the setting was really taken up; equal bytes from two runs with the same
            // number of workers would prove nothing.
            EXPECT_EQ(task->dpu.m_nThreadNum, k == 0 ? 1 : 8);
            EXPECT_FALSE(task->dpu.m_SupBuilder.m_Supports.empty());
            const QByteArray b = orvtest::ReadBytes(task->path);
            ASSERT_GT(b.size(), 1000);
            bytes[k] = b.toStdString();
            // The text from "; generated by " to the end of its line is cut out, so that what it
            // says cannot make the two results differ. A file without it is compared whole.
            const size_t at = bytes[k].find("; generated by ");
            if (at != std::string::npos) bytes[k].erase(at, bytes[k].find('\n', at) - at);
            const CDataDoc::EntityProperty* model = doc->GetEntityProperty(id);
            ASSERT_NE(model, nullptr);
            EXPECT_TRUE(model->dpu.m_SupBuilder.m_Supports.empty());
            EXPECT_FALSE(model->dpu.m_LayerData.empty());
            // Of the build's layer sets the model keeps the scan paths alone.
            EXPECT_EQ(model->dpu.m_LayerData.size(), 1u);
            EXPECT_EQ(model->dpu.m_LayerData.count(LMN_ScanPath), 1u);
        }
        EXPECT_TRUE(bytes[0] == bytes[1]) << "Output GCode " << gcode;
    }
    if (old)
        setenv("ORV_WORKERS", kept.c_str(), 1);
    else
        unsetenv("ORV_WORKERS");
}

TEST_F(BuildTest, ProgressIsFullOnlyOnceTheFilesAreWritten)
{
    StartRoad();
    General().SetItemIntValue("Output GCode", 0);
    const int a = PlacedCube("a.stl");
    const int b = PlacedCube("b.stl", 8);
    // Each file's save ends telling the view so, on the worker.
    std::vector<double> atSave;
    // The direct connection runs the lambda in the emitting thread at the moment of the signal, so
    // it reads the progress as it stands at that save. A queued call would come later and could
    // see a newer value. atSave is read only after Build() has returned.
    QObject::connect(
        doc, &CDataDoc::signal_ActionFinish, doc,
        [&](int action, int) {
            if (action == DocAct_TaskSaved) atSave.push_back(doc->m_dProgress.load());
        },
        Qt::DirectConnection);
    ASSERT_EQ(Build({a, b}, true), 0);
    ASSERT_EQ(atSave.size(), 2u);
    // The build steps of each model fill the first half of its share.
    EXPECT_DOUBLE_EQ(atSave[0], 0.25);
    // Each of the two models has a share of 0.5, and its build steps fill half of that: 0.25 for
    // the first and 0.5 + 0.25 = 0.75 for the second. The rest of a share is added only after its
    // file is written.
    EXPECT_DOUBLE_EQ(atSave[1], 0.75);
    EXPECT_DOUBLE_EQ(doc->m_dProgress.load(), 1.0);

    // Without saving the steps fill the whole share.
    ASSERT_EQ(Build({a}, false), 0);
    EXPECT_DOUBLE_EQ(doc->m_dProgress.load(), 1.0);
}

TEST_F(BuildTest, ATaskOpenedFromAFileIsSavedAgainAndExported)
{
    StartRoad();
    General().SetItemIntValue("Output GCode", 0);
    const int id = PlacedCube();
    ASSERT_EQ(Build({id}, false), 0);
    const int layerID = doc->m_LayerModels.back().first.m_nEntityID;
    const QString opened = folders.path() + "/opened.tsk";
    const int taskID = doc->SaveScanPath(opened, layerID, id, false);
    ASSERT_GT(taskID, 0);
    // The slice's own G-code, for the checks below.
    const QString sliced = folders.path() + "/sliced.gcode";
    ASSERT_EQ(doc->SaveScanPath(sliced, taskID, -1, false), 0);
    const GCodeFacts s = ReadGCode(sliced);
    // Without extrusions in this reference the equalities below would also hold for two files that
    // print nothing.
    ASSERT_GT(s.extrusions, 0u);

    ASSERT_EQ(doc->LoadModel(opened), 0);
    Pump();
    const int loadedID = doc->m_LayerModels.back().first.m_nEntityID;
    ASSERT_EQ(doc->GetEntityType(loadedID), CDataDoc::TaskLayersEntity);
    // Read before the loop, as the measure for the files saved from the loaded task.
    const QByteArray original = orvtest::ReadBytes(opened);

    // The order matters: again.tsk is saved before the G-code export and has to match the opened
    // file byte for byte, after_gcode.tsk is saved after it and is compared by size alone.
    struct Case {
        const char* file;
        bool gcode;
    } cases[] = {{"again.tsk", false}, {"again.gcode", true}, {"after_gcode.tsk", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folders.path() + "/" + c.file;
        Prompts().clear();
        EXPECT_EQ(doc->SaveScanPath(path, loadedID, -1, false), 0);
        EXPECT_EQ(CountPrompt("Save " + path + " successed!", 3), 1);
        if (!c.gcode) {
            // After a G-code export the header holds the job's print time;
            // before it the file is the opened one.
            const QByteArray written = orvtest::ReadBytes(path);
            if (QString(c.file) == "again.tsk")
                EXPECT_TRUE(written == original);
            else
                EXPECT_EQ(written.size(), original.size());
            continue;
        }
        const GCodeFacts f = ReadGCode(path);
        EXPECT_TRUE(f.timeLine);
        EXPECT_TRUE(f.zRising);
        EXPECT_EQ(f.layerChanges, s.layerChanges);
        EXPECT_EQ(f.extrusions, s.extrusions);
        // Both extents are read from text by the same reader, so equal paths give equal numbers. A
        // shift picked up while loading the task would show here.
        EXPECT_DOUBLE_EQ(f.minX, s.minX);
        EXPECT_DOUBLE_EQ(f.maxX, s.maxX);
        EXPECT_DOUBLE_EQ(f.minY, s.minY);
        EXPECT_DOUBLE_EQ(f.maxY, s.maxY);
    }
    // The loaded entity stays as it was: saving never replaces a task.
    EXPECT_EQ(doc->GetEntityType(loadedID), CDataDoc::TaskLayersEntity);
}

TEST_F(BuildTest, DragonFromFileToGCode)
{
    const QString model = QString(ORV_MODELS_DIR) + "/dragon_res3.stl";
    if (!QFileInfo::exists(model)) GTEST_SKIP() << "model set absent";
    ParamTree conf;
    ASSERT_GT(conf.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
    General() = conf;
    StartRoad();
    const int id = Load(model);
    ASSERT_GT(id, 0);
    Pump();
    ASSERT_EQ(doc->AutoPlace({id}, 0), 0);
    Pump();
    const std::vector<_Point3<double>> loaded = doc->GetMeshModel(id)->m_Vertexes;
    // The box as placed in the view, taken before the build, is what the extrusions are measured
    // against.
    const _BoundBox3 box = doc->GetEntityCurBox(id, false);
    render->ClearLog();
    ASSERT_EQ(Build({id}, false), 0);
    EXPECT_EQ(doc->GetMeshModel(id)->m_Vertexes, loaded);
    ASSERT_EQ(doc->m_LayerModels.size(), 1u);
    const int layerID = doc->m_LayerModels.back().first.m_nEntityID;
    EXPECT_EQ(doc->m_LayerModels.back().second.name, "dragon_res3.layer");
    const auto adds = render->Calls("AddLayerGLData");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].a, 1);
    const auto finish = render->Calls("ActionFinish");
    ASSERT_EQ(finish.size(), 1u);
    EXPECT_EQ(finish[0].a, 64);
    EXPECT_EQ(finish[0].b, 0);

    const QString gcode = folders.path() + "/d.gcode";
    const int taskID = doc->SaveScanPath(gcode, layerID, id);
    ASSERT_GT(taskID, 0);
    EXPECT_EQ(doc->GetEntityProperty(layerID), nullptr);
    const GCodeFacts f = ReadGCode(gcode);
    EXPECT_TRUE(f.timeLine);
    EXPECT_TRUE(f.zRising);
    ASSERT_GT(f.extrusions, 0u);
    const ParamTree& c = General();
    const double supportReach =
        GetIntParam(c, "Support Enable", 1) ? 3.0 * GetDoubleParam(c, "Support Expand", 2.0) : 0.0;
    // How far extrusions may reach beyond the model's box on each side: the raft, the brim as
    // lines times their width, a fixed 5 and the supports. With the fallback values written here
    // that is 0 + 0 + 5 + 3 * 2 = 11.
    const double margin = GetDoubleParam(c, "Raft Expand", 0) +
                          GetIntParam(c, "First Layer Brim", 0) * GetDoubleParam(c, "Profile Width", 0.5) + 5.0 +
                          supportReach;
    EXPECT_GE(f.minX, box.min.x - margin);
    EXPECT_LE(f.maxX, box.max.x + margin);
    EXPECT_GE(f.minY, box.min.y - margin);
    EXPECT_LE(f.maxY, box.max.y + margin);
    // Checked apart from the margin, because the model's box widened by the margin may itself
    // reach beyond the platform.
    const _BoundBox3 plat = MachineBuildSize(General());
    EXPECT_GE(f.minX, plat.min.x);
    EXPECT_LE(f.maxX, plat.max.x);
    EXPECT_GE(f.minY, plat.min.y);
    EXPECT_LE(f.maxY, plat.max.y);
    const int raft = GetIntParam(c, "Raft Enable", 1) ? GetIntParam(c, "Raft Layer", 4) : 0;
    // Raft layers write layer changes too, so they are taken off first, in double, since an
    // unsigned difference would wrap below zero. A model 50 high needs at least 50 / 0.2 - 2 = 248
    // layers of its own.
    EXPECT_GE(double(f.layerChanges) - raft, (box.max.z - box.min.z) / 0.2 - 2);
}

}  // namespace
