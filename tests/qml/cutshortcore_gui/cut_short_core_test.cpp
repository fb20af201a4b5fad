// A 3 mm block with a fin thinner than the line width standing 10 mm above
// it, sliced in the window on the real core with the shipped settings
// ("Thin Wall" off): the print is made, and the window's prompt log (the
// advanced interface's) shows one warning naming the heights that print
// nothing and the setting that would print them; no message box. A whole
// program runs once per process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "testmesh.h"

using namespace qmlharness;

TEST(CutShort, TheWindowWarnsOfTheHeightsThatPrintNothing)
{
    QTemporaryDir dir;
    // As scripts/window_road.sh runs it, in the advanced interface, whose
    // prompt log shows the warnings.
    ASSERT_TRUE(corewindow::UseRoadProfile(dir.path()));
    {
        QFile conf(dir.filePath("config/Quillmar/Orv Vavira3.conf"));
        ASSERT_TRUE(conf.open(QIODevice::Append));
        ASSERT_GT(conf.write("bAdvanced=1\n"), 0);
    }
    qInstallMessageHandler(MessageHandler);
    const QString model = dir.filePath("finblock.stl");
    {
        CMesh m;
        m.InitStorage(24);
        orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(10, 10, 3));
        orvtest::AddBox(m, orvtest::P3(2, 1, 2), orvtest::P3(0.3, 8, 11));
        ASSERT_EQ(m.SaveSTL(model.toStdString()), 0);
    }
    const QString task = dir.filePath("Temp_Task/finblock.tsk");
    // The window stands the model on the shipped raft's 1 mm: the fin
    // reaches from the block's top at 4 mm to 14 mm.
    const QString warning =
        " <b>\u24d8  From Z 4.00 to 14.00 mm nothing is printed: walls thinner than the line width. "
        "Switch on \"Thin Wall\".</b>";

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    corewindow::SliceWhenListed slicer;
    corewindow::QuietAfterSlice quiet(task);
    bool message = true, wait = true, layers = false, shot = false, wideShot = false;
    bool logShown = false, widened = false;
    QString messageText;
    QStringList prompts;
    const int code = corewindow::RunOnModel(model, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        auto eval = [&engine, root](const QString& js) { return corewindow::Eval(engine, root, js); };
        auto* poll = new QTimer(root);
        auto* started = new QElapsedTimer;
        started->start();
        QObject::connect(poll, &QTimer::timeout, [&, window, poll, started, eval] {
            const bool late = started->elapsed() > 240000;
            if (!slicer.Step(eval, late))
                return;
            if (!quiet.Step(eval, late))
                return;
            QDir().mkpath(ORV_SHOTS_DIR);
            if (!widened) {
                // The window as it opened, then as wide as the screen, where
                // the log's lines are wide enough for the whole warning.
                message = eval("msgDialog.visible").toBool();
                messageText = eval("msgDialog.visible ? msgDialog.text : ''").toString();
                wait = eval("waitDlg.visible").toBool();
                layers = eval("paramControl.show2D").toBool();
                prompts = eval("promptList").toStringList();
                QQuickItem* log = corewindow::FindItem(window, "promptLog");
                logShown = log && log->isVisible();
                shot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/ui_cut_short_warning.png");
                window->setGeometry(0, 0, 1920, 1200);
                widened = true;
                quiet.Restart();
                return;
            }
            poll->stop();
            wideShot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/ui_cut_short_warning_wide.png");
            delete started;
            ASSERT_TRUE(input.SayExit());
        });
        poll->start(200);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(slicer.Sent());
    EXPECT_TRUE(QFileInfo::exists(task));
    EXPECT_FALSE(message) << messageText.toStdString();
    EXPECT_FALSE(wait);
    EXPECT_TRUE(layers);
    EXPECT_TRUE(logShown);
    // One warning, in bold, with its exact words.
    EXPECT_EQ(prompts.filter("nothing is printed").size(), 1) << Str(prompts);
    EXPECT_TRUE(prompts.contains(warning)) << Str(prompts);
    EXPECT_TRUE(shot);
    EXPECT_TRUE(wideShot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
