// The tool bar with its transform and clip panels, the bottom bar, the
// right-click menus and the colour legend, driven with real clicks and keys
// on the real window under recording fakes of the core.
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

// AddGlobalTestEnvironment has to run before the tests start, so it is called while this pointer
// is initialised. googletest takes ownership of the environment, and the pointer is only there to
// carry the call.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment([] {
    RegisterFakeTypes();
    RegisterRealUiTypes();
}));

// Each name is the object name of a button without its "tool" prefix. The order counts:
// EnabledTools reports in this order, and the expected lists are compared as joined text.
const char* const kTools[] = {"Fold", "Open", "Slice", "Preview", "Print", "Move", "Rotate", "Scale", "Mirror",
                              "AutoPlace", "View", "ViewMode", "ClipView", "Fix", "Merge", "Support", "Undo",
                              "Reset"};

// Looks the button up afresh at each call, so a test that swaps the bar's button list gets the new
// item and not a stale pointer.
QQuickItem* Tool(QmlHarness& h, const QString& name)
{
    return h.item("tool" + name);
}

// ASSERT_TRUE needs a void function and leaves only this helper. After a missing button the
// calling test carries on, with a failure recorded.
void ClickTool(QmlHarness& h, const QString& name)
{
    QQuickItem* t = Tool(h, name);
    ASSERT_TRUE(t) << name.toStdString();
    h.Click(t);
}

// A button that does not exist is left out just like a disabled one, so a missing tool shows up as
// a difference from the expected list.
QStringList EnabledTools(QmlHarness& h)
{
    QStringList on;
    for (const char* name : kTools)
        if (Tool(h, name) && Tool(h, name)->isEnabled())
            on << name;
    return on;
}

// The edit mode is written on each call, so a call without it also leaves any edit mode set
// before.
void SetSelection(QmlHarness& h, int selectedType, int editMode = 0)
{
    h.modelTree->setProperty("selectedType", selectedType);
    h.paramControl->setProperty("editMode", editMode);
    Spin(30);
}

// Replaces the focused field's text with typed keys and presses Return.
void Retype(QmlHarness& h, const QString& text)
{
    // Selecting the whole text first makes the typed keys replace it; otherwise they would join
    // the old number. The field must already have the focus, as the keys go to the window and not
    // to a given item.
    QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
    TypeText(h.window, text);
    QTest::keyClick(h.window, Qt::Key_Return);
    Spin(30);
}

// The click goes to the window at the item's centre, so it reaches the item only if nothing lies
// over that point. A null item ends the helper and not the test.
void ClickAt(QmlHarness& h, QQuickItem* item)
{
    ASSERT_TRUE(item);
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, h.Centre(item));
    Spin(30);
}

// One model listed, selected, with the given sizes.
void ListOneModel(QmlHarness& h, double x, double y, double z)
{
    // Builds one size entry: row("X", 10) gives {"txt":"X","sValue":"10.00","unit":"mm"}. The two
    // decimals matter, because the size fields are expected to show this text.
    auto row = [](const char* axis, double v) {
        return QString(R"({"txt":"%1","sValue":"%2","unit":"mm"})").arg(axis).arg(QString::number(v, 'f', 2));
    };
    // The answers are keyed by the name of the method asked for. The three-argument arg() fills %1
    // to %3 in a single pass, so text put in for one marker is not searched for the next.
    h.SetModelTreeAnswers(QString(R"({"getModelList":[{"entityID":1001,"name":"cube","fullPath":"/m/cube.stl",)"
                                  R"("nModelType":1,"nHiden":0,"nSelected":1}],"getSelected3DModelSize":[%1,%2,%3]})")
                              .arg(row("X", x), row("Y", y), row("Z", z)));
}

}  // namespace

TEST(ToolBar, EnablingFollowsSelectionAndEditMode)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    struct Case {
        int sel, mode;
        QStringList on;
    };
    // The same names in the same order as kTools, as the comparison is made on the joined text.
    const QStringList all = {"Fold", "Open", "Slice", "Preview", "Print", "Move", "Rotate", "Scale", "Mirror",
                             "AutoPlace", "View", "ViewMode", "ClipView", "Fix", "Merge", "Support", "Undo",
                             "Reset"};
    // Each row gives selectedType, editMode and the tools expected to be on. Types 1 and 3 differ
    // only in Merge; type 4 has Scale and Mirror but neither Print nor Merge.
    const Case cases[] = {
        {0, 0, {"Fold", "Open", "View"}},
        {0, 1, {"Fold", "View"}},
        {2, 0, all},
        // A layer model: no scale or mirror, no slicing.
        {1, 0, {"Fold", "Open", "Print", "Move", "Rotate", "AutoPlace", "View", "ViewMode", "ClipView", "Merge",
                "Undo", "Reset"}},
        {3, 0, {"Fold", "Open", "Print", "Move", "Rotate", "AutoPlace", "View", "ViewMode", "ClipView", "Undo",
                "Reset"}},
        {4, 0, {"Fold", "Open", "Move", "Rotate", "Scale", "Mirror", "AutoPlace", "View", "ViewMode", "ClipView",
                "Undo", "Reset"}},
        // Support editing: no undo; region painting keeps it.
        {2, 1, {"Fold", "View", "ViewMode", "ClipView", "Merge"}},
        {2, 3, {"Fold", "View", "ViewMode", "ClipView", "Merge", "Undo"}},
    };
    // Both properties are set for each row, so no row depends on the one before it.
    for (const Case& c : cases) {
        SetSelection(h, c.sel, c.mode);
        EXPECT_EQ(Str(EnabledTools(h)), Str(c.on)) << "selectedType " << c.sel << " editMode " << c.mode;
    }

    // Clicks on disabled tools send nothing.
    SetSelection(h, 0);
    // Cleared after the selection has changed, so that whatever the change itself sent is not
    // counted against the clicks.
    h.ClearCalls();
    for (const char* name : {"Slice", "Move", "Scale", "Merge", "Undo", "Reset", "Support"}) {
        QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, h.Centre(Tool(h, name)));
        Spin(20);
    }
    // Nothing but hover moves reaches the core: no command, no view click.
    EXPECT_EQ(Str(h.rec.lines().filter(QRegExp("^(?!mouseMove:)"))), "");
    h.Shot("toolbar_nothing_selected.png");

    SetSelection(h, 1);
    h.Shot("toolbar_layer_selected.png");
    h.ExpectNoWarnings();
}

