// A model opened by a command line (the command file, standard input, the
// start-up list) where its file puts it: beside the platform it is placed
// onto it, and sliced without a move it is on the platform.
#include "editfixture.h"

#include <QThread>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

QString WriteCube(const QString& path, P3 lo, double size)
{
    CMesh m = CubeMesh(lo, size);
    EXPECT_GE(m.SaveSTL(path.toStdString()), 0);
    return QUrl::fromLocalFile(path).toString();
}

QString WriteBox(const QString& path, P3 lo, P3 size)
{
    CMesh m;
    m.InitStorage(12);
    orvtest::AddBox(m, lo, size);
    m.CalcBoundBox();
    EXPECT_GE(m.SaveSTL(path.toStdString()), 0);
    return QUrl::fromLocalFile(path).toString();
}

bool Inside(const QVector3D& mn, const QVector3D& mx, const _BoundBox3& area)
{
    return mn.x() > area.min.x && mx.x() < area.max.x && mn.y() > area.min.y && mx.y() < area.max.y;
}

}  // namespace

TEST_F(EditTest, AModelOpenedBesideThePlatformIsPlacedOntoItAndSlicesThere)
{
    const _BoundBox3 area = MachineBuildSize(doc->Context().GeneralConfig());
    ASSERT_LT(area.min.x, area.max.x);

    // Over the front-left corner, as a model file drawn around its own
    // origin lies on a printer whose origin is that corner.
    Run("open entity " + WriteCube(dirs.path() + "/corner.stl", P3(area.min.x - 15, area.min.y - 12, 5), 20));
    ASSERT_EQ(doc->m_Meshes.size(), 1u);
    const int corner = doc->m_Meshes.back().first.m_nEntityID;
    Pump();
    EXPECT_TRUE(Inside(Min(corner), Max(corner), area))
        << Min(corner).x() << " " << Min(corner).y() << " .. " << Max(corner).x() << " " << Max(corner).y();
    EXPECT_NEAR(Max(corner).x() - Min(corner).x(), 20, 1e-3);
    const QVector3D placed = Min(corner);

    // One that lies on the platform stays where its file puts it, and the
    // first is not moved again.
    const P3 lo(area.min.x + 30, area.min.y + 40, 0);
    Run("open entity " + WriteCube(dirs.path() + "/inside.stl", lo, 10));
    const int inside = doc->m_Meshes.back().first.m_nEntityID;
    Pump();
    ExpectVec(Min(inside), float(lo.x), float(lo.y), float(lo.z));
    ExpectVec(Min(corner), placed.x(), placed.y(), placed.z());

    // Sliced and saved where it was placed: no "out of platform" warning.
    std::atomic<bool> done{false};
    int built = -1;
    std::thread worker([&] {
        built = doc->BuildPath(ALGVER_2, {corner}, false);
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(200);
    }
    worker.join();
    Pump();
    ASSERT_EQ(built, 0);
    Prompts().clear();
    const int layerID = doc->m_LayerModels.back().first.m_nEntityID;
    ASSERT_GT(doc->SaveScanPath(dirs.path() + "/corner.tsk", layerID, corner), 0);
    Pump();
    bool saved = false;
    for (const auto& p : Prompts()) {
        EXPECT_FALSE(p.first.contains("out of platform")) << p.first.toStdString();
        saved = saved || p.first.contains("Success");
    }
    EXPECT_TRUE(saved);
}

TEST_F(EditTest, AnOpenedModelIsBroughtOntoThePlatformUnturnedAndAlwaysToTheSamePlace)
{
    const _BoundBox3 area = MachineBuildSize(doc->Context().GeneralConfig());
    const double cx = (area.min.x + area.max.x) / 2, cy = (area.min.y + area.max.y) / 2;
    // Oblong models beside the platform, each opened several times: a
    // quarter turn would exchange their extents.
    struct Case {
        P3 lo, size;
    } cases[] = {{P3(area.min.x - 70, area.min.y - 15, 0), P3(60, 20, 10)},
                 {P3(area.max.x - 5, area.min.y + 10, 2), P3(15, 50, 8)}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString url = WriteBox(dirs.path() + QString("/oblong%1.stl").arg(n++), c.lo, c.size);
        QVector3D first;
        for (int run = 0; run < 4; ++run) {
            Run("open entity " + url);
            const int id = doc->m_Meshes.back().first.m_nEntityID;
            Pump();
            EXPECT_NEAR(Max(id).x() - Min(id).x(), c.size.x, 1e-3) << run;
            EXPECT_NEAR(Max(id).y() - Min(id).y(), c.size.y, 1e-3) << run;
            EXPECT_NEAR((Min(id).x() + Max(id).x()) / 2, cx, 0.51) << run;
            EXPECT_NEAR((Min(id).y() + Max(id).y()) / 2, cy, 0.51) << run;
            const QMatrix4x4 m = Mat(id);
            EXPECT_EQ(m(0, 0), 1.0f) << run;
            EXPECT_EQ(m(0, 1), 0.0f) << run;
            if (run == 0)
                first = Min(id);
            else
                ExpectVec(Min(id), first.x(), first.y(), first.z());
            doc->DelEntity(id);
            Pump();
        }
    }
}
