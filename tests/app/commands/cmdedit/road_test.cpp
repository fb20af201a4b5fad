// A user's road through the editing words: after every step the model list
// shows what the document holds, and saved files hold the shown transforms.
#include "editfixture.h"

#include <QUrl>

#include "models/CModelTree.h"

namespace {

// The list's IDs and selection against the document's entities and the
// renderer's records.
void ExpectListMatches(CModelTree* tree, CDataDoc* doc, CDataRender* R, const char* step)
{
    SCOPED_TRACE(step);
    const QVariantList list = tree->getModelList(3);
    // The list must give models first, then layer models, each in document order, because the IDs
    // are compared index by index below.
    std::vector<int> want;
    for (const auto& n : doc->m_Meshes) want.push_back(n.first.m_nEntityID);
    for (const auto& n : doc->m_LayerModels) want.push_back(n.first.m_nEntityID);
    // A wrong count ends this helper before want is indexed out of step, but the calling test goes
    // on.
    ASSERT_EQ(size_t(list.size()), want.size());
    // Stays 0 when nothing is selected; one or more selected entries set it to 2, however many
    // there are.
    int kind = 0;
    for (int i = 0; i < list.size(); ++i) {
        const QVariantMap m = list[i].toMap();
        const int id = m.value("entityID").toInt();
        EXPECT_EQ(id, want[size_t(i)]);
        EXPECT_EQ(m.value("nSelected").toInt(), R->IsSelected(id) ? 1 : 0);
        const QVector3D mn = R->GetShaderDataByID(id)->boxMin, mx = R->GetShaderDataByID(id)->boxMax;
        EXPECT_FLOAT_EQ(m.value("sizeX").toFloat(), mx.x() - mn.x());
        EXPECT_FLOAT_EQ(m.value("zmin").toFloat(), mn.z());
        if (R->IsSelected(id)) kind |= 2;
    }
    EXPECT_EQ(tree->selectedType(), kind);
}

}  // namespace

TEST_F(EditTest, RoadThroughTheEditingWords)
{
    CModelTree* tree = CModelTree::Instance();
    const QString file = dirs.path() + "/cube.stl";
    {
        CMesh m = CubeMesh(P3(0, 0, 0), 20);
        ASSERT_GE(m.SaveSTL(file.toStdString()), 0);
    }
    const QString url = QUrl::fromLocalFile(file).toString();
    Run("open entity " + url);
    // The same file opened twice must give two separate entities, not one reused.
    Run("open entity " + url);
    ASSERT_EQ(doc->m_Meshes.size(), 2u);
    ExpectListMatches(tree, doc, R, "open");

    Run("selall");
    EXPECT_EQ(Selected().size(), 2u);
    ExpectListMatches(tree, doc, R, "selall");
    Run("layout");
    ExpectListMatches(tree, doc, R, "layout");
    // Read after the layout, which may shift the models, so that the move and its undo are
    // measured from the settled place.
    const int first = doc->m_Meshes.front().first.m_nEntityID;
    const QVector3D placed = Min(first);
    Run("move x 10");
    EXPECT_NEAR(Min(first).x(), placed.x() + 10, 1e-3);
    ExpectListMatches(tree, doc, R, "move");
    Run("undo");
    EXPECT_NEAR(Min(first).x(), placed.x(), 1e-3);
    ExpectListMatches(tree, doc, R, "undo");

    // Two copies of each of the two selected models: 2 + 2 * 2 = 6.
    Run("copy 2");
    EXPECT_EQ(doc->m_Meshes.size(), 6u);
    ExpectListMatches(tree, doc, R, "copy");
    // Narrows the selection to one model, so that the delete takes one of the six and leaves five.
    Run(QString("sel reset %1").arg(first));
    Run("del");
    EXPECT_EQ(doc->m_Meshes.size(), 5u);
    EXPECT_EQ(doc->GetEntityProperty(first), nullptr);
    ExpectListMatches(tree, doc, R, "del");

    // What is saved is where the list shows it.
    const int kept = doc->m_Meshes.back().first.m_nEntityID;
    // Only this model may be selected, since the box of the saved file is compared with its box
    // alone.
    Run(QString("sel reset %1").arg(kept));
    Run("move y 5");
    ExpectListMatches(tree, doc, R, "move kept");
    const QString out = dirs.path() + "/out.stl";
    Run("save mesh " + QUrl::fromLocalFile(out).toString());
    CMesh back;
    ASSERT_GE(back.LoadSTL(out.toStdString()), 0);
    // Computed from the vertices read back, so a file written without the model's transform would
    // show the source cube's 0 to 20 mm instead.
    const _BoundBox3 box = back.CalcBoundBox();
    EXPECT_NEAR(box.min.x, Min(kept).x(), 1e-3);
    EXPECT_NEAR(box.min.y, Min(kept).y(), 1e-3);
    EXPECT_NEAR(box.max.z, Max(kept).z(), 1e-3);
}