TEST(ToolBar, CommandButtonsFoldAndTheSupportLock)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    SetSelection(h, 2);
    // The bar's curIdx holds the number of the open tool, or -1 for none. It is a tool number and
    // not a row: Move stands sixth in kTools but has the number 2.
    QObject* bar = h.find("toolBar");
    ASSERT_TRUE(bar);

    // A command tool sends its word and leaves no tool open.
    ClickTool(h, "Move");
    EXPECT_EQ(bar->property("curIdx").toInt(), 2);
    h.ClearCalls();
    ClickTool(h, "Slice");
    // The tool's own word goes first; then "move n setaxis" lets go of the axis that the open Move
    // panel had taken.
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"slice", "move n setaxis"}));
    EXPECT_EQ(bar->property("curIdx").toInt(), -1);
    EXPECT_FALSE(h.item("transModel")->isVisible());
    // No panel is open when this loop starts, so each click must send its one word and nothing
    // more. With a panel open, the release of its axis would follow as a second command, as it did
    // for Slice above.
    for (auto [tool, word] : {std::pair{"Open", "open entity"}, {"Preview", "preview"}, {"AutoPlace", "layout"},
                              {"Fix", "autonormal"}, {"Merge", "merge"}, {"Undo", "undo"}, {"Reset", "resetmodel"}}) {
        h.ClearCalls();
        ClickTool(h, tool);
        EXPECT_EQ(Str(h.rec.of("processCmd")), word) << tool;
    }

    // Fold packs the left bar and swaps the icon; a second click unpacks.
    ClickTool(h, "Fold");
    EXPECT_TRUE(h.Eval("leftBar.bPacked").toBool());
    EXPECT_EQ(h.Eval("leftBar.width").toInt(), 5);
    h.Shot("toolbar_folded.png");
    ClickTool(h, "Fold");
    EXPECT_EQ(h.Eval("leftBar.width").toInt(), 300);

    // Support locks the bar until the editor closes.
    h.ClearCalls();
    ClickTool(h, "Support");
    EXPECT_EQ(Str(h.rec.of("processCmd")), "support");
    EXPECT_EQ(bar->property("curIdx").toInt(), 12);
    // Support itself is among the four, so a second click on it must not close the editor either.
    for (const char* name : {"Move", "Slice", "Fold", "Support"})
        ClickTool(h, name);
    // The record has not been cleared since before the first click on Support, so a single
    // "support" shows that the four clicks sent nothing.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "support");
    // Fold sends no command, so its being locked has to be read from the left bar.
    EXPECT_FALSE(h.Eval("leftBar.bPacked").toBool());
    // Plays the core's signal that the support editor has closed; this frees the bar and sets
    // curIdx back to -1.
    h.Emit("uiCmd", QString("close sup edit"));
    Spin(50);
    EXPECT_EQ(bar->property("curIdx").toInt(), -1);
    h.ClearCalls();
    ClickTool(h, "Slice");
    EXPECT_EQ(Str(h.rec.of("processCmd")), "slice");

    // Print with nothing printable listed: the message "-400", no tool open.
    ClickTool(h, "Print");
    // This test gives no answer for the model list, so Print finds nothing to list and shows the
    // message instead of a panel.
    EXPECT_TRUE(h.opened("msgDialog"));
    EXPECT_EQ(h.item("msgText")->property("text").toString(), "-400");
    EXPECT_EQ(bar->property("curIdx").toInt(), -1);
    // The list is asked for with 1 here; with the layer view shown, the same tool asks with 2.
    EXPECT_TRUE(h.treeCalls().contains("getModelList(1)")) << Str(h.treeCalls());
    h.ExpectNoWarnings();
}

TEST(ToolBar, PrintWithModelsAsksForThePrinter)
{
    QmlHarness h;
    // Set before Load, so the list is already there when the window first asks for it.
    ListOneModel(h, 10, 10, 10);
    ASSERT_TRUE(h.Load());
    SetSelection(h, 2);
    // The printer panel cannot print yet: the printer choice opens.
    ClickTool(h, "Print");
    // The dialog need not be up when the click returns, hence the wait with a generous limit.
    EXPECT_TRUE(WaitFor([&] { return h.Eval("selectPrinterDlg.visible").toBool(); }, 30000));
    EXPECT_EQ(h.Eval("printViewModelList.count").toInt(), 1);
    // Print stays the current tool while the printer is being chosen, unlike the case with an
    // empty list, where curIdx falls back to -1.
    EXPECT_EQ(h.find("toolBar")->property("curIdx").toInt(), 17);
    EXPECT_FALSE(h.Eval("msgDialog.visible").toBool());
    h.Shot("toolbar_print_choose_printer.png");
    h.ExpectNoWarnings();
}

