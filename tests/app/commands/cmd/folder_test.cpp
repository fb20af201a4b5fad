// Named folders: emptying and showing them, revealing a file, and the user
// material files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "cmdfixture.h"
#include "fifoguard.h"
#include "util/TaskFolder.h"
#include "util/cfutility.h"

namespace {

using orvtest::ReadBytes;
using orvtest::WriteBytes;

class FolderTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        StartAll();
        base = folders.path() + "/dirs";
        // Every key points into the test's own folder.
        for (const char* k : {"Home", "Exe", "ExeData", "Temp", "Temp_Task", "Tove"}) {
            const QString d = base + "/" + k;
            QDir().mkpath(d);
            pc->m_Dirs[k] = d;
        }
        pc->m_UserDirs["Tove"] = base + "/Temp_Task";
        pc->m_UserDirs["Model"] = base + "/Exe";  // a user key on a program path
        pc->m_UserDirs["Config"] = base + "/Temp_Task";
        Fill(base + "/Temp_Task");
        Fill(base + "/Home");
        Fill(base + "/Exe");
        Prompts().clear();
    }
    void Fill(const QString& d)
    {
        ASSERT_TRUE(WriteBytes(d + "/a.tsk", "a"));
        ASSERT_TRUE(WriteBytes(d + "/Job_1/Task_1/b.gcode", "b"));
        ASSERT_TRUE(WriteBytes(d + "/.keep", "k"));
        ASSERT_TRUE(WriteBytes(d + "/.hidden/c", "c"));
    }
    QStringList Entries(const QString& d)
    {
        return QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString base;
};

TEST_F(FolderTest, ClearFolderEmptiesOnlyAnAllowedFolder)
{
    const QStringList full = {".hidden", ".keep", "Job_1", "a.tsk"};
    const char* refused[] = {"s Home",     "s Exe",      "s ExeData", "u Tove", "u Model", "x Temp_Task",
                             "s ../..",    "s",          "",          "s nosuch", "S Temp_Task", "s temp_task"};
    for (const char* a : refused) {
        P->ProcessCmd(QString("clearfolder ") + a);
        EXPECT_EQ(Entries(base + "/Temp_Task"), full) << a;
        EXPECT_EQ(Entries(base + "/Home"), full) << a;
        EXPECT_EQ(Entries(base + "/Exe"), full) << a;
    }
    for (const auto& p : Prompts()) EXPECT_EQ(p.second, 1) << p.first.toStdString();

    P->ProcessCmd("clearfolder s Temp_Task");
    EXPECT_EQ(Entries(base + "/Temp_Task"), (QStringList{".hidden", ".keep"}));
    EXPECT_TRUE(QFile::exists(base + "/Temp_Task/.hidden/c"));
    EXPECT_EQ(Entries(base + "/Home"), full);

    // A user key on a cleared folder works the same way; a missing folder
    // counts as emptied; an empty path is reported.
    Fill(base + "/Temp_Task");
    P->ProcessCmd("clearfolder u   Config");
    EXPECT_EQ(Entries(base + "/Temp_Task"), (QStringList{".hidden", ".keep"}));
    pc->m_Dirs["Temp"] = base + "/gone";
    Prompts().clear();
    P->ProcessCmd("clearfolder s Temp");
    EXPECT_TRUE(Prompts().empty());
    pc->m_Dirs["Temp"] = "";
    P->ProcessCmd("clearfolder s Temp");
    EXPECT_EQ(CountPrompt("Can't remove folder : ", 3), 1);
}

// A task folder that is a link leads to a folder of the user's: "Clear"
// removes nothing there and says why.
TEST_F(FolderTest, ClearFolderRemovesNothingThroughALink)
{
    const QString users = base + "/my prints";
    ASSERT_TRUE(WriteBytes(users + "/a.gcode", "G1 X1"));
    ASSERT_TRUE(WriteBytes(users + "/notes.txt", "notes"));
    ASSERT_TRUE(WriteBytes(users + "/sub/deep.txt", "deep"));
    const QString task = base + "/linked";
    ASSERT_TRUE(QFile::link(users, task));
    pc->m_Dirs["Temp_Task"] = task;

    P->ProcessCmd("clearfolder s Temp_Task");
    EXPECT_EQ(Entries(users), (QStringList{"a.gcode", "notes.txt", "sub"}));
    EXPECT_EQ(ReadBytes(users + "/a.gcode"), "G1 X1");
    EXPECT_EQ(ReadBytes(users + "/sub/deep.txt"), "deep");
    EXPECT_TRUE(QFileInfo(task).isSymLink());
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(Prompts()[0], std::make_pair("Can't remove folder : " + task + " : It is a link to " + users +
                                               "; nothing is removed through a link.",
                                           3));
}

