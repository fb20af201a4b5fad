// A model whose walls are thinner than the line width, sliced in the window
// on the real core with the shipped settings (the raft on): the window
// says that there is nothing to print and why, in its message box and its
// message list, and no print file is written. A whole program runs once per
// process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "testmesh.h"

using namespace qmlharness;

// As scripts/window_road.sh runs it: the first-start questions answered.
using EmptyPrint = corewindow::RoadProfileTest;

TEST_F(EmptyPrint, TheWindowSaysThereIsNothingToPrint)
{
    // A 20 mm square tube with walls 0.3 mm thick.
    const QString model = dir.filePath("tube.stl");
    {
        CMesh tube;
        tube.InitStorage(32);
        orvtest::AddSquareTube(tube, orvtest::P3(0, 0, 0), 20, 0.3, 10);
        ASSERT_EQ(tube.SaveSTL(model.toStdString()), 0);
    }
    const QString tasks = dir.filePath("Temp_Task");

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    corewindow::SliceWhenListed slicer;
    bool message = false, shot = false;
    QString messageText;
    QStringList prompts;
    scripted::Window ui;
    const int code = corewindow::RunOnModel(model, [&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        scripted::Poll(ui.root, 200, [&](qint64 ms, const scripted::Stop& stop) {
            const bool late = ms > 240000;
            if (!slicer.Step(ui, late))
                return;
            // The slice has ended when its wait is gone and a message is up.
            if (!late && (ui.eval("waitDlg.visible").toBool() || !ui.eval("msgDialog.visible").toBool()))
                return;
            stop();
            message = ui.eval("msgDialog.visible").toBool();
            messageText = ui.eval("msgDialog.text").toString();
            prompts = ui.eval("promptList").toStringList();
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = ui.window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/ui_empty_print_refused.png");
            ASSERT_TRUE(input.SayExit());
        });
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(slicer.Sent());
    EXPECT_TRUE(message);
    EXPECT_TRUE(messageText.startsWith("[ -1009 ] ")) << messageText.toStdString();
    EXPECT_TRUE(messageText.endsWith("tube.stl : The walls of the model are thinner than the line width."))
        << messageText.toStdString();
    EXPECT_FALSE(prompts.filter("-1009").isEmpty()) << Str(prompts);
    EXPECT_TRUE(prompts.filter("Success").isEmpty()) << Str(prompts);
    EXPECT_TRUE(QDir(tasks).entryList(QDir::Files).isEmpty()) << Str(QDir(tasks).entryList(QDir::Files));
    EXPECT_TRUE(shot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
