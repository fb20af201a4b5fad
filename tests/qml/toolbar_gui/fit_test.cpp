// The window at the smallest size the program is made for, 1024 x 720: the
// parts that grow with the configuration or with their lists stay inside
// the window and clear of their neighbours (the top bar's setting boxes with
// two extruders, the printer list, the model menu, the basic-shape picker);
// and the bottom bar at 800 x 600, its slider clear of the view switches;
// and every menu of the window at 800 x 600 and a little larger, each entry's
// text drawn whole.
#include "DialogWalker.h"
#include "QmlHarness.h"

#include <atomic>
#include <cmath>
#include <memory>

#include <QQuickItem>
#include <QRectF>
#include <QWheelEvent>

#include <vector>

using namespace qmlharness;

namespace {

QRectF SceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

std::string Describe(const QRectF& r)
{
    return QString("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Inside the window, with half a pixel for rounding.
void ExpectInWindow(QmlHarness& h, QQuickItem* item, const QString& what)
{
    ASSERT_TRUE(item) << what.toStdString();
    const QRectF r = SceneRect(item);
    const QRectF win(-0.5, -0.5, h.window->width() + 1.0, h.window->height() + 1.0);
    EXPECT_TRUE(win.contains(r)) << what.toStdString() << " " << Describe(r);
}

void ExpectApart(QQuickItem* a, QQuickItem* b, const QString& what)
{
    const QRectF ra = SceneRect(a).adjusted(0.5, 0.5, -0.5, -0.5), rb = SceneRect(b).adjusted(0.5, 0.5, -0.5, -0.5);
    EXPECT_FALSE(ra.intersects(rb)) << what.toStdString() << " " << Describe(ra) << " " << Describe(rb);
}

// The printer box's options: 15 printer models and "Printer Manage".
QString PrinterOptions()
{
    QStringList opts;
    for (int i = 1; i <= 15; ++i) opts << QString(R"({"txt":"OrvModel%1","ntype":1})").arg(i);
    opts << R"({"txt":"Printer Manage","ntype":-1})";
    return opts.join(",");
}

// Header rows of a two-extruder printer: five boxes.
QString TwoExtruderHeader()
{
    auto row = [](const char* key, const char* prefix, const QString& opts) {
        return QString(R"({"key":"%1","tip":"%1","nValue":0,"prefix":"%2","stringList":[%3]})")
            .arg(key, prefix, opts);
    };
    const QString mats = R"({"txt":"PLA","ntype":1},{"txt":"ABS","ntype":1})";
    return "[" +
           QStringList{row("Model Name", "device", PrinterOptions()),
                       row("E1 Dia", "nozzle", R"({"txt":"0.4mm","ntype":1})"), row("E1 Mat", "material1", mats),
                       row("E2 Mat", "material2", mats),
                       row("Slice Quality", "thickness", R"({"txt":"0.2mm","ntype":1})")}
               .join(",") +
           "]";
}

const char* const kBoxes[] = {"header_Model Name", "header_E1 Dia", "header_E1 Mat", "header_E2 Mat",
                              "header_Slice Quality"};
const char* const kTopButtons[] = {"topAccount", "topHelp", "topSkin", "topFeedback", "topSetting"};

bool LoadWithTwoExtruders(QmlHarness& h)
{
    h.SetParamAnswers(QString(R"({"getAllHeaderParamList":%1})").arg(TwoExtruderHeader()));
    if (!h.Load())
        return false;
    EXPECT_EQ(h.window->width(), 1024);
    EXPECT_EQ(h.window->height(), 720);
    h.Emit("uiCmd", QString("paramtree update"));
    const bool shown = WaitFor([&] { return h.item(kBoxes[4]) && h.item(kBoxes[4])->isVisible(); });
    // The row lays its boxes out when the next frame is made.
    Spin(300);
    return shown;
}

}  // namespace

TEST(SmallWindow, TopBarBoxesStayClearOfTheButtons)
{
    QmlHarness h;
    ASSERT_TRUE(LoadWithTwoExtruders(h));
    for (const char* b : kBoxes) ExpectInWindow(h, h.item(b), b);
    for (const char* t : kTopButtons) ExpectInWindow(h, h.item(t), t);
    for (size_t i = 0; i < std::size(kBoxes); ++i) {
        for (size_t j = i + 1; j < std::size(kBoxes); ++j)
            ExpectApart(h.item(kBoxes[i]), h.item(kBoxes[j]), QString(kBoxes[i]) + " / " + kBoxes[j]);
        for (const char* t : kTopButtons) ExpectApart(h.item(kBoxes[i]), h.item(t), QString(kBoxes[i]) + " / " + t);
    }
    // The warning beside the boxes keeps clear of the buttons too.
    h.paramControl->setProperty("matchParam", false);
    Spin(50);
    QQuickItem* warning = h.item("headerWarning");
    ASSERT_TRUE(warning && warning->isVisible());
    for (const char* t : kTopButtons) ExpectApart(warning, h.item(t), QString("headerWarning / ") + t);
    h.Shot("fit_top_bar.png");
    h.ExpectNoWarnings();
}

namespace {

// Opens the combo box's list and checks that its last entry can be brought
// into view, with the wheel as a user would, inside the list and the window.
void ExpectListReachesItsEnd(QmlHarness& h, QQuickItem* box, int last, const QString& shot)
{
    ASSERT_TRUE(box);
    h.Click(box);
    QObject* popup = box->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(WaitFor([&] { return popup->property("opened").toBool(); }));
    QQuickItem* frame = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(frame);
    ExpectInWindow(h, frame->parentItem(), "list");
    // Down to the last entry with the keys, as a user would.
    for (int i = 0; i < last + 2; ++i) {
        QTest::keyClick(h.window, Qt::Key_Down);
        Spin(20);
    }
    EXPECT_TRUE(WaitFor([&] { return !frame->property("moving").toBool(); }, 30000));
    Spin(300);
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(frame, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, last));
    ASSERT_TRUE(entry) << "the last entry was never shown";
    ExpectInWindow(h, entry, "last entry");
    const QRectF list = SceneRect(frame).adjusted(-0.5, -0.5, 0.5, 0.5);
    EXPECT_TRUE(list.contains(SceneRect(entry))) << Describe(list) << " " << Describe(SceneRect(entry));
    h.Shot(shot);
    QTest::keyClick(h.window, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !popup->property("visible").toBool(); }));
}

}  // namespace

