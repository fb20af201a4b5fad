// Picking in the real view: entities, facets, surfaces and regions read from
// the off-screen pass, gizmo handles, and reads around the window's edges.
#include "../render_gl_gui/glscene.h"

#include <QVector>

#include <set>

using namespace glscene;

namespace {

// Tests the pick pass without going through mouse events: each test writes the state that a press
// or drag would have left in the renderer, draws a frame, and reads back the selection, highlight
// or signal. PickTest resets that shared state around each test, since a gesture that was never
// consumed would otherwise leak into the next one. Click sets position and pass kind under the
// state mutex and then waits for the frame. The gizmo test needs no frame, as it hands IDs and a
// small pixel buffer straight to the pick functions.
class PickTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        ResetPick();
    }
    void TearDown() override
    {
        // The region test ends without leaving region mode, so it is left here. ResetPick comes
        // after it and so has the last word on the pick mode.
        r->ExitRegionMode();
        ResetPick();
        SceneTest::TearDown();
    }
    // Back to a plain entity click: smallest brush, a click that replaces the selection, no region
    // operation pending and no gizmo handle held, for which -1 stands.
    void ResetPick()
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_nPickMode = CDataRender::Pick_Entity;
        r->m_nPickRadius = 1;
        r->m_bSingleSelect = 1;
        r->m_nRegionOp = 0;
        r->m_bRegionRemove = false;
        r->m_bAxisDragging = false;
        r->m_nCurAxis = -1;
    }

    // What a click does: the mouse position in logical pixels and a pass of
    // the given kind on the next frame.
    void Click(QPointF logical, int mode)
    {
        {
            // The position is in logical pixels, rounded to whole ones. The inner scope gives the
            // mutex back before the frame is awaited, so that drawing on another thread can take
            // it.
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_MousePos[0] = qRound(logical.x());
            r->m_MousePos[1] = qRound(logical.y());
            r->m_nPaintMode = mode;
        }
        // A failed ASSERT returns from Click alone; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(h->NextFrame());
        glh::Harness::Pump();
    }
    QPointF Logical(QVector3D world) const
    {
        QPointF px;
        EXPECT_TRUE(h->Project(world, px));
        // Project yields device pixels, while the mouse position is kept in logical ones.
        return px / h->Dpr();
    }

    // A 20 mm box on the plate's centre, framed, nothing selected.
    int CentreBox(float scale = 3.0f)
    {
        // The tests aim with lo and hi afterwards; their mean is the middle of the box. A smaller
        // scale brings the model closer: 0.3 makes it fill the window in the region test.
        const QVector3D c = PlateCentre(r);
        lo = c - QVector3D(10, 10, 0);
        hi = c + QVector3D(10, 10, 20);
        const int id = LoadBox(P3(lo.x(), lo.y(), 0), P3(20, 20, 20));
        r->UnSelectAllEntity();
        FrameOn(lo, hi, scale);
        return id;
    }
    std::vector<int> Selected() { return r->GetSelectedIDs(T_Mesh | T_Layers, true); }

    QVector3D lo, hi;
};

// Holds the latest region signal. The count tells a repeated signal with equal contents from none
// at all, and op starts at -1, which no tested gesture yields.
struct RegionPick {
    int id = 0;
    int op = -1;
    QVector<int> values;
    int count = 0;
};

}  // namespace

