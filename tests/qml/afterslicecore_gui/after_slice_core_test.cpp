// The whole program in a fresh profile with the window's defaults (the
// simple interface), driven with real clicks as a user drives it: a model
// opened, its right-click menu in the model view, a slice with the bottom
// bar's Slice button, then File in the menu bar and the right-click menu in
// the layer view the slice leaves. A click on File once the wait has gone
// opens the menu at once, and the layer view, which offers no slice in its
// tool bar or bottom bar, offers none in its right-click menu either: there
// "Slice" could only say that there is no model to slice. A whole program
// runs once per process, so this test has an executable of its own.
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

// As scripts/window_road.sh runs it: nothing but the first-start guide
// done with and a printer-connection program that does nothing.
using AfterASlice = corewindow::RoadProfileTest;

TEST_F(AfterASlice, FileOpensAtTheFirstClickAndTheLayerViewOffersNoSlice)
{
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, 100, 100);
    const QString task = dir.filePath("Temp_Task/box.tsk");

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    scripted::Window ui;
    // A right click in the view, clear of the panels around it.
    auto rightClickView = [&] {
        QQuickItem* tools = scripted::Shown(ui.window, "toolBar");
        if (!tools) return;
        const QPointF p = tools->mapToScene(QPointF(tools->width() + 120, ui.window->height() / 2.0));
        QTest::mouseClick(ui.window, Qt::RightButton, Qt::NoModifier, p.toPoint());
    };
    auto sliceEntry = [&] { return scripted::Shown(ui.window, "menu_Slice"); };
    auto escape = [&] { QTest::keyClick(ui.window, Qt::Key_Escape); };
    auto shot = [&](const QString& name) {
        QDir().mkpath(ORV_SHOTS_DIR);
        return ui.window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/" + name);
    };

    bool advanced = true, modelViewOffers = false, layerView = false, layerViewOffers = true;
    bool fileShot = false, menuShot = false;
    QString messageText;
    QStringList failed, prompts;
    std::vector<scripted::Step> steps{
        // Opened, placed and selected (the tool bar offers its slice), in
        // the window that has the keyboard, as a user's has.
        {"listed", [&] { ui.window->requestActivate(); },
         [&] {
             return ui.window->isActive() && ui.eval("modelList.count").toInt() == 1 && ui.idle() &&
                    ui.eval("toolBar.enSlice").toBool();
         }},
        {"model view menu", rightClickView,
         [&] {
             if (!ui.popupOpen("modelMenu") || !sliceEntry()) return false;
             modelViewOffers = sliceEntry()->isEnabled();
             return true;
         }},
        {"model view menu closed", escape, [&] { return !ui.popup("modelMenu", "visible"); }},
        {"slice", [&] { ui.click("actionBtn"); },
         [&] { return QFileInfo::exists(task) && ui.idle(); }, 300000},
        // Once, on the menu bar's "File" title: the step fails when the
        // menu does not open.
        {"file menu", [&] { ui.clickFileMenu(); },
         [&] {
             if (!ui.popupOpen("fileMenuMenu")) return false;
             fileShot = shot("after_slice_file_menu.png");
             return true;
         },
         60000},
        {"file menu closed", escape, [&] { return !ui.popup("fileMenuMenu", "visible"); }},
        {"layer view menu", rightClickView,
         [&] {
             if (!ui.popupOpen("modelMenu") || !sliceEntry()) return false;
             layerView = ui.eval("paramControl.show2D && !paramControl.show3D").toBool();
             layerViewOffers = sliceEntry()->isEnabled();
             menuShot = shot("after_slice_layer_view_menu.png");
             return true;
         }},
        // The entry clicked all the same, as a user would try it.
        {"layer view slice", [&] { scripted::Click(ui.window, sliceEntry()); }, [] { return true; }},
        {"layer view menu closed", escape, [&] { return !ui.popup("modelMenu", "visible"); }},
    };
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& e) {
        ASSERT_TRUE(ui.Attach(e));
        advanced = ui.eval("appConfig.bAdvanced !== 0").toBool();
        scripted::Run(ui.root, steps, [&] {
            if (ui.popup("msgDialog", "visible")) messageText = ui.eval("msgDialog.text").toString();
            prompts = ui.eval("promptList").toStringList();
            ASSERT_TRUE(input.SayExit());
        }, failed);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(failed.isEmpty()) << Str(failed) << "\nmessages:\n" << Str(prompts);
    EXPECT_FALSE(advanced);
    // The model view offers the slice that its tool bar and bottom bar offer.
    EXPECT_TRUE(modelViewOffers);
    EXPECT_TRUE(QFileInfo::exists(task));
    EXPECT_TRUE(fileShot);
    EXPECT_TRUE(layerView);
    EXPECT_FALSE(layerViewOffers);
    EXPECT_TRUE(menuShot);
    EXPECT_TRUE(messageText.isEmpty()) << messageText.toStdString();
    EXPECT_TRUE(prompts.filter("-7201").isEmpty()) << Str(prompts);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
