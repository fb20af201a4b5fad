// "open", "save", "savetask", "purgetower" and "loadcali" over the real
// document and the view's renderer (without a window).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "render/CDataRender.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "cmdfixture.h"

namespace {

// These filters are compared character for character with what the root is sent, so a change of
// wording in the program has to be made here too.
const QString kEntityFilter = "3d models(*.stl *.orv3 *.msh *.obj *.amf);;task files(*.tsk)";
const QString kMeshFilter = "ORV3 file(*.orv3);;STL file(*.stl);;Mesh file(*.msh)";
const QString kTaskFilterTsg = "task file(*.tsk);;GCode file(*.gcode);;tsg file(*.tsg)";

// Adds makers of files and meshes and counters of prompts to CmdTest. The tests start with
// StartView() and not StartAll(), because Box() and Thumbs() use the view's own selection and
// picture queue, and "view" is null after StartAll().
class FileCmdTest : public CmdTest {
protected:
    // A box STL file of that height; its URL.
    QString CubeFile(const QString& name, double h = 20)
    {
        CMesh m;
        m.InitStorage(12);
        orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(20, 20, h));
        const QString path = folders.path() + "/" + name;
        // EXPECT and not ASSERT, which can only be used in a function returning void; the URL is
        // returned even when the write failed.
        EXPECT_GE(m.SaveSTL(path.toStdString()), 0);
        return QUrl::fromLocalFile(path).toString();
    }
    // A box mesh entity of that height, selected alone when asked.
    int Box(double h, bool select = true)
    {
        CMesh m;
        m.InitStorage(12);
        orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(10, 10, h));
        m.CalcBoundBox();
        const int id = AddMesh(m);
        Pump();
        if (select) view->SelectEntities(true, {id});
        return id;
    }
    // Counts the level 3 prompts by the translated text of the code, so the tests don't depend on
    // its wording. A null "extra" means a text without an argument.
    int Level3(int code, const QString& extra = QString())
    {
        LangTrans* l = LangTrans::Instance();
        return CountPrompt(extra.isNull() ? l->Trans_Code(code) : l->Trans_Code(code, extra), 3);
    }
    int PromptsAbove(int level)
    {
        int n = 0;
        // Strictly above: PromptsAbove(1) counts level 2 and up and lets prompts of level 0 and 1
        // pass.
        for (const auto& p : Prompts()) n += p.second > level;
        return n;
    }
    // Hands out the shared list itself, so UiCmds().clear() empties the one that is being filled.
    QStringList& UiCmds() { return orvtest::Env().uiCmds; }
    // The pictures the view was asked for and has waiting, each as
    // "target id", once the queued calls have arrived; taken out of its
    // queue.
    QStringList Thumbs()
    {
        Pump();
        QStringList out;
        // Taken after Pump(), so that the queued requests are in. Reading and clearing under one
        // lock keeps a request from slipping in between and being lost unseen.
        std::lock_guard<std::recursive_mutex> lock(view->StateMutex());
        for (const CDataRender::SnapRequest& r : view->m_SnapQueue)
            out << r.path + " " + QString::number(r.ids.empty() ? -1 : r.ids[0]);
        view->m_SnapQueue.clear();
        return out;
    }
    // What the root received, but the UI commands.
    QStringList Replies() const
    {
        QStringList out;
        for (const QString& s : root.log)
            if (!s.startsWith("uiCmd(")) out << s;
        return out;
    }
    void SetNozzles(int n)
    {
        const char* keys[3] = {"Extruder 1", "Extruder 2", "Extruder 3"};
        // Switches on the first n extruders and the others off: n = 2 gives 1, 1, 0. A failed
        // ASSERT leaves this helper only; the calling test goes on.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(General().SetItemIntValue(keys[i], i < n ? 1 : 0));
    }
};

TEST_F(FileCmdTest, OpenWithoutFileAsksForTheKind)
{
    StartView();
    // "open" alone means "open entity". The kind is case-sensitive, and an unknown one such as
    // "Entity" brings no dialog and, by the last check, no prompt above level 1.
    const std::vector<std::pair<QString, QString>> cases = {
        {"open", "openWithFilter(" + kEntityFilter + ",entity)"},
        {"open entity", "openWithFilter(" + kEntityFilter + ",entity)"},
        {"open project", "openWithFilter(project file(*.prj),project)"},
        {"open config", "openWithFilter(Config file(*.conf),config)"},
        {"fmds", "openWithFilter(Filament material define file(*.fmd),fmds)"},
        {"fmdd", "openWithFilter(Filament material define file(double nozzle)(*.fmd),fmdd)"},
        {"open xyz", ""},
        {"open Entity", ""},
    };
    for (const auto& c : cases) {
        root.log.clear();
        P->ProcessCmd(c.first);
        Pump();
        EXPECT_EQ(Replies(), c.second.isEmpty() ? QStringList() : QStringList{c.second}) << c.first.toStdString();
    }
    EXPECT_EQ(PromptsAbove(1), 0);
}

