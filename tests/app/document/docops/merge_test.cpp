// Merging entities, splitting meshes into their shells and copying entities
// onto a grid.
#include <QDirIterator>
#include <QFile>

#include <set>

#include "opsfixture.h"
#include "util/TaskFolder.h"

namespace {

using P3 = orvtest::P3;

// Drives the document's merge, decompose and copy operations and judges them by their traces: the
// node lists in doc, the calls recorded by the render and the collected prompts. Scenes come from
// boxes and layer models made in memory, or from SavedTasks(), which slices and saves cubes when
// an operation has to read real task files. The usual order is build, Pump(), clear the render
// log, act, Pump() again, then check, so that the log holds just the calls of the operation under
// test. Return values say little here, since a refused merge also returns 0.
class MergeTest : public OpsTest {
protected:
    // The render log's ActionFinish calls as (func, result) pairs.
    std::vector<std::pair<int, int>> Finishes()
    {
        // The pairs keep the order of the log. Comparing the whole vector therefore also proves
        // how many actions ended, while back() looks at the last one alone.
        std::vector<std::pair<int, int>> out;
        for (const auto& c : render->Calls("ActionFinish")) out.emplace_back(c.a, c.b);
        return out;
    }
    // Files below a folder whose name matches the pattern.
    QStringList Find(const QString& dir, const QString& pattern)
    {
        QStringList out;
        // Subdirectories is needed because a merged task lies one level down, in a folder of its
        // own under taskDir.
        QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        // QDirIterator promises no order, and the tests index the result, so the list is sorted to
        // give the same answer on each run.
        out.sort();
        return out;
    }
    // Task entities made by slicing the cubes and saving each result under
    // the given names (in the folder of the test).
    std::vector<int> SavedTasks(const QStringList& names)
    {
        // Kept in step with names: meshes[i] is the cube whose scan path is saved as names[i].
        std::vector<int> meshes;
        for (int i = 0; i < names.size(); ++i) {
            const int id = Load(Cube(QString("c%1.stl").arg(i), 8));
            Pump();
            meshes.push_back(id);
        }
        // The checks in this helper are EXPECT and not ASSERT, because gtest's fatal checks can't
        // be used in a function that returns a value. A failure is reported and the helper carries
        // on.
        EXPECT_EQ(doc->AutoPlace(meshes, 0), 0);
        Pump();
        EXPECT_EQ(Build(meshes, false), 0);
        std::vector<int> tasks;
        auto layer = doc->m_LayerModels.begin();
        std::vector<int> layerIDs;
        // The IDs are collected before the first save, so the loop below doesn't walk
        // m_LayerModels while SaveScanPath works on the document.
        for (; layer != doc->m_LayerModels.end(); ++layer) layerIDs.push_back(layer->first.m_nEntityID);
        EXPECT_EQ(layerIDs.size(), size_t(names.size()));
        // The second bound keeps layerIDs[i] in range when the slice gave fewer layer models than
        // names; the EXPECT above reports that but doesn't stop.
        for (int i = 0; i < names.size() && i < int(layerIDs.size()); ++i) {
            // Layer model i is paired with mesh i, so this relies on Build adding its results in
            // the order of the meshes. The extension in names[i] picks the kind of file, and the
            // returned ID is what the tests hand to MergeModel.
            const int t = doc->SaveScanPath(folders.path() + "/" + names[i], layerIDs[i], meshes[size_t(i)], false);
            EXPECT_GT(t, 0) << names[i].toStdString();
            tasks.push_back(t);
        }
        // The cubes go, so that the tests start with the tasks alone. Log and prompts are emptied
        // below for the same reason: the callers count what comes after.
        for (int id : meshes) doc->DelEntity(id);
        Pump();
        render->ClearLog();
        Prompts().clear();
        return tasks;
    }
};

// Merges a 10 mm and a 5 mm box, with an empty path for the default name and the remove flag set.
TEST_F(MergeTest, TwoMeshesBecomeOneEntityAsSeenOnScreen)
{
    StartRoad();
    const int a = AddBoxes({{P3(0, 0, 0), P3(10, 10, 10)}}, "a.stl");
    const int b = AddBoxes({{P3(0, 0, 0), P3(5, 5, 5)}}, "b.stl");
    Pump();
    // The move is held by the render and not in b's vertices. Box b is then seen from x = 30 to
    // 35, so the merged box must end at 35; a merge of the raw vertices would end at 10.
    render->_MoveSelectedEntities(QVector3D(30, 0, 0), {b}, false);
    render->ClearLog();

    EXPECT_EQ(doc->MergeModel({a, b}, "", true), 0);
    Pump();
    ASSERT_EQ(CountMeshes(), 1);
    const CDataDoc::MeshNode& merged = doc->m_Meshes.front();
    EXPECT_EQ(merged.second.name, "Merged.stl");
    EXPECT_EQ(merged.second.path, modelDir + "/Merged.stl");
    // The path is just where the mesh would be saved: merging writes no file.
    EXPECT_FALSE(QFileInfo::exists(modelDir + "/Merged.stl"));
    // Two boxes of 12 triangles give 24 facets, so no facet is lost or doubled.
    EXPECT_EQ(merged.first.m_Facets.size(), 24u);
    const _BoundBox3 box = VertexBox(merged.first);
    ExpectPoint(box.min, 0, 0, 0);
    ExpectPoint(box.max, 35, 10, 10);
    EXPECT_TRUE(render->Has(merged.first.m_nEntityID));
    EXPECT_FALSE(render->Has(a));
    EXPECT_FALSE(render->Has(b));
    EXPECT_EQ(Finishes(), (std::vector<std::pair<int, int>>{{240, 0}}));

    // Without the remove flag the sources stay.
    const int c = AddBoxes({{P3(0, 0, 0), P3(1, 1, 1)}}, "c.stl");
    // With a path given, the name is its file name. The count is three: the first merge's result,
    // c and the new entity.
    doc->MergeModel({merged.first.m_nEntityID, c}, modelDir + "/mine.stl", false);
    EXPECT_EQ(CountMeshes(), 3);
    EXPECT_EQ(doc->m_Meshes.back().second.name, "mine.stl");
}

// Runs a table of inputs that must not be merged. MergeModel returns 0 for them as well, so the
// proof lies in the unchanged counts and in the prompt, or in complete silence where the row has
// no prompt.
TEST_F(MergeTest, RefusalsChangeNothing)
{
    StartRoad();
    struct Case {
        const char* name;
        std::vector<int> kinds;   // 0 mesh, 1 task, 2 path layer model
        // Used up in order by the kind 1 entries of the row, so a row needs as many names as it
        // has ones. "b.TSG" checks that the case of the extension doesn't matter.
        QStringList taskPaths;    // extensions of the task entities
        QString prompt;           // "" for none
    } cases[] = {
        {"mesh and task", {0, 1}, {"t.tsk"}, "Can't merge different entities"},
        {"one mesh", {0}, {}, ""},
        {"one mesh, unknown id", {0, -1}, {}, ""},
        {"path layer model", {0, 0, 2}, {}, "Can't merge preview layer model"},
        {"two tsg", {1, 1}, {"a.tsg", "b.TSG"}, "Can't merge tsg layer model"},
        {"tsk and gcode", {1, 1}, {"a.tsk", "b.gcode"}, "The type of layer file is different"},
        {"unknown kind", {1, 1}, {"a.tsk", "b.bin"}, "[ -3505 ] "},
    };
    for (const Case& c : cases) {
        doc->ClearAllEntity();
        Pump();
        std::vector<int> ids;
        int t = 0;
        for (int k : c.kinds) {
            if (k == 0) {
                ids.push_back(AddBoxes({{P3(0, 0, 0), P3(2, 2, 2)}}));
            } else if (k == 1) {
                const int id = AddPathLayers(0.2, 1000, CDataDoc::TaskLayersEntity);
                // Replaces the path set by AddPathLayers. No file is made under the new name, so
                // the row is decided by the extension.
                doc->GetEntityProperty(id)->path = folders.path() + "/" + c.taskPaths[t++];
                ids.push_back(id);
            } else if (k == 2) {
                ids.push_back(AddPathLayers());
            } else {
                // Reached for -1 in the table: an ID that no entity has.
                ids.push_back(4242);
            }
        }
        Pump();
        // Counted after Pump() and before the merge, so that the comparison covers the merge
        // alone.
        const int meshes = CountMeshes();
        const size_t layers = doc->m_LayerModels.size();
        Prompts().clear();
        render->ClearLog();
        EXPECT_EQ(doc->MergeModel(ids, "", true), 0);
        Pump();
        EXPECT_EQ(CountMeshes(), meshes) << c.name;
        EXPECT_EQ(doc->m_LayerModels.size(), layers) << c.name;
        if (QString(c.prompt).isEmpty()) {
            EXPECT_TRUE(Prompts().empty()) << c.name;
            // The whole log must be empty, not even an ActionFinish, when the input is dropped
            // without a word.
            EXPECT_TRUE(render->Log().empty()) << c.name;
        } else {
            bool found = false;
            // Text and level 3 have to match in the same prompt. The text is compared as a prefix,
            // since the "[ -3505 ] " row gives just the start; further prompts are tolerated.
            for (const auto& p : Prompts()) found = found || (p.first.startsWith(c.prompt) && p.second == 3);
            EXPECT_TRUE(found) << c.name;
        }
    }
    // Prompts are cleared in each round, so those left after the loop belong to the last row.
    // "unknown kind" has to stay last for this check to work.
    EXPECT_EQ(CountPrompt("Unknow layer file type:" + folders.path() + "/b.bin", 3), 1);
}

// Merges saved .tsk files three times: normally, again at once, and with an input whose file is
// gone. The list of layer models is followed through the three: 1, then 2, then 3 entities.
TEST_F(MergeTest, TaskFilesMergeIntoALoadedTaskInAFolderOfTheirOwn)
{
    StartRoad();
    const std::vector<int> tasks = SavedTasks({"a.tsk", "b.tsk"});
    ASSERT_EQ(tasks.size(), 2u);
    // Copied before the first merge, so that the later rounds have inputs of their own whatever
    // that merge does with the originals.
    QFile::copy(folders.path() + "/a.tsk", folders.path() + "/a2.tsk");
    QFile::copy(folders.path() + "/b.tsk", folders.path() + "/b2.tsk");

    doc->MergeModel(tasks, "", true);
    Pump();
    QStringList merged = Find(taskDir, "Merged.tsk");
    ASSERT_EQ(merged.size(), 1);
    EXPECT_TRUE(QFileInfo(merged[0]).dir().dirName().startsWith("Merge_"));
    ASSERT_EQ(doc->m_LayerModels.size(), 1u);
    const CDataDoc::LayerNode& result = doc->m_LayerModels.back();
    EXPECT_EQ(result.second.type, CDataDoc::TaskLayersEntity);
    EXPECT_EQ(result.second.path, merged[0]);
    // A loose bound: it shows that layers were really loaded from the merged file, not how many
    // there should be.
    EXPECT_GT(result.first.size(), 10u);
    for (int id : tasks) EXPECT_EQ(doc->GetEntityProperty(id), nullptr);
    EXPECT_EQ(Finishes().back(), std::make_pair(240, 0));

    // A second merge right away never writes into the first one's folder.
    ASSERT_EQ(doc->LoadModel(folders.path() + "/a2.tsk"), 0);
    // LoadModel returns a status and not an ID, so the new entity is picked up from the end of the
    // list, before the next load adds another.
    const int t1 = doc->m_LayerModels.back().first.m_nEntityID;
    ASSERT_EQ(doc->LoadModel(folders.path() + "/b2.tsk"), 0);
    const int t2 = doc->m_LayerModels.back().first.m_nEntityID;
    doc->MergeModel({t1, t2}, "", true);
    merged = Find(taskDir, "Merged.tsk");
    ASSERT_EQ(merged.size(), 2);
    // The sorted list may hold either merge first, so the folders are just compared with each
    // other and not with the earlier result.
    EXPECT_NE(QFileInfo(merged[0]).dir().path(), QFileInfo(merged[1]).dir().path());
    // One result was there, two tasks were loaded, both were removed and one result was added: 1 +
    // 2 - 2 + 1 = 2.
    EXPECT_EQ(doc->m_LayerModels.size(), 2u);

    // An input that cannot be read: the code is shown and the tasks stay.
    ASSERT_EQ(doc->LoadModel(folders.path() + "/a2.tsk"), 0);
    const int t3 = doc->m_LayerModels.back().first.m_nEntityID;
    // Changed after loading, so the entity exists and has a mergeable type, but its file can't be
    // opened.
    doc->GetEntityProperty(t3)->path = folders.path() + "/gone.tsk";
    Prompts().clear();
    // The second merge removed t1 and t2, so the partner that can be read is taken from the front
    // of the list, normally the first merge's result.
    doc->MergeModel({t1 == t3 ? t2 : doc->m_LayerModels.front().first.m_nEntityID, t3}, "", true);
    // Two merge results and t3: the failed merge added nothing and removed nothing, in spite of
    // the remove flag.
    EXPECT_EQ(doc->m_LayerModels.size(), 3u);
    EXPECT_TRUE(orvtest::Env().HasPromptStartingWith("[ -1006 ]"));

    // A later start clears the merges' folders, and nothing of the user's.
    ASSERT_TRUE(orvtest::WriteBytes(taskDir + "/mine.tsk", "mine"));
    CTaskFolderLock later;
    // Joining with a second lock object plays the part of a later start. The count must cover at
    // least the two merge folders made above.
    EXPECT_GE(later.Join(taskDir), 2);
    EXPECT_EQ(QDir(taskDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"mine.tsk"});
}

// G-code merges differ from task merges: the result is a plain file directly in taskDir, it isn't
// loaded as an entity, and the sources stay although the remove flag is set.
TEST_F(MergeTest, GCodeResultsMergeIntoOneFileAndStay)
{
    StartRoad();
    General().SetItemIntValue("Output GCode", 1);
    const std::vector<int> tasks = SavedTasks({"a.gcode", "b.gcode"});
    ASSERT_EQ(tasks.size(), 2u);
    doc->MergeModel(tasks, "", true);
    Pump();
    const QStringList files = Find(taskDir, "Merged_*.gcode");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(files[0]).dir().path(), taskDir);
    // Both spaces after "to" and the spelling "successed" are part of the text compared.
    EXPECT_EQ(CountPrompt("Merge to  " + files[0] + " successed!", 3), 1);
    // A loose check that more than the first input went into the result.
    EXPECT_GT(QFileInfo(files[0]).size(), QFileInfo(folders.path() + "/a.gcode").size());
    for (int id : tasks) EXPECT_NE(doc->GetEntityProperty(id), nullptr);
    EXPECT_EQ(doc->m_LayerModels.size(), 2u);

