// The support editor panel and its filter dialog on the real window, driven
// with real clicks, hovers and keys under a recording stand-in of the
// support editor model.
#include "QmlHarness.h"
#include "UiTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QWheelEvent>

#include "CoreWindow.h"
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

// Three supports as the model lists them, in index order.
const char* const kThreeRows = R"([
    {"s_id": 0, "s_type": "Surface", "s_height": 20.0, "s_area": 412.5, "s_len": -1, "s_enable": true, "s_view": true},
    {"s_id": 4, "s_type": "Edge", "s_height": 10.004, "s_area": 0.5, "s_len": 6.0, "s_enable": false, "s_view": false},
    {"s_id": 7, "s_type": "Point", "s_height": 5.0, "s_area": 3.25, "s_len": -1, "s_enable": true, "s_view": true}
])";

void SetSupAnswer(QmlHarness& h, const QString& name, const QString& json)
{
    QVariantMap answers = h.supModifier->property("answers").toMap();
    const QJsonDocument doc = QJsonDocument::fromJson(("[" + json + "]").toUtf8());
    ASSERT_TRUE(doc.isArray()) << json.toStdString();
    answers[name] = doc.array().first().toVariant();
    h.supModifier->setProperty("answers", answers);
}

// The editor shown after a support design, listing the given rows.
void ShowEditor(QmlHarness& h, const QString& rows, int total)
{
    SetSupAnswer(h, "getCurSupList", rows);
    SetSupAnswer(h, "getTotalSupNumber", QString::number(total));
    h.Emit("uiCmd", QString("sup initialized"));
    h.Emit("updateCurSupList");
    Spin(100);
}

QQuickItem* InRow(QmlHarness& h, int row, const QString& name)
{
    QQuickItem* r = h.item(QString("supRow_%1").arg(row));
    return r ? corewindow::FindVisibleItem(r, name) : nullptr;
}

QString TextOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString("<none>");
}

QStringList Matching(const QStringList& calls, const QString& prefix)
{
    QStringList r;
    for (const QString& c : calls)
        if (c.startsWith(prefix))
            r << c;
    return r;
}

void Hover(QmlHarness& h, QQuickItem* item)
{
    ASSERT_TRUE(item);
    QTest::mouseMove(h.window, h.Centre(item));
    Spin(50);
}

// The number dialog's text replaced by typed keys, then Return.
void AnswerNumberDialog(QmlHarness& h, const QString& text)
{
    ASSERT_TRUE(h.opened("paramInputDlg"));
    QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
    TypeText(h.window, text);
    QTest::keyClick(h.window, Qt::Key_Return);
    WaitFor([&] { return !h.find("paramInputDlg")->property("visible").toBool(); }, 3000);
    Spin(50);
}

}  // namespace

TEST(SupportEditor, EmptyListShowsOnlyResetAndLeavesTheFilterShut)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    QQuickItem* editor = h.item("supEditor");
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(h.Eval("bShowPrompt").toBool());

    h.ClearCalls();
    ShowEditor(h, "[]", 0);
    ASSERT_TRUE(editor->isVisible());
    // Shown: the prompt log steps aside, the switches and settings come from
    // the model, and everything is selected.
    EXPECT_FALSE(h.Eval("bShowPrompt").toBool());
    const QStringList calls = h.supCalls();
    EXPECT_TRUE(calls.contains("getShowStatus()")) << Str(calls);
    EXPECT_TRUE(calls.contains("getSupMainParams()")) << Str(calls);
    EXPECT_TRUE(calls.contains("processCmd(filter initset)")) << Str(calls);
    EXPECT_EQ(h.Eval("supEditor.nCurSup").toInt(), 0);
    EXPECT_EQ(h.item("supListGroup")->property("title").toString(), "Select 0 / 0 Supports");

    QStringList enabled;
    for (const char* b : {"Enable", "Disable", "Show", "Hide", "Clear", "Reset", "Filter", "Edit"})
        if (h.item(QString("supFunc_") + b)->isEnabled())
            enabled << b;
    EXPECT_EQ(Str(enabled), "Reset");
    h.ClearCalls();
    h.Click(h.item("supFunc_Filter"));
    h.Click(h.item("supFunc_Reset"));
    EXPECT_EQ(Str(h.supCalls()), "processCmd(filter all)");
    // "sup filter" with nothing listed opens no dialog.
    h.Emit("uiCmd", QString("sup filter"));
    Spin(200);
    EXPECT_FALSE(h.find("supFilterDlg")->property("visible").toBool());
    EXPECT_TRUE(editor->isVisible());
    h.Shot("supeditor_empty.png");

    // A hover over the empty list selects nothing; wheel turns and clicks
    // on the panel stay off the 3D view.
    Hover(h, h.item("supListView"));
    EXPECT_TRUE(Matching(h.supCalls(), "selectSup").isEmpty()) << Str(h.supCalls());
    h.ClearCalls();
    const QPoint inPanel = editor->mapToScene(QPointF(5, editor->height() - 5)).toPoint();
    QWheelEvent wheel(inPanel, h.window->mapToGlobal(inPanel), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(h.window, &wheel);
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, inPanel);
    Spin(50);
    EXPECT_EQ(Str(h.rec.lines().filter(QRegExp("^(?!mouseMove:)"))), "");

    h.Emit("uiCmd", QString("close sup edit"));
    Spin(50);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(h.Eval("bShowPrompt").toBool());
    h.ExpectNoWarnings();
}

