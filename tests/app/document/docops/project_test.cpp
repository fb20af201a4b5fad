// Projects: saving a scene into a folder and loading it back, with hostile
// project descriptions.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <map>
#include <set>

#include "files/safefolder.h"
#include "files/savejournal.h"
#include "fulldisk.h"
#include "opsfixture.h"

namespace {

using P3 = orvtest::P3;

// Saves a scene of two models as a project folder and loads it back, first normally and then with
// altered descriptions, random damage, a full disk and a killed process. A project is a folder
// holding a JSON .prj file that names meshes and configurations by their file names in that
// folder. Scene() builds the models and Saved() also writes them; both need StartRoad() first, and
// Scene() has to be the first to add entities, since its IDs end up in file names. The tests then
// compare folder contents, JSON keys, error codes and the entities found in the document.
class ProjectTest : public OpsTest {
protected:
    // Models 1001 and 1002, both "part.stl", each with sub-configuration 1;
    // 1001 with the sub-models "Purge Tower" and "Cube".
    void Scene()
    {
        a = AddBoxes({{P3(0, 0, 0), P3(10, 10, 10)}});
        b = AddBoxes({{P3(0, 0, 0), P3(6, 6, 6)}});
        // The IDs are fixed because the tests spell them out in names such as
        // "OrvProject_1001.cfg". An entity added before this scene would shift them.
        ASSERT_EQ(a, 1001);
        ASSERT_EQ(b, 1002);
        // The sub-meshes are built where they should stand, at x = -20 and y = 20, so that a load
        // can be checked for bringing back the same places.
        CMesh tower = Boxes({{P3(-20, 0, 0), P3(5, 5, 10)}});
        CMesh cube = Boxes({{P3(0, 20, 0), P3(2, 2, 2)}});
        towerID = doc->_AddSubMesh2Entity(a, tower, "Purge Tower", SMT_PurgeTower, false);
        cubeID = doc->_AddSubMesh2Entity(a, cube, "Cube", SMT_Extruder2, false);
        Pump();
        // Moves b in the render alone; its vertices still start at 0. The tests use this to tell
        // "saved as seen" from "saved as stored".
        render->_MoveSelectedEntities(QVector3D(30, 0, 0), {b}, false);
        for (int id : {a, b}) {
            doc->GetEntitySubConfig(id, 1);
            EntityConfig& sub = doc->GetEntityProperty(id)->configs[1];
            // The two models get different ranges and links, 1.5 to 3.0 unlinked for a and 2.5 to
            // 4.0 linked for b, so configurations swapped between them can't pass.
            sub.z0 = id == a ? 1.5 : 2.5;
            sub.z1 = id == a ? 3.0 : 4.0;
            sub.bLink = id == b;
        }
        doc->GetEntityProperty(a)->config.bLink = false;
        doc->GetEntityCurMainConfig(a)->SetItemIntValue("Output GCode", 1);
    }
    QStringList Entries(const QString& dir)
    {
        // Hidden entries are included so that a leftover whose name starts with a dot is seen as
        // well.
        QStringList l = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // Plain QString order: capitals come before small letters, which is why "Sub1_Cube.orv3"
        // stands before "part.orv3" in the expected lists.
        l.sort();
        return l;
    }
    static QJsonObject ReadJson(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // Text that isn't valid JSON gives an empty object, which then fails the callers' checks
        // of the keys.
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    static void WriteJson(const QString& path, const QJsonObject& o)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(o).toJson());
    }
    static std::set<QString> Keys(const QJsonObject& o)
    {
        // Compared as a set, so the order of the keys is free but a key too many fails just like a
        // missing one.
        std::set<QString> k;
        for (const QString& s : o.keys()) k.insert(s);
        return k;
    }
    // Every file of the folder with a digest of its bytes.
    static std::map<std::string, std::string> Digests(const QString& dir)
    {
        std::map<std::string, std::string> d;
        for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            QFile file(f.absoluteFilePath());
            // An entry that can't be read, a subfolder for example, still gets a line in the map,
            // so an extra one makes two maps differ. The hash serves merely as a fingerprint for
            // comparing.
            d[f.fileName().toStdString()] =
                file.open(QIODevice::ReadOnly)
                    ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex().toStdString()
                    : std::string("<unreadable>");
        }
        return d;
    }
    QString Saved()
    {
        Scene();
        const QString D = folders.path() + "/proj";
        EXPECT_EQ(doc->SaveProject({a, b}, D, "OrvProject"), 0);
        return D;
    }
    // Set by Scene(); 0 until then.
    int a = 0, b = 0, towerID = 0, cubeID = 0;
};

