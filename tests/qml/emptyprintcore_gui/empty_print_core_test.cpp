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
#include <QTemporaryDir>
#include <QTimer>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "testmesh.h"

using namespace qmlharness;

TEST(EmptyPrint, TheWindowSaysThereIsNothingToPrint)
{
    QTemporaryDir dir;
    // As scripts/window_road.sh runs it: the first-start questions answered.
    ASSERT_TRUE(corewindow::UseRoadProfile(dir.path()));
    qInstallMessageHandler(MessageHandler);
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
            // The slice has ended when its wait is gone and a message is up.
            if (!late && (eval("waitDlg.visible").toBool() || !eval("msgDialog.visible").toBool()))
                return;
            poll->stop();
            message = eval("msgDialog.visible").toBool();
            messageText = eval("msgDialog.text").toString();
            prompts = eval("promptList").toStringList();
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/ui_empty_print_refused.png");
            delete started;
            ASSERT_TRUE(input.SayExit());
        });
        poll->start(200);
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
