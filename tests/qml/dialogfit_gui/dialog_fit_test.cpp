// Every dialog and panel of the window, opened as the window opens it, at the
// small window sizes 800 x 600 and 1024 x 699 (a 1024 x 720 screen with the
// window maximised), in English and in French: each of its buttons, boxes,
// fields and sliders lies inside it and inside the window, with nothing
// drawn over its centre, so that a click reaches it, and each text it shows
// is whole (not cut short, unless a tool tip shows it whole) and drawn
// inside it. Every dialog opens with the keyboard on its first field, Tab
// moves on inside it and Escape closes it as its Cancel does (applying
// nothing where it has none); the wheel over the model list and the
// settings panel never reaches the 3D view. One table says how each is
// opened and closed; the basic-shape dialog has a whole-program test of its
// own and is opened here by a click on a model row's "+".
#include "DialogWalker.h"
#include "QmlHarness.h"
#include "UiTypes.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <QWheelEvent>

#include <cmath>

using namespace qmlharness;

namespace {

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment([] {
    RegisterFakeTypes();
    RegisterRealUiTypes();
}));

// A dialog or panel: the name of its grabs, the window's expression for it
// ("#name": the item of that object name), the window's code that opens and
// closes it, whether it is a view without controls, and for a dialog the
// text of its button that cancels ("" where it has none: Escape closes it
// and applies nothing; none for a panel, and for the wait, which only its
// operation closes).
struct Case {
    const char* name;
    const char* target;
    const char* open;
    const char* close;
    bool bare = false;  // a view of pictures only, without controls
    const char* cancel = nullptr;
    // The field the dialog starts on where it is not the first (the range
    // dialog starts on its slider, which takes the arrow keys).
    const char* first = "";
};

// Opens a tool panel as a click on the tool bar's button does.
#define TOOL(n) "toolBar.toolClicked(toolBar.buttons[toolBar.toolRow(" #n ")], 40)"