TEST_F(FileCmdTest, OpenEntityLoadsAndListsTheFile)
{
    StartView();
    const QString url = CubeFile("cube one.stl");
    const QString local = QUrl(url).toLocalFile();
    // "emit" expands to nothing, so this calls the signal root.processCmd(), the way a line from
    // the window comes in.
    root.emit processCmd("open entity " + url);
    Pump();
    ASSERT_EQ(doc->m_Meshes.size(), 1u);
    const int id = doc->m_Meshes.front().first.m_nEntityID;
    ASSERT_NE(view->GetShaderDataByID(id), nullptr);
    // A box has six faces of two triangles each, hence 12.
    EXPECT_EQ(doc->m_Meshes.front().first.m_Facets.size(), 12u);
    // The recent list gets the local path although the command was given a URL.
    EXPECT_EQ(Replies(), QStringList{"add2RecentFiles(" + local + ")"});
    EXPECT_GE(UiCmds().count("modeltree update"), 1);

    // Files that do not load are not listed; a plain path works as a URL.
    const QString truncated = folders.path() + "/short.stl";
    const QByteArray whole = orvtest::ReadBytes(local);
    // Without its last 30 bytes the file can still be opened but is incomplete, so here the
    // reading must fail, unlike with the missing file.
    ASSERT_TRUE(orvtest::WriteBytes(truncated, whole.left(whole.size() - 30)));
    root.log.clear();
    // Three failures: no such file, a file cut short, and a name with a suffix that is no model's;
    // cube.doc is not written either.
    for (const QString& bad : {QUrl::fromLocalFile(folders.path() + "/missing.stl").toString(), truncated,
                               QUrl::fromLocalFile(folders.path() + "/cube.doc").toString()})
        P->ProcessCmd("open entity " + bad);
    Pump();
    EXPECT_EQ(doc->m_Meshes.size(), 1u);
    EXPECT_EQ(root.Count("add2RecentFiles"), 0);

    // A configuration is no model: no model-list refresh.
    const QString conf = folders.path() + "/my.conf";
    ASSERT_GE(General().WriteToFile(conf.toStdString()), 0);
    UiCmds().clear();
    P->ProcessCmd("open config " + QUrl::fromLocalFile(conf).toString());
    Pump();
    // Holds only because the list was cleared just before; loading the cube had already put this
    // command in it.
    EXPECT_EQ(UiCmds().count("modeltree update"), 0);
}

TEST_F(FileCmdTest, SaveMeshWritesEachSelectedMesh)
{
    StartView();
    const int a = Box(10);
    const int b = Box(30);
    view->SelectEntities(true, {a, b});
    const QString dir = folders.path() + "/out";
    QDir().mkpath(dir);
    P->ProcessCmd("save mesh " + QUrl::fromLocalFile(dir + "/part.stl").toString());
    // Thumbs() empties the queue, so each later call shows just the requests made since this one.
    const QStringList thumbs = Thumbs();
    for (int id : {a, b}) {
        // With several meshes the id goes before the suffix: for an id of 1001, part.stl becomes
        // part_1001.stl and its picture part_1001.PNG.
        const QString file = dir + QString("/part_%1.stl").arg(id);
        CMesh back;
        ASSERT_GE(back.LoadSTL(file.toStdString()), 0) << file.toStdString();
        EXPECT_EQ(back.m_Facets.size(), doc->GetMeshModel(id)->m_Facets.size());
        // Its picture goes beside it.
        EXPECT_EQ(thumbs.count(QString("%1 %2").arg(dir + QString("/part_%1.PNG").arg(id)).arg(id)), 1);
    }
    // The name as given is not used when more than one mesh is saved.
    EXPECT_FALSE(QFileInfo::exists(dir + "/part.stl"));
    EXPECT_EQ(thumbs.size(), 2);

    // One mesh: the path itself.
    view->SelectEntities(true, {b});
    P->ProcessCmd("save mesh " + QUrl::fromLocalFile(dir + "/one.orv3").toString());
    EXPECT_TRUE(QFileInfo::exists(dir + "/one.orv3"));
    EXPECT_EQ(Thumbs(), QStringList{QString("%1 %2").arg(dir + "/one.PNG").arg(b)});

    // A path with a double quote has its picture like any other; a failed
    // save asks for none.
    P->ProcessCmd("save mesh " + dir + "/q\"uote.stl");
    EXPECT_TRUE(QFileInfo::exists(dir + "/q\"uote.stl"));
    P->ProcessCmd("save mesh " + dir + "/no/such/folder/x.stl");
    // One entry for two commands: the quoted name got its picture and the failed save added none.
    EXPECT_EQ(Thumbs(), QStringList{QString("%1 %2").arg(dir + "/q\"uote.PNG").arg(b)});
    for (const auto& p : Prompts()) EXPECT_FALSE(p.first.contains("picture")) << p.first.toStdString();
}