TEST(SmallWindow, PrinterListsReachTheirLastEntry)
{
    QmlHarness h;
    ASSERT_TRUE(LoadWithTwoExtruders(h));
    // The top bar's printer box.
    ExpectListReachesItsEnd(h, h.item("header_Model Name"), 15, "fit_printer_list.png");
    // The first-start guide's printer list.
    h.Eval("guideDlg.open()");
    ASSERT_TRUE(h.opened("guideDlg"));
    ExpectListReachesItsEnd(h, h.item("guideCombo"), 15, "fit_guide_printer_list.png");
    h.ExpectNoWarnings();
}

TEST(SmallWindow, ModelMenuFitsOrScrollsWithinTheWindow)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    // Opened low and high in the window: the menu moves to fit, and every
    // entry, the first and the last too, can be brought into it.
    for (const QPoint p : {QPoint(600, 650), QPoint(600, 60)}) {
        SCOPED_TRACE(p.y());
        QTest::mousePress(h.window, Qt::RightButton, Qt::NoModifier, p);
        QTest::mouseRelease(h.window, Qt::RightButton, Qt::NoModifier, p);
        ASSERT_TRUE(h.opened("modelMenu"));
        QObject* menu = h.find("modelMenu");
        const int n = menu->property("count").toInt();
        ASSERT_EQ(n, 25);
        QQuickItem* list = menu->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(list);
        ExpectInWindow(h, list->parentItem(), "model menu");
        const QRectF inside = SceneRect(list).adjusted(-0.5, -0.5, 0.5, 0.5);
        auto entry = [&](int i) {
            QQuickItem* it = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, i));
            return it;
        };
        // The first entries show at once (once the list has laid them out:
        // on a busy machine that takes some frames).
        WaitFor([&] { return inside.contains(SceneRect(entry(0))); }, 3000);
        EXPECT_TRUE(inside.contains(SceneRect(entry(0)))) << Describe(inside) << " " << Describe(SceneRect(entry(0)));
        if (p.y() > 360) h.Shot("fit_model_menu.png");
        // The keys bring the last one in.
        for (int i = 0; i < n + 2; ++i) {
            QTest::keyClick(h.window, Qt::Key_Down);
            Spin(20);
        }
        EXPECT_TRUE(WaitFor([&] { return !list->property("moving").toBool(); }, 30000));
        WaitFor([&] { return inside.contains(SceneRect(entry(n - 1))); }, 5000);
        Spin(100);
        EXPECT_TRUE(inside.contains(SceneRect(entry(n - 1))))
            << Describe(inside) << " " << Describe(SceneRect(entry(n - 1)));
        for (int i = 1; i < n; ++i) ExpectApart(entry(i - 1), entry(i), QString("entries %1 / %2").arg(i - 1).arg(i));
        if (p.y() > 360) h.Shot("fit_model_menu_end.png");
        QTest::keyClick(h.window, Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return !menu->property("visible").toBool(); }));
        Spin(50);
    }
    h.ExpectNoWarnings();
}

