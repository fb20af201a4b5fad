// Render records: ID ranges and colours, uploads from the document's data,
// deleting, kind bits, colours, state bits, parent links and supports.
#include <QSignalSpy>

#include "support/CSupportBuilder.h"
#include "render/ColorDef.h"
#include "pipeline/dpu.h"
#include "mesh/meshresolve.h"
#include "renderfixture.h"

using namespace gltest;

// Feeds box meshes, layer models, print tasks and supports to the renderer through its Add and
// Update calls, then looks up the resulting records by entity ID and checks what they hold. The
// kind of data and the ID decide a record's kind bits, colours and starting state; later tests
// change these through setters, parent links and deletion. A refill replaces the drawing data
// inside the same record, so references taken before an upload stay in use after it. Selection
// requests and prompts are read back from what the fixture recorded, and view switches from the
// view flags.
TEST_F(RenderTest, RecordsByIdRange)
{
    // Nine IDs give eight records, because the negative one is refused without creating anything.
    for (int id : {101, 102, 200, 206, 300, 405, 1000, 1064, -5}) AddBox(id, P3(0, 0, 0), P3(10, 10, 10));
    EXPECT_EQ(R->RecordCount(), 8u);  // nothing for -5
    EXPECT_EQ(R->GetShaderDataByID(-5), nullptr);

    ShaderData& p = Rec(101);
    // The whole flag word is compared, so a stray extra kind bit fails the test as well as a
    // missing one.
    EXPECT_EQ(p.typeFlag.to_ulong(), unsigned(T_Plat));
    EXPECT_TRUE(p.TestState(S_Transparent));
    ASSERT_EQ(p.CustomColor.size(), 3u);
    ExpectColor(p.CustomColor[0], 0.51197f, 0.66259f, 0.28234f, 0.528f);
    ExpectColor(p.CustomColor[1], 0.75293f, 0.18826f, 0.18826f, 0.528f);
    ExpectColor(p.CustomColor[2], 0.6235f, 0.7137f, 0.8039f, 0.4f);

    ShaderData& wall = Rec(102);
    ASSERT_EQ(wall.CustomColor.size(), 3u);
    ExpectColor(wall.CustomColor[0], 0.6902f, 0.7686f, 0.8706f, 0.3f);
    ExpectColor(wall.CustomColor[1], 0.6902f, 0.7686f, 0.8706f, 0.3f);
    ExpectColor(wall.CustomColor[2], 0.6235f, 0.7137f, 0.8039f, 0.4f);

    EXPECT_EQ(Rec(200).typeFlag.to_ulong(), unsigned(T_Axis));
    ExpectColor(Rec(200).CustomColor[0], 0.9f, 0.2f, 0.2f, 0.5f);
    // Past the sixth axis colour the palette wraps.
    ExpectColor(Rec(206).CustomColor[0], 0.9f, 0.2f, 0.2f, 0.5f);

    ShaderData& plane = Rec(300);
    EXPECT_EQ(plane.typeFlag.to_ulong(), unsigned(T_Plane));
    EXPECT_TRUE(plane.TestState(S_Hidden));
    EXPECT_TRUE(plane.TestState(S_Transparent));

    EXPECT_EQ(Rec(405).typeFlag.to_ulong(), unsigned(T_Mesh | T_PickSurf));
    ExpectColor(Rec(405).CustomColor[0], 0.3f, 0.4f, 0.99f, 0.9f);

    const ColorDef* cd = ColorDef::Instance();
    // Both IDs leave 40 when divided by 64 (1000 = 15 * 64 + 40), so entities 64 apart share a
    // colour.
    EXPECT_EQ(Rec(1000).CustomColor[0], cd->m_EntityColors[40]);
    EXPECT_EQ(Rec(1064).CustomColor[0], cd->m_EntityColors[40]);
    EXPECT_EQ(Rec(1000).typeFlag.to_ulong(), unsigned(T_Mesh));
    ExpectVec(Rec(1000).boxMax, 10, 10, 10);
    // The platform framed the view when it arrived.
    EXPECT_GT(R->CurView().fModelSize, 0.0f);
}

