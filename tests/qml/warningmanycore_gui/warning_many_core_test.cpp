// Fourteen models that warn, in a fresh profile with the window's defaults
// (the simple interface) and the shipped settings ("Thin Wall" off): the
// same finned cube is opened fourteen times through the command file (the
// model list names each "fincube.stl") and all are sliced. At 1024 x 699
// and at 1280 x 800 the bar stays clear of the top bar, a third of the
// window high at most, with its close on screen. A click on a warning
// selects the model it speaks of, and only it; the close puts the bar away.
// A whole program runs once per process, so this test has an executable of
// its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"

using namespace qmlharness;

using WarningMany = corewindow::RoadProfileTest;

TEST_F(WarningMany, TheBarStaysOutOfTheWayAndAClickSelectsTheModelOfAWarning)
{
    constexpr int kModels = 14;
    const QString fin = dir.filePath("fincube.stl");
    corewindow::WriteFinnedCubeStl(fin);
    const QString commands = dir.filePath("commands.txt");
    qputenv("ORV3_COMMAND_FILE", commands.toLocal8Bit());
    QByteArray lines;
    for (int i = 0; i < kModels; ++i) lines += ("open entity " + fin + "\n").toUtf8();
    lines += "setflag 0 mesh 1\nslice\n";

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    scripted::Window ui;
    auto item = [&](const char* name) { return corewindow::FindVisibleItem(ui.window->contentItem(), name); };

    // The bar at one window size.
    struct AtSize {
        QSize size;
        QRectF bar, topBar, close;
        int lines = 0;
        bool firstWhole = false;
        bool shot = false;
    };
    std::vector<AtSize> sizes;
    auto look = [&](const QString& name) {
        AtSize at;
        at.size = ui.window->size();
        at.bar = RectInWindow(item("warningBar"));
        at.topBar = RectInWindow(item("winTop"));
        at.close = RectInWindow(item("closeWarnings"));
        at.lines = ui.warningLines().size();
        const QList<QQuickItem*> texts = ShownItems(ui.window->contentItem(), "warningText");
        at.firstWhole = !texts.isEmpty() && at.bar.contains(RectInWindow(texts.first()));
        at.shot = ui.shot(name);
        sizes.push_back(at);
    };
    QStringList failed;
    scripted::Window::Ending end;
    bool advanced = true, barGone = false;
    int warned = -1, selected = -1, selectedCount = -1;
    QStringList names;
    std::vector<scripted::Step> steps{
        {"sliced",
         [&] {
             ui.window->resize(1024, 699);
             ASSERT_TRUE(corewindow::WriteCommands(commands, lines));
         },
         [&] {
             return !QFileInfo::exists(commands) && ui.idle() && ui.warningLines().size() == kModels &&
                    ui.eval("modelList.count").toInt() == 2 * kModels;
         },
         480000},
        {"looked at 1024 x 699",
         [&] {
             advanced = ui.eval("appConfig.bAdvanced !== 0").toBool();
             names = ui.modelNames();
             look("warning_many_models_1024x699.png");
         },
         [] { return true; }},
        scripted::ResizeStep(ui, "at 1280 x 800", QSize(1280, 800)),
        {"looked at 1280 x 800", [&] { look("warning_many_models_1280x800.png"); }, [] { return true; }},
        scripted::ResizeStep(ui, "back at 1024 x 699", QSize(1024, 699)),
        // The second warning, of the second model of the name (in sight).
        {"a warning clicked",
         [&] {
             warned = ui.eval("warningBar.warnings[1].entityID").toInt();
             const QList<QQuickItem*> texts = ShownItems(ui.window->contentItem(), "warningText");
             ASSERT_GE(texts.size(), 2);
             ASSERT_TRUE(RectInWindow(item("warningBar")).contains(RectInWindow(texts[1])));
             QTest::mouseClick(ui.window, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(texts[1]));
         },
         [&] {
             selected = ui.eval("(function() { for (var i = 0; i < modelList.count; ++i)"
                                " if (modelList.get(i).nSelected === 1) return modelList.get(i).entityID; return -1 })()")
                            .toInt();
             selectedCount = ui.eval("(function() { var n = 0; for (var i = 0; i < modelList.count; ++i)"
                                     " if (modelList.get(i).nSelected === 1) ++n; return n })()")
                                 .toInt();
             return selected == warned && ui.idle();
         },
         60000},
        {"looked at the selection", [&] { ui.shot("warning_many_selects_its_model.png"); }, [] { return true; }},
        {"closed", [&] { ASSERT_TRUE(ui.click("closeWarnings")); },
         [&] {
             barGone = item("warningBar") == nullptr && ui.warningLines().isEmpty();
             return barGone;
         },
         60000},
    };
    const int code = scripted::RunThenExit(ui, steps, input, end, failed);
    EXPECT_EQ(code, 0);
    // What the steps saw is checked too where a step ran out of time.
    EXPECT_TRUE(failed.isEmpty()) << Str(failed) << "\nmessages:\n" << Str(end.prompts);
    EXPECT_FALSE(advanced);
    EXPECT_TRUE(end.messageText.isEmpty()) << end.messageText.toStdString();
    EXPECT_EQ(names.filter("fincube.stl").size(), kModels) << Str(names);

    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].size, QSize(1024, 699));
    EXPECT_EQ(sizes[1].size, QSize(1280, 800));
    for (const AtSize& at : sizes) {
        SCOPED_TRACE(at.size.width());
        const QRectF window(QPointF(0, 0), QSizeF(at.size));
        EXPECT_EQ(at.lines, kModels);
        EXPECT_TRUE(window.contains(at.bar));
        EXPECT_GT(at.bar.height(), 0);
        EXPECT_LE(at.bar.height(), at.size.height() / 3.0);
        EXPECT_FALSE(at.topBar.isEmpty());
        EXPECT_FALSE(at.bar.intersects(at.topBar));
        EXPECT_TRUE(window.contains(at.close));
        EXPECT_TRUE(at.bar.contains(at.close));
        EXPECT_TRUE(at.firstWhole);
        EXPECT_TRUE(at.shot);
    }
    // Of the models of one name, the one the warning speaks of.
    EXPECT_GT(warned, 0);
    EXPECT_EQ(selected, warned);
    EXPECT_EQ(selectedCount, 1);
    EXPECT_TRUE(barGone);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
