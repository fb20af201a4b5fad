// Clicks and brushes that the frame's pick pass turns into selections and
// region operations, and the normal repair run on a model with an inverted
// face: the input, the pick pass and the document together.
#include <QSignalSpy>

#include "inputscene.h"

using namespace inputscene;

namespace {

// Plays synthetic mouse presses, moves and releases into the view, draws a frame so that the pick
// pass can resolve them, and then checks selection, signals and brush state. World points are
// projected to device pixels by Pixel and divided here by the device pixel ratio, since mouse
// positions are given in logical pixels: at a ratio of 2, (640, 400) becomes (320, 200). The
// repair test goes through the document instead: it saves and loads a mesh with two reversed
// facets, runs the repair and compares facet normals before and after.
QPointF Logical(QPoint device, qreal dpr)
{
    return QPointF(device.x() / dpr, device.y() / dpr);
}

}  // namespace

TEST_F(InputTest, ClicksPickEntities)
{
    const QVector3D c = glscene::PlateCentre(r);
    // Box a spans x from -30 to -10 about the plate's centre and b from 10 to 30, so the offsets
    // -20 and 20 at height 10 used below aim at their middles.
    const int a = LoadBox(glscene::P3(c.x() - 30, c.y() - 10, 0), glscene::P3(20, 20, 20));
    const int b = LoadBox(glscene::P3(c.x() + 10, c.y() - 10, 0), glscene::P3(20, 20, 20));
    FrameOn(c - QVector3D(30, 10, 0), c + QVector3D(30, 10, 20));
    // With b selected beforehand, the first plain click has to replace the selection, not just add
    // to it.
    r->SelectEntities(true, {b});
    Frame();
    const qreal dpr = h->Dpr();
    const QPointF pa = Logical(Pixel(c + QVector3D(-20, 0, 10)), dpr);
    const QPointF pb = Logical(Pixel(c + QVector3D(20, 0, 10)), dpr);
    // Attached after the setup's own selection, so the counts below cover the clicks alone.
    QSignalSpy spy(r, &CRenderBase::signal_SelectEntity);
    // A release point with a negative x stands for "same as the press". The frame comes after the
    // release because the pick is resolved while drawing; checks made before it would see the old
    // selection.
    auto click = [&](QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier, QPointF release = QPointF(-1, -1)) {
        Press(at, Qt::LeftButton, mods);
        Release(release.x() < 0 ? at : release, Qt::LeftButton, mods);
        Frame();
        glh::Harness::Pump();
    };
    auto selected = [&] { return std::make_pair(r->IsSelected(a), r->IsSelected(b)); };

    click(pa);
    EXPECT_EQ(selected(), std::make_pair(true, false));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), a);
    h->Grab("pick_clicked_a");

    // Background, and a release one pixel from its press: nothing.
    click(QPointF(30, 30));
    click(pb, Qt::NoModifier, pb + QPointF(1, 0));
    EXPECT_EQ(selected(), std::make_pair(true, false));
    EXPECT_EQ(spy.count(), 1);

    // Shift toggles: adds b (reported), then removes it (not reported).
    click(pb, Qt::ShiftModifier);
    EXPECT_EQ(selected(), std::make_pair(true, true));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), b);
    click(pb, Qt::ShiftModifier);
    EXPECT_EQ(selected(), std::make_pair(true, false));
    EXPECT_EQ(spy.count(), 2);

    // A plane over the models is no entity.
    r->ShowEntityPlane(true, b, 1, 25);
    h->Grab("pick_plane_over_b");
    // Aims at the plane's height, 5 above the top of b, so the plane lies between the eye and b.
    // Neither the plane nor b may end up selected.
    click(Logical(Pixel(c + QVector3D(20, 0, 25)), dpr));
    EXPECT_EQ(selected(), std::make_pair(true, false));
    EXPECT_EQ(spy.count(), 2);
    r->ShowPlane(false, 1, QVector3D(), QVector3D(1, 1, 1));
}