TEST(SupportEditor, RowsSortSwitchesAndActions)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    ShowEditor(h, kThreeRows, 9);
    EXPECT_EQ(h.item("supListGroup")->property("title").toString(), "Select 3 / 9 Supports");

    // Row cells: ID from 1, heights with two decimals, areas by size.
    EXPECT_EQ(TextOf(InRow(h, 0, "supCellId")), "1");
    EXPECT_EQ(TextOf(InRow(h, 1, "supCellId")), "5");
    EXPECT_EQ(TextOf(InRow(h, 1, "supCellHeight")), "10.00");
    EXPECT_EQ(TextOf(InRow(h, 0, "supCellArea")), "412.5");
    EXPECT_EQ(TextOf(InRow(h, 1, "supCellArea")), "0.500");
    EXPECT_EQ(TextOf(InRow(h, 2, "supCellArea")), "3.25");
    EXPECT_TRUE(InRow(h, 0, "supEnable")->property("checked").toBool());
    EXPECT_FALSE(InRow(h, 1, "supEnable")->property("checked").toBool());
    h.Shot("supeditor_list.png");

    // Hovering a row makes it current and highlights its support.
    h.ClearCalls();
    Hover(h, InRow(h, 2, "supCellId"));
    Hover(h, InRow(h, 1, "supCellHeight"));
    EXPECT_EQ(Str(Matching(h.supCalls(), "selectSup")), "selectSup(7) | selectSup(4)");
    EXPECT_EQ(h.Eval("supEditor.supListView.currentIndex").toInt(), 1);

    h.ClearCalls();
    h.Click(InRow(h, 0, "supRemove"));
    h.Click(h.item("supHeader_Height"));
    h.Click(h.item("supHeader_Height"));
    h.Click(h.item("supHeader_ID"));
    // The enable switch of a disabled support and the view button of a
    // hidden one; the switch then waits for the model's word.
    h.Click(InRow(h, 1, "supEnable"));
    EXPECT_FALSE(InRow(h, 1, "supEnable")->property("checked").toBool());
    h.Click(InRow(h, 1, "supView"));
    EXPECT_TRUE(h.Eval("supEditor.supListModel.get(1).s_view").toBool());
    h.Click(InRow(h, 2, "supView"));
    for (const char* b : {"Enable", "Disable", "Show", "Hide", "Clear", "Edit", "Filter"}) {
        ASSERT_TRUE(h.item(QString("supFunc_") + b)->isEnabled()) << b;
        h.Click(h.item(QString("supFunc_") + b));
    }
    // Show switches: "All" on, "Model" off.
    h.Click(h.item("supShow_4"));
    h.Click(h.item("supShow_0"));
    EXPECT_EQ(Str(Matching(h.supCalls(), "processCmd")),
              Str({"processCmd(remove 0)", "processCmd(sort 2)", "processCmd(sort 2)", "processCmd(sort 0)",
                   "processCmd(enable on 4)", "processCmd(show on 4)", "processCmd(show off 7)",
                   "processCmd(enable on sel)", "processCmd(enable off sel)", "processCmd(show on sel)",
                   "processCmd(show off sel)", "processCmd(remove sel)", "processCmd()", "processCmd(filter start)",
                   "processCmd(showflag 4 1)", "processCmd(showflag 0 0)"}));
    // None of that went to the command processor.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "");
    h.Shot("supeditor_sorted_header.png");

    h.ClearCalls();
    h.Click(h.item("supExit"));
    EXPECT_EQ(Str(h.rec.of("processCmd")), "exitsup");
    EXPECT_TRUE(Matching(h.supCalls(), "processCmd").isEmpty());
    h.ExpectNoWarnings();
}

