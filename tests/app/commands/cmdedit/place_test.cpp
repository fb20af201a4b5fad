// A model opened by a command line (the command file, standard input, the
// start-up list) where its file puts it: beside the platform it is placed
// onto it, and sliced without a move it is on the platform.
#include "editfixture.h"
#include "workerbuild.h"

#include <QUrl>

#include <map>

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
    ASSERT_EQ(orvtest::BuildOnWorker(*doc, {corner}, false), 0);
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

// Models opened one after another the ways the window opens them: through
// the open dialog (each choice followed by the queued "layout mesh" while
// auto place is on), the recent-file list (the "layout" sent through the
// renderer), and the command file, "-m" at start or the dialog with auto
// place off (no layout). Every file puts its model beside the platform.
// After each step every model stands on the platform clear of the others;
// without a layout a model that stands is not moved by a later one.
TEST_F(EditTest, ModelsOpenedOneAfterAnotherBesideThePlatformNeverOverlap)
{
    const _BoundBox3 area = MachineBuildSize(doc->Context().GeneralConfig());
    ASSERT_GT(area.max.x - area.min.x, 150);
    ASSERT_GT(area.max.y - area.min.y, 150);
    const QString corner = WriteCube(dirs.path() + "/corner.stl", P3(area.min.x - 15, area.min.y - 12, 5), 40);
    const QString far = WriteCube(dirs.path() + "/far.stl", P3(area.max.x + 30, area.min.y + 20, 0), 30);
    const QString edge = WriteCube(dirs.path() + "/edge.stl", P3(area.min.x + 60, area.max.y - 10, 0), 35);
    // A model whose file stands it in the middle of the platform.
    const double mid = 25;
    const QString middle = WriteCube(dirs.path() + "/middle.stl",
                                     P3((area.min.x + area.max.x - mid) / 2, (area.min.y + area.max.y - mid) / 2, 0), mid);

    enum Then { Nothing, QueuedLayout, LayoutThroughRenderer };
    struct Step {
        QStringList files;  // opened one after another by one sender
        Then then;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"open dialog, auto place on", {{{corner}, QueuedLayout}, {{corner}, QueuedLayout}, {{corner}, QueuedLayout}}},
        {"open dialog, auto place on, two files chosen", {{{corner, far}, QueuedLayout}, {{edge}, QueuedLayout}}},
        {"recent list, auto place on", {{{far}, LayoutThroughRenderer}, {{corner}, LayoutThroughRenderer}}},
        {"command file or auto place off", {{{corner}, Nothing}, {{corner}, Nothing}, {{far}, Nothing}}},
        {"-m with three files", {{{corner, far, edge}, Nothing}}},
        {"auto place off beside a model in the middle", {{{middle}, Nothing}, {{corner}, Nothing}, {{far}, Nothing}}},
    };
    auto queued = [this](const QString& line) {
        QMetaObject::invokeMethod(P, "ProcessCmd", Qt::QueuedConnection, Q_ARG(QString, line));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run("delall");
        ASSERT_TRUE(doc->m_Meshes.empty());
        std::vector<int> ids;
        for (const Step& s : c.steps) {
            std::map<int, QVector3D> before;
            for (int id : ids) before[id] = Min(id);
            for (const QString& f : s.files) {
                P->ProcessCmd("open entity " + f);
                ids.push_back(doc->m_Meshes.back().first.m_nEntityID);
            }
            if (s.then == QueuedLayout)
                queued("layout mesh");
            else if (s.then == LayoutThroughRenderer)
                QMetaObject::invokeMethod(R, [queued] { queued("layout"); }, Qt::QueuedConnection);
            for (int k = 0; k < 3; ++k) Pump();
            ASSERT_EQ(doc->m_Meshes.size(), ids.size());
            for (size_t i = 0; i < ids.size(); ++i) {
                EXPECT_TRUE(Inside(Min(ids[i]), Max(ids[i]), area))
                    << "model " << i << ": " << Min(ids[i]).x() << " " << Min(ids[i]).y() << " .. "
                    << Max(ids[i]).x() << " " << Max(ids[i]).y();
                for (size_t j = i + 1; j < ids.size(); ++j) {
                    const float tol = 1e-3f;
                    const bool apart = Max(ids[i]).x() <= Min(ids[j]).x() + tol ||
                                       Max(ids[j]).x() <= Min(ids[i]).x() + tol ||
                                       Max(ids[i]).y() <= Min(ids[j]).y() + tol ||
                                       Max(ids[j]).y() <= Min(ids[i]).y() + tol;
                    EXPECT_TRUE(apart) << "models " << i << " and " << j << " overlap after opening "
                                       << ids.size() << " models";
                }
            }
            if (s.then == Nothing)
                for (const auto& b : before) ExpectVec(Min(b.first), b.second.x(), b.second.y(), b.second.z());
        }
    }
}