TEST_F(RenderTest, MeshUploads)
{
    CMesh m = BoxMesh(1001, P3(0, 0, 0), P3(10, 10, 10));
    // The count is static and shared by all renderers, so the test compares against the value
    // before the upload, not against zero.
    const int before = ShaderData::s_DataCount;
    R->UpdateMeshGLData(&m, 0);
    EXPECT_EQ(R->RecordCount(), 1u);
    EXPECT_EQ(ShaderData::s_DataCount, before + 1);
    EXPECT_EQ(Rec(1001).nUploads, 1);
    ExpectColor(Rec(1001).CustomColor[1], 0.7843f, 0.1961f, 0.1961f, 0.55f);
    R->UpdateMeshGLData(&m, 0);
    R->UpdateMeshGLData(&m, 0);
    // This reference is kept across the uploads below, which refill the record in place.
    ShaderData& s = Rec(1001);
    // A box is 12 triangles of 3 corners, hence 36. After three uploads of the same mesh the
    // counts are still 36 and not 108, so an upload replaces the earlier data instead of appending
    // to it.
    EXPECT_EQ(s.PathHeadIdx, (std::vector<int>{0, 36, 0, 36, 0, 36}));
    EXPECT_EQ(s.DrawCount(), 36);
    EXPECT_EQ(s.uploadKind, 1);
    EXPECT_EQ(s.meshUpload.size(), 36u);
    EXPECT_TRUE(s.children.empty());
    EXPECT_TRUE(R->GetAllShaderDatas(T_Layers).empty());

    // A mesh with surfaces gets one edge child, refilled in place.
    m.AnalyseSurface(30);
    ASSERT_FALSE(m.m_Surfaces.empty());
    R->UpdateMeshGLData(&m, 0);
    R->UpdateMeshGLData(&m, 0);
    ASSERT_EQ(s.children.size(), 1u);
    // 82 is 64 + 16 + 2. The child carries its parent's entity ID, so an ID alone does not tell
    // the two apart; the kind bits do.
    EXPECT_EQ(s.children.front().typeFlag.to_ulong(), 82u);
    EXPECT_EQ(s.children.front().nEntityID, 1001);
    EXPECT_EQ(s.children.front().uploadKind, 2);
    // GetAllShaderDatas descends into children, while GetShaderDatas looks at top-level records
    // alone. That is why the edge child shows up here and the same mask finds nothing below.
    std::vector<ShaderData*> lines = R->GetAllShaderDatas(T_Layers);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], &s.children.front());
    EXPECT_EQ(R->GetShaderDatas(T_Layers).size(), 0u);
}

TEST_F(RenderTest, LayerModelsAskForSelection)
{
    // Mode 2 adds to the selection, mode 1 replaces it and mode 0 asks for nothing. ID 500 sends
    // no command even with mode 2, and it also leaves the shown layer range alone.
    const struct {
        int id, selMode;
        const char* cmd;
    } cases[] = {{1005, 2, "sel add 1005"}, {1006, 1, "sel reset 1006"}, {1007, 0, nullptr}, {500, 2, nullptr}};
    for (const auto& c : cases) {
        cmds.clear();
        // An unusual range is set first so the test can tell whether adding the model widened it
        // to 0..100000 or left it untouched.
        R->SetShownLayers(3, 4);
        CLayers layers;
        layers.m_nEntityID = c.id;
        layers.push_back(MakeLayer(0.2, 0.2, {MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 0}})}));
        // The second layer lies at 0.4, which becomes the top of the record's box.
        layers.push_back(MakeLayer(0.4, 0.2, {MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 0}})}));
        R->AddLayerGLData(&layers, c.selMode);
        ShaderData& s = Rec(c.id);
        EXPECT_TRUE(s.HasType(T_Layers));
        EXPECT_EQ(s.LayerCount(), 2) << c.id;
        ExpectVec(s.boxMax, 10, 10, 0.4f);
        if (c.cmd) {
            EXPECT_EQ(cmds, QStringList{c.cmd});
        } else {
            EXPECT_TRUE(cmds.isEmpty()) << c.id;
        }
        EXPECT_EQ(R->ShownLayers(), c.id >= 1000 ? std::make_pair(0, 100000) : std::make_pair(3, 4)) << c.id;
        EXPECT_EQ(pc->show2D(), 1);
    }
    // Tubes (display mode 0) set the path-mesh bit; lines clear it again.
    EXPECT_TRUE(Rec(1005).HasType(T_PathMesh));
    R->SetPathSimuMode(2);
    CLayers again;
    again.m_nEntityID = 1005;
    again.push_back(MakeLayer(0.2, 0.2, {MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 0}})}));
    // The display mode takes effect when the data is built, so the record has to be refilled after
    // SetPathSimuMode before its kind bit and upload kind are checked.
    R->UpdateLayersGLData(&again, 0);
    EXPECT_FALSE(Rec(1005).HasType(T_PathMesh));
    EXPECT_EQ(Rec(1005).uploadKind, 2);
}

