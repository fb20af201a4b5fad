// The command table, dispatch through the modes, keyboard shortcuts, axis
// words and the busy guard.
#include <QElapsedTimer>
#include <QRegExp>
#include <QSignalSpy>
#include <QTimer>

#include <thread>

#include "cmdfixture.h"

namespace {

TEST_F(CmdTest, TableHoldsNinetyWordsAndListsTheOthersOnce)
{
    StartAll();
    // Seven words of the table are not in the list sent to the root: 90 here against 83 below.
    EXPECT_EQ(P->CmdWords().size(), 90);
    ASSERT_EQ(root.Count("cmdList("), 1);
    // "cmdList(" is eight characters long, so mid(8) cuts it off and chopped(1) takes the closing
    // bracket; what remains is the semicolon list itself.
    const QString list = root.log.filter("cmdList(").first().mid(8).chopped(1);
    const QStringList words = list.split(';');
    EXPECT_EQ(words.size(), 83);
    EXPECT_TRUE(list.startsWith("addsubcfg;addsubmodel;autonormal;cancel;cfglink;clearfolder;clearp;clearsup;clip;"
                                "copy;dec2color;decomp;del;delall;deletePurgeTower;"))
        << list.toStdString();
    EXPECT_TRUE(list.endsWith("togglesup;tove;tove_print;ui;undo;view")) << list.toStdString();
    // Strictly less, so the loop proves both the sorted order and that no word is listed twice.
    for (int i = 1; i < words.size(); ++i) EXPECT_LT(words[i - 1], words[i]);
    // Words with a leading underscore are kept out of the list although they can be run, as
    // _snapThumbnail is in DispatchFollowsTheMode.
    for (const QString& w : words) EXPECT_FALSE(w.isEmpty() || w.startsWith('_'));
    // The list comes before the start notice.
    EXPECT_LT(root.log.indexOf(QRegExp("cmdList.*")), root.log.indexOf("docStarted"));
}

TEST(CmdTable, SecondFillIsAProgrammingError)
{
    // The statement runs in a child process, so its abort does not end the test program. The
    // second argument is a pattern looked for in the child's error output, here the text of the
    // failed condition.
    EXPECT_DEATH(
        {
            CmdProcessor p;
            p.InitCmdMap();
            p.InitCmdMap();
        },
        "m_CmdSignalMap.empty");
}

TEST_F(CmdTest, DispatchFollowsTheMode)
{
    StartAll();
    // With every handler replaced by a logger, the rows test the splitting of the line and the
    // mode's filter and nothing of what the commands do.
    RecordAll();
    enum Mode { Normal, Sup, Paint };
    struct Case {
        Mode mode;
        QString line;
        QString expect;  // "word|args", or "" for nothing
    };
    // Blanks before the word and between word and arguments are skipped, but those inside and
    // after the arguments stay: "view  a b  " gives "a b  ". Words are case-sensitive. In a mode,
    // a known word outside the mode's set does nothing: "undo" runs in Paint but not in Sup.
    const Case cases[] = {
        {Normal, "   view a", "view|a"},
        {Normal, "view  a b  ", "view|a b  "},
        {Normal, "View a", ""},
        {Normal, "", ""},
        {Normal, "   ", ""},
        {Normal, "nosuch 1 2", ""},
        {Normal, "_snapThumbnail \"f\" 1001", "_snapThumbnail|\"f\" 1001"},
        {Sup, "del", ""},
        {Sup, "open", ""},
        {Sup, "undo", ""},
        {Sup, "paintend", ""},
        {Sup, "view top", "view|top"},
        {Sup, "clip on", "clip|on"},
        {Sup, "setflag 1 2", "setflag|1 2"},
        {Sup, "modelinfo", "modelinfo|"},
        {Sup, "exitsup", "exitsup|"},
        {Paint, "undo", "undo|"},
        {Paint, "paintend", "paintend|"},
        {Paint, "exitsup", ""},
        {Paint, "togglesup", ""},
        {Paint, "del", ""},
    };
    for (const Case& c : cases) {
        if (c.mode == Sup) P->EnterSupMode();
        else if (c.mode == Paint) P->EnterPaintMode();
        else P->LeaveMode();
        ran.clear();
        P->ProcessCmd(c.line);
        // An empty expectation means an empty list; a list holding one empty string would not
        // compare equal to it.
        EXPECT_EQ(ran, c.expect.isEmpty() ? QStringList() : QStringList{c.expect}) << c.line.toStdString();
    }
    P->LeaveMode();
    // An empty set stands for no restriction: the Normal rows ran their words after the same
    // LeaveMode().
    EXPECT_TRUE(P->AllowedCmds().empty());

    // The root's direct signal runs at once, the queued one on the next turn.
    ran.clear();
    emit root.processCmd("view b");
    EXPECT_EQ(ran, QStringList{"view|b"});
    emit root.processQueuedCmd("view c");
    EXPECT_EQ(ran.size(), 1);
    Pump();
    EXPECT_EQ(ran, (QStringList{"view|b", "view|c"}));
}

TEST_F(CmdTest, KeysBecomeCommandsAndAlwaysRepaint)
{
    StartAll();
    RecordAll();
    QSignalSpy repaint(P, &CmdProcessor::signal_UpdateDataRender);
    struct Case {
        bool sup;
        int key, mods;
        QString expect;  // the command run; "" when none
        bool toRender;
    };
    // The modifier can change the command: 0x1000007 runs "delall" with 0x2000000, but "del" with
    // none or with 0x4000000. A shortcut passes the same mode filter as a typed line, so "del" and
    // "open" do nothing in support mode. Just the key without a shortcut, 65, goes on to the
    // renderer.
    const Case cases[] = {
        {false, 0x1000007, 0x2000000, "delall|", false},
        {false, 0x1000007, 0, "del|", false},
        {false, 0x1000007, 0x4000000, "del|", false},
        {false, 79, 0, "open|", false},
        {false, 80, 0, "layout|50", false},
        {false, 69, 0, "togglesup|", false},
        {false, 65, 0x2000000, "", true},
        {true, 69, 0, "togglesup|", false},
        {true, 0x1000007, 0, "", false},
        {true, 79, 0, "", false},
    };
    for (const Case& c : cases) {
        if (c.sup) P->EnterSupMode();
        else P->LeaveMode();
        ran.clear();
        orient->keys.clear();
        // Emptied after the mode switch, so that the count of one below belongs to the key alone.
        // It holds even for keys whose command the mode refuses.
        repaint.clear();
        emit root.keyPressed(c.key, c.mods);
        EXPECT_EQ(ran, c.expect.isEmpty() ? QStringList() : QStringList{c.expect}) << c.key;
        EXPECT_EQ(repaint.count(), 1) << c.key;
        if (c.toRender) {
            ASSERT_EQ(orient->keys.size(), 1u);
            EXPECT_EQ(orient->keys[0], std::make_pair(c.key, c.mods));
        } else {
            EXPECT_TRUE(orient->keys.empty()) << c.key;
        }
    }
}

TEST_F(CmdTest, OnlyAnAcceptedWordWithAHandlerEndsPickOrient)
{
    StartAll();
    RecordAll();
    struct Case {
        bool paint;
        QString line;
        bool stillOn;
    };
    // "del" is a known word, but paint mode refuses it, so picking goes on; "view" is accepted
    // there and ends it.
    const Case cases[] = {
        {false, "nosuch", true}, {false, "", true},   {true, "del", true},
        {true, "view", false},   {false, "del 1", false},
    };
    for (const Case& c : cases) {
        if (c.paint) P->EnterPaintMode();
        else P->LeaveMode();
        // Set again for each row, since an accepted word switches it off.
        orient->pickingOrient = true;
        P->ProcessCmd(c.line);
        EXPECT_EQ(orient->pickingOrient, c.stillOn) << c.line.toStdString();
    }
}

TEST(CmdAxis, AxisWordsAndHandleChoice)
{
    // The spellings are matched exactly, with no case folding or trimming: "all" and "ALL" give 3,
    // while "All" and " x" give -1, the answer for no axis.
    const std::pair<const char*, int> axes[] = {
        {"x", 0},  {"X", 0},  {"y", 1},   {"Y", 1},   {"z", 2},  {"Z", 2},  {"a", 3},    {"A", 3},
        {"all", 3}, {"ALL", 3}, {"All", -1}, {"cx", 4}, {"CX", 4}, {"Cx", -1}, {"cy", 5},  {"CY", 5},
        {"cz", 6}, {"CZ", 6}, {"Cz", -1}, {"n", -1}, {"N", -1}, {"", -1},  {" x", -1}, {"xy", -1},
    };
    for (const auto& a : axes) EXPECT_EQ(CmdProcessor::GetAxis(a.first), a.second) << a.first;
    // "setaxis" must follow something, after a blank or a comma; alone or with a capital it does
    // not count.
    EXPECT_TRUE(CmdProcessor::IsSetAxis("z setaxis"));
    EXPECT_TRUE(CmdProcessor::IsSetAxis("x,setaxis,1"));
    EXPECT_FALSE(CmdProcessor::IsSetAxis("z 10"));
    EXPECT_FALSE(CmdProcessor::IsSetAxis("setaxis"));
    EXPECT_FALSE(CmdProcessor::IsSetAxis("z Setaxis"));
}

TEST(CmdTables, GroupNamesAndModeSets)
{
    const auto& g = CmdProcessor::GroupFlagNames();
    EXPECT_EQ(g.size(), 11u);
    // 2147483647 has all 31 value bits of an int set, so it includes the bits of "entity" (3, the
    // two lowest) and "top" (2048, bit 11).
    EXPECT_EQ(g.at("all"), 2147483647);
    EXPECT_EQ(g.at("entity"), 3);
    EXPECT_EQ(g.at("top"), 2048);
    EXPECT_EQ(CmdProcessor::SupModeCmds().count(""), 1u);
    // This is why the Paint row with "exitsup" in DispatchFollowsTheMode expects nothing.
    EXPECT_EQ(CmdProcessor::PaintModeCmds().count("exitsup"), 0u);
}

TEST_F(CmdTest, BusyDocumentRefusesAllButTheHarmlessWords)
{
    StartAll();
    RecordAll();
    Prompts().clear();
    // A prefix does not decide: "serv_getprinter" passes while "serv_print" is refused, so a new
    // word needs its own entry here.
    const std::pair<QString, bool> words[] = {
        {"cancel", true},        {"exit", true},      {"repaint", true},        {"ui", true},
        {"clearp", true},        {"view", true},      {"clip", true},           {"openfolder", true},
        {"test", true},          {"tove", true},      {"_snapThumbnail", true}, {"serv_getprinter", true},
        {"serv_contnetdev", true}, {"serv_print", false}, {"open", false},      {"del", false},
        {"slice", false},        {"clearfolder", false}, {"fmds", false},      {"support", false},
    };
    {
        // The document stays busy until this object goes at the closing brace; the "del 1" after
        // the block shows that the refusal ends with it.
        CDataDoc::BusyScope busy(doc);
        for (const auto& w : words) {
            ran.clear();
            Prompts().clear();
            P->ProcessCmd(w.first + " 1");
            EXPECT_EQ(ran.size(), w.second ? 1 : 0) << w.first.toStdString();
            if (!w.second) {
                ASSERT_EQ(Prompts().size(), 1u) << w.first.toStdString();
                // A refusal is one prompt of level 1 that begins with the word and a colon.
                EXPECT_EQ(Prompts()[0].second, 1);
                EXPECT_TRUE(Prompts()[0].first.startsWith(w.first + ":")) << Prompts()[0].first.toStdString();
            }
        }
        // Unknown words stay silent even then.
        Prompts().clear();
        P->ProcessCmd("nosuch 1");
        EXPECT_TRUE(Prompts().empty());
    }
    ran.clear();
    P->ProcessCmd("del 1");
    EXPECT_EQ(ran, QStringList{"del|1"});
}

// The document's own lines (a project's sub-models, a relief's handle)
// may come while it is still busy: they wait for it as the program's own
// lines do, and are never refused as a user's line would be.
TEST_F(CmdTest, TheDocumentsOwnLinesWaitForItInsteadOfBeingRefused)
{
    StartAll();
    RecordAll();
    Prompts().clear();
    {
        CDataDoc::BusyScope busy(doc);
        doc->Emit_ProcessCmd("del 1");
        doc->Emit_ProcessCmd("move z setaxis");
        // Delivers queued calls while the document is still busy, so an empty log means that the
        // lines are held back and not just undelivered.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(ran.isEmpty()) << ran.join(" ; ").toStdString();
    }
    // The lines run some time after the release, so the loop turns events until both have come,
    // for 30 seconds at the most.
    QElapsedTimer t;
    t.start();
    while (ran.size() < 2 && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The order of sending is kept through the wait.
    EXPECT_EQ(ran, (QStringList{"del|1", "move|z setaxis"}));
    EXPECT_TRUE(Prompts().empty()) << Prompts().size() << " prompts, the first: "
                                   << (Prompts().empty() ? std::string() : Prompts()[0].first.toStdString());
}

TEST_F(CmdTest, SmallHandlers)
{
    StartAll();
    QSignalSpy repaint(P, &CmdProcessor::signal_UpdateDataRender);
    P->ProcessCmd("repaint");
    EXPECT_EQ(repaint.count(), 1);
    orvtest::Env().uiCmds.clear();
    P->ProcessCmd("ui setmachine 2");
    EXPECT_EQ(orvtest::Env().uiCmds, QStringList{"setmachine 2"});
    Prompts().clear();
    P->ProcessCmd("clearp");
    EXPECT_EQ(CountPrompt("clear", 0), 1);

    // Without a number, or with one that can't be read, the value is 1; a readable number is
    // stored as it is, 0 and -3 included.
    const std::pair<const char*, int> cancels[] = {{"cancel", 1}, {"cancel 5", 5}, {"cancel 0", 0},
                                                   {"cancel abc", 1}, {"cancel -3", -3}};
    for (const auto& c : cancels) {
        // No row expects 42, so a command that left the value alone would fail.
        doc->m_nCancel = 42;
        P->ProcessCmd(c.first);
        EXPECT_EQ(doc->m_nCancel.load(), c.second) << c.first;
    }

    // The standard-input reader stops at once; a second stop finds none.
    P->ProcessCmd("test stop bgt");
    P->ProcessCmd("test stop bgt");
    P->ProcessCmd("test other");
}

TEST_F(CmdTest, ExitEndsTheEventLoopWithZero)
{
    StartAll();
    // The command must run inside the loop, as a quit asked for before exec() has no effect; the
    // zero timer fires once the loop turns.
    QTimer::singleShot(0, [this] { P->ProcessCmd("exit"); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
