// Relief surfaces made from images.
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

#include "opsfixture.h"

namespace {

using P3 = orvtest::P3;

class ReliefTest : public OpsTest {
protected:
    void SetUp() override
    {
        OpsTest::SetUp();
        StartRoad();
    }
    // An image of w x h pixels, black but for the white pixels listed.
    QString Image(const QString& name, int w, int h, std::vector<std::pair<int, int>> white = {})
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::black);
        for (const auto& p : white) img.setPixel(p.first, p.second, qRgb(255, 255, 255));
        const QString path = folders.path() + "/" + name;
        EXPECT_TRUE(img.save(path));
        return path;
    }
    // The flat request of the 2 x 2 example with changes laid over it.
    QString Json(const QString& file, QJsonObject extra = {})
    {
        QJsonObject o{{"prevFile", QUrl::fromLocalFile(file).toString()},
                      {"mode", "Plane"},
                      {"nCopy", 1},
                      {"nCopyH", 1},
                      {"xSize", 10},
                      {"ySize", 10},
                      {"zSize", 2},
                      {"baseHeight", 1},
                      {"refer", 0},
                      {"orient", 0},
                      {"threshold", 128},
                      {"version", 1}};
        for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    int Relief(const QString& json, QVector3D pos = QVector3D())
    {
        return doc->Image2Surface(json, pos);
    }
    // The reference box without a parent: the middle half of the build area.
    _BoundBox3 BuildAreaBox()
    {
        const _BoundBox3 B = MachineBuildSize(General());
        const P3 s = B.max - B.min;
        return _BoundBox3(P3(B.min.x + s.x / 4, B.min.y + s.y / 4, 0), P3(B.max.x - s.x / 4, B.max.y - s.y / 4, s.z / 2));
    }
    static bool Closed(const CMesh& m)
    {
        for (const CFacet& f : m.m_Facets)
            for (int e = 0; e < 3; ++e)
                if (f.m_NeighborIdx[e] < 0) return false;
        return true;
    }
};

TEST_F(ReliefTest, BlackSquareGivesAClosedBox)
{
    const QString file = Image("black.bmp", 2, 2);
    EXPECT_EQ(Relief(Json(file)), 1);
    Pump();
    ASSERT_EQ(CountMeshes(), 1);
    const CDataDoc::MeshNode& n = doc->m_Meshes.back();
    EXPECT_TRUE(n.second.name.startsWith("img_"));
    EXPECT_EQ(n.first.m_Facets.size(), 12u);
    EXPECT_TRUE(Closed(n.first));
    const _BoundBox3 b = VertexBox(n.first);
    const _BoundBox3 R = BuildAreaBox();
    EXPECT_NEAR(b.max.x - b.min.x, 3, 1e-4);
    EXPECT_NEAR(b.max.y - b.min.y, 5, 1e-4);
    EXPECT_NEAR(b.max.z - b.min.z, 5, 1e-4);
    EXPECT_NEAR(b.min.x, R.max.x, 1e-4);
    EXPECT_NEAR((b.min.y + b.max.y) / 2, R.Center().y, 1e-4);
    EXPECT_NEAR((b.min.z + b.max.z) / 2, R.Center().z, 1e-4);
    const auto adds = render->Calls("AddMeshGLData");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].a, 1);
    EXPECT_EQ(doc->m_nPreviewID, -1);

    // The next relief gets the next number.
    EXPECT_EQ(Relief(Json(file)), 1);
    const int first = n.second.name.mid(4).toInt();
    EXPECT_EQ(doc->m_Meshes.back().second.name, QString("img_%1").arg(first + 1));
}

TEST_F(ReliefTest, PreviewIsTheTopSurfaceOnly)
{
    const QString file = Image("black.png", 2, 2);
    EXPECT_EQ(Relief(Json(file, {{"preview", true}}), QVector3D(50, 50, 50)), 0);
    Pump();
    ASSERT_EQ(CountMeshes(), 1);
    const CDataDoc::MeshNode& n = doc->m_Meshes.back();
    EXPECT_EQ(n.first.m_Facets.size(), 2u);
    EXPECT_EQ(doc->m_nPreviewID, n.first.m_nEntityID);
    EXPECT_EQ(docCmds, QStringList{"move z setaxis"});
    // A preview ignores the position; its face stands against the box.
    EXPECT_NEAR(VertexBox(n.first).min.x, BuildAreaBox().max.x, 1e-4);
    const auto colours = render->Calls("SetEntityTypeColor");
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].a, 49);
}

TEST_F(ReliefTest, WhitePixelsLeaveHolesClosedByWalls)
{
    EXPECT_EQ(Relief(Json(Image("hole.bmp", 3, 3, {{1, 1}}))), 1);
    ASSERT_EQ(CountMeshes(), 1);
    const CMesh& m = doc->m_Meshes.back().first;
    // Four triangles round the hole: top, bottom and a wall on each of
    // their twelve free edges.
    EXPECT_EQ(m.m_Facets.size(), 4u + 4u + 24u);
    EXPECT_TRUE(Closed(m));

    // All white: nothing at all.
    EXPECT_EQ(Relief(Json(Image("white.bmp", 2, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}))), 1);
    EXPECT_EQ(CountMeshes(), 1);
}