TEST_F(ProjectTest, SaveWritesExactlyTheProjectFiles)
{
    StartRoad();
    const QString D = Saved();
    // Ten files. Both models are called "part.stl", so the second mesh becomes "part_1.orv3", and
    // their sub-configurations with index 1 become "sub1" and "sub1_1". The main configurations
    // need no such number, as they carry the entity's ID.
    EXPECT_EQ(Entries(D), (QStringList{"OrvProject.cfg", "OrvProject.prj", "OrvProject_1001.cfg",
                                       "OrvProject_1002.cfg", "OrvProject_sub1.cfg", "OrvProject_sub1_1.cfg",
                                       "Sub0_Purge Tower.orv3", "Sub1_Cube.orv3", "part.orv3", "part_1.orv3"}));
    EXPECT_EQ(CountPrompt("SaveProject  " + D + "/OrvProject.prj successed!", 3), 1);

    const QJsonObject prj = ReadJson(D + "/OrvProject.prj");
    EXPECT_EQ(Keys(prj), (std::set<QString>{"config_general", "entities"}));
    EXPECT_EQ(prj["config_general"].toString(), "OrvProject.cfg");
    const QJsonArray entities = prj["entities"].toArray();
    ASSERT_EQ(entities.size(), 2);
    const QJsonObject e0 = entities[0].toObject();
    EXPECT_EQ(Keys(e0), (std::set<QString>{"mesh_main", "mesh_subs", "config_main", "config_main_blink",
                                           "config_subs"}));
    EXPECT_EQ(e0["mesh_main"].toString(), "part.orv3");
    EXPECT_EQ(e0["config_main"].toString(), "OrvProject_1001.cfg");
    // The default is the opposite of the expected value, so a missing key or a wrong type fails
    // here. The next line does the same the other way round.
    EXPECT_FALSE(e0["config_main_blink"].toBool(true));
    EXPECT_TRUE(entities[1].toObject()["config_main_blink"].toBool(false));
    EXPECT_EQ(entities[1].toObject()["mesh_main"].toString(), "part_1.orv3");
    const QJsonArray subs = e0["mesh_subs"].toArray();
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(Keys(subs[0].toObject()), (std::set<QString>{"subName", "subType", "subFlag"}));
    // subName holds the name of the mesh file, with the sub-model's index in front, and not the
    // bare name "Purge Tower".
    EXPECT_EQ(subs[0].toObject()["subName"].toString(), "Sub0_Purge Tower.orv3");
    EXPECT_EQ(subs[0].toObject()["subType"].toInt(), SMT_PurgeTower);
    EXPECT_EQ(subs[0].toObject()["subFlag"].toInt(), -123);
    const QJsonArray cfgs = e0["config_subs"].toArray();
    ASSERT_EQ(cfgs.size(), 1);
    EXPECT_EQ(Keys(cfgs[0].toObject()), (std::set<QString>{"idx", "z0", "z1", "blink", "subcfg"}));
    EXPECT_EQ(cfgs[0].toObject()["subcfg"].toString(), "OrvProject_sub1.cfg");
    EXPECT_EQ(entities[1].toObject()["config_subs"].toArray()[0].toObject()["subcfg"].toString(),
              "OrvProject_sub1_1.cfg");

    // The models' vertices are left as they were; the second is saved where
    // it is seen.
    CMesh saved;
    // Reads the mesh back from its file: it starts at x = 30, the move being written into the
    // saved vertices, while the model in the document still starts at 0.
    ASSERT_EQ(saved.LoadORV3((D + "/part_1.orv3").toStdString()), 0);
    ExpectPoint(VertexBox(saved).min, 30, 0, 0, "saved as seen");
    ExpectPoint(VertexBox(Node(b)->first).min, 0, 0, 0, "model untouched");

    // Saving again replaces the whole folder.
    EXPECT_EQ(doc->SaveProject({a}, D, "OrvProject"), 0);
    EXPECT_EQ(Entries(D), (QStringList{"OrvProject.cfg", "OrvProject.prj", "OrvProject_1001.cfg",
                                       "OrvProject_sub1.cfg", "Sub0_Purge Tower.orv3", "Sub1_Cube.orv3",
                                       "part.orv3"}));
}

