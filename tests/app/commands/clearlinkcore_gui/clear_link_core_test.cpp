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
#include <QQuickWindow>
#include <QTest>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "commands/CUIBinder.h"

using namespace qmlharness;

using ClearLinkedTaskFolder = corewindow::PrivateProfileTest;

TEST_F(ClearLinkedTaskFolder, NothingIsRemovedOrMadeThroughTheLinkAndTheUserIsTold)
{
    // The user's folder, and the task folder a link to it.
    const QString mine = dir.filePath("my prints");
    const std::pair<const char*, QByteArray> files[] = {
        {"a.gcode", "G28\nG1 X10 Y10 E1\n"}, {"notes.txt", "bed levelled on Monday\n"}, {"sub/deep.txt", "deep\n"}};
    for (const auto& f : files) {
        QDir().mkpath(QFileInfo(mine + "/" + f.first).absolutePath());
        QFile out(mine + "/" + f.first);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(f.second) == f.second.size());
    }
    const QString task = dir.filePath("home/Temp_Task");
    ASSERT_TRUE(QFile::link(mine, task));
    const auto before = scripted::Tree(mine);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());

    scripted::Window ui;
    QStringList boxes;
    std::vector<QImage> shots;
    // Waits for the message box, keeps its text and the window, closes it.
    auto told = [&]() {
        if (!ui.popupOpen("msgDialog")) return false;
        boxes << ui.eval("msgDialog.text").toString();
        shots.push_back(ui.window->grabWindow());
        return ui.click("msgOk");
    };
    QStringList failed;
    std::vector<scripted::Step> steps{
        {"started", [] {},
         [&] { return CUIBinder::Instance()->m_bDocStarted && !ui.eval("waitDlg.opened").toBool(); }},
        scripted::ClickUntil("file menu", [&] { ui.clickFileMenu(); }, [&] { return ui.popupOpen("fileMenuMenu"); }),
        scripted::ClickUntil("preferences", [&] { ui.click("filePreferences"); },
                             [&] { return ui.popupOpen("preferencesDlg"); }),
        {"clear", [&] { ui.click("prefCacheClear"); }, told},
        {"box closed", [] {}, [&] { return ui.popupGone("msgDialog"); }},
        {"preferences closed", [&] { ui.click("footer_Ok"); }, [&] { return ui.popupGone("preferencesDlg"); }},
        {"context menu",
         [&] {
             const QPoint at(ui.window->width() / 2, ui.window->height() / 2);
             QTest::mousePress(ui.window, Qt::RightButton, Qt::NoModifier, at);
             QTest::mouseRelease(ui.window, Qt::RightButton, Qt::NoModifier, at);
         },
         [&] { return ui.popupOpen("modelMenu"); }},
        {"clear task files", [&] { ui.click("menu_Clear task files"); }, told},
        {"box closed again", [] {}, [&] { return ui.popupGone("msgDialog"); }},
    };
    // The program without a file to open.
    const int code = scripted::RunScript(ui, QString(), steps, [&] { ASSERT_TRUE(input.SayExit()); }, failed);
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
