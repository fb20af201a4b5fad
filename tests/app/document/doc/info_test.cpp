// Information prompts about entities and facet normals.
#include "docfixture.h"

namespace {

using orvtest::P3;

using DocInfo = DocTest;

// Strips the prompts to their texts and checks on the way that each has level 0. EXPECT is used
// because ASSERT does not compile in a function that returns a value.
QStringList Texts(const std::vector<std::pair<QString, int>>& prompts)
{
    QStringList out;
    for (const auto& p : prompts) {
        EXPECT_EQ(p.second, 0) << p.first.toStdString();
        out << p.first;
    }
    return out;
}

// Size and bounds are reported as the view shows the model, while area and volume in the long form
// come from the stored mesh.
TEST_F(DocInfo, MeshEntityInWorldAndStoredTerms)
{
    Start();
    CMesh cube;
    cube.InitStorage(12);
    orvtest::AddBox(cube, P3(-10, -10, 0), P3(20, 20, 20));
    cube.CalcBoundBox();
    const int id = AddMesh(cube, "/models/cube.stl");
    // Checked first, because the expected texts below contain this number.
    ASSERT_EQ(id, 1001);
    // The cube has an edge of 20 mm: its area is 6 * 400 = 2400 mm2 or 24 cm2, and its volume 8000
    // mm3 or 8 cm3.
    EXPECT_EQ(Texts(Prompts()), (QStringList{"--- Load model: /models/cube.stl",
                                             "Facets: 12  Vertexes: 8  Area: 24.00cm2  Volumn: 8.00cm3"}));
    Pump();
    // Raises the z range from 0 to 20 up to 1.40 to 21.40; the size stays.
    render->_MoveSelectedEntities(QVector3D(0, 0, 1.4f), {id}, false);

    Prompts().clear();
    doc->ShowEntityInfo(id);
    EXPECT_EQ(Texts(Prompts()),
              (QStringList{"Model(1001): /models/cube.stl",
                           "Facets: 12    Vertexes: 8    Area: 24.00cm2    Volumn: 8.00cm3",
                           "Size:(20.00, 20.00, 20.00)    Min:(-10.00, -10.00, 1.40)    Max:(10.00, 10.00, 21.40)"}));

    // Doubles the size to 40 through the view matrix alone, so the stored mesh and its area and
    // volume do not change.
    render->GetShaderDataByID(id)->TransMat.scale(2);
    Prompts().clear();
    doc->ShowEntityInfo(id);
    ASSERT_EQ(Prompts().size(), 3u);
    EXPECT_EQ(Prompts()[1].first, "Facets: 12    Vertexes: 8    Area: 24.00cm2    Volumn: 8.00cm3");
    EXPECT_TRUE(Prompts()[2].first.startsWith("Size:(40.00, 40.00, 40.00)")) << Prompts()[2].first.toStdString();

    // The short line includes the view's scaling.
    Prompts().clear();
    doc->EntityInfo(id);
    doc->SelectEntifyInfo(id);
    // Scaling by 2 in each direction multiplies the volume by 8, from 8 to 64 cm3.
    EXPECT_EQ(Texts(Prompts()), (QStringList{"cube.stl Volumn: 64 cm3", "Select : cube.stl"}));

    Prompts().clear();
    // 4242 does not exist and 100 is a mesh of the scene, not an entity of the document; both have
    // to stay silent.
    for (int unknown : {4242, 100}) {
        doc->ShowEntityInfo(unknown);
        doc->EntityInfo(unknown);
        doc->SelectEntifyInfo(unknown);
        doc->ElementInfo(unknown, 3);
    }
    EXPECT_TRUE(Prompts().empty());
}

TEST_F(DocInfo, LayerModelShowsItsLayerRange)
{
    Start();
    CDataDoc::LayerNode& node = doc->NewLayerNode();
    node.first.m_nEntityID = doc->GenNewEntityID(0);
    node.second.type = CDataDoc::TaskLayersEntity;
    node.second.path = "/prints/part.tsk";
    node.second.name = "part.tsk";
    // Counting from 1 puts the first layer at 0.20 and the last at 150 * 0.2 = 30.00.
    for (int k = 1; k <= 150; ++k) {
        CLayer l;
        l.m_dHeight = 0.2 * k;
        Contour c;
        for (IPoint2 p : {IPoint2{0, 0}, IPoint2{5000, 0}, IPoint2{5000, 5000}, IPoint2{0, 0}}) c.push_back(p);
        l.m_Contours.push_back(c);
        node.first.push_back(l);
    }
    const int id = node.first.m_nEntityID;
    doc->ShowEntityInfo(id);
    EXPECT_EQ(Texts(Prompts()),
              (QStringList{QString("Layer Model(%1): /prints/part.tsk").arg(id), "Layers: 150  from: 0.20 to: 30.00"}));
    Prompts().clear();
    // The short line gives a volume, which a layer model does not report, so no prompt appears;
    // selecting it still does.
    doc->EntityInfo(id);
    EXPECT_TRUE(Prompts().empty());
    doc->SelectEntifyInfo(id);
    EXPECT_EQ(Texts(Prompts()), QStringList{"Select : part.tsk"});
}

// The normal follows the order of the corners by the right-hand rule and has length 1. For the
// second triangle the edges (0, 0, 3) and (0, 5, 0) have the cross product (-15, 0, 0), which
// gives (-1, 0, 0).
TEST_F(DocInfo, FacetNormals)
{
    Start();
    CMesh m;
    m.InitStorage(3);
    orvtest::AddTri(m, P3(0, 0, 0), P3(2, 0, 0), P3(0, 3, 0));
    orvtest::AddTri(m, P3(0, 0, 1), P3(0, 0, 4), P3(0, 5, 1));
    m.CalcBoundBox();
    const int id = AddMesh(m);
    // A degenerate facet, pushed past the welding that drops such facets.
    CMesh* mesh = doc->GetMeshModel(id);
    // Two equal corners leave no area, so there is no direction to give and the result is the zero
    // vector.
    mesh->m_Facets.push_back(CFacet{{0, 1, 1}});
    struct Case {
        int id, facet;
        P3 n;
    } cases[] = {{id, 0, P3(0, 0, 1)}, {id, 1, P3(-1, 0, 0)}, {id, 2, P3(0, 0, 0)},
                 {id, 3, P3(0, 0, 0)}, {id, -1, P3(0, 0, 0)}, {4242, 0, P3(0, 0, 0)}};
    // Facets 3 and -1 lie just outside the valid 0 to 2, and 4242 is no entity; these also give
    // the zero vector.
    for (const Case& c : cases) EXPECT_EQ(doc->GetOriginFacetNormal(c.id, c.facet), c.n) << c.facet;
    // The view's transform plays no part.
    Pump();
    render->_RotateSelectedEntities(QVector3D(90, 0, 0), {id}, false);
    doc->GetEntityCurBox(id, true);
    // A turn of 90 degrees about X would take this normal to (0, -1, 0) if it were applied.
    EXPECT_EQ(doc->GetOriginFacetNormal(id, 0), P3(0, 0, 1));
}

}  // namespace