TEST_F(FileCmdTest, SaveRefusalsPushTheirCodes)
{
    StartView();
    const QString url = QUrl::fromLocalFile(folders.path() + "/p.prj").toString();
    // Nothing to save as a project: no master model, or only hidden ones.
    P->ProcessCmd("save project " + url);
    // The prompts are not cleared in this test, so the counts add up: 1 here, 2 after the second
    // refusal.
    EXPECT_EQ(Level3(-7201), 1);
    const int a = Box(10);
    view->SetEntityFlag(a, S_Hidden, BIT_SET);
    Pump();
    P->ProcessCmd("save project " + url);
    EXPECT_EQ(Level3(-7201), 2);
    view->SetEntityFlag(a, S_Hidden, BIT_CLEAR);

    P->ProcessCmd("save mesh");
    P->ProcessCmd("save task");
    // One each for "save mesh" and "save task", which lack a path.
    EXPECT_EQ(Level3(-7000), 2);
    P->ProcessCmd("save foo " + url);
    // The unknown kind is part of the text, so this prompt is counted apart from the two above.
    EXPECT_EQ(Level3(-7000, "foo"), 1);

    // The handled entity must be exactly one.
    const int b = Box(10);
    // Both wrong counts are tried: two selected entities, then none. Each gives the same code,
    // hence 2.
    view->SelectEntities(true, {a, b});
    P->ProcessCmd("save");
    view->SelectEntities(true, {});
    P->ProcessCmd("save entity");
    EXPECT_EQ(Level3(-7202), 2);
    // The refusals come before any file dialog is asked for.
    EXPECT_EQ(root.Count("saveWithFilter"), 0);
    EXPECT_FALSE(QFileInfo::exists(folders.path() + "/p.prj"));
}

TEST_F(FileCmdTest, ProjectSavedAndOpenedAgain)
{
    StartView();
    Box(10);
    const QString folder = folders.path() + "/proj";
    // The target is a folder that does not exist yet; the save makes it and writes OrvProject.prj
    // inside.
    P->ProcessCmd("save project " + QUrl::fromLocalFile(folder).toString());
    ASSERT_TRUE(QFileInfo(folder + "/OrvProject.prj").isFile());
    UiCmds().clear();
    P->ProcessCmd("open project " + QUrl::fromLocalFile(folder + "/OrvProject.prj").toString());
    Pump();
    // Opening adds to what is loaded and replaces nothing: the first box and the one from the
    // project.
    EXPECT_EQ(doc->m_Meshes.size(), 2u);
    EXPECT_GE(UiCmds().count("modeltree update"), 1);
    EXPECT_EQ(root.Count("add2RecentFiles"), 0);
}

TEST_F(FileCmdTest, SaveOffersTheFilterOfTheEntity)
{
    StartView();
    const int mesh = Box(10);
    // A task entity made by hand, so that no slicing is needed. The node is a reference, so the id
    // and type set below reach the document, where "save" looks them up.
    CDataDoc::LayerNode& layers = doc->NewLayerNode();
    const int task = doc->GenNewEntityID(-1);
    layers.first.m_nEntityID = task;
    layers.second.type = CDataDoc::TaskLayersEntity;
    // An id picks the entity directly; plain "save" takes the selected one, which is the box, as
    // Box() selects it. Ids that belong to nothing, 99999 and -1, are passed over silently.
    const std::vector<std::pair<QString, QString>> cases = {
        {"save " + QString::number(task), "saveWithFilter(" + kTaskFilterTsg + ",task)"},
        {"save " + QString::number(mesh), "saveWithFilter(" + kMeshFilter + ",mesh)"},
        {"save", "saveWithFilter(" + kMeshFilter + ",mesh)"},
        {"save config", "saveWithFilter(Config file(*.conf),config)"},
        {"save project", "saveWithFilter(project file(*.prj),project)"},
        {"save 99999", ""},
        {"save -1", ""},
    };
    for (const auto& c : cases) {
        root.log.clear();
        P->ProcessCmd(c.first);
        Pump();
        EXPECT_EQ(Replies(), c.second.isEmpty() ? QStringList() : QStringList{c.second}) << c.first.toStdString();
    }
    EXPECT_EQ(PromptsAbove(1), 0);
}