TEST_F(RenderTest, EmptyLayerModelsAndTasksHaveNoBox)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    CLayers empty;
    empty.m_nEntityID = 1002;
    R->AddLayerGLData(&empty, 0);
    CPrintTask task;
    SetHeader(task, {CScanVector(0, 0, 0)});
    R->AddTaskGLData(&task, 1003, 0);
    // Nothing was drawn, so there are no points to take a box from. The flag keeps such records
    // out of merged boxes, which would otherwise be stretched by meaningless corners.
    EXPECT_TRUE(Rec(1002).bNoBox);
    EXPECT_TRUE(Rec(1003).bNoBox);
    QVector3D mn, mx;
    R->SelectAllEntity(3, BIT_SET);
    pc->setUIModel(1);
    pc->setShow3D(1);
    pc->setShow2D(1);
    // All three records are selected, yet the result is the box of 1001 alone.
    EXPECT_TRUE(R->GetEntitiesBox(3, mn, mx, true, true));
    ExpectVec(mn, 0, 0, 0);
    ExpectVec(mx, 10, 10, 10);
    // With nothing but boxless records listed, no corner is merged and the minimum stays at its
    // starting value of 1e10.
    R->GetEntitiesBox(std::vector<int>{1002, 1003}, mn, mx);
    EXPECT_EQ(mn.x(), 1e10f);
}

TEST_F(RenderTest, TasksInBothDisplayModes)
{
    // Extruder 3 has no nozzle offset in a two-nozzle header.
    CPrintTask task;
    SetHeader(task, {CScanVector(0, 0, 0), CScanVector(10, 0, 0.5f)});
    // The path names extruder 3 although the header lists two nozzles, so the offset lookup must
    // cope with an index past the end.
    task.m_ScanModel.m_LayerList.push_back(MakeScanLayer(1, 0.2f, 3, {MakePath({{1, 1}, {5, 1}, {5, 5}}, 0.2f, 0x1, 3)}));
    for (int mode : {0, 2, 3}) {
        R->SetPathSimuMode(mode);
        R->UpdateTaskGLData(&task, 1010, 2);
        ShaderData& s = Rec(1010);
        // Mode 0 builds tubes, modes 2 and 3 build lines. The same record changes kind on each
        // pass, so the bit has to be cleared as well as set.
        EXPECT_EQ(s.HasType(T_PathMesh), mode < 2) << mode;
        EXPECT_GT(s.DrawCount(), 0) << mode;
    }
    // Three updates with selection mode 2 yield one command: the request is sent when the record
    // is created, not when it is refilled.
    EXPECT_EQ(cmds, QStringList{"sel add 1010"});
    EXPECT_FALSE(Rec(1010).bNoBox);
}