const Case kCases[] = {
    {"about", "aboutDlg", "aboutDlg.open()", "aboutDlg.close()", false, ""},
    {"guide", "guideDlg", "guideDlg.open()", "guideDlg.close()", false, ""},
    {"inquire", "inquireDlg",
     "inquire('Delete purge tower', 'Delete purge tower, Print model without the Purge Tower?', 'x', '', 'n', '')",
     "inquireDlg.close()", false, "Cancel"},
    {"message", "msgDialog",
     "msgDialog.openMsg('The models could not be placed side by side on the platform: some overlap or stand "
     "beside it')",
     "msgDialog.close()", false, ""},
    {"preferences", "preferencesDlg", "preferencesDlg.open()", "preferencesDlg.close()", false, ""},
    {"print_guide", "printGuideDlg", "printGuideDlg.open()", "printGuideDlg.close()", false, "Close"},
    {"printer_password", "printerPwdDlg", "printerPwdDlg.open()", "printerPwdDlg.close()", false, "Cancel"},
    {"options", "optionsDlg", "optionsDlg.open()", "optionsDlg.close()", false, "Close"},
    {"printer_setting", "printerSettingDlg", "printerSettingDlg.open()", "printerSettingDlg.close()", false, "Close"},
    {"text_edit", "textEditDlg", "textEditDlg.open()", "textEditDlg.close()", false, "Close"},
    {"xn_text_edit", "xnTextEditDlg", "xnTextEditDlg.open()", "xnTextEditDlg.close()", false, "Close"},
    {"range", "rangeDlg", "rangeDlg.openRange(0, 200, 20, 150, ' mm/s', 2, 'Speed')", "rangeDlg.close()", false,
     "Cancel"},
    {"scale_to", "scaleToDlg", "scaleToDlg.open()", "scaleToDlg.close()", false, "Cancel"},
    {"select_printer", "selectPrinterDlg", "selectPrinterDlg.open()", "selectPrinterDlg.close()", false, "Close"},
    {"type_grid", "subTypeDlg", "subTypeDlg.open()", "subTypeDlg.close()", false, "Cancel"},
    {"shape_grid", "baseModelDlg", "baseModelDlg.open()", "baseModelDlg.close()", false, "Cancel"},
    {"wait", "waitDlg", "waitOperate(100000, false, true, 'Slicing', 'cancel')", "waitOperate(-1, false, false, '', '')"},
    {"config_manager", "configManageDlg", "uiCmd('config_manage')", "configManageDlg.close()", false, ""},
    {"param_copy", "paramCopyItemDlg", "paramCopyItemDlg.setValue(['Default', 'Fine'], 0, 'Layer Height'); paramCopyItemDlg.open()",
     "paramCopyItemDlg.close()", false, "Cancel"},
    {"param_input", "paramInputDlg",
     "paramInputDlg.setValue(1.0, 0, 10, 0.1, 'Layer Height', 'Layer', false, undefined); paramInputDlg.open()",
     "paramInputDlg.close()", false, "Cancel"},
    {"param_text", "paramTxtDlg", "paramTxtDlg.open()", "paramTxtDlg.close()", false, "Cancel"},
    {"param_range", "modelTreeView.paramRangeDlg", "uiCmd('subcfg 1001 2 0 50 10 30')",
     "modelTreeView.paramRangeDlg.close()", false, "Cancel", "rangeSlider"},
    {"relief", "imageTextureDlg", "uiCmd('imgturedlg 1001')", "imageTextureDlg.close()", false, "Cancel"},
    {"purge_tower", "purgeTowerDlg",
     "uiJsonCmd('{\"cmd\":\"purgetower\",\"parentid\":1001,\"towertype\":0,\"towersize\":20,\"towerheight\":100,"
     "\"bfoot\":1}')",
     "purgeTowerDlg.close()", false, "Cancel"},
    {"support_filter", "supFilterDlg", "supFilterDlg.open()", "supFilterDlg.close()", false, "Cancel"},
    {"account", "accountView", "openSubView(accountView)", "openSubView(accountView)", false, ""},
    {"account_profiles", "accountView", "openSubView(accountView); accountView.showProfiles(true)",
     "accountView.showProfiles(false); openSubView(accountView)", false, ""},
    {"feedback", "feedbackView", "openSubView(feedbackView)", "openSubView(feedbackView)", false, ""},
    {"update", "updateView", "updateView.open()", "updateView.close()", false, ""},
    {"help", "helpView", "openSubView(helpView)", "openSubView(helpView)", true},
    {"banner", "bannerView", "openSubView(bannerView)", "openSubView(bannerView)", true},
    {"support_editor", "supEditor", "supEditor.visible = true", "supEditor.visible = false"},
    {"print_editor", "printEditor", "printEditor.visible = true", "printEditor.visible = false"},
    {"layer_colours", "layerColors", "paramControl.show3D = 0; paramControl.show2D = 1",
     "paramControl.show2D = 0; paramControl.show3D = 1"},
    {"model_list", "modelTreeView", "leftBar.bPacked = false; modelTreeView.visible = true", ""},
    {"parameters", "paramTree", "modelTreeView.visible = false", "modelTreeView.visible = true"},
    {"move", "#transModel", TOOL(2), "toolBar.closeAllItem()"},
    {"rotate", "#transModel", TOOL(3), "toolBar.closeAllItem()"},
    {"scale", "#transModel", TOOL(4), "toolBar.closeAllItem()"},
    {"mirror", "#transModel", TOOL(5), "toolBar.closeAllItem()"},
    {"view", "#transModel", TOOL(7), "toolBar.closeAllItem()"},
    {"view_mode", "#transModel", TOOL(8), "toolBar.closeAllItem()"},
    {"clip_view", "#clipView", TOOL(9), "toolBar.closeAllItem()"},
    {"top_bar", "topBar", "", ""},
    {"printer_list", "topBar.headerParam.printerComBox.popup", "topBar.headerParam.printerComBox.popup.open()",
     "topBar.headerParam.printerComBox.popup.close()"},
    {"bottom_bar", "winBottom", "", ""},
};

#undef TOOL

const char* const kOneModel = R"J({"getModelList":[
  {"entityID":1001,"nModelType":1,"entityColor":"#8cff0000","bkColor":"#5fccffcc","name":"cube.stl",
   "fullPath":"/data/models/cube.stl","sizeX":10,"sizeY":20,"sizeZ":30,"zmin":0,"zmax":30,
   "nSelected":1,"nSubSelected":0,"nHiden":0,"nTransparent":0,"facets":12,"vertexes":8,"volumn":6.0,
   "area":22.0,"configName":"Normal","layerThick":-9.99,"quality":"Fast","configLinked":true,
   "maxCfgIdx":0,"basicInfo":[],"subModels":[],"subConfigs":[]}]})J";

