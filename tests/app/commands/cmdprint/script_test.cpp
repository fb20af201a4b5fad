// Lines of a command file on the real document and the renderer without a
// window: each line acts on what the lines before it did, however slow the
// view is to take in what the document hands it and however long a build
// runs; and a line that does nothing or brings a message box leaves a line
// in the program's log.
#include <QThread>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>

#include "commands/CmdRunner.h"
#include "util/TLanguage.h"
#include "busyworker.h"
#include "printfixture.h"
#include "stderrlog.h"

namespace {

// Holds up every queued call the view takes, as a view drawing on a thread
// of its own does when that thread is busy with a frame.
class SlowView : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MetaCall) QThread::msleep(150);
        return false;
    }
};

// Takes no call at all, as a view whose thread sleeps and never turns its
// queue.
class DeafView : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::MetaCall; }
};

const QStringList kLogKinds = {"Command refused: ", "Message box: ", "Line given up: "};

// The lines of those kinds, one per line, for a readable comparison.
std::string LogText(const orvtest::StderrLog& log)
{
    return log.Lines(kLogKinds).join('\n').toStdString();
}
std::string Text(const QStringList& lines)
{
    return lines.join('\n').toStdString();
}

class ScriptTest : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        commands = folders.path() + "/commands.txt";
        // The program reads it once the document has started.
        qputenv("ORV3_COMMAND_FILE", commands.toLocal8Bit());
    }
    void TearDown() override
    {
        if (viewThread.isRunning()) {
            // The view goes back to this thread before the hub ends it.
            QThread* home = QThread::currentThread();
            QMetaObject::invokeMethod(
                R,
                [this, home] {
                    R->removeEventFilter(slow.get());
                    R->moveToThread(home);
                },
                Qt::BlockingQueuedConnection);
            viewThread.quit();
            viewThread.wait();
        }
        qunsetenv("ORV3_COMMAND_FILE");
        PrintTest::TearDown();
    }

    // The view takes what it is handed on a slow thread of its own.
    void SlowTheView()
    {
        viewThread.start();
        slow = std::make_unique<SlowView>();
        slow->moveToThread(&viewThread);
        R->moveToThread(&viewThread);
        R->installEventFilter(slow.get());
    }

    // Hands the program the lines as its command file, the last of them
    // one that writes a file (a configuration), and waits until that file
    // is written (a minute at most): every line before it has had its
    // effect then. Whether it was written.
    bool RunLines(const QStringList& lines)
    {
        const QString done = folders.path() + QString("/done%1.conf").arg(++files);
        const QByteArray text = (lines.join('\n') + "\nsave config " + done + "\n").toUtf8();
        QFile f(commands + ".part");
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return false;
        f.close();
        if (!QFile::rename(commands + ".part", commands)) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!QFileInfo::exists(done) && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(1000);
        }
        WaitBuild();
        return QFileInfo::exists(done);
    }

    // A 20 mm cube standing on the middle of the platform.
    QString CubeOnPlatform()
    {
        CMesh m;
        m.InitStorage(12);
        orvtest::AddBox(m, orvtest::P3(90, 90, 0), orvtest::P3(20, 20, 20));
        const QString path = folders.path() + "/cube.stl";
        EXPECT_EQ(m.SaveSTL(path.toStdString()), 0);
        return path;
    }

    QString commands;
    int files = 0;
    QThread viewThread;
    std::unique_ptr<SlowView> slow;
};

// The view takes the opened model in on the window's thread, or late, on a
// slow thread of its own.
class OpenThenSlice : public ScriptTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OpenThenSlice, InOneCommandFileSliceTheOpenedModel)
{
#if defined(__SANITIZE_THREAD__)
    // The view's thread reads the models the document hands it through
    // Qt's event queue, whose lock the thread sanitizer cannot see.
    if (GetParam()) GTEST_SKIP() << "a view on a thread of its own under ThreadSanitizer";
#endif
    StartAll();
    General().SetItemIntValue("Output GCode", 0);
    if (GetParam()) SlowTheView();
    const QString cube = CubeOnPlatform();
    Prompts().clear();
    orvtest::StderrLog log(folders.path() + "/stderr.txt");
    EXPECT_TRUE(RunLines({"open entity " + cube, "slice"}));
    log.Restore();
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-7201)), 0);
    EXPECT_TRUE(QFileInfo(taskDir + "/cube.tsk").isFile());
    ASSERT_EQ(doc->m_ProcessedList.size(), 1u);
    const CDataDoc::EntityProperty* source = doc->GetEntityProperty(doc->m_ProcessedList.back().first);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->path, cube);
    EXPECT_EQ(LogText(log), "");
}