// When the chosen path is taken by something that isn't a project, the save still returns 0 but
// goes to a free name beside it.
TEST_F(ProjectTest, SaveNeverRemovesWhatIsNotItsProject)
{
    StartRoad();
    Scene();
    // A plain file at the chosen path.
    const QString file = folders.path() + "/mine.prj";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    EXPECT_EQ(doc->SaveProject({a}, file, "OrvProject"), 0);
    // The number goes before the extension: "mine.prj" becomes "mine_1.prj", here a folder.
    EXPECT_TRUE(QFileInfo(folders.path() + "/mine_1.prj/OrvProject.prj").isFile());
    EXPECT_EQ(orvtest::ReadBytes(file), QByteArray("keep"));

    // A folder holding something else.
    const QString other = folders.path() + "/other";
    QDir().mkpath(other);
    QFile g(other + "/notes.txt");
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.close();
    EXPECT_EQ(doc->SaveProject({a}, other, "OrvProject"), 0);
    EXPECT_EQ(Entries(other), QStringList{"notes.txt"});
    // Beside it, under a name without a trailing dot.
    EXPECT_TRUE(QFileInfo(other + "_1/OrvProject.prj").isFile());
    EXPECT_FALSE(QFileInfo::exists(other + "_1."));

    // An ID that names no mesh entity.
    const int layers = AddPathLayers();
    // The layer model's ID exists but isn't a mesh. One such ID makes the call fail, although a is
    // valid.
    EXPECT_EQ(doc->SaveProject({a, layers}, folders.path() + "/bad", "OrvProject"), -400);
    // A folder that cannot be made (below a plain file).
    EXPECT_EQ(doc->SaveProject({a}, file + "/sub", "OrvProject"), -3506);
}

