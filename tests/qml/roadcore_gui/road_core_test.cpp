// The README's main job in the window, on the real core: a profile with the
// first-start questions answered as the road answers them, the sample model
// opened from the command line where its file puts it, and sliced. The
// window then shows the sliced model in the layer view with no dialog over
// it: no first-start wizard, no wait, no message box. A whole program runs
// once per process, so this test has an executable of its own.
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

using namespace qmlharness;

// As scripts/window_road.sh runs it: the first-start questions answered.
using Road = corewindow::RoadProfileTest;

TEST_F(Road, TheSlicedSampleShowsInTheLayerViewWithNoDialogOverIt)
{
    const QString sample = QString(ORV_DATA_DIR) + "/../samples/bunny.stl";
    if (!QFileInfo::exists(sample))
        GTEST_SKIP() << "no sample model";
    const QString task = dir.filePath("Temp_Task/bunny.tsk");

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    corewindow::SliceWhenListed slicer;
    corewindow::QuietAfterSlice quiet(task);
    bool guide = true, message = true, wait = true, layers = false, shot = false;
    QStringList prompts;
    QString messageText;
    scripted::Window ui;
    const int code = corewindow::RunOnModel(sample, [&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        scripted::Poll(ui.root, 200, [&](qint64 ms, const scripted::Stop& stop) {
            const bool late = ms > 240000;
            if (!slicer.Step(ui, late))
                return;
            if (!quiet.Step(ui, late))
                return;
            stop();
            guide = ui.eval("guideDlg.visible").toBool();
            message = ui.eval("msgDialog.visible").toBool();
            messageText = ui.eval("msgDialog.visible ? msgDialog.text : ''").toString();
            wait = ui.eval("waitDlg.visible").toBool();
            layers = ui.eval("paramControl.show2D").toBool();
            prompts = ui.eval("promptList").toStringList();
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = ui.window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/ui_road_sliced.png");
            ASSERT_TRUE(input.SayExit());
        });
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(slicer.Sent());
    EXPECT_TRUE(QFileInfo::exists(task));
    EXPECT_FALSE(guide);
    EXPECT_FALSE(message) << messageText.toStdString();
    EXPECT_FALSE(wait);
    EXPECT_TRUE(layers);
    EXPECT_TRUE(prompts.filter("out of platform").isEmpty()) << Str(prompts);
    EXPECT_TRUE(shot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