TEST(SupportEditor, StaleRowsAreNeverSelected)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    ShowEditor(h, kThreeRows, 3);
    Hover(h, InRow(h, 2, "supCellId"));
    QTest::mouseMove(h.window, QPoint(5, 700));
    Spin(50);

    // The list shrinks under the current row, and a pick names a row past
    // the end: only rows of the new list are highlighted.
    h.ClearCalls();
    ShowEditor(h, R"([{"s_id": 4, "s_type": "Edge", "s_height": 1, "s_area": 1, "s_len": 2, "s_enable": true,
                      "s_view": true}])", 3);
    h.Emit("curSupIdxChanged", 5);
    Spin(50);
    for (const QString& c : Matching(h.supCalls(), "selectSup"))
        EXPECT_EQ(c, "selectSup(4)");

    // A pick of an existing row follows it.
    ShowEditor(h, kThreeRows, 3);
    h.ClearCalls();
    h.Emit("curSupIdxChanged", 2);
    Spin(50);
    EXPECT_EQ(Str(Matching(h.supCalls(), "selectSup")), "selectSup(7)");
    // Hidden, the panel highlights nothing.
    h.Emit("uiCmd", QString("close sup edit"));
    h.ClearCalls();
    h.Emit("curSupIdxChanged", 0);
    Spin(50);
    EXPECT_TRUE(Matching(h.supCalls(), "selectSup").isEmpty()) << Str(h.supCalls());
    h.ExpectNoWarnings();
}

TEST(SupportEditor, SettingsRegenerateOnlyOnAChangedValue)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    SetSupAnswer(h, "getSupMainParams", R"([{"val": 45}, {"val": 3}, {"val": 1.5}, {"val": -5}, {"val": 3},
                                            {"val": 5}])");
    ShowEditor(h, kThreeRows, 3);
    EXPECT_EQ(TextOf(h.item("supParam_Sup Angle")), "Sup Angle: 45");
    EXPECT_EQ(TextOf(h.item("supParam_Top Lift")), "Top Lift: 1.5");
    EXPECT_EQ(TextOf(h.item("supParam_Draft Angle")), "Draft Angle: -5");

    // The same value: nothing sent, no wait.
    h.ClearCalls();
    h.Click(h.item("supParam_Sup Angle"));
    ASSERT_TRUE(h.opened("paramInputDlg"));
    EXPECT_EQ(h.find("paramInputDlg")->property("title").toString(), "Sup Angle");
    EXPECT_EQ(h.Eval("paramInputDlg.spinBox.to").toInt(), 88);
    h.Shot("supeditor_setting_dialog.png");
    AnswerNumberDialog(h, "45");
    EXPECT_TRUE(Matching(h.supCalls(), "processCmd").isEmpty()) << Str(h.supCalls());
    EXPECT_FALSE(h.find("waitDlg")->property("visible").toBool());

    // Another value: the wait, then the regeneration with all six values.
    h.Click(h.item("supParam_Top Lift"));
    AnswerNumberDialog(h, "2.5");
    ASSERT_TRUE(h.opened("waitDlg"));
    QObject* wait = h.find("waitDlg");
    EXPECT_EQ(wait->property("maxWait").toInt(), 60000);
    EXPECT_TRUE(wait->property("bWaitIdle").toBool());
    EXPECT_FALSE(wait->property("bProgress").toBool());
    EXPECT_EQ(wait->property("msg").toString(), "Wait for the support design to be completed");
    EXPECT_EQ(wait->property("stopCmd").toString(), "");
    EXPECT_EQ(Str(Matching(h.supCalls(), "processCmd")), "processCmd(resetsup 45 3 2.5 -5 3 5)");
    EXPECT_EQ(TextOf(h.item("supParam_Top Lift")), "Top Lift: 2.5");
    h.Shot("supeditor_regenerating.png");
    // The refreshed list closes the wait.
    h.Emit("updateCurSupList");
    EXPECT_TRUE(WaitFor([&] { return !wait->property("visible").toBool(); }, 30000));
    h.ExpectNoWarnings();
}