TEST(ToolBar, PrintStillPrintsWithARowInsertedBeforeIt)
{
    QmlHarness h;
    ListOneModel(h, 10, 10, 10);
    ASSERT_TRUE(h.Load());
    SetSelection(h, 2);
    QObject* bar = h.find("toolBar");
    ASSERT_TRUE(bar);
    // Both numbers are read from the QML enum, so the test follows the enum if its values change.
    const int printTool = h.Eval("XNTools.ToolBar.Print").toInt();
    const int saveTool = h.Eval("XNTools.ToolBar.Save").toInt();

    // A Save button put in front of Print, as a later edit of the list might.
    QVariantList rows = bar->property("buttons").toList();
    // Print's row is found by its tool number, as its place in the list is the very thing this
    // test moves.
    int printRow = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].toMap().value("tool").toInt() == printTool)
            printRow = i;
    ASSERT_GE(printRow, 0);
    // The row carries a command of its own. If the bar still ran whatever stands in Print's old
    // place, the click would send "save", which the last check on processCmd would catch.
    const QVariantMap save = {{"tool", saveTool}, {"name", "Save"}, {"tip", "Save"}, {"icon", "savemodel.png"},
                              {"cmd", "save"}};
    rows.insert(printRow, save);
    // toList() gave a copy, so the changed list has to be written back before the bar can show it.
    // setProperty returns false if the property cannot be written.
    ASSERT_TRUE(bar->setProperty("buttons", rows)) << "the tool bar's list cannot be changed";
    Spin(50);
    ASSERT_TRUE(Tool(h, "Save"));
    ASSERT_TRUE(Tool(h, "Print"));
    // Checks that the new row really came to stand above Print; without that, the rest of the test
    // would prove nothing.
    EXPECT_LT(Tool(h, "Save")->y(), Tool(h, "Print")->y());

    // With a printer chosen, Print opens the print panel on the listed model.
    QQuickItem* confirm = h.item("printConfirm");
    ASSERT_TRUE(confirm);
    // Enabling the confirm button stands in for choosing a printer. With the panel able to print,
    // the click on Print opens it instead of the printer choice.
    confirm->setProperty("enabled", true);
    h.ClearCalls();
    ClickTool(h, "Print");
    QQuickItem* editor = h.shown("printEditor");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(bar->property("curIdx").toInt(), printTool);
    EXPECT_EQ(h.Eval("printViewModelList.count").toInt(), 1);
    // A second click on the open tool closes its panel.
    ClickTool(h, "Print");
    EXPECT_FALSE(editor->isVisible());

    // The bottom bar's action button of the layer view takes the same road.
    h.paramControl->setProperty("show3D", 0);
    h.paramControl->setProperty("show2D", 1);
    Spin(50);
    QQuickItem* action = h.shown("actionBtn");
    ASSERT_TRUE(action);
    // The text is checked before the click because this button changes its action with the state
    // of the window; with another text the click would run something else.
    ASSERT_EQ(action->property("text").toString(), "Print");
    h.Click(action);
    h.shown("printEditor");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(bar->property("curIdx").toInt(), printTool);
    EXPECT_TRUE(h.treeCalls().contains("getModelList(2)")) << Str(h.treeCalls());
    // Nothing went to the core: the Save row in Print's old place was not run.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "");
    h.Shot("toolbar_print_after_inserted_row.png");
    h.ExpectNoWarnings();
}

TEST(TransformPanel, AxisButtonsNumberFieldAndClosing)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    SetSelection(h, 2);
    h.ClearCalls();

    ClickTool(h, "Move");
    QQuickItem* panel = h.shown("transModel");
    ASSERT_TRUE(panel);
    // Opening the panel already takes the x axis, before any axis button is pressed.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "move x setaxis");
    QQuickItem* input = h.item("transInput");
    ASSERT_TRUE(input);
    // Focus and a selected default let the user type at once. The "12" below is typed without
    // selecting anything first and must replace the "2", not add to it.
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(input->property("text").toString(), "2");
    EXPECT_EQ(input->property("selectedText").toString(), "2");
    h.Shot("toolbar_move_panel.png");

    // Typed numbers: whole, decimal comma, decimal point; rubbish is refused.
    h.ClearCalls();
    TypeText(h.window, "12");
    QTest::keyClick(h.window, Qt::Key_Return);
    Retype(h, "1,5");
    Retype(h, "1.5");
    Retype(h, "-0,25");
    Retype(h, "abc");
    // The letters are refused, so the selected text stays, and Return sends the old number again.
    // That is why "move x -0.25" comes twice below. The field keeps the comma as typed, while the
    // command carries a point.
    EXPECT_EQ(h.item("transInput")->property("text").toString(), "-0,25");
    EXPECT_EQ(Str(h.rec.of("processCmd")),
              Str({"move x 12", "move x 1.5", "move x 1.5", "move x -0.25", "move x -0.25"}));

    // Axis and step buttons.
    h.ClearCalls();
    // The axis button only sets the axis; the step buttons after it use it, so 10 and -50 go out
    // for y. "trans_Z0" sends a whole command of its own, without axis or number.
    ClickAt(h, h.item("trans_Y"));
    ClickAt(h, h.item("trans_10"));
    ClickAt(h, h.item("trans_-50"));
    ClickAt(h, h.item("trans_Z0"));
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"move y setaxis", "move y 10", "move y -50", "move2plat"}));

    // Move again closes the panel and drops the gizmo handle.
    h.ClearCalls();
    ClickTool(h, "Move");
    EXPECT_FALSE(panel->isVisible());
    // Only the presence of the release is checked, so other commands sent while closing do not
    // matter.
    EXPECT_TRUE(h.rec.of("processCmd").contains("move n setaxis")) << Str(h.rec.lines());
    EXPECT_EQ(h.find("toolBar")->property("curIdx").toInt(), -1);

    // Rotate: Y carries a leading blank before "setaxis".
    ClickTool(h, "Rotate");
    ASSERT_TRUE(h.shown("transModel"));
    EXPECT_EQ(h.item("transInput")->property("text").toString(), "5");
    h.ClearCalls();
    ClickAt(h, h.item("trans_Y"));
    ClickAt(h, h.item("trans_45"));
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"rotate y  setaxis", "rotate y 45"}));
    h.Shot("toolbar_rotate_panel.png");

    // Scale: opens on the "a" axis; holding an axis button opens the
    // scale-to dialog.
    h.ClearCalls();
    ClickTool(h, "Scale");
    // The last command is taken, as changing over from Rotate may send others before it.
    EXPECT_EQ(h.rec.of("processCmd").last(), "scale a setaxis");
    EXPECT_EQ(h.item("transInput")->property("text").toString(), "1.1");
    h.Shot("toolbar_scale_panel.png");
    QQuickItem* x = h.item("trans_X");
    // Press and release are sent apart, because the dialog opens while the button is held down.
    // The release must still follow, or the window would take the button as down during the clicks
    // after it.
    QTest::mousePress(h.window, Qt::LeftButton, Qt::NoModifier, h.Centre(x));
    EXPECT_TRUE(WaitFor([&] { return h.Eval("scaleToDlg.visible").toBool(); }, 30000));
    QTest::mouseRelease(h.window, Qt::LeftButton, Qt::NoModifier, h.Centre(x));
    Spin(50);
    QTest::keyClick(h.window, Qt::Key_Escape);
    // The dialog must be gone before the next tool is clicked, or it could take that click.
    EXPECT_TRUE(WaitFor([&] { return !h.Eval("scaleToDlg.visible").toBool(); }, 30000));

    // Mirror, view and view-mode panels send whole commands.
    for (auto [tool, button, word] : {std::tuple{"Mirror", "trans_Y", "mirror y"}, {"View", "trans_f", "view f"},
                                      {"ViewMode", "trans_T", "view transparent"}}) {
        ClickTool(h, tool);
        ASSERT_TRUE(h.shown("transModel"));
        EXPECT_FALSE(h.item("transInput")->isVisible());
        // Cleared after the panel has opened, so that commands sent by the change of tool do not
        // mix with the one from the button.
        h.ClearCalls();
        ClickAt(h, h.item(button));
        EXPECT_EQ(Str(h.rec.of("processCmd")), word) << tool;
        h.Shot(QString("toolbar_%1_panel.png").arg(QString(tool).toLower()));
    }
    h.ExpectNoWarnings();
}

