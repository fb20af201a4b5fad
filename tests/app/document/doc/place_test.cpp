// Placement: bottom height, dropping onto the platform, automatic
// arrangement and world boxes.
#include <cmath>
#include <iterator>

#include "docfixture.h"

namespace {

using orvtest::P3;

// Builds a box of 12 facets, two for each of its six sides, reaching from lo to lo + size. The
// bounding box is computed last because it has to cover the facets added before it.
CMesh Box(P3 size, P3 lo = P3(0, 0, 0))
{
    CMesh m;
    m.InitStorage(12);
    orvtest::AddBox(m, lo, size);
    m.CalcBoundBox();
    return m;
}

// The warning of an arrangement that leaves models on one another or beyond
// the platform, none of them too large for it.
const QString kCrowded =
    "The models could not be placed side by side on the platform: some overlap or stand beside it";

class DocPlace : public DocTest {
protected:
    // These values are written after DocTest::SetUp, so they stand over whatever it leaves in the
    // settings, and before Start, which each test calls for itself.
    void SetUp() override
    {
        DocTest::SetUp();
        for (const char* e : {"Extruder 2", "Extruder 3"}) General().SetItemIntValue(e, 0);
        General().SetItemIntValue("Extruder 1", 1);
        for (const char* o : {"Origin X", "Origin Y", "Origin Z"}) General().SetItemDoubleValue(o, 0);
        SetArea(220, 220);
        General().SetItemDoubleValue("Build Size Z", 200);
        // The raft and support values together give the bottom height that the tests below expect:
        // 4 * 0.2 for the raft plus 3 * 0.2 for the support layers is 1.4. Changing one of them
        // shifts those expectations.
        General().SetItemIntValue("Raft Enable", 1);
        General().SetItemIntValue("Raft Layer", 4);
        General().SetItemDoubleValue("Raft Thick", 0.2);
        General().SetItemIntValue("Support Enable", 1);
        General().SetItemIntValue("Support Layers", 3);
        General().SetItemDoubleValue("Slice Thick", 0.2);
    }
    void SetArea(double x, double y)
    {
        General().SetItemDoubleValue("Build Size X", x);
        General().SetItemDoubleValue("Build Size Y", y);
    }
    // Pumping after the add lets the queued signals arrive, so a test can move the model or read
    // its box straight away.
    int Add(const CMesh& m, const QString& path = "/models/part.stl")
    {
        const int id = AddMesh(m, path);
        Pump();
        return id;
    }
    // A layer model of a few square layers, on record.
    int AddLayers(double z0)
    {
        CDataDoc::LayerNode& node = doc->NewLayerNode();
        // A new layer record starts with the ID -1, so it needs a number of its own before it can
        // be looked up or moved.
        node.first.m_nEntityID = doc->GenNewEntityID(0);
        node.second.type = CDataDoc::PathLayersEntity;
        node.second.name = "part.tsk";
        for (int k = 0; k < 4; ++k) {
            CLayer l;
            // The heights run from z0 to z0 + 0.6 in steps of 0.2; with z0 = 5.0 they are 5.0,
            // 5.2, 5.4 and 5.6.
            l.m_dHeight = z0 + 0.2 * k;
            Contour c;
            // The last point repeats the first, which closes the contour.
            for (IPoint2 p : {IPoint2{0, 0}, IPoint2{10000, 0}, IPoint2{10000, 10000}, IPoint2{0, 0}}) c.push_back(p);
            l.m_Contours.push_back(c);
            node.first.push_back(l);
        }
        // The record was filled by hand, so the renderer is told by emitting the document's signal
        // directly. It carries a pointer into the record, which must therefore still exist when
        // Pump delivers it.
        emit doc->signal_AddLayerToGL(&node.first, 1);
        Pump();
        return node.first.m_nEntityID;
    }
};

TEST_F(DocPlace, BottomHeightRule)
{
    Start();
    const int id = Add(Box(P3(10, 10, 10)));
    // Support layers count only on top of a raft: with both the height is 0.8 + 0.6 = 1.4, with
    // the raft alone 0.8, and without a raft 0 even when support is enabled.
    struct Case {
        int raft, support;
        double z;
    } cases[] = {{1, 1, 1.4}, {1, 0, 0.8}, {0, 1, 0.0}, {0, 0, 0.0}};
    for (const Case& c : cases) {
        General().SetItemIntValue("Raft Enable", c.raft);
        General().SetItemIntValue("Support Enable", c.support);
        EXPECT_NEAR(doc->__GetProperBtmZ(id), c.z, 1e-12) << c.raft << c.support;
    }
}

TEST_F(DocPlace, Move2PlatDropsMeshesToTheBottomHeightAndLayersToZero)
{
    Start();
    const int mesh = Add(Box(P3(10, 10, 10), P3(3, 4, 7)));
    const int layers = AddLayers(5.0);
    // 4242 belongs to no record; such an ID is passed over and the result is still 0. The box
    // drops from 7 to 1.4 and the layers from 5.0 to 0.
    EXPECT_EQ(doc->Move2Plat({mesh, layers, 4242}), 0);
    const _BoundBox3 m = doc->GetEntityCurBox(mesh, false);
    EXPECT_NEAR(m.min.z, 1.4, 1e-5);
    // The drop changes Z alone, so X stays where the box was made.
    EXPECT_NEAR(m.min.x, 3, 1e-5);
    const _BoundBox3 l = doc->GetEntityCurBox(layers, false);
    EXPECT_NEAR(l.min.z, 0.0, 1e-5);
    // The layers move as a block: the span of 0.6 between the first and the last is kept.
    EXPECT_NEAR(l.max.z, 0.6, 1e-5);
}

TEST_F(DocPlace, OneModelIsCentredOnTheBottomHeight)
{
    Start();
    const int id = Add(Box(P3(30, 12, 8), P3(-50, 70, 3)));
    render->ClearLog();
    EXPECT_EQ(doc->AutoPlace({id}, 0), 0);
    Pump();
    const _BoundBox3 b = doc->GetEntityCurBox(id, false);
    // The middle of the box is compared, not its corners, because the arrangement may turn a lone
    // model, which swaps its width and depth but leaves the centre at 220 / 2 = 110.
    EXPECT_NEAR((b.min.x + b.max.x) / 2, 110, 0.01);
    EXPECT_NEAR((b.min.y + b.max.y) / 2, 110, 0.01);
    EXPECT_NEAR(b.min.z, 1.4, 1e-5);
    // The count must be asserted before the first entry is read, as indexing an empty list would
    // be invalid.
    ASSERT_EQ(render->Calls("ActionFinish").size(), 1u);
    EXPECT_EQ(render->Calls("ActionFinish")[0].a, 112);
}

TEST_F(DocPlace, TwentyBoxesFitWithTheirMargins)
{
    Start();
    std::vector<int> ids;
    // The boxes start out overlapping, each shifted by 3 and -2 from the one before, so the
    // arrangement has to part them.
    for (int k = 0; k < 20; ++k) ids.push_back(Add(Box(P3(10, 10, 10), P3(k * 3.0, -k * 2.0, 0))));
    doc->AutoPlace(ids, 0);
    std::vector<_BoundBox3> boxes;
    for (int id : ids) {
        const _BoundBox3 b = doc->GetEntityCurBox(id, false);
        EXPECT_GE(b.min.x, -1e-4);
        EXPECT_GE(b.min.y, -1e-4);
        EXPECT_LE(b.max.x, 220 + 1e-4);
        EXPECT_LE(b.max.y, 220 + 1e-4);
        EXPECT_NEAR(b.min.z, 1.4, 1e-5);
        boxes.push_back(b);
    }
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            // Two boxes are apart when, along X or Y, both can be widened by a margin of 2 without
            // meeting. If one ends at 10, the next must begin at 14 or beyond, less the tolerance
            // of 0.001.
            const bool apart = boxes[i].max.x + 2 <= boxes[j].min.x - 2 + 1e-3 ||
                               boxes[j].max.x + 2 <= boxes[i].min.x - 2 + 1e-3 ||
                               boxes[i].max.y + 2 <= boxes[j].min.y - 2 + 1e-3 ||
                               boxes[j].max.y + 2 <= boxes[i].min.y - 2 + 1e-3;
            EXPECT_TRUE(apart) << i << " " << j;
        }
}