// Clears the scene and loads the saved project, then checks the values that Scene() chose to
// differ between the two models.
TEST_F(ProjectTest, LoadBringsTheSceneBack)
{
    StartRoad();
    const QString D = Saved();
    doc->ClearAllEntity();
    Pump();
    SetNozzles(2);
    // Emptied so that the "config_update" found below comes from the load.
    orvtest::Env().uiCmds.clear();
    render->ClearLog();

    EXPECT_EQ(doc->LoadProject(D + "/OrvProject.prj"), 0);
    Pump();
    // Has to be back at 0 once the load returns, here as after the damaged files further down.
    EXPECT_EQ(doc->m_bPrjLoading, 0);
    ASSERT_EQ(CountMeshes(), 2);
    EXPECT_TRUE(orvtest::Env().uiCmds.contains("config_update"));
    // The project's general configuration is taken in under this key and made the current one.
    EXPECT_EQ(pc->getCurGenConfigKey(), "Project Config");
    EXPECT_TRUE(docCmds.filter("addsubmodel").isEmpty()) << "no automatic purge tower";

    const CDataDoc::MeshNode& first = doc->m_Meshes.front();
    const CDataDoc::MeshNode& second = doc->m_Meshes.back();
    // The name now comes from the file in the project folder; before saving it was "part.stl".
    EXPECT_EQ(first.second.name, "part.orv3");
    // 30 is now in the vertices themselves, since the file was written with the move applied.
    ExpectPoint(VertexBox(second.first).min, 30, 0, 0, "second model where it was seen");
    EXPECT_TRUE(second.second.dpu.m_SubModels.empty());
    ASSERT_EQ(first.second.dpu.m_SubModels.size(), 2u);
    const SubModel& tower = first.second.dpu.m_SubModels.front();
    const SubModel& cube = first.second.dpu.m_SubModels.back();
    EXPECT_EQ(tower.subType, SMT_PurgeTower);
    EXPECT_EQ(tower.subFlag, -123);
    EXPECT_EQ(cube.subType, SMT_Extruder2);
    ExpectPoint(VertexBox(tower.mesh).min, -20, 0, 0, "tower at its saved place");
    ExpectPoint(VertexBox(cube.mesh).min, 0, 20, 0, "cube at its saved place");

    EXPECT_FALSE(first.second.config.bLink);
    EXPECT_TRUE(second.second.config.bLink);
    int gcode = 0;
    const_cast<ParamTree&>(first.second.config.tree).GetItem("Output GCode")->GetCurIntValue(gcode);
    EXPECT_EQ(gcode, 1);
    ASSERT_EQ(first.second.configs.count(1), 1u);
    EXPECT_EQ(first.second.configs.at(1).z0, 1.5);
    EXPECT_EQ(first.second.configs.at(1).z1, 3.0);
    EXPECT_FALSE(first.second.configs.at(1).bLink);
    EXPECT_EQ(second.second.configs.at(1).z0, 2.5);
    EXPECT_TRUE(second.second.configs.at(1).bLink);

    // Twice: the models twice, one "Project Config".
    EXPECT_EQ(doc->LoadProject(D + "/OrvProject.prj"), 0);
    // Loading adds to the scene and doesn't replace it: 2 + 2 models.
    EXPECT_EQ(CountMeshes(), 4);
    EXPECT_TRUE(pc->CfgManager().HasConfig("Project Config"));
}

// Takes away the second model's mesh, so the load fails half-way. The first model stays in the
// scene and the "config_update" command is still sent.
TEST_F(ProjectTest, LoadStopsAtAMissingMeshAndStillUpdates)
{
    StartRoad();
    const QString D = Saved();
    doc->ClearAllEntity();
    // The first entity's "part.orv3" is untouched, which is what leaves exactly one model.
    QFile::remove(D + "/part_1.orv3");
    orvtest::Env().uiCmds.clear();
    EXPECT_LT(doc->LoadProject(D + "/OrvProject.prj"), 0);
    EXPECT_EQ(CountMeshes(), 1);
    EXPECT_TRUE(orvtest::Env().uiCmds.contains("config_update"));

    // No project file at all: nothing happens.
    orvtest::Env().uiCmds.clear();
    EXPECT_EQ(doc->LoadProject(D + "/none.prj"), -3511);
    // A folder in place of the .prj file gives the same code as a file that doesn't exist.
    EXPECT_EQ(doc->LoadProject(D), -3511);
    // The one model left from the load above; neither call added to it.
    EXPECT_EQ(CountMeshes(), 1);
    EXPECT_TRUE(orvtest::Env().uiCmds.isEmpty());
}

