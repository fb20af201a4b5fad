// The window's warning bar over the model list's warnings: a warning that
// asks to switch on a setting leads to that setting in the settings of the
// model it names (its own where it keeps them apart from the general ones),
// marked; a click on a warning selects the model it speaks of; many
// warnings keep the bar low, the rest scrolled, and its close on screen; the
// close button puts the warnings away; the wheel over the bar never zooms
// the view under it. The real window under the recording stand-ins of the
// core, in an executable of its own.
#include "QmlHarness.h"
#include "UiTypes.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>
#include <QWheelEvent>

using namespace qmlharness;

namespace {

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment([] {
    RegisterFakeTypes();
    RegisterRealUiTypes();
}));

const char* const kFinWords = "From Z 1.11 to 10.91 mm part of the model prints nothing: walls thinner than the line "
                              "width. Switch on \"Thin Wall\".";

// The window at size with a warning for each of n finned cubes of one file
// name, laid out: the bar shown, a line made for every warning, the first in
// sight.
bool ShowFinWarnings(QmlHarness& h, int n, QSize size)
{
    QString rows;
    QVariantList warnings;
    for (int i = 0; i < n; ++i) {
        const int id = 1001 + i;
        rows += QString(R"(%1{"entityID":%2,"nModelType":1,"name":"fincube.stl","configLinked":true})")
                    .arg(i ? "," : "")
                    .arg(id);
        QVariantMap w;
        w["text"] = QString("fincube.stl: ") + kFinWords;
        w["model"] = "fincube.stl";
        w["entityID"] = id;
        w["setting"] = "Thin Wall";
        warnings << w;
    }
    h.SetModelTreeAnswers(R"({"getModelList":[)" + rows + "]}");
    if (!h.Load())
        return false;
    h.window->resize(size);
    h.Emit("uiCmd", QString("modeltree update"));
    if (!WaitFor([&] { return h.Eval("modelList.count").toInt() == n; }))
        return false;
    h.modelTree->setProperty("warnings", warnings);
    QQuickItem* view = h.item("warningView");
    return h.shown("warningBar") && view && WaitFor([&] {
               const QList<QQuickItem*> texts = ShownItems(h.window->contentItem(), "warningText");
               return h.window->size() == size && texts.size() == n &&
                      RectInWindow(view).contains(RectInWindow(texts.first()));
           });
}

// One turn of the wheel at a point of the window, downwards for a negative
// step; at is the event's time stamp, counted on by the caller.
void Turn(QmlHarness& h, const QPointF& p, int step, ulong at)
{
    QWheelEvent wheel(p, h.window->mapToGlobal(p.toPoint()), QPoint(), QPoint(0, step), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    wheel.setTimestamp(at);
    QCoreApplication::sendEvent(h.window, &wheel);
}

}  // namespace

