// Entity IDs, lookups and the scene the document makes at start-up.
#include <QFile>

#include <cstdlib>
#include <iostream>

#include "render/ColorDef.h"
#include "docfixture.h"

namespace {

using orvtest::P3;

using orvtest::Cube;

class DocScene : public DocTest {
protected:
    // A single-extruder build volume at origin 0.
    void SetBuild(double x, double y, double z = 100)
    {
        // Extruders 2 and 3 are switched off and the origin is set to zero, so the build box
        // begins at (0, 0, 0) and ends at the three sizes.
        for (const char* e : {"Extruder 2", "Extruder 3"}) General().SetItemIntValue(e, 0);
        General().SetItemIntValue("Extruder 1", 1);
        for (const char* o : {"Origin X", "Origin Y", "Origin Z"}) General().SetItemDoubleValue(o, 0);
        General().SetItemDoubleValue("Build Size X", x);
        General().SetItemDoubleValue("Build Size Y", y);
        General().SetItemDoubleValue("Build Size Z", z);
    }
    // Finds a platform mesh by its ID, or gives null. The pointer leads into the document's own
    // list, which SetPlatform refills, so it must be fetched anew after each rebuild.
    const CMesh* Plat(int id)
    {
        for (const CMesh& m : doc->m_PlatMeshes)
            if (m.m_nEntityID == id) return &m;
        return nullptr;
    }
};

TEST_F(DocScene, IdsCountUpWrapAndSkipLiveOnes)
{
    Start();
    // Once the document has started, std::cout is in a failed state, so text written to it is
    // dropped until that state is cleared.
    EXPECT_TRUE(std::cout.fail());
    EXPECT_EQ(doc->GenNewEntityID(0), 1001);
    // A parent of zero or below asks for an entity ID, not a sub-model ID, so -5 simply takes the
    // next number.
    EXPECT_EQ(doc->GenNewEntityID(-5), 1002);
    int last = 0;
    while (last != 16383) last = doc->GenNewEntityID(0);
    EXPECT_EQ(doc->GenNewEntityID(0), 1001);

    // A fresh document holding entity 1001 skips it after the wrap.
    doc->m_nEntityIDCounter = 1000;
    // The counter holds the number given out last: set to 1000, it yields 1001.
    EXPECT_EQ(AddMesh(Cube()), 1001);
    doc->m_nEntityIDCounter = 16382;
    EXPECT_EQ(doc->GenNewEntityID(0), 16383);
    // After 16383 the count returns to 1001, but that one is now live, so 1002 is given.
    EXPECT_EQ(doc->GenNewEntityID(0), 1002);

    // Sub-model IDs share one counter across parents.
    EXPECT_EQ(doc->GenNewEntityID(1001), 65601537);
    // A sub-model ID is the parent times 65536 plus the shared counter: 1001 * 65536 + 1 =
    // 65601537, then 1002 * 65536 + 2 = 65667074. The second ends in 2 because the counter does
    // not restart for another parent.
    EXPECT_EQ(doc->GenNewEntityID(1002), 65667074);
    // A number taken by a live sub-model is skipped.
    doc->m_nSubIDCounter = 0;
    // With the counter back at 0 the next number would be 1 again, and the sub-model added here
    // already holds it.
    doc->GetEntityProperty(1001)->dpu.AddSubModel(Cube(), "sub", 65601537, SMT_Union, -123);
    EXPECT_EQ(doc->GenNewEntityID(1001), 65601538);
}

TEST_F(DocScene, LookupsOfUnknownIdsGiveTheirNullValues)
{
    Start();
    const int id = AddMesh(Cube(), "/models/cube.stl");
    doc->GetEntityProperty(id)->dpu.AddSubModel(Cube(5), "cube.stl2", doc->GenNewEntityID(id), SMT_Extruder2, 0);
    const int sub = doc->GetEntityProperty(id)->dpu.m_SubModels.front().mesh.m_nEntityID;
    EXPECT_EQ(doc->GetEntityName(sub), "cube.stl2");
    EXPECT_EQ(doc->GetEntityName(id), "cube.stl");
    // An entity can be found by its bare file name as well as by the full path it was added with.
    EXPECT_EQ(doc->GetEntityID("cube.stl"), id);
    EXPECT_EQ(doc->GetEntityID("/models/cube.stl"), id);
    // The lookup returns the stored mesh itself, so a change made through the pointer changes the
    // document.
    EXPECT_EQ(doc->GetMeshModel(sub), &doc->GetEntityProperty(id)->dpu.m_SubModels.front().mesh);

    // 100 is a platform mesh, so it counts as unknown to the entity lookups even though the scene
    // contains it.
    for (int unknown : {0, 77, 100, sub + 1}) {
        EXPECT_EQ(doc->GetMeshModel(unknown), nullptr) << unknown;
        EXPECT_EQ(doc->GetLayerModel(unknown), nullptr);
        EXPECT_EQ(doc->GetEntityProperty(unknown), nullptr);
        EXPECT_EQ(doc->GetEntityType(unknown), 0);
        EXPECT_EQ(doc->GetEntityName(unknown), "No entity");
        EXPECT_EQ(doc->GetLayerHeight(unknown, 1), -2147483648.0);
        // The shift by 5000 is needed because the renderer does hold data for the platform mesh
        // 100; 5100 belongs to nothing.
        EXPECT_FALSE(doc->IsHaveGLData(unknown + 5000));
        EXPECT_TRUE(doc->GetEntityCurMat(unknown + 5000).isIdentity());
    }
    EXPECT_EQ(doc->GetEntityID("nothing.stl"), -1);
    int n = 7;
    double t = 0.5;
    // On failure both output arguments keep the values they came in with.
    EXPECT_FALSE(doc->GetLayerNumAndThick(id, n, t));
    EXPECT_EQ(n, 7);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(doc->GetLayerHeight(id, 1), -2147483648.0);
    EXPECT_TRUE(doc->BuildMeshVec({}).empty());
    const int id2 = AddMesh(Cube(), "/models/b.stl");
    const std::vector<CMesh*> v = doc->BuildMeshVec({id2, id});
    ASSERT_EQ(v.size(), 2u);
    // The mesh added first comes first although id2 was asked for first, so results must not be
    // matched to the request by position.
    EXPECT_EQ(v[0]->m_nEntityID, id);
    Pump();
    EXPECT_TRUE(doc->IsHaveGLData(id));

    CDataDoc::LayerNode& node = doc->NewLayerNode();
    EXPECT_EQ(&node, &doc->m_LayerModels.back());
    EXPECT_EQ(node.first.m_nEntityID, -1);
    // The box of a new record starts inverted, with its minimum at the largest int, so that the
    // first point added will replace it.
    EXPECT_EQ(node.first.m_Box.min.x, 2147483647);
}

TEST_F(DocScene, CheckerboardPlatformFollowsTheBuildArea)
{
    // Going from 100 to 105 in X adds 20 facets to both plates, 202 to 222 and 200 to 220, so the
    // extra strip of 5 gets facets of its own. Mesh 102 has 4 in both cases.
    struct Case {
        double x, y;
        size_t plate0, plate1;
    } cases[] = {{100, 100, 202, 200}, {105, 100, 222, 220}};
    bool first = true;
    for (const Case& c : cases) {
        SetBuild(c.x, c.y);
        // The first case is built by Start itself, the second by a rebuild in a running document,
        // so both ways are covered.
        if (first) Start(); else doc->SetPlatform();
        Pump();
        first = false;
        ASSERT_EQ(doc->m_PlatMeshes.size(), 3u);
        EXPECT_EQ(Plat(100)->m_Facets.size(), c.plate0) << c.x;
        EXPECT_EQ(Plat(101)->m_Facets.size(), c.plate1);
        EXPECT_EQ(Plat(102)->m_Facets.size(), 4u);
        for (int id : {100, 101, 102}) {
            const _BoundBox3& b = Plat(id)->m_Box;
            EXPECT_EQ(b.min, P3(0, 0, 0)) << id;
            // The box describes the whole build volume, with 100 as its height from SetBuild's
            // default.
            EXPECT_EQ(b.max, P3(c.x, c.y, 100)) << id;
            EXPECT_EQ(render->Facets(id), Plat(id)->m_Facets.size());
        }
    }
}

TEST_F(DocScene, SecondPlatformDeletesTheFirstBeforeAdding)
{
    SetBuild(100, 100);
    Start();
    Pump();
    render->ClearLog();
    doc->SetPlatform();
    Pump();
    const std::vector<RecRender::Call> log = render->Log();
    ASSERT_GE(log.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        // The new meshes reuse the IDs 100 to 102, so the deletions have to reach the renderer
        // first; arriving later they would remove the new data.
        EXPECT_EQ(log[i].slot, "DelEntityData");
        EXPECT_EQ(log[i].ids, QVector<int>{100 + i});
        EXPECT_EQ(log[i].text, "");
    }
    for (int i = 3; i < 6; ++i) EXPECT_EQ(log[i].slot, "AddMeshGLData");
    EXPECT_EQ(render->Facets(100), 202u);
}

TEST_F(DocScene, PlatformFileOfTheModelNameIsOneMeshWithTheBuildBox)
{
    SetBuild(100, 100);
    General().SetItemStrValue("Model Name", "A/B");
    // The slash in the model name becomes a hyphen in the file name, as it would otherwise
    // separate directories. The file has to be in place before Start, which builds the platform.
    ASSERT_TRUE(QFile::copy(QString(ORV_DATA_DIR) + "/OrvLark.plat", userData + "/A-B.plat"));
    Start();
    Pump();
    ASSERT_EQ(doc->m_PlatMeshes.size(), 1u);
    EXPECT_EQ(doc->m_PlatMeshes.front().m_nEntityID, 100);
    EXPECT_EQ(doc->m_PlatMeshes.front().m_Box.max, P3(100, 100, 100));
    // A platform read from a file takes the place of all three checkerboard meshes, so 101 and 102
    // must not exist.
    EXPECT_FALSE(render->Has(101));
    EXPECT_FALSE(render->Has(102));

    // A broken file falls back to the checkerboard.
    const QByteArray bytes = orvtest::ReadBytes(userData + "/A-B.plat");
    ASSERT_TRUE(orvtest::WriteBytes(userData + "/A-B.plat", bytes.left(bytes.size() / 2 + 7)));
    doc->SetPlatform();
    Pump();
    ASSERT_EQ(doc->m_PlatMeshes.size(), 3u);
    EXPECT_EQ(Plat(100)->m_Facets.size(), 202u);
}

TEST_F(DocScene, DamagedPlatformFilesNeverBreakTheScene)
{
    SetBuild(100, 100);
    General().SetItemStrValue("Model Name", "Lark");
    Start();
    const QByteArray good = orvtest::ReadBytes(QString(ORV_DATA_DIR) + "/OrvLark.plat");
    ASSERT_GT(good.size(), 84);
    // A fixed seed repeats the same damage on every run with the same C library, so a failing
    // round can be reproduced.
    std::srand(7);
    for (int round = 0; round < 24; ++round) {
        QByteArray bytes = good;
        // Even rounds cut the file to a random shorter length, possibly zero; odd rounds keep the
        // length and overwrite up to eight bytes.
        if (round % 2 == 0) {
            bytes.truncate(std::rand() % bytes.size());
        } else {
            for (int k = 0; k < 8; ++k) bytes[std::rand() % bytes.size()] = char(std::rand() & 0xFF);
        }
        ASSERT_TRUE(orvtest::WriteBytes(userData + "/Lark.plat", bytes));
        doc->SetPlatform();
        Pump();
        const size_t n = doc->m_PlatMeshes.size();
        // Some damage still leaves a readable file, so both outcomes are allowed: one mesh from
        // the file or the three of the checkerboard, but nothing in between.
        EXPECT_TRUE(n == 1 || n == 3) << round;
        EXPECT_EQ(doc->m_PlatMeshes.front().m_nEntityID, 100);
        EXPECT_EQ(doc->m_PlatMeshes.front().m_Box.max, P3(100, 100, 100));
        EXPECT_TRUE(render->Has(100));
    }
}

TEST_F(DocScene, AxisAndPlanes)
{
    Start();
    Pump();
    ASSERT_EQ(doc->m_AxisMeshes.size(), 6u);
    ASSERT_EQ(doc->m_PlaneMeshes.size(), 6u);
    for (int id = 200; id <= 205; ++id) EXPECT_TRUE(render->Has(id)) << id;
    for (int id = 300; id <= 305; ++id) EXPECT_EQ(render->Facets(id), 2u) << id;
    // The first plane faces down, the others up.
    const CMesh& down = doc->m_PlaneMeshes.front();
    const CMesh& up = doc->m_PlaneMeshes.back();
    // The second corner of one facet is the third of the other, so the two are wound in opposite
    // directions and face opposite ways.
    EXPECT_EQ(down.m_Facets[0].m_VertexIdx[1], up.m_Facets[0].m_VertexIdx[2]);
}

TEST_F(DocScene, MissingArrowFilePromptsAndAddsNoGizmo)
{
    Start(false);
    Pump();
    EXPECT_EQ(CountPrompt("Can't load arrow file:" + exeData + "/arrow.STL", 0), 1);
    EXPECT_TRUE(doc->m_AxisMeshes.empty());
    for (int id = 200; id <= 205; ++id) EXPECT_FALSE(render->Has(id));

    // With the first arrow file in place, loading gets as far as the second. The list must still
    // be empty afterwards: one file alone may not leave half a gizmo behind.
    Ship("arrow.STL");
    doc->GenAxisData();
    EXPECT_EQ(CountPrompt("Can't load arrow_row file:" + exeData + "/arrow_rot.STL", 0), 1);
    EXPECT_TRUE(doc->m_AxisMeshes.empty());
}

TEST_F(DocScene, MeshColoursByParentAndType)
{
    Start();
    ColorDef* c = ColorDef::Instance();
    // The colour of the entity ID is the base. A mesh without a parent, -1 or 0, keeps it whatever
    // its type, while a sub-model has a colour fixed by type, except Fill50, which scales all four
    // components of the base by 0.85.
    const QVector4D d = ColorDef::At(c->m_EntityColors, 65601537);
    struct Case {
        int parent;
        SubModelType type;
        QVector4D colour;
    } cases[] = {
        {-1, SMT_Support, d},
        {0, SMT_Union, d},
        {1001, SMT_Union, QVector4D(1.0f, 0.4f, 0.3f, 0.55f)},
        {1001, SMT_Extruder2, QVector4D(0.4f, 0.8f, 0.7f, 0.55f)},
        {1001, SMT_Extruder3, QVector4D(0.9f, 0.9f, 0.5f, 0.55f)},
        {1001, SMT_Support, QVector4D(1.0f, 165 / 255.0f, 0.0f, 0.7f)},
        {1001, SMT_PurgeTower, QVector4D(1.0f, 114 / 255.0f, 86 / 255.0f, 0.55f)},
        {1001, SMT_Fill50, 0.85f * d},
    };
    for (const Case& k : cases) {
        const QVector4D got = doc->_GenMeshColor(65601537, k.parent, k.type);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], k.colour[i], 1e-6) << k.parent << " " << k.type;
    }
}