// Rewrites the project's JSON so that its names point outside the folder, and expects each such
// load to stop with nothing taken from there.
TEST_F(ProjectTest, NamesOutsideTheFolderAreNotRead)
{
    StartRoad();
    const QString D = Saved();
    doc->ClearAllEntity();
    Pump();
    // Readable meshes and a configuration outside the project folder.
    QFile::copy(D + "/part.orv3", folders.path() + "/x.orv3");
    QDir().mkpath(D + "/sub");
    QFile::copy(D + "/part.orv3", D + "/sub/x.orv3");
    QFile::link(folders.path() + "/x.orv3", D + "/link.orv3");
    QFile::copy(D + "/OrvProject.cfg", folders.path() + "/a.conf");
    const QString outside = folders.path() + "/x.orv3";

    const QJsonObject good = ReadJson(D + "/OrvProject.prj");
    // The general configuration outside the folder is not imported.
    {
        QJsonObject prj = good;
        prj["config_general"] = "../a.conf";
        // Without entities there is nothing else that could fail, so the load returns 0 and just
        // the configuration's name is tested.
        prj["entities"] = QJsonArray();
        WriteJson(D + "/bad.prj", prj);
        const std::string before = pc->CfgManager().GetCurGeneralKey();
        EXPECT_EQ(doc->LoadProject(D + "/bad.prj"), 0);
        EXPECT_EQ(pc->CfgManager().GetCurGeneralKey(), before);
        EXPECT_FALSE(pc->CfgManager().HasConfig("Project Config"));
    }

    // In turn: a relative path upwards, an absolute path, a path into a subfolder, the link, the
    // parent folder and an empty name.
    for (const QString& name : {QString("../x.orv3"), outside, QString("sub/x.orv3"), QString("link.orv3"),
                                QString(".."), QString("")}) {
        QJsonObject prj = good;
        QJsonArray entities = prj["entities"].toArray();
        QJsonObject e = entities[0].toObject();
        e["mesh_main"] = name;
        // toArray() and toObject() return copies, so each changed level has to be written back
        // into the one above. Without this line and the next the file would still hold the good
        // name.
        entities[0] = e;
        prj["entities"] = entities;
        WriteJson(D + "/bad.prj", prj);
        EXPECT_EQ(doc->LoadProject(D + "/bad.prj"), -3511) << name.toStdString();
        // The altered entity is the first in the list, so no model may have been added before the
        // load stops.
        EXPECT_EQ(CountMeshes(), 0) << name.toStdString();
    }

    // A sub-model named outside the folder stops the load there.
    {
        QJsonObject prj = good;
        QJsonArray entities = prj["entities"].toArray();
        QJsonObject e = entities[0].toObject();
        QJsonArray subs = e["mesh_subs"].toArray();
        // The second sub-model is altered: the model and its first sub-model load, which explains
        // one mesh with one sub-model below.
        QJsonObject s = subs[1].toObject();
        s["subName"] = "../x.orv3";
        subs[1] = s;
        e["mesh_subs"] = subs;
        entities[0] = e;
        prj["entities"] = entities;
        WriteJson(D + "/bad.prj", prj);
        EXPECT_EQ(doc->LoadProject(D + "/bad.prj"), -3511);
        ASSERT_EQ(CountMeshes(), 1);
        EXPECT_EQ(doc->m_Meshes.front().second.dpu.m_SubModels.size(), 1u);
        // Empties the scene, so the next block counts its models from zero.
        doc->ClearAllEntity();
    }

    // A task file as a model: nothing loads, nothing is attached to the
    // model before it.
    {
        QFile t(D + "/t.tsk");
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("not a task");
        t.close();
        QJsonObject prj = good;
        QJsonArray entities = prj["entities"].toArray();
        QJsonObject e = entities[1].toObject();
        e["mesh_main"] = "t.tsk";
        // The second entity borrows the first one's sub-models. If the load went on after the
        // failed mesh, they would land on the model before it, which would then have four in place
        // of its own two.
        e["mesh_subs"] = entities[0].toObject()["mesh_subs"];
        entities[1] = e;
        prj["entities"] = entities;
        WriteJson(D + "/bad.prj", prj);
        EXPECT_EQ(doc->LoadProject(D + "/bad.prj"), -3511);
        ASSERT_EQ(CountMeshes(), 1);
        EXPECT_EQ(doc->m_Meshes.front().second.dpu.m_SubModels.size(), 2u);
        EXPECT_TRUE(doc->m_LayerModels.empty());
    }
}

TEST_F(ProjectTest, DamagedProjectFilesLoadOrFailCleanly)
{
    StartRoad();
    const QString D = Saved();
    const QByteArray good = orvtest::ReadBytes(D + "/OrvProject.prj");
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    QRandomGenerator rng(27);
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes = good;
        if (i % 2 == 0) {
            // bounded(n) gives 0 to n - 1, so at least one byte is cut off and the file may end up
            // empty.
            bytes.truncate(int(rng.bounded(bytes.size())));
        } else {
            // Overwrites up to four places; two draws may hit the same byte, or write the value
            // that was already there.
            for (int k = 0; k < 4; ++k) bytes[int(rng.bounded(bytes.size()))] = char(rng.bounded(256));
        }
        QFile f(D + "/damaged.prj");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        const int r = doc->LoadProject(D + "/damaged.prj");
        // Damage can leave the file readable, so 0 is as good as a negative code. A positive value
        // isn't accepted.
        EXPECT_TRUE(r == 0 || r < 0);
        EXPECT_EQ(doc->m_bPrjLoading, 0);
    }
}

}  // namespace