TEST_F(DocPlace, TheSameModelsOpenedAgainLandInTheSamePlaces)
{
    Start();
    // Enough models of different sizes that two differently seeded searches
    // practically never end alike.
    const P3 sizes[] = {P3(40, 12, 5), P3(25, 25, 8), P3(60, 20, 4), P3(15, 30, 6), P3(35, 10, 9), P3(20, 45, 3),
                        P3(12, 18, 5), P3(28, 9, 4),  P3(50, 14, 6), P3(16, 16, 7), P3(22, 33, 2), P3(9, 27, 5)};
    // One full round: add the models, arrange them, note their boxes and delete them again. The
    // deletion gives the next round an empty platform, and as the ID counter runs on, the new
    // models carry other IDs, so the layout must not depend on those.
    auto arrange = [&] {
        std::vector<int> ids;
        for (int k = 0; k < int(std::size(sizes)); ++k) ids.push_back(Add(Box(sizes[k], P3(k * 7.0, -k * 5.0, 0))));
        doc->AutoPlace(ids, 0);
        Pump();
        std::vector<_BoundBox3> placed;
        for (int id : ids) placed.push_back(doc->GetEntityCurBox(id, false));
        for (int id : ids) doc->DelEntity(id);
        Pump();
        return placed;
    };
    const std::vector<_BoundBox3> first = arrange();
    for (int again = 0; again < 2; ++again) {
        const std::vector<_BoundBox3> next = arrange();
        ASSERT_EQ(next.size(), first.size());
        for (size_t k = 0; k < first.size(); ++k) {
            // All four sides are compared, so a model that was turned in place is noticed as well
            // as one that was moved.
            EXPECT_NEAR(next[k].min.x, first[k].min.x, 1e-4) << again << " model " << k;
            EXPECT_NEAR(next[k].min.y, first[k].min.y, 1e-4) << again << " model " << k;
            EXPECT_NEAR(next[k].max.x, first[k].max.x, 1e-4) << again << " model " << k;
            EXPECT_NEAR(next[k].max.y, first[k].max.y, 1e-4) << again << " model " << k;
        }
    }
}