// "Clear" empties the record of what the program wrote with the files: a
// file of the user's put there later under a name a build used stays at
// the next start. The program's work folder for AMF archives is made again.
TEST_F(FolderTest, ClearFolderForgetsWhatTheProgramWrote)
{
    const QString task = base + "/Temp_Task";
    ASSERT_TRUE(WriteBytes(task + "/bunny.tsk", "the program's"));
    CTaskFolderLock::NoteWritten(task + "/bunny.tsk");
    pc->m_Dirs["AMF"] = task + "/AMF";
    ASSERT_TRUE(WriteBytes(task + "/AMF/part.amf", "unpacked"));
    P->ProcessCmd("clearfolder s Temp_Task");
    EXPECT_FALSE(QFileInfo::exists(task + "/bunny.tsk"));
    // The work folder of AMF archives is there again, empty.
    EXPECT_TRUE(QFileInfo(task + "/AMF").isDir());
    EXPECT_TRUE(Entries(task + "/AMF").isEmpty());
    ASSERT_TRUE(WriteBytes(task + "/bunny.tsk", "the user's own bunny"));
    CTaskFolderLock next;
    EXPECT_EQ(next.Join(task), 0);
    EXPECT_EQ(ReadBytes(task + "/bunny.tsk"), "the user's own bunny");
}

TEST_F(FolderTest, OpenFolderHandsTheShellExactPaths)
{
    P->ProcessCmd("openfolder s Temp_Task");
    P->ProcessCmd("openfolder u Config");
    const QString odd = base + "/we\"ird\\ \"name\".stl";
    P->ProcessCmd("openfolder f " + odd);
    P->ProcessCmd("openfolder f    /x y/z.stl ");
    for (const char* a : {"", "s Home", "s ExeData", "u Tove", "u Model", "u", "x Temp", "f"})
        P->ProcessCmd(QString("openfolder ") + a);
    ASSERT_EQ(shellCalls->size(), 4u);
    EXPECT_EQ((*shellCalls)[0].what, "open");
    EXPECT_EQ((*shellCalls)[0].path, base + "/Temp_Task");
    EXPECT_EQ((*shellCalls)[1].path, base + "/Temp_Task");
    EXPECT_EQ((*shellCalls)[2].what, "reveal");
    EXPECT_EQ((*shellCalls)[2].path, odd);
    EXPECT_EQ((*shellCalls)[3].path, "/x y/z.stl ");
    for (const auto& p : Prompts()) EXPECT_EQ(p.second, 1) << p.first.toStdString();

    // A deleted folder is reported with its path and not shown.
    ASSERT_TRUE(QDir(base + "/Temp").removeRecursively());
    Prompts().clear();
    P->ProcessCmd("openfolder s Temp");
    EXPECT_EQ(shellCalls->size(), 4u);
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(Prompts()[0].second, 3);
    EXPECT_TRUE(Prompts()[0].first.startsWith("[ -207 ] ")) << Prompts()[0].first.toStdString();
    EXPECT_TRUE(Prompts()[0].first.endsWith(" : " + base + "/Temp")) << Prompts()[0].first.toStdString();
}