INSTANTIATE_TEST_SUITE_P(View, OpenThenSlice, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Slow" : "OnTheWindowThread"; });

// The line after "slice" waits for the build and saves the print task the
// build made (the view has selected it by then).
TEST_F(ScriptTest, ALineAfterASliceActsOnItsPrintTask)
{
    StartAll();
    General().SetItemIntValue("Output GCode", 0);
    const int id = PlacedCube("cube.stl", 20);
    R->SelectEntities(true, {id});
    const QString out = folders.path() + "/out.tsk";
    orvtest::StderrLog log(folders.path() + "/stderr.txt");
    EXPECT_TRUE(RunLines({"slice", "save task " + out}));
    log.Restore();
    EXPECT_TRUE(QFileInfo(taskDir + "/cube.tsk").isFile());
    EXPECT_TRUE(QFileInfo(out).isFile());
    // The save reports itself in a message box, named after its line.
    EXPECT_EQ(LogText(log), Text({"Message box: save: Save " + out + " successed!"}));
}

// While a worker holds the document a line waits for it, and a word meant
// for that time goes ahead of the lines behind it.
TEST_F(ScriptTest, ALineWaitsForTheBusyDocumentAndCancelGoesAhead)
{
    StartAll();
    const QString conf = folders.path() + "/busy.conf";
    orvtest::StderrLog log(folders.path() + "/stderr.txt");
    {
        BusyWorker worker(doc);
        QFile f(commands);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("cancel 7\nsave config " + conf + "\ncancel 5\n").toUtf8());
        f.close();
        EXPECT_TRUE(PumpUntil([&] { return doc->m_nCancel.load() == 7 && !QFileInfo::exists(commands); }));
        Pump();
        EXPECT_FALSE(QFileInfo::exists(conf));
        // The last "cancel" waits behind the save.
        EXPECT_EQ(doc->m_nCancel.load(), 7);
    }
    EXPECT_TRUE(PumpUntil([&] { return QFileInfo::exists(conf) && doc->m_nCancel.load() == 5; }));
    log.Restore();
    EXPECT_EQ(LogText(log), "");
}

// The view selects what the document hands it through a command line of
// its own; a build hands the view its print task while it still holds the
// document, and that line waits for the build instead of being refused.
TEST_F(ScriptTest, TheViewsOwnSelectionWaitsForTheBuildThatHoldsTheDocument)
{
    StartAll();
    const int a = PlacedCube("a.stl");
    const int b = PlacedCube("b.stl");
    R->SelectEntities(true, {a});
    Pump();
    const auto selected = [&] { return R->GetSelectedIDs(INT_MAX, true); };
    orvtest::StderrLog log(folders.path() + "/stderr.txt");
    Prompts().clear();
    {
        BusyWorker worker(doc);
        hub->Cmd(QString("sel reset %1").arg(b));
        // A word meant for a busy document is not held behind it.
        hub->Cmd("cancel 3");
        Pump();
        EXPECT_EQ(selected(), std::vector<int>{a});
        EXPECT_EQ(doc->m_nCancel.load(), 3);
    }
    EXPECT_TRUE(PumpUntil([&] { return selected() == std::vector<int>{b}; }));
    log.Restore();
    EXPECT_EQ(LogText(log), "");
    EXPECT_EQ(CountPrompt("sel: the document is busy", 1), 0);
}

