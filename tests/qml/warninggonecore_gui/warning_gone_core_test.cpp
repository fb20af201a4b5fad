// The bar speaks only of models and print tasks that are there, in a fresh
// profile with the window's defaults (the simple interface) and the shipped
// settings. A cube with fins thinner than a line is opened and sliced
// through the command file: the bar names it. Its row's "-" deletes it: the
// print task made from it is still listed, and the bar names that instead;
// the print task's "-" deletes that too: the bar goes. Another model opened
// through the command file then stands in the view with no bar over it. A
// whole program runs once per process, so this test has an executable of
// its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <map>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"

using namespace qmlharness;

using WarningGone = corewindow::RoadProfileTest;

TEST_F(WarningGone, TheBarGoesWithTheModelAndThePrintTaskItSpeaksOf)
{
    const QString fin = dir.filePath("fincube.stl"), block = dir.filePath("block.stl");
    corewindow::WriteFinnedCubeStl(fin);
    corewindow::WriteBoxStl(block, 15, 15, 10);
    const QString task = dir.filePath("Temp_Task/fincube.tsk");
    const QString commands = dir.filePath("commands.txt");
    qputenv("ORV3_COMMAND_FILE", commands.toLocal8Bit());
    const QString words = "From Z 1.11 to 10.91 mm part of the model prints nothing: walls thinner than the line "
                          "width. Switch on \"Thin Wall\".";

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    scripted::Window ui;
    auto bar = [&] { return corewindow::FindVisibleItem(ui.window->contentItem(), "warningBar") != nullptr; };

    // What the window showed after each step: the model list, the bar's
    // lines and whether the bar is shown.
    struct Seen {
        QStringList names, lines;
        bool bar = false;
        bool shot = false;
    };
    std::map<QString, Seen> seen;
    auto look = [&](const QString& step, const QString& picture) {
        Seen s{ui.modelNames(), ui.warningLines(), bar(), picture.isEmpty() || ui.shot(picture)};
        seen[step] = s;
    };
    QStringList failed;
    scripted::Window::Ending end;
    bool advanced = true;
    std::vector<scripted::Step> steps{
        {"sliced",
         [&] {
             ui.window->resize(1024, 699);
             ASSERT_TRUE(corewindow::WriteCommands(commands, ("open entity " + fin + "\nslice\n").toUtf8()));
         },
         [&] { return !QFileInfo::exists(commands) && QFileInfo::exists(task) && ui.idle() && bar(); },
         400000},
        {"looked after the slice",
         [&] {
             advanced = ui.eval("appConfig.bAdvanced !== 0").toBool();
             look("sliced", "");
         },
         [] { return true; }},
        {"the model deleted", [&] { ui.click(qPrintable("delete_" + QString::number(ui.entityID("fincube.stl")))); },
         [&] { return ui.eval("modelList.count").toInt() == 1 && ui.idle(); }},
        {"looked after the model", [&] { look("model deleted", "warning_names_the_print_task.png"); },
         [] { return true; }},
        {"the print task deleted", [&] { ui.click(qPrintable("delete_" + QString::number(ui.entityID("fincube.tsk")))); },
         [&] { return ui.eval("modelList.count").toInt() == 0 && ui.idle(); }},
        {"looked after the print task", [&] { look("print task deleted", ""); }, [] { return true; }},
        {"another model opened",
         [&] { ASSERT_TRUE(corewindow::WriteCommands(commands, ("open entity " + block + "\n").toUtf8())); },
         [&] {
             return !QFileInfo::exists(commands) && ui.eval("modelList.count").toInt() == 1 && ui.idle() &&
                    ui.eval("paramControl.show3D").toBool();
         }},
        {"looked at the other model", [&] { look("other model", "warning_gone_with_its_model.png"); },
         [] { return true; }},
    };
    const int code = scripted::RunThenExit(ui, steps, input, end, failed);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(failed.isEmpty()) << Str(failed) << "\nmessages:\n" << Str(end.prompts);
    EXPECT_FALSE(advanced);
    EXPECT_TRUE(end.messageText.isEmpty()) << end.messageText.toStdString();

    struct Expected {
        const char* step;
        QStringList names;
        QStringList lines;
    };
    const Expected table[] = {
        {"sliced", {"fincube.stl", "fincube.tsk"}, {"fincube.stl: " + words}},
        {"model deleted", {"fincube.tsk"}, {"fincube.tsk: " + words}},
        {"print task deleted", {}, {}},
        {"other model", {"block.stl"}, {}},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.step);
        ASSERT_EQ(seen.count(e.step), 1u);
        const Seen& s = seen[e.step];
        EXPECT_EQ(s.names, e.names) << Str(s.names);
        EXPECT_EQ(s.lines, e.lines) << Str(s.lines);
        EXPECT_EQ(s.bar, !e.lines.isEmpty());
        EXPECT_TRUE(s.shot);
    }
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
