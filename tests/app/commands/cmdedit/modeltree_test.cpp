// The model list model: entity maps, information lines, size rows, the
// selection kind and the standard purge towers.
#include "editfixture.h"

#include <QSignalSpy>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "models/CModelTree.h"

namespace {

// Compares the maps that the model list hands to the interface with scenes built in the document
// and the renderer. Tests create models, set selection flags and then read single keys of the
// returned maps. Order matters: getModelList also works out the selected type and the sizes that
// getSelected3DModelSize returns, so these are read after it. InfoLines takes the text of the
// information lines out of an entity map and keeps their order, because tests address them by
// index.
QStringList InfoLines(const QVariantMap& m)
{
    QStringList out;
    for (const QVariant& v : m.value("basicInfo").toList()) out << v.toMap().value("info").toString();
    return out;
}

}  // namespace

class TreeTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        tree = CModelTree::Instance();
    }
    CModelTree* tree = nullptr;
};

TEST_F(TreeTest, EmptyDocumentAndPurgeTowers)
{
    // A value other than 0 is set before the spy is attached, so that reading the empty list has
    // something to change and the spy sees just that one change.
    tree->setSelectedType(5);
    QSignalSpy spy(tree, &CModelTree::selectedTypeChanged);
    EXPECT_TRUE(tree->getModelList(3).isEmpty());
    EXPECT_EQ(tree->selectedType(), 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(tree->getModelList().isEmpty());
    // The second reading finds the type already at 0 and must not signal again.
    EXPECT_EQ(spy.count(), 1);

    // The three axis rows are there even without a model, with sizes of zero.
    const QVariantList rows = tree->getSelected3DModelSize();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value("txt").toString(), "X");
    EXPECT_EQ(rows[2].toMap().value("sValue").toString(), "0.0");
    EXPECT_EQ(rows[1].toMap().value("unit").toString(), "mm");

    // Three towers come from files and carry a full path. The last two carry a bare name instead,
    // so a path from this list need not be a file.
    const QVariantList towers = tree->getStandardPurgeTowers();
    ASSERT_EQ(towers.size(), 5);
    EXPECT_EQ(towers[0].toMap().value("txt").toString(), "1: PurgeTower_1.stl");
    EXPECT_EQ(towers[0].toMap().value("path").toString(), exeData + "/PurgeTower_1.stl");
    EXPECT_EQ(towers[2].toMap().value("path").toString(), exeData + "/PurgeTower_3.stl");
    EXPECT_EQ(towers[3].toMap().value("txt").toString(), "4: L Tower");
    EXPECT_EQ(towers[3].toMap().value("path").toString(), "LPurgeTower");
    EXPECT_EQ(towers[4].toMap().value("txt").toString(), "5: Hexagon Tower");
    EXPECT_EQ(towers[4].toMap().value("path").toString(), "HexagonPurgeTower");
    EXPECT_TRUE(tree->getSubModels(1000).isEmpty());
    EXPECT_TRUE(tree->getConfigs(1000).isEmpty());
}