// The disk fills up before the project is saved again: the old project stays
// as it was and openable, one message names the folder and the reason, and
// nothing is left beside it.
TEST_F(ProjectTest, AReSaveOnAFullDiskLeavesTheOldProjectAndSaysWhy)
{
    // The first save, with room on the disk, makes the project that the failing saves must not
    // touch.
    StartRoad();
    Scene();
    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    const QString root = QString::fromStdString(disk.Dir());
    const QString D = root + "/proj.prj";
    // 4 << 20 is 4194304 bytes, or 4 MiB.
    ASSERT_TRUE(disk.Free(4 << 20));
    ASSERT_EQ(doc->SaveProject({a, b}, D, "OrvProject"), 0);
    const std::map<std::string, std::string> before = Digests(D);
    ASSERT_EQ(before.size(), 10u);

    ASSERT_TRUE(disk.Refill());
    Prompts().clear();
    EXPECT_EQ(doc->SaveProject({a}, D, "OrvProject"), -3505);
    // The digests cover names and contents, so a file removed, added or cut short in the old
    // folder would show.
    EXPECT_EQ(Digests(D), before);
    ASSERT_EQ(Prompts().size(), 1u);
    // The message names the file being written when the room ran out. On a disk with nothing free
    // that is the first one, OrvProject.cfg.
    EXPECT_EQ(Prompts()[0], std::make_pair("SaveProject  " + D + "/OrvProject.prj failed! No space left on device "
                                           "(writing OrvProject.cfg). The project in " + D + " is unchanged.",
                                           3))
        << Prompts()[0].first.toStdString();
    // The pattern drops names starting with ".filler" and keeps the rest, hidden ones included, so
    // a half-written folder beside the project would be listed.
    EXPECT_EQ(Entries(root).filter(QRegularExpression("^(?!\\.filler)")), QStringList{"proj.prj"});

    // Room for a part of the new project only: the write stops half-way.
    ASSERT_TRUE(disk.Free(3000));
    Prompts().clear();
    // Neither the exact code nor the file where the write stops is fixed, so the check is just for
    // a negative result and for the start of the reason in the message.
    EXPECT_LT(doc->SaveProject({a, b}, D, "OrvProject"), 0);
    EXPECT_EQ(Digests(D), before);
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_TRUE(Prompts()[0].first.contains(" failed! No space left on device (writing "))
        << Prompts()[0].first.toStdString();
    EXPECT_EQ(Entries(root).filter(QRegularExpression("^(?!\\.filler)")), QStringList{"proj.prj"});

    ASSERT_TRUE(disk.Free(4 << 20));
    doc->ClearAllEntity();
    Pump();
    EXPECT_EQ(doc->LoadProject(D + "/OrvProject.prj"), 0);
    // Two models, so this is the first project and not the later save of a alone.
    EXPECT_EQ(CountMeshes(), 2);
}