// The top bar's settings of a printer with two extruders: five boxes, the
// printer's listing the printer models and "Printer Manage" (translated, as
// the parameter model gives it).
QString TwoExtruderHeader(const QString& lang)
{
    auto row = [](const char* key, const char* prefix, const QString& opts) {
        return QString(R"({"key":"%1","tip":"%1","nValue":0,"prefix":"%2","stringList":[%3]})")
            .arg(key, prefix, opts);
    };
    const QString printers = R"({"txt":"OrvLark3","ntype":1},{"txt":"OrvPlover+","ntype":1},)"
                             R"({"txt":")" + QmlHarness::Translated(lang, "Printer Manage") + R"(","ntype":-1})";
    const QString mats = R"({"txt":"PLA","ntype":1},{"txt":"ABS","ntype":1})";
    return "[" +
           QStringList{row("Model Name", "device", printers), row("E1 Dia", "nozzle", R"({"txt":"0.4mm","ntype":1})"),
                       row("E1 Mat", "material1", mats), row("E2 Mat", "material2", mats),
                       row("Slice Quality", "thickness", R"({"txt":"0.2mm","ntype":1})")}
               .join(",") +
           "]";
}

// Rows of the settings panel, one of each kind, with a long name, a long
// choice and a long text.
const char* const kSettings = R"J([
  {"label":"Minimum layer time before the fan runs at full speed","tip":"Slows the layer down","key":"Min Layer Time",
   "hyperlink":"","type":3,"nValue":0,"fValue":5.0,"strValue":"","stringList":[],"bRange":true,"min":0,"max":100,
   "bHasChild":false,"bGeneralCfg":true,"bModified":true,"bReadOnly":false},
  {"label":"Infill","tip":"","key":"Infill","hyperlink":"","type":10,"nValue":0,"fValue":0,"strValue":"",
   "stringList":[],"bRange":false,"min":0,"max":0,"bHasChild":false,"bGeneralCfg":true,"bModified":false,
   "bReadOnly":false},
  {"label":"Infill Pattern","tip":"","key":"Infill Pattern","hyperlink":"","type":6,"nValue":0,"fValue":0,"strValue":"",
   "stringList":[{"txt":"Gyriod, for parts that take loads in every direction"},{"txt":"Grid"}],"bRange":false,
   "min":0,"max":0,"bHasChild":true,"bGeneralCfg":true,"bModified":false,"bReadOnly":false},
  {"label":"Retract","tip":"","key":"Retract","hyperlink":"","type":4,"nValue":1,"fValue":0,"strValue":"",
   "stringList":[],"bRange":false,"min":0,"max":1,"bHasChild":false,"bGeneralCfg":true,"bModified":false,
   "bReadOnly":false},
  {"label":"Start Script","tip":"","key":"Start Script","hyperlink":"","type":7,"nValue":0,"fValue":0,
   "strValue":"G28 ; home all axes, then wait for the bed to heat up","stringList":[],"bRange":false,"min":0,"max":0,
   "bHasChild":false,"bGeneralCfg":true,"bModified":false,"bReadOnly":false}])J";

// The item the dialog or panel is drawn in: a popup's own item, or the
// panel itself.
QQuickItem* Frame(QObject* target)
{
    if (auto* item = qobject_cast<QQuickItem*>(target))
        return item;
    return dialogwalker::PopupItem(target);
}

bool IsShown(QObject* target)
{
    if (auto* item = qobject_cast<QQuickItem*>(target))
        return dialogwalker::Shown(item) && item->width() > 0 && item->height() > 0;
    return target->property("opened").toBool();
}

bool IsGone(QObject* target)
{
    if (auto* item = qobject_cast<QQuickItem*>(target))
        return !dialogwalker::Shown(item);
    return !target->property("visible").toBool();
}

// Whether a popup has finished opening (its entry transition ended), or a
// panel is shown.
bool IsOpened(QObject* target)
{
    if (qobject_cast<QQuickItem*>(target))
        return IsShown(target);
    return target->property("opened").toBool();
}

QObject* Target(QmlHarness& h, const Case& c)
{
    return c.target[0] == '#' ? h.item(c.target + 1) : h.Eval(c.target).value<QObject*>();
}

