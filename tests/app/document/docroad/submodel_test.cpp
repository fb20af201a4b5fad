// Generated sub-models, their placement, type colours and purge towers.
#include "roadfixture.h"

namespace {

using orvtest::P3;

// These tests drive the document's sub-model calls on a loaded box and check both sides of the
// result: the document's own list of sub-models and the record the renderer holds. Each test
// starts the road and loads a parent, since a sub-model hangs on an existing entity. Sub-models
// then come from a shape number with values, from a file or from another loaded entity. The render
// side is mostly read after a Pump, the document side straight after the call.
class SubModelTest : public RoadTest {
protected:
    // A 20 x 30 x height box standing on the platform at (-10, -10).
    int Parent(double height)
    {
        const int id = Load(BoxFile("parent.stl", {20, 30, height}, P3(-10, -10, 0)));
        Pump();
        return id;
    }
    // The id must belong to a live entity, because GetEntityProperty returns null for one that is
    // gone. The reference is to the document's own list, so later additions show through it.
    std::list<SubModel>& Subs(int id) { return doc->GetEntityProperty(id)->dpu.m_SubModels; }
    void Add(int parent, int base, int sub, std::vector<double> p)
    {
        // Fills up with zeros to seven values, so {10, 10, 10} goes in as 10, 10, 10, 0, 0, 0, 0
        // and a case lists only what matters to it.
        p.resize(7, 0.0);
        doc->AddSubModelByType(parent, base, sub, "shape", p.data());
    }
};

TEST_F(SubModelTest, ParameterChecksAndShapes)
{
    StartRoad();
    const int id = Parent(40);
    ASSERT_GT(id, 0);
    struct Case {
        int base;
        std::vector<double> p;
        bool made;
        const char* refusal;   // the prompt of a refusal
    } cases[] = {
        // A sphere reads three values although it uses one.
        {2, {10, 0, 0}, false, "Parameter error, can't generate the model"},
        {2, {10, 10, 10}, true, nullptr},
        {6, {5, 10, 20, 4}, true, nullptr},
        // A pyramid needs a bottom or a top, and a height; the generator
        // itself refuses a bottom of 0.
        {6, {0, 10, 20, 4}, false, "Can't generate the model"},
        {6, {0, 0, 20, 4}, false, "Parameter error, can't generate the model"},
        {1, {0, 10, 10}, false, "Parameter error, can't generate the model"},
        {99, {10, 10, 10}, false, "Can't generate the model"},
    };
    for (const Case& c : cases) {
        Prompts().clear();
        // The cases share one parent and its sub-models pile up, so each is judged by growth, not
        // by total size.
        const size_t before = Subs(id).size();
        Add(id, c.base, SMT_Union, c.p);
        EXPECT_EQ(Subs(id).size(), before + (c.made ? 1 : 0)) << c.base;
        if (c.refusal) {
            // Exactly one prompt in all, and the next check requires it to be this text at level
            // 3.
            EXPECT_EQ(Prompts().size(), 1u) << c.base;
            EXPECT_EQ(CountPrompt(c.refusal, 3), 1) << c.base;
        }
    }
}

TEST_F(SubModelTest, CubeStandsBesideItsParentAndTowerSpansItsHeight)
{
    StartRoad();
    const int id = Parent(120);
    ASSERT_GT(id, 0);
    const _BoundBox3 B = doc->GetEntityCurBox(id, false);

    Add(id, 1, SMT_Union, {10, 10, 10});
    ASSERT_EQ(Subs(id).size(), 1u);
    const SubModel& cube = Subs(id).back();
    EXPECT_EQ(cube.subFlag, -123);
    // The parent's id sits above the low 16 bits and the first sub-model adds 1: parent 2 would
    // give 131073.
    EXPECT_EQ(cube.mesh.m_nEntityID, (id << 16) + 1);
    EXPECT_NEAR(cube.mesh.m_Box.min.z, 0, 1e-4);
    EXPECT_NEAR(cube.mesh.m_Box.min.x, B.min.x, 1e-4);
    // A gap of 5 behind the parent: with its box from y = -10 to 20, the cube begins at 25.
    EXPECT_NEAR(cube.mesh.m_Box.min.y, B.max.y + 5, 1e-4);
    EXPECT_TRUE(cube.mesh.m_OrgVertexes.empty());

    // None of the values is 120; the height checked below comes from the parent.
    Add(id, 14, SMT_PurgeTower, {20, 60, 1, 0});
    const SubModel& tower = Subs(id).back();
    EXPECT_EQ(tower.subType, SMT_PurgeTower);
    EXPECT_NEAR(tower.mesh.m_Box.min.z, 0, 1e-3);
    EXPECT_NEAR(tower.mesh.m_Box.max.z, 120, 1e-3);
    EXPECT_NEAR(tower.mesh.m_Box.min.x, B.min.x, 1e-3);
    EXPECT_NEAR(tower.mesh.m_Box.max.y, B.min.y - 12, 1e-3);
    Pump();
    const ShaderData* r = render->GetShaderDataByID(tower.mesh.m_nEntityID);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->typeFlag.to_ulong(), 16433u);

