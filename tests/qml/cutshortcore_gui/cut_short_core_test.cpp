// A 3 mm block with a fin thinner than the line width standing 10 mm above
// it, sliced on the real core in a fresh profile with the window's defaults
// (the simple interface, without the prompt log) and the shipped settings
// ("Thin Wall" off), the window maximised on a 1024 x 720 screen
// (1024 x 699): the print is made, and the bar under the view shows the
// warning naming the model, the heights that print nothing and the setting
// that would print them, whole, within the window and clear of the panels;
// no message box; a click on its close button puts it away. A whole program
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
#include "testmesh.h"

using namespace qmlharness;

namespace {

QRectF SceneRect(QQuickItem* item)
{
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// The visible items below root (itself included) with that object name.
void VisibleItems(QQuickItem* root, const QString& name, QList<QQuickItem*>& out)
{
    if (!root || !root->isVisible()) return;
    if (root->objectName() == name) out << root;
    for (QQuickItem* c : root->childItems()) VisibleItems(c, name, out);
}

}  // namespace

// As scripts/window_road.sh runs it: nothing but the first-start guide
// done with and a printer-connection program that does nothing.
using CutShort = corewindow::RoadProfileTest;

TEST_F(CutShort, TheDefaultWindowShowsTheHeightsThatPrintNothing)
{
    const QString model = dir.filePath("finblock.stl");
    {
        CMesh m;
        m.InitStorage(24);
        orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(10, 10, 3));
        orvtest::AddBox(m, orvtest::P3(2, 1, 2), orvtest::P3(0.3, 8, 11));
        ASSERT_EQ(m.SaveSTL(model.toStdString()), 0);
    }
    const QString task = dir.filePath("Temp_Task/finblock.tsk");
    // The print's first model layer lies at 1.11 mm, above the shipped 1 mm
    // raft: the fin's layers above the block print at 4.11 to 13.91 mm.
    const QString warning =
        "finblock.stl: From Z 4.11 to 13.91 mm nothing is printed: walls thinner than the line width. "
        "Switch on \"Thin Wall\".";

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    corewindow::SliceWhenListed slicer;
    corewindow::QuietAfterSlice quiet(task);
    bool message = true, wait = true, layers = false, advanced = true, shot = false, closed = false;
    bool barShown = false, barGone = false;
    QSize size;
    QString messageText;
    QStringList prompts, lines;
    QList<QRectF> texts;
    QList<bool> truncated;
    QRectF bar, view, leftBar, toolBar, colors, bottom;
    scripted::Window ui;
    const int code = corewindow::RunOnModel(model, [&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        ui.window->resize(1024, 699);
        scripted::Poll(ui.root, 200, [&](qint64 ms, const scripted::Stop& stop) {
            const bool late = ms > 240000;
            if (!slicer.Step(ui, late))
                return;
            if (!quiet.Step(ui, late))
                return;
            if (!closed) {
                size = ui.window->size();
                advanced = ui.eval("appConfig.bAdvanced !== 0").toBool();
                message = ui.eval("msgDialog.visible").toBool();
                messageText = ui.eval("msgDialog.visible ? msgDialog.text : ''").toString();
                wait = ui.eval("waitDlg.visible").toBool();
                layers = ui.eval("paramControl.show2D").toBool();
                prompts = ui.eval("promptList").toStringList();
                lines = ui.warningLines();
                QQuickItem* content = ui.window->contentItem();
                QQuickItem* barItem = corewindow::FindVisibleItem(content, "warningBar");
                barShown = barItem != nullptr;
                bar = SceneRect(barItem);
                QList<QQuickItem*> found;
                VisibleItems(content, "warningText", found);
                for (QQuickItem* t : found) {
                    texts << SceneRect(t);
                    truncated << t->property("truncated").toBool();
                }
                leftBar = SceneRect(corewindow::FindVisibleItem(content, "leftBar"));
                toolBar = SceneRect(corewindow::FindVisibleItem(content, "toolBar"));
                colors = SceneRect(corewindow::FindVisibleItem(content, "layerColors"));
                bottom = SceneRect(corewindow::FindVisibleItem(content, "winBottom"));
                view = QRectF(QPointF(0, 0), QSizeF(ui.window->size()));
                QDir().mkpath(ORV_SHOTS_DIR);
                shot = ui.window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/ui_cut_short_warning.png");
                // Put away with a click on its close button.
                if (QQuickItem* close = corewindow::FindVisibleItem(content, "closeWarnings"))
                    QTest::mouseClick(ui.window, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(close));
                closed = true;
                return;
            }
            stop();
            barGone = corewindow::FindVisibleItem(ui.window->contentItem(), "warningBar") == nullptr;
            ASSERT_TRUE(input.SayExit());
        });
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(slicer.Sent());
    EXPECT_TRUE(QFileInfo::exists(task));
    EXPECT_EQ(size, QSize(1024, 699));
    EXPECT_FALSE(advanced);
    EXPECT_FALSE(message) << messageText.toStdString();
    EXPECT_FALSE(wait);
    EXPECT_TRUE(layers);
    // The warning is pushed once, as a warning.
    EXPECT_EQ(prompts.filter("nothing is printed").size(), 1) << Str(prompts);
    EXPECT_TRUE(prompts.contains(" <b>\u24d8  " + warning + "</b>")) << Str(prompts);
    // The bar shows it, with its exact words, whole.
    ASSERT_TRUE(barShown);
    EXPECT_EQ(lines, QStringList{warning});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_FALSE(truncated.value(0));
    // Within the window, above the bottom bar, clear of the model list, the
    // tool bar and the line colours.
    EXPECT_TRUE(view.contains(bar)) << bar.x() << "," << bar.y() << " " << bar.width() << "x" << bar.height();
    EXPECT_TRUE(bar.contains(texts.value(0)));
    EXPECT_LE(bar.bottom(), bottom.top());
    EXPECT_FALSE(bar.intersects(leftBar));
    EXPECT_FALSE(bar.intersects(toolBar));
    EXPECT_FALSE(bar.intersects(colors));
    EXPECT_TRUE(shot);
    EXPECT_TRUE(barGone);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
