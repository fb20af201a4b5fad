// The whole program on the real core, left alone with a sliced model in the
// layer view: its GUI thread sleeps (a few wake-ups a second at most) and
// draws nothing, and a change of the shown layers afterwards is drawn at
// once. The wait box's busy indicator spins while the slice runs. A whole
// program runs once per process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include "CoreWindow.h"
#include "QmlHarness.h"

using namespace qmlharness;

namespace {

// Pixels of two grabs of one size that differ by more than a little in any
// channel, in the rectangle.
int DifferingPixels(const QImage& a, const QImage& b, const QRect& rect)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    const QRect r = rect.intersected(a.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > 16)
                ++n;
        }
    return n;
}

}  // namespace

TEST(IdleWindow, SleepsInTheLayerViewAndStillDrawsAChange)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 30, 30, 12);
    // The task folder goes below the home folder.
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qInstallMessageHandler(MessageHandler);
    // A printer-connection program that does nothing.
    const QString doNothing = QStandardPaths::findExecutable("true");
    ASSERT_FALSE(doNothing.isEmpty());
    ASSERT_TRUE(corewindow::WriteQuietProfile(dir.filePath("config"), "tovePath=" + doNothing.toLocal8Bit() + "\n"));

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    enum Step { Listing, Slicing, Settling, Idling, Changing, Done };
    Step step = Listing;
    bool spinning = false, layers = false, timedOut = false;
    long wakes = -1;
    int idleFrames = -1, changeFrames = 0;
    QImage before, afterIdle, changed;
    QRect view;
    QStringList prompts;
    // Frames drawn, the last one's age, and the GUI thread's waits for
    // events (each ends in a wake-up).
    int frames = 0;
    long blocks = 0;
    QElapsedTimer lastFrame, started, stepSince;
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        auto eval = [&engine, root](const QString& js) { return corewindow::Eval(engine, root, js); };
        lastFrame.start();
        QObject::connect(window, &QQuickWindow::frameSwapped, root, [&] {
            ++frames;
            lastFrame.restart();
        });
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, root,
                         [&] { ++blocks; }, Qt::DirectConnection);
        started.start();
        stepSince.start();
        auto* poll = new QTimer(root);
        auto shoot = [window](const char* name) {
            QDir().mkpath(ORV_SHOTS_DIR);
            QImage img = window->grabWindow();
            img.save(QString(ORV_SHOTS_DIR) + "/" + name + ".png");
            return img;
        };
        auto finish = [&, poll, eval] {
            poll->stop();
            step = Done;
            prompts = eval("promptList").toStringList();
            ASSERT_TRUE(input.SayExit());
        };
        QObject::connect(poll, &QTimer::timeout, [&, window, poll, eval, shoot, finish] {
            if (started.elapsed() > 240000) {
                timedOut = true;
                finish();
                return;
            }
            switch (step) {
            case Listing:
                // Listed, then given a moment to be placed and selected.
                if (eval("modelList.count").toInt() < 1) {
                    stepSince.restart();
                    return;
                }
                if (stepSince.elapsed() < 1500)
                    return;
                eval("mainWnd.processCmd('selall')");
                eval("mainWnd.processCmd('slice')");
                step = Slicing;
                stepSince.restart();
                return;
            case Slicing:
                if (eval("waitDlg.visible").toBool()) {
                    QQuickItem* busy = corewindow::FindItem(window, "waitBusy");
                    QObject* indicator = busy ? busy->property("item").value<QObject*>() : nullptr;
                    spinning = spinning || (indicator && indicator->property("running").toBool());
                    stepSince.restart();
                    return;
                }
                if (!eval("paramControl.show2D").toBool()) {
                    if (stepSince.elapsed() > 60000)
                        finish();
                    return;
                }
                layers = true;
                step = Settling;
                return;
            case Settling:
                // Quiet: no frame for a second and a half.
                if (lastFrame.elapsed() < 1500)
                    return;
                before = shoot("idle_layers_before");
                view = QRect(QPoint(window->width() / 4, window->height() / 5),
                             QPoint(window->width() * 3 / 4, window->height() * 4 / 5));
                // Two seconds with nothing happening, this poll stopped too.
                poll->stop();
                step = Idling;
                frames = 0;
                blocks = 0;
                QTimer::singleShot(2000, window, [&, poll, eval, shoot] {
                    wakes = blocks;
                    idleFrames = frames;
                    afterIdle = shoot("idle_layers_after_idle");
                    // Only the lowest layers shown, as the slider's handle
                    // dragged down does it.
                    frames = 0;
                    eval("layerSlider.second.value = layerSlider.from + layerSlider.blockSpace + 2");
                    step = Changing;
                    stepSince.restart();
                    poll->start(100);
                });
                return;
            case Changing:
                if (frames == 0 && stepSince.elapsed() < 3000)
                    return;
                changeFrames = frames;
                changed = shoot("idle_layers_changed");
                finish();
                return;
            case Idling:
            case Done:
                return;
            }
        });
        poll->start(200);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(spinning) << "the wait box showed no running busy indicator";
    ASSERT_TRUE(layers) << Str(prompts);
    // The render watchdog looks once a second; the test's own timer ends
    // the wait once.
    EXPECT_GE(wakes, 0);
    EXPECT_LE(wakes, 20) << "GUI thread wake-ups in 2 s of idling";
    EXPECT_EQ(idleFrames, 0);
    EXPECT_EQ(DifferingPixels(before, afterIdle, view), 0);
    EXPECT_GT(changeFrames, 0);
    EXPECT_GT(DifferingPixels(before, changed, view), 500);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
