// The whole program on a private profile whose task folder is a FIFO: a
// slice cannot write its print file, and the message box says which file
// and why. The box is grabbed. A whole program runs once per process, so
// this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>

#include <sys/stat.h>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"

using namespace qmlharness;

using PrintFileFails = corewindow::PrivateProfileTest;

TEST_F(PrintFileFails, TheMessageNamesTheFileAndWhy)
{
    const QString task = dir.filePath("home/Temp_Task");
    ASSERT_EQ(::mkfifo(QFile::encodeName(task).constData(), 0600), 0);
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, 100, 100);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    scripted::Window ui;
    QString box;
    QImage shot;
    QStringList failed;
    std::vector<scripted::Step> steps{
        {"listed", [] {}, [&] { return ui.eval("modelList.count").toInt() == 1 && ui.idle(); }},
        // As the window's Slice button sends it.
        {"slice", [&] { ui.eval("mainWnd.processCmd('slice')"); },
         [&] {
             if (!ui.idle() || !ui.eval("msgDialog.opened").toBool()) return false;
             box = ui.eval("msgDialog.text").toString();
             shot = ui.window->grabWindow();
             return ui.click("msgOk");
         },
         300000},
    };
    const int code = scripted::RunScript(ui, stl, steps, [&] { ASSERT_TRUE(input.SayExit()); }, failed);
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(failed.isEmpty()) << Str(failed);
    QDir().mkpath(ORV_SHOTS_DIR);
    EXPECT_TRUE(shot.save(QString(ORV_SHOTS_DIR) + "/print_file_fails_fifo.png"));
    EXPECT_EQ(box.toStdString(), ("[ -1008 ] The print file cannot be written : " + task + "/box.tsk : " + task +
                                  " is not a folder.")
                                     .toStdString());
    // The FIFO is as it was.
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(task).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