TEST_F(PickTest, ClickSelectsTheEntityUnderTheCursorAlone)
{
    const int a = CentreBox();
    // Box b starts 20 mm to the right of a's far side, and being selected alone it must drop out
    // when a is clicked.
    const int b = LoadBox(P3(lo.x() + 40, lo.y(), 0), P3(10, 10, 10));
    r->SelectEntities(true, {b});
    FrameOn(lo, hi);
    std::vector<int> signalled;
    QMetaObject::Connection c =
        QObject::connect(r, &CRenderBase::signal_SelectEntity, [&](int id) { signalled.push_back(id); });
    const QPointF centre = Logical((lo + hi) / 2);

    Click(centre, CDataRender::Pick_Entity);
    h->Grab("pick_cube_clicked");
    EXPECT_EQ(Selected(), std::vector<int>{a});
    EXPECT_EQ(signalled, std::vector<int>{a});

    // Background, the window's corners and beyond them change nothing.
    const QPointF misses[] = {{3, 3}, {-5, -5}, {1279, 799}, {1285, 805}, {-40, 400}};
    for (const QPointF& p : misses) {
        // Radius 20 reads a square of 41 x 41 pixels. At a pixel ratio of 1, the one about (3, 3)
        // runs from -17 to 23 and crosses the window's edge, while radius 1 stays inside with 2 to
        // 4.
        for (int radius : {1, 20}) {
            {
                std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
                r->m_nPickRadius = radius;
            }
            Click(p, CDataRender::Pick_Entity);
            EXPECT_EQ(Selected(), std::vector<int>{a}) << p.x() << "," << p.y() << " r " << radius;
        }
    }
    EXPECT_EQ(signalled.size(), 1u);

    // Toggling: the clicked entity leaves and rejoins the selection; only
    // joining is signalled.
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_nPickRadius = 1;
        // With 0 a click toggles the entity under it instead of selecting it alone.
        r->m_bSingleSelect = 0;
    }
    // Passing false adds b and keeps a. The two clicks then take the selection from {a, b} to {b}
    // and back to {a, b}, and the second one adds the second a to the signalled list.
    r->SelectEntities(false, {b});
    Click(centre, CDataRender::Pick_Entity);
    EXPECT_EQ(Selected(), std::vector<int>{b});
    Click(centre, CDataRender::Pick_Entity);
    EXPECT_EQ(Selected(), (std::vector<int>{a, b}));
    EXPECT_EQ(signalled, (std::vector<int>{a, a}));
    // The lambda holds a reference to a local vector, so it must be cut off before the test
    // returns; the renderer lives on into TearDown.
    QObject::disconnect(c);
}

TEST_F(PickTest, TheLargestEncodableIDIsPickedAsItself)
{
    const QVector3D c = PlateCentre(r);
    CMesh mesh;
    mesh.InitStorage(12);
    orvtest::AddBox(mesh, P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    // This is 2^24 - 1, the largest value that fits in 24 bits. Background pixels read 0xFFFFFFFF,
    // whose low 24 bits are the same, so a check of those bits alone would take this model for
    // background.
    mesh.m_nEntityID = 16777215;
    mesh.CalcBoundBox();
    r->AddMeshGLData(&mesh, 0);
    WaitRecord(16777215);
    r->UnSelectAllEntity();
    lo = c - QVector3D(10, 10, 0);
    hi = c + QVector3D(10, 10, 20);
    FrameOn(lo, hi);
    int signalled = -1;
    QMetaObject::Connection conn =
        QObject::connect(r, &CRenderBase::signal_SelectEntity, [&](int id) { signalled = id; });
    Click(Logical((lo + hi) / 2), CDataRender::Pick_Entity);
    QObject::disconnect(conn);
    EXPECT_EQ(signalled, 16777215);
    EXPECT_TRUE(r->IsSelected(16777215));
    // The mesh was given straight to the renderer under a hand-set ID, so the test removes it
    // itself.
    r->DelEntityData({16777215}, QString());
}

TEST_F(PickTest, FacetAndSurfaceOfTheHandledEntity)
{
    // A box with its six flat surfaces found.
    const QVector3D c = PlateCentre(r);
    CMesh mesh;
    mesh.InitStorage(12);
    orvtest::AddBox(mesh, P3(c.x() - 10, c.y() - 10, 0), P3(20, 20, 20));
    mesh.m_nEntityID = 9300;
    mesh.CalcBoundBox();
    // Surfaces are found before the mesh is handed to the renderer, so that they are there when
    // its drawing data is built. The 12 facets pair up into six flat sides.
    ASSERT_GE(mesh.AnalyseSurface(30), 0);
    ASSERT_EQ(mesh.m_Surfaces.size(), 6u);
    r->AddMeshGLData(&mesh, 0);
    WaitRecord(9300);
    r->SelectEntities(true, {9300});
    lo = c - QVector3D(10, 10, 0);
    hi = c + QVector3D(10, 10, 20);
    ShaderData* s = r->GetShaderDataByID(9300);
    ASSERT_TRUE(s);
    std::vector<std::pair<int, int>> infos;
    QMetaObject::Connection conn = QObject::connect(r, &CRenderBase::signal_ElementInfo,
                                                    [&](int e, int f) { infos.emplace_back(e, f); });
    // Looking straight down on the top face.
    TopView(lo, hi);
    // The facets of the top meet along a diagonal through its middle. The offset (2, 1) lies on
    // neither diagonal, so the click hits one facet clearly; the 10 in z lifts the point from
    // mid-height to the top at 20.
    const QPointF top = Logical((lo + hi) / 2 + QVector3D(2, 1, 10));
    r->SetPickMode(CDataRender::Pick_Facet);
    Click(top, CDataRender::Pick_Facet);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].first, 9300);
    const int facet = infos[0].second;
    ASSERT_GE(facet, 0);
    ASSERT_LT(facet, 12);
    // All three corners at height 20 show that the index names a facet of the top, not just some
    // valid one.
    for (uint32_t v : mesh.m_Facets[size_t(facet)].m_VertexIdx) EXPECT_NEAR(mesh.m_Vertexes[v].z, 20.0, 1e-6);
    EXPECT_EQ(s->curFacet, facet);
    h->Grab("pick_facet_highlighted");

    // The background is no facet and no surface: nothing changes.
    Click(QPointF(3, 3), CDataRender::Pick_Facet);
    EXPECT_EQ(infos.size(), 1u);
    EXPECT_EQ(s->curFacet, facet);
    r->SetPickMode(CDataRender::Pick_Surf);
    Click(QPointF(3, 3), CDataRender::Pick_Surf);
    // The miss in surface mode leaves no surface chosen, which is -1. After the hit that follows,
    // the facet highlight is gone as well.
    EXPECT_EQ(s->curSurf, -1);
    Click(top, CDataRender::Pick_Surf);
    EXPECT_EQ(s->curFacet, -1);
    // The surface drawn with that value holds the facet.
    ASSERT_GE(s->curSurf, 0);
    // Exactly one match shows both that the picked value names a single surface and that this
    // surface contains the facet found earlier at the same point.
    int holding = 0;
    for (const MeshSurface& surf : mesh.m_Surfaces)
        if (surf.m_nEntityID == s->curSurf &&
            std::find(surf.m_FacetIdxs.begin(), surf.m_FacetIdxs.end(), uint32_t(facet)) != surf.m_FacetIdxs.end())
            ++holding;
    EXPECT_EQ(holding, 1);
    QObject::disconnect(conn);
    r->DelEntityData({9300}, QString());
}