TEST(ClipPanel, OpensAtTheMiddleOfTheSelectionAndCyclesPlanes)
{
    QmlHarness h;
    // The middle of this box is x (-10 + 30) / 2 = 10, y (0 + 20) / 2 = 10 and z (0 + 5) / 2 =
    // 2.5; the opening commands below must carry these numbers.
    h.SetParamAnswers(R"({"getEntityBoundBox":{"xMin":-10,"xMax":30,"yMin":0,"yMax":20,"zMin":0,"zMax":5}})");
    QmlHarness::SetSetting("bAdvanced", 1);
    ASSERT_TRUE(h.Load());
    SetSelection(h, 2);
    // Checked before the tool opens, because the test must see the prompt log go away with the
    // clip panel and come back after it.
    EXPECT_TRUE(h.Eval("mainWnd.bShowPrompt").toBool());
    h.ClearCalls();

    ClickTool(h, "ClipView");
    ASSERT_TRUE(h.shown("clipView"));
    // The three positions go out before the planes are switched, so the x plane is already in the
    // middle when it comes on. Only x starts on, which is why the y slider is disabled.
    EXPECT_EQ(Str(h.rec.of("processCmd")),
              Str({"clip x 10.00", "clip y 10.00", "clip z 2.50", "clip X on", "clip Y off", "clip Z off"}));
    EXPECT_FALSE(h.Eval("mainWnd.bShowPrompt").toBool());
    EXPECT_FALSE(h.item("promptLog")->isVisible());
    EXPECT_FALSE(h.item("clipSliderY")->isEnabled());
    h.Shot("toolbar_clip_panel.png");

    // X cycles 1 -> 2 -> 0 -> 1, each click one "turn".
    QStringList states;
    h.ClearCalls();
    for (int i = 0; i < 3; ++i) {
        ClickAt(h, h.item("clipBtnX"));
        // The state is read after each click, so the list holds the states arrived at. The panel
        // opens in state 1, which is not in the list until the third click returns to it.
        states << h.Eval("toolBar.clipView.planeStates[0]").toString();
        if (i == 0)
            h.Shot("toolbar_clip_reversed.png");
    }
    EXPECT_EQ(Str(states), Str({"2", "0", "1"}));
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"clip x turn", "clip x turn", "clip x turn"}));

    // A slider step sends the position with two decimals.
    h.ClearCalls();
    QQuickItem* slider = h.item("clipSliderX");
    // Arrow keys go to the item with the focus, so the slider is given it by hand after the clicks
    // on the plane button.
    QMetaObject::invokeMethod(slider, "forceActiveFocus");
    QTest::keyClick(h.window, Qt::Key_Up);
    QTest::keyClick(h.window, Qt::Key_Up);
    Spin(30);
    // One key press moves the plane by 0.1, starting from the middle at 10.00. Lower-case x goes
    // with positions and turns, upper-case X with on and off.
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"clip x 10.10", "clip x 10.20"}));
    EXPECT_EQ(h.item("clipText")->property("text").toString(), "x: 10.20");

    // Closing the tool brings the prompt log back.
    ClickTool(h, "ClipView");
    EXPECT_FALSE(h.item("clipView")->isVisible());
    EXPECT_TRUE(h.Eval("mainWnd.bShowPrompt").toBool());
    h.ExpectNoWarnings();
}

TEST(BottomBar, SizeFieldsKeepTheSmallestSideAtATenthOfAMillimetre)
{
    QmlHarness h;
    ListOneModel(h, 10, 20, 30);
    ASSERT_TRUE(h.Load());
    SetSelection(h, 2);
    // The signal makes the window read the model list and its sizes. The fields stay hidden all
    // the same until the Scale tool is open.
    h.Emit("uiCmd", QString("modeltree update"));
    Spin(50);
    EXPECT_FALSE(h.item("sizeFields")->isVisible());
    ClickTool(h, "Scale");
    ASSERT_TRUE(h.shown("sizeFields"));
    QQuickItem* fx = h.item("sizeFieldX");
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->property("text").toString(), "10.00");

    // 0 is no size: it goes as typed, for the core to refuse in a box, and
    // the field shows the model's size again (here no core answers).
    h.ClearCalls();
    ClickAt(h, fx);
    Retype(h, "0");
    EXPECT_EQ(Str(h.rec.of("processCmd")), "scaleall2 X 0");
    // No core is there to change the model, so the field falls back to the size listed for it.
    EXPECT_EQ(fx->property("text").toString(), "10.00");
    // A size under the smallest side's tenth of a millimetre is raised to it.
    h.ClearCalls();
    ClickAt(h, fx);
    Retype(h, "0,05");
    // x is the smallest side here at 10 mm, so its own minimum is 0.10, and 0.05 is raised to
    // that.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "scaleall2 X 0.10");
    h.Shot("toolbar_size_fields.png");

    // With the x axis chosen the word is "scale2"; the minimum of a row
    // follows its share of the smallest side; a comma is a decimal point.
    ClickAt(h, h.item("trans_X"));
    h.ClearCalls();
    ClickAt(h, h.item("sizeFieldY"));
    Retype(h, "0,1");
    ClickAt(h, h.item("sizeFieldZ"));
    Retype(h, "12,5");
    // The sides are 10, 20 and 30. The minimum for y is 0.1 * 20 / 10 = 0.20, so 0.1 is raised.
    // For z it is 0.1 * 30 / 10 = 0.30, so 12.5 passes as typed, with a point for the comma.
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"scale2 Y 0.20", "scale2 Z 12.5"}));

    // Leaving a changed field sends it too; leaving an unchanged one does not.
    h.ClearCalls();
    // The click on y takes the focus from the changed x field and sends 7. The click on z then
    // leaves y unchanged, so one command is expected in all.
    ClickAt(h, h.item("sizeFieldX"));
    QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
    TypeText(h.window, "7");
    ClickAt(h, h.item("sizeFieldY"));
    ClickAt(h, h.item("sizeFieldZ"));
    EXPECT_EQ(Str(h.rec.of("processCmd")), "scale2 X 7");

    // Closing the tools hides the fields.
    ClickTool(h, "Scale");
    EXPECT_FALSE(h.item("sizeFields")->isVisible());
    h.ExpectNoWarnings();
}