TEST(SmallWindow, BasicShapePickerNamesEveryShape)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.Eval("baseModelDlg.open()");
    ASSERT_TRUE(h.opened("baseModelDlg"));
    const char* const shapes[] = {"Cube", "Sphere", "Cylinde", "Prism", "Cone", "Pyramid",
                                  "Torus", "Tube", "Roof", "Wedge", "Star", "Files"};
    std::vector<QQuickItem*> entries;
    for (const char* name : shapes) {
        SCOPED_TRACE(name);
        QQuickItem* entry = h.item(QString("subType_") + name);
        ASSERT_TRUE(entry);
        ExpectInWindow(h, entry, name);
        for (QQuickItem* other : entries) ExpectApart(entry, other, name);
        entries.push_back(entry);
        // The entry's name is drawn under its picture, whole and inside it.
        QQuickItem* label = entry->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(label);
        QQuickItem* text = nullptr;
        QQuickItem* icon = nullptr;
        for (QQuickItem* c : label->childItems()) {
            if (c->inherits("QQuickText")) text = c;
            if (c->inherits("QQuickImage")) icon = c;
        }
        ASSERT_TRUE(text) << "no name shown";
        ASSERT_TRUE(icon);
        EXPECT_TRUE(text->isVisible());
        EXPECT_EQ(text->property("text").toString(), QString(name));
        EXPECT_GT(text->height(), 8);
        EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5);
        const QRectF inside = SceneRect(entry).adjusted(-0.5, -0.5, 0.5, 0.5);
        EXPECT_TRUE(inside.contains(SceneRect(text))) << Describe(inside) << " " << Describe(SceneRect(text));
        EXPECT_TRUE(inside.contains(SceneRect(icon))) << Describe(inside) << " " << Describe(SceneRect(icon));
        ExpectApart(text, icon, "name / picture");
    }
    QQuickItem* dlgItem = h.find("baseModelDlg")->property("contentItem").value<QQuickItem*>()->parentItem();
    ExpectInWindow(h, dlgItem, "picker");
    h.Shot("fit_shape_picker.png");
    h.ExpectNoWarnings();
}