    // The same second again: a name of its own, the first file untouched.
    const QByteArray first = orvtest::ReadBytes(files[0]);
    // Works with the same IDs because the first merge left the tasks in the document.
    doc->MergeModel(tasks, "", true);
    EXPECT_GE(Find(taskDir, "Merged_*.gcode").size(), 2);
    EXPECT_EQ(orvtest::ReadBytes(files[0]), first);

    // A later start clears the merged files, and nothing of the user's.
    ASSERT_TRUE(orvtest::WriteBytes(taskDir + "/mine.gcode", "mine"));
    CTaskFolderLock later;
    EXPECT_GE(later.Join(taskDir), 2);
    EXPECT_EQ(QDir(taskDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"mine.gcode"});
}

// Splits three separate 4 mm boxes, 10 mm apart in x, into one mesh entity each, and checks that
// the move seen on screen ends up in the vertices of the parts.
TEST_F(MergeTest, DecomposeGivesOneEntityPerShell)
{
    StartRoad();
    const int id = AddBoxes({{P3(0, 0, 0), P3(4, 4, 4)}, {P3(10, 0, 0), P3(4, 4, 4)}, {P3(20, 0, 0), P3(4, 4, 4)}});
    Pump();
    render->_MoveSelectedEntities(QVector3D(0, 5, 0), {id}, false);
    render->ClearLog();
    EXPECT_EQ(doc->DecomposeModel(id), 0);
    Pump();
    ASSERT_EQ(CountMeshes(), 3);
    int k = 1;
    for (const CDataDoc::MeshNode& n : doc->m_Meshes) {
        EXPECT_EQ(n.second.name, QString("part_%1.stl").arg(k));
        // The parts are named after the source and take its folder, numbered from 1, but no file
        // is written there.
        EXPECT_EQ(n.second.path, folders.path() + QString("/part_%1.stl").arg(k));
        EXPECT_FALSE(QFileInfo::exists(n.second.path));
        EXPECT_EQ(n.first.m_Facets.size(), 12u);
        EXPECT_TRUE(n.first.IsTopological());
        const _BoundBox3 b = VertexBox(n.first);
        // The second shell, k = 2, is expected at (10, 5, 0): x from its place in the source, y
        // from the move that just the render knew.
        ExpectPoint(b.min, 10.0 * (k - 1), 5, 0, "shell in world place");
        // Its configuration comes from the general one when first read.
        EXPECT_FALSE(doc->GetEntityCurMainConfig(n.first.m_nEntityID)->m_Root.empty());
        ++k;
    }
    const auto adds = render->Calls("AddMeshGLData");
    ASSERT_EQ(adds.size(), 3u);
    for (const auto& c : adds) EXPECT_EQ(c.a, 2);
    EXPECT_EQ(doc->GetEntityProperty(id), nullptr);
    EXPECT_FALSE(render->Has(id));

    // One shell: one entity with "_1"; an unknown ID: a prompt.
    const int one = AddBoxes({{P3(0, 0, 0), P3(1, 1, 1)}}, "one.stl");
    doc->DecomposeModel(one);
    EXPECT_EQ(doc->m_Meshes.back().second.name, "one_1.stl");
    // Three parts plus one: the source "one.stl" was replaced by "one_1.stl", not kept beside it.
    EXPECT_EQ(CountMeshes(), 4);
    doc->DecomposeModel(4242);
    EXPECT_EQ(CountPrompt("Can't find entity's property, ID:4242", 2), 1);
}

