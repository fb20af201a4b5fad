// The whole program on a private profile: print files that slices saved
// into the task folder go at the next start, and only those very files.
// A run slices a model twice (bunny.tsk, bunny_1.tsk), clears the task
// folder with File > Preferences > Cache files > Clear, and slices once
// more (bunny.tsk again). The user then puts a bunny_1.tsk of their own
// there. The next start removes the program's bunny.tsk and keeps the
// user's file byte for byte. The first run is this process (a whole
// program runs once per process); the start after it is a child process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>

#include <unistd.h>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "commands/CUIBinder.h"
#include "document/CDataDoc.h"

using namespace qmlharness;

using TaskFolderAtStart = corewindow::PrivateProfileTest;

TEST_F(TaskFolderAtStart, OnlyTheFilesTheProgramWroteGoAfterAClear)
{
    const QString task = dir.filePath("home/Temp_Task");
    const QString stl = dir.filePath("bunny.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, 100, 100);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    scripted::Window ui;
    auto printFiles = [&] { return QDir(task).entryList({"*.tsk", "*.gcode"}, QDir::Files, QDir::Name); };
    // A slice whose print file is name, then a quiet window: the first as
    // the window's Slice sends it; the view shows the layers then, and the
    // later ones name the model as that command does.
    bool sliced = false;
    auto slice = [&](const QString& name) {
        return scripted::Step{"slice to " + name,
                              [&] {
                                  const int id = CUIBinder::Instance()->CurDoc()->m_Meshes.front().first.m_nEntityID;
                                  ui.eval(sliced ? QString("mainWnd.processCmd('preview 15 %1 1')").arg(id)
                                                 : QString("mainWnd.processCmd('slice')"));
                                  sliced = true;
                              },
                              [&, name] { return QFileInfo::exists(task + "/" + name) && ui.idle(); }, 300000};
    };
    QImage cleared;
    QStringList boxes, failed;
    QString prompts;
    std::vector<scripted::Step> steps{
        {"listed", [] {},
         [&] {
             return ui.eval("modelList.count").toInt() == 1 && ui.idle() &&
                    !CUIBinder::Instance()->CurDoc()->m_Meshes.empty();
         }},
        slice("bunny.tsk"),
        slice("bunny_1.tsk"),
        // Once, on the menu bar's "File" title, the slice's wait gone: the
        // step fails when the menu does not open.
        {"file menu", [&] { ui.clickFileMenu(); }, [&] { return ui.popupOpen("fileMenuMenu"); }, 60000},
        scripted::ClickUntil("preferences", [&] { ui.click("filePreferences"); },
                             [&] { return ui.popupOpen("preferencesDlg"); }),
        {"clear", [&] { ui.click("prefCacheClear"); },
         [&] {
             if (!printFiles().isEmpty()) return false;
             cleared = ui.window->grabWindow();
             return true;
         }},
        {"preferences closed", [&] { ui.click("footer_Ok"); }, [&] { return ui.popupGone("preferencesDlg"); }},
        slice("bunny.tsk"),
    };
    const int code = scripted::RunScript(ui, stl, steps, [&] {
        // Any message box the run showed.
        if (ui.popupOpen("msgDialog")) boxes << ui.eval("msgDialog.text").toString();
        prompts = ui.eval("promptList.join('\\n')").toString();
        ASSERT_TRUE(input.SayExit());
    }, failed);
    input.Close();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(failed.isEmpty()) << Str(failed) << "\nprint files: " << Str(printFiles())
                                  << "\nmessages:\n" << prompts.toStdString();
    QDir().mkpath(ORV_SHOTS_DIR);
    EXPECT_TRUE(cleared.save(QString(ORV_SHOTS_DIR) + "/task_folder_cleared.png"));
    EXPECT_EQ(Str(printFiles()), "bunny.tsk");

    // The user's own file under the name of a print file the clear removed.
    const QByteArray users = "the user's own bunny, not a print file of the program's\n";
    {
        QFile f(task + "/bunny_1.tsk");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(users) == users.size());
    }
    auto before = scripted::Tree(task);
    ASSERT_EQ(before.erase("bunny.tsk"), 1u);

    // The program run in this process has ended, but this process goes on:
    // the lock on the task folder that every running instance holds (and
    // that goes with its process) is given up as the end of the process
    // would.
    int given = 0;
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName("/proc/self/fd/" + fd).constData(), target, sizeof target);
        if (n > 0 && QFile::decodeName(QByteArray(target, int(n))) == task + "/.instances.lock")
            given += ::close(fd.toInt()) == 0;
    }
    ASSERT_EQ(given, 1);

    // The next start.
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QString(ORV_TEST_BIN_DIR) + "/taskfolder_child", QStringList());
    ASSERT_TRUE(p.waitForStarted(30000));
    p.write("exit\n");
    // A bound against a hang only (the sanitizers make start-up slow).
    const bool ended = p.waitForFinished(240000);
    if (!ended) p.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());

    EXPECT_EQ(Str(printFiles()), "bunny_1.tsk");
    QFile f(task + "/bunny_1.tsk");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), users);
    // Nothing else in the folder changed but the record of what the program
    // wrote, which now notes nothing.
    auto after = scripted::Tree(task);
    for (auto* t : {&before, &after}) t->erase(".written");
    EXPECT_TRUE(after == before) << "before: " << scripted::Names(before).toStdString()
                                 << "\nafter: " << scripted::Names(after).toStdString();
    EXPECT_FALSE(QFileInfo::exists(task + "/.written"));
    EXPECT_TRUE(out.contains("Removed what an earlier run left in the task folder: " + task + "/bunny.tsk\n"))
        << out.toStdString();
    EXPECT_FALSE(out.contains("bunny_1.tsk")) << out.toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << Str(boxes);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
