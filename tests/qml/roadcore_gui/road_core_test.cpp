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
#include <QTemporaryDir>
#include <QTimer>

#include "CoreWindow.h"
#include "QmlHarness.h"

using namespace qmlharness;

TEST(Road, TheSlicedSampleShowsInTheLayerViewWithNoDialogOverIt)
{
    const QString sample = QString(ORV_DATA_DIR) + "/../samples/bunny.stl";
    if (!QFileInfo::exists(sample))
        GTEST_SKIP() << "no sample model";
    QTemporaryDir dir;
    // As scripts/window_road.sh runs it: the first-start questions answered.
    ASSERT_TRUE(corewindow::UseRoadProfile(dir.path()));
    qInstallMessageHandler(MessageHandler);
    const QString task = dir.filePath("Temp_Task/bunny.tsk");

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    corewindow::SliceWhenListed slicer;
    corewindow::QuietAfterSlice quiet(task);
    bool guide = true, message = true, wait = true, layers = false, shot = false;
    QStringList prompts;
    QString messageText;
    const int code = corewindow::RunOnModel(sample, [&](QQmlApplicationEngine& engine) {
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
            poll->stop();
            guide = eval("guideDlg.visible").toBool();
            message = eval("msgDialog.visible").toBool();
            messageText = eval("msgDialog.visible ? msgDialog.text : ''").toString();
            wait = eval("waitDlg.visible").toBool();
            layers = eval("paramControl.show2D").toBool();
            prompts = eval("promptList").toStringList();
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/ui_road_sliced.png");
            delete started;
            ASSERT_TRUE(input.SayExit());
        });
        poll->start(200);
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