// Where the dialog and its controls lie, as one text.
QString Layout(QObject* target)
{
    QQuickItem* frame = Frame(target);
    if (!frame)
        return QString();
    QString where = dialogwalker::Describe(dialogwalker::SceneRect(frame));
    for (QQuickItem* c : dialogwalker::Controls(frame))
        where += dialogwalker::Describe(dialogwalker::SceneRect(c));
    return where;
}

// Opens the case's dialog or panel and waits until it is laid out in place:
// a layout that follows the window's size takes some frames to settle.
bool Open(QmlHarness& h, const Case& c, QObject* target)
{
    if (*c.open)
        h.Eval(c.open);
    if (!WaitFor([&] { return IsOpened(target); }) || !WaitFrames(h.window))
        return false;
    QString before = Layout(target);
    for (int n = 0; n < 30; ++n) {
        if (!WaitFrames(h.window, 1))
            return false;
        const QString now = Layout(target);
        if (now == before)
            return true;
        before = now;
    }
    return false;
}

bool Close(QmlHarness& h, const Case& c, QObject* target)
{
    if (*c.close)
        h.Eval(c.close);
    return WaitFor([&] { return IsGone(target); });
}

// The window resized, once its layout has taken the new size in (a loaded
// machine lays it out well after the resize).
bool ResizeTo(QmlHarness& h, QSize size)
{
    h.window->resize(size);
    auto laidOut = [&] {
        return std::abs(dialogwalker::SceneRect(h.item("winBottom")).bottom() - size.height()) < 0.5;
    };
    return WaitFor([&] { return h.window->size() == size; }) && WaitFor(laidOut, 30000) && WaitFrames(h.window);
}

// The window in the language, at the size, with a model listed and
// selected (the tools and the model row show) and the settings of a printer
// with two extruders in the top bar.
bool LoadAt(QmlHarness& h, QSize size, const QString& lang = "en")
{
    QmlHarness::SetSetting("bAdvanced", 1);
    h.SetLanguage(lang);
    h.SetModelTreeAnswers(kOneModel);
    h.SetParamAnswers(QString(R"({"getAllHeaderParamList":%1,"getParamList":%2})")
                          .arg(TwoExtruderHeader(lang), QString(kSettings)));
    if (!h.Load())
        return false;
    h.modelTree->setProperty("selectedType", 2);
    h.Emit("uiCmd", QString("modeltree update"));
    h.Emit("uiCmd", QString("paramtree update"));
    return ResizeTo(h, size);
}

}  // namespace

TEST(SmallWindow, EveryDialogAndPanelKeepsItsControlsInsideAndUncovered)
{
    for (const char* lang : {"en", "fr"}) {
        SCOPED_TRACE(lang);
        QmlHarness h;
        ASSERT_TRUE(LoadAt(h, QSize(800, 600), lang));
        // What is measured here is where each dialog comes to rest as it
        // opens: they close without their transition (the keys' test below
        // keeps it).
        for (QObject* o : h.root()->findChildren<QObject*>())
            if (o->inherits("QQuickPopup"))
                QQmlProperty::write(o, "exit", QVariant::fromValue<QObject*>(nullptr));
        for (const QSize size : {QSize(800, 600), QSize(1024, 699)}) {
            const QString tag = QString("%1x%2%3").arg(size.width()).arg(size.height())
                                    .arg(QString(lang) == "en" ? "" : QString("_") + lang);
            SCOPED_TRACE(tag.toStdString());
            ASSERT_TRUE(ResizeTo(h, size));
            for (const Case& c : kCases) {
                SCOPED_TRACE(c.name);
                QObject* target = Target(h, c);
                ASSERT_TRUE(target) << c.target;
                EXPECT_TRUE(Open(h, c, target)) << "not shown";
                QQuickItem* frame = Frame(target);
                ASSERT_TRUE(frame);
                int controls = 0;
                const QStringList faults = dialogwalker::AllFaults(h.window, frame, &controls);
                if (!c.bare) {
                    EXPECT_GT(controls, 0) << "no control found";
                }
                EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
                const QStringList labels = dialogwalker::AllLabelFaults(h.window, frame);
                EXPECT_TRUE(labels.isEmpty()) << labels.join("\n").toStdString();
                const QRectF r = dialogwalker::SceneRect(frame);
                const QRectF win(-0.5, -0.5, size.width() + 1.0, size.height() + 1.0);
                EXPECT_TRUE(win.contains(r)) << "the dialog " << dialogwalker::Describe(r).toStdString();
                h.Shot(QString("dialogfit_%1_%2.png").arg(c.name, tag));
                if (*c.close) {
                    EXPECT_TRUE(Close(h, c, target)) << "not closed";
                }
            }
        }
        h.ExpectNoWarnings();
    }
}