TEST_F(PickTest, RegionBrushOperationsAndRadius)
{
    const int id = CentreBox();
    r->SelectEntities(true, {id});
    r->EnterRegionMode(id);
    ASSERT_EQ(r->PickMode(), CDataRender::Pick_Region);
    // Exclusive upper bound for the values in a region signal.
    const int limit = r->GetShaderDataByID(id)->DrawCount();
    RegionPick got;
    QMetaObject::Connection c = QObject::connect(r, &CRenderBase::signal_PickRegion,
                                                 [&](int e, int op, QVector<int> v) {
                                                     got.id = e;
                                                     got.op = op;
                                                     got.values = v;
                                                     ++got.count;
                                                 });
    const QPointF centre = Logical((lo + hi) / 2);
    // The first three fields are the state a gesture leaves for the pass; op is the operation the
    // signal must then carry. So regionOp 2 gives 3, regionOp 1 gives 4, remove gives 5, and
    // neither gives 0.
    struct Gesture {
        int regionOp;
        bool remove;
        int radius;
        int op;
    };
    // Shift press, Shift drag, Alt drag, plain click.
    const Gesture gestures[] = {{2, false, 20, 3}, {1, false, 20, 4}, {0, true, 20, 5}, {0, false, 1, 0}};
    for (const Gesture& g : gestures) {
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_nRegionOp = g.regionOp;
            r->m_bRegionRemove = g.remove;
            r->m_nPickRadius = g.radius;
        }
        const int before = got.count;
        Click(centre, CDataRender::Pick_Region);
        ASSERT_EQ(got.count, before + 1) << g.op;
        EXPECT_EQ(got.id, id);
        EXPECT_EQ(got.op, g.op);
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        // The pass uses up the gesture: radius, operation and remove flag return to their
        // defaults, so a later pass does not repeat the stroke.
        EXPECT_EQ(r->m_nPickRadius, 1);
        EXPECT_EQ(r->m_nRegionOp, 0);
        EXPECT_FALSE(r->m_bRegionRemove);
        // One value per covered pixel, in buffer order: a brush of 41 x 41
        // over the middle of a face repeats its facets.
        const int side = 2 * g.radius + 1;
        // Radius 1 gives a side of 3 and 9 values, radius 20 a side of 41 and 1681.
        EXPECT_EQ(got.values.size(), side * side) << g.op;
        const std::set<int> distinct(got.values.begin(), got.values.end());
        if (g.radius > 1) {
            EXPECT_LT(int(distinct.size()), got.values.size());
        }
        for (int v : got.values) {
            EXPECT_GE(v, 0);
            EXPECT_LT(v, limit);
        }
    }

    // A brush at the top edge over a model that fills the window: only the
    // rows inside the framebuffer are read, and no background value passes.
    FrameOn(lo, hi, 0.3f);
    h->Grab("pick_region_model_fills_window");
    // At a pixel ratio of 1, the brush about (640, 0) keeps rows 0 to 20, 21 of its 41. About
    // (640, -3) it covers rows -23 to 17 and keeps 18, although the cursor itself is outside.
    const QPointF edges[] = {{640, 0}, {640, -3}, {0, 0}, {1279, 799}};
    for (const QPointF& p : edges) {
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            r->m_nRegionOp = 1;
            r->m_nPickRadius = 20;
        }
        const int before = got.count;
        Click(p, CDataRender::Pick_Region);
        ASSERT_EQ(got.count, before + 1) << p.x() << "," << p.y();
        EXPECT_LT(got.values.size(), 41 * 41);
        EXPECT_GT(got.values.size(), 0);
        for (int v : got.values) {
            EXPECT_GE(v, 0);
            EXPECT_LT(v, limit);
        }
    }
    // Entirely outside: nothing is emitted and the gesture stays pending.
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        r->m_nRegionOp = 1;
        r->m_nPickRadius = 20;
    }
    const int before = got.count;
    // Rows -120 to -80 all miss the window. The radius still being 20 afterwards shows that the
    // gesture was not used up; ResetPick clears it in TearDown.
    Click(QPointF(640, -100), CDataRender::Pick_Region);
    EXPECT_EQ(got.count, before);
    EXPECT_EQ(r->m_nPickRadius, 20);
    QObject::disconnect(c);
}