TEST_F(DocPlace, CalibrationModelIsNeverTurned)
{
    // For a lone part both footprints are equally good; the layout's choice
    // (the same on every run) turns this ordinary model.
    Start();
    const int other = Add(Box(P3(100, 10, 5)), "/models/long.stl");
    for (int run = 0; run < 20; ++run) doc->AutoPlace({other}, 0);
    // This shows that a 100 by 10 part does get turned. Without it, the empty log expected for the
    // calibration model would prove nothing.
    EXPECT_GE(render->Calls("_RotateSelectedEntities").size(), 1u);

    doc->DelEntity(other);
    // The box has the same size as before, so the file name is what makes the difference.
    const int cal = Add(Box(P3(100, 10, 5)), "/models/Calibrate_v1.STL");
    render->ClearLog();
    for (int run = 0; run < 12; ++run) {
        doc->AutoPlace({cal}, 0);
        const _BoundBox3 b = doc->GetEntityCurBox(cal, false);
        // A quarter turn would leave a width of 10 along X instead of 100.
        EXPECT_NEAR(b.max.x - b.min.x, 100, 1e-3);
        EXPECT_NEAR((b.min.x + b.max.x) / 2, 110, 0.01);
    }
    EXPECT_TRUE(render->Calls("_RotateSelectedEntities").empty());
}

TEST_F(DocPlace, NothingAcceptedMeansNoSignal)
{
    Start();
    const int layers = AddLayers(0.2);
    render->ClearLog();
    EXPECT_EQ(doc->AutoPlace({}, 0), 0);
    // 4242 has no record, while 100 and 200 are IDs of the scene's own platform and axis meshes.
    // None can be arranged, yet the call still returns 0.
    EXPECT_EQ(doc->AutoPlace({4242, 100, 200}, 0), 0);
    Pump();
    EXPECT_TRUE(render->Calls("ActionFinish").empty());
    EXPECT_TRUE(render->Calls("_MoveSelectedEntities").empty());
    // A layer model keeps its height.
    doc->AutoPlace({layers}, 30);
    EXPECT_NEAR(doc->GetEntityCurBox(layers, false).min.z, 0.2, 1e-5);
}