TEST_F(ReliefTest, SizesCopiesAndModes)
{
    const QString wide = Image("wide.png", 100, 50);
    // Square pixels: the rows take the pitch of the columns, whatever
    // "ySize" says.
    EXPECT_EQ(Relief(Json(wide, {{"uniRatio", true}, {"xSize", 20}, {"ySize", 30}})), 1);
    _BoundBox3 b = VertexBox(doc->m_Meshes.back().first);
    EXPECT_NEAR(b.max.y - b.min.y, 99 * 0.2, 1e-3);
    EXPECT_NEAR(b.max.z - b.min.z, 49 * 0.2, 1e-3);

    // Copies side by side: twice the columns.
    const QString black = Image("black.bmp", 2, 2);
    EXPECT_EQ(Relief(Json(black, {{"nCopy", 2}})), 1);
    b = VertexBox(doc->m_Meshes.back().first);
    EXPECT_NEAR(b.max.y - b.min.y, 3 * 2.5, 1e-4);
    EXPECT_EQ(doc->m_Meshes.back().first.m_Facets.size(), 6u + 6u + 16u);

    // "ring" in lower case is the flat mode.
    EXPECT_EQ(Relief(Json(black, {{"mode", "ring"}, {"dAngle", 90}, {"dHeight", 10}, {"dDepth", 2}})), 1);
    b = VertexBox(doc->m_Meshes.back().first);
    EXPECT_NEAR(b.max.x - b.min.x, 3, 1e-4);
    EXPECT_NEAR(b.min.x, BuildAreaBox().max.x, 1e-4);

    // The minimum corner as reference point, moved by the position.
    EXPECT_EQ(Relief(Json(black, {{"refer", 1}}), QVector3D(0, 7, 3)), 1);
    b = VertexBox(doc->m_Meshes.back().first);
    EXPECT_NEAR(b.min.y, BuildAreaBox().min.y + 7, 1e-4);
    EXPECT_NEAR(b.min.z, BuildAreaBox().min.z + 3, 1e-4);

    // Wrapped around the vertical axis through the box centre.
    const int before = CountMeshes();
    EXPECT_EQ(Relief(Json(black, {{"mode", "Ring"}, {"dAngle", 90}, {"dHeight", 10}, {"dDepth", 2}})), 1);
    ASSERT_EQ(CountMeshes(), before + 1);
    const _BoundBox3 R = BuildAreaBox();
    const double half = (R.max.x - R.min.x) / 2;
    for (const P3& p : doc->m_Meshes.back().first.m_Vertexes) {
        const double r = std::hypot(p.x - R.Center().x, p.y - R.Center().y);
        EXPECT_GE(r, half - 1 - 1e-6);
        EXPECT_LE(r, half + 2 + 1e-6);
    }
}

TEST_F(ReliefTest, EmptyOrBadRequestsAddNothing)
{
    const QString black = Image("black.bmp", 2, 2);
    struct Case {
        const char* name;
        QJsonObject extra;
    } cases[] = {
        {"ring without span", {{"mode", "Ring"}, {"dAngle", 0}, {"dHeight", 10}, {"dDepth", 2}}},
        {"ring without height", {{"mode", "Ring"}, {"dAngle", 90}, {"dHeight", 0}, {"dDepth", 2}}},
        {"no copies", {{"nCopy", 0}}},
        {"negative copies", {{"nCopyH", -3}}},
        {"too many copies", {{"nCopy", 2000000000}, {"nCopyH", 2000000000}}},
        {"no width", {{"xSize", 0}}},
        {"no depth", {{"zSize", 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Relief(Json(black, c.extra)), 1) << c.name;
        EXPECT_EQ(Relief(Json(black, c.extra).replace("\"version\"", "\"preview\":true,\"version\"")), 0) << c.name;
        EXPECT_EQ(CountMeshes(), 0) << c.name;
    }
    // No image: the warning with an empty path.
    QVector3D pos;
    EXPECT_EQ(doc->Image2Surface("{}", pos), 1);
    EXPECT_EQ(CountPrompt("Can't load image file: ", 3), 1);
    EXPECT_EQ(Relief("not json"), 1);
    EXPECT_EQ(CountMeshes(), 0);
}

TEST_F(ReliefTest, LaidOntoTheParentAsASubModel)
{
    const int parent = AddBoxes({{P3(0, 0, 0), P3(20, 20, 20)}});
    Pump();
    const QString black = Image("black4.bmp", 4, 4);
    EXPECT_EQ(Relief(Json(black, {{"parentID", parent}, {"subMeshType", SMT_Surface}})), 1);
    Pump();
    EXPECT_EQ(CountMeshes(), 1);
    const auto& subs = doc->GetEntityProperty(parent)->dpu.m_SubModels;
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(subs.front().subName).startsWith("img_"));
    EXPECT_EQ(subs.front().subType, SMT_Surface);
    const _BoundBox3 b = VertexBox(subs.front().mesh);
    // The base plate reaches 1 mm into the parent's face at x = 20.
    EXPECT_NEAR(b.min.x, 19, 0.05);
    EXPECT_NEAR(b.max.x, 22, 0.05);
    // The parent's engine is left without build state.
    EXPECT_TRUE(doc->GetEntityProperty(parent)->dpu.m_LayerPathParams.empty());
}

}  // namespace