TEST_F(FileCmdTest, SaveTaskRefusesBadArguments)
{
    StartView();
    Box(10);
    // An id that is no number, a missing path, no arguments at all, and an id too large for a
    // 32-bit int. None may save, load or raise a prompt above level 1.
    for (const char* line : {"savetask abc x", "savetask 1001", "savetask", "savetask 99999999999 /tmp/x.tsk"})
        P->ProcessCmd(line);
    Pump();
    EXPECT_EQ(PromptsAbove(1), 0);
    EXPECT_EQ(doc->m_Meshes.size(), 1u);
    EXPECT_TRUE(doc->m_LayerModels.empty());
}

TEST_F(FileCmdTest, PurgeTowerProposalAndFiles)
{
    StartView();
    // Purge towers need two nozzles; the end of the test goes back to one and expects silence.
    SetNozzles(2);
    const int a = Box(150);
    // %1 is the id of the master model and %2 the tower type, 0 for LPurgeTower and 1 for
    // HexagonPurgeTower. The tower height of 150 is that of the box.
    const QString json = "{\"cmd\":\"purgetower\",\"parentid\":%1,\"towertype\":%2,\"towersize\":25,"
                         "\"towerheight\":150,\"bfoot\":true}";
    std::vector<QString> sent;
    QObject::connect(hub, &CUIBinder::signal_uiJsonCmd, [&](QString c) { sent.push_back(c); });
    P->ProcessCmd("purgetower LPurgeTower");
    P->ProcessCmd("purgetower HexagonPurgeTower");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], json.arg(a).arg(0));
    EXPECT_EQ(sent[1], json.arg(a).arg(1));
    // For a built-in shape the word itself is stored in place of a path.
    EXPECT_EQ(pc->PurgeTowerPath(), "HexagonPurgeTower");

    // Two current master models: no proposal.
    const int b = Box(20);
    view->SelectEntities(true, {a, b});
    P->ProcessCmd("purgetower LPurgeTower");
    // Still the two from before: with a and b both selected, the command gives the error instead
    // of a proposal.
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(Level3(-7203), 1);

    // A file becomes the first master model's tower.
    const QString tower = CubeFile("tower.stl", 40);
    P->ProcessCmd("purgetower " + tower);
    Pump();
    // Both boxes are still selected, yet the tower goes to a, the first; a file does not need a
    // single master model as a proposal does.
    const auto& subs = doc->GetEntityProperty(a)->dpu.m_SubModels;
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(int(subs.front().subType), 14);
    EXPECT_EQ(pc->PurgeTowerPath(), QUrl(tower).toLocalFile());

    // One nozzle: nothing at all, not even the stored path.
    SetNozzles(1);
    sent.clear();
    P->ProcessCmd("purgetower LPurgeTower");
    P->ProcessCmd("purgetower " + tower);
    EXPECT_TRUE(sent.empty());
    // Still the path of the earlier file, so "LPurgeTower" was not stored.
    EXPECT_EQ(pc->PurgeTowerPath(), QUrl(tower).toLocalFile());
    EXPECT_EQ(doc->GetEntityProperty(a)->dpu.m_SubModels.size(), 1u);
}

TEST_F(FileCmdTest, CalibrationModelLoadsEachTime)
{
    StartView();
    Ship("Calibrate_v1.STL");
    P->ProcessCmd("loadcali");
    P->ProcessCmd("loadcali ignored words");
    Pump();
    // Two commands, two models: a second load does not reuse the first, and words after the
    // command change nothing.
    EXPECT_EQ(doc->m_Meshes.size(), 2u);
    EXPECT_EQ(root.Count("add2RecentFiles"), 0);
}

}  // namespace