namespace {

// What the window did: its commands and the calls on the core's objects,
// in order.
QStringList Done(QmlHarness& h)
{
    QStringList done;
    for (const QString& l : h.rec.lines())
        if (!l.startsWith("mouse") && !l.startsWith("keyPressed"))
            done << l;
    for (const QString& l : h.paramCalls())
        done << "paramControl." + l;
    for (const QString& l : h.treeCalls())
        done << "modelTree." + l;
    for (const QString& l : h.supCalls())
        done << "supModifier." + l;
    return done;
}

// The shown button of the frame with that text.
QQuickItem* ButtonOf(QQuickItem* frame, const QString& text)
{
    for (QQuickItem* c : dialogwalker::Controls(frame))
        if (c->inherits("QQuickAbstractButton") &&
            c->property("text").toString().compare(text, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

// The keyboard on the dialog's first field (or on the one named), and Tab
// moving on inside it.
void ExpectKeysInside(QmlHarness& h, QObject* dialog, const char* own = "")
{
    QQuickItem* frame = Frame(dialog);
    ASSERT_TRUE(frame);
    QQuickItem* content = dialog->property("contentItem").value<QQuickItem*>();
    QQuickItem* first = *own ? h.item(own) : dialogwalker::FirstField(frame, content);
    ASSERT_TRUE(first) << "no field takes the keyboard";
    QQuickItem* focused = dialogwalker::FocusedControl(h.window, frame);
    QQuickItem* focus = h.window->activeFocusItem();
    EXPECT_EQ(focused, first) << "the keyboard is in " << (focus ? dialogwalker::Name(focus).toStdString() : "nothing")
                              << ", not in the first field " << dialogwalker::Name(first).toStdString();
    int tabbable = 0;
    for (QQuickItem* c : dialogwalker::Controls(frame))
        tabbable += dialogwalker::TakesTab(c) ? 1 : 0;
    QQuickItem* before = h.window->activeFocusItem();
    QTest::keyClick(h.window, Qt::Key_Tab);
    QQuickItem* next = dialogwalker::FocusedControl(h.window, frame);
    focus = h.window->activeFocusItem();
    EXPECT_TRUE(next) << "Tab left the dialog for " << (focus ? dialogwalker::Name(focus).toStdString() : "nothing");
    if (tabbable > 1) {
        EXPECT_NE(focus, before) << "Tab stayed on " << dialogwalker::Name(first).toStdString();
    }
}

// The pointer rests where it takes nothing: a slider under it would take
// the keyboard as it shows.
void PointerAside(QmlHarness& h)
{
    QTest::mouseMove(h.window, QPoint(2, h.window->height() - 2));
}

}  // namespace

// Each dialog as the keyboard meets it: opened, the keyboard is on its first
// field and Tab moves on to another field of it; Escape closes it and does
// just what its Cancel does (nothing where it has no Cancel). The two
// dialogs a user opened by a click without getting the keyboard are opened
// by that click: Preferences from the file menu, the basic-shape dialog
// from a model row's "+".
TEST(SmallWindow, EveryDialogTakesTheKeysAndClosesOnEscapeAsCancel)
{
    QmlHarness h;
    ASSERT_TRUE(LoadAt(h, QSize(800, 600)));
    for (const Case& c : kCases) {
        if (!c.cancel)
            continue;
        SCOPED_TRACE(c.name);
        QObject* target = Target(h, c);
        ASSERT_TRUE(target) << c.target;
        PointerAside(h);
        ASSERT_TRUE(Open(h, c, target)) << "not shown";
        ExpectKeysInside(h, target, c.first);
        h.ClearCalls();
        QTest::keyClick(h.window, Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return IsGone(target); })) << "Escape left it open";
        const QStringList escaped = Done(h);
        if (!IsGone(target)) {
            ASSERT_TRUE(Close(h, c, target));
        }
        if (*c.cancel) {
            PointerAside(h);
            ASSERT_TRUE(Open(h, c, target));
            QQuickItem* cancel = ButtonOf(Frame(target), c.cancel);
            ASSERT_TRUE(cancel) << "no button " << c.cancel;
            h.ClearCalls();
            h.Click(cancel);
            ASSERT_TRUE(WaitFor([&] { return IsGone(target); })) << c.cancel << " left it open";
            EXPECT_EQ(Str(escaped), Str(Done(h))) << "Escape did not do what " << c.cancel << " does";
        } else {
            EXPECT_EQ(Str(escaped), "") << "Escape applied something";
        }
        WaitFor([&] { return !target->property("visible").toBool(); });
    }

    {
        // The wait holds the keyboard: Escape leaves it open and no key
        // reaches the 3D view while it shows.
        SCOPED_TRACE("wait");
        QObject* wait = h.find("waitDlg");
        ASSERT_TRUE(wait);
        h.Eval("waitOperate(100000, false, true, 'Slicing', 'cancel')");
        ASSERT_TRUE(WaitFor([&] { return wait->property("opened").toBool(); }));
        h.ClearCalls();
        QTest::keyClick(h.window, Qt::Key_Escape);
        QTest::keyClick(h.window, Qt::Key_Delete);
        QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
        WaitFrames(h.window);
        EXPECT_TRUE(wait->property("visible").toBool()) << "Escape closed the wait";
        EXPECT_EQ(Str(Done(h)), "");
        EXPECT_EQ(Str(h.rec.of("keyPressed")), "") << "a key reached the view";
        h.Eval("waitOperate(-1, false, false, '', '')");
        ASSERT_TRUE(WaitFor([&] { return !wait->property("visible").toBool(); }));
        // The view has the keyboard back.
        QTest::keyClick(h.window, Qt::Key_Delete);
        EXPECT_EQ(h.rec.of("keyPressed").size(), 1) << "the view did not get the keyboard back";
    }
    {
        SCOPED_TRACE("preferences from the file menu");
        QObject* menu = h.find("fileMenuMenu");
        QObject* fileMenu = h.find("fileMenu");
        ASSERT_TRUE(menu && fileMenu);
        QQuickItem* title = nullptr;
        QMetaObject::invokeMethod(fileMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 0));
        h.Click(title);
        ASSERT_TRUE(WaitFor([&] { return menu->property("opened").toBool(); }));
        h.Click(h.item("filePreferences"));
        QObject* prefs = h.find("preferencesDlg");
        ASSERT_TRUE(WaitFor([&] { return prefs->property("opened").toBool() && !menu->property("visible").toBool(); }));
        WaitFrames(h.window);
        ExpectKeysInside(h, prefs);
        QTest::keyClick(h.window, Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return !prefs->property("visible").toBool(); }));
    }
    {
        SCOPED_TRACE("basic shape from a model row");
        // The support filter's Cancel above brought the support editor back
        // over the model list.
        h.Eval("supEditor.visible = false");
        h.ClearCalls();
        h.Click(h.shown("addChild_1001"));
        QObject* shapes = h.find("baseModelDlg");
        QObject* dlg = h.find("basicShapeDlg");
        ASSERT_TRUE(shapes && dlg);
        // The shape picker comes first, over the dialog, with the keyboard.
        ASSERT_TRUE(WaitFor([&] { return shapes->property("opened").toBool(); }));
        WaitFrames(h.window);
        ExpectKeysInside(h, shapes);
        // Escape cancels the shape and then the type picker: the dialog has
        // the keyboard.
        QObject* types = h.find("subTypeDlg");
        auto pickerShown = [&] {
            return shapes->property("visible").toBool() || types->property("visible").toBool();
        };
        for (int k = 0; k < 3 && pickerShown(); ++k) {
            QTest::keyClick(h.window, Qt::Key_Escape);
            WaitFor([&] { return !pickerShown(); }, 2000);
        }
        ASSERT_TRUE(dlg->property("opened").toBool());
        WaitFrames(h.window);
        ExpectKeysInside(h, dlg);
        QTest::keyClick(h.window, Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }));
        EXPECT_EQ(Str(h.rec.of("processCmd")), "");
    }
    h.ExpectNoWarnings();
}