TEST(BottomBar, LayerSliderPushesTheOtherHandleAndConsumesKeys)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.paramControl->setProperty("show2D", 1);
    h.paramControl->setProperty("show3D", 0);
    Spin(50);
    QQuickItem* slider = h.shown("layerSlider");
    ASSERT_TRUE(slider);
    const double width = slider->width();
    // The gap kept between the handles, in slider units, for the range of 200 set below. A slider
    // 1000 wide gives 200 / 50 * 1000 / 1000 + 1 = 5; a narrower one gives more.
    const double block = 200.0 / 50 * 1000 / width + 1;
    ASSERT_GT(block, 4);

    h.ClearCalls();
    h.Emit("setLayerPos", 10, 12, 0, 200);
    // The signal counts layers from 0 and setLayerRange from 1, so 10 and 12 come back as 11 and
    // 13.
    EXPECT_EQ(h.paramCalls().filter("setLayerRange").last(), "setLayerRange(11,13)");

    // Hovering gives it the keys; Right moves the first handle and pushes
    // the second along with the block gap.
    QTest::mouseMove(h.window, h.Centre(slider) + QPoint(0, 30));
    QTest::mouseMove(h.window, h.Centre(slider));
    Spin(50);
    ASSERT_TRUE(slider->hasActiveFocus());
    h.ClearCalls();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(h.window, Qt::Key_Right);
    Spin(30);
    // The first handle goes 12, 13 and meets the second at 13; from there each step takes both
    // along, to 14 and to 15.
    EXPECT_EQ(Str(h.paramCalls().filter("setLayerRange")),
              Str({"setLayerRange(12,13)", "setLayerRange(13,13)", "setLayerRange(14,14)", "setLayerRange(15,15)"}));
    // The second handle's value includes the gap, while the layer number sent does not. Both
    // handles therefore stand for layer 15 although their values lie one gap apart.
    EXPECT_NEAR(h.Eval("layerSlider.second.value - layerSlider.first.value").toDouble(), block, 1e-6);
    EXPECT_EQ(h.Eval("layerSlider.rangeText").toString(), "15 - 15");
    // Down on the second handle pushes the first back; Up leaves it.
    h.ClearCalls();
    QTest::keyClick(h.window, Qt::Key_Down);
    QTest::keyClick(h.window, Qt::Key_Up);
    QTest::keyClick(h.window, Qt::Key_Left);
    Spin(30);
    // From 15 and 15, Down takes the second to 14 and the first with it. Up moves only the second
    // back to 15, and Left moves only the first to 13.
    EXPECT_EQ(Str(h.paramCalls().filter("setLayerRange")),
              Str({"setLayerRange(14,14)", "setLayerRange(14,15)", "setLayerRange(13,15)"}));
    // The view records keys as keyPressed, so an empty list shows that the slider kept the arrow
    // keys to itself.
    EXPECT_TRUE(h.rec.of("keyPressed").isEmpty()) << Str(h.rec.lines());
    h.Shot("toolbar_layer_slider.png");
    h.ExpectNoWarnings();
}

TEST(BottomBar, PickAngleSliderInPainting)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    // Edit mode 3 is region painting: the bottom bar then shows the angle slider and the exit
    // button in place of the layer slider and the view button.
    h.paramControl->setProperty("editMode", 3);
    Spin(50);
    QQuickItem* slider = h.shown("pickSlider");
    ASSERT_TRUE(slider);
    EXPECT_FALSE(h.item("layerSlider")->isVisible());
    EXPECT_TRUE(h.shown("btnPaintExit"));
    EXPECT_FALSE(h.item("btnModel")->isVisible());
    QTest::mouseMove(h.window, h.Centre(slider) + QPoint(0, 30));
    QTest::mouseMove(h.window, h.Centre(slider));
    Spin(50);
    ASSERT_TRUE(slider->hasActiveFocus());

    // The first handle stops at 0, the second at 5.
    h.ClearCalls();
    // The first call reports -9, so the handle starts at -10. Ten presses bring it to 0, and the
    // last two must change nothing.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(h.window, Qt::Key_Right);
    // More presses than the way from 30 to 0 needs at one a press, so the handle is surely driven
    // against its stop.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(h.window, Qt::Key_Down);
    Spin(30);
    const QStringList calls = h.paramCalls().filter("setPickAngleRange");
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), "setPickAngleRange(-9,30)");
    EXPECT_EQ(calls.last(), "setPickAngleRange(0,0)");
    EXPECT_TRUE(calls.contains("setPickAngleRange(0,30)"));
    EXPECT_FALSE(calls.contains("setPickAngleRange(1,30)"));
    EXPECT_EQ(h.Eval("winBottom.pickSlider.first.value").toInt(), 0);
    // The handle reads 5 while the angle sent is 0: as on the layer slider, the second value
    // includes the gap between the handles and the number sent does not.
    EXPECT_EQ(h.Eval("winBottom.pickSlider.second.value").toInt(), 5);
    EXPECT_TRUE(h.rec.of("keyPressed").isEmpty());
    h.Shot("toolbar_bottom_painting.png");

    h.ClearCalls();
    h.Click(h.item("btnPaintExit"));
    EXPECT_EQ(Str(h.rec.of("processCmd")), "paintend");
    h.ExpectNoWarnings();
}