// An arrangement that cannot stand every model on the platform apart from
// the others says so once, in one message box; one that can says nothing.
TEST_F(DocPlace, ArrangementThatCannotPartTheModelsSaysSoOnce)
{
    struct Model {
        P3 size;
        const char* name;
    };
    // A model too large for the platform is named in the warning, and that text takes the place of
    // the general one. The general text is for models that fit singly but not together: two of 120
    // side by side need 240 of the 220 available. A model exactly 220 wide still counts as
    // fitting.
    const struct Case {
        const char* what;
        double areaX, areaY;
        std::vector<Model> models;
        QString warning;  // empty: none
    } cases[] = {
        {"fit", 220, 220, {{P3(50, 40, 20), "a.stl"}, {P3(45, 45, 30), "b.stl"}, {P3(40, 60, 10), "c.stl"}}, ""},
        {"a bed wider than the platform among others",
         220,
         220,
         {{P3(50, 40, 20), "a.stl"},
          {P3(45, 45, 30), "b.stl"},
          {P3(40, 60, 10), "c.stl"},
          {P3(30, 30, 30), "d.stl"},
          {P3(250, 150, 5), "bed.stl"}},
         "The model bed.stl is too large for the platform"},
        {"two too large",
         220,
         220,
         {{P3(230, 30, 5), "long.stl"}, {P3(20, 20, 5), "a.stl"}, {P3(300, 300, 5), "plate.stl"}},
         "The models long.stl, plate.stl are too large for the platform"},
        {"each fits, all four do not",
         220,
         220,
         {{P3(120, 120, 5), "a.stl"},
          {P3(120, 120, 5), "b.stl"},
          {P3(120, 120, 5), "c.stl"},
          {P3(120, 120, 5), "d.stl"}},
         kCrowded},
        {"as wide as the platform", 220, 220, {{P3(220, 100, 5), "wide.stl"}}, ""},
        // Turned, the long model would fit; the arrangement leaves it as it
        // stands, beyond two edges: not too large, but not placed either.
        {"fits only turned, left unturned",
         220,
         240,
         {{P3(230, 50, 5), "long.stl"}, {P3(50, 50, 5), "a.stl"}, {P3(50, 50, 5), "b.stl"}},
         kCrowded},
        {"the calibration model is never turned to fit",
         220,
         240,
         {{P3(230, 50, 5), "Calibrate_v1.STL"}},
         "The model Calibrate_v1.STL is too large for the platform"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetArea(c.areaX, c.areaY);
        std::vector<int> ids;
        for (int k = 0; k < int(c.models.size()); ++k)
            ids.push_back(Add(Box(c.models[k].size, P3(k * 7.0, -k * 5.0, 0)), QString("/models/") + c.models[k].name));
        // Cleared after the models are added, so that only prompts of the arrangement are counted.
        Prompts().clear();
        EXPECT_EQ(doc->AutoPlace(ids, 0), 0);
        Pump();
        std::vector<QString> boxes;
        // Only prompts of level 3 are collected; prompts of other levels do not count as a warning
        // here.
        for (const auto& p : Prompts())
            if (p.second == 3) boxes.push_back(p.first);
        if (c.warning.isEmpty()) {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty vector.
            EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].toStdString(), c.warning.toStdString());
        }
        // The models of one case must be gone before the next, or they would take up room on its
        // platform.
        for (int id : ids) doc->DelEntity(id);
        Pump();
    }
}