TEST(SupportFilter, OpensInPlaceOfTheEditorAndSendsEachChoice)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    ShowEditor(h, kThreeRows, 3);
    SetSupAnswer(h, "getSupFilterRange", R"([{"fType": "area", "min": 0, "max": 413.5},
        {"fType": "x", "min": 1, "max": 2}, {"fType": "y", "min": -11, "max": 61},
        {"fType": "z", "min": -1, "max": 21}])");
    SetSupAnswer(h, "getCurSupNumber", "3");
    SetSupAnswer(h, "getFilterSupNumber", "3");
    h.ClearCalls();
    h.Click(h.item("supFunc_Filter"));
    EXPECT_EQ(Str(h.supCalls()), "processCmd(filter start)");
    h.Emit("uiCmd", QString("sup filter"));
    ASSERT_TRUE(h.opened("supFilterDlg"));
    QObject* dlg = h.find("supFilterDlg");
    EXPECT_FALSE(h.item("supEditor")->isVisible());
    // The ranges first: taking them resets the filter that the counts read.
    const QStringList calls = h.supCalls();
    const int range = calls.indexOf("getSupFilterRange()");
    const int cur = calls.indexOf("getCurSupNumber()");
    const int filtered = calls.indexOf("getFilterSupNumber()");
    EXPECT_TRUE(range >= 0 && range < cur && cur < filtered) << Str(calls);
    EXPECT_EQ(dlg->property("title").toString(), "Filter 3 / 3 Supports");
    EXPECT_EQ(TextOf(h.item("filterRange_area")), "0.0 ~ 413.5");
    EXPECT_EQ(TextOf(h.item("filterRange_y")), "-11.0 ~ 61.0");
    EXPECT_TRUE(h.item("filterType_all")->property("checked").toBool());
    h.Shot("supfilter_open.png");

    h.ClearCalls();
    // A press and release on a handle sends the range with one decimal.
    QQuickItem* x = h.item("filterSlider_x");
    ASSERT_TRUE(x);
    QQuickItem* lower = x->property("first").value<QObject*>()->property("handle").value<QQuickItem*>();
    ASSERT_TRUE(lower);
    h.Click(lower);
    // Arrow keys over a hovered slider: Right lifts the lower value, Down
    // lowers the upper one.
    QQuickItem* z = h.item("filterSlider_z");
    Hover(h, z);
    QTest::keyClick(h.window, Qt::Key_Right);
    QTest::keyClick(h.window, Qt::Key_Down);
    Spin(50);
    EXPECT_EQ(TextOf(h.item("filterRange_z")), "-0.5 ~ 20.5");
    // Dragging the upper area handle to the left end.
    QQuickItem* area = h.item("filterSlider_area");
    QQuickItem* upper = area->property("second").value<QObject*>()->property("handle").value<QQuickItem*>();
    ASSERT_TRUE(upper);
    const QPoint from = h.Centre(upper);
    QTest::mousePress(h.window, Qt::LeftButton, Qt::NoModifier, from);
    for (int dx = 20; dx <= 120; dx += 20)
        QTest::mouseMove(h.window, from - QPoint(dx, 0));
    QTest::mouseRelease(h.window, Qt::LeftButton, Qt::NoModifier, from - QPoint(120, 0));
    Spin(50);
    h.Click(h.item("filterType_edge"));
    h.Click(h.item("filterStatus_enabled"));
    const QStringList sent = Matching(h.supCalls(), "processCmd");
    ASSERT_EQ(sent.size(), 6) << Str(sent);
    EXPECT_EQ(sent[0], "processCmd(filter x 1.0 2.0)");
    EXPECT_EQ(sent[1], "processCmd(filter z -0.5 21.0)");
    EXPECT_EQ(sent[2], "processCmd(filter z -0.5 20.5)");
    EXPECT_TRUE(QRegExp(R"(processCmd\(filter area 0\.0 \d+\.[05]\))").exactMatch(sent[3])) << sent[3].toStdString();
    EXPECT_NE(sent[3], "processCmd(filter area 0.0 413.5)");
    EXPECT_EQ(sent[4], "processCmd(filter type edge)");
    EXPECT_EQ(sent[5], "processCmd(filter status enabled)");

    // The model's answer updates the counts in the title.
    SetSupAnswer(h, "getFilterSupNumber", "1");
    h.Emit("updateFilterSupList");
    Spin(50);
    EXPECT_EQ(dlg->property("title").toString(), "Filter 1 / 3 Supports");
    h.Shot("supfilter_edge.png");

    h.ClearCalls();
    h.Click(h.item("footer_Ok"));
    EXPECT_EQ(Str(Matching(h.supCalls(), "processCmd")), "processCmd(filter ok)");
    EXPECT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }, 30000));
    EXPECT_TRUE(h.item("supEditor")->isVisible());

    // Reopened: the choices start again from "All"; Cancel.
    h.Emit("uiCmd", QString("sup filter"));
    ASSERT_TRUE(h.opened("supFilterDlg"));
    EXPECT_TRUE(h.item("filterType_all")->property("checked").toBool());
    EXPECT_TRUE(h.item("filterStatus_all")->property("checked").toBool());
    h.ClearCalls();
    h.Click(h.item("footer_Cancel"));
    EXPECT_EQ(Str(Matching(h.supCalls(), "processCmd")), "processCmd(filter cancel)");
    EXPECT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }, 30000));
    EXPECT_TRUE(h.item("supEditor")->isVisible());
    h.ExpectNoWarnings();
}
