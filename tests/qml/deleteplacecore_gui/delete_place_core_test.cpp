// The whole program in a fresh profile with the window's defaults (the
// simple interface): the sample bunny opened and sliced, then "select all"
// and "delete", then the bunny opened again, twice over: once through the
// command file (the lines "selall", "del", "open entity"), once with the
// right-click menu's "Select all" and "Delete". In the layer view the slice
// leaves, select all takes the print task alone; its delete leaves the
// bunny it was sliced from standing, and shown (not hidden on a bed that
// looks empty), so the next select all and delete take it. The bunny opened
// then stands alone on the bed, without a box about models that overlap.
// A whole program runs once per process, so this test has an executable of
// its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "commands/CUIBinder.h"
#include "document/CDataDoc.h"
#include "pipeline/dpu.h"
#include "stderrlog.h"

using namespace qmlharness;

using corewindow::WriteCommands;

namespace {

// What the window showed at one point of the road.
struct Seen {
    std::string name;
    int listed = -1;        // rows of the model list
    size_t meshes = 0;      // models of the document
    size_t layers = 0;      // print tasks of the document
    bool show3D = false;    // the model view is shown
    bool box = false;       // a message box is up
    QString boxText;
    std::vector<_BoundBox3> footprints;  // of the document's models
    bool shot = false;
};

}  // namespace

using DeleteThenOpen = corewindow::RoadProfileTest;