TEST_F(PickTest, GizmoHandles)
{
    // Gizmo records 200 to 205 choose handles X, Y, Z and the rotations.
    const std::pair<int, int> table[] = {{200, 0}, {201, 1}, {202, 2}, {203, 16}, {204, 17}, {205, 18}};
    for (const auto& t : table) {
        // Needed between entries, as the handle and dragging flag of the previous one would
        // otherwise satisfy or spoil the next check.
        ResetPick();
        r->PickAxisByID(t.first);
        EXPECT_EQ(r->m_nCurAxis, t.second);
        EXPECT_TRUE(r->m_bAxisDragging);
    }
    // 199 and 206 are the direct neighbours of the valid range and catch a bound that is off by
    // one.
    for (int id : {199, 206, -1, 1001}) {
        ResetPick();
        r->PickAxisByID(id);
        EXPECT_EQ(r->m_nCurAxis, -1);
        EXPECT_FALSE(r->m_bAxisDragging);
    }
    // A handle pass reads the centre value the same way; background and
    // other IDs choose nothing.
    const std::pair<uint32_t, int> centre[] = {{203u, 16}, {0xFFFFFFFFu, -1}, {100u, -1}, {1001u, -1}};
    for (const auto& t : centre) {
        ResetPick();
        // Nine values are the 3 x 3 square of radius 1, and index 4 is its centre: row 1, column
        // 1. With background all round, the result can come from that value alone.
        UintVec buf(9, 0xFFFFFFFFu);
        buf[4] = t.first;
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            // PickEntityByColor takes its kind of pass from the paint mode. The mode is set and
            // put back under one lock, so that no frame sees the pick mode and runs a pass of its
            // own.
            r->m_nPaintMode = CDataRender::Pick_Axis;
            r->PickEntityByColor(buf);
            r->m_nPaintMode = CDataRender::Paint_Normal;
        }
        EXPECT_EQ(r->m_nCurAxis, t.second) << t.first;
    }
}
