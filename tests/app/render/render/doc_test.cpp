// The renderer behind the real document: a model placed by the renderer's
// transform is saved where it stands, undo brings it back, and box refreshes
// come back from the document.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include "document/CDataDoc.h"
#include "renderfixture.h"

namespace {

class DocRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvtest::Env();
        pc = ParamControl::Instance();
        hub = CUIBinder::Instance();
        const QString exe = dirs.path() + "/exe";
        QDir().mkpath(exe);
        QDir().mkpath(dirs.path() + "/user");
        pc->m_Dirs["ExeData"] = exe;
        pc->m_Dirs["Data"] = dirs.path() + "/user";
        for (const char* name : {"arrow.STL", "arrow_rot.STL"})
            QFile::copy(QString(ORV_DATA_DIR) + "/" + name, exe + "/" + name);
        // The hub takes one renderer with its document; made here, they
        // last until the test ends.
        if (!hub->m_bDocStarted) {
            hub->AddRender(nullptr);
            hub->AddDoc();
        }
        doc = hub->CurDoc();
        render = dynamic_cast<CDataRender*>(hub->CurRender());
        ASSERT_NE(render, nullptr);
        Pump();
    }
    static void Pump()
    {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // The entity's mesh with the renderer's transform baked in, saved as STL
    // and read back.
    CMesh SavedCopy(int id, const char* name)
    {
        CMesh copy = *doc->GetMeshModel(id);
        doc->ApplyGLTrans(copy);
        const std::string path = (dirs.path() + "/" + name).toStdString();
        EXPECT_GE(copy.SaveSTL(path), 0);
        CMesh back;
        EXPECT_GE(back.LoadSTL(path), 0);
        return back;
    }

    QTemporaryDir dirs;
    ParamControl* pc = nullptr;
    CUIBinder* hub = nullptr;
    CDataDoc* doc = nullptr;
    CDataRender* render = nullptr;
};

}  // namespace

TEST_F(DocRenderTest, MoveSaveUndo)
{
    const CMesh cube = BoxMesh(-1, P3(0, 0, 0), P3(20, 20, 20));
    const int id = doc->_AddMesh2Doc(cube, "/models/cube.stl", 0, 0);
    Pump();
    ASSERT_NE(render->GetShaderDataByID(id), nullptr);
    render->SelectEntities(true, {id});
    render->_MoveSelectedEntities(QVector3D(10, 0, 0), {}, false);

    const CMesh moved = SavedCopy(id, "moved.stl");
    ASSERT_EQ(moved.m_Vertexes.size(), 8u);
    double minX = 1e9, maxX = -1e9;
    for (const auto& v : moved.m_Vertexes) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
    }
    EXPECT_NEAR(minX, 10, 1e-4);
    EXPECT_NEAR(maxX, 30, 1e-4);

    render->Undo();
    const CMesh back = SavedCopy(id, "back.stl");
    ASSERT_EQ(back.m_Vertexes.size(), 8u);
    for (size_t i = 0; i < back.m_Vertexes.size(); ++i) {
        EXPECT_NEAR(back.m_Vertexes[i].x, cube.m_Vertexes[i].x, 1e-4) << i;
        EXPECT_NEAR(back.m_Vertexes[i].z, cube.m_Vertexes[i].z, 1e-4) << i;
    }

    // A turn of 45 degrees asks the document for the exact box.
    render->_RotateSelectedEntities(QVector3D(0, 0, 45), {}, true);
    const ShaderData* s = render->GetShaderDataByID(id);
    const float h = 10 * std::sqrt(2.0f);
    ExpectVec(s->boxMin, 10 - h, 10 - h, 0);
    ExpectVec(s->boxMax, 10 + h, 10 + h, 20);
}

// The same road as a user takes it: the cube comes from a file and the
// document's own save writes it where the renderer placed it.
TEST_F(DocRenderTest, LoadedCubeMovedSavedAndUndone)
{
    const CMesh cube = BoxMesh(-1, P3(0, 0, 0), P3(20, 20, 20));
    const QString src = dirs.path() + "/cube.stl";
    {
        CMesh copy = cube;
        ASSERT_GE(copy.SaveSTL(src.toStdString()), 0);
    }
    ASSERT_EQ(doc->LoadModel(src), 0);
    Pump();
    ASSERT_FALSE(doc->m_Meshes.empty());
    const int id = doc->m_Meshes.back().first.m_nEntityID;
    ASSERT_NE(render->GetShaderDataByID(id), nullptr);
    const std::vector<_Point3<double>> loaded = doc->m_Meshes.back().first.m_Vertexes;
    ASSERT_EQ(loaded.size(), 8u);

    auto saved = [&](const char* name) {
        const QString path = dirs.path() + "/" + name;
        doc->SaveModel(path, id);
        CMesh back;
        EXPECT_GE(back.LoadSTL(path.toStdString()), 0);
        return back;
    };
    render->SelectEntities(true, {id});
    render->_MoveSelectedEntities(QVector3D(10, 0, 0), {}, false);
    const CMesh moved = saved("moved.stl");
    ASSERT_EQ(moved.m_Vertexes.size(), loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_NEAR(moved.m_Vertexes[i].x, loaded[i].x + 10, 1e-4) << i;
        EXPECT_NEAR(moved.m_Vertexes[i].y, loaded[i].y, 1e-4) << i;
        EXPECT_NEAR(moved.m_Vertexes[i].z, loaded[i].z, 1e-4) << i;
    }

    render->Undo();
    const CMesh back = saved("back.stl");
    ASSERT_EQ(back.m_Vertexes.size(), loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_NEAR(back.m_Vertexes[i].x, loaded[i].x, 1e-4) << i;
        EXPECT_NEAR(back.m_Vertexes[i].z, loaded[i].z, 1e-4) << i;
    }
    // Saving leaves the entity's own vertices as they were.
    EXPECT_EQ(doc->m_Meshes.back().first.m_Vertexes.size(), loaded.size());
}