TEST(BottomBar, ActionButtonViewSwitchesAndCommandBox)
{
    {
        // Simple interface: the action button follows the model list.
        QmlHarness h;
        ListOneModel(h, 10, 10, 10);
        ASSERT_TRUE(h.Load());
        QQuickItem* action = h.shown("actionBtn");
        ASSERT_TRUE(action);
        EXPECT_FALSE(h.item("cmdBox")->isVisible());
        // The model is in the answers from the start, but the button says "Load" until the update
        // signal makes the window read the list; after it the button says "Slice".
        EXPECT_EQ(action->property("text").toString(), "Load");
        h.ClearCalls();
        h.Click(action);
        EXPECT_EQ(Str(h.rec.of("processCmd")), "open entity");
        h.Emit("uiCmd", QString("modeltree update"));
        Spin(50);
        EXPECT_EQ(action->property("text").toString(), "Slice");
        h.Shot("toolbar_bottom_simple.png");
        h.ClearCalls();
        h.Click(action);
        EXPECT_EQ(Str(h.rec.of("processCmd")), "slice");

        // The view switches also reset the selection in the simple interface.
        h.ClearCalls();
        h.Click(h.item("btnLayer"));
        h.Click(h.item("btnModel"));
        EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"view 2d t", "selsingle 2d 0", "view 3d t", "selsingle 3d 0"}));
        h.ExpectNoWarnings();
    }
    {
        // Advanced interface: the command box sends what is typed.
        QmlHarness::SetSetting("bAdvanced", 1);
        QmlHarness h;
        ASSERT_TRUE(h.Load());
        EXPECT_FALSE(h.item("actionBtn")->isVisible());
        QQuickItem* box = h.shown("cmdBox");
        ASSERT_TRUE(box);
        EXPECT_EQ(h.Eval("winBottom.cmdInput.count").toInt(), 4);
        h.ClearCalls();
        ClickAt(h, box);
        // A click on the box may also drop its list open. Escape closes that, and the focus is put
        // back by hand so that the typed text lands in the box.
        QTest::keyClick(h.window, Qt::Key_Escape);
        QMetaObject::invokeMethod(box, "forceActiveFocus");
        TypeText(h.window, "view a");
        QTest::keyClick(h.window, Qt::Key_Return);
        Spin(30);
        EXPECT_EQ(Str(h.rec.of("processCmd")), "view a");
        EXPECT_EQ(box->property("editText").toString(), "");
        h.Shot("toolbar_bottom_advanced.png");
        h.ClearCalls();
        h.Click(h.item("btnLayer"));
        // Here the view command goes alone, without the "selsingle" that follows it in the simple
        // interface.
        EXPECT_EQ(Str(h.rec.of("processCmd")), "view 2d t");
        h.ExpectNoWarnings();
    }
}

namespace {

// Press and release fall on the same point, since a right drag must not open a menu.
void RightClick(QmlHarness& h, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mousePress(h.window, Qt::RightButton, mods, p);
    QTest::mouseRelease(h.window, Qt::RightButton, mods, p);
    Spin(50);
}

// The result stays null if the menu has no item at that index or the call fails, so callers have
// to expect null.
QQuickItem* MenuItemAt(QObject* menu, int i)
{
    QQuickItem* it = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, i));
    return it;
}

// An item without a text still adds an empty string, so a place in this list is also the item's
// index in the menu. Choose relies on that.
QStringList MenuTexts(QObject* menu)
{
    QStringList texts;
    const int n = menu->property("count").toInt();
    for (int i = 0; i < n; ++i)
        if (QQuickItem* it = MenuItemAt(menu, i))
            texts << it->property("text").toString();
    return texts;
}

// Waits until the named popup has finished closing.
void WaitClosed(QmlHarness& h, const QString& name)
{
    QObject* p = h.find(name);
    ASSERT_TRUE(p);
    // A popup stays visible until its closing transition has ended, and until then it could still
    // take the next click.
    EXPECT_TRUE(WaitFor([&] { return !p->property("visible").toBool(); }, 30000)) << name.toStdString();
    Spin(50);
}

// Opens the named menu with a right click and clicks the entry with the text.
void Choose(QmlHarness& h, const QString& menuName, const QString& text, QPoint at = QPoint(600, 400))
{
    RightClick(h, at);
    ASSERT_TRUE(h.opened(menuName));
    QObject* menu = h.find(menuName);
    const QStringList texts = MenuTexts(menu);
    // The whole text must match, so "Delete" does not find "Delete all". An entry that is not
    // there gives -1 and fails before anything is clicked.
    const int i = texts.indexOf(text);
    ASSERT_GE(i, 0) << text.toStdString();
    h.Click(MenuItemAt(menu, i));
    WaitClosed(h, menuName);
}

// Listed in menu order, as the list is compared as a whole and also gives the index of "Copy".
const QStringList kModelMenu = {"Open", "Save", "Open project", "Save project", "Copy", "Decompose",
                                "Decompose color model", "Set main model", "Undo", "Delete", "Delete all",
                                "Auto place", "Reload Purge Tower", "Select all", "View all", "Show all",
                                "Model info", "Paint", "Image Texture", "Slice", "Pause Layer", "Support design",
                                "Enable/Disable support", "Clear support", "Clear task files"};

}  // namespace