TEST_F(InputTest, BrushStrokesBecomeRegionOperations)
{
    const int id = CentreBox();
    r->EnterRegionMode(id);
    Frame();
    const ViewState v = View();
    const QPointF centre = Logical(Pixel(glscene::PlateCentre(r) + QVector3D(0, 0, 10)), h->Dpr());
    QSignalSpy spy(r, &CRenderBase::signal_PickRegion);
    // Takes the newest emission off the spy, so it is not read twice. The ASSERT leaves just this
    // lambda: without a signal, op and values keep their old contents and the caller goes on.
    auto last = [&](int& op, QVector<int>& values) {
        ASSERT_FALSE(spy.isEmpty());
        const QList<QVariant> args = spy.takeLast();
        EXPECT_EQ(args.at(0).toInt(), id);
        op = args.at(1).toInt();
        values = args.at(2).value<QVector<int>>();
    };
    int op = -1;
    QVector<int> values;

    Press(centre, Qt::LeftButton, Qt::ShiftModifier);
    Frame();
    last(op, values);
    // A Shift press is operation 3, the drag after it 4 and an Alt drag 5; a plain click is 0. The
    // pass puts the brush radius back to 1 once it has used it.
    EXPECT_EQ(op, 3);
    EXPECT_GT(values.size(), 1);
    EXPECT_EQ(r->m_nPickRadius, 1);
    Move(centre + QPointF(4, 0), Qt::ShiftModifier);
    Frame();
    last(op, values);
    EXPECT_EQ(op, 4);
    EXPECT_EQ(r->m_nPickRadius, 1);
    Release(centre + QPointF(4, 0), Qt::LeftButton, Qt::ShiftModifier);
    Frame();

    // Press and move share one frame here, so the newest signal is that of the drag.
    Press(centre, Qt::LeftButton, Qt::AltModifier);
    Move(centre + QPointF(-4, 2), Qt::AltModifier);
    Frame();
    last(op, values);
    EXPECT_EQ(op, 5);
    EXPECT_FALSE(r->m_bRegionRemove);
    EXPECT_EQ(r->m_nPickRadius, 1);
    Release(centre + QPointF(-4, 2), Qt::LeftButton, Qt::AltModifier);
    Frame();

    // Drops what earlier strokes left behind, so that the next signal read is the plain click's.
    spy.clear();
    Press(centre);
    Release(centre);
    Frame();
    last(op, values);
    EXPECT_EQ(op, 0);
    EXPECT_EQ(View().matRotate, v.matRotate);
    h->Grab("pick_region_painted");

    // A brush over the silhouette at the window's top edge: only facets.
    {
        std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
        ViewState& vs = r->m_ViewStack.back();
        const QPointF top = Logical(Pixel(glscene::PlateCentre(r) + QVector3D(0, 0, 20)), h->Dpr());
        // Pans the middle of the top face to about one pixel below the window's top edge: found at
        // y = 201, it moves by 200 times PixelSize.
        vs.vPan.setY(vs.vPan.y() + float(top.y() - 1) * r->PixelSize());
    }
    Frame();
    const QPointF edge = Logical(Pixel(glscene::PlateCentre(r) + QVector3D(0, 0, 20)), h->Dpr());
    spy.clear();
    Press(QPointF(edge.x(), 2), Qt::LeftButton, Qt::ShiftModifier);
    Move(QPointF(edge.x() + 6, 1), Qt::ShiftModifier);
    Frame();
    Release(QPointF(edge.x() + 6, 1), Qt::LeftButton, Qt::ShiftModifier);
    Frame();
    h->Grab("pick_region_top_edge");
    ShaderData* s = r->GetShaderDataByID(id);
    ASSERT_TRUE(s);
    const int limit = s->PathHeadIdx.back();
    for (const QList<QVariant>& args : spy)
        for (int e : args.at(2).value<QVector<int>>()) {
            EXPECT_GE(e, 0);
            EXPECT_LT(e, limit);
        }
    r->ExitRegionMode();
}

