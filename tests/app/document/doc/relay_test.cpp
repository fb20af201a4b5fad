// The hub relays what leaves the document and its renderer as signals:
// prompts, UI commands and command lines, each as one the hub pushed itself.
#include <QThread>

#include <thread>

#include "docfixture.h"

namespace {

TEST_F(DocTest, TheHubRelaysTheLinesOfTheDocumentAndTheRenderer)
{
    Start();
    Pump();
    // Three relays per object, direct, each connected.
    std::vector<CUIBinder::ConnectionRecord> relays;
    for (const CUIBinder::ConnectionRecord& r : hub->Relays())
        if (r.table == 'R' || r.table == 'D') relays.push_back(r);
    ASSERT_EQ(relays.size(), 6u);
    for (size_t i = 0; i < relays.size(); ++i) {
        const CUIBinder::ConnectionRecord& r = relays[i];
        EXPECT_EQ(r.table, i < 3 ? 'R' : 'D') << i;
        EXPECT_EQ(r.type, Qt::DirectConnection) << i;
        EXPECT_TRUE(r.ok) << i;
        EXPECT_EQ(r.receiver, "CUIBinder") << i;
    }
    EXPECT_EQ(doc->m_pBinder, hub);

    // A line emitted on a worker arrives on the recorder's (GUI) thread
    // when the event loop turns, as one the hub pushed there.
    Prompts().clear();
    orvtest::Env().uiCmds.clear();
    cmds.clear();
    QThread* gui = QThread::currentThread();
    QThread* seen = nullptr;
    QObject::connect(hub, &CUIBinder::signal_Prompt, QCoreApplication::instance(),
                     [&](QString, int) { seen = QThread::currentThread(); });
    std::thread worker([this] {
        emit doc->signal_Prompt("from the worker", 2);
        emit render->signal_Prompt("from the renderer's worker", 0);
    });
    worker.join();
    EXPECT_TRUE(Prompts().empty());
    Pump();
    ASSERT_EQ(Prompts().size(), 2u);
    EXPECT_EQ(Prompts()[0], std::make_pair(QString("from the worker"), 2));
    EXPECT_EQ(Prompts()[1], std::make_pair(QString("from the renderer's worker"), 0));
    EXPECT_EQ(seen, gui);

    // UI commands and command lines of both, in emission order.
    emit doc->signal_UICmd("config_update");
    emit render->signal_UICmd("modeltree update");
    emit render->signal_Cmd("sel add 1001");
    emit doc->signal_Cmd("repaint");
    Pump();
    EXPECT_EQ(orvtest::Env().uiCmds, QStringList({"config_update", "modeltree update"}));
    EXPECT_EQ(cmds, QStringList({"sel add 1001", "repaint"}));
}

}  // namespace
