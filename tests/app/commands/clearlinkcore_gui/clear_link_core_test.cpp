// The whole program on a private profile whose task folder is a link to a
// folder of the user's: the start makes nothing there, and "Clear" of the
// cache files (File > Preferences) and "Clear task files" (the view's
// context menu) remove nothing through the link and say why in a message
// box, which is grabbed. The user's folder is compared byte for byte before
// and after. A whole program runs once per process, so this test has an
// executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "commands/CUIBinder.h"
#include "shell/TGuiApplication.h"

using namespace qmlharness;

TEST(ClearLinkedTaskFolder, NothingIsRemovedOrMadeThroughTheLinkAndTheUserIsTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toLocal8Bit());
    ASSERT_TRUE(corewindow::UseQuietProfile(dir.filePath("config")));
    qInstallMessageHandler(MessageHandler);

    // The user's folder, and the task folder a link to it.
    const QString mine = dir.filePath("my prints");
    const std::pair<const char*, QByteArray> files[] = {
        {"a.gcode", "G28\nG1 X10 Y10 E1\n"}, {"notes.txt", "bed levelled on Monday\n"}, {"sub/deep.txt", "deep\n"}};
    for (const auto& f : files) {
        QDir().mkpath(QFileInfo(mine + "/" + f.first).absolutePath());
        QFile out(mine + "/" + f.first);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(f.second) == f.second.size());
    }
    ASSERT_TRUE(QDir().mkpath(home));
    const QString task = home + "/Temp_Task";
    ASSERT_TRUE(QFile::link(mine, task));
    const auto before = scripted::Tree(mine);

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
    QStringList boxes;
    std::vector<QImage> shots;
    // Waits for the message box, keeps its text and the window, closes it.
    auto told = [&]() {
        if (!popupOpen("msgDialog")) return false;
        boxes << eval("msgDialog.text").toString();
        shots.push_back(window->grabWindow());
        return click("msgOk");
    };
    QStringList failed;
    std::vector<scripted::Step> steps{
        {"started", [] {},
         [&] { return CUIBinder::Instance()->m_bDocStarted && !eval("waitDlg.opened").toBool(); }},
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
        {"clear", [&] { click("prefCacheClear"); }, told},
        {"box closed", [] {}, [&] { return popupGone("msgDialog"); }},
        {"preferences closed", [&] { click("footer_Ok"); }, [&] { return popupGone("preferencesDlg"); }},
        {"context menu",
         [&] {
             const QPoint at(window->width() / 2, window->height() / 2);
             QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, at);
             QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, at);
         },
         [&] { return popupOpen("modelMenu"); }},
        {"clear task files", [&] { click("menu_Clear task files"); }, told},
        {"box closed again", [] {}, [&] { return popupGone("msgDialog"); }},
    };
    // The program without a file to open.
    QByteArray arg0 = "OrvVavira3";
    char* argv[] = {arg0.data(), nullptr};
    int argc = 1;
    const int code = RunOrvApplication(argc, argv,
        QUrl("qrc:///src/main.qml"), [&](QQmlApplicationEngine& e) {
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
    for (size_t i = 0; i < shots.size(); ++i)
        EXPECT_TRUE(shots[i].save(QString(ORV_SHOTS_DIR) + "/clear_linked_task_folder_" + QString::number(i + 1) +
                                  ".png"));
    // Both roads say why, naming the link and the folder it leads to.
    const QString why = "Can't remove folder : " + task + " : It is a link to " + mine +
                        "; nothing is removed through a link.";
    EXPECT_EQ(Str(boxes), Str({why, why}));
    // The user's folder is as it was, byte for byte, and holds nothing new.
    const auto after = scripted::Tree(mine);
    EXPECT_TRUE(after == before) << "before: " << scripted::Names(before).toStdString()
                                 << "\nafter: " << scripted::Names(after).toStdString();
    EXPECT_TRUE(QFileInfo(task).isSymLink());
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