TEST_F(DocScene, AddedMeshWithTypeFlagsGetsItsColours)
{
    Start();
    // An ID of 0 asks for a generated one, while 5000 in the next call is used as given. The flags
    // 49 = 32 + 16 + 1 must reach the renderer unchanged.
    const int id = doc->_AddMesh2Doc(Cube(), "/models/relief.stl", 0, 49);
    const int fixed = doc->_AddMesh2Doc(Cube(), "/models/fixed.stl", 5000, 0);
    EXPECT_EQ(fixed, 5000);
    EXPECT_EQ(doc->GetEntityType(id), CDataDoc::MeshEntity);
    EXPECT_EQ(doc->GetEntityProperty(id)->name, "relief.stl");
    EXPECT_FALSE(doc->GetEntityProperty(id)->config.tree.m_Root.empty());
    Pump();
    const ShaderData* r = render->GetShaderDataByID(id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->typeFlag.to_ulong(), 49u);
    const QVector4D c = ColorDef::At(ColorDef::Instance()->m_EntityColors, id);
    // A mesh with these flags gets three colours, its own and two scaled from it; the one added
    // with flags 0 gets no list at all.
    ASSERT_EQ(r->CustomColor.size(), 3u);
    EXPECT_EQ(r->CustomColor[0], c);
    EXPECT_EQ(r->CustomColor[1], 0.3f * c);
    EXPECT_EQ(r->CustomColor[2], 0.7f * c);
    // Adding a mesh moves the selection to it, so only the later of the two is selected.
    EXPECT_TRUE(render->GetSelectedIDs(T_Mesh, true) == std::vector<int>{fixed});
    EXPECT_TRUE(render->GetShaderDataByID(fixed)->CustomColor.empty());
}

}  // namespace
