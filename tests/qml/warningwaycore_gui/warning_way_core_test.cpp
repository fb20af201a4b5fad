// A new user's way from the warning to a print with its fins, in a fresh
// profile with the window's defaults (the simple interface, without the
// prompt log) and the shipped settings ("Thin Wall" off). A cube with three
// fins thinner than a line and a plain block are opened and sliced together
// through the command file: the bar names the finned cube, and only it, at
// 1024 x 699 and at 1280 x 800, and standard error holds the same warning.
// Then by clicks only: the bar's link opens the settings on "Thin Wall",
// marked; it is switched on and taken with Ok; the model view, the finned
// cube and Slice make a print whose fins are printed, and the bar speaks
// only of the first print, still listed, which has none. A whole program runs
// once per process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "pipeline/dpu.h"
#include "stderrlog.h"
#include "testconf.h"

using namespace qmlharness;

namespace {

// Layers of a print file from 3 to 10 mm up (above the raft, along the
// fins), and among them those whose paths reach out along X more than
// 4 mm further than along Y: the cube is as long as it is wide, its fins
// stand 8 mm out of its +X side.
struct FinLayers {
    int layers = 0;
    int withFins = 0;
};

FinLayers CountFinLayers(const QString& task)
{
    FinLayers n;
    ParamTree conf = orvtest::DefaultConf();
    DPU dpu;
    CLayers layers;
    if (dpu.LoadTasktoLayerModel(task.toStdString(), &layers, conf, false) != 0) {
        ADD_FAILURE() << "cannot read " << task.toStdString();
        return n;
    }
    for (const CLayer& l : layers) {
        if (l.m_dHeight < 3.0 || l.m_dHeight > 10.0) continue;
        long long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        bool any = false;
        for (const Contour& c : l.m_Contours)
            for (const auto& p : c) {
                x0 = any ? std::min(x0, p.x) : p.x;
                x1 = any ? std::max(x1, p.x) : p.x;
                y0 = any ? std::min(y0, p.y) : p.y;
                y1 = any ? std::max(y1, p.y) : p.y;
                any = true;
            }
        ++n.layers;
        if (any && (x1 - x0) - (y1 - y0) > 4000) ++n.withFins;
    }
    return n;
}

}  // namespace

// As scripts/window_road.sh runs it: nothing but the first-start guide
// done with and a printer-connection program that does nothing.
using WarningWay = corewindow::RoadProfileTest;

