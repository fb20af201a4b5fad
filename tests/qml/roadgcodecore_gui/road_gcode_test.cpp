// The window's own print of the sample bunny with the shipped data, as a new
// user gets it: the program opened on the model with a fresh profile (the
// default printer, nozzle, PLA and layer height, the material database's
// matched print set over the configuration), sliced, and the G-code saved
// through the window's command. The file then prints what the slice driver
// prints from the shipped configuration: two walls wherever two fit, aligned
// seams and a raft of close lines. A whole program runs once per process, so
// this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "writtenlayers.h"

using namespace qmlharness;

namespace {

// The file holds its preview picture and ends with the closing summary: the
// picture is written into the file after the save, so until then the file
// is not final.
bool Finished(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    return all.contains(";</Image>") && all.contains("; estimated printing time");
}

}  // namespace

// As scripts/window_road.sh runs it: the first-start questions answered.
using RoadGCode = corewindow::RoadProfileTest;

TEST_F(RoadGCode, TheWindowPrintsTheSampleWithTwoWallsAlignedSeamsAndAFineRaft)
{
    const QString sample = QString(ORV_DATA_DIR) + "/../samples/bunny.stl";
    if (!QFileInfo::exists(sample))
        GTEST_SKIP() << "no sample model";
    const QString task = dir.filePath("Temp_Task/bunny.tsk");
    const QString gcode = dir.filePath("bunny.gcode");

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    enum Step { Listing, Slicing, Saving, Done } step = Listing;
    bool matched = false, shot = false;
    scripted::Window ui;
    const int code = corewindow::RunOnModel(sample, [&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        auto since = std::make_shared<QElapsedTimer>();
        scripted::Poll(ui.root, 200, [&, since](qint64 ms, const scripted::Stop& stop) {
            const bool late = ms > 270000;
            auto finish = [&] {
                stop();
                ASSERT_TRUE(input.SayExit());
            };
            if (late) {
                ADD_FAILURE() << "gave up at step " << step;
                finish();
                return;
            }
            switch (step) {
            case Listing:
                // Listed, then given a moment to be placed and selected.
                if (ui.eval("modelList.count").toInt() < 1) {
                    since->invalidate();
                    return;
                }
                if (!since->isValid())
                    since->start();
                if (since->elapsed() < 2000)
                    return;
                matched = ui.eval("paramControl.matchParam").toInt() == 1;
                step = Slicing;
                since->invalidate();
                ui.eval("mainWnd.processCmd('slice')");
                return;
            case Slicing:
                // The task file written and the window quiet for two seconds.
                if (!QFileInfo::exists(task) || ui.eval("waitDlg.visible").toBool()) {
                    since->invalidate();
                    return;
                }
                if (!since->isValid())
                    since->start();
                if (since->elapsed() < 2000)
                    return;
                QDir().mkpath(ORV_SHOTS_DIR);
                shot = ui.window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/ui_road_gcode_sliced.png");
                step = Saving;
                ui.eval(QString("mainWnd.processCmd('save task %1')").arg(gcode));
                return;
            case Saving:
                if (!Finished(gcode))
                    return;
                step = Done;
                finish();
                return;
            case Done:
                return;
            }
        });
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(step, Done);
    EXPECT_TRUE(matched) << "the window printed without a matched print set";
    EXPECT_TRUE(shot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
    ASSERT_TRUE(Finished(gcode));

    // The shipped nozzle is 0.4 mm.
    writtenlayers::ExpectBunnyWallsSeamsAndRaft(writtenlayers::ReadLayers(gcode.toStdString()), 0.4);
}