TEST(ContextMenus, ModelMenuEntriesSelectAllAndCopy)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    // Tall enough for the whole menu.
    h.window->resize(1024, 900);
    Spin(100);
    RightClick(h, QPoint(600, 400));
    ASSERT_TRUE(h.opened("modelMenu"));
    QObject* menu = h.find("modelMenu");
    EXPECT_EQ(Str(MenuTexts(menu)), Str(kModelMenu));
    // The row height is 14 * 2.2 = 30.8, which a double does not hold exactly, hence the
    // tolerance.
    EXPECT_NEAR(MenuItemAt(menu, 0)->height(), 14 * 2.2, 1e-6);
    h.Shot("toolbar_model_menu.png");
    QTest::keyClick(h.window, Qt::Key_Escape);
    WaitClosed(h, "modelMenu");

    h.ClearCalls();
    Choose(h, "modelMenu", "Select all");
    Choose(h, "modelMenu", "Clear task files");
    Choose(h, "modelMenu", "Set main model");
    // In the advanced interface "Select all" flags entities; the simple one flags meshes or
    // layers, depending on the view.
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"setflag 0 entity 1", "clearfolder s Temp_Task", "setmaster -1 10"}));

    // The copy sub-menu: hover opens it, "10" copies ten times.
    h.ClearCalls();
    RightClick(h, QPoint(600, 400));
    ASSERT_TRUE(h.opened("modelMenu"));
    QQuickItem* copy = MenuItemAt(menu, kModelMenu.indexOf("Copy"));
    QTest::mouseMove(h.window, h.Centre(copy));
    ASSERT_TRUE(h.opened("copyMenu"));
    QObject* copyMenu = h.find("copyMenu");
    EXPECT_EQ(Str(MenuTexts(copyMenu)), "1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 20 | 30");
    h.Shot("toolbar_copy_menu.png");
    // The index counts from 0, so 9 is the entry "10"; the two after it jump to 20 and 30.
    h.Click(MenuItemAt(copyMenu, 9));
    WaitClosed(h, "modelMenu");
    EXPECT_EQ(Str(h.rec.of("processCmd")), "copy 10");
    // Choosing an entry must give the keyboard back to the 3D view, or the next keys would not
    // reach it.
    EXPECT_TRUE(h.find<QQuickItem>("GL Painter")->hasActiveFocus());

    // A right drag or a Shift right click opens no menu.
    QTest::mousePress(h.window, Qt::RightButton, Qt::NoModifier, QPoint(600, 400));
    QTest::mouseMove(h.window, QPoint(640, 420));
    QTest::mouseRelease(h.window, Qt::RightButton, Qt::NoModifier, QPoint(640, 420));
    RightClick(h, QPoint(600, 400), Qt::ShiftModifier);
    // Leaves a wrongly opened menu time to appear before it is checked that there is none.
    Spin(200);
    EXPECT_FALSE(menu->property("visible").toBool());
    h.ExpectNoWarnings();
}

TEST(ContextMenus, SimpleSelectAllByViewSupportAndPaintMenus)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.ClearCalls();
    Choose(h, "modelMenu", "Select all");
    h.paramControl->setProperty("show3D", 0);
    h.paramControl->setProperty("show2D", 1);
    Choose(h, "modelMenu", "Select all");
    // The same entry flags meshes in the model view and layers once only the layer view is shown.
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"setflag 0 mesh 1", "setflag 0 layers 1"}));

    // Support editing.
    h.paramControl->setProperty("editMode", 1);
    // The same right click opens another menu in each edit mode: the model menu in 0, the support
    // menu in 1 and the paint menu in 3.
    RightClick(h, QPoint(600, 400));
    ASSERT_TRUE(h.opened("supportMenu"));
    EXPECT_EQ(Str(MenuTexts(h.find("supportMenu"))), "Enable/Disable support | Clear support | Exit suppport edit");
    h.Shot("toolbar_support_menu.png");
    QTest::keyClick(h.window, Qt::Key_Escape);
    WaitClosed(h, "supportMenu");
    h.ClearCalls();
    Choose(h, "supportMenu", "Exit suppport edit");
    EXPECT_EQ(Str(h.rec.of("processCmd")), "exitsup");

    // Region painting: "Cut" asks for the depth first.
    h.paramControl->setProperty("editMode", 3);
    RightClick(h, QPoint(600, 400));
    ASSERT_TRUE(h.opened("paintMenu"));
    EXPECT_EQ(Str(MenuTexts(h.find("paintMenu"))), "Separate | Cut | Stretch | Delete | Reverse | Exit");
    h.Shot("toolbar_paint_menu.png");
    QTest::keyClick(h.window, Qt::Key_Escape);
    WaitClosed(h, "paintMenu");
    h.ClearCalls();
    Choose(h, "paintMenu", "Cut");
    ASSERT_TRUE(h.opened("paramInputDlg"));
    QObject* dlg = h.find("paramInputDlg");
    EXPECT_EQ(dlg->property("title").toString(), "Depth");
    EXPECT_FALSE(dlg->property("isInteger").toBool());
    EXPECT_DOUBLE_EQ(dlg->property("realValue").toDouble(), 2.0);
    EXPECT_EQ(h.Eval("paramInputDlg.spinBox.from").toInt(), 0);
    EXPECT_EQ(h.Eval("paramInputDlg.spinBox.to").toInt(), 10000);
    // Choosing "Cut" must send nothing by either way until the depth has been confirmed.
    EXPECT_TRUE(h.rec.of("processCmd").isEmpty() && h.rec.of("processQueuedCmd").isEmpty()) << Str(h.rec.lines());
    h.Shot("toolbar_paint_depth.png");
    h.Click(h.item("footer_Ok"));
    // This command goes through the queued call and need not be there when the click returns. The
    // depth 2.0 is written without decimals, as "2".
    EXPECT_TRUE(WaitFor([&] { return !h.rec.of("processQueuedCmd").isEmpty(); }));
    EXPECT_EQ(Str(h.rec.of("processQueuedCmd")), "paintend cut 2");
    WaitClosed(h, "paramInputDlg");
    h.ClearCalls();
    // "Reverse" needs no number, so it goes out at once and by the direct call.
    Choose(h, "paintMenu", "Reverse");
    EXPECT_EQ(Str(h.rec.of("processCmd")), "paintend reverse facets");
    h.ExpectNoWarnings();
}