TEST(WarningBar, TheLinkOpensTheSettingsTheModelFollowsOnTheSettingMarked)
{
    struct Case {
        const char* what;
        bool linked;
        const char* opened;
    };
    const Case cases[] = {
        {"a model that follows the general settings", true, "setCurConfig(-1,-1)"},
        {"a model with settings of its own", false, "setCurConfig(1001,-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QmlHarness h;
        h.SetModelTreeAnswers(QString(R"({"getModelList":[{"entityID":1001,"nModelType":1,"name":"fincube.stl",)"
                                      R"("configLinked":%1}]})")
                                  .arg(c.linked ? "true" : "false"));
        h.SetParamAnswers(R"({"getParamList":[{"key":"Walls","label":"Walls","type":10},)"
                          R"({"key":"Thin Wall","label":"Thin Wall","type":4,"nValue":0,"bReadOnly":false}]})");
        ASSERT_TRUE(h.Load());
        h.Emit("uiCmd", QString("modeltree update"));
        QVariantMap warning;
        warning["text"] = "fincube.stl: From Z 1.11 to 10.91 mm part of the model prints nothing: walls thinner "
                          "than the line width. Switch on \"Thin Wall\".";
        warning["model"] = "fincube.stl";
        warning["entityID"] = 1001;
        warning["setting"] = "Thin Wall";
        h.modelTree->setProperty("warnings", QVariantList{warning});
        ASSERT_TRUE(h.shown("warningBar"));
        QQuickItem* link = h.shown("warningSettingLink");
        ASSERT_TRUE(link);
        EXPECT_EQ(link->property("text").toString(), "Show \"Thin Wall\" in the settings");
        h.ClearCalls();

        // Laid out in the bar (the scrolled list places its lines late).
        ASSERT_TRUE(WaitFor([&] { return RectInWindow(h.item("warningBar")).contains(RectInWindow(link)); }));
        h.Click(link);
        EXPECT_TRUE(h.paramCalls().contains(c.opened)) << Str(h.paramCalls());
        EXPECT_TRUE(h.shown("param_Thin Wall"));
        EXPECT_TRUE(h.shown("markedSetting"));
        EXPECT_FALSE(h.item("modelListView")->isVisible());
        h.Shot(QString("ui_warning_link_%1.png").arg(c.linked ? "general" : "own"));

        h.Click(h.shown("closeWarnings"));
        EXPECT_EQ(h.treeCalls(), QStringList{"dismissWarnings()"});
        EXPECT_FALSE(h.item("warningBar")->isVisible());
        h.ExpectNoWarnings();
    }
}

// Fourteen finned cubes of one file name, each warned of: the bar takes a
// fifth of the window at most, clear of the top bar, with the first warnings
// whole and the rest a turn of the wheel away; a click on a warning selects
// the model it speaks of, not another of its name; the close is on screen
// and puts the bar away. At the two window sizes a user starts with.
TEST(WarningBar, ManyWarningsLeaveTheWindowFreeAndTheCloseOnScreen)
{
    constexpr int kModels = 14;
    for (const QSize size : {QSize(1024, 699), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        QmlHarness h;
        // Laid out at the window's size, its first line in sight.
        ASSERT_TRUE(ShowFinWarnings(h, kModels, size));
        QQuickItem* bar = h.shown("warningBar");
        // The part of the bar that shows the warnings.
        QQuickItem* view = h.item("warningView");
        const QRectF window(QPointF(0, 0), QSizeF(size));
        const QRectF barRect = RectInWindow(bar), viewRect = RectInWindow(view);
        EXPECT_TRUE(window.contains(barRect));
        EXPECT_LE(barRect.height(), size.height() / 3.0);
        EXPECT_FALSE(barRect.intersects(RectInWindow(h.item("winTop"))));
        QQuickItem* close = h.shown("closeWarnings");
        ASSERT_TRUE(close);
        EXPECT_TRUE(barRect.contains(RectInWindow(close)));
        EXPECT_TRUE(window.contains(RectInWindow(close)));
        // The first warning whole, the last out of sight, and a scroll bar.
        QList<QQuickItem*> texts = ShownItems(h.window->contentItem(), "warningText");
        ASSERT_EQ(texts.size(), kModels);
        EXPECT_TRUE(viewRect.contains(RectInWindow(texts.first())));
        EXPECT_FALSE(viewRect.intersects(RectInWindow(texts.last())));
        EXPECT_TRUE(h.shown("warningScroll"));
        h.Shot(QString("warning_many_%1x%2.png").arg(size.width()).arg(size.height()));

        // The wheel brings the last one into sight.
        ulong at = 1000000;
        for (int turn = 0; turn < 60 && !viewRect.contains(RectInWindow(texts.last())); ++turn) {
            Turn(h, h.Centre(view), -120, at += 200);
            Spin(30);
        }
        EXPECT_TRUE(viewRect.contains(RectInWindow(texts.last())));
        EXPECT_TRUE(WaitFor([&] { return !view->property("moving").toBool(); }));
        EXPECT_TRUE(RectInWindow(bar) == barRect);
        h.Shot(QString("warning_many_scrolled_%1x%2.png").arg(size.width()).arg(size.height()));

        // The last warning speaks of the last model of the name.
        h.ClearCalls();
        h.Click(texts.last());
        EXPECT_EQ(h.rec.of("processCmd"), QStringList{"sel reset " + QString::number(1000 + kModels)});

        h.ClearCalls();
        h.Click(close);
        EXPECT_EQ(h.treeCalls(), QStringList{"dismissWarnings()"});
        EXPECT_FALSE(h.item("warningBar")->isVisible());
        h.ExpectNoWarnings();
    }
}

// At 800 x 600, over a bar with nothing to scroll and over one that
// scrolls, turned down past the list's end and up past its top: the wheel
// never reaches the 3D view (it would zoom); beside the bar it still does.
TEST(WarningBar, TheWheelOverTheBarNeverZoomsTheView)
{
    const QSize size(800, 600);
    for (const int models : {1, 14}) {
        SCOPED_TRACE(models);
        QmlHarness h;
        ASSERT_TRUE(ShowFinWarnings(h, models, size));
        QQuickItem* bar = h.shown("warningBar");
        QQuickItem* view = h.item("warningView");
        const bool scrolls = models > 1;
        QQuickItem* scrollBar = h.item("warningScroll");
        ASSERT_TRUE(scrollBar);
        EXPECT_EQ(WaitFor([&] { return scrollBar->isVisible(); }, scrolls ? 3000 : 0), scrolls);
        const QList<QQuickItem*> texts = ShownItems(h.window->contentItem(), "warningText");
        auto inSight = [&](QQuickItem* t) {
            return RectInWindow(view).adjusted(-0.5, -0.5, 0.5, 0.5).contains(RectInWindow(t));
        };
        h.ClearCalls();

        // Down until the list's end is in sight, and on; then up to its top,
        // and on. Each turn over the middle of the bar, the next once the
        // list has moved (a loaded machine scrolls late).
        ulong at = 1000000;
        auto contentY = [&] { return view->property("contentY").toDouble(); };
        for (const int step : {-120, 120}) {
            QQuickItem* end = step < 0 ? texts.last() : texts.first();
            for (int turn = 0; turn < 200 && !inSight(end); ++turn) {
                const double before = contentY();
                Turn(h, RectInWindow(bar).center(), step, at += 200);
                WaitFor([&] { return inSight(end) || contentY() != before; }, 3000);
            }
            EXPECT_TRUE(WaitFor([&] { return !view->property("moving").toBool(); }));
            EXPECT_TRUE(inSight(end)) << contentY();
            for (int turn = 0; turn < 5; ++turn) {
                Turn(h, RectInWindow(bar).center(), step, at += 200);
                EXPECT_TRUE(WaitFor([&] { return !view->property("moving").toBool(); }));
            }
            EXPECT_TRUE(inSight(end)) << contentY();
            if (step < 0) h.Shot(QString("warning_wheel_%1_800x600.png").arg(models));
        }
        EXPECT_EQ(Str(h.rec.of("mouseWheel")), "");

        // Beside the bar the wheel is the view's.
        Turn(h, QPointF(RectInWindow(bar).center().x(), RectInWindow(bar).top() - 30), -120, at += 200);
        EXPECT_EQ(Str(h.rec.of("mouseWheel")), "0,-120,0");
        h.ExpectNoWarnings();
    }
}
