// The whole program on a private profile whose task folder is a FIFO: a
// slice cannot write its print file, and the message box says which file
// and why. The box is grabbed. A whole program runs once per process, so
// this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "document/CDataDoc.h"

using namespace qmlharness;

TEST(PrintFileFails, TheMessageNamesTheFileAndWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toLocal8Bit());
    ASSERT_TRUE(corewindow::UseQuietProfile(dir.filePath("config")));
    qInstallMessageHandler(MessageHandler);
    const QString task = home + "/Temp_Task";
    ASSERT_EQ(::mkfifo(QFile::encodeName(task).constData(), 0600), 0);
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, 100, 100);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    QQuickWindow* window = nullptr;
    QObject* root = nullptr;
    QQmlApplicationEngine* engine = nullptr;
    auto eval = [&](const QString& js) { return corewindow::Eval(*engine, root, js); };
    auto idle = [&] {
        CUIBinder* hub = CUIBinder::Instance();
        return !eval("waitDlg.opened").toBool() && !hub->CurProcessor()->WorkersRunning() &&
               !hub->CurDoc()->IsBusy();
    };
    QString box;
    QImage shot;
    QStringList failed;
    std::vector<scripted::Step> steps{
        {"listed", [] {}, [&] { return eval("modelList.count").toInt() == 1 && idle(); }},
        // As the window's Slice button sends it.
        {"slice", [&] { eval("mainWnd.processCmd('slice')"); },
         [&] {
             if (!idle() || !eval("msgDialog.opened").toBool()) return false;
             box = eval("msgDialog.text").toString();
             shot = window->grabWindow();
             return scripted::Click(window, scripted::Shown(window, "msgOk"));
         },
         300000},
    };
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& e) {
        engine = &e;
        root = e.rootObjects().value(0);
        window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        scripted::Run(root, steps, [&] { ASSERT_TRUE(input.SayExit()); }, failed);
    });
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