TEST_F(MergeTest, ColourDecompositionKeepsTheLargestBody)
{
    StartRoad();
    // Reversing the facets turns the sign of a signed volume. The same body has to win in both
    // rounds, so the choice can't depend on the facets' direction.
    for (bool inverted : {false, true}) {
        doc->ClearAllEntity();
        Pump();
        // The volumes are 8, 216 and 27. The largest stands in the middle, so taking simply the
        // first or the last body would fail.
        CMesh m = Boxes({{P3(0, 0, 0), P3(2, 2, 2)}, {P3(10, 0, 0), P3(6, 6, 6)}, {P3(20, 0, 0), P3(3, 3, 3)}});
        if (inverted) m.ReverseFacet();
        const int id = AddMesh(m, folders.path() + "/two.stl");
        Pump();
        render->ClearLog();
        EXPECT_EQ(doc->Decompose2ColorModel(id), 0);
        Pump();
        ASSERT_EQ(CountMeshes(), 1) << inverted;
        const CDataDoc::MeshNode& n = doc->m_Meshes.front();
        EXPECT_NE(n.first.m_nEntityID, id);
        EXPECT_EQ(n.second.name, "two.stl");
        const _BoundBox3 b = VertexBox(n.first);
        ExpectPoint(b.min, 10, 0, 0, "largest body");
        ExpectPoint(b.max, 16, 6, 6, "largest body");
        ASSERT_EQ(n.second.dpu.m_SubModels.size(), 2u);
        // The number is the body's index in the source. Index 1 became the main mesh, which leaves
        // 0 and 2.
        const char* names[2] = {"Color_0", "Color_2"};
        int i = 0;
        for (const SubModel& s : n.second.dpu.m_SubModels) {
            EXPECT_EQ(s.subName, names[i++]);
            EXPECT_EQ(s.subType, SMT_Extruder2);
            EXPECT_EQ(s.subFlag, -123);
            EXPECT_TRUE(render->Has(s.mesh.m_nEntityID));
        }
        EXPECT_FALSE(render->Has(id));
    }
    // A single body stays as it is.
    const int single = AddBoxes({{P3(0, 0, 0), P3(1, 1, 1)}});
    doc->Decompose2ColorModel(single);
    EXPECT_NE(doc->GetEntityProperty(single), nullptr);
    EXPECT_TRUE(doc->GetEntityProperty(single)->dpu.m_SubModels.empty());
    doc->Decompose2ColorModel(4242);
    EXPECT_EQ(CountPrompt("Can't find Mesh model, ID:4242", 2), 1);
}

