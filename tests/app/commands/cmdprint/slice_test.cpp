// The slicing words on the real document and the renderer without a
// window: which models are built with which version, the wait dialog, the
// chained print request, and commands that arrive during a build.
#include <QRegularExpression>

#include "util/TLanguage.h"
#include "busyworker.h"
#include "printfixture.h"
#include "stderrlog.h"

namespace {

class SliceTest : public PrintTest {
protected:
    int CountPrefix(const QString& prefix) const
    {
        int n = 0;
        for (const QString& c : cmds) n += c.startsWith(prefix);
        return n;
    }
};

TEST_F(SliceTest, SliceWithoutMasterOnlyMakesTheTaskFolder)
{
    StartAll();
    PlacedCube();
    R->UnSelectAllEntity();
    ASSERT_TRUE(QDir(taskDir).removeRecursively());
    Prompts().clear();
    P->ProcessCmd("slice");
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-7201), 3), 1);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(P->m_nBuildWorkers, 0);
    EXPECT_TRUE(QFileInfo(taskDir).isDir());
}

TEST_F(SliceTest, SliceWritesThePrintFileOfTheSelectedCube)
{
    StartAll();
    General().SetItemIntValue("Output GCode", 0);
    const int id = PlacedCube();
    R->SelectEntities(true, {id});
    P->m_nBuildPauseMs = 2000;
    P->ProcessCmd("slice");
    // The handler returns at once, the worker builds.
    EXPECT_EQ(P->m_nBuildWorkers, 1);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].ms, 300000);
    EXPECT_FALSE(waits[0].idle);
    EXPECT_TRUE(waits[0].progress);
    EXPECT_EQ(waits[0].prompt, "Slicing model");
    EXPECT_EQ(waits[0].stop, "cancel");
    WaitBuild();
    EXPECT_TRUE(QFileInfo(taskDir + "/cube.tsk").isFile());
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_LT(waits[1].ms, 0);
    ASSERT_FALSE(doc->m_ProcessedList.empty());
    EXPECT_EQ(doc->m_ProcessedList.back().first, id);
    EXPECT_EQ(CountPrefix("tove_print"), 0);
}

TEST_F(SliceTest, PreviewPicksVersionAndEntity)
{
    StartAll();
    const int a = PlacedCube("a.stl");
    const int b = PlacedCube("b.stl", 8);
    const int c = PlacedCube("c.stl", 6);
    R->SelectEntities(true, {a});
    P->m_nBuildPauseMs = 300;
    struct Case {
        QString args;
        QString name;
        AlgorithmVer ver;
    };
    const Case cases[] = {
        {"20", "a.layer", ALGVER_3},
        {QString("10 %1").arg(b), "b.layer", ALGVER_1},  // not selected
        {QString("15 x %1").arg(c), "c.layer", ALGVER_2},  // "x" dropped: c is the entity
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.toStdString());
        const size_t before = doc->m_LayerModels.size();
        UiCmds().clear();
        P->ProcessCmd("preview " + k.args);
        // The model list is asked to refresh before the build has ended.
        EXPECT_TRUE(UiCmds().contains("modeltree update"));
        EXPECT_EQ(P->m_nBuildWorkers, 1);
        WaitBuild();
        ASSERT_EQ(doc->m_LayerModels.size(), before + 1);
        const CDataDoc::LayerNode& node = doc->m_LayerModels.back();
        EXPECT_EQ(node.second.name, k.name);
        EXPECT_EQ(node.second.type, CDataDoc::PathLayersEntity);
        EXPECT_EQ(node.second.dpu.m_AlgVer, k.ver);
    }
    EXPECT_EQ(CountPrefix("tove_print"), 0);
}

TEST_F(SliceTest, ServPrintArguments)
{
    StartAll();
    General().SetItemIntValue("Output GCode", 0);
    const int t1 = PrintTask("t1");
    const int t2 = PrintTask("t2");
    R->UnSelectAllEntity();
    R->SelectEntities(true, {t1, t2});
    doc->m_ProcessedList = {{7, 7}};
    cmds.clear();

    P->ProcessCmd("serv_print");
    EXPECT_TRUE(cmds.isEmpty());
    EXPECT_EQ(doc->m_ProcessedList, (std::list<std::pair<int, int>>{{7, 7}}));

    P->ProcessCmd("serv_print abc");
    EXPECT_EQ(doc->m_ProcessedList, (std::list<std::pair<int, int>>{{t1, t1}, {t2, t2}}));
    EXPECT_EQ(cmds, QStringList({"tove_print 1"}));
    P->ProcessCmd("serv_print 3 4");
    EXPECT_EQ(cmds, QStringList({"tove_print 1", "tove_print 3"}));
    EXPECT_TRUE(waits.empty());

    // A master mesh selected too: a saving build, then one job of both.
    const int m = PlacedCube("m.stl");
    pc->setUIModel(1);
    pc->setShow3D(1);
    pc->setShow2D(1);
    R->SelectEntities(true, {t1, m});
    cmds.clear();
    // What the window's thread takes in, in order: the pictures the saves
    // asked for, and the job.
    QStringList taken;
    QObject::connect(
        R, &CRenderBase::signal_ThumbnailDone, R, [&](QString path) { taken << "picture " + path; },
        Qt::DirectConnection);
    P->SetCmdHandler("tove_print", [&](const QString& args) { taken << "tove_print " + args; });
    P->ProcessCmd("serv_print 2");
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].prompt, "Slicing model");
    WaitBuild();
    ASSERT_EQ(doc->m_ProcessedList.size(), 2u);
    EXPECT_EQ(doc->m_ProcessedList.front(), std::make_pair(t1, t1));
    EXPECT_EQ(doc->m_ProcessedList.back().first, m);
    EXPECT_EQ(doc->GetEntityType(doc->m_ProcessedList.back().second), CDataDoc::TaskLayersEntity);
    EXPECT_TRUE(QFileInfo(taskDir + "/m.tsk").isFile());
    EXPECT_EQ(CountCmds("tove_print 2"), 1);
    EXPECT_EQ(CountPrefix("tove_print"), 1);
    // The picture of the task folder's file was asked for (a task file
    // takes none) before the job ran.
    EXPECT_TRUE(PumpUntil([&] { return taken.size() >= 2; }));
    EXPECT_EQ(taken, QStringList({"picture " + taskDir + "/m.tsk", "tove_print 2"}));
}