TEST_F(TreeTest, MeshEntityMap)
{
    const int id = Cube(P3(0, 0, 0), 20, "/models/box.stl");
    const QVariantList list = tree->getModelList(3);
    ASSERT_EQ(list.size(), 1);
    const QVariantMap m = list[0].toMap();
    EXPECT_EQ(m.value("entityID").toInt(), id);
    EXPECT_EQ(m.value("nModelType").toInt(), 1);
    EXPECT_EQ(m.value("bkColor").toString(), "#5fccffcc");
    EXPECT_EQ(m.value("fullPath").toString(), "/models/box.stl");
    EXPECT_EQ(m.value("name").toString(), Prop(id)->name);
    EXPECT_EQ(m.value("facets").toInt(), 12);
    EXPECT_EQ(m.value("vertexes").toInt(), 8);
    // Volume and area are given in centimetres: 20 * 20 * 20 = 8000 mm³ is 8 cm³, and six faces of
    // 400 mm² make 2400 mm², or 24 cm².
    EXPECT_NEAR(m.value("volumn").toDouble(), 8.0, 1e-9);
    EXPECT_NEAR(m.value("area").toDouble(), 24.0, 1e-9);
    EXPECT_FLOAT_EQ(m.value("sizeX").toFloat(), 20);
    EXPECT_FLOAT_EQ(m.value("zmax").toFloat(), 20);
    EXPECT_EQ(m.value("nSelected").toInt(), 1);
    EXPECT_EQ(m.value("nHiden").toInt(), 0);
    EXPECT_DOUBLE_EQ(m.value("layerThick").toDouble(), -9.99);
    EXPECT_TRUE(m.value("configName").toString().startsWith("≣-"));
    EXPECT_TRUE(m.value("configLinked").toBool());
    EXPECT_EQ(m.value("maxCfgIdx").toInt(), 0);
    EXPECT_EQ(InfoLines(m), (QStringList{"● Triangle: 12  Vertex: 8", "● Size: 20.00, 20.00, 20.00",
                                         "● min: 0.00, 0.00, 0.00", "● Volum: 8.0 cm³   Area: 24.0 cm²"}));
    EXPECT_EQ(tree->selectedType(), 2);

    QVariantMap row;
    row["txt"] = "X";
    row["sValue"] = "20.00";
    row["unit"] = "mm";
    EXPECT_EQ(tree->getSelected3DModelSize()[0].toMap(), row);

    // Colours: alpha in the high byte, no leading zeros.
    R->GetShaderDataByID(id)->CustomColor[0] = QVector4D(1, 0, 0, 0);
    // With alpha 0 the number is 00ff0000 in hex, and without its leading zeros that leaves six
    // digits.
    EXPECT_EQ(tree->getModelBasicInfo(id).value("entityColor").toString(), "#ff0000");
    R->GetShaderDataByID(id)->CustomColor[0] = QVector4D(0, 0.5f, 1, 1);
    // Half intensity is cut and not rounded: 0.5 * 255 = 127.5 becomes 127, which is 7f.
    EXPECT_EQ(tree->getModelBasicInfo(id).value("entityColor").toString(), "#ff007fff");

    // Height-range configurations in index order.
    Run(QString("addsubcfg %1").arg(id));
    Run(QString("addsubcfg %1").arg(id));
    const QVariantMap withCfg = tree->getModelBasicInfo(id);
    EXPECT_EQ(withCfg.value("maxCfgIdx").toInt(), 2);
    const QVariantList cfgs = withCfg.value("subConfigs").toList();
    ASSERT_EQ(cfgs.size(), 2);
    EXPECT_EQ(cfgs[0].toMap().value("subID").toInt(), 1);
    EXPECT_TRUE(cfgs[1].toMap().value("name").toString().startsWith("2: "));
    EXPECT_TRUE(cfgs[1].toMap().value("name").toString().endsWith(" "));
    // A new configuration covers 1 to 2, so the first one ends at 2.
    EXPECT_DOUBLE_EQ(cfgs[0].toMap().value("rangeZ1").toDouble(), 2);

    // A record that does not exist yet has the empty box.
    const int fresh = doc->_AddMesh2Doc(CubeMesh(P3(0, 0, 0), 5), "/m/fresh.stl", 0, 0);
    // Nothing was pumped since the model was added, so the renderer has no record of it yet. The
    // size is negative because the upper corner of an empty box lies below its lower one.
    EXPECT_FLOAT_EQ(tree->getModelBasicInfo(fresh).value("sizeX").toFloat(), -2e10f);
    EXPECT_TRUE(tree->getModelBasicInfo(4242).isEmpty());
    Pump();
}

TEST_F(TreeTest, SelectionKindAndSubModelSizes)
{
    const int mesh = Cube(P3(0, 0, 0));
    const int layers = LayerModel(3);
    // The flags are set directly because creating a model may move the selection, and this test
    // needs both selected.
    R->SetEntityFlag(mesh, S_Selected, BIT_SET);
    R->SetEntityFlag(layers, S_Selected, BIT_SET);
    QVariantList list = tree->getModelList(3);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toMap().value("nModelType").toInt(), 1);
    EXPECT_EQ(list[1].toMap().value("nModelType").toInt(), 2);
    // The selected type adds up one value for each kind: 1 for layer models, 2 for meshes, 4 for
    // sub-models. Here 1 + 2 = 3. The argument of getModelList and nModelType number the first two
    // the other way round, with 1 for meshes and 2 for layer models.
    EXPECT_EQ(tree->selectedType(), 3);
    EXPECT_EQ(tree->getModelList(1).size(), 1);
    EXPECT_EQ(tree->selectedType(), 2);
    EXPECT_EQ(tree->getModelList(2).size(), 1);
    EXPECT_EQ(tree->selectedType(), 1);

    Run(QString(R"(addsubmodel {"baseTypeName":"Cube","baseType":1,"parent":%1,"subType":3,"p0":4,"p1":6,"p2":8})")
            .arg(mesh));
    const int sub = Prop(mesh)->dpu.m_SubModels.front().mesh.m_nEntityID;
    // Adding the sub-model may have changed the selection, so all three flags are set again. The
    // type is then 1 + 2 + 4 = 7.
    R->SetEntityFlag(mesh, S_Selected, BIT_SET);
    R->SetEntityFlag(layers, S_Selected, BIT_SET);
    R->SetEntityFlag(sub, S_Selected, BIT_SET);
    list = tree->getModelList();
    EXPECT_EQ(tree->selectedType(), 7);
    const QVariantMap m = list[0].toMap();
    EXPECT_EQ(m.value("nSubSelected").toInt(), 1);
    const QVariantList subs = m.value("subModels").toList();
    ASSERT_EQ(subs.size(), 1);
    EXPECT_EQ(subs[0].toMap().value("subID").toInt(), sub);
    EXPECT_EQ(subs[0].toMap().value("subType").toInt(), 3);
    EXPECT_EQ(subs[0].toMap().value("nSelected").toInt(), 1);
    // The entity keeps its size; the size rows show the sub-model's.
    EXPECT_FLOAT_EQ(m.value("sizeX").toFloat(), 20);
    // The expected size is taken from the renderer's box and not from the command, so the test
    // does not depend on what p0 to p2 mean for this shape.
    const QVector3D subSize = Max(sub) - Min(sub);
    EXPECT_EQ(tree->getSelected3DModelSize()[0].toMap().value("sValue").toString(),
              QString::number(subSize.x(), 'f', 2));

    // Nothing selected: the rows still describe the last selected mesh.
    R->UnSelectAllEntity();
    tree->getModelList();
    EXPECT_EQ(tree->selectedType(), 0);
    EXPECT_EQ(tree->getSelected3DModelSize()[0].toMap().value("sValue").toString(),
              QString::number(subSize.x(), 'f', 2));
}