namespace {

// Whether the tool is shown whole above the bottom bar (and inside the
// column's visible part where the column scrolls); where it is not, the
// wheel over the column tries to bring it there, as a user would.
bool ReachTool(QmlHarness& h, QQuickItem* tool, double bottomBar)
{
    QQuickItem* column = h.item("toolScroller");
    auto shown = [&] {
        const QRectF r = SceneRect(tool);
        if (r.top() < -0.5 || r.bottom() > bottomBar + 0.5)
            return false;
        return !column || SceneRect(column).adjusted(-0.5, -0.5, 0.5, 0.5).contains(r);
    };
    // Each turn of the wheel waits until the column has moved (a loaded
    // machine draws the scroll late); a turn that moves nothing is its end.
    for (int step = 0; step < 60 && column && !shown(); ++step) {
        const QRectF before = SceneRect(tool);
        const QPointF at = SceneRect(column).center();
        QWheelEvent wheel(at, h.window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(h.window, &wheel);
        if (!WaitFor([&] { return shown() || SceneRect(tool) != before; }, 3000))
            break;
        Spin(60);
    }
    return WaitFor(shown, 1000);
}

}  // namespace

TEST(SmallWindow, ToolBarColumnFitsOrScrollsAboveTheBottomBar)
{
    const char* const tools[] = {"Fold", "Open", "Slice", "Preview", "Print", "Move", "Rotate", "Scale", "Mirror",
                                 "AutoPlace", "View", "ViewMode", "ClipView", "Fix", "Merge", "Support", "Undo",
                                 "Reset"};
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    // A model selected: every tool is enabled.
    h.modelTree->setProperty("selectedType", 2);
    // 1024 x 699 is the window maximised on a 1024 x 720 screen.
    for (int height : {600, 699, 720, 900}) {
        SCOPED_TRACE(height);
        h.window->resize(1024, height);
        ASSERT_TRUE(WaitFor([&] { return h.window->height() == height; }));
        // The bottom bar is measured once the window's layout has taken the
        // new height in: a loaded machine lays it out well after the resize.
        ASSERT_TRUE(WaitFor([&] { return std::abs(SceneRect(h.item("winBottom")).bottom() - height) < 0.5; }, 30000));
        Spin(300);
        const double bottomBar = SceneRect(h.item("winBottom")).top();
        std::vector<QQuickItem*> cells;
        for (const char* name : tools) {
            QQuickItem* tool = h.item(QString("tool") + name);
            ASSERT_TRUE(tool) << name;
            EXPECT_TRUE(ReachTool(h, tool, bottomBar)) << name << " " << Describe(SceneRect(tool));
            ExpectInWindow(h, tool, name);
            EXPECT_GE(tool->width(), 24) << name;
            for (QQuickItem* other : cells) ExpectApart(tool, other, name);
            cells.push_back(tool);
        }
        if (height == 600 || height == 699) h.Shot(QString("fit_tool_bar_%1.png").arg(height));
        // The last tool answers a click at its centre.
        h.ClearCalls();
        h.Click(h.item("toolReset"));
        EXPECT_EQ(Str(h.rec.of("processCmd")), "resetmodel");
    }
    h.ExpectNoWarnings();
}

// The bottom bar's slider (the layer slider, the angle slider while regions
// are painted) is 600 wide where the bar has the room; at 800 x 600 it takes
// the room between the items before it and the view switches, never running
// under them, and its far end answers the mouse.
TEST(SmallWindow, BottomBarSliderStaysClearOfTheViewSwitches)
{
    struct Case {
        const char* what;
        bool advanced;
        int editMode;
        const char* slider;
        QStringList after;  // the items right of it
    };
    const Case cases[] = {
        {"simple", false, 0, "layerSlider", {"btnModel", "btnLayer"}},
        {"advanced", true, 0, "layerSlider", {"btnModel", "btnLayer"}},
        {"painting", false, 3, "pickSlider", {"btnPaintExit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QmlHarness::SetSetting("bAdvanced", c.advanced ? 1 : 0);
        QmlHarness h;
        ASSERT_TRUE(h.Load());
        h.paramControl->setProperty("show3D", 0);
        h.paramControl->setProperty("show2D", 1);
        h.paramControl->setProperty("editMode", c.editMode);
        QQuickItem* slider = nullptr;
        for (const QSize size : {QSize(1600, 900), QSize(800, 600)}) {
            SCOPED_TRACE(size.width());
            h.window->resize(size);
            ASSERT_TRUE(WaitFor([&] { return h.window->size() == size; }));
            ASSERT_TRUE(WaitFrames(h.window));
            slider = h.shown(c.slider);
            ASSERT_TRUE(slider);
            ExpectInWindow(h, slider, c.slider);
            for (const QString& name : c.after) {
                QQuickItem* item = h.shown(name);
                ASSERT_TRUE(item) << name.toStdString();
                ExpectApart(slider, item, QString(c.slider) + " / " + name);
            }
            if (size.width() > 1000)
                EXPECT_EQ(slider->width(), 600);
            else
                EXPECT_GE(slider->width(), 150);
        }

        // The second handle at the far end is taken and drawn back.
        QObject* second = slider->property("second").value<QObject*>();
        ASSERT_TRUE(second);
        const double to = slider->property("to").toDouble();
        second->setProperty("value", to);
        ASSERT_TRUE(WaitFrames(h.window));
        QQuickItem* handle = second->property("handle").value<QQuickItem*>();
        ASSERT_TRUE(handle);
        const QPoint at = h.Centre(handle);
        h.ClearCalls();
        QTest::mouseMove(h.window, at);
        QTest::mousePress(h.window, Qt::LeftButton, Qt::NoModifier, at);
        for (int dx = 10; dx <= 60; dx += 10)
            QTest::mouseMove(h.window, at - QPoint(dx, 0));
        QTest::mouseRelease(h.window, Qt::LeftButton, Qt::NoModifier, at - QPoint(60, 0));
        EXPECT_LT(second->property("value").toDouble(), to - 1);
        EXPECT_EQ(Str(h.rec.of("processCmd")), "");
        h.Shot(QString("fit_bottom_bar_800x600_%1.png").arg(c.what));
        h.ExpectNoWarnings();
    }
}

namespace {

// A menu of the window as a user opens it: by a right click at a point of
// the window (as fractions of its size) in the view or mode that code sets,
// or by a click on the file menu's title.
struct MenuCase {
    const char* name;
    const char* menu;
    const char* setup;
    const char* undo;
    QPointF at;  // negative: the file menu's title
    const char* subMenu = "";  // a sub-menu it opens, checked too
};

const MenuCase kMenus[] = {
    {"model", "modelMenu", "", "", {0.7, 0.5}, "copyMenu"},
    {"layer_view", "modelMenu", "paramControl.show3D = 0; paramControl.show2D = 1",
     "paramControl.show2D = 0; paramControl.show3D = 1", {0.55, 0.2}},
    {"model_list", "modelMenu", "", "", {-1, -1}},
    {"support", "supportMenu", "paramControl.editMode = 1", "paramControl.editMode = 0", {0.7, 0.8}},
    {"paint", "paintMenu", "paramControl.editMode = 3", "paramControl.editMode = 0", {0.7, 0.8}},
    {"file", "fileMenuMenu", "", "", {-2, -2}},
};

QQuickItem* MenuEntry(QObject* menu, int i)
{
    QQuickItem* it = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, i));
    return it;
}

// The text item that draws the entry's label.
QQuickItem* EntryLabel(QQuickItem* entry)
{
    const QString text = entry->property("text").toString();
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* it) -> QQuickItem* {
        if (it->inherits("QQuickText") && it->property("text").toString() == text)
            return it;
        for (QQuickItem* c : it->childItems())
            if (QQuickItem* f = find(c))
                return f;
        return nullptr;
    };
    return find(entry);
}

// Walks the open menu's entries with the keys, as a user does, and checks
// each entry once it shows whole in the menu: its label is drawn whole
// inside its row (from the grab: the row holds ink where the label lies)
// and the row lies inside the window. Every entry with a text must show.
void ExpectEveryEntryDrawn(QmlHarness& h, QObject* menu, const QString& shot)
{
    QQuickItem* list = menu->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(list);
    QQuickItem* frame = list->parentItem();
    ExpectInWindow(h, frame, "menu");
    const int n = menu->property("count").toInt();
    ASSERT_GT(n, 0);
    std::vector<bool> seen(n, false);
    int shown = 0, withText = 0;
    for (int i = 0; i < n; ++i) {
        QQuickItem* e = MenuEntry(menu, i);
        if (e && e->isVisible() && !e->property("text").toString().isEmpty())
            ++withText;
    }
    auto visibleRect = [&] { return SceneRect(list).adjusted(-0.5, -0.5, 0.5, 0.5); };
    // Checks the entries the menu shows whole now and not yet checked.
    auto checkShown = [&] {
        const QImage grab = h.window->grabWindow();
        ASSERT_FALSE(grab.isNull());
        const double dpr = grab.width() / double(h.window->width());
        for (int i = 0; i < n; ++i) {
            QQuickItem* e = MenuEntry(menu, i);
            if (seen[i] || !e || !e->isVisible() || e->property("text").toString().isEmpty())
                continue;
            const QRectF row = SceneRect(e);
            if (!visibleRect().contains(row))
                continue;
            seen[i] = true;
            ++shown;
            const QString text = e->property("text").toString();
            SCOPED_TRACE(text.toStdString());
            ExpectInWindow(h, e, text);
            QQuickItem* label = EntryLabel(e);
            ASSERT_TRUE(label) << "no label";
            EXPECT_TRUE(dialogwalker::Shown(label)) << "label hidden";
            const QStringList faults = dialogwalker::LabelFaults(h.window, e, label);
            EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
            const QRectF glyphs = dialogwalker::PaintedRect(label) & row;
            EXPECT_GE(dialogwalker::InkPixels(grab, glyphs, dpr), 8)
                << "nothing drawn where the label lies " << Describe(glyphs) << " in the row " << Describe(row);
        }
    };
    // The menu lays its entries out over the first frames.
    WaitFor([&] {
        QQuickItem* first = MenuEntry(menu, 0);
        return first && visibleRect().contains(SceneRect(first));
    });
    checkShown();
    h.Shot(shot);
    // Down through the entries; each key waits for the entry it reached to
    // be brought into the menu.
    for (int k = 0; k < n + 2 && shown < withText; ++k) {
        const int before = menu->property("currentIndex").toInt();
        QTest::keyClick(h.window, Qt::Key_Down);
        WaitFor([&] { return menu->property("currentIndex").toInt() != before; }, 2000);
        const int cur = menu->property("currentIndex").toInt();
        QQuickItem* e = cur >= 0 ? MenuEntry(menu, cur) : nullptr;
        if (e)
            WaitFor([&] { return visibleRect().contains(SceneRect(e)) && !list->property("moving").toBool(); },
                    5000);
        checkShown();
        if (cur == n - 1)
            break;
    }
    for (int i = 0; i < n; ++i) {
        QQuickItem* e = MenuEntry(menu, i);
        if (e && e->isVisible() && !e->property("text").toString().isEmpty()) {
            EXPECT_TRUE(seen[i]) << "entry " << e->property("text").toString().toStdString()
                                 << " never shown whole in the menu " << Describe(SceneRect(e));
        }
    }
}

// Escape until the menu has closed (one press a menu: the keys may be with
// a menu it opened).
bool CloseByEscape(QmlHarness& h, QObject* menu)
{
    for (int k = 0; k < 3 && menu->property("visible").toBool(); ++k) {
        QTest::keyClick(h.window, Qt::Key_Escape);
        WaitFor([&] { return !menu->property("visible").toBool(); }, 1000);
    }
    return WaitFor([&] { return !menu->property("visible").toBool(); });
}

}  // namespace

