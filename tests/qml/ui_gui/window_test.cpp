#include "QmlHarness.h"
#include "UiTypes.h"

#include <QQuickItem>
#include <QQmlEngine>

#include "shell/MyMenu.h"
#include "shell/SystemTrayIcon.h"
#include "models/TreeModel.h"
#include "settings/paramcontrol.h"

using namespace qmlharness;

namespace {

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment([] {
    RegisterFakeTypes();
    RegisterRealUiTypes();
}));

QQuickItem* Painter(QmlHarness& h)
{
    return h.find<QQuickItem>("GL Painter");
}

}  // namespace

TEST(MainWindow, OpensAsTheNamedWindowWithTheViewItemUnderTheRoot)
{
    QmlHarness h;
    QQuickWindow* w = h.Load();
    ASSERT_TRUE(w);
    EXPECT_EQ(h.root()->objectName(), "Main QML Window");
    EXPECT_EQ(w->title(), "Orv Vavira3 3.3.4");
    EXPECT_EQ(w->width(), 1024);
    EXPECT_EQ(w->height(), 720);

    // The view item is the root's own child: the hub takes its parent as
    // the window whose signals it connects.
    QQuickItem* painter = Painter(h);
    ASSERT_TRUE(painter);
    EXPECT_EQ(painter->parent(), h.root());
    EXPECT_EQ(h.root()->findChildren<QQuickItem*>("GL Painter").size(), 1);
    EXPECT_TRUE(painter->hasActiveFocus());

    // Start-up reads the settings into the parameter model.
    const QStringList calls = h.paramCalls();
    EXPECT_TRUE(calls.contains("setUIModel(0)")) << calls.join(" ").toStdString();
    EXPECT_TRUE(calls.contains("setUnit(mm)"));
    h.Shot("ui_main_window.png");
    h.ExpectNoWarnings();
}

TEST(MainWindow, ViewKeysAndMouseReachTheCore)
{
    QmlHarness h;
    QQuickWindow* w = h.Load();
    ASSERT_TRUE(w);
    h.ClearCalls();

    QTest::keyClick(w, Qt::Key_A);
    QTest::keyClick(w, Qt::Key_Delete, Qt::ShiftModifier);
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    // Every key, a modifier key too, goes to the core, except Ctrl+Z,
    // which is "undo" and nothing else.
    const int shift = int(Qt::ShiftModifier), ctrl = int(Qt::ControlModifier);
    QStringList lines = h.rec.lines();
    EXPECT_EQ(Str(lines), Str({QString("keyPressed:%1,0").arg(int(Qt::Key_A)),
                               QString("keyPressed:%1,%2").arg(int(Qt::Key_Shift)).arg(shift),
                               QString("keyPressed:%1,%2").arg(int(Qt::Key_Delete)).arg(shift),
                               QString("keyPressed:%1,%2").arg(int(Qt::Key_Control)).arg(ctrl),
                               "processCmd:undo"}));

    // Shift held sets the modifier flag until it is released.
    QTest::keyPress(w, Qt::Key_Shift);
    EXPECT_TRUE(h.root()->property("bKeyModifier").toBool());
    QTest::keyRelease(w, Qt::Key_Shift);
    EXPECT_FALSE(h.root()->property("bKeyModifier").toBool());

    // Mouse in the open view: press, moves of more than one pixel, release.
    const QPoint p(600, 400);
    QTest::mouseMove(w, p);
    h.ClearCalls();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseMove(w, p + QPoint(1, 0));
    QTest::mouseMove(w, p + QPoint(5, 3));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p + QPoint(5, 3));
    lines = h.rec.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "mousePressed:600,400,1,1,0");
    EXPECT_EQ(Str(h.rec.of("mouseMove")), "605,403,0,1,0") << Str(lines);
    EXPECT_EQ(lines.last(), "mouseRelease:605,403,1,0,0");

    // A keystroke after the click still goes to the view.
    QTest::keyClick(w, Qt::Key_B);
    EXPECT_EQ(h.rec.of("keyPressed").value(0), QString("%1,0").arg(int(Qt::Key_B)));
    h.Shot("ui_view_input.png");
    h.ExpectNoWarnings();
}
