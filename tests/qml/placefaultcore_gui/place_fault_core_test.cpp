// Models opened through File > Open in the whole program, in a fresh
// profile with auto place on (the open dialog queues "layout mesh" after its
// files): four that fit, opened one by one, are laid out without a word;
// then a bed wider than the platform, and one small model more, each make
// one message box that names the bed; then four models each of which fits
// but not all together, chosen at once, make one message box saying so.
// After each round the models are saved as meshes and their footprints read
// back. A whole program runs once per process, so this test has an
// executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <iterator>
#include <memory>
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

using namespace qmlharness;

namespace {

// Records the prompts the window receives, as "level:text".
const char* const kPromptRecorder = R"QML(
import QtQuick 2.15
Item {
    id: r
    property var target: null
    property var lines: []
    Connections {
        target: r.target
        function onReceivePrompt(text, nType) { r.lines.push(nType + ":" + text) }
    }
}
)QML";

struct Round {
    std::string name;
    int models = 0;                      // listed in the model list
    QStringList boxes;                   // level-3 prompts of the round, before the save
    QString shown;                       // the message box's text, when one was open
    std::vector<_BoundBox3> footprints;  // read back from the saved meshes
    bool shot = false;
};

}  // namespace

TEST(PlaceFault, ArrangementThatCannotPartTheModelsSaysSoInOneMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QUrl::fromLocalFile(dir.path()).toString();
    ASSERT_TRUE(corewindow::UsePrivateProfile(dir.path(), "curFileFolder=" + folder.toUtf8() + "\n"));

    // Drawn around their own origin, as a model file often is: each lies
    // partly beside the platform when opened.
    corewindow::WriteBoxStl(dir.filePath("a.stl"), 50, 40, 20, -25, -20);
    corewindow::WriteBoxStl(dir.filePath("b.stl"), 45, 45, 30, -22, -22);
    corewindow::WriteBoxStl(dir.filePath("c.stl"), 40, 60, 10, -20, -30);
    corewindow::WriteBoxStl(dir.filePath("d.stl"), 30, 30, 25, -15, -15);
    corewindow::WriteBoxStl(dir.filePath("bed.stl"), 250, 150, 5, -125, -75);
    corewindow::WriteBoxStl(dir.filePath("e.stl"), 20, 20, 10, -10, -10);
    for (const char* q : {"q1.stl", "q2.stl", "q3.stl", "q4.stl"})
        corewindow::WriteBoxStl(dir.filePath(q), 120, 120, 10, -60, -60);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    std::vector<Round> rounds;
    _BoundBox3 area;
    bool started = false;
    scripted::Window ui;
    const int code = corewindow::RunWithoutModel([&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        QQmlComponent pc(&engine);
        pc.setData(kPromptRecorder, QUrl("qrc:/test/PromptRecorder.qml"));
        QObject* prompts = pc.create();
        ASSERT_TRUE(prompts) << pc.errorString().toStdString();
        prompts->setParent(ui.root);
        prompts->setProperty("target", QVariant::fromValue(ui.root));

        auto listed = [&ui] { return ui.eval("modelList.count").toInt(); };
        auto seen = std::make_shared<int>(0);
        // The message boxes (level-3 prompts) since the last call.
        auto newBoxes = [prompts, seen] {
            const QStringList all = prompts->property("lines").toStringList();
            QStringList boxes;
            for (int i = *seen; i < all.size(); ++i)
                if (all[i].startsWith("3:")) boxes << all[i].mid(2);
            *seen = all.size();
            return boxes;
        };
        // File > Open, clicked in the window's file menu, and the files
        // chosen in the dialog it brings up.
        auto choose = [&, listed](const QString& files, int more) {
            const int before = listed();
            QQuickItem* bar = corewindow::FindItem(ui.window, "fileMenu");
            QObject* menu = ui.root->findChild<QObject*>("fileMenuMenu");
            ASSERT_TRUE(bar && menu);
            // A click the window has not taken yet is made again, but only
            // after the menu had time to open: a second click on an opening
            // menu closes it again on a loaded machine.
            QElapsedTimer clicking;
            clicking.start();
            while (!menu->property("visible").toBool() && clicking.elapsed() < 60000) {
                ui.clickFileMenu();
                WaitFor([&] { return menu->property("visible").toBool(); }, 5000);
            }
            ASSERT_TRUE(WaitFor([&] { return corewindow::FindItem(ui.window, "fileOpen") != nullptr; }, 30000));
            QQuickItem* open = corewindow::FindItem(ui.window, "fileOpen");
            QTest::mouseClick(ui.window, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(open));
            QFileDialog* d = filedialog::Opened();
            ASSERT_TRUE(d);
            filedialog::Choose(d, files);
            ASSERT_TRUE(WaitFor([&] { return listed() == before + more; }, 20000)) << files.toStdString();
            // The queued arrangement and what it says.
            Spin(2500);
        };
        // Pictures the window as it stands (with a message box when one is
        // open), closes the box, saves every model as a mesh into a folder
        // of the round's own and reads the footprints back.
        auto finish = [&, listed, newBoxes](const std::string& name) {
            Round r;
            r.name = name;
            r.models = listed();
            r.boxes = newBoxes();
            if (ui.eval("msgDialog.opened").toBool())
                r.shown = ui.eval("msgDialog.text").toString();
            QDir().mkpath(ORV_SHOTS_DIR);
            r.shot = ui.window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/place_fault_" +
                                                  QString::fromStdString(name) + ".png");
            ui.closeMessageBoxes();
            r.footprints = footprints::SaveAndRead(ui, dir.filePath(QString::fromStdString(name)));
            newBoxes();  // the save's report
            rounds.push_back(r);
        };
        ASSERT_TRUE(scripted::WhenStarted(ui, [&, listed, finish, choose, newBoxes] {
            started = true;
            area = MachineBuildSize(CUIBinder::Instance()->CurDoc()->Context().GeneralConfig());
            ui.eval("mainWnd.processQueuedCmd('view a')");
            Spin(1500);
            newBoxes();

            for (const char* f : {"a.stl", "b.stl", "c.stl", "d.stl"}) choose(f, 1);
            finish("four_fit");
            choose("bed.stl", 1);
            finish("bed");
            choose("e.stl", 1);
            finish("bed_and_one_more");

            ui.eval("mainWnd.processCmd('delall')");
            WaitFor([&] { return listed() == 0; });
            Spin(500);
            newBoxes();
            choose("\"q1.stl\" \"q2.stl\" \"q3.stl\" \"q4.stl\"", 4);
            finish("four_crowded");

            ASSERT_TRUE(input.SayExit());
        }));
    });
    input.Close();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(started);

    const QString bed = "The model bed.stl is too large for the platform";
    const QString crowded =
        "The models could not be placed side by side on the platform: some overlap or stand beside it";
    const struct {
        const char* name;
        int models;
        QStringList boxes;
    } expected[] = {
        {"four_fit", 4, {}}, {"bed", 5, {bed}}, {"bed_and_one_more", 6, {bed}}, {"four_crowded", 4, {crowded}}};
    ASSERT_EQ(rounds.size(), std::size(expected));
    auto inside = [&area](const _BoundBox3& a) {
        const double tol = 1e-3;
        return a.min.x >= area.min.x - tol && a.max.x <= area.max.x + tol && a.min.y >= area.min.y - tol &&
               a.max.y <= area.max.y + tol;
    };
    for (size_t k = 0; k < rounds.size(); ++k) {
        const Round& r = rounds[k];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.name, expected[k].name);
        EXPECT_EQ(r.models, expected[k].models);
        EXPECT_TRUE(r.shot);
        EXPECT_EQ(Str(r.boxes), Str(expected[k].boxes));
        EXPECT_EQ(r.shown.toStdString(), expected[k].boxes.value(0).toStdString());
        ASSERT_EQ(int(r.footprints.size()), expected[k].models);
        // What the message stands for: models beyond the platform or on one
        // another, in the saved meshes.
        bool apart = true;
        std::string where;
        for (size_t i = 0; i < r.footprints.size(); ++i) {
            const _BoundBox3& a = r.footprints[i];
            char line[160];
            std::snprintf(line, sizeof line, "model %zu: %.2f %.2f .. %.2f %.2f\n", i, a.min.x, a.min.y, a.max.x,
                          a.max.y);
            where += line;
            apart = apart && inside(a);
            for (size_t j = i + 1; j < r.footprints.size(); ++j) {
                const double shared = footprints::Overlap(a, r.footprints[j]);
                if (shared > 1e-3) {
                    std::snprintf(line, sizeof line, "  overlaps model %zu by %.0f mm2\n", j, shared);
                    where += line;
                }
                apart = apart && shared <= 1e-3;
            }
        }
        EXPECT_EQ(apart, expected[k].boxes.isEmpty()) << where;
    }
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