TEST_F(WarningWay, TheBarNamesTheModelAndItsLinkLeadsToAPrintWithTheFins)
{
    ASSERT_GT(orvtest::LoadDefaultConf().rc, 0);
    const QString fin = dir.filePath("fincube.stl"), block = dir.filePath("block.stl");
    corewindow::WriteFinnedCubeStl(fin);
    corewindow::WriteBoxStl(block, 15, 15, 10);
    const QString firstTask = dir.filePath("Temp_Task/fincube.tsk");
    const QString blockTask = dir.filePath("Temp_Task/block.tsk");
    const QString secondTask = dir.filePath("Temp_Task/fincube_1.tsk");
    const QString commands = dir.filePath("commands.txt");
    qputenv("ORV3_COMMAND_FILE", commands.toLocal8Bit());
    // The first model layer lies at 1.11 mm, above the shipped 1 mm raft;
    // the cube goes on printing between its fins.
    const QString warning =
        "fincube.stl: From Z 1.11 to 10.91 mm part of the model prints nothing: walls thinner than the line "
        "width. Switch on \"Thin Wall\".";

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    orvtest::StderrLog log(dir.filePath("stderr.txt"));
    ASSERT_TRUE(log.ok());
    scripted::Window ui;
    // The bar and its words at one window size: shown whole, within the
    // window, above the bottom bar and clear of the panels.
    struct AtSize {
        QSize size;
        QStringList lines;
        bool whole = false;
        bool shot = false;
    };
    std::vector<AtSize> sizes;
    auto look = [&](const QString& name) {
        AtSize at;
        at.size = ui.window->size();
        at.lines = ui.warningLines();
        QQuickItem* content = ui.window->contentItem();
        const QRectF bar = RectInWindow(corewindow::FindVisibleItem(content, "warningBar"));
        QQuickItem* text = corewindow::FindVisibleItem(content, "warningText");
        QQuickItem* link = corewindow::FindVisibleItem(content, "warningSettingLink");
        const QRectF view(QPointF(0, 0), QSizeF(ui.window->size()));
        at.whole = text && link && !text->property("truncated").toBool() && view.contains(bar) &&
                   bar.contains(RectInWindow(text)) && bar.contains(RectInWindow(link)) &&
                   bar.bottom() <= RectInWindow(corewindow::FindVisibleItem(content, "winBottom")).top() &&
                   !bar.intersects(RectInWindow(corewindow::FindVisibleItem(content, "leftBar"))) &&
                   !bar.intersects(RectInWindow(corewindow::FindVisibleItem(content, "toolBar"))) &&
                   !bar.intersects(RectInWindow(corewindow::FindVisibleItem(content, "layerColors")));
        at.shot = ui.shot(name);
        sizes.push_back(at);
    };
    QElapsedTimer since;
    QStringList failed, warningLines, boxLines;
    scripted::Window::Ending end;
    bool advanced = true, marked = false, checkedBefore = true, checkedAfter = false, barAfter = true;
    bool wayShot = false, finalShot = false;
    QStringList linesAfter;
    int finID = -1;
    std::vector<scripted::Step> steps{
        {"sliced together",
         [&] {
             ui.window->resize(1024, 699);
             ASSERT_TRUE(corewindow::WriteCommands(
                 commands, ("open entity " + fin + "\nopen entity " + block + "\nsetflag 0 mesh 1\nslice\n").toUtf8()));
         },
         [&] {
             return !QFileInfo::exists(commands) && QFileInfo::exists(firstTask) && QFileInfo::exists(blockTask) &&
                    ui.idle() && !ui.warningLines().isEmpty();
         },
         400000},
        {"at 1024 x 699",
         [&] {
             advanced = ui.eval("appConfig.bAdvanced !== 0").toBool();
             warningLines = log.Lines({"Warning: "});
             look("warning_names_its_model_1024x699.png");
         },
         [] { return true; }},
        scripted::ResizeStep(ui, "at 1280 x 800", QSize(1280, 800)),
        {"looked at 1280 x 800", [&] { look("warning_names_its_model_1280x800.png"); }, [] { return true; }},
        scripted::ResizeStep(ui, "back at 1024 x 699", QSize(1024, 699)),
        // The way there, by clicks.
        {"the way to the setting", [&] { ui.click("warningSettingLink"); },
         [&] {
             QQuickItem* box = scripted::Shown(ui.window, "paramCheck_Thin Wall");
             QQuickItem* mark = scripted::Shown(ui.window, "markedSetting");
             if (!box || !mark) return false;
             // Scrolled into the list's sight.
             const QRectF list = RectInWindow(scripted::Shown(ui.window, "paramListView"));
             if (!list.contains(RectInWindow(box))) return false;
             marked = true;
             checkedBefore = box->property("checked").toBool();
             wayShot = ui.shot("warning_way_to_thin_wall.png");
             return true;
         }},
        {"switched on", [&] { ui.click("paramCheck_Thin Wall"); },
         [&] {
             QQuickItem* box = scripted::Shown(ui.window, "paramCheck_Thin Wall");
             checkedAfter = box && box->property("checked").toBool();
             return checkedAfter;
         }},
        {"taken", [&] { ui.click("cfg_Ok"); }, [&] { return scripted::Shown(ui.window, "modelListView") != nullptr; }},
        {"model view", [&] { ui.click("btnModel"); },
         [&] { return ui.eval("paramControl.show3D").toBool() && ui.idle(); }},
        {"the finned cube chosen",
         [&] {
             finID = ui.entityID("fincube.stl");
             ui.click(qPrintable("name_" + QString::number(finID)));
         },
         [&] {
             return ui
                 .eval("(function() { var n = 0; for (var i = 0; i < modelList.count; ++i) { var r = modelList.get(i);"
                       " if (r.nSelected === 1 && r.entityID !== " +
                       QString::number(finID) + ") return false; if (r.nSelected === 1) ++n } return n === 1 })()")
                 .toBool();
         }},
        {"sliced again", [&] { ui.click("actionBtn"); },
         [&] { return QFileInfo::exists(secondTask) && ui.idle(); }, 400000},
        {"after", [&] { since.start(); },
         [&] {
             if (since.elapsed() < 1000) return false;
             linesAfter = ui.warningLines();
             barAfter = corewindow::FindVisibleItem(ui.window->contentItem(), "warningBar") != nullptr;
             finalShot = ui.shot("warning_fins_printed.png");
             return true;
         }},
    };
    const int code = scripted::RunThenExit(ui, steps, input, end, failed,
                                           [&] { boxLines = log.Lines({"Message box: ", "Command refused: "}); });
    log.Restore();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(failed.isEmpty()) << Str(failed) << "\nmessages:\n" << Str(end.prompts);
    EXPECT_FALSE(advanced);
    EXPECT_TRUE(end.messageText.isEmpty()) << end.messageText.toStdString();
    EXPECT_TRUE(boxLines.isEmpty()) << Str(boxLines);

    // The bar names the model it speaks of, and only that one, whole at
    // both sizes; standard error says the same, once.
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].size, QSize(1024, 699));
    EXPECT_EQ(sizes[1].size, QSize(1280, 800));
    for (const AtSize& at : sizes) {
        SCOPED_TRACE(at.size.width());
        EXPECT_EQ(at.lines, QStringList{warning}) << Str(at.lines);
        EXPECT_TRUE(at.whole);
        EXPECT_TRUE(at.shot);
    }
    EXPECT_EQ(warningLines, QStringList{"Warning: " + warning}) << Str(warningLines);
    EXPECT_EQ(log.Lines({"Warning: "}).size(), 1);

    // The way there: the setting shown and marked, off, then on.
    EXPECT_TRUE(marked);
    EXPECT_FALSE(checkedBefore);
    EXPECT_TRUE(checkedAfter);
    EXPECT_TRUE(wayShot);

    // The second print has its fins, the first had none: its warning stays
    // with it, named after it, and nothing else is warned of.
    const FinLayers before = CountFinLayers(firstTask), after = CountFinLayers(secondTask);
    EXPECT_GT(before.layers, 30);
    EXPECT_EQ(before.withFins, 0);
    EXPECT_EQ(after.layers, before.layers);
    EXPECT_EQ(after.withFins, after.layers);
    const QString words = warning.mid(QString("fincube.stl: ").size());
    EXPECT_EQ(linesAfter, QStringList{"fincube.tsk: " + words}) << Str(linesAfter);
    EXPECT_TRUE(barAfter);
    EXPECT_TRUE(finalShot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