// While a worker holds the document the list answers with the rows it last
// read; the worker letting go brings one request to read again.
TEST_F(TreeTest, RowsKeptWhileAWorkerHoldsTheDocumentAreReadAgainWhenItLetsGo)
{
    const int id = Cube(P3(0, 0, 0));
    const QVariantList before = tree->getModelList(3);
    ASSERT_EQ(before.size(), 1);
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // The worker marks the document busy and stays in that state until release is set. From here
    // to the join the checks are EXPECT and not ASSERT: an early return would destroy a
    // std::thread that is still joinable, and that ends the program.
    std::thread worker([&] {
        CDataDoc::BusyScope busy(doc);
        std::unique_lock<std::mutex> l(m);
        held = true;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        // Without this wait the list could be read before the worker holds the document, and it
        // would then answer with new rows.
        cv.wait(l, [&] { return held; });
    }
    // The colour is changed so that a fresh reading would differ from the rows kept in before.
    R->GetShaderDataByID(id)->CustomColor[0] = QVector4D(1, 0, 0, 0);
    UICmds().clear();
    EXPECT_EQ(tree->getModelList(3), before);
    EXPECT_EQ(tree->getModelBasicInfo(id), before[0].toMap());
    Pump();
    // Both readings were answered from kept rows, but no request may go out while the worker still
    // holds the document.
    EXPECT_TRUE(UICmds().isEmpty());
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
        cv.notify_all();
    }
    // After the join the worker's hold has surely ended, so one Pump is enough to deliver the
    // request. Two readings were missed, yet only one request comes.
    worker.join();
    Pump();
    EXPECT_EQ(UICmds(), QStringList{"modeltree update"});
    EXPECT_EQ(tree->getModelList(3)[0].toMap().value("entityColor").toString(), "#ff0000");
    // Nothing more is due.
    UICmds().clear();
    {
        // The list is not read during this hold, so letting go has nothing to announce.
        CDataDoc::BusyScope busy(doc);
    }
    Pump();
    EXPECT_TRUE(UICmds().isEmpty());
}

TEST_F(TreeTest, LayerModelLines)
{
    const int id = LayerModel(4);
    QVariantMap m = tree->getModelBasicInfo(id);
    EXPECT_EQ(m.value("nModelType").toInt(), 2);
    EXPECT_EQ(m.value("bkColor").toString(), "#5fffcccc");
    EXPECT_FALSE(m.contains("facets"));
    // Without task information a layer model has only its two basic lines.
    EXPECT_EQ(InfoLines(m).size(), 2);
    EXPECT_TRUE(InfoLines(m)[0].startsWith("● Layers: 4   ( "));

    LayerTaskInfo& t = Prop(id)->dpu.m_LayerTaskInfo;
    t.nVersion = 105;
    t.nNozzleNum = 2;
    t.MatNames = {"PLA", "TPU"};
    t.MatIDs = {11, 12};
    t.MatUsage = {1.5f, 2.0f};
    // 3725 s is one hour of 3600 s and 125 s more, shown as 1 h 02 m; the odd 5 seconds are
    // dropped.
    t.dPrintTime = 3725;
    t.PrinterModels = {7, 3};
    t.PrinterTypes = {42};
    m = tree->getModelBasicInfo(id);
    const QStringList lines = InfoLines(m);
    // The two basic lines are followed by the material total, one line for each of the two
    // materials, the time and two printer lines, which makes 8. The total is the sum of the
    // usages: 1.5 + 2.0 = 3.5 g.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[2], "● Material: 3.5 g");
    EXPECT_EQ(lines[3], "        : PLA(11) - 1.5 g");
    EXPECT_EQ(lines[4], "        : TPU(12) - 2.0 g");
    EXPECT_EQ(lines[5], "● Time: 1 h 02 m");
    EXPECT_EQ(lines[6], "● Printer: unknow printer (7,3)");
    EXPECT_EQ(lines[7], "● Printer ID: 42");

    // Task headers come from files: short material lists and odd times are
    // shown as far as they go.
    t.MatNames = {"PLA"};
    t.MatIDs.clear();
    t.dPrintTime = -5;
    const QStringList odd = InfoLines(tree->getModelBasicInfo(id));
    EXPECT_EQ(odd[3], "        : PLA(0) - 1.5 g");
    EXPECT_EQ(odd[4], "● Time: 0 h 00 m");
}