// A line of the program's own held while a build holds the document runs
// before the lines that came after it, also one that comes the moment the
// build ends (before the program has heard of that end): the user's line
// from the window and a line of the command file alike.
TEST_F(ScriptTest, TheProgramsHeldLineIsNotOvertakenByALineThatCameAfterIt)
{
    StartAll();
    const int a = PlacedCube("a.stl");
    const int b = PlacedCube("b.stl");
    const auto selected = [&] { return R->GetSelectedIDs(INT_MAX, true); };
    const struct {
        const char* source;
        std::function<void(const QString&)> send;
    } cases[] = {
        {"the window", [&](const QString& line) { P->ProcessCmd(line); }},
        {"the command file", [&](const QString& line) { P->ProcessScriptCmd(line); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        R->SelectEntities(true, {b});
        Pump();
        // Written by a line of the program's own queued behind the held one:
        // once it is there, every line before it has run.
        const QString mark = folders.path() + "/mark_" + QString(c.source).replace(' ', '_') + ".conf";
        {
            BusyWorker worker(doc);
            hub->Cmd(QString("sel reset %1").arg(b));
            hub->Cmd("save config " + mark);
            Pump();
            EXPECT_FALSE(QFileInfo::exists(mark));
            worker.Release();
            c.send(QString("sel reset %1").arg(a));
        }
        EXPECT_TRUE(PumpUntil([&] { return QFileInfo::exists(mark); }));
        Pump();
        EXPECT_EQ(selected(), std::vector<int>{a});
    }
}

// A script reads the log to tell what its lines did: a word the program
// does not know, a line without a word (empty or blanks only), a word the
// mode does not accept and a message box are lines there; a box that no
// line of the script brought is not.
TEST_F(ScriptTest, LinesThatDoNothingOrBringABoxAreLinesOfTheLog)
{
    StartAll();
    orvtest::StderrLog log(folders.path() + "/stderr.txt");
    P->ProcessCmd("slice");
    EXPECT_TRUE(RunLines({"frobnicate now", "", "   ", "slice"}));
    P->EnterSupMode();
    EXPECT_TRUE(RunLines({"del", "  ", "exitsup"}));
    P->ProcessCmd("slice");
    log.Restore();
    const QString noModel = LangTrans::Instance()->Trans_Code(-7201);
    EXPECT_EQ(CountPrompt(noModel, 3), 3);
    const QString noWord = "Command refused: : the line holds no command word";
    EXPECT_EQ(LogText(log), Text({"Command refused: frobnicate: unknown command word", noWord, noWord,
                                  "Message box: slice: " + noModel,
                                  "Command refused: del: not accepted while the support editor is open", noWord}));
}

}  // namespace

// A picture that never comes (a view that stopped drawing) does not hold the
// command file for ever: the wait ends with a log line naming the line that
// gave it up, and the next line runs.
TEST_F(ScriptTest, APictureThatNeverComesIsGivenUpWithALineNamingItsLine)
{
    StartAll();
    CmdRunner* runner = P->findChild<CmdRunner*>();
    ASSERT_NE(runner, nullptr);
    runner->SetViewWait(300);
    const QString picture = folders.path() + "/never.gcode";
    P->SetCmdHandler("probe", [&](const QString&) { runner->PictureAsked(picture); });
    orvtest::StderrLog log(folders.path() + "/stderr.txt");
    EXPECT_TRUE(RunLines({"probe " + picture}));
    log.Restore();
    EXPECT_EQ(LogText(log), Text({"Line given up: probe " + picture + ": the view drew no picture within 0.3 s."}));
}

// A view that takes no calls (its thread asleep) does not hold the command
// file for ever either: each line waiting for the view to take in its work
// is given up with a log line naming it, and the next line runs.
TEST_F(ScriptTest, AViewThatTakesNoCallsIsGivenUpWithALineNamingItsLine)
{
    StartAll();
    CmdRunner* runner = P->findChild<CmdRunner*>();
    ASSERT_NE(runner, nullptr);
    runner->SetViewWait(300);
    int probes = 0;
    P->SetCmdHandler("probe", [&](const QString&) { ++probes; });
    DeafView deaf;
    R->installEventFilter(&deaf);
    orvtest::StderrLog log(folders.path() + "/stderr.txt");
    EXPECT_TRUE(RunLines({"probe", "probe"}));
    // The last line ran; its wait is given up in turn.
    EXPECT_TRUE(PumpUntil([&] { return log.Lines(kLogKinds).size() >= 3; }));
    log.Restore();
    R->removeEventFilter(&deaf);
    EXPECT_EQ(probes, 2);
    const QString why = ": the view did not take in the line's work within 0.3 s.";
    EXPECT_EQ(LogText(log), Text({"Line given up: probe" + why, "Line given up: probe" + why,
                                  "Line given up: save config " + folders.path() + "/done1.conf" + why}));
}