// A model brought onto a platform that has no free place left for it is set
// down in the middle, over what stands there, and the user is told once.
TEST_F(DocPlace, ModelBroughtOntoAFullPlatformSaysSoOnce)
{
    Start();
    // The plate leaves 220 - 200 = 20 free in each direction, too little for the 60 by 60 model
    // wherever the plate stands.
    const int standing = Add(Box(P3(200, 200, 10)), "/models/plate.stl");
    doc->AutoPlace({standing}, 0);
    const struct {
        P3 size;
        const char* name;
        QString warning;
    } cases[] = {
        {P3(60, 60, 10), "small.stl", kCrowded},
        {P3(250, 30, 10), "long.stl", "The model long.stl is too large for the platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The model starts at -300, well outside the platform, so it really has to be brought in.
        const int id = Add(Box(c.size, P3(-300, -300, 0)), QString("/models/") + c.name);
        Prompts().clear();
        EXPECT_EQ(doc->PlaceOntoPlatform(id, {standing, id}), 0);
        Pump();
        EXPECT_EQ(CountPrompt(c.warning, 3), 1);
        // Together with the count above, this rules out a second prompt of another text or level.
        EXPECT_EQ(Prompts().size(), 1u);
        doc->DelEntity(id);
        Pump();
    }
    // With room beside the standing model nothing is said.
    doc->DelEntity(standing);
    // Half the room is left this time: beside a model 100 wide, 120 of the 220 remain, enough for
    // one of 40.
    const int half = Add(Box(P3(100, 200, 10)), "/models/half.stl");
    doc->AutoPlace({half}, 0, false);
    const int id = Add(Box(P3(40, 40, 10), P3(-300, -300, 0)), "/models/small.stl");
    Prompts().clear();
    EXPECT_EQ(doc->PlaceOntoPlatform(id, {half}), 0);
    Pump();
    EXPECT_TRUE(Prompts().empty());
    const _BoundBox3 a = doc->GetEntityCurBox(id, false), b = doc->GetEntityCurBox(half, false);
    // Checking X alone is enough while the standing model is 200 deep, because the 20 left along Y
    // cannot take a model of 40.
    EXPECT_TRUE(a.max.x <= b.min.x || b.max.x <= a.min.x);
}

TEST_F(DocPlace, CurrentBoxOfAScaledModel)
{
    Start();
    const int id = Add(Box(P3(10, 10, 10), P3(1, 2, 3)));
    CMesh* mesh = doc->GetMeshModel(id);
    const std::vector<P3> stored = mesh->m_Vertexes;
    const double vol = mesh->GetVolume(true);
    // Doubling every edge multiplies the volume by 2 * 2 * 2 = 8, which is the factor expected
    // further down. The rotation that follows makes the box differ from a merely scaled one.
    render->GetShaderDataByID(id)->TransMat.scale(2);
    render->_RotateSelectedEntities(QVector3D(10, 20, 30), {id}, false);

    const _BoundBox3 quick = doc->GetEntityCurBox(id, false);
    // The box is worked out with the renderer's matrix applied, but the stored vertices must stay
    // as they were; otherwise the transform would be applied twice later on.
    EXPECT_EQ(mesh->m_Vertexes, stored);
    const _BoundBox3 full = doc->GetEntityCurBox(id, true);
    EXPECT_EQ(quick, full);
    // The call with true also leaves its result in the mesh, both the box and the volume.
    EXPECT_EQ(mesh->m_Box, full);
    EXPECT_NEAR(mesh->m_dVolume, 8 * vol, 1e-3);
    EXPECT_EQ(mesh->m_Vertexes, stored);
    EXPECT_EQ(mesh->m_OrgVertexes, stored);

    // The boxes handed to the renderer; IDs without a record are skipped.
    doc->UpdateEntityBoxInRender({id, 4242}, false);
    const ShaderData* r = render->GetShaderDataByID(id);
    // The renderer keeps its box in floats, so the expected corners are narrowed the same way
    // before the exact comparison.
    EXPECT_EQ(r->boxMin, QVector3D(float(full.min.x), float(full.min.y), float(full.min.z)));
    EXPECT_EQ(r->boxMax, QVector3D(float(full.max.x), float(full.max.y), float(full.max.z)));
    EXPECT_TRUE(doc->GetEntityCurBox(4242, true).IsEmpty());
}

}  // namespace
