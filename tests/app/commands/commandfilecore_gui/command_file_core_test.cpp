// The whole program driven through its command file, as scripts/window_road.sh
// drives it: "open entity" of a 20 mm cube on the platform and "slice" in one
// file slice the cube, with no message box over the layer view and nothing in
// the log; then a word the program does not know and a "slice" with nothing
// left to slice each leave their line in the log, the second with the text
// of the message box the window shows. A whole program runs once per
// process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "stderrlog.h"

using namespace qmlharness;

using corewindow::WriteCommands;

using CommandFile = corewindow::RoadProfileTest;

TEST_F(CommandFile, LinesActOnWhatTheLinesBeforeDidAndRefusalsAreLinesOfTheLog)
{
    const QString cube = dir.filePath("cube.stl");
    corewindow::WriteBoxStl(cube, 20, 20, 20, 100, 100);
    const QString commands = dir.filePath("commands.txt");
    qputenv("ORV3_COMMAND_FILE", commands.toLocal8Bit());
    ASSERT_TRUE(WriteCommands(commands, ("open entity " + cube + "\nslice\n").toUtf8()));
    const QString task = dir.filePath("Temp_Task/cube.tsk");
    const QStringList kinds = {"Command refused: ", "Message box: "};

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    orvtest::StderrLog log(dir.filePath("stderr.txt"));
    ASSERT_TRUE(log.ok());
    corewindow::QuietAfterSlice quiet(task);
    bool sliced = false, boxAfterSlice = true, layers = false, refusedBox = false, late = false;
    QString boxText, refusedText;
    QStringList linesAfterSlice;
    QImage slicedShot, refusedShot;
    scripted::Window ui;
    const int code = corewindow::RunWithoutModel([&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        scripted::Poll(ui.root, 200, [&](qint64 ms, const scripted::Stop& stop) {
            late = ms > 240000;
            auto finish = [&] {
                stop();
                ASSERT_TRUE(input.SayExit());
            };
            if (!sliced) {
                // The slice ends as a print file, the wait closed; a box
                // saying there is nothing to slice ends it too.
                if (!ui.eval("msgDialog.opened").toBool() && !quiet.Step(ui, late)) return;
                sliced = true;
                boxAfterSlice = ui.eval("msgDialog.visible").toBool();
                boxText = ui.eval("msgDialog.visible ? msgDialog.text : ''").toString();
                layers = ui.eval("paramControl.show2D").toBool();
                linesAfterSlice = log.Lines(kinds);
                slicedShot = ui.window->grabWindow();
                if (boxAfterSlice || late) return finish();
                // The sliced cube shows as layers: nothing is left to slice.
                WriteCommands(commands, "frobnicate now\nslice\n");
                return;
            }
            if (!ui.eval("msgDialog.opened").toBool()) {
                if (late) finish();
                return;
            }
            refusedBox = true;
            refusedText = ui.eval("msgDialog.text").toString();
            refusedShot = ui.window->grabWindow();
            if (QQuickItem* ok = corewindow::FindItem(ui.window, "msgOk"))
                QTest::mouseClick(ui.window, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(ok));
            finish();
        });
    });
    input.Close();
    const QStringList lines = log.Lines(kinds);
    log.Restore();
    qunsetenv("ORV3_COMMAND_FILE");
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(late);

    QDir().mkpath(ORV_SHOTS_DIR);
    EXPECT_TRUE(slicedShot.save(QString(ORV_SHOTS_DIR) + "/command_file_sliced.png"));
    EXPECT_TRUE(sliced);
    EXPECT_TRUE(QFileInfo(task).isFile());
    EXPECT_FALSE(boxAfterSlice) << boxText.toStdString();
    EXPECT_TRUE(layers);
    EXPECT_EQ(Str(linesAfterSlice), "");

    EXPECT_TRUE(refusedShot.save(QString(ORV_SHOTS_DIR) + "/command_file_refused.png"));
    ASSERT_TRUE(refusedBox);
    EXPECT_TRUE(refusedText.startsWith("[ -7201 ]")) << refusedText.toStdString();
    EXPECT_EQ(Str(lines), Str({"Command refused: frobnicate: unknown command word", "Message box: slice: " + refusedText}));
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