TEST_F(RenderTest, SlotsOnRecords)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(20, 0, 0), P3(10, 10, 10));

    // Colours: two on three keep the third; type 0 keeps the kind bits.
    const QVector4D third = Rec(1001).CustomColor[2];
    // Copying the third colour beforehand matters, since this call rewrites the array it came
    // from.
    R->SetEntityTypeColor(1001, 0, {QVector4D(1, 0, 0, 1), QVector4D(0, 1, 0, 1)});
    EXPECT_EQ(Rec(1001).CustomColor, (std::vector<QVector4D>{{1, 0, 0, 1}, {0, 1, 0, 1}, third}));
    EXPECT_EQ(Rec(1001).typeFlag.to_ulong(), unsigned(T_Mesh));
    // 49 is 32 + 16 + 1. A nonzero type replaces the kind bits, and four colours make the array of
    // three grow.
    R->SetEntityTypeColor(1001, 49, {QVector4D(1, 1, 1, 1), {}, {}, QVector4D(0, 0, 1, 1)});
    EXPECT_EQ(Rec(1001).typeFlag.to_ulong(), 49u);
    EXPECT_EQ(Rec(1001).CustomColor.size(), 4u);
    R->SetEntityTypeColor(4711, 49, {QVector4D(1, 1, 1, 1)});  // no record: nothing

    // The two lists run in parallel, one operation per bit. Bit 40 lies outside the state word and
    // must not disturb the valid entries before it.
    R->SetEntitySDataFlags(1002, {2, 3, 40}, {1, 1, 2});
    EXPECT_TRUE(R->GetEntityFlag(1002, S_Hidden));
    EXPECT_TRUE(R->IsTransparent(1002));

    // Deleting: a prompt only with a name; the IDs go back to the document.
    QSignalSpy released(R.get(), &CDataRender::signal_EntityDataReleased);
    R->DelEntityData({1001}, "");
    EXPECT_TRUE(Prompts().empty());
    // ID 999 has no record, but it is still reported in the released list, so the receiver sees
    // the IDs exactly as requested.
    R->DelEntityData({1002, 999}, "cube");
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(Prompts()[0], std::make_pair(QString("Delete entity: cube"), 0));
    // Zero also shows that colouring the unknown ID 4711 above did not create a record.
    EXPECT_EQ(R->RecordCount(), 0u);
    ASSERT_EQ(released.size(), 2);
    EXPECT_EQ(released[1][0].value<QVector<int>>(), (QVector<int>{1002, 999}));

    EXPECT_FALSE(R->UpdateEntityBox(1001, {}, {}));
}

TEST_F(RenderTest, ActionFinishSwitchesViews)
{
    const struct {
        // Rows run in order on the same flags, so each starts from the views the row before left.
        // The first two must leave the 3D view on: one failed with -1, the other is a function
        // that does not switch. Row four has to bring 3D back after row three turned it off.
        int func, ret, show3D, show2D;
    } cases[] = {{64, -1, 1, 0}, {1, 0, 1, 0}, {64, 0, 0, 1}, {65536, 0, 1, 0}, {131072, 0, 0, 1}};
    for (const auto& c : cases) {
        R->ActionFinish(c.func, c.ret);
        EXPECT_EQ(pc->show3D(), c.show3D) << c.func << " " << c.ret;
        EXPECT_EQ(pc->show2D(), c.show2D) << c.func << " " << c.ret;
    }
}

TEST_F(RenderTest, ARendererOnItsOwnSwitchesItsOwnViews)
{
    // Without shared flags the parameter model's views stay as they are;
    // the purge tower follows the flags' extruder count (one by default).
    CDataRender alone;
    // Box refresh requests are swallowed, so this renderer needs no document behind it.
    alone.m_BoxRefresher = [](std::vector<int>, bool) {};
    CMesh tower = BoxMesh(1001, P3(0, 0, 0), P3(5, 5, 5));
    alone.AddMeshGLData(&tower, 0);
    alone.GetShaderDataByID(1001)->typeFlag |= T_PurgeTower;
    // The default extruder count is one, and a purge tower needs two to be shown.
    EXPECT_FALSE(alone.IsVisible(1001));
    int nozzles = 2;
    alone.ViewFlags().SetNozzleCountSource([&nozzles] { return nozzles; });
    EXPECT_TRUE(alone.IsVisible(1001));
    alone.ActionFinish(64, 0);
    EXPECT_EQ(alone.ViewFlags().Show3D(), 0);
    EXPECT_EQ(alone.ViewFlags().Show2D(), 1);
    EXPECT_EQ(pc->show3D(), 1);
    EXPECT_EQ(pc->show2D(), 0);

    // Handed the model's flags, it switches those; null gives its own back.
    alone.SetViewFlags(pc->ViewFlags());
    alone.ActionFinish(64, 0);
    EXPECT_EQ(pc->show2D(), 1);
    alone.SetViewFlags(nullptr);
    // Its own flags kept the 2D view from before the exchange. The model's flags read the same by
    // now, so the address comparison below is what proves the switch back.
    EXPECT_EQ(alone.ViewFlags().Show2D(), 1);
    EXPECT_NE(&alone.ViewFlags(), pc->ViewFlags());
}