TEST_F(FolderTest, MaterialFileIsReplacedOnlyByAValidDatabase)
{
    pc->m_Dirs["Data"] = userData;
    const QByteArray old = "old materials\n";
    // Two records of the shipped database, as the program writes them.
    QFile vendor(QString(ORV_DATA_DIR) + "/vendor.fmd");
    ASSERT_TRUE(vendor.open(QIODevice::ReadOnly));
    const QByteArray rec1 = vendor.readLine(), rec2 = vendor.readLine();
    ASSERT_TRUE(rec1.endsWith('\n') && rec2.endsWith('\n'));
    const QByteArray fresh = rec1 + rec2;
    ASSERT_TRUE(WriteBytes(userData + "/user.fmd", old));
    ASSERT_TRUE(WriteBytes(userData + "/user_d.fmd", old));
    ASSERT_TRUE(WriteBytes(base + "/new.fmd", fresh));

    // Files that are no material database: each is refused with a level-3
    // message naming the file and the reason, and nothing is written.
    QByteArray noise;
    for (int i = 0; i < 200000; ++i) noise.append(char(i * 7));
    QByteArray notRecord = QByteArray("{\"b1\":5}").toHex() + "\n";
    struct Bad {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    const Bad bad[] = {
        {"noise.fmd", noise, "Line 1 is not hex-coded text"},
        {"empty.fmd", "", "holds no material"},
        {"blank.fmd", "\n\r\n\n", "holds no material"},
        {"json.fmd", "{\"b2\":\"PLA\"}\n", "Line 1 is not hex-coded text"},
        {"odd.fmd", rec1 + rec2.left(rec2.size() - 2) + "\n", "Line 2 is not hex-coded text"},
        {"upper.fmd", rec1 + "7B7D0G\n", "Line 2 is not hex-coded text"},
        {"record.fmd", rec1 + notRecord, "Line 2 holds no material record"},
        {"cut.fmd", rec1 + rec2.left(rec2.size() / 2 & ~1), "Line 2 holds no material record"},
    };
    for (const Bad& b : bad) {
        const QString path = base + "/" + b.name;
        ASSERT_TRUE(WriteBytes(path, b.bytes));
        Prompts().clear();
        P->ProcessCmd("fmds " + QUrl::fromLocalFile(path).toString());
        P->ProcessCmd("fmdd " + path);
        EXPECT_EQ(ReadBytes(userData + "/user.fmd"), old) << b.name;
        EXPECT_EQ(ReadBytes(userData + "/user_d.fmd"), old) << b.name;
        ASSERT_EQ(Prompts().size(), 2u) << b.name;
        for (const auto& p : Prompts()) {
            EXPECT_EQ(p.second, 3);
            EXPECT_TRUE(p.first.startsWith("Can't open file:" + path + " : ")) << p.first.toStdString();
            EXPECT_TRUE(p.first.contains(b.reason)) << p.first.toStdString();
        }
    }
    // Files that cannot be read at all say so.
    const char* misses[] = {"file:///missing.fmd", "/missing.fmd", "file:///tmp"};
    for (const char* m : misses) {
        Prompts().clear();
        P->ProcessCmd(QString("fmds ") + m);
        EXPECT_EQ(ReadBytes(userData + "/user.fmd"), old) << m;
        ASSERT_EQ(Prompts().size(), 1u) << m;
        EXPECT_EQ(Prompts()[0].second, 3) << m;
        EXPECT_TRUE(Prompts()[0].first.startsWith("Can't open file:" + URL2FileName(m) + " : "))
            << Prompts()[0].first.toStdString();
    }
    EXPECT_TRUE(Prompts()[0].first.endsWith("/tmp : It is not a file.")) << Prompts()[0].first.toStdString();
    {
        // A FIFO is refused without waiting for a writer.
        orvtest::FifoGuard fifo((base + "/fifo.fmd").toStdString());
        ASSERT_TRUE(fifo.ok());
        Prompts().clear();
        P->ProcessCmd("fmds " + base + "/fifo.fmd");
        EXPECT_FALSE(fifo.Opened());
        EXPECT_EQ(ReadBytes(userData + "/user.fmd"), old);
        ASSERT_EQ(Prompts().size(), 1u);
        EXPECT_EQ(Prompts()[0].first, "Can't open file:" + base + "/fifo.fmd : It is not a file.");
    }

    // A valid database replaces the target whole, without a message.
    Prompts().clear();
    P->ProcessCmd("fmds " + QUrl::fromLocalFile(base + "/new.fmd").toString());
    EXPECT_EQ(ReadBytes(userData + "/user.fmd"), fresh);
    EXPECT_EQ(ReadBytes(userData + "/user_d.fmd"), old);
    P->ProcessCmd("fmdd " + base + "/new.fmd");
    EXPECT_EQ(ReadBytes(userData + "/user_d.fmd"), fresh);
    EXPECT_TRUE(Prompts().empty());
    // Nothing but the two targets appeared in the folder.
    EXPECT_EQ(QDir(userData).entryList(QStringList{"user*"}, QDir::Files | QDir::Hidden),
              (QStringList{"user.fmd", "user_d.fmd"}));
}

}  // namespace
