// The native menu and tray bridge and the sample tree model.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include "shell/MyMenu.h"
#include "QmlHarness.h"
#include "shell/SystemTrayIcon.h"
#include "models/TreeModel.h"

using namespace qmlharness;

// The sample tree is a single branch, a > aa > aaa, with a name and a simplify column in every
// row. The test walks down it by index, then checks the way back up through parent() and the
// answers for indexes outside the tree.
TEST(TreeModel, SampleTreePassesTheModelTester)
{
    TreeModel model;
    // In Warning mode the tester logs a broken model rule and lets the test go on, so the check
    // for no warnings at the end is what turns it into a failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(model.model(), &model);

    const QModelIndex a = model.index(0, 0);
    const QModelIndex aa = model.index(0, 0, a);
    const QModelIndex aaa = model.index(0, 0, aa);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(a), 1);
    EXPECT_EQ(model.rowCount(aa), 1);
    EXPECT_EQ(model.rowCount(aaa), 0);
    // Children hang off column 0 only: the cell beside a has no rows, though a itself has one.
    EXPECT_EQ(model.rowCount(model.index(0, 1)), 0);
    for (const QModelIndex& i : {QModelIndex(), a, aa, aaa})
        EXPECT_EQ(model.columnCount(i), 2);
    EXPECT_EQ(model.data(a, Qt::DisplayRole).toString(), "a");
    EXPECT_EQ(model.data(model.index(0, 1, a), Qt::DisplayRole).toString(), "bb");
    EXPECT_EQ(model.data(aaa, TreeModel::NameRole).toString(), "aaa");
    EXPECT_EQ(model.data(aaa, TreeModel::SimplifyRole).toString(), "bbb");
    EXPECT_FALSE(model.data(aaa, Qt::EditRole).isValid());
    EXPECT_EQ(model.parent(aaa), aa);
    EXPECT_FALSE(model.parent(a).isValid());
    // Both indexes are one past the end, as the root has one row and two columns.
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.index(0, 2).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "root");
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(model.flags(a), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    // QML delegates reach roles by these names; 257 is Qt::UserRole (256) + 1.
    EXPECT_EQ(model.roleNames().value(257), "name");
    EXPECT_EQ(model.roleNames().value(258), "simplify");
    EXPECT_TRUE(TakeWarnings().isEmpty());
}

TEST(MenuBridge, IconUrlOnceAndMenuInDeclarationOrder)
{
    MyAction action;
    QSignalSpy spy(&action, &MyAction::iconChanged);
    const QUrl url("qrc:///res/image/open.png");
    action.setIcon(url);
    action.setIcon(url);
    // Setting the same URL again must not emit a second change.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(action.iconUrl(), url);
    // Only the scheme name goes from a qrc URL, so its colon and all three slashes stay; a file
    // URL becomes a plain local path.
    EXPECT_EQ(IconPathOfUrl(url), ":///res/image/open.png");
    EXPECT_EQ(IconPathOfUrl(QUrl::fromLocalFile("/tmp/a.png")), "/tmp/a.png");

    QQmlEngine engine;
    QQmlComponent c(&engine);
    c.setData(R"QML(
import QtQuick 2.15
import Quillmar.utility 1.0
MyMenu {
    MyAction { text: "Refresh" }
    MySeparator {}
    Item {}
    MyMenu {
        MyAction { text: "Open" }
    }
    MyAction { text: "Exit" }
}
)QML", QUrl("qrc:/test/Menu.qml"));
    // Declared after the engine, so the menu is destroyed before it.
    std::unique_ptr<QObject> obj(c.create());
    ASSERT_TRUE(obj) << c.errorString().toStdString();
    auto* menu = qobject_cast<MyMenu*>(obj.get());
    ASSERT_TRUE(menu);
    const QList<QAction*> acts = menu->menu()->actions();
    // Five children give four actions, because the plain Item adds none. It is an ASSERT since the
    // lines below index the list.
    ASSERT_EQ(acts.size(), 4);
    EXPECT_EQ(acts[0]->text(), "Refresh");
    EXPECT_TRUE(acts[1]->isSeparator());
    // A nested menu shows up in its parent as an action that carries a menu.
    ASSERT_TRUE(acts[2]->menu());
    EXPECT_EQ(acts[2]->menu()->actions().value(0)->text(), "Open");
    EXPECT_EQ(acts[3]->text(), "Exit");

    QSignalSpy width(menu, SIGNAL(widthChanged()));
    menu->setWidth(180);
    menu->setWidth(180);
    EXPECT_EQ(menu->menuWidth(), 180);
    EXPECT_EQ(width.count(), 1);
    EXPECT_TRUE(TakeWarnings().isEmpty()) << Str(TakeWarnings());
}

TEST(TrayBridge, HiddenUntilShownAndTriggerOnClicks)
{
    SystemTrayIcon tray;
    EXPECT_FALSE(tray.isVisible());
    EXPECT_FALSE(tray.trayIcon()->isVisible());
    // The icon comes before showing, since Qt warns when a tray icon without one is made visible.
    tray.setIcon(QUrl("qrc:///ico/brio.ico"));
    tray.setVisible(true);
    EXPECT_TRUE(tray.trayIcon()->isVisible());
    tray.setVisible(false);
    EXPECT_FALSE(tray.trayIcon()->isVisible());

    QSignalSpy trigger(&tray, &SystemTrayIcon::trigger);
    // Emitting activated() directly needs no real tray; of the five reasons sent, two must come
    // through as trigger.
    for (auto r : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Trigger, QSystemTrayIcon::Context,
                   QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown})
        emit tray.trayIcon()->activated(r);
    EXPECT_EQ(trigger.count(), 2);

    QSignalSpy tip(&tray, &SystemTrayIcon::toolTipChanged);
    tray.setToolTip("Orv");
    tray.setToolTip("Orv");
    EXPECT_EQ(tip.count(), 1);
    EXPECT_EQ(tray.toolTip(), "Orv");

    MyMenu menu;
    QSignalSpy menuSpy(&tray, &SystemTrayIcon::menuChanged);
    tray.setMenu(&menu);
    tray.setMenu(&menu);
    EXPECT_EQ(menuSpy.count(), 1);
    EXPECT_EQ(tray.trayIcon()->contextMenu(), menu.menu());
    // The menu is declared after the tray and so dies first; null detaches it from the native icon
    // before that.
    tray.setMenu(nullptr);
    EXPECT_EQ(tray.trayIcon()->contextMenu(), nullptr);
    TakeWarnings();
}
