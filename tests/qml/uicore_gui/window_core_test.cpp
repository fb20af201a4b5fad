// The whole program on the real core: started with "-m" and a small STL on
// a fresh settings store, it shows the main window, opens the model at the
// start notice and ends with code 0 on the word "exit" from standard input.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "shell/TGuiApplication.h"

using namespace qmlharness;

TEST(WholeWindow, StartsOpensTheModelAndExitsOnStandardInput)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("cube.stl");
    corewindow::WriteBoxStl(stl, 10, 10, 10);
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qInstallMessageHandler(MessageHandler);

    // Standard input is a pipe the test writes "exit" into.
    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());

    QObject* root = nullptr;
    QString title, name;
    QSize size;
    int models = -1;
    QStringList lines;
    bool shot = false;
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        name = root->objectName();
        title = window->title();
        size = window->size();
        QObject* rec = corewindow::AttachRecorder(engine, root);
        ASSERT_TRUE(rec);

        // Once the model is listed (or after a minute), grab and exit.
        auto* poll = new QTimer(root);
        auto* started = new QElapsedTimer;
        started->start();
        QObject::connect(poll, &QTimer::timeout, [&engine, &models, &lines, &shot, &input, root, window, rec, poll, started] {
            models = corewindow::Eval(engine, root, "modelList.count").toInt();
            if (models < 1 && started->elapsed() < 60000)
                return;
            poll->stop();
            lines = rec->property("lines").toStringList();
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/ui_whole_window.png");
            delete started;
            ASSERT_TRUE(input.SayExit());
        });
        poll->start(200);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(name, "Main QML Window");
    EXPECT_EQ(title, "Orv Vavira3 3.3.4");
    EXPECT_EQ(size, QSize(1024, 720));
    EXPECT_EQ(models, 1);
    EXPECT_TRUE(lines.contains("processCmd:print")) << Str(lines);
    EXPECT_TRUE(lines.contains("processQueuedCmd:view a")) << Str(lines);
    EXPECT_TRUE(lines.contains("uiCmd:paramtree update")) << Str(lines);
    EXPECT_TRUE(shot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