// The program is killed while it saves a project of a large model over an
// earlier one, at moments spread over the save and at each step of putting
// the new folder in place: the project under the name is whole at once (or,
// where the system cannot exchange two names, after the next start), no
// leftover stays beside it, and it opens.
TEST_F(ProjectTest, AReSaveKilledAtAnyMomentLeavesAWholeProjectThatOpens)
{
    StartRoad();
    const QString program = QString(ORV_TEST_BIN_DIR) + "/projectsave_child";
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const QString D = folders.path() + "/large.prj";
    // Starts the helper program with the project path as its first argument, followed by the mode.
    // Its error output goes to that of the test, so a failure in the child can be read there.
    auto run = [&](const QStringList& args, QProcess& p) {
        p.setProgram(program);
        p.setArguments(QStringList{D} + args);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        return p.waitForStarted();
    };
    {
        QProcess seed;
        ASSERT_TRUE(run({"seed"}, seed));
        ASSERT_TRUE(seed.waitForFinished(300000));
        ASSERT_EQ(seed.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(seed.exitCode(), 0);
    }
    // The state that each round is measured against. The children are expected to write the same
    // content again, so one map fits the old folder and the new one alike.
    const std::map<std::string, std::string> whole = Digests(D);
    ASSERT_EQ(whole.size(), 4u);
    auto leftovers = [&] {
        // Matches hidden entries beside the project that begin with its name, such as
        // ".large.prj." and a suffix.
        return Entries(folders.path()).filter(QRegularExpression("^\\.large\\.prj\\."));
    };

    struct Kill {
        int ms;           // after the saves started; -1: at a step
        // Used when ms is -1; the rows with a time leave it at 0.
        int step;
        bool rename;      // two renames instead of one exchange
    } kills[] = {
        {0, 0, false},   {60, 0, false},  {250, 0, false}, {600, 0, false}, {1200, 0, false}, {2500, 0, false},
        {-1, CSafeFolder::Step_Ready, false},   {-1, CSafeFolder::Step_InPlace, false},
        {-1, CSafeFolder::Step_Ready, true},    {-1, CSafeFolder::Step_OldAside, true},
        {-1, CSafeFolder::Step_InPlace, true},
    };
    int caughtWriting = 0;
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.ms >= 0 ? "after " + std::to_string(k.ms) + " ms"
                               : "step " + std::to_string(k.step) + (k.rename ? " (renames)" : " (exchange)"));
        // A marker left from the round before would end the wait below at once, and the delay
        // would no longer count from the start of the saves.
        QFile::remove(D + ".started");
        QProcess p;
        if (k.ms >= 0) {
            ASSERT_TRUE(run({"loop"}, p));
            QElapsedTimer t;
            t.start();
            while (!QFileInfo::exists(D + ".started") && t.elapsed() < 120000) QThread::msleep(2);
            ASSERT_TRUE(QFileInfo::exists(D + ".started"));
            // The delay starts when the child has reported its saves, so the time it needs to
            // start up and prepare the model isn't part of it.
            QThread::msleep(k.ms);
            p.kill();
        } else {
            // In this mode the test sends no kill: the child has to end itself at the given step,
            // and the check for CrashExit below makes sure that it did.
            ASSERT_TRUE(run({"step", QString::number(k.step), k.rename ? "rename" : "exchange"}, p));
        }
        ASSERT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        // Counted before the recovery, which removes the leftovers. Something beside the project
        // shows that the kill struck while a new folder was being written.
        if (k.ms >= 0 && !leftovers().isEmpty()) ++caughtWriting;

        // Before any recovery the name shows the whole project, except
        // between the two renames.
        const bool between = k.rename && k.step == CSafeFolder::Step_OldAside;
        if (!between) EXPECT_EQ(Digests(D), whole);
        else EXPECT_FALSE(QFileInfo::exists(D));

        // The next start puts right what the killed save left.
        CSaveJournal::SetDir((D + ".journal").toStdString());
        // Run in the test's own process on the journal folder beside the project, in place of a
        // restart of the program.
        CSaveJournal::Recover();
        CSaveJournal::SetDir(std::string());
        EXPECT_EQ(Digests(D), whole);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
        EXPECT_TRUE(QDir(D + ".journal").entryList(QDir::Files).isEmpty());
    }
    // The timed kills found saves half-way.
    EXPECT_GE(caughtWriting, 3);

    ASSERT_EQ(doc->LoadProject(D + "/OrvProject.prj"), 0);
    ASSERT_EQ(CountMeshes(), 1);
    // 160 * 160 * 12 = 307200 facets, so the large model is complete after all the kills.
    EXPECT_EQ(doc->m_Meshes.back().first.m_Facets.size(), size_t(160 * 160 * 12));
}