// Checks where copies land. The source holds cell (0, 0), and the pairs are the (column, row) of
// the copies in the order they are made, rows being filled from left to right.
TEST_F(MergeTest, CopiesFillAGridBesideTheModel)
{
    StartRoad();
    struct Case {
        int n;
        std::vector<std::pair<int, int>> cells;
    } cases[] = {
        {1, {{0, 1}}},
        {3, {{1, 0}, {0, 1}, {1, 1}}},
        {4, {{1, 0}, {0, 1}, {1, 1}, {0, 2}}},
        {5, {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
    };
    for (const Case& c : cases) {
        doc->ClearAllEntity();
        Pump();
        const int id = AddBoxes({{P3(0, 0, 0), P3(20, 10, 5)}});
        Pump();
        render->_MoveSelectedEntities(QVector3D(3, 4, 0), {id}, false);
        // Taken after the move, which leaves the vertices alone; compared below to show that the
        // copying left them alone too.
        const std::vector<P3> before = Node(id)->first.m_Vertexes;
        render->ClearLog();
        EXPECT_EQ(doc->CopyModel(id, c.n), 0);
        Pump();
        ASSERT_EQ(CountMeshes(), c.n + 1);
        // Skips the source; the copies follow it in the list in the order of the cells.
        auto it = std::next(doc->m_Meshes.begin());
        for (const auto& cell : c.cells) {
            const _BoundBox3 b = VertexBox(it->first);
            // The pitch is the model's size plus 2 mm: 20 + 2 in x and 10 + 2 in y. Cell (1, 1)
            // therefore starts at (3 + 22, 4 + 12) = (25, 16).
            ExpectPoint(b.min, 3 + 22.0 * cell.first, 4 + 12.0 * cell.second, 0, "copy");
            EXPECT_EQ(it->second.name, "part.stl");
            EXPECT_TRUE(it->first.m_OrgVertexes.empty());
            ++it;
        }
        EXPECT_EQ(Node(id)->first.m_Vertexes, before) << "the source's vertices are put back";
        EXPECT_EQ(int(render->Calls("AddMeshGLData").size()), c.n);
        EXPECT_EQ(Finishes().back(), std::make_pair(1, 0));
    }
    // No copies: only the end of the action.
    const int id = doc->m_Meshes.front().first.m_nEntityID;
    render->ClearLog();
    EXPECT_EQ(doc->CopyModel(id, 0), 0);
    Pump();
    EXPECT_EQ(int(render->Calls("AddMeshGLData").size()), 0);
    EXPECT_EQ(Finishes(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(doc->CopyModel(4242, 1), -1);
}

// Gives a model values of its own in the main configuration, in sub-configuration 1 and in a
// sub-model, and looks for them in the copy.
TEST_F(MergeTest, CopiesCarryConfigurationsAndSubModels)
{
    StartRoad();
    const int id = AddBoxes({{P3(0, 0, 0), P3(20, 10, 5)}});
    CDataDoc::EntityProperty* p = doc->GetEntityProperty(id);
    doc->GetEntityCurMainConfig(id)->SetItemIntValue("Output GCode", 1);
    p->config.z0 = 1;
    p->config.z1 = 2;
    p->config.bLink = false;
    doc->GetEntitySubConfig(id, 1);
    // 0.5 to 1.5 differs from the main range of 1 to 2, so a copy that mixed up the two
    // configurations would show.
    p->configs[1].z0 = 0.5;
    p->configs[1].z1 = 1.5;
    CMesh cube = Boxes({{P3(0, 20, 0), P3(2, 2, 2)}});
    const int sub = doc->_AddSubMesh2Entity(id, cube, "Cube", SMT_Extruder2, false);
    Pump();

    doc->CopyModel(id, 1);
    Pump();
    ASSERT_EQ(CountMeshes(), 2);
    const CDataDoc::MeshNode& copy = doc->m_Meshes.back();
    EXPECT_EQ(copy.second.config.z0, 1);
    EXPECT_EQ(copy.second.config.z1, 2);
    EXPECT_FALSE(copy.second.config.bLink);
    int pause = 0;
    // The const_cast is there because GetItem can't be called on the copy's const tree; nothing is
    // changed. The value read is that of "Output GCode".
    EXPECT_TRUE(const_cast<ParamTree&>(copy.second.config.tree).GetItem("Output GCode")->GetCurIntValue(pause));
    EXPECT_EQ(pause, 1);
    ASSERT_EQ(copy.second.configs.count(1), 1u);
    EXPECT_EQ(copy.second.configs.at(1).z0, 0.5);
    EXPECT_EQ(copy.second.configs.at(1).z1, 1.5);
    ASSERT_EQ(copy.second.dpu.m_SubModels.size(), 1u);
    const SubModel& s = copy.second.dpu.m_SubModels.front();
    EXPECT_NE(s.mesh.m_nEntityID, sub);
    // A sub-model's ID carries its owner's ID above the low 16 bits. For an owner 1002 that is
    // 1002 * 65536 = 65667072 plus a number below 65536.
    EXPECT_EQ(s.mesh.m_nEntityID >> 16, copy.first.m_nEntityID);
    EXPECT_EQ(s.subName, "Cube");
    EXPECT_EQ(s.subType, SMT_Extruder2);
    EXPECT_EQ(s.subFlag, -123);
    // y = 20 + 12 = 32. The step comes from the main mesh's depth of 10 plus 2; the sub-model,
    // which reaches to y = 22, doesn't widen it.
    ExpectPoint(VertexBox(s.mesh).min, 0, 32, 0, "sub-model moved with the copy");
    // The source's own sub-model is left where it was.
    ExpectPoint(VertexBox(*doc->GetMeshModel(sub)).min, 0, 20, 0);

    // A sub-model alone is copied as a model of its own, named "Copy model".
    doc->CopyModel(sub, 1);
    EXPECT_EQ(doc->m_Meshes.back().second.name, "Copy model");
}

// Copies a layer model whose contours are in micrometres, while the move given to the render is in
// millimetres, so both units meet in the expected points.
TEST_F(MergeTest, LayerModelCopiesMoveTheirPoints)
{
    StartRoad();
    const int id = AddPathLayers(0.2, 10000);
    render->_MoveSelectedEntities(QVector3D(5, 6, 1), {id}, false);
    render->ClearLog();
    doc->CopyModel(id, 1);
    Pump();
    ASSERT_EQ(doc->m_LayerModels.size(), 2u);
    const CDataDoc::LayerNode& copy = doc->m_LayerModels.back();
    EXPECT_NE(copy.first.m_nEntityID, id);
    EXPECT_EQ(copy.second.type, CDataDoc::PathLayersEntity);
    EXPECT_EQ(copy.second.name, "p.layer");
    ASSERT_EQ(copy.first.size(), 1u);
    // The world box is 10 x 10 mm: one copy goes to (0, 12) from the source.
    const Contour& c = copy.first[0].m_Contours[0];
    EXPECT_EQ(c[0].x, 5000);
    // 6 mm of the move and one step of 10 + 2 mm give 18000. The opposite corner, c[2], gets its
    // side of 10000 on top: 28000.
    EXPECT_EQ(c[0].y, 6000 + 12000);
    EXPECT_EQ(c[2].x, 15000);
    EXPECT_EQ(c[2].y, 16000 + 12000);
    // The layer's own 0.2 plus the move of 1 in z.
    EXPECT_NEAR(copy.first[0].m_dHeight, 1.2, 1e-9);
    const auto adds = render->Calls("AddLayerGLData");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].a, 2);
    EXPECT_EQ(render->Calls("ActionFinish").back().a, 2);
    EXPECT_EQ(render->Calls("UpdateModelTreeByRender").size(), 1u);

    // A print task is not copied.
    const int task = AddPathLayers(0.2, 1000, CDataDoc::TaskLayersEntity);
    Prompts().clear();
    doc->CopyModel(task, 2);
    EXPECT_EQ(CountPrompt("Can't copy layer model", 2), 1);
    // The source, its copy and the refused task. Two copies were asked for, yet just one prompt
    // appears.
    EXPECT_EQ(doc->m_LayerModels.size(), 3u);
}

}  // namespace