TEST_F(SliceTest, CommandsDuringABuild)
{
    StartAll();
    const int a = PlacedCube("a.stl", 30);
    const int b = PlacedCube("b.stl", 30);
    R->SelectEntities(true, {a, b});
    const size_t meshes = doc->m_Meshes.size();
    Prompts().clear();
    cmds.clear();
    P->ProcessCmd("serv_print 2");
    ASSERT_EQ(P->m_nBuildWorkers, 1);
    bool cancelled = false;
    WaitBuild([&] {
        if (cancelled || doc->m_dProgress <= 0) return;
        P->ProcessCmd("del");
        P->ProcessCmd("slice");
        P->ProcessCmd("preview");
        P->ProcessCmd("cancel");
        cancelled = true;
    });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-9), 3), 1);
    EXPECT_EQ(CountPrompt("del: the document is busy", 1), 1);
    EXPECT_EQ(CountPrompt("slice: the document is busy", 1), 1);
    EXPECT_EQ(CountPrompt("preview: the document is busy", 1), 1);
    EXPECT_EQ(doc->m_Meshes.size(), meshes);
    EXPECT_EQ(CountPrefix("tove_print"), 0);
    // One wait opened and closed: no second worker.
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_LT(waits[1].ms, 0);
    EXPECT_FALSE(doc->IsBusy());
}

// A program driving the window through its command file reads the window's
// log (standard error): every refused command is one line there, whether it
// was refused for a busy document or for its argument.
TEST_F(SliceTest, RefusedCommandsAreLinesOfTheLog)
{
    StartAll();
    const QString conf = folders.path() + "/idle.conf";
    orvtest::StderrLog log(folders.path() + "/stderr.txt");
    ASSERT_TRUE(log.ok());
    {
        BusyWorker worker(doc);
        P->ProcessCmd("slice");
        P->ProcessCmd("save config " + conf);
    }
    P->ProcessCmd("open nosuchkind /x.stl");
    P->ProcessCmd("save config " + conf);
    log.Restore();

    EXPECT_EQ(log.Lines({"Command refused: "}), QStringList({"Command refused: slice: the document is busy",
                                                             "Command refused: save: the document is busy",
                                                             "Command refused: open: unknown file kind"}));
    // Once idle the same command goes through, and nothing more is refused.
    EXPECT_TRUE(QFileInfo(conf).isFile());
}

TEST_F(SliceTest, ACancelAsTheBuildStartsStopsIt)
{
    StartAll();
    General().SetItemIntValue("Output GCode", 0);
    const int id = PlacedCube();
    R->SelectEntities(true, {id});
    // The Stop button's word comes the moment the wait shows, before the
    // worker has started.
    bool sent = false;
    QObject::connect(
        hub, &CUIBinder::signal_Wait, P,
        [&](int ms, bool, bool, QString, QString stop) {
            if (ms <= 0 || stop != "cancel" || sent) return;
            sent = true;
            P->ProcessCmd("cancel");
        },
        Qt::DirectConnection);
    Prompts().clear();
    P->ProcessCmd("slice");
    WaitBuild();
    ASSERT_TRUE(sent);
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-9), 3), 1);
    EXPECT_FALSE(QFileInfo::exists(taskDir + "/cube.tsk"));
    EXPECT_TRUE(doc->m_ProcessedList.empty());
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_LT(waits[1].ms, 0);

    // The cancel belonged to that build: the next one runs through.
    P->ProcessCmd("slice");
    WaitBuild();
    EXPECT_TRUE(QFileInfo(taskDir + "/cube.tsk").isFile());
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-9), 3), 1);
}

TEST_F(SliceTest, QuittingWaitsForAWorkerOnlySoLong)
{
    StartAll();
    BusyWorker worker(doc);
    EXPECT_FALSE(hub->StopWorkers(300));
    // It was asked to stop.
    EXPECT_EQ(doc->m_nCancel.load(), 1);
    worker.Release();
    EXPECT_TRUE(hub->StopWorkers(300));
}

}  // namespace