TEST_F(RenderTest, ParentLinksSurviveErasing)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    AddBox(1002, P3(0, 0, 0), P3(2, 2, 2));
    // The first argument is the parent, the second the child. Linking the same pair twice leaves a
    // single entry, because the links are a set.
    R->SetParent(1001, 1002);
    R->SetParent(1001, 1002);
    // Links to records that do not exist, or to itself, are left out.
    R->SetParent(1001, 4711);
    R->SetParent(-1, 1002);
    R->SetParent(1002, 1002);
    EXPECT_EQ(Rec(1001).linkedIDs, std::set<int>{1002});
    EXPECT_TRUE(Rec(1002).linkedIDs.empty());
    EXPECT_EQ(Rec(1002).parent, &Rec(1001));
    R->DelEntityData({1001}, "");
    // The child holds a plain pointer to its parent, so deleting the parent must null it. The
    // visibility check and the move below would otherwise follow a pointer to an erased record.
    EXPECT_EQ(Rec(1002).parent, nullptr);
    EXPECT_TRUE(R->IsVisible(1002));
    R->SelectEntities(true, {1002});
    R->_MoveSelectedEntities(QVector3D(1, 0, 0), {}, false);
    ExpectVec(Rec(1002).boxMin, 1, 0, 0);
}

TEST_F(RenderTest, BitsBeyondTheWord)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    ShaderData& s = Rec(1001);
    const auto before = s.stateFlag;
    // Each setter gets the out-of-range bit with several operations, and none may touch the state
    // word.
    for (int op : {0, 1, 2, 7}) {
        s.SetStateFlag(40, op);
        R->SetEntityFlag(1001, 40, BitOperate(op));
        R->SetAllEntityFlag(1, 40, op);
        R->SetEntityGroupBit(1, 40, op);
        R->SetSelectedEntityFlag(1, false, 40, op);
    }
    R->SetExclusiveFlag(1, {1001}, 40);
    EXPECT_EQ(s.stateFlag, before);
    EXPECT_FALSE(R->GetEntityFlag(1001, 40));
    // A bit outside the word matches neither filter value, so it is not treated as merely clear.
    // The valid bit 2 below shows that a clear bit normally does match.
    EXPECT_TRUE(R->GetShaderDatas(1, {{40, false}}).empty());
    EXPECT_TRUE(R->GetShaderDatas(1, {{40, true}}).empty());
    EXPECT_EQ(R->GetShaderDatas(1, {{2, false}}).size(), 1u);
}

namespace {

// The parts take consecutive IDs: the top surface has the base, the top mesh base + 1 and the body
// base + 2. Their boxes stack upwards, with the body from 0 to 4, the top mesh from 4 to 5 and the
// surface above it.
CSupport MakeSupport(int type, bool enabled, int base)
{
    CSupport sup;
    sup.m_Type = type;
    sup.m_bEnable = enabled;
    sup.m_TopSurf = BoxMesh(base, P3(0, 0, 5), P3(4, 4, 0.1));
    sup.m_TopMesh = BoxMesh(base + 1, P3(0, 0, 4), P3(4, 4, 1));
    sup.m_BodyMesh = BoxMesh(base + 2, P3(0, 0, 0), P3(4, 4, 4));
    return sup;
}

}  // namespace

