// Quitting while a slice runs: the program waits for the build worker
// (cancelled) before its window, translations and documents go, and ends
// with code 0.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include "document/CDataDoc.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "CoreWindow.h"
#include "QmlHarness.h"
#include "shell/TGuiApplication.h"

using namespace qmlharness;

TEST(QuitWhileSlicing, WaitsForTheCancelledBuild)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("tower.stl");
    // Tall enough that its slice outlasts the next word from standard input.
    corewindow::WriteBoxStl(stl, 60, 60, 150);
    ASSERT_TRUE(corewindow::UseQuietProfile(dir.filePath("config")));

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());


    bool sliceSent = false, busyAtExit = false;
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        ASSERT_TRUE(qobject_cast<QQuickWindow*>(root));
        auto* poll = new QTimer(root);
        auto* started = new QElapsedTimer;
        started->start();
        QObject::connect(poll, &QTimer::timeout, [&, root, poll, started] {
            CUIBinder* hub = CUIBinder::Instance();
            const bool timeUp = started->elapsed() > 120000;
            if (!sliceSent) {
                if (corewindow::Eval(engine, root, "modelList.count").toInt() < 1 && !timeUp)
                    return;
                sliceSent = true;
                ASSERT_TRUE(input.Say("slice"));
                return;
            }
            busyAtExit = hub->CurDoc()->IsBusy() && hub->CurProcessor()->m_nBuildWorkers > 0;
            if (!busyAtExit && !timeUp)
                return;
            poll->stop();
            delete started;
            ASSERT_TRUE(input.SayExit());
        });
        poll->start(20);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(sliceSent);
    EXPECT_TRUE(busyAtExit) << "the slice had ended before the exit word was sent";
    // The worker is gone: nothing of it outlives the program's end.
    CUIBinder* hub = CUIBinder::Instance();
    EXPECT_EQ(hub->CurProcessor()->m_nBuildWorkers, 0);
    EXPECT_FALSE(hub->CurDoc()->IsBusy());
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
