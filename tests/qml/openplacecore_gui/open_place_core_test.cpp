// Models opened one after another in the whole program, each from a file
// that puts it beside the platform: two from the command line ("-m" at
// start), then two and three chosen one by one in the open dialog with auto
// place on (the dialog queues "layout mesh" after its files), then two with
// auto place off. After each round the models are saved as meshes, their
// footprints read back from the files: all on the platform, none over
// another. A whole program runs once per process, so this test has an
// executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include <iterator>
#include <string>
#include <vector>

#include "CoreWindow.h"
#include "FileDialogDriver.h"
#include "QmlHarness.h"
#include "SavedFootprints.h"
#include "ScriptedRun.h"
#include "commands/CUIBinder.h"
#include "document/CDataDoc.h"
#include "pipeline/dpu.h"
#include "shell/TGuiApplication.h"

using namespace qmlharness;

namespace {

struct Round {
    std::string name;
    int models = 0;        // listed in the model list
    std::vector<_BoundBox3> footprints;  // read back from the saved meshes
    bool shot = false;
};

}  // namespace

TEST(OpenPlace, ModelsOpenedOneAfterAnotherBesideThePlatformNeverOverlap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QUrl::fromLocalFile(dir.path()).toString();
    ASSERT_TRUE(corewindow::UsePrivateProfile(dir.path(), "bAuotLoad=0\ncurFileFolder=" + folder.toUtf8() + "\n"));

    // Drawn around their own origin: on a printer whose origin is the
    // platform's corner each lies over that corner, mostly beside it.
    corewindow::WriteBoxStl(dir.filePath("a.stl"), 50, 40, 20, -25, -20);
    corewindow::WriteBoxStl(dir.filePath("b.stl"), 45, 45, 30, -22, -22);
    corewindow::WriteBoxStl(dir.filePath("c.stl"), 40, 60, 10, -20, -30);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    std::vector<Round> rounds;
    _BoundBox3 area;
    bool started = false;
    scripted::Window ui;
    const int code = corewindow::RunOnModel(dir.filePath("a.stl") + ";" + dir.filePath("b.stl"),
                                            [&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        auto listed = [&ui] { return ui.eval("modelList.count").toInt(); };
        // Saves every model as a mesh into a folder of the round's own,
        // closes the message box of the save and pictures the window.
        auto finish = [&, listed](const std::string& name) {
            Round r;
            r.name = name;
            r.models = listed();
            ui.eval("mainWnd.processQueuedCmd('view a')");
            Spin(1500);
            QDir().mkpath(ORV_SHOTS_DIR);
            r.shot = ui.window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/open_place_" +
                                                  QString::fromStdString(name) + ".png");
            r.footprints = footprints::SaveAndRead(ui, dir.filePath(QString::fromStdString(name)));
            rounds.push_back(r);
        };
        // A model chosen in the open dialog, as File > Open brings it up.
        auto choose = [&, listed](const char* file) {
            const int before = listed();
            ui.eval("mainWnd.processCmd('open')");
            QFileDialog* d = filedialog::Opened();
            ASSERT_TRUE(d);
            filedialog::Choose(d, file);
            ASSERT_TRUE(WaitFor([&] { return listed() == before + 1; }, 20000)) << file;
            Spin(1000);
        };
        ASSERT_TRUE(scripted::WhenStarted(ui, [&, listed, finish, choose] {
            started = true;
            area = MachineBuildSize(CUIBinder::Instance()->CurDoc()->Context().GeneralConfig());

            // The command line's files, opened 2 s after start.
            WaitFor([&] { return listed() == 2; }, 30000);
            Spin(1500);
            finish("start_m");

            ui.eval("mainWnd.processCmd('delall')");
            WaitFor([&] { return listed() == 0; });
            choose("a.stl");
            choose("b.stl");
            finish("dialog_two");
            choose("c.stl");
            finish("dialog_three");

            ui.eval("mainWnd.processCmd('delall')");
            WaitFor([&] { return listed() == 0; });
            ui.eval("appConfig.bAutoPlace = 0");
            choose("a.stl");
            choose("b.stl");
            finish("auto_place_off");

            ASSERT_TRUE(input.SayExit());
        }));
    });
    input.Close();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(started);
    const struct {
        const char* name;
        int models;
    } expected[] = {{"start_m", 2}, {"dialog_two", 2}, {"dialog_three", 3}, {"auto_place_off", 2}};
    ASSERT_EQ(rounds.size(), std::size(expected));
    for (size_t k = 0; k < rounds.size(); ++k) {
        const Round& r = rounds[k];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.name, expected[k].name);
        EXPECT_EQ(r.models, expected[k].models);
        ASSERT_EQ(int(r.footprints.size()), expected[k].models);
        EXPECT_TRUE(r.shot);
        for (size_t i = 0; i < r.footprints.size(); ++i) {
            const _BoundBox3& a = r.footprints[i];
            EXPECT_TRUE(a.min.x > area.min.x && a.max.x < area.max.x && a.min.y > area.min.y && a.max.y < area.max.y)
                << "model " << i << " beside the platform: " << a.min.x << " " << a.min.y << " .. " << a.max.x << " "
                << a.max.y;
            for (size_t j = i + 1; j < r.footprints.size(); ++j) {
                const _BoundBox3& b = r.footprints[j];
                const double tol = 1e-3;
                const bool apart = a.max.x <= b.min.x + tol || b.max.x <= a.min.x + tol || a.max.y <= b.min.y + tol ||
                                   b.max.y <= a.min.y + tol;
                EXPECT_TRUE(apart) << "models " << i << " and " << j << " overlap: " << a.min.x << " " << a.min.y
                                   << " .. " << a.max.x << " " << a.max.y << " and " << b.min.x << " " << b.min.y
                                   << " .. " << b.max.x << " " << b.max.y;
            }
        }
    }
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