TEST_F(RenderTest, SupportParts)
{
    AddBox(1001, P3(0, 0, 0), P3(10, 10, 10));
    CSupport off = MakeSupport(1, false, 0x1000000);
    R->UpdateSupportData(&off, 1001);
    ShaderData& surf = Rec(0x1000000);
    // 273 is 256 + 16 + 1; supports of kinds 2 and 3 get 512 in place of 256 further down.
    EXPECT_EQ(surf.typeFlag.to_ulong(), 273u);
    ASSERT_EQ(surf.CustomColor.size(), 3u);
    // A disabled support is the enabled colour times 0.7, alpha included: 0.8431 * 0.7 = 0.59017
    // and 0.55 * 0.7 = 0.385. The second and third colours are that result times 0.9 and 0.7, for
    // example 0.59017 * 0.9 = 0.531153.
    ExpectColor(surf.CustomColor[0], 0.7f, 0.59017f, 0.0f, 0.385f);
    ExpectColor(surf.CustomColor[1], 0.63f, 0.531153f, 0.0f, 0.3465f);
    ExpectColor(surf.CustomColor[2], 0.49f, 0.413119f, 0.0f, 0.2695f);
    EXPECT_FALSE(surf.TestState(S_Hidden));
    EXPECT_FALSE(surf.TestState(S_Transparent));
    // A refill leaves the top surface's state bits alone.
    surf.SetStateFlag(S_Selected, BIT_SET);
    surf.SetStateFlag(S_Hidden, BIT_SET);
    R->UpdateSupportData(&off, 1001);
    // 5 is 1 + 4, the selected and hidden bits set just before the refill.
    EXPECT_EQ(surf.stateFlag.to_ulong(), 5u);
    surf.stateFlag.reset();
    for (int id : {0x1000001, 0x1000002}) {
        ShaderData& p = Rec(id);
        // 2065 is 2048 + 16 + 1 for the top mesh, and 1041 is 1024 + 16 + 1 for the body.
        EXPECT_EQ(p.typeFlag.to_ulong(), id == 0x1000001 ? 2065u : 1041u);
        EXPECT_TRUE(p.TestState(S_Hidden));
        EXPECT_TRUE(p.TestState(S_Transparent));
        ExpectColor(p.CustomColor[0], 0.1961f, 0.1961f, 0.1961f, 0.7f);
    }
    EXPECT_EQ(Rec(1001).linkedIDs, (std::set<int>{0x1000000, 0x1000001, 0x1000002}));

    // Kinds 2 and 3 in magenta; enabling shows the parts in their colours.
    CSupportBuilder builder;
    CMesh model = BoxMesh(1001, P3(0, 0, 0), P3(10, 10, 10));
    builder.m_Mesh = &model;
    builder.m_Supports.push_back(MakeSupport(2, true, 0x2000000));
    builder.m_Supports.push_back(MakeSupport(3, true, 0x3000000));
    // This reuses the IDs of the disabled support above, so its existing records are refilled and
    // must lose their hidden bit and grey colour.
    builder.m_Supports.push_back(MakeSupport(1, true, 0x1000000));
    R->UpdateSupportsData(&builder);
    for (int id : {0x2000000, 0x3000000}) {
        EXPECT_EQ(Rec(id).typeFlag.to_ulong(), 529u);
        ExpectColor(Rec(id).CustomColor[0], 1.0f, 0.0f, 1.0f, 0.55f);
        EXPECT_EQ(Rec(id).parent, &Rec(1001));
    }
    ExpectColor(Rec(0x1000000).CustomColor[0], 1.0f, 0.8431f, 0.0f, 0.55f);
    EXPECT_FALSE(Rec(0x1000001).TestState(S_Hidden));
    ExpectColor(Rec(0x1000001).CustomColor[0], 0.0f, 0.9216f, 0.4784f, 0.7f);
    ExpectColor(Rec(0x1000002).CustomColor[0], 1.0f, 0.6471f, 0.0f, 0.7f);
    EXPECT_TRUE(cmds.isEmpty());
}

TEST_F(RenderTest, PickedRegionFollowsItsMesh)
{
    CMesh m = BoxMesh(1001, P3(0, 0, 0), P3(10, 10, 10));
    R->AddMeshGLData(&m, 0);
    R->SelectEntities(true, {1001});
    // Moving the model first makes its matrix differ from the identity, so the comparison below
    // shows that the region really took it over.
    R->_MoveSelectedEntities(QVector3D(5, 0, 0), {}, false);
    CPickRegion region;
    region.Init(&m);
    R->UpdatePickRegion(&region);
    ShaderData& s = Rec(400);
    EXPECT_EQ(s.typeFlag.to_ulong(), unsigned(T_Mesh | T_PickSurf));
    EXPECT_TRUE(s.TestState(S_GroupColor));
    EXPECT_EQ(s.TransMat, Rec(1001).TransMat);
    // The region takes the current matrix but not the model's undo history, which holds the move.
    EXPECT_TRUE(s.undoList.empty());
    EXPECT_EQ(s.parent, &Rec(1001));
}
