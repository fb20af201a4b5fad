// Supports made on a worker thread while the event loop turns, the busy
// guard, switching supports, and the pause layers.
#include <QCoreApplication>

#include <atomic>
#include <future>
#include <thread>

#include "docfixture.h"

namespace {

using orvtest::P3;

// A pillar under a wide slab: the slab's underside needs support.
CMesh Table()
{
    // Two boxes of 12 facets each make the 24. The slab spans -10 to 30 and the pillar 5 to 15, so
    // the slab overhangs by 15 on every side at a height of 20.
    CMesh m;
    m.InitStorage(24);
    orvtest::AddBox(m, P3(5, 5, 0), P3(10, 10, 20));
    orvtest::AddBox(m, P3(-10, -10, 20), P3(40, 40, 5));
    m.CalcBoundBox();
    return m;
}

CMesh TenMmCube()
{
    CMesh m;
    m.InitStorage(12);
    orvtest::AddBox(m, P3(0, 0, 0), P3(10, 10, 10));
    m.CalcBoundBox();
    return m;
}

class DocSupport : public DocTest {
protected:
    // Runs SupportInit on a worker while the event loop turns.
    int RunOnWorker(int id)
    {
        std::atomic<bool> done{false};
        int result = 0;
        std::thread worker([&] {
            result = doc->SupportInit(id);
            // Set last, after the result is stored, so the loop below cannot end before the result
            // is there.
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The thread refers to locals of this method and has to be joined before they go out of
        // scope.
        worker.join();
        // Signals posted just before the worker ended may still be waiting, so they are delivered
        // before the caller looks at the renderer or the prompts.
        Pump();
        return result;
    }
    // Lists the IDs of the model's supports, including those for which no mesh exists. The model
    // must be on record, since its properties are used without a check.
    std::vector<int> SupIDs(int id)
    {
        std::vector<int> ids;
        for (int32_t s : doc->GetEntityProperty(id)->dpu.m_SupBuilder.GetAllEntityID()) ids.push_back(s);
        return ids;
    }
};

TEST_F(DocSupport, SecondRunReplacesTheFirstSet)
{
    Start();
    const int id = AddMesh(Table());
    Pump();
    EXPECT_EQ(RunOnWorker(id), 0);
    const std::vector<int> first = SupIDs(id);
    ASSERT_FALSE(first.empty());
    // Every support takes three IDs, so the count in the prompt is the number of IDs divided by 3.
    EXPECT_EQ(first.size() % 3, 0u);
    int withFacets = 0;
    // Some of the IDs may have no mesh, so only those that do are expected to have data in the
    // renderer.
    for (int s : first) withFacets += doc->GetMeshModel(s) ? 1 : 0;
    for (int s : first)
        if (doc->GetMeshModel(s)) EXPECT_TRUE(doc->IsHaveGLData(s)) << s;
    EXPECT_GT(withFacets, 0);
    EXPECT_TRUE(Prompts().back().first.startsWith(QString("Support : %1  used:").arg(first.size() / 3)));
    EXPECT_TRUE(Prompts().back().first.endsWith(" s"));
    // The mesh holds its stored vertices again.
    EXPECT_EQ(doc->GetMeshModel(id)->m_Vertexes, doc->GetMeshModel(id)->m_OrgVertexes);

    render->ClearLog();
    RunOnWorker(id);
    const std::vector<RecRender::Call> log = render->Log();
    ASSERT_FALSE(log.empty());
    // The old set must leave the renderer before anything new arrives, in a single call that names
    // all its IDs in order.
    EXPECT_EQ(log.front().slot, "DelEntityData");
    EXPECT_EQ(log.front().ids, QVector<int>(first.begin(), first.end()));
    ASSERT_EQ(render->Calls("ActionFinish").size(), 1u);
    EXPECT_EQ(render->Calls("ActionFinish")[0].a, 0x500000);
    EXPECT_EQ(SupIDs(id).size(), first.size());
}

TEST_F(DocSupport, ACancelledDesignStopsAndLeavesNoSupports)
{
    Start();
    const int id = AddMesh(Table());
    Pump();
    // A copy, not a reference, so it can show after the cancelled run that the vertices were put
    // back or never changed.
    const std::vector<_Point3<double>> vertices = doc->GetMeshModel(id)->m_Vertexes;
    render->ClearLog();
    Prompts().clear();
    // A cancel that came after the design was announced, before it ran.
    doc->ArmCancel();
    // Arming comes before the flag is set, so that a cancel given ahead of SupportInit still
    // counts once the worker begins.
    doc->m_nCancel = 1;
    EXPECT_EQ(RunOnWorker(id), -9);
    EXPECT_TRUE(SupIDs(id).empty());
    EXPECT_TRUE(render->Calls("UpdateSupportsData").empty());
    EXPECT_TRUE(render->Calls("ActionFinish").empty());
    // The user sees the translated text of the returned code exactly once.
    EXPECT_EQ(CountPrompt(doc->Context().Translator().Trans_Code(-9), 3), 1);
    EXPECT_EQ(doc->GetMeshModel(id)->m_Vertexes, vertices);

    // The next design starts with the flag cleared.
    EXPECT_EQ(RunOnWorker(id), 0);
    EXPECT_FALSE(SupIDs(id).empty());
}

TEST_F(DocSupport, ModelWithoutOverhangsGetsNoSupport)
{
    Start();
    // An open sheet facing up has nothing below it to hold.
    CMesh sheet;
    sheet.InitStorage(2);
    // Both triangles run counter-clockwise seen from above, so their normals point up and there is
    // no underside.
    orvtest::AddTri(sheet, P3(0, 0, 5), P3(10, 0, 5), P3(10, 10, 5));
    orvtest::AddTri(sheet, P3(0, 0, 5), P3(10, 10, 5), P3(0, 10, 5));
    sheet.CalcBoundBox();
    const int id = AddMesh(sheet);
    RunOnWorker(id);
    EXPECT_TRUE(SupIDs(id).empty());
    EXPECT_TRUE(Prompts().back().first.startsWith("Support : 0  used:"));
    // Finding nothing to support is reported at level 0, unlike the unknown ID below, which warns
    // at level 2.
    EXPECT_EQ(Prompts().back().second, 0);

    doc->SupportInit(4242);
    EXPECT_EQ(CountPrompt("Can't find Mesh model, ID:4242", 2), 1);
}

TEST_F(DocSupport, EnableSupportFlags)
{
    Start();
    const int id = AddMesh(Table());
    RunOnWorker(id);
    const std::vector<int> ids = SupIDs(id);
    ASSERT_GE(ids.size(), 3u);
    // The support is fetched by its second ID and switched below by its third: each leads to the
    // same object.
    CSupport* s = doc->GetSupportByID(ids[1]);
    ASSERT_NE(s, nullptr);
    s->m_bEnable = true;
    // Flag 2 reverses the current state, here true to false and back to true; 0 switches off, and
    // another non-zero value such as 5 switches on.
    struct Step {
        int flag;
        bool after;
    } steps[] = {{2, false}, {2, true}, {0, false}, {5, true}};
    for (const Step& st : steps) {
        render->ClearLog();
        doc->EnableSupport({ids[2]}, st.flag);
        Pump();
        EXPECT_EQ(s->m_bEnable, st.after) << st.flag;
        ASSERT_EQ(render->Calls("UpdateSupportData").size(), 1u);
        EXPECT_EQ(render->Calls("UpdateSupportData")[0].b, -1);
    }
    const bool before = s->m_bEnable;
    int repaints = 0;
    // Connected only now, so the repaints of the steps above are not counted.
    QObject::connect(doc, &CDataDoc::signal_UpdateDataRender, [&] { ++repaints; });
    render->ClearLog();
    // The ID of the model is not that of a support: nothing changes and no support data is sent,
    // but one repaint still follows.
    doc->EnableSupport({id}, 2);
    Pump();
    EXPECT_EQ(s->m_bEnable, before);
    EXPECT_TRUE(render->Calls("UpdateSupportData").empty());
    EXPECT_EQ(repaints, 1);
}

TEST_F(DocSupport, BusyDocumentRefusesChangesFromOtherThreads)
{
    Start();
    const int id = AddMesh(Table());
    const int other = AddMesh(TenMmCube());
    Pump();
    EXPECT_FALSE(doc->IsBusy());

    // The worker stops inside its run until the GUI thread has tried.
    std::promise<void> tried;
    // Once the promise is fulfilled, waiting on the future returns at once, so a further emission
    // of the signal would not block the worker again.
    std::shared_future<void> triedDone = tried.get_future().share();
    std::atomic<bool> inside{false};
    // The direct connection runs the handler on the worker, inside SupportInit. Queued, it would
    // run on the GUI thread and wait there for a promise that the same thread has yet to fulfil.
    QObject::connect(
        doc, &CDataDoc::signal_UpdateSupportsData, doc,
        [&](const void*) {
            inside = true;
            triedDone.wait();
        },
        Qt::DirectConnection);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        doc->SupportInit(id);
        done = true;
    });
    while (!inside) std::this_thread::yield();
    EXPECT_TRUE(doc->IsBusy());
    Prompts().clear();
    doc->DelEntity(id);
    EXPECT_EQ(doc->ClearSupport({id}), DOC_ERR_BUSY);
    // The refusal covers the whole document, so even a model the worker does not touch cannot be
    // moved.
    EXPECT_EQ(doc->Move2Plat({other}), DOC_ERR_BUSY);
    EXPECT_EQ(doc->SupportInit(other), DOC_ERR_BUSY);
    EXPECT_FALSE(doc->DelSubModel(id, 1));
    // Lookups stay open.
    EXPECT_NE(doc->GetEntityProperty(id), nullptr);
    EXPECT_FALSE(doc->GetEntityCurBox(id, false).IsEmpty());
    // Releases the worker; this must come after the attempts, which have to meet a busy document.
    tried.set_value();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    Pump();
    // One warning for each refused call: DelEntity, ClearSupport, Move2Plat, SupportInit and
    // DelSubModel. The two lookups add none.
    EXPECT_EQ(CountPrompt("The document is busy", 2), 5);
    EXPECT_NE(doc->GetEntityProperty(id), nullptr);
    EXPECT_FALSE(doc->IsBusy());
    // The same call that was refused before now succeeds, so the busy state ended with the run.
    doc->DelEntity(id);
    EXPECT_EQ(doc->GetEntityProperty(id), nullptr);
}

// ---- pause layers

class DocPause : public DocTest {
protected:
    // Makes a record without contours. The parameters are keyed by layer height, 0.2, 0.4 and so
    // on, and one entry per layer is enough for the pause functions to know which layer numbers
    // exist.
    int AddLayerModel(int layers, CDataDoc::EntityType type = CDataDoc::TaskLayersEntity)
    {
        CDataDoc::LayerNode& node = doc->NewLayerNode();
        node.first.m_nEntityID = doc->GenNewEntityID(0);
        node.second.type = type;
        for (int k = 0; k < layers; ++k) node.second.dpu.m_LayerPathParams[0.2 * (k + 1)] = General();
        return node.first.m_nEntityID;
    }
};

TEST_F(DocPause, ToggleMarksAndTheRenderersMap)
{
    Start();
    const int a = AddLayerModel(5);
    const int b = AddLayerModel(3, CDataDoc::PathLayersEntity);
    int repaints = 0;
    QObject::connect(doc, &CDataDoc::signal_UpdateDataRender, [&] { ++repaints; });
    doc->TogglePauseAt(a, 2);
    EXPECT_EQ(render->Pauses(), (std::map<int, IndexVec>{{a, {2}}}));
    doc->Pause(b, 0);
    doc->TogglePauseAt(a, 4);
    EXPECT_EQ(render->Pauses(), (std::map<int, IndexVec>{{a, {2, 4}}, {b, {0}}}));
    doc->TogglePauseAt(a, 2);
    doc->TogglePauseAt(a, 4);
    // When its last mark is removed, the model's entry leaves the map instead of staying with an
    // empty list.
    EXPECT_EQ(render->Pauses(), (std::map<int, IndexVec>{{b, {0}}}));
    // One repaint for each of the five calls, four toggles and one Pause.
    EXPECT_EQ(repaints, 5);
    EXPECT_TRUE(Prompts().empty());
}

TEST_F(DocPause, BadTargetsWarn)
{
    Start();
    const int a = AddLayerModel(5);
    const int mesh = AddMesh(TenMmCube());
    // A model of 5 layers has the numbers 0 to 4, so 5 is the first one out of range. A null
    // warning means the call is ignored in silence, as for a mesh.
    struct Case {
        int id, layer;
        const char* warning;
    } cases[] = {{a, 5, "The layer ID is out of range!"},
                 {a, -1, "The layer ID is out of range!"},
                 {4242, 0, "Can't find the layer model"},
                 {mesh, 0, nullptr}};
    for (const Case& c : cases) {
        Prompts().clear();
        doc->TogglePauseAt(c.id, c.layer);
        if (c.warning) {
            ASSERT_EQ(Prompts().size(), 1u) << c.id;
            EXPECT_EQ(Prompts()[0], std::make_pair(QString(c.warning), 3));
        } else {
            EXPECT_TRUE(Prompts().empty());
        }
    }
    EXPECT_TRUE(render->Pauses().empty());
}

TEST_F(DocPause, PreviewModeChangeRefreshesLayersAndRepaints)
{
    Start();
    doc->PreviewModeChanged();
    Pump();
    // Without a layer model there is nothing to refresh, but the repaint is requested all the
    // same.
    EXPECT_EQ(cmds, QStringList{"repaint"});
    const int path = AddLayerModel(2, CDataDoc::PathLayersEntity);
    render->ClearLog();
    doc->PreviewModeChanged();
    Pump();
    ASSERT_EQ(render->Calls("UpdateLayersGLData").size(), 1u);
    EXPECT_EQ(render->Calls("UpdateLayersGLData")[0].ids, QVector<int>{path});
    // The list was not cleared in between, so it holds one repaint from each of the two calls.
    EXPECT_EQ(cmds.size(), 2);
}

}  // namespace