TEST_F(InputTest, NormalRepairReversesTheInvertedTopOnly)
{
    const QVector3D c = glscene::PlateCentre(r);
    // A 20 mm box whose two top facets face inwards, and a sound box beside.
    CMesh m;
    m.InitStorage(12);
    const std::vector<glscene::P3> k = orvtest::BoxCorners(glscene::P3(c.x() - 10, c.y() - 10, 0),
                                                           glscene::P3(20, 20, 20));
    // Facets 2 and 3 form the top. Swapping their second and third corners reverses the winding
    // and with it the normal.
    int n = 0;
    for (const auto& f : orvtest::BoxFacets()) {
        if (n == 2 || n == 3)
            orvtest::AddTri(m, k[f[0]], k[f[2]], k[f[1]]);
        else
            orvtest::AddTri(m, k[f[0]], k[f[1]], k[f[2]]);
        ++n;
    }
    m.CalcBoundBox();
    const QString path = dir.path() + "/inverted_top.stl";
    ASSERT_EQ(m.SaveSTL(path.toStdString()), 0);
    ASSERT_EQ(doc->LoadModel(path), 0);
    const int id = doc->m_Meshes.back().first.m_nEntityID;
    WaitRecord(id);
    const int other = LoadBox(glscene::P3(c.x() + 15, c.y() - 10, 0), glscene::P3(20, 20, 20));
    // The repair works on the selected entity, so the box beside it stays out.
    r->SelectEntities(true, {id});
    ASSERT_GE(doc->AnalyseModel(id, 90), 0);
    r->ShowGroupColor(id, 0);
    glh::Harness::Pump();
    CMesh* mesh = doc->GetMeshModel(id);
    ASSERT_TRUE(mesh);
    // Facet normals' z: the top's point down before the repair.
    auto normalZ = [&](const CFacet& f) {
        // The z part of the cross product of two edges. Corners (0, 0), (20, 0), (20, 20) give 20
        // * 20 - 0 * 20 = 400; with the last two swapped it is -400, and an upright side gives 0.
        const auto& v = mesh->m_Vertexes;
        const auto a = v[f.m_VertexIdx[0]], b = v[f.m_VertexIdx[1]], cc = v[f.m_VertexIdx[2]];
        return (b.x - a.x) * (cc.y - a.y) - (b.y - a.y) * (cc.x - a.x);
    };
    std::vector<double> before;
    for (const CFacet& f : mesh->m_Facets) before.push_back(normalZ(f));

    ClearLog();
    // 72 passes of 10 degrees make two full turns of 360. The count has to be set before
    // CatchErrorNormal starts the run, and the log is cleared first so that an older message
    // cannot end the wait.
    r->SetFixNormalCount(72, 10, QString());
    r->CatchErrorNormal();
    ASSERT_TRUE(glh::WaitFor([&] { return Log().contains("Normal fix finished"); }, 120000)) << Log().toStdString();
    glh::Harness::Pump();
    ASSERT_EQ(mesh->m_Facets.size(), before.size());
    int flipped = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const double z = normalZ(mesh->m_Facets[i]);
        if (std::fabs(before[i]) < 1e-9) {
            EXPECT_NEAR(z, 0, 1e-9) << i;
            continue;
        }
        // The bottom points down rightly, so the sign alone does not tell an inverted facet. The
        // height does: top corners lie at 20 and bottom ones at 0, on either side of 10.
        const bool top = before[i] < 0 && mesh->m_Vertexes[mesh->m_Facets[i].m_VertexIdx[0]].z > 10;
        EXPECT_EQ(z > 0, top ? true : before[i] > 0) << i;
        if ((z > 0) != (before[i] > 0)) ++flipped;
    }
    EXPECT_EQ(flipped, 2);
    EXPECT_TRUE(r->IsVisible(other));
    h->Grab("repair_inverted_top");
}