TEST(Legend, SchemesRowsResetAndRangeDialog)
{
    QmlHarness::SetSetting("speedFrom", 10);
    QmlHarness h;
    QStringList colours;
    // i * 11 is written in decimal with two digits and used three times, so row 0 gives #000000,
    // row 3 #333333 and row 9 #999999. Each band can thus be told by its colour.
    for (int i = 0; i < 10; ++i)
        colours << QString("#%1%1%1").arg(i * 11, 2, 10, QChar('0'));
    h.SetParamAnswers(QString(R"({"getGradualColor":"%1"})").arg(colours.join(";")));
    ASSERT_TRUE(h.Load());
    h.paramControl->setProperty("show2D", 1);
    Spin(50);
    ASSERT_TRUE(h.shown("layerColors"));
    // Reads the row from the window on each call, so it shows the scheme chosen at that moment.
    auto row = [&](int i, const char* key) {
        return h.Eval(QString("layerColors.rows[%1].%2").arg(i).arg(key)).toString();
    };
    EXPECT_EQ(row(0, "text"), "Perimeters");
    EXPECT_EQ(row(9, "color"), "#8B008B");
    h.Shot("toolbar_legend_linetype.png");

    // Speed: ten bands from 10 to 100 mm/s.
    h.ClearCalls();
    h.Click(h.item("colormode2"));
    // Ten rows from 10 to 100 lie (100 - 10) / 9 = 10 apart. A band reaches halfway to its
    // neighbours, so the first ends at 15 and the last begins at 95; the two outer ends stay open,
    // at 0 and at infinity.
    EXPECT_EQ(row(0, "text"), "10.0 mm/s");
    EXPECT_EQ(row(1, "text"), "20.0 mm/s");
    EXPECT_EQ(row(9, "text"), "100.0 mm/s");
    EXPECT_EQ(row(0, "tip"), "0 mm/s ~ 15.0 mm/s");
    EXPECT_EQ(row(9, "tip"), "95.0 mm/s ~ \u221e mm/s");
    EXPECT_EQ(row(3, "color"), "#333333");
    const QStringList sent = h.paramCalls().filter("setLayerPrevMode");
    // One click on a scheme must tell the core once, not once for each property it changes.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains("\"colormode\":2")) << sent[0].toStdString();
    h.Shot("toolbar_legend_speed.png");

    h.Click(h.item("colormode3"));
    EXPECT_EQ(row(0, "text"), "190.0\u2103");
    // The row stands for 280 degrees, ten above the one before it, so its band begins halfway
    // between, at 275.
    EXPECT_EQ(row(9, "tip"), "275.0\u2103 ~ \u221e\u2103");
    h.Shot("toolbar_legend_temperature.png");

    h.Click(h.item("colormode1"));
    EXPECT_EQ(row(1, "text"), "Extruder 2");
    EXPECT_EQ(row(1, "color"), "#03A9F4");
    // Rows are counted from 0, so this is a fourth row, which the extruder scheme does not show
    // here.
    EXPECT_FALSE(h.item("legendRow3")->isVisible());
    h.Shot("toolbar_legend_extruder.png");

    // A check box stores its class.
    h.Click(h.item("colormode0"));
    h.Click(h.item("legendCheck4"));
    EXPECT_FALSE(h.Eval("appConfig.pathcheck_4").toBool());
    h.Click(h.item("geomode2"));
    EXPECT_EQ(h.Eval("appConfig.geomode").toInt(), 2);

    // The range dialog of the speed scheme: handles never meet.
    h.Click(h.item("colormode2"));
    h.Click(h.item("legendRow2"));
    ASSERT_TRUE(h.opened("rangeDlg"));
    EXPECT_EQ(h.find("rangeDlg")->property("title").toString(), "Rang Setting ( 0 ~ 1000 mm/s )");
    // Enough presses to drive the first handle from 10 to its stop. It halts 5 below the second
    // and does not push it, unlike the handles of the layer slider.
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(h.window, Qt::Key_Right);
    Spin(30);
    EXPECT_EQ(h.Eval("rangeDlg.slider.first.value").toInt(), 95);
    EXPECT_EQ(h.Eval("rangeDlg.slider.second.value").toInt(), 100);
    EXPECT_EQ(h.item("rangeText")->property("text").toString(), "95.0 mm/s ~ 100.0 mm/s");
    h.Shot("toolbar_range_dialog.png");
    h.Click(h.item("footer_Ok"));
    WaitClosed(h, "rangeDlg");
    // The new range is checked in the settings after Ok has closed the dialog.
    EXPECT_EQ(h.Eval("appConfig.speedFrom").toInt(), 95);
    EXPECT_EQ(h.Eval("appConfig.speedTo").toInt(), 100);

    // Reset: the shipped colours and ranges, sent to the core.
    h.ClearCalls();
    h.Eval("layerColors.resetLayerColors()");
    const QStringList reset = h.paramCalls().filter("setLayerPrevMode");
    // Has to stop the test here, since last() must not be called on an empty list.
    ASSERT_FALSE(reset.isEmpty());
    // Several of these were changed above: speedFrom to 95, pathcheck_4 to false, geomode to 2 and
    // colormode to 2. Finding the shipped values shows that they were put back and not merely left
    // alone.
    for (const char* part : {"\"speedFrom\":10", "\"speedTo\":100", "\"tempFrom\":190", "\"tempTo\":280",
                             "\"pathcolor_0\":\"#FF4522\"", "\"pathcolor_9\":\"#8B008B\"", "\"pathcheck_4\":true",
                             "\"extrudercolor_0\":\"#FF4522\"", "\"extrudercolor_1\":\"#03A9F4\"",
                             "\"extrudercolor_2\":\"#EEE685\"", "\"extrudercolor_3\":\"#4F94CD\"", "\"geomode\":0",
                             "\"colormode\":0"})
        EXPECT_TRUE(reset.last().contains(part)) << part;
    // The legend itself must follow the reset and go back from the speed scheme to the line types.
    EXPECT_EQ(row(0, "text"), "Perimeters");
    EXPECT_TRUE(h.item("colormode0")->property("checked").toBool());
    h.ExpectNoWarnings();
}

TEST(TopBar, AccountOpensItsViewOtherButtonsDisabled)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    // The account button is as wide as the bar is high, which ties its size to the bar and not to
    // a fixed number.
    EXPECT_EQ(h.item("topAccount")->width(), h.Eval("topBar.height").toDouble());
    for (const char* name : {"topHelp", "topSkin", "topFeedback", "topSetting"})
        EXPECT_FALSE(h.item(name)->isEnabled()) << name;
    h.Click(h.item("topAccount"));
    EXPECT_TRUE(h.Eval("accountView.visible").toBool());
    h.Shot("toolbar_top_account.png");
    h.ExpectNoWarnings();
}
