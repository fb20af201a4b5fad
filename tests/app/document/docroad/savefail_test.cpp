// Saves that fail: every road says which file and why in one prompt and
// leaves the user's file as it was; and the save of a print file that waits
// for its preview picture is reported once the picture step has ended.
#include <QFileInfo>

#include <csignal>
#include <optional>
#include <string>

#include <sys/resource.h>

#include "document/formats/ThumbnailBlock.h"
#include "fifoguard.h"
#include "filesizelimit.h"
#include "fulldisk.h"
#include "qtfile.h"
#include "roadfixture.h"
#include "pipeline/task/TaskGen.h"
#include "util/TaskFolder.h"

namespace {

class SaveFailTest : public RoadTest {
protected:
    // A placed cube sliced into a slice result; its ID.
    int SlicedCube(int& meshID)
    {
        meshID = Load(Cube("cube.stl", 10));
        Pump();
        EXPECT_EQ(doc->AutoPlace({meshID}, 0), 0);
        Pump();
        EXPECT_EQ(Build({meshID}, false), 0);
        return doc->m_LayerModels.back().first.m_nEntityID;
    }
};

}  // namespace

TEST_F(SaveFailTest, EverySaveOnAFullDiskSaysWhichFileAndWhy)
{
    StartRoad();
    int mesh = 0;
    const int sliced = SlicedCube(mesh);
    const int task = doc->SaveScanPath(folders.path() + "/first.gcode", sliced, -1, false);
    ASSERT_GT(task, 0);
    const int second = SlicedCube(mesh);

    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    const QString dir = QString::fromStdString(disk.Dir());
    struct Road {
        const char* name;
        const char* file;
        const char* head;   // the prompt before the path
        std::function<void(const QString&)> save;
    } roads[] = {
        {"G-code", "job.gcode", "Save ", [&](const QString& p) { EXPECT_LT(doc->SaveScanPath(p, task), 0); }},
        {"task", "job.tsk", "Save ", [&](const QString& p) { EXPECT_LT(doc->SaveScanPath(p, task), 0); }},
        {"slice result", "sliced.gcode", "Save ",
         [&](const QString& p) { EXPECT_LT(doc->SaveScanPath(p, second, mesh), 0); }},
        {"mesh", "cube.stl", "Save  ", [&](const QString& p) { EXPECT_LT(doc->SaveModel(p, mesh), 0); }},
        {"configuration", "mine.conf", "Save ", [&](const QString& p) { doc->SaveConfig(p); }},
    };
    // The user's files from before.
    ASSERT_TRUE(disk.Free(1 << 20));
    for (const Road& r : roads) ASSERT_TRUE(orvtest::WriteFile(dir + "/" + r.file, "the user's old file"));
    ASSERT_TRUE(disk.Refill());

    for (const Road& r : roads) {
        SCOPED_TRACE(r.name);
        const QString path = dir + "/" + r.file;
        Prompts().clear();
        TakeThumbs();
        r.save(path);
        ASSERT_EQ(Prompts().size(), 1u);
        EXPECT_EQ(Prompts()[0], std::make_pair(r.head + path + " failed! No space left on device.", 3))
            << Prompts()[0].first.toStdString();
        EXPECT_EQ(orvtest::ReadFile(path), QByteArray("the user's old file"));
        // No picture goes into the old file.
        EXPECT_TRUE(TakeThumbs().isEmpty());
    }
    // The slice result is still there to be saved again.
    EXPECT_EQ(doc->GetEntityType(second), CDataDoc::PathLayersEntity);
    ASSERT_TRUE(disk.Free(4 << 20));
    EXPECT_GT(doc->SaveScanPath(dir + "/sliced.gcode", second, mesh), 0);
}

