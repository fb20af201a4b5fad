// The whole program, a FIFO named like a model, a print task, a
// configuration and a project: each "open" answers at once with a message
// box naming the file and saying it is not a file, the box closes with its
// button, and the window goes on taking commands (a model opened after them
// appears in the model list). A whole program runs once per process, so
// this test has an executable of its own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "fifoguard.h"

using namespace qmlharness;

namespace {

struct Attempt {
    QString cmd;   // the command the file dialog's answer sends
    QString path;  // the FIFO
    std::unique_ptr<orvtest::FifoGuard> fifo;
    bool shown = false;
    QString text;
    QImage shot;  // the window with the box
    qint64 ms = -1;
};

}  // namespace

using FifoOpen = corewindow::PrivateProfileTest;

TEST_F(FifoOpen, EachOpenAnswersAndTheWindowGoesOn)
{
    const QString box = dir.filePath("box.stl"), second = dir.filePath("second.stl");
    corewindow::WriteBoxStl(box, 20, 20, 10, 100, 100);
    corewindow::WriteBoxStl(second, 10, 10, 30, 60, 60);
    std::vector<Attempt> attempts;
    for (const auto& a : {std::make_pair("open entity", "model.stl"), std::make_pair("open entity", "job.tsk"),
                          std::make_pair("open config", "mine.conf"), std::make_pair("open project", "OrvProject.prj")}) {
        Attempt t;
        t.cmd = a.first;
        t.path = dir.filePath(a.second);
        t.fifo = std::make_unique<orvtest::FifoGuard>(t.path.toStdString());
        ASSERT_TRUE(t.fifo->ok());
        attempts.push_back(std::move(t));
    }

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    size_t next = 0;
    bool waitingForBox = true, secondSent = false, boxClosed = true, awaiting = false;
    int models = 0;
    QImage finalShot;
    scripted::Window ui;
    const int code = corewindow::RunOnModel(box, [&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        scripted::Poll(ui.root, 100, [&](qint64 ms, const scripted::Stop& stop) {
            const bool late = ms > 120000;
            auto finish = [&] {
                stop();
                ASSERT_TRUE(input.SayExit());
            };
            if (waitingForBox) {
                // The model from the command line is listed first.
                if (ui.eval("modelList.count").toInt() < 1 && !late) return;
                waitingForBox = false;
                return;
            }
            if (awaiting) {
                // The box of the last attempt: read, pictured once, closed
                // with a real click on its button.
                Attempt& a = attempts[next - 1];
                if (!ui.eval("msgDialog.opened").toBool()) {
                    if (late) awaiting = false;  // no box came
                    return;
                }
                awaiting = false;
                a.shown = true;
                a.text = ui.eval("msgDialog.text").toString();
                a.shot = ui.window->grabWindow();
                QQuickItem* ok = corewindow::FindItem(ui.window, "msgOk");
                if (!ok) {
                    boxClosed = false;
                    return finish();
                }
                QTest::mouseClick(ui.window, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(ok));
                return;
            }
            if (ui.eval("msgDialog.visible").toBool()) {
                if (late) {
                    boxClosed = false;
                    return finish();
                }
                return;  // still closing
            }
            if (next < attempts.size()) {
                Attempt& a = attempts[next++];
                QElapsedTimer t;
                t.start();
                ui.eval(QString("mainWnd.processCmd('%1 %2')").arg(a.cmd, a.path));
                a.ms = t.elapsed();
                awaiting = true;
                return;
            }
            if (!secondSent) {
                secondSent = true;
                ui.eval(QString("mainWnd.processCmd('open entity %1')").arg(second));
                return;
            }
            models = ui.eval("modelList.count").toInt();
            if (models < 2 && !late) return;
            finalShot = ui.window->grabWindow();
            finish();
        });
    });
    input.Close();
    EXPECT_EQ(code, 0);

    QDir().mkpath(ORV_SHOTS_DIR);
    EXPECT_TRUE(finalShot.save(QString(ORV_SHOTS_DIR) + "/fifo_open_after.png"));
    EXPECT_TRUE(boxClosed);
    for (const Attempt& a : attempts) {
        const QString shot = QString(ORV_SHOTS_DIR) + "/fifo_open_" + QFileInfo(a.path).suffix() + ".png";
        EXPECT_TRUE(a.shot.save(shot)) << shot.toStdString();
        EXPECT_FALSE(a.fifo->Opened()) << a.cmd.toStdString() << " " << a.path.toStdString()
                                       << ": the FIFO was opened and the window waited for a writer";
        EXPECT_TRUE(a.shown) << a.cmd.toStdString() << ": no message";
        EXPECT_TRUE(a.text.contains(a.path) && a.text.contains("It is not a file.")) << a.text.toStdString();
        std::fprintf(stderr, "%s on a FIFO answered after %lld ms\n", qPrintable(a.cmd), static_cast<long long>(a.ms));
    }
    // The window still takes commands: the model opened last is listed.
    EXPECT_EQ(models, 2);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
