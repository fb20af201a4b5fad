// The automatic normal repair: its passes and views, its evaluation of a
// surface-index frame and the arguments that start nothing.
#include <QTimer>

#include "inputscene.h"

using namespace inputscene;

namespace {

// Corner orders of the mesh's facets.
std::vector<std::array<uint32_t, 3>> Corners(const CMesh* m)
{
    std::vector<std::array<uint32_t, 3>> out;
    for (const CFacet& f : m->m_Facets) out.push_back({f.m_VertexIdx[0], f.m_VertexIdx[1], f.m_VertexIdx[2]});
    return out;
}

}  // namespace

class RepairTest : public InputTest {
protected:
    void TearDown() override
    {
        // No run may outlive its test.
        r->SetFixNormalCount(0, 10, QString());
        glh::WaitFor([&] { return r->m_nPaintMode != CDataRender::Pick_OppositeSurf; }, 5000);
        InputTest::TearDown();
    }
};

TEST_F(RepairTest, PassesTurnTheViewTwiceAroundAndReportTheTime)
{
    CentreBox();
    // Passes that got a frame of their own, and the view of each.
    int framedPasses = 0;
    QMetaObject::Connection c = QObject::connect(
        h->window, &QQuickWindow::beforeSynchronizing, h->window,
        [&] {
            if (r->m_nPaintMode == CDataRender::Pick_OppositeSurf) ++framedPasses;
        },
        Qt::DirectConnection);
    std::vector<QMatrix3x3> views;
    ClearLog();
    r->SetFixNormalCount(72, 10, "p");
    r->CatchErrorNormal();
    const QString done = " Normal fix finished!  use ";
    int seen = 0;
    glh::WaitFor(
        [&] {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            if (r->m_nFixCount != seen) {
                seen = r->m_nFixCount;
                views.push_back(Linear(r->m_ViewStack.back().matRotate));
            }
            return Log().contains(done);
        },
        120000);
    QObject::disconnect(c);
    ASSERT_TRUE(Log().contains(done)) << Log().toStdString();
    EXPECT_EQ(Log().count(done), 1);
    EXPECT_TRUE(QRegExp(".*prompt\\( Normal fix finished!  use [0-9.e+-]+ seconds,0\\)\\|.*").exactMatch(Log()))
        << Log().toStdString();
    EXPECT_EQ(r->m_nFixCount, 72);
    EXPECT_EQ(framedPasses, 72);
    ASSERT_EQ(views.size(), 72u);
    const QMatrix3x3 start = Rotation(-120, {1, 1, 1});
    EXPECT_LT(MaxDiff(views[0], start), 1e-5);
    EXPECT_LT(MaxDiff(views[36], start), 1e-5);
    for (size_t i = 1; i < 72; ++i) {
        if (i == 36) continue;
        const QVector3D axis = i < 36 ? QVector3D(0, 1, 0) : QVector3D(1, 0, 0);
        EXPECT_LT(MaxDiff(views[i] * views[i - 1].transposed(), Rotation(10, axis)), 1e-4) << i;
    }
    // The finished run leaves the usual view.
    EXPECT_LT(MaxDiff(Linear(View().matRotate), Linear([] {
                          QMatrix4x4 m;
                          m.rotate(-70, 1, 0, 0);
                          m.rotate(-110, 0, 0, 1);
                          return m;
                      }())),
              1e-5);
    h->Grab("repair_done");
}

TEST_F(RepairTest, ArgumentsOutsideATurnStartNothing)
{
    CentreBox();
    const QString done = "Normal fix finished";
    for (auto args : {std::make_pair(72, 0), std::make_pair(72, 361), std::make_pair(-1, 10), std::make_pair(5, -10)}) {
        ClearLog();
        r->SetFixNormalCount(args.first, args.second, QString());
        r->CatchErrorNormal();
        EXPECT_EQ(r->m_nPaintMode, int(CDataRender::Paint_Normal)) << args.first << " " << args.second;
        EXPECT_EQ(r->m_nFixCount, 0);
        glh::Harness::Pump(20);
        EXPECT_FALSE(Log().contains(done)) << args.first << " " << args.second;
    }
    // A sound request afterwards runs again: no passes, at once finished.
    ClearLog();
    r->SetFixNormalCount(0, 360, QString());
    r->CatchErrorNormal();
    glh::Harness::Pump();
    EXPECT_TRUE(Log().contains(done)) << Log().toStdString();
}

// The evaluation of one surface-index frame, fed a frame made by hand.
TEST_F(RepairTest, SurfacesSeenMostlyFromBehindAreReversedOnce)
{
    const int id = CentreBox();
    CMesh* mesh = doc->GetMeshModel(id);
    ASSERT_TRUE(mesh);
    ASSERT_GE(doc->AnalyseModel(id, 30), 0);
    glh::Harness::Pump();
    ASSERT_GE(mesh->m_Surfaces.size(), 3u);
    auto it = mesh->m_Surfaces.begin();
    const MeshSurface& back = *it++;
    const MeshSurface& mixed = *it++;
    const MeshSurface& single = *it;
    const uint32_t kFront = 0x1A000000u;
    UintVec frame(400, 0xFFFFFFFFu);
    size_t i = 0;
    for (int k = 0; k < 5; ++k) frame[i++] = uint32_t(back.m_nEntityID);
    for (int k = 0; k < 3; ++k) frame[i++] = uint32_t(mixed.m_nEntityID);
    for (int k = 0; k < 10; ++k) frame[i++] = kFront | uint32_t(mixed.m_nEntityID);
    frame[i++] = uint32_t(single.m_nEntityID);
    // Values beyond any surface of the master are no surface of it.
    frame[i++] = 0x00FFFFF0u;

    r->SetFixNormalCount(1, 10, QString());
    const auto before = Corners(mesh);
    r->FixNegativeSurfByImg(frame);
    ASSERT_TRUE(glh::WaitFor([&] { return r->m_nFixPending.load() == 0; }));
    glh::Harness::Pump();
    const auto after = Corners(mesh);
    const std::set<uint32_t> flipped(back.m_FacetIdxs.begin(), back.m_FacetIdxs.end());
    ASSERT_EQ(before.size(), after.size());
    for (size_t f = 0; f < before.size(); ++f)
        EXPECT_EQ(before[f] != after[f], flipped.count(uint32_t(f)) == 1) << f;
    EXPECT_LE(r->m_SurfPositivePixels.size(), mesh->m_Facets.size() * 3);

    // The same frame again: those pixels now count as seen from the front.
    const auto once = Corners(mesh);
    r->FixNegativeSurfByImg(frame);
    glh::WaitFor([&] { return r->m_nFixPending.load() == 0; });
    glh::Harness::Pump();
    EXPECT_EQ(Corners(mesh), once);

    // Nothing selected: no master, nothing reversed.
    r->UnSelectAllEntity();
    r->SetFixNormalCount(1, 10, QString());
    r->FixNegativeSurfByImg(frame);
    glh::Harness::Pump();
    EXPECT_EQ(Corners(mesh), once);
}