TEST_F(SaveFailTest, APrintFileIsReportedWhenItsPictureStepHasEnded)
{
    StartRoad();
    render->m_bDraws = true;
    int mesh = 0;
    const int sliced = SlicedCube(mesh);
    const QString a = folders.path() + "/a.gcode";
    Prompts().clear();
    TakeThumbs();
    const int task = doc->SaveScanPath(a, sliced, mesh);
    ASSERT_GT(task, 0);
    EXPECT_EQ(TakeThumbs(), QStringList{QString("%1 %2").arg(a).arg(mesh)});
    EXPECT_EQ(CountPrompt("Save task: " + a + ". Success!"), 0) << "reported before the picture went in";
    doc->PictureDone(folders.path() + "/./a.gcode", Thumb_Done, QString());
    EXPECT_EQ(CountPrompt("Save task: " + a + ". Success!", 0), 1);

    // A slice result's picture that could not be drawn: a box says so,
    // where a picture drawn leaves only the line above.
    int mesh2 = 0;
    const int sliced2 = SlicedCube(mesh2);
    const QString f = folders.path() + "/f.gcode";
    Prompts().clear();
    ASSERT_GT(doc->SaveScanPath(f, sliced2, mesh2), 0);
    EXPECT_EQ(TakeThumbs(), QStringList{QString("%1 %2").arg(f).arg(mesh2)});
    doc->PictureDone(f, -1, "the window is not on screen");
    EXPECT_EQ(CountPrompt("Save task: " + f + ". Success! Its preview picture could not be added: the window is not on screen.", 3), 1);

    struct Case {
        const char* file;
        int result;
        const char* reason;
        const char* tail;
        int level;
    } cases[] = {
        {"b.gcode", 0, "", " successed!", 3},
        {"c.tsg", Thumb_NoTarget, "", " successed!", 3},
        {"d.gcode", Thumb_Superseded, "", " successed!", 3},
        {"e.gcode", -1, "No space left on device",
         " successed! Its preview picture could not be added: No space left on device.", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folders.path() + "/" + c.file;
        Prompts().clear();
        ASSERT_EQ(doc->SaveScanPath(path, task), 0);
        EXPECT_EQ(TakeThumbs().size(), 1);
        EXPECT_TRUE(Prompts().empty()) << Prompts().front().first.toStdString();
        // The end of a request for another file reports nothing.
        doc->PictureDone(folders.path() + "/other.gcode", 0, QString());
        EXPECT_TRUE(Prompts().empty());
        doc->PictureDone(path, c.result, c.reason);
        ASSERT_EQ(Prompts().size(), 1u);
        EXPECT_EQ(Prompts()[0], std::make_pair("Save " + path + c.tail, c.level));
        // Once only.
        doc->PictureDone(path, c.result, c.reason);
        EXPECT_EQ(Prompts().size(), 1u);
    }

    // A task file takes no picture and is reported at once.
    Prompts().clear();
    const QString tsk = folders.path() + "/f.tsk";
    ASSERT_EQ(doc->SaveScanPath(tsk, task), 0);
    EXPECT_EQ(CountPrompt("Save " + tsk + " successed!", 3), 1);
}

// A path holding a double quote is a path like any other: the renderer is
// asked for its picture with the path as it is, and the save is reported
// once, when the picture has ended (or at once, where no picture is drawn).
TEST_F(SaveFailTest, APathHoldingADoubleQuoteHasItsPictureAskedForAsItIs)
{
    StartRoad();
    for (const bool draws : {true, false}) {
        SCOPED_TRACE(draws ? "a renderer that draws" : "a renderer that draws nothing");
        render->m_bDraws = draws;
        int mesh = 0;
        const int sliced = SlicedCube(mesh);
        const QString dir = folders.path() + (draws ? "/r" : "/n");
        ASSERT_TRUE(QDir().mkpath(dir));

        // The slice result: its information line once the picture is in.
        const QString first = dir + "/say \"hi\".gcode";
        Prompts().clear();
        TakeThumbs();
        const int task = doc->SaveScanPath(first, sliced, mesh);
        ASSERT_GT(task, 0);
        EXPECT_TRUE(QFileInfo(first).isFile());
        EXPECT_EQ(TakeThumbs(), QStringList{QString("%1 %2").arg(first).arg(mesh)});
        if (draws) {
            EXPECT_EQ(CountPrompt("Save task: " + first + ". Success!"), 0);
            doc->PictureDone(first, Thumb_Done, QString());
        }
        EXPECT_EQ(CountPrompt("Save task: " + first + ". Success!", 0), 1);
        for (const auto& p : Prompts()) EXPECT_FALSE(p.first.contains("picture")) << p.first.toStdString();

        // The print task, written again under names holding a quote; a task
        // file takes no picture and is reported at once.
        for (const char* file : {"a\"b.gcode", "a\"b.tsg", "a\"b.tsk"}) {
            SCOPED_TRACE(file);
            const QString path = dir + "/" + file;
            const bool waits = draws && !path.endsWith(".tsk");
            Prompts().clear();
            ASSERT_EQ(doc->SaveScanPath(path, task), 0);
            EXPECT_EQ(TakeThumbs(), QStringList{QString("%1 %2").arg(path).arg(task)});
            EXPECT_EQ(Prompts().size(), waits ? 0u : 1u);
            if (waits) doc->PictureDone(path, Thumb_Done, QString());
            ASSERT_EQ(Prompts().size(), 1u);
            EXPECT_EQ(Prompts()[0], std::make_pair("Save " + path + " successed!", 3));
            // Once only.
            doc->PictureDone(path, -1, "No space left on device");
            EXPECT_EQ(Prompts().size(), 1u);
        }
    }
}

// A print file that a build cannot write into the task folder is reported
// with the file and the reason, in the message the user sees last; and
// nothing of it is noted as the program's: a file the user puts there
// under that name stays at the next start.
TEST_F(SaveFailTest, APrintFileABuildCannotWriteSaysWhereAndWhy)
{
    StartRoad();
    const int id = Load(Cube("cube.stl", 10));
    Pump();
    ASSERT_EQ(doc->AutoPlace({id}, 0), 0);
    Pump();
    General().SetItemIntValue("Output GCode", 0);
    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    const QString full = QString::fromStdString(disk.Dir());
    const QString file = folders.path() + "/file", fifo = folders.path() + "/fifo";
    ASSERT_TRUE(orvtest::WriteFile(file, "a file"));
    orvtest::FifoGuard guard(fifo.toStdString());
    ASSERT_TRUE(guard.ok());
    struct Case {
        QString dir;
        QString why;
        bool limited;
    } cases[] = {
        {file, file + " is not a folder.", false},
        {fifo, fifo + " is not a folder.", false},
        {folders.path() + "/gone", folders.path() + "/gone does not exist.", false},
        {full, "No space left on device.", false},
        {taskDir, "File too large.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.toStdString());
        pc->m_Dirs["Temp_Task"] = c.dir;
        Prompts().clear();
        // A file-size limit below the print file's size (and above the
        // record's).
        std::optional<orvtest::FileSizeLimit> limit;
        if (c.limited) {
            limit.emplace(4096);
            ASSERT_TRUE(limit->ok());
        }
        const int r = Build({id}, true);
        limit.reset();
        EXPECT_EQ(r, SAVETASK_ERR_TASKFILE);
        const QString path = c.dir + "/cube.tsk";
        ASSERT_FALSE(Prompts().empty());
        const auto& last = Prompts().back();
        EXPECT_EQ(last.second, 3);
        EXPECT_TRUE(last.first.startsWith("[ -1008 ] ")) << last.first.toStdString();
        EXPECT_TRUE(last.first.endsWith(" : " + path + " : " + c.why)) << last.first.toStdString();
        EXPECT_TRUE(doc->m_ProcessedList.empty());
    }
    EXPECT_FALSE(guard.Opened());
    // The file the failed save named is not the program's.
    ASSERT_TRUE(orvtest::WriteFile(taskDir + "/cube.tsk", "the user's own"));
    CTaskFolderLock next;
    EXPECT_EQ(next.Join(taskDir), 0);
    EXPECT_EQ(orvtest::ReadFile(taskDir + "/cube.tsk"), "the user's own");
}
