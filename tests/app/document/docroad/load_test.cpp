// Loading model files into the document and saving meshes back.
#include <QDir>
#include <QFileInfo>

#include <optional>

#include "amfzip.h"
#include "fifoguard.h"
#include "filesizelimit.h"
#include "fulldisk.h"
#include "roadfixture.h"

namespace {

using orvtest::P3;

// Loads model files of several kinds into the document, saves meshes back, and compares entities,
// prompts and render calls with what the files hold. The helpers here make good inputs as OBJ or
// AMF text, and the tests rename, cut or zip such bytes to get the other cases. Tests that use the
// document call StartRoad() first, clear the prompts, load, and call Pump() before they ask the
// renderer. Entities pile up within a test, so counts are taken relative to the size before a
// load, and m_Meshes.back() is the mesh loaded last.
QString ObjCube(const QString& path, double size)
{
    QByteArray text;
    for (const P3& c : orvtest::BoxCorners(P3(0, 0, 0), P3(size, size, size)))
        text += QByteArray("v ") + QByteArray::number(c.x) + " " + QByteArray::number(c.y) + " " +
                QByteArray::number(c.z) + "\n";
    // OBJ counts vertices from 1 and the facet table from 0, so index 0 is written as 1.
    for (const auto& f : orvtest::BoxFacets())
        text += "f " + QByteArray::number(f[0] + 1) + " " + QByteArray::number(f[1] + 1) + " " +
                QByteArray::number(f[2] + 1) + "\n";
    EXPECT_TRUE(orvtest::WriteBytes(path, text));
    return path;
}

// Three tetrahedra with the object ids 1, 2 and 3.
QByteArray ThreeObjectAmf()
{
    QByteArray body;
    for (int id = 1; id <= 3; ++id) {
        const QByteArray o = QByteArray::number(id);
        body += "<object id=\"" + o + "\"><mesh><vertices>";
        // The three objects share this shape and differ only in x, which is shifted by 20 per id:
        // they start at 20, 40 and 60. The sub-model test tells them apart by these minimum
        // values.
        const double pts[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
        for (const auto& p : pts)
            body += "<vertex><coordinates><x>" + QByteArray::number(p[0] + 20 * id) + "</x><y>" +
                    QByteArray::number(p[1]) + "</y><z>" + QByteArray::number(p[2]) + "</z></coordinates></vertex>";
        body += "</vertices><volume>";
        // Four triangles close the tetrahedron, hence the facet count of 4 expected of the loaded
        // mesh.
        const int tris[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
        for (const auto& t : tris)
            body += "<triangle><v1>" + QByteArray::number(t[0]) + "</v1><v2>" + QByteArray::number(t[1]) +
                    "</v2><v3>" + QByteArray::number(t[2]) + "</v3></triangle>";
        body += "</volume></mesh></object>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"millimeter\">" + body + "</amf>\n";
}

// Compares the four channels with a tolerance of 1e-4. One step of an 8-bit colour is 1 / 255,
// about 0.0039, so a colour that is off by a single step still fails.
void ExpectColor(const QVector4D& c, float r, float g, float b, float a)
{
    EXPECT_NEAR(c.x(), r, 1e-4);
    EXPECT_NEAR(c.y(), g, 1e-4);
    EXPECT_NEAR(c.z(), b, 1e-4);
    EXPECT_NEAR(c.w(), a, 1e-4);
}

TEST_F(RoadTest, StlOfAnyCaseLoadsAndReports)
{
    StartRoad();
    for (const char* name : {"MODEL.Stl", "model.stl", "model.STL"}) {
        const QString path = Cube(name);
        Prompts().clear();
        render->ClearLog();
        // Meshes of the earlier names stay in the document, so the count is compared with the size
        // before this load.
        const size_t before = doc->m_Meshes.size();
        EXPECT_EQ(doc->LoadModel(path), 0) << name;
        ASSERT_EQ(doc->m_Meshes.size(), before + 1);
        const CDataDoc::MeshNode& node = doc->m_Meshes.back();
        EXPECT_EQ(node.second.name, QString(name));
        EXPECT_EQ(node.second.path, path);
        EXPECT_EQ(node.second.type, CDataDoc::MeshEntity);
        EXPECT_EQ(node.first.m_dVertexPerBucket, 2.0);
        EXPECT_EQ(CountPrompt("--- Load model: " + path, 0), 1);
        // The cube's edge is 20 mm: the area is 6 * 20 * 20 = 2400 mm2, or 24 cm2, and the volume
        // 8000 mm3, or 8 cm3. Twelve STL triangles carry 36 corners, so the 8 vertexes show that
        // equal points were merged.
        EXPECT_EQ(CountPrompt("Facets: 12  Vertexes: 8  Area: 24.00cm2  Volumn: 8.00cm3", 0), 1);
        Pump();
        const auto finish = render->Calls("ActionFinish");
        ASSERT_EQ(finish.size(), 1u);
        EXPECT_EQ(finish[0].a, 1);
        EXPECT_EQ(finish[0].b, 0);
        EXPECT_TRUE(render->Has(node.first.m_nEntityID));
    }
}

TEST_F(RoadTest, BadFilesLeaveNoEntityAndSayWhy)
{
    StartRoad();
    // A binary STL has a head of 84 bytes and 50 bytes for each facet, which makes 684 bytes for
    // twelve facets. With 20 bytes cut off the facet count no longer fits the size, and 60 bytes
    // do not even hold the head.
    const QByteArray good = orvtest::ReadBytes(Cube("good.stl"));
    // The reason is a fragment that the prompt must contain. The bytes given for missing.stl and
    // folder.obj are not written: the first must not exist, and the second is made as a folder
    // below.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"short.stl", good.left(good.size() - 20), "does not match the file's size"},
        {"header.stl", good.left(60), "too short for an STL file"},
        {"empty.stl", QByteArray(), "The file is empty."},
        {"model.stl.bak", good, "Files of this kind cannot be opened as a model."},
        {"model.txt", good, "Files of this kind cannot be opened as a model."},
        {"broken.obj", "v 1 2\nf 1 2 9\n", "no vertex or no usable face"},
        {"invalid.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 1 2\nf 5 6 7\n", "no vertex or no usable face"},
        {"broken.orv3", good.left(40), "not a valid ORV3 mesh"},
        {"broken.msh", good.left(40), "not a valid MSH mesh"},
        {"broken.amf", "<amf><object", "holds no mesh"},
        {"binary.amf", "\x89PNG\r\n\x1a\n\0\0\0", "neither AMF text nor a zip archive"},
        {"broken.tsk", good, "not a valid print task file"},
        {"missing.stl", QByteArray(), "The file does not exist."},
        {"folder.obj", QByteArray(), "It is not a file."},
    };
    QDir(folders.path()).mkdir("folder.obj");
    for (const Case& c : cases) {
        const QString path = folders.path() + "/" + c.name;
        if (!QString(c.name).startsWith("missing") && !QString(c.name).startsWith("folder"))
            ASSERT_TRUE(orvtest::WriteBytes(path, c.bytes));
        Prompts().clear();
        const size_t meshes = doc->m_Meshes.size(), layers = doc->m_LayerModels.size();
        EXPECT_LT(doc->LoadModel(path), 0) << c.name;
        // Exactly one prompt per file, so a refusal is told once and no message of a started load
        // stands beside it.
        ASSERT_EQ(Prompts().size(), 1u) << c.name;
        EXPECT_EQ(Prompts()[0].second, 3) << c.name;
        EXPECT_TRUE(Prompts()[0].first.startsWith("Can't open file:" + path + " : ")) << Prompts()[0].first.toStdString();
        EXPECT_TRUE(Prompts()[0].first.contains(c.reason)) << Prompts()[0].first.toStdString();
        EXPECT_EQ(doc->m_Meshes.size(), meshes) << c.name;
        EXPECT_EQ(doc->m_LayerModels.size(), layers) << c.name;
    }
    // A purge-tower file is asked for before an AUX file is read, also when
    // reading fails.
    const QString aux = folders.path() + "/part.aux";
    ASSERT_TRUE(orvtest::WriteBytes(aux, "nothing"));
    Prompts().clear();
    EXPECT_LT(doc->LoadModel(aux), 0);
    ASSERT_EQ(Prompts().size(), 2u);
    EXPECT_EQ(Prompts()[0], std::make_pair(QString("Please load purge tower"), 3));
    EXPECT_EQ(Prompts()[1],
              std::make_pair("Can't open file:" + aux + " : The file is not a valid print task file.", 3));
}

TEST_F(RoadTest, FifoNamedLikeAnyInputIsRefusedWithoutWaiting)
{
    StartRoad();
    const QString cube = Cube("cube.stl");
    // Models, print tasks and path files.
    for (const char* name : {"fifo.stl", "fifo.STL", "fifo.obj", "fifo.amf", "fifo.orv3", "fifo.msh", "fifo.tsk",
                             "fifo.aux", "fifo.path"}) {
        const QString path = folders.path() + "/" + name;
        // Opening a FIFO for reading waits until somebody writes to it, so the loader has to look
        // at the kind of file before it opens it. The guard must live until Opened() has been
        // read, and each name gets its own guard within the loop.
        orvtest::FifoGuard fifo(path.toStdString());
        ASSERT_TRUE(fifo.ok());
        Prompts().clear();
        const size_t meshes = doc->m_Meshes.size(), layers = doc->m_LayerModels.size();
        EXPECT_LT(doc->LoadModel(path), 0) << name;
        EXPECT_FALSE(fifo.Opened()) << name << " was opened and waited for a writer";
        EXPECT_EQ(CountPrompt("Can't open file:" + path + " : It is not a file.", 3), 1) << name;
        EXPECT_EQ(doc->m_Meshes.size(), meshes) << name;
        EXPECT_EQ(doc->m_LayerModels.size(), layers) << name;
    }
    // A mesh that really exists is needed as parent, so that the -3511 below comes from the FIFO
    // and not from an unknown parent.
    const int parent = Load(cube);
    ASSERT_GT(parent, 0);
    {
        orvtest::FifoGuard fifo((folders.path() + "/sub.stl").toStdString());
        EXPECT_EQ(doc->AddSubModelByFile(parent, 10, true, folders.path() + "/sub.stl"), -3511);
        EXPECT_FALSE(fifo.Opened());
    }

    // A configuration.
    {
        const QString path = folders.path() + "/fifo.conf";
        orvtest::FifoGuard fifo(path.toStdString());
        Prompts().clear();
        doc->LoadConfig(path);
        EXPECT_FALSE(fifo.Opened());
        EXPECT_EQ(CountPrompt("Can't open file:" + path + " : It is not a file.", 3), 1);
    }

    // A project file, and the files a project names.
    {
        const QString path = folders.path() + "/fifo.prj";
        orvtest::FifoGuard fifo(path.toStdString());
        Prompts().clear();
        EXPECT_EQ(doc->LoadProject(path), -3511);
        EXPECT_FALSE(fifo.Opened());
        EXPECT_EQ(CountPrompt("Can't open file:" + path + " : It is not a file.", 3), 1);
    }
    const QString prjDir = folders.path() + "/prj";
    ASSERT_TRUE(QDir().mkpath(prjDir));
    ASSERT_TRUE(QFile::copy(cube, prjDir + "/m.stl"));
    const QString prj = prjDir + "/OrvProject.prj";
    // Of the files named here only m.stl is a regular one. A configuration that cannot be read
    // costs the model just its own settings, which is told with the value 2, while the mesh n.stl
    // is refused with the value 3 and the project returns a negative result.
    ASSERT_TRUE(orvtest::WriteBytes(
        prj, R"({"config_general": "g.cfg", "entities": [
                  {"mesh_main": "m.stl", "config_main": "c.cfg", "config_subs": [{"idx": 1, "subcfg": "s.cfg"}]},
                  {"mesh_main": "n.stl"}]})"));
    // The four guards stand in place of the named files before the project is loaded, and the loop
    // below asks each whether it was opened.
    orvtest::FifoGuard general((prjDir + "/g.cfg").toStdString()), main((prjDir + "/c.cfg").toStdString()),
        sub((prjDir + "/s.cfg").toStdString()), mesh((prjDir + "/n.stl").toStdString());
    Prompts().clear();
    const size_t meshes = doc->m_Meshes.size();
    EXPECT_LT(doc->LoadProject(prj), 0);
    for (const orvtest::FifoGuard* f : {&general, &main, &sub, &mesh})
        EXPECT_FALSE(f->Opened()) << f->path() << " was opened and waited for a writer";
    // The first model came in with its file; the second was refused.
    EXPECT_EQ(doc->m_Meshes.size(), meshes + 1);
    EXPECT_EQ(CountPrompt("Can't open file:" + prjDir + "/c.cfg : It is not a file. The model keeps the current "
                          "settings.",
                          2),
              1);
    EXPECT_EQ(CountPrompt("Can't open file:" + prjDir + "/n.stl : It is not a file.", 3), 1);
}

TEST_F(RoadTest, OnlyInchStlFilesAreScaled)
{
    StartRoad();
    // Scaling multiplies by 25.4, so 20 becomes 508. It needs the unit spelled exactly "inch", as
    // "Inch" leaves the size at 20, and it needs an STL file, as the OBJ cube stays at 20 with the
    // same unit.
    struct Case {
        const char* unit;
        bool obj;
        double size;
    } cases[] = {{"inch", false, 508}, {"Inch", false, 20}, {"mm", false, 20}, {"inch", true, 20}};
    int n = 0;
    for (const Case& c : cases) {
        pc->setUnit(c.unit);
        const QString name = QString("unit%1.").arg(n++);
        const QString path = c.obj ? ObjCube(folders.path() + "/" + name + "obj", 20) : Cube(name + "stl");
        ASSERT_GT(Load(path), 0) << c.unit;
        const _BoundBox3& b = doc->m_Meshes.back().first.m_Box;
        EXPECT_NEAR(b.max.x - b.min.x, c.size, 1e-6) << c.unit << c.obj;
        EXPECT_NEAR(b.max.z - b.min.z, c.size, 1e-6) << c.unit << c.obj;
    }
}

TEST_F(RoadTest, AmfObjectsBecomeExtruderTwoSubModels)
{
    StartRoad();
    const QByteArray xml = ThreeObjectAmf();
    const QString plain = folders.path() + "/plain/part.amf";
    const QString zipped = folders.path() + "/zipped/part.amf";
    QDir().mkpath(folders.path() + "/plain");
    QDir().mkpath(folders.path() + "/zipped");
    ASSERT_TRUE(orvtest::WriteBytes(plain, xml));
    ASSERT_TRUE(WriteZip(zipped, {{"part.amf", xml}}));
    // Both files hold the same XML and bear the same name, so the plain and the zipped load have
    // to pass identical checks, down to the sub-model names built from the file name.
    for (const QString& path : {plain, zipped}) {
        render->ClearLog();
        const size_t before = doc->m_Meshes.size();
        const int id = Load(path);
        ASSERT_GT(id, 0) << path.toStdString();
        EXPECT_EQ(doc->m_Meshes.size(), before + 1);
        const CDataDoc::MeshNode& node = doc->m_Meshes.back();
        // The first object becomes the entity's own mesh, with four facets from x = 20 on. The
        // other two become its sub-models.
        EXPECT_EQ(node.first.m_Facets.size(), 4u);
        EXPECT_NEAR(node.first.m_Box.min.x, 20, 1e-6);
        const std::list<SubModel>& subs = node.second.dpu.m_SubModels;
        ASSERT_EQ(subs.size(), 2u);
        const char* names[2] = {"part.amf2", "part.amf3"};
        int k = 0;
        // Called before the loop because the loop asks the renderer for the shader data of each
        // sub-model.
        Pump();
        for (const SubModel& s : subs) {
            EXPECT_EQ(s.subName, names[k]);
            EXPECT_EQ(s.subType, SMT_Extruder2);
            EXPECT_EQ(s.subFlag, -123);
            // A sub-model's ID holds the parent's ID above its lower 16 bits, so the shift gives
            // back id.
            EXPECT_EQ(s.mesh.m_nEntityID >> 16, id);
            // k = 0 is object 2, at 20 * 2 = 40, and k = 1 is object 3, at 60.
            EXPECT_NEAR(s.mesh.m_Box.min.x, 20.0 * (k + 2), 1e-4);
            const ShaderData* r = render->GetShaderDataByID(s.mesh.m_nEntityID);
            ASSERT_NE(r, nullptr);
            // 49 is binary 110001, so bits 0, 4 and 5 are set and no others.
            EXPECT_EQ(r->typeFlag.to_ulong(), 49u);
            ASSERT_EQ(r->CustomColor.size(), 3u);
            ExpectColor(r->CustomColor[0], 0.4f, 0.8f, 0.7f, 0.55f);
            ExpectColor(r->CustomColor[1], 200 / 255.f, 50 / 255.f, 50 / 255.f, 0.55f);
            ExpectColor(r->CustomColor[2], 159 / 255.f, 182 / 255.f, 205 / 255.f, 0.4f);
            EXPECT_NE(r->parent, nullptr);
            ++k;
        }
    }
}

TEST_F(RoadTest, AutomaticPurgeTowerCommand)
{
    // expect lists only the keys to compare; a key left out is not checked. At a height of 230 the
    // size p0 is 20 + (230 - 100) / 10 = 33, p2 is (0.4 * 33 + 12) / 33, about 0.764, and p3 is
    // 1.5 * 33 = 49.5. At 95 the hexagon keeps 20, 1 and 0. Three nozzles, or a project being
    // loaded, give no command at all.
    struct Case {
        int nozzles;
        const char* kind;
        double height;
        bool project;
        QJsonObject expect;   // empty: no command
    } cases[] = {
        {2, "HexagonPurgeTower", 95, false,
         {{"baseType", 14}, {"baseTypeName", "Hexagon Purge Tower"}, {"p0", 20}, {"p1", 95}, {"p2", 1}, {"p3", 0}}},
        {2, "HexagonPurgeTower", 230, false,
         {{"baseType", 14}, {"p0", 33}, {"p1", 230}, {"p2", (0.4 * 33 + 12) / 33}, {"p3", 49.5}}},
        {2, "LPurgeTower", 95, false,
         {{"baseType", 13}, {"baseTypeName", "L Purge Tower"}, {"p0", 40}, {"p1", 60}, {"p2", 20}, {"p3", 20},
          {"p4", 95}, {"p5", 1}, {"p6", 0}}},
        {3, "HexagonPurgeTower", 95, false, {}},
        {2, "HexagonPurgeTower", 95, true, {}},
    };
    StartRoad(2);
    int n = 0;
    for (const Case& c : cases) {
        SetNozzles(c.nozzles);
        General().SetItemIntValue("Purge Tower", 1);
        pc->m_UserDirs["PurgeTower"] = c.kind;
        // Set before the load, because loading the model is what issues the command.
        doc->m_bPrjLoading = c.project ? 1 : 0;
        docCmds.clear();
        // The height of the box decides the size of the tower, so every case writes a box of its
        // own.
        const int id = Load(BoxFile(QString("tall%1.stl").arg(n++), {10, 10, c.height}));
        ASSERT_GT(id, 0);
        if (c.expect.isEmpty()) {
            EXPECT_TRUE(docCmds.isEmpty()) << n;
            continue;
        }
        ASSERT_EQ(docCmds.size(), 1) << n;
        ASSERT_TRUE(docCmds[0].startsWith("addsubmodel {"));
        // "addsubmodel " has 12 characters with its blank, so the JSON text starts at index 12.
        const QJsonObject o = QJsonDocument::fromJson(docCmds[0].mid(12).toUtf8()).object();
        EXPECT_EQ(o["version"].toInt(), 100);
        EXPECT_EQ(o["cmd"].toString(), "addpurgetower");
        EXPECT_EQ(o["parent"].toInt(), id);
        // subType is 14 for both shapes, the L tower included; the shape itself is told by
        // baseType, 14 or 13.
        EXPECT_EQ(o["subType"].toInt(), 14);
        EXPECT_EQ(o["subTypeName"].toString(), "Purge Tower");
        for (auto it = c.expect.begin(); it != c.expect.end(); ++it) {
            // Text is compared exactly, numbers within 1e-9, since values such as p2 are computed.
            if (it.value().isString())
                EXPECT_EQ(o[it.key()].toString(), it.value().toString()) << n;
            else
                EXPECT_NEAR(o[it.key()].toDouble(), it.value().toDouble(), 1e-9) << n << it.key().toStdString();
        }
    }
    // The last case leaves the flag at 1, so it is taken back here.
    doc->m_bPrjLoading = 0;
}

TEST_F(RoadTest, DefaultPurgeTowerSize)
{
    // Heights up to 100, and a negative one too, keep the size 20 and the ratio 1. Above that the
    // size is 20 + (h - 100) / 10 and the ratio (0.4 * size + 12) / size: 105 gives 20.5 and 20.2
    // / 20.5, and 300 gives 40 and 28 / 40 = 0.7.
    struct Case {
        double h, size;
        bool wide;
        double ratio;
    } cases[] = {{0, 20, false, 1},           {50, 20, false, 1},      {99.9, 20, false, 1},
                 {100, 20, false, 1},         {105, 20.5, true, 20.2 / 20.5}, {300, 40, true, 0.7},
                 {-5, 20, false, 1}};
    for (const Case& c : cases) {
        double s = -1, r = -1;
        // The three results start with values the case does not expect, so one that the function
        // leaves unwritten is noticed.
        bool w = !c.wide;
        CalDefPurgeTowerSize(c.h, s, r, w);
        EXPECT_DOUBLE_EQ(s, c.size) << c.h;
        EXPECT_EQ(w, c.wide) << c.h;
        EXPECT_NEAR(r, c.ratio, 1e-12) << c.h;
    }
}

TEST_F(RoadTest, SavedMeshHoldsTheViewTransformAndTheEntityStays)
{
    StartRoad();
    const int id = Load(Cube());
    ASSERT_GT(id, 0);
    Pump();
    render->_MoveSelectedEntities(QVector3D(5, -7, 3), {id}, false);
    render->_RotateSelectedEntities(QVector3D(0, 0, 30), {id}, false);
    CMesh& mesh = doc->m_Meshes.back().first;
    // Taken after the move and the rotation, so the comparisons below speak of the saving alone:
    // it must not leave the view's transform in the stored vertices.
    const std::vector<_Point3<double>> before = mesh.m_Vertexes;

    const QString a = folders.path() + "/a.orv3", b = folders.path() + "/b.orv3";
    Prompts().clear();
    doc->SaveModel(a, id);
    // The second save shows whether the first left something behind. A transform kept in the mesh
    // would be applied twice and make the two files differ.
    doc->SaveModel(b, id);
    EXPECT_EQ(CountPrompt("Save  " + a + " successed!", 3), 1);
    EXPECT_EQ(mesh.m_Vertexes, before);
    EXPECT_EQ(orvtest::ReadBytes(a), orvtest::ReadBytes(b));
    CMesh back;
    ASSERT_EQ(back.LoadORV3(a.toStdString()), 0);
    // The file has to hold the mesh as it stands in the view, so the box of the mesh read back is
    // compared with the entity's current box, not with its stored vertices.
    const _BoundBox3 want = doc->GetEntityCurBox(id, false);
    const _BoundBox3 got = back.CalcBoundBox();
    EXPECT_NEAR(got.min.x, want.min.x, 1e-3);
    EXPECT_NEAR(got.max.y, want.max.y, 1e-3);
    // The cube stood at z = 0 and was raised by 3; turning it about z does not change its height.
    EXPECT_NEAR(got.min.z, 3, 1e-3);
    EXPECT_EQ(mesh.m_Vertexes, before);

    // The two failures differ: a kind of file that cannot be written is told in a prompt, while an
    // unknown entity gives neither a prompt nor a file.
    const QString unknownKind = folders.path() + "/x.doc";
    doc->SaveModel(unknownKind, id);
    EXPECT_EQ(CountPrompt("Save  " + unknownKind + " failed!", 3), 1);
    const QString none = folders.path() + "/none.stl";
    Prompts().clear();
    doc->SaveModel(none, 4321);
    EXPECT_FALSE(QFileInfo::exists(none));
    EXPECT_TRUE(Prompts().empty());
}

}  // namespace

// A zipped AMF whose work folder lies on a full file system is refused for
// the lack of room, not taken for a file of another kind; the user's files
// stay as they were, nothing is left in the work folder, and the same file
// loads once there is room. Where the test cannot mount a small full disk,
// a file-size limit refuses the writes instead, in its own words.
TEST_F(RoadTest, AZippedAmfWithNoRoomToUnpackIsRefusedForTheLackOfRoom)
{
    StartRoad();
    const QString zipped = folders.path() + "/mine/part.amf";
    QDir().mkpath(folders.path() + "/mine");
    const QByteArray xml = ThreeObjectAmf();
    // The text must be longer than the limit of 512 bytes set below, or it would be unpacked whole
    // and nothing would be refused.
    ASSERT_GT(xml.size(), 1024);
    ASSERT_TRUE(WriteZip(zipped, {{"part.amf", xml}}));
    const QByteArray bytes = orvtest::ReadBytes(zipped);

    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    // The expected reason is the system's own text: this one belongs to the file-size limit, and
    // the branch for a real full disk replaces it.
    QString work = folders.path() + "/amf", why = "File too large";
    // Optional, so that the limit starts in one branch only and can be lifted right after the
    // refused load. The second load has to write without it.
    std::optional<orvtest::FileSizeLimit> limit;
    if (disk.Real()) {
        // The work folder made while there is room, then the disk filled.
        ASSERT_TRUE(disk.FreeAll());
        work = QString::fromStdString(disk.Dir()) + "/AMF";
        ASSERT_GE(pc->AmfWorkFolder().Claim(disk.Dir(), "AMF", true), 0);
        pc->m_Dirs["AMF"] = work;
        ASSERT_TRUE(disk.Refill());
        why = "No space left on device";
    } else {
        CSafeFile::FailWritesAfter(-1, 0);
        limit.emplace(512);
        ASSERT_TRUE(limit->ok());
    }
    // The folder need not be empty at this point, so its listing is kept and the failed load is
    // asked to add nothing to it.
    const QStringList inWork = QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    Prompts().clear();
    const size_t meshes = doc->m_Meshes.size();
    EXPECT_LT(doc->LoadModel(zipped), 0);
    limit.reset();
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(Prompts()[0].second, 3);
    EXPECT_EQ(Prompts()[0].first.toStdString(),
              ("Can't open file:" + zipped + " : The file is an archive, and it cannot be unpacked into the work "
                                             "folder " + work + ": " + why + ".")
                  .toStdString());
    EXPECT_EQ(doc->m_Meshes.size(), meshes);
    // Compared inside EXPECT_TRUE, which keeps the archive's bytes out of a failure message.
    EXPECT_TRUE(orvtest::ReadBytes(zipped) == bytes);
    EXPECT_EQ(QDir(folders.path() + "/mine").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"part.amf"});
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), inWork);

    // With room again, the same file loads.
    ASSERT_TRUE(disk.FreeAll());
    EXPECT_GT(Load(zipped), 0);
    EXPECT_EQ(doc->m_Meshes.size(), meshes + 1);
    // pc belongs to the fixture and outlives disk, so the claim on a folder lying there is given
    // back while the disk still exists.
    pc->AmfWorkFolder().Release();
}
