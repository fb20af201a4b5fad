// The tool bar on the real core: the program opens a small STL, a right
// click selects it through the model menu, the move panel's number field
// moves it and the clip panel sends its planes across the box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <functional>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "shell/TGuiApplication.h"

using namespace qmlharness;

namespace {

using corewindow::Centre;
using corewindow::FindItem;

}  // namespace

TEST(ToolBarOnTheCore, SelectMoveByTypedStepAndClip)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("box.stl");
    // On the platform, clear of its edges: opened where the file puts it.
    corewindow::WriteBoxStl(stl, 10, 20, 30, 50, 60);
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    // No guide dialog over the window and no search for the printer
    // program (its file dialog would block the window).
    ASSERT_TRUE(corewindow::WriteQuietProfile(dir.filePath("config")));
    qInstallMessageHandler(MessageHandler);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());

    int selected = -1;
    QString views;
    bool panel = false, clipShown = false, shot = false;
    QStringList lines;
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        QObject* rec = corewindow::AttachRecorder(engine, root);
        ASSERT_TRUE(rec);
        auto eval = [&engine, root](const QString& js) { return corewindow::Eval(engine, root, js); };

        auto* poll = new QTimer(root);
        QObject::connect(poll, &QTimer::timeout, [&, window, rec, poll, eval] {
            static int ticks = 0;
            if (eval("modelList.count").toInt() < 1 && ++ticks < 300)
                return;
            poll->stop();
            Spin(500);
            // Select all through the model menu.
            const QPoint view(700, 350);
            QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, view);
            QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, view);
            WaitFor([&] { return FindItem(window, "menu_Select all") != nullptr; }, 3000);
            if (QQuickItem* all = FindItem(window, "menu_Select all")) {
                Spin(300);
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(all));
            }
            WaitFor([&] { return eval("modelTree.selectedType").toInt() == 2; }, 5000);
            selected = eval("modelTree.selectedType").toInt();
            views = eval("paramControl.show3D + ' ' + paramControl.show2D").toString();
            Spin(300);

            // Move by a typed step of 12 mm.
            if (QQuickItem* move = FindItem(window, "toolMove"))
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(move));
            panel = WaitFor([&] { return FindItem(window, "transInput") != nullptr; }, 3000);
            Spin(100);
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            TypeText(window, "12");
            QTest::keyClick(window, Qt::Key_Return);
            WaitFor([&] { return rec->property("lines").toStringList().contains("processCmd:move x 12"); }, 3000);
            Spin(300);

            // The clip panel spans the moved box.
            if (QQuickItem* clip = FindItem(window, "toolClipView"))
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(clip));
            clipShown = WaitFor([&] { return FindItem(window, "clipView") != nullptr; }, 3000);
            Spin(500);
            lines = rec->property("lines").toStringList();
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/toolbar_core_clip.png");
            ASSERT_TRUE(input.SayExit());
        });
        poll->start(200);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(selected, 2) << Str(lines);
    EXPECT_TRUE(panel) << Str(lines);
    EXPECT_TRUE(lines.contains("processCmd:move x setaxis")) << Str(lines);
    EXPECT_TRUE(lines.contains("processCmd:move x 12")) << Str(lines);
    // The core took the move: the model list is refreshed after it.
    const int moved = lines.indexOf("processCmd:move x 12");
    EXPECT_GE(lines.indexOf("uiCmd:modeltree update", moved), 0) << Str(lines);
    // Selecting all keeps the 3D view that the menu was opened in.
    EXPECT_EQ(views, "1 0");
    EXPECT_TRUE(clipShown);
    const QStringList clip = lines.filter(QRegExp("^processCmd:clip [XYZ] "));
    EXPECT_EQ(Str(clip), Str({"processCmd:clip X on", "processCmd:clip Y off", "processCmd:clip Z off"}));
    // The planes start at the centre of the moved box (62..72, 60..80, 0..30).
    const QStringList planes = lines.filter(QRegExp("^processCmd:clip [xyz] "));
    EXPECT_EQ(Str(planes), Str({"processCmd:clip x 67.00", "processCmd:clip y 70.00", "processCmd:clip z 15.00"}));
    EXPECT_TRUE(shot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
