// The print job: folders, files and the message at the stand-in
// application, which goes out only after the job's thumbnails were handled.
// The renderer's thumbnail service is stood in for by one that puts a block
// into G-code files and reports the request done, as the renderer does.
#include <QRegularExpression>

#include "util/TLanguage.h"
#include "printeraccess.h"
#include "printfixture.h"

namespace {

const QByteArray kBlock = "; thumbnail begin 1x1 4\n; AAAA\n; thumbnail end\n";

class JobTest : public PrintTest {
protected:
    // complete: whether the stand-in reports each request done.
    void FakeThumbnails(bool complete)
    {
        standIn->thumbnails = [this, complete](const QString& path, int) {
            thumbs << path;
            if (!complete) return;
            if (path.endsWith(".gcode")) orvtest::WriteBytes(path, kBlock + orvtest::ReadBytes(path));
            emit standIn->signal_ThumbnailDone(path, 0, QString());
        };
    }
    QStringList JobFolders() const
    {
        return QDir(taskDir).entryList({"Job_*"}, QDir::Dirs, QDir::Name);
    }
    QStringList Jobs() const { return peer->bodies.filter(QRegularExpression("^serv_print ")); }
    void Export(const std::list<std::pair<int, int>>& list, const QString& line)
    {
        doc->m_ProcessedList = list;
        const int before = Jobs().size();
        P->ProcessCmd(line);
        ASSERT_TRUE(PumpUntil([&] { return Jobs().size() > before; })) << line.toStdString();
    }

