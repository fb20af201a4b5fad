// How the hub wires the parameter model and the model lists: their prompts
// and UI commands relayed as the hub's own, from whichever thread, and the
// hub's current document and renderer handed over rather than asked for.
#include <QThread>

#include <map>
#include <thread>

#include "models/CModelTree.h"
#include "models/CSupModifier.h"
#include "pcfixture.h"

namespace {

std::map<char, std::vector<CUIBinder::ConnectionRecord>> RelaysByTable(CUIBinder* hub)
{
    std::map<char, std::vector<CUIBinder::ConnectionRecord>> out;
    for (const CUIBinder::ConnectionRecord& r : hub->Relays()) out[r.table].push_back(r);
    return out;
}

TEST_F(PcTest, TheModelsMadeAfterTheHubAreRelayedOnce)
{
    // Made after the hub (see orvtest::Env), each is wired as it is made;
    // asking for it again wires nothing more.
    CModelTree* tree = CModelTree::Instance();
    CSupModifier* editor = CSupModifier::Instance();
    EXPECT_EQ(CModelTree::Instance(), tree);
    EXPECT_EQ(CSupModifier::Instance(), editor);
    EXPECT_EQ(ParamControl::Instance(), pc);

    auto relays = RelaysByTable(hub);
    struct Want {
        char table;
        const char* sender;
        std::vector<std::pair<const char*, const char*>> links;
    };
    const Want wants[] = {
        {'T', "ParamControl",
         {{"signal_Prompt(QString,int)", "PushPrompt(QString,int)"}, {"signal_UICmd(QString)", "UICmd(QString)"}}},
        {'M', "CModelTree", {{"signal_UICmd(QString)", "UICmd(QString)"}}},
        {'E', "CSupModifier", {{"signal_UICmd(QString)", "UICmd(QString)"}}},
    };
    for (const Want& w : wants) {
        const std::vector<CUIBinder::ConnectionRecord>& got = relays[w.table];
        ASSERT_EQ(got.size(), w.links.size()) << w.table;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].sender, w.sender) << w.table << i;
            EXPECT_EQ(got[i].signal, w.links[i].first) << w.table << i;
            EXPECT_EQ(got[i].receiver, "CUIBinder") << w.table << i;
            EXPECT_EQ(got[i].member, w.links[i].second) << w.table << i;
            EXPECT_EQ(got[i].type, Qt::DirectConnection) << w.table << i;
            EXPECT_TRUE(got[i].ok) << w.table << i;
        }
    }
}

TEST_F(PcTest, APromptOfTheParameterModelOnAWorkerReachesTheGuiThread)
{
    QThread* gui = QThread::currentThread();
    QThread* seen = nullptr;
    QObject::connect(hub, &CUIBinder::signal_Prompt, QCoreApplication::instance(),
                     [&](QString, int) { seen = QThread::currentThread(); });
    const QString before = pc->m_UserDirs["Model"];
    std::thread worker([this] { pc->SetDir("Model", "/models/from-worker"); });
    worker.join();
    // Queued: nothing until the event loop turns.
    EXPECT_TRUE(orvtest::Env().prompts.empty());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(orvtest::Env().prompts.size(), 1u);
    EXPECT_EQ(orvtest::Env().prompts[0], std::make_pair(QString("Set dir Model as:/models/from-worker"), 0));
    EXPECT_EQ(seen, gui);
    pc->m_UserDirs["Model"] = before;

    // UI commands of the parameter model arrive as the hub's own.
    EXPECT_TRUE(pc->setItemIntValue("Infill Density", GetIntParam(General(), "Infill Density", 20)));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(UiCmds().contains("paramtree update")) << UiCmds().join("|").toStdString();
}

TEST_F(PcTest, TheModelsFollowTheHubsCurrentDocument)
{
    CModelTree* tree = CModelTree::Instance();
    if (!hub->m_bDocStarted) {
        // Before the first document: nothing listed, no edit mode.
        EXPECT_TRUE(tree->getModelList().isEmpty());
        EXPECT_EQ(pc->editMode(), 0);
    }
    CDataDoc* doc = Doc();
    // What the hub's current document and renderer hold, read through the
    // view the hub handed over.
    doc->m_dProgress = 0.25;
    EXPECT_EQ(pc->getProgress(), 25);
    doc->m_dProgress = 0.0;
    hub->CurRender()->m_EditMode = 3;
    EXPECT_EQ(pc->editMode(), 3);
    hub->CurRender()->m_EditMode = 0;
    EXPECT_EQ(pc->editMode(), 0);
    EXPECT_EQ(tree->getModelList().size(), int(doc->m_Meshes.size() + doc->m_LayerModels.size()));
}

}  // namespace
