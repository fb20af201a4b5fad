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
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "document/CDataDoc.h"

using namespace qmlharness;

TEST(TaskFolderAtStart, OnlyTheFilesTheProgramWroteGoAfterAClear)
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
    const QString stl = dir.filePath("bunny.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, 100, 100);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    QQuickWindow* window = nullptr;
    QObject* root = nullptr;
    QQmlApplicationEngine* engine = nullptr;
    auto eval = [&](const QString& js) { return corewindow::Eval(*engine, root, js); };
    auto popupOpen = [&](const char* name) {
        QObject* p = root->findChild<QObject*>(name);
        return p && p->property("opened").toBool();
    };
    auto popupGone = [&](const char* name) {
        QObject* p = root->findChild<QObject*>(name);
        return p && !p->property("visible").toBool();
    };
    auto click = [&](const char* name) { return scripted::Click(window, scripted::Shown(window, name)); };
    auto idle = [&] {
        CUIBinder* hub = CUIBinder::Instance();
        return !eval("waitDlg.opened").toBool() && !hub->CurProcessor()->WorkersRunning() &&
               !hub->CurDoc()->IsBusy();
    };
    auto printFiles = [&] { return QDir(task).entryList({"*.tsk", "*.gcode"}, QDir::Files, QDir::Name); };
    // A slice whose print file is name, then a quiet window: the first as
    // the window's Slice sends it; the view shows the layers then, and the
    // later ones name the model as that command does.
    bool sliced = false;
    auto slice = [&](const QString& name) {
        return scripted::Step{"slice to " + name,
                              [&] {
                                  const int id = CUIBinder::Instance()->CurDoc()->m_Meshes.front().first.m_nEntityID;
                                  eval(sliced ? QString("mainWnd.processCmd('preview 15 %1 1')").arg(id)
                                              : QString("mainWnd.processCmd('slice')"));
                                  sliced = true;
                              },
                              [&, name] { return QFileInfo::exists(task + "/" + name) && idle(); }, 300000};
    };
    QImage cleared;
    QStringList boxes, failed;
    QString prompts;
    std::vector<scripted::Step> steps{
        {"listed", [] {},
         [&] {
             return eval("modelList.count").toInt() == 1 && idle() && !CUIBinder::Instance()->CurDoc()->m_Meshes.empty();
         }},
        slice("bunny.tsk"),
        slice("bunny_1.tsk"),
        scripted::ClickUntil("file menu",
                             [&] {
                                 // The menu bar's "File" title, as the dialogs' tests click it.
                                 QQuickItem* bar = scripted::Shown(window, "fileMenu");
                                 if (bar)
                                     QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                                                       bar->mapToScene(QPointF(40, 20)).toPoint());
                             },
                             [&] { return popupOpen("fileMenuMenu"); }),
        scripted::ClickUntil("preferences", [&] { click("filePreferences"); },
                             [&] { return popupOpen("preferencesDlg"); }),
        {"clear", [&] { click("prefCacheClear"); },
         [&] {
             if (!printFiles().isEmpty()) return false;
             cleared = window->grabWindow();
             return true;
         }},
        {"preferences closed", [&] { click("footer_Ok"); }, [&] { return popupGone("preferencesDlg"); }},
        slice("bunny.tsk"),
    };
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& e) {
        engine = &e;
        root = e.rootObjects().value(0);
        window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        scripted::Run(root, steps, [&] {
            // Any message box the run showed.
            if (popupOpen("msgDialog")) boxes << eval("msgDialog.text").toString();
            prompts = eval("promptList.join('\\n')").toString();
            ASSERT_TRUE(input.SayExit());
        }, failed);
    });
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