// Every entry of every menu of the window shows its text, whole, at the
// small window sizes: the model menu with its sub-menu (opened in the 3D
// view, in the layer view and over the model list), the menus of support
// editing and of region painting, and the file menu with long recent files.
// Where the entries do not fit the window, the menu scrolls them in.
TEST(SmallWindow, EveryMenuEntryShowsItsText)
{
    // In English at each size, and in French (the longer texts) at the
    // smallest.
    for (const char* lang : {"en", "fr"}) {
        SCOPED_TRACE(lang);
        QmlHarness::SetSetting("recentFilePath",
                               "/data/models/cube.stl*/data/models/the_left_bracket_of_the_printer_frame_v2_final.stl");
        QmlHarness h;
        h.SetLanguage(lang);
        h.SetModelTreeAnswers(R"J({"getModelList":[
          {"entityID":1001,"nModelType":1,"entityColor":"#8cff0000","bkColor":"#5fccffcc","name":"cube.stl",
           "fullPath":"/data/models/cube.stl","sizeX":10,"sizeY":20,"sizeZ":30,"zmin":0,"zmax":30,
           "nSelected":0,"nSubSelected":0,"nHiden":0,"nTransparent":0,"facets":12,"vertexes":8,"volumn":6.0,
           "area":22.0,"configName":"Normal","layerThick":-9.99,"quality":"Fast","configLinked":true,
           "maxCfgIdx":0,"basicInfo":[],"subModels":[],"subConfigs":[]}]})J");
        ASSERT_TRUE(h.Load());
        h.Emit("uiCmd", QString("modeltree update"));
        const bool english = QString(lang) == "en";
        for (const QSize size : {QSize(800, 600), QSize(1024, 620), QSize(1024, 699)}) {
            if (!english && size != QSize(800, 600))
                continue;
            const QString sz =
                QString("%1x%2%3").arg(size.width()).arg(size.height()).arg(english ? "" : "_" + QString(lang));
            SCOPED_TRACE(sz.toStdString());
            h.window->resize(size);
            ASSERT_TRUE(WaitFor([&] { return h.window->size() == size; }));
            ASSERT_TRUE(WaitFor(
                [&] { return std::abs(SceneRect(h.item("winBottom")).bottom() - size.height()) < 0.5; }, 30000));
            for (const MenuCase& c : kMenus) {
                SCOPED_TRACE(c.name);
                if (*c.setup)
                    h.Eval(c.setup);
                QObject* menu = h.find(c.menu);
                ASSERT_TRUE(menu);
                QPoint at;
                if (c.at.x() == -1) {
                    // Over the model list's row.
                    QQuickItem* row = h.shown("modelListView");
                    ASSERT_TRUE(row);
                    at = h.Centre(row);
                } else if (c.at.x() >= 0) {
                    at = QPoint(int(c.at.x() * size.width()), int(c.at.y() * size.height()));
                }
                if (c.at.x() == -2) {
                    QObject* fileMenu = h.find("fileMenu");
                    ASSERT_TRUE(fileMenu);
                    QQuickItem* title = nullptr;
                    QMetaObject::invokeMethod(fileMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 0));
                    h.Click(title);
                } else {
                    QTest::mousePress(h.window, Qt::RightButton, Qt::NoModifier, at);
                    QTest::mouseRelease(h.window, Qt::RightButton, Qt::NoModifier, at);
                }
                // The pointer leaves before the menu shows, so that where the
                // menu moves to fit the window the pointer does not rest on the
                // entry of its sub-menu (which opens it): the keys walk the menu.
                QTest::mouseMove(h.window, QPoint(size.width() - 2, size.height() - 2));
                ASSERT_TRUE(WaitFor([&] { return menu->property("opened").toBool(); })) << "not opened";
                ExpectEveryEntryDrawn(h, menu, QString("menus_%1_%2.png").arg(c.name, sz));
                if (*c.subMenu) {
                    // A click on the entry of the sub-menu opens it.
                    const int n = menu->property("count").toInt();
                    QQuickItem* opener = nullptr;
                    QObject* sub = nullptr;
                    for (int i = 0; i < n && !opener; ++i) {
                        sub = MenuEntry(menu, i)->property("subMenu").value<QObject*>();
                        if (sub && sub->objectName() == c.subMenu)
                            opener = MenuEntry(menu, i);
                    }
                    ASSERT_TRUE(opener);
                    h.Click(opener);
                    ASSERT_TRUE(WaitFor([&] { return sub->property("opened").toBool(); })) << "sub-menu not opened";
                    SCOPED_TRACE(c.subMenu);
                    ExpectEveryEntryDrawn(h, sub, QString("menus_%1_sub_%2.png").arg(c.name, sz));
                    ASSERT_TRUE(CloseByEscape(h, sub));
                }
                ASSERT_TRUE(CloseByEscape(h, menu));
                if (*c.undo)
                    h.Eval(c.undo);
            }
        }
        h.ExpectNoWarnings();
    }
}