    // A second tower replaces the first once that one has a record.
    Add(id, 14, SMT_PurgeTower, {20, 60, 1, 0});
    Pump();
    int towers = 0;
    // Counts from the list again, as the reference above was to the first tower.
    for (const SubModel& s : Subs(id)) towers += s.subType == SMT_PurgeTower;
    EXPECT_EQ(towers, 1);
}

TEST_F(SubModelTest, TypeChangesColoursAndSeparateIsTransparent)
{
    StartRoad();
    const int id = Parent(20);
    Add(id, 1, SMT_Union, {10, 10, 10});
    const int sub = Subs(id).back().mesh.m_nEntityID;
    Pump();
    // Calls made while adding the sub-model must not count below.
    render->ClearLog();

    EXPECT_TRUE(doc->SetSubModelTypeFlag(id, sub, SMT_Extruder2, -123));
    Pump();
    ASSERT_EQ(CountCalls("SetEntityTypeColor"), 1);
    const ShaderData* r = render->GetShaderDataByID(sub);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->CustomColor.size(), 3u);
    // The second colour is the first times 0.9, alpha included: 0.55 becomes 0.495. The third is
    // not scaled from it.
    const QVector4D want[3] = {{0.4f, 0.8f, 0.7f, 0.55f},
                               {0.36f, 0.72f, 0.63f, 0.495f},
                               {159 / 255.f, 182 / 255.f, 205 / 255.f, 0.4f}};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r->CustomColor[k][i], want[k][i], 1e-5) << k << i;
    // Same type with a new flag: the flag is stored, but the count of colour calls stays at 1.
    EXPECT_TRUE(doc->SetSubModelTypeFlag(id, sub, SMT_Extruder2, 7));
    Pump();
    EXPECT_EQ(CountCalls("SetEntityTypeColor"), 1);
    EXPECT_EQ(Subs(id).back().subFlag, 7);

    EXPECT_TRUE(doc->SetSubModelTypeFlag(id, sub, SMT_Separate, -123));
    // Read without a Pump, so the state flag must have changed by the time the call returns.
    EXPECT_TRUE(render->GetShaderDataByID(sub)->stateFlag[S_Transparent]);
    EXPECT_TRUE(doc->SetSubModelTypeFlag(id, sub, SMT_Union, -123));
    EXPECT_FALSE(render->GetShaderDataByID(sub)->stateFlag[S_Transparent]);

    EXPECT_FALSE(doc->SetSubModelTypeFlag(id, sub + 1, SMT_Union, 0));
    EXPECT_FALSE(doc->SetSubModelTypeFlag(id + 7, sub, SMT_Union, 0));
}

TEST_F(SubModelTest, FilesAndEntitiesBecomeSubModels)
{
    StartRoad();
    const int id = Parent(20);
    const QString tower = BoxFile("tower.stl", {10, 10, 50});
    const int t = doc->AddSubModelByFile(id, SMT_PurgeTower, true, tower);
    ASSERT_GT(t, 0);
    // The file's box is 50 high; as a purge tower it ends at the parent's 20.
    EXPECT_NEAR(doc->GetMeshModel(t)->m_Box.max.z, 20, 1e-3);
    EXPECT_EQ(doc->GetEntityName(t), "tower.stl");
    EXPECT_EQ(doc->AddSubModelByFile(id + 50, SMT_Union, true, tower), -400);
    // No x.doc is written here either, yet the code differs from that of the missing STL: the file
    // type is refused first.
    EXPECT_EQ(doc->AddSubModelByFile(id, SMT_Union, true, folders.path() + "/x.doc"), -400);
    EXPECT_EQ(doc->AddSubModelByFile(id, SMT_Union, true, folders.path() + "/missing.stl"), -3511);

    const int other = Load(BoxFile("other.stl", {5, 5, 5}));
    Pump();
    EXPECT_EQ(doc->SetMesh2SubMesh(other + 100, {other}, SMT_Union, true, false), -400);
    // The test never loaded a 77, and the call still succeeds for the other entity, which then
    // stops being an entity of its own and lives on under its old name in the parent's list.
    EXPECT_EQ(doc->SetMesh2SubMesh(id, {other, 77}, SMT_Fill50, true, false), 0);
    EXPECT_EQ(doc->GetEntityProperty(other), nullptr);
    const SubModel& s = Subs(id).back();
    EXPECT_EQ(s.subName, "other.stl");
    EXPECT_EQ(s.subType, SMT_Fill50);
}

}  // namespace