TEST_F(DeleteThenOpen, TheModelOpenedAfterSelectAllAndDeleteStandsAloneWithoutABox)
{
    const QString bunny = QDir::cleanPath(QString(ORV_TEST_DATA_DIR) + "/../../samples/bunny.stl");
    ASSERT_TRUE(QFileInfo(bunny).isFile()) << bunny.toStdString();
    const QString commands = dir.filePath("commands.txt");
    qputenv("ORV3_COMMAND_FILE", commands.toLocal8Bit());
    ASSERT_TRUE(WriteCommands(commands, ("open entity " + bunny + "\nslice\n").toUtf8()));
    const QString task = dir.filePath("Temp_Task/bunny.tsk");

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    orvtest::StderrLog log(dir.filePath("stderr.txt"));
    ASSERT_TRUE(log.ok());
    scripted::Window ui;
    std::vector<Seen> seen;
    _BoundBox3 area;
    auto look = [&](const std::string& name) {
        Seen s;
        s.name = name;
        CDataDoc* doc = CUIBinder::Instance()->CurDoc();
        s.listed = ui.eval("modelList.count").toInt();
        s.meshes = doc->m_Meshes.size();
        s.layers = doc->m_LayerModels.size();
        s.show3D = ui.eval("paramControl.show3D").toBool();
        s.box = ui.eval("msgDialog.visible").toBool();
        s.boxText = ui.eval("msgDialog.visible ? msgDialog.text : ''").toString();
        for (const CDataDoc::MeshNode& n : doc->m_Meshes)
            s.footprints.push_back(doc->GetEntityCurBox(n.first.m_nEntityID, false));
        area = MachineBuildSize(doc->Context().GeneralConfig());
        s.shot = ui.shot("delete_place_" + QString::fromStdString(name) + ".png");
        seen.push_back(s);
        ui.closeMessageBoxes();
    };
    // A step that hands the command file its lines and ends once they have
    // been read and have had their effect: the file is gone, nothing works,
    // and the window had three quiet seconds to draw and to bring any box.
    auto lines = [&](const QString& name, const QString& text) {
        auto since = std::make_shared<QElapsedTimer>();
        return scripted::Step{name,
                              [&, since, text] {
                                  since->invalidate();
                                  WriteCommands(commands, text.toUtf8());
                              },
                              [&, since] {
                                  if (QFileInfo::exists(commands) || !ui.idle()) {
                                      since->invalidate();
                                      return false;
                                  }
                                  if (!since->isValid()) since->start();
                                  return since->elapsed() > 3000;
                              }};
    };
    // The right-click menu of the view, opened clear of the panels around it.
    auto rightClickView = [&] {
        QQuickItem* tools = scripted::Shown(ui.window, "toolBar");
        if (!tools) return;
        const QPointF p = tools->mapToScene(QPointF(tools->width() + 120, ui.window->height() / 2.0));
        QTest::mouseClick(ui.window, Qt::RightButton, Qt::NoModifier, p.toPoint());
    };
    auto menuEntry = [&](const char* title) {
        std::vector<scripted::Step> steps;
        steps.push_back(scripted::ClickUntil(QString("menu for ") + title, rightClickView,
                                             [&, title] {
                                                 return ui.popupOpen("modelMenu") &&
                                                        scripted::Shown(ui.window, QString("menu_") + title);
                                             }));
        steps.push_back({QString("click ") + title,
                         [&, title] { scripted::Click(ui.window, scripted::Shown(ui.window, QString("menu_") + title)); },
                         [&] { return !ui.popup("modelMenu", "visible") && ui.idle(); }});
        return steps;
    };
    auto sliced = [&, quiet = std::make_shared<corewindow::QuietAfterSlice>(task)] {
        return quiet->Step(ui, false) && ui.eval("paramControl.show2D").toBool();
    };

    std::vector<scripted::Step> steps{
        {"first slice", [] {}, sliced, 600000},
        // The command file's lines, as the road was first taken.
        lines("task deleted by lines", "selall\ndel\n"),
        {"look: task deleted by lines", [&] { look("lines_task_deleted"); }, [] { return true; }},
        lines("model deleted by lines", "selall\ndel\n"),
        lines("open by line", "open entity " + bunny + "\n"),
        {"look: opened by line", [&] { look("lines_opened"); }, [] { return true; }},
        // Again, with the bottom bar's Slice and the right-click menu.
        {"second slice",
         [&] {
             QFile::remove(task);
             ui.click("actionBtn");
         },
         sliced, 600000},
    };
    for (const char* title : {"Select all", "Delete"})
        for (scripted::Step& s : menuEntry(title)) steps.push_back(s);
    steps.push_back({"look: task deleted by menu", [&] { look("menu_task_deleted"); }, [] { return true; }});
    for (const char* title : {"Select all", "Delete"})
        for (scripted::Step& s : menuEntry(title)) steps.push_back(s);
    steps.push_back(lines("open after menu", "open entity " + bunny + "\n"));
    steps.push_back({"look: opened after menu", [&] { look("menu_opened"); }, [] { return true; }});

    QStringList failed;
    const int code = scripted::RunThenExit(ui, steps, input, failed);
    const QStringList logged = log.Lines({"Command refused: ", "Message box: "});
    log.Restore();
    qunsetenv("ORV3_COMMAND_FILE");
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(failed.isEmpty()) << Str(failed);

    const struct {
        const char* name;
        int models;    // listed, and in the document
        bool show3D;
    } expected[] = {
        // The print task went; the bunny it was sliced from is listed and
        // shown in the model view.
        {"lines_task_deleted", 1, true},
        {"lines_opened", 1, true},
        {"menu_task_deleted", 1, true},
        {"menu_opened", 1, true},
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t k = 0; k < seen.size(); ++k) {
        const Seen& s = seen[k];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.name, expected[k].name);
        EXPECT_EQ(s.listed, expected[k].models);
        EXPECT_EQ(int(s.meshes), expected[k].models);
        EXPECT_EQ(s.layers, 0u);
        EXPECT_EQ(s.show3D, expected[k].show3D);
        EXPECT_FALSE(s.box) << s.boxText.toStdString();
        EXPECT_TRUE(s.shot);
        // The model stands on the platform, inside it.
        for (const _BoundBox3& b : s.footprints)
            EXPECT_TRUE(b.min.x >= area.min.x - 1e-3 && b.max.x <= area.max.x + 1e-3 && b.min.y >= area.min.y - 1e-3 &&
                        b.max.y <= area.max.y + 1e-3)
                << b.min.x << " " << b.min.y << " .. " << b.max.x << " " << b.max.y;
    }
    // Nothing refused and no box along the whole road.
    EXPECT_EQ(Str(logged), "");
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