    std::unique_ptr<TovePeer> peer;
    QStringList thumbs;
};

TEST_F(JobTest, TwoPrintTasksMakeOneJobWithThumbnails)
{
    StartAll();
    General().SetItemIntValue("Output GCode", 1);
    peer = StartPeer();
    ListPrinters(*peer, R"([{"sn":"ABC123","name":"One","bLink":0}])");
    pc->setCurPrinter("ABC123");
    const int t1 = PrintTask("a");
    const int t2 = PrintTask("b");
    FakeThumbnails(true);
    // Every file the message names must already hold its picture.
    bool allHadThumbs = true;
    peer->onBody = [&](const QString& body) {
        if (!body.startsWith("serv_print ")) return;
        const QStringList files = body.mid(11).split(";;");
        for (int i = 0; i + 1 < files.size(); ++i)
            allHadThumbs = allHadThumbs && orvtest::ReadBytes(files[i]).startsWith(kBlock);
    };
    R->UnSelectAllEntity();
    R->SelectEntities(true, {t1, t2});
    P->ProcessCmd("serv_print 3");
    ASSERT_TRUE(PumpUntil([&] { return !Jobs().isEmpty(); }));

    const QStringList jobs = JobFolders();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(QRegularExpression("^Job_\\d{6}_\\d{6}$").match(jobs[0]).hasMatch()) << jobs[0].toStdString();
    const QString job = taskDir + "/" + jobs[0];
    const QString f1 = job + "/Task_1/a.gcode", f2 = job + "/Task_2/b.gcode";
    EXPECT_EQ(Jobs(), QStringList({"serv_print " + f1 + ";;" + f2 + ";; 3 ABC123"}));
    EXPECT_TRUE(allHadThumbs);
    EXPECT_TRUE(thumbs.contains(f1));
    EXPECT_TRUE(thumbs.contains(f2));
    EXPECT_EQ(P->Printer()->PendingJobs(), 0);
}

TEST_F(JobTest, EdgesOfTheExport)
{
    StartAll();
    General().SetItemIntValue("Output GCode", 0);
    peer = StartPeer();
    const int t1 = PrintTask("a");
    const int t2 = PrintTask("b");
    FakeThumbnails(true);
    P->ProcessCmd("serv_getprinter");  // connects
    ASSERT_TRUE(PumpUntil([&] { return peer->client != nullptr; }));

    // Nothing recorded: no folder, no message.
    doc->m_ProcessedList.clear();
    P->ProcessCmd("tove_print 2");
    for (int i = 0; i < 10; ++i) Pump();
    EXPECT_TRUE(JobFolders().isEmpty());
    EXPECT_TRUE(Jobs().isEmpty());

    // A deleted entity is skipped: the task lands in Task_1; copies "1".
    Export({{4242, 4242}, {t2, t2}}, "tove_print");
    ASSERT_EQ(JobFolders().size(), 1);
    QString job = taskDir + "/" + JobFolders().last();
    EXPECT_EQ(Jobs().last(), "serv_print " + job + "/Task_1/b.tsk;; 1 ");
    EXPECT_TRUE(QFileInfo(job + "/Task_1/b.tsk").isFile());
    EXPECT_FALSE(QFileInfo::exists(job + "/Task_2"));

    // Copies passed on as given.
    Export({{t1, t1}}, "tove_print x");
    EXPECT_TRUE(Jobs().last().endsWith("/Task_1/a.tsk;; x ")) << Jobs().last().toStdString();

    // Two jobs in quick succession never share a folder.
    const QStringList before = JobFolders();
    Export({{t1, t1}}, "tove_print 1");
    Export({{t1, t1}}, "tove_print 1");
    QStringList made = JobFolders();
    for (const QString& f : before) made.removeAll(f);
    ASSERT_EQ(made.size(), 2);
    // One second: the later one carries a counter after the folder name.
    if (made[0].left(17) == made[1].left(17))
        EXPECT_TRUE(QRegularExpression("^Job_\\d{6}_\\d{6}_\\d+$").match(made[1]).hasMatch())
            << made[1].toStdString();

    // A save that fails is left out and its folder number reused.
    CDataDoc::EntityProperty* p1 = doc->GetEntityProperty(t1);
    ASSERT_NE(p1, nullptr);
    p1->path = folders.path() + "/nowhere/";
    Prompts().clear();
    Export({{t1, t1}, {t2, t2}}, "tove_print 1");
    job = Jobs().last().mid(11, Jobs().last().indexOf("/Task_1/") - 11);
    EXPECT_EQ(Jobs().last(), "serv_print " + job + "/Task_1/b.tsk;; 1 ");
    EXPECT_FALSE(QFileInfo::exists(job + "/Task_2"));
}

TEST_F(JobTest, HiddenWindowJobStillGoesOut)
{
    StartAll();
    General().SetItemIntValue("Output GCode", 1);
    peer = StartPeer();
    const int t1 = PrintTask("a");
    P->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(PumpUntil([&] { return peer->client != nullptr; }));
    // No thumbnail request ever ends: the job waits, then goes out.
    FakeThumbnails(false);
    PrinterClientTestAccess::ThumbWaitMs(*P->Printer()) = 400;
    doc->m_ProcessedList = {{t1, t1}};
    P->ProcessCmd("tove_print 1");
    Pump();
    EXPECT_TRUE(Jobs().isEmpty());
    EXPECT_EQ(P->Printer()->PendingJobs(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !Jobs().isEmpty(); }));
    EXPECT_EQ(P->Printer()->PendingJobs(), 0);
    EXPECT_EQ(thumbs.size(), 1);

    // Frames keep a job waiting only up to the cap.
    PrinterClientTestAccess::ThumbCapMs(*P->Printer()) = 0;
    P->ProcessCmd("tove_print 1");
    ASSERT_TRUE(PumpUntil([&] {
        P->Printer()->FrameDrawn();
        return Jobs().size() == 2;
    }));

    // Without the application the folders stay and -8000 is shown.
    peer.reset();
    PumpUntil([&] { return !P->Printer()->IsToveLaunched(); });
    Prompts().clear();
    PrinterClientTestAccess::ThumbWaitMs(*P->Printer()) = 50;
    P->ProcessCmd("tove_print 1");
    ASSERT_TRUE(PumpUntil([&] { return P->Printer()->PendingJobs() == 0; }));
    EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-8000), 3), 1);
    EXPECT_EQ(JobFolders().size(), 3);
}

}  // namespace