namespace {

// Rows enough to scroll the model list and the settings panel at 800 x 600.
QString ManyModels()
{
    QStringList rows;
    for (int i = 0; i < 20; ++i)
        rows << QString(R"({"entityID":%1,"nModelType":1,"entityColor":"#8cff0000","bkColor":"#5fccffcc",)"
                        R"("name":"part%2.stl","fullPath":"/data/models/part%2.stl","sizeX":10,"sizeY":20,"sizeZ":30,)"
                        R"("zmin":0,"zmax":30,"nSelected":0,"nSubSelected":0,"nHiden":0,"nTransparent":0,)"
                        R"("facets":12,"vertexes":8,"volumn":6.0,"area":22.0,"configName":"Normal",)"
                        R"("layerThick":-9.99,"quality":"Fast","configLinked":true,"maxCfgIdx":0,)"
                        R"("basicInfo":[],"subModels":[],"subConfigs":[]})")
                    .arg(1001 + i)
                    .arg(i);
    return "[" + rows.join(",") + "]";
}

QString ManySettings()
{
    QStringList rows;
    for (int i = 0; i < 40; ++i)
        rows << QString(R"({"label":"Setting %1","tip":"","key":"Setting %1","hyperlink":"","type":2,"nValue":%1,)"
                        R"("fValue":0,"strValue":"","stringList":[],"bRange":false,"min":0,"max":100,)"
                        R"("bHasChild":false,"bGeneralCfg":true,"bModified":false,"bReadOnly":false})")
                    .arg(i);
    return "[" + rows.join(",") + "]";
}

// Turns the wheel over the item by notches of 120 (down for negative) until
// the list it holds stops moving, then twice more at its end.
void WheelToEnd(QmlHarness& h, QQuickItem* over, QQuickItem* list, int notch)
{
    const QPointF at = dialogwalker::SceneRect(over).center();
    auto turn = [&] {
        QWheelEvent wheel(at, h.window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(h.window, &wheel);
    };
    for (int k = 0; k < 100; ++k) {
        const double before = list->property("contentY").toDouble();
        turn();
        // A turn that moves nothing is the list's end.
        if (!WaitFor([&] { return list->property("contentY").toDouble() != before; }, 1000))
            break;
        WaitFor([&] { return !list->property("moving").toBool(); }, 3000);
    }
    turn();
    turn();
    WaitFrames(h.window);
}

}  // namespace

// The wheel over the model list and over the settings panel scrolls them and
// never reaches the 3D view, at their ends (where the list has nothing left
// to scroll) and over their parts that do not scroll.
TEST(SmallWindow, WheelOverTheListsNeverReachesTheView)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    h.SetModelTreeAnswers(QString(R"({"getModelList":%1})").arg(ManyModels()));
    h.SetParamAnswers(QString(R"({"getParamList":%1})").arg(ManySettings()));
    ASSERT_TRUE(h.Load());
    h.window->resize(800, 600);
    ASSERT_TRUE(WaitFor([&] { return h.window->size() == QSize(800, 600); }));
    h.Emit("uiCmd", QString("modeltree update"));
    struct Panel {
        const char* name;
        const char* show;
        const char* list;
        const char* part;  // a part of it beside the list
    };
    const Panel panels[] = {
        {"model list", "modelTreeView.visible = true", "modelListView", "generalRow"},
        {"settings", "modelTreeView.visible = false; uiCmd('paramtree update')", "paramListView", "paramCfgButtons"},
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.name);
        h.Eval(p.show);
        QQuickItem* list = h.shown(p.list);
        ASSERT_TRUE(list);
        ASSERT_TRUE(WaitFor([&] { return list->property("contentHeight").toDouble() > list->height() + 100; }))
            << "the list does not scroll";
        WaitFrames(h.window);
        h.ClearCalls();
        WheelToEnd(h, list, list, -120);
        EXPECT_GT(list->property("contentY").toDouble(), 50) << "the wheel did not scroll the list";
        WheelToEnd(h, list, list, 120);
        QQuickItem* part = h.shown(p.part);
        ASSERT_TRUE(part);
        WheelToEnd(h, part, list, -120);
        EXPECT_EQ(Str(h.rec.of("mouseWheel")), "") << "the wheel reached the view";
        h.Shot(QString("dialogfit_wheel_%1.png").arg(QString(p.name).replace(' ', '_')));
    }
    h.Eval("modelTreeView.visible = true");
    h.ExpectNoWarnings();
}
