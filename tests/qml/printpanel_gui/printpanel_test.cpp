// The print panel, the printer chooser, the password dialog and the two
// guides, driven with real clicks and keys on the real window under
// recording fakes of the core.
#include "QmlHarness.h"
#include "UiTypes.h"

#include <QQmlEngine>
#include <QQuickItem>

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

// The first visible item below root with that object name.
QQuickItem* FindIn(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    for (QQuickItem* c : root->childItems()) {
        if (c->objectName() == name && c->isVisible())
            return c;
        if (QQuickItem* f = FindIn(c, name))
            return f;
    }
    return nullptr;
}

// A visible item of the window whose "text" is text and whose class name
// contains kind (an entry of an open combo-box list, for example: a
// MenuItem in the Material style).
QQuickItem* FindText(QQuickItem* root, const QString& kind, const QString& text)
{
    if (!root)
        return nullptr;
    for (QQuickItem* c : root->childItems()) {
        if (c->isVisible() && QString(c->metaObject()->className()).contains(kind) &&
            c->property("text").toString() == text)
            return c;
        if (QQuickItem* f = FindText(c, kind, text))
            return f;
    }
    return nullptr;
}

// Replaces the focused field's text with typed keys.
void Retype(QmlHarness& h, const QString& text)
{
    QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(h.window, Qt::Key_Backspace);
    else
        TypeText(h.window, text);
    Spin(30);
}

// Picks an entry of a combo box by clicking the box and then the entry.
void Choose(QmlHarness& h, const QString& comboName, const QString& entry)
{
    QQuickItem* box = h.item(comboName);
    ASSERT_TRUE(box) << comboName.toStdString();
    h.Click(box);
    // The list moves while it opens: click once it stands.
    QObject* popup = box->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(WaitFor([&] { return popup->property("opened").toBool(); }, 30000));
    QQuickItem* e = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (e = FindText(h.window->contentItem(), "MenuItem", entry)) != nullptr; }, 30000))
        << entry.toStdString();
    h.Click(e);
    WaitFor([&] { return !popup->property("visible").toBool(); }, 5000);
}

QStringList Cmds(QmlHarness& h)
{
    return h.rec.of("processCmd");
}

const char* const kRows =
    R"([{"entityID":1001,"name":"shown","fullPath":"/m/shown.stl","nModelType":1,"nHiden":0,"nSelected":1},)"
    R"({"entityID":1002,"name":"hidden","fullPath":"/m/hidden.stl","nModelType":1,"nHiden":1,"nSelected":0},)"
    R"({"entityID":1003,"name":"hidden selected","fullPath":"/m/hs.stl","nModelType":1,"nHiden":1,"nSelected":1},)"
    R"({"entityID":1004,"name":"task","fullPath":"/m/task.tsk","nModelType":2,"nHiden":0,"nSelected":0}])";

// Opens the print panel through the tool bar's print item with the Print
// button enabled, as the header does for a real printer.
QQuickItem* OpenPanel(QmlHarness& h)
{
    h.modelTree->setProperty("selectedType", 2);
    Spin(30);
    QQuickItem* confirm = h.item("printConfirm");
    EXPECT_TRUE(confirm);
    if (!confirm)
        return nullptr;
    confirm->setProperty("enabled", true);
    h.Click(h.item("toolPrint"));
    return h.shown("printEditor");
}

QQuickItem* RowBox(QmlHarness& h, int id)
{
    return FindIn(h.item(QString("printRow_%1").arg(id)), "printRowCheck");
}

}  // namespace

TEST(PrintPanel, RowsChecksAndTheLogWhileShown)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    h.SetModelTreeAnswers(QString(R"({"getModelList":%1})").arg(kRows));
    ASSERT_TRUE(h.Load());
    EXPECT_TRUE(h.item("promptLog")->isVisible());

    QQuickItem* panel = OpenPanel(h);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(h.item("promptLog")->isVisible());
    EXPECT_EQ(h.Eval("printViewModelList.count").toInt(), 4);
    // Advanced interface: every kind of entity is listed.
    EXPECT_TRUE(h.treeCalls().contains("getModelList(3)")) << Str(h.treeCalls());

    QStringList types;
    for (int id : {1001, 1002, 1003, 1004}) {
        QQuickItem* row = h.item(QString("printRow_%1").arg(id));
        ASSERT_TRUE(row) << id;
        types << FindIn(row, "printRowType")->property("text").toString();
    }
    EXPECT_EQ(Str(types), "STL | STL | STL | TSK");
    // Only the shown, selected model of the shown view is checked.
    EXPECT_TRUE(RowBox(h, 1001)->property("checked").toBool());
    for (int id : {1002, 1003, 1004})
        EXPECT_FALSE(RowBox(h, id)->property("checked").toBool()) << id;
    EXPECT_EQ(panel->property("nChecked").toInt(), 1);
    EXPECT_FALSE(h.item("printAll")->property("checked").toBool());
    h.Shot("printpanel_rows.png");

    struct Case {
        int id;
        QStringList sent;
    };
    const Case cases[] = {
        {1002, {"setflag 2 1002 t", "sel add 1002"}},
        {1003, {"setflag 2 1003 t"}},
        // A print result while the 3D view shows: the layer view first.
        {1004, {"view 2d t", "sel add 1004"}},
        // Unchecking still selects (toggles) the row.
        {1001, {"sel add 1001"}},
    };
    for (const Case& c : cases) {
        h.ClearCalls();
        h.Click(RowBox(h, c.id));
        EXPECT_EQ(Str(Cmds(h)), Str(c.sent)) << c.id;
    }

    // "All" in the advanced interface acts on every entity.
    h.ClearCalls();
    h.Click(h.item("printAll"));
    EXPECT_EQ(Str(Cmds(h)), Str({"setflag 0 entity 1", "setflag 2 1002 t", "setflag 2 1003 t", "view 2d t"}));
    h.ClearCalls();
    h.Click(h.item("printAll"));
    EXPECT_EQ(Str(Cmds(h)), "setflag 0 entity 0");

    // Every row selected and shown in the list: the main window's refresh
    // lets "All" follow.
    h.SetModelTreeAnswers("{}");
    h.modelTree->setProperty(
        "answers", QVariantMap{{"getModelList", QVariantList{QVariantMap{{"entityID", 1001}, {"name", "shown"},
                                                                          {"fullPath", "/m/shown.stl"},
                                                                          {"nModelType", 1}, {"nHiden", 0},
                                                                          {"nSelected", 1}}}}});
    h.Emit("uiCmd", QString("modeltree update"));
    Spin(50);
    EXPECT_TRUE(h.item("printAll")->property("checked").toBool());

    h.Click(h.item("printCancel"));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(h.item("promptLog")->isVisible());
    EXPECT_TRUE(Cmds(h).filter("serv_print").isEmpty());
    h.ExpectNoWarnings();
}

TEST(PrintPanel, PrintSendsTheCopiesAfterClosing)
{
    QmlHarness h;
    h.SetModelTreeAnswers(QString(R"({"getModelList":%1})").arg(kRows));
    ASSERT_TRUE(h.Load());
    QQuickItem* panel = OpenPanel(h);
    ASSERT_TRUE(panel);
    // Simple interface with the 3D view shown: models only.
    EXPECT_TRUE(h.treeCalls().contains("getModelList(1)")) << Str(h.treeCalls());

    QQuickItem* copies = h.item("printCopies");
    ASSERT_TRUE(copies);
    EXPECT_EQ(copies->property("text").toString(), "1");
    h.Click(copies);
    // "0" first and a third digit are refused.
    struct Case {
        QString typed, kept;
    };
    const Case cases[] = {{"0", "1"}, {"07", "7"}, {"123", "12"}, {"99", "99"}, {"12", "12"}};
    for (const Case& c : cases) {
        Retype(h, c.typed);
        EXPECT_EQ(copies->property("text").toString(), c.kept) << c.typed.toStdString();
    }
    h.Shot("printpanel_copies.png");

    h.ClearCalls();
    h.Click(h.item("printConfirm"));
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !Cmds(h).filter("serv_print").isEmpty(); }, 30000));
    EXPECT_EQ(Str(Cmds(h).filter("serv_print")), "serv_print 12");

    // An emptied field sends the word alone.
    ASSERT_TRUE(OpenPanel(h));
    h.Click(copies);
    Retype(h, "");
    EXPECT_EQ(copies->property("text").toString(), "");
    h.ClearCalls();
    h.Click(h.item("printConfirm"));
    ASSERT_TRUE(WaitFor([&] { return !Cmds(h).filter("serv_print").isEmpty(); }, 30000));
    EXPECT_EQ(Str(Cmds(h).filter("serv_print")), "serv_print ");
    h.ExpectNoWarnings();
}

namespace {

const char* const kPrinters =
    R"([{"name":"Net A","sn":"SNA","bLink":0,"typeConnect":2,"accessCtrl":0,"typeID":1},)"
    R"({"name":"Locked","sn":"SNB","bLink":0,"typeConnect":2,"accessCtrl":1,"typeID":1},)"
    R"({"name":"Linked","sn":"SNC","bLink":1,"typeConnect":1,"accessCtrl":0,"typeID":1},)"
    R"({"name":"Serial","sn":"SND","bLink":0,"typeConnect":3,"accessCtrl":0,"typeID":1}])";

// Opens the chooser through the tool bar's print item (Print disabled).
bool OpenChooser(QmlHarness& h)
{
    h.modelTree->setProperty("selectedType", 2);
    Spin(30);
    h.Click(h.item("toolPrint"));
    return h.opened("selectPrinterDlg");
}

}  // namespace

TEST(PrinterChooser, ConnectsByKindAndAsksForThePassword)
{
    QmlHarness h;
    h.SetModelTreeAnswers(QString(R"({"getModelList":%1})").arg(kRows));
    h.SetParamAnswers(QString(R"({"getPrinterList":%1})").arg(kPrinters));
    ASSERT_TRUE(h.Load());
    h.Emit("uiCmd", QString("serv_getprinter 0"));
    Spin(50);
    ASSERT_EQ(h.Eval("printerList.count").toInt(), 4);

    // Opening with nothing chosen picks and connects the first printer.
    h.ClearCalls();
    ASSERT_TRUE(OpenChooser(h));
    EXPECT_EQ(Str(Cmds(h)), "serv_contnetdev SNA  ");
    h.Shot("chooser_open.png");

    struct Case {
        QString entry, sent;
    };
    const Case cases[] = {{"Linked", "serv_setcurdev SNC updata"},
                          {"Serial", "serv_contserialdev SND  "},
                          {"Net A", "serv_contnetdev SNA  "}};
    for (const Case& c : cases) {
        h.ClearCalls();
        Choose(h, "printerChooser", c.entry);
        EXPECT_EQ(Str(Cmds(h)), c.sent.toStdString()) << c.entry.toStdString();
    }

    // A printer with access control asks for the password first.
    h.ClearCalls();
    Choose(h, "printerChooser", "Locked");
    EXPECT_TRUE(Cmds(h).isEmpty()) << Str(Cmds(h));
    ASSERT_TRUE(h.opened("printerPwdDlg"));
    EXPECT_EQ(h.item("pwdPrinterName")->property("text").toString(), "Locked");
    QQuickItem* field = h.item("pwdField");
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(field->property("echoMode").toInt(), 2);  // TextInput.Password
    TypeText(h.window, "pw");
    h.Shot("chooser_password.png");
    h.Click(h.item("footer_Ok"));
    EXPECT_EQ(Str(Cmds(h)), "serv_contnetdev SNB pw");
    EXPECT_TRUE(h.paramCalls().contains("setCurPrinter()")) << Str(h.paramCalls());
    ASSERT_TRUE(WaitFor([&] { return !h.find("printerPwdDlg")->property("visible").toBool(); }, 30000));
    EXPECT_EQ(field->property("text").toString(), "");

    // Reopened, the field is empty; Cancel sends nothing and the password
    // typed is gone again.
    h.ClearCalls();
    Choose(h, "printerChooser", "Locked");
    ASSERT_TRUE(h.opened("printerPwdDlg"));
    EXPECT_EQ(field->property("text").toString(), "");
    TypeText(h.window, "typo");
    h.Click(h.item("footer_Cancel"));
    ASSERT_TRUE(WaitFor([&] { return !h.find("printerPwdDlg")->property("visible").toBool(); }, 30000));
    EXPECT_TRUE(Cmds(h).isEmpty()) << Str(Cmds(h));
    EXPECT_EQ(field->property("text").toString(), "");

    // Nothing with the passwords went to the debug channel.
    for (const QString& call : h.paramCalls())
        EXPECT_FALSE(call.contains("pw") || call.contains("typo")) << call.toStdString();

    // Confirm with a printer chosen that is not current connects again and
    // shows the print panel.
    h.ClearCalls();
    Choose(h, "printerChooser", "Net A");
    h.ClearCalls();
    h.Click(h.item("footer_Confirm"));
    EXPECT_EQ(Str(Cmds(h)), "serv_contnetdev SNA  ");
    EXPECT_TRUE(h.shown("printEditor"));
    h.ExpectNoWarnings();
}

TEST(PrinterChooser, EmptyListConfirmAndRefreshUntilClosed)
{
    // The printer program is set but does not answer.
    QmlHarness::SetSetting("tovePath", "file:///opt/tove/Tove");
    QmlHarness h;
    h.SetModelTreeAnswers(QString(R"({"getModelList":%1})").arg(kRows));
    ASSERT_TRUE(h.Load());
    h.ClearCalls();
    ASSERT_TRUE(OpenChooser(h));
    EXPECT_TRUE(Cmds(h).isEmpty()) << Str(Cmds(h));

    h.Click(h.item("footer_Confirm"));
    ASSERT_TRUE(h.opened("msgDialog"));
    EXPECT_EQ(h.item("msgText")->property("text").toString(), "Please select the printer first");
    EXPECT_TRUE(h.Eval("promptList.join('|')").toString().contains("<b>\u24d8  Please select the printer first</b>"));
    h.Shot("chooser_no_printer.png");
    h.Click(h.item("msgOk"));
    ASSERT_TRUE(WaitFor([&] { return !h.find("msgDialog")->property("visible").toBool(); }, 30000));
    EXPECT_TRUE(h.find("selectPrinterDlg")->property("visible").toBool());
    EXPECT_FALSE(h.item("printEditor")->isVisible());

    // The printer program is not running: Refresh starts it and waits 8 s,
    // and asks again while the chooser stays open.
    h.ClearCalls();
    h.Click(h.item("footer_Refresh"));
    EXPECT_EQ(Str(Cmds(h)), "print");
    ASSERT_TRUE(h.opened("waitDlg"));
    EXPECT_EQ(h.find("waitDlg")->property("maxWait").toInt(), 8000);
    EXPECT_EQ(h.find("waitDlg")->property("msg").toString(), "Tove is being opened");
    EXPECT_TRUE(h.find("waitDlg")->property("bWaitIdle").toBool());
    EXPECT_FALSE(h.find("waitDlg")->property("bProgress").toBool());
    EXPECT_EQ(h.find("waitDlg")->property("stopCmd").toString(), "");
    h.Shot("chooser_refresh_wait.png");
    ASSERT_TRUE(WaitFor([&] { return Cmds(h).size() >= 2; }, 20000)) << Str(Cmds(h));
    EXPECT_EQ(Str(Cmds(h)), "print | print");

    // The core ends the wait; Close stops the repeat for good.
    h.Emit("waitOperate", -1, false, false, QString(), QString());
    ASSERT_TRUE(WaitFor([&] { return !h.find("waitDlg")->property("visible").toBool(); }, 30000));
    h.Click(h.item("footer_Close"));
    ASSERT_TRUE(WaitFor([&] { return !h.find("selectPrinterDlg")->property("visible").toBool(); }, 30000));
    h.ClearCalls();
    Spin(9000);
    EXPECT_TRUE(Cmds(h).filter("print").isEmpty()) << Str(Cmds(h));
    h.ExpectNoWarnings();
}

// With no printer program set, "print" asks for it in a file dialog: once
// per Refresh, not again every 8 s after that dialog was cancelled.
TEST(PrinterChooser, RefreshWithNoProgramSetAsksOnce)
{
    QmlHarness h;
    h.SetModelTreeAnswers(QString(R"({"getModelList":%1})").arg(kRows));
    ASSERT_TRUE(h.Load());
    ASSERT_EQ(h.Eval("appConfig.tovePath").toString(), "");
    ASSERT_TRUE(OpenChooser(h));
    h.ClearCalls();
    h.Click(h.item("footer_Refresh"));
    EXPECT_EQ(Str(Cmds(h)), "print");
    // The core would answer with the program's file dialog; it is cancelled.
    h.Emit("waitOperate", -1, false, false, QString(), QString());
    ASSERT_TRUE(WaitFor([&] { return !h.find("waitDlg")->property("visible").toBool(); }, 30000));
    Spin(9500);
    EXPECT_TRUE(h.find("selectPrinterDlg")->property("visible").toBool());
    EXPECT_EQ(Str(Cmds(h)), "print");
    h.Shot("chooser_no_program.png");

    // Refresh asks again, once.
    h.ClearCalls();
    h.Click(h.item("footer_Refresh"));
    EXPECT_EQ(Str(Cmds(h)), "print");
    h.Emit("waitOperate", -1, false, false, QString(), QString());
    Spin(9000);
    EXPECT_EQ(Str(Cmds(h)), "print");
    h.ExpectNoWarnings();
}

namespace {

// Header rows as the parameter model gives them: the printer model first.
QString HeaderRows(const QString& model, int nValue = 0)
{
    return QString(R"([{"key":"Model Name","tip":"Printer","nValue":%2,"prefix":"",)"
                   R"("stringList":[{"txt":"OrvOne","ntype":1},{"txt":"%1","ntype":1}]},)"
                   R"({"key":"E1 Dia","tip":"Nozzle","nValue":1,"prefix":"",)"
                   R"("stringList":[{"txt":"0.2mm","ntype":1},{"txt":"0.4mm","ntype":1}]},)"
                   R"({"key":"Quality","tip":"Quality","nValue":0,"prefix":"",)"
                   R"("stringList":[{"txt":"Fine","ntype":1},{"txt":"Normal","ntype":1}]}])")
        .arg(model)
        .arg(nValue);
}

}  // namespace

TEST(Guides, StepsDoubleNozzleAndTheEnd)
{
    // Which printer models offer the second nozzle.
    struct Model {
        QString name;
        bool dual;
    };
    const Model models[] = {{"OrvTern", true}, {"OrvRook", true}, {"OrvKite", true},
                            {"Pellan2", true}, {"OrvOne", false}, {"Pellan", false}};
    for (const Model& m : models) {
        QmlHarness::SetSetting("nGuidePage", 1);
        QmlHarness h;
        h.SetParamAnswers(QString(R"({"getAllHeaderParamList":%1})").arg(HeaderRows(m.name, 1)));
        ASSERT_TRUE(h.Load());
        ASSERT_TRUE(h.opened("guideDlg")) << m.name.toStdString();
        EXPECT_EQ(h.item("guideCombo")->property("currentText").toString(), m.name);
        QQuickItem* dual = h.item("guideDoubleNozzle");
        EXPECT_EQ(dual->isVisible(), m.dual) << m.name.toStdString();
        if (m.name == "OrvTern")
            h.Shot("guide_step0_dual.png");
        h.ExpectNoWarnings();
    }

    QmlHarness::SetSetting("nGuidePage", 1);
    QmlHarness h;
    h.SetParamAnswers(QString(R"({"getAllHeaderParamList":%1})").arg(HeaderRows("OrvTern", 1)));
    ASSERT_TRUE(h.Load());
    ASSERT_TRUE(h.opened("guideDlg"));
    EXPECT_EQ(h.item("guideTip")->property("text").toString(), "Printer:");

    // Undo at the first step does nothing.
    h.ClearCalls();
    h.Click(h.item("footer_Undo"));
    EXPECT_EQ(h.find("guideDlg")->property("nIndex").toInt(), 0);
    EXPECT_TRUE(h.paramCalls().isEmpty()) << Str(h.paramCalls());

    // Double nozzle checked, then on to step 1.
    h.Click(h.item("guideDoubleNozzle"));
    EXPECT_TRUE(h.find("guideDlg")->property("bChecked").toBool());
    h.ClearCalls();
    h.Click(h.item("footer_Next"));
    EXPECT_EQ(h.find("guideDlg")->property("nIndex").toInt(), 1);
    EXPECT_EQ(Str(h.paramCalls()), "setItemIntValue(Extruder 2,1)");
    EXPECT_FALSE(h.item("guideDoubleNozzle")->isVisible());
    EXPECT_EQ(h.item("guideTip")->property("text").toString(), "Nozzle:");
    EXPECT_EQ(h.item("guideCombo")->property("currentText").toString(), "0.4mm");
    h.Shot("guide_step1.png");

    // A choice sets the step's setting.
    h.ClearCalls();
    Choose(h, "guideCombo", "0.2mm");
    EXPECT_EQ(Str(h.paramCalls()), "setGeneralItemIntValue(E1 Dia,0)");

    // Back to step 0 and the box unchecked: step 1 turns the nozzle off.
    h.Click(h.item("footer_Undo"));
    EXPECT_EQ(h.find("guideDlg")->property("nIndex").toInt(), 0);
    EXPECT_TRUE(h.item("guideDoubleNozzle")->property("checked").toBool());
    h.Click(h.item("guideDoubleNozzle"));
    h.ClearCalls();
    h.Click(h.item("footer_Next"));
    EXPECT_EQ(Str(h.paramCalls()), "setItemIntValue(Extruder 2,0)");

    // Next at the last step closes the guide for good.
    h.Click(h.item("footer_Next"));
    EXPECT_EQ(h.find("guideDlg")->property("nIndex").toInt(), 2);
    EXPECT_EQ(QmlHarness::Setting("nGuidePage").toInt(), 1);
    h.Click(h.item("footer_Next"));
    ASSERT_TRUE(WaitFor([&] { return !h.find("guideDlg")->property("visible").toBool(); }, 30000));
    EXPECT_EQ(h.Eval("appConfig.nGuidePage").toInt(), 0);
    // The settings store writes a moment later.
    EXPECT_TRUE(WaitFor([] { return QmlHarness::Setting("nGuidePage").toInt() == 0; }, 30000));
    h.ExpectNoWarnings();
}

TEST(Guides, PrintGuideButtons)
{
    QmlHarness h;
    h.SetParamAnswers(R"({"isMultiNozzle":true,"getSelectedID":1001})");
    ASSERT_TRUE(h.Load());

    // A model file added in the simple interface on a two-nozzle printer.
    h.Emit("add2RecentFiles", QString("/m/part.stl"));
    ASSERT_TRUE(h.opened("printGuideDlg"));
    h.Shot("printguide.png");
    h.ClearCalls();
    h.Click(h.item("guideAddSubModel"));
    EXPECT_EQ(Str(Cmds(h)),
              R"(addsubmodel {"version":100,"parent":1001,"subType":10,"subTypeName":"Extruder 2"})");
    ASSERT_TRUE(WaitFor([&] { return !h.find("printGuideDlg")->property("visible").toBool(); }, 30000));

    h.Emit("add2RecentFiles", QString("/m/other.OBJ"));
    ASSERT_TRUE(h.opened("printGuideDlg"));
    h.ClearCalls();
    h.Click(h.item("guideAddImage"));
    EXPECT_EQ(Str(Cmds(h)), "imgture");
    ASSERT_TRUE(WaitFor([&] { return !h.find("printGuideDlg")->property("visible").toBool(); }, 30000));

    // Other files offer nothing.
    h.Emit("add2RecentFiles", QString("/m/job.tsk"));
    Spin(300);
    EXPECT_FALSE(h.find("printGuideDlg")->property("visible").toBool());
    h.ExpectNoWarnings();
}

TEST(PrintDialogs, LoadWithoutWarningsOnEmptyLists)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.Emit("uiCmd", QString("serv_searchprinter 0"));
    h.Emit("uiCmd", QString("modeltree update"));
    Spin(50);
    for (const char* name : {"selectPrinterDlg", "printerPwdDlg", "printGuideDlg", "guideDlg"}) {
        QObject* dlg = h.find(name);
        ASSERT_TRUE(dlg) << name;
        QMetaObject::invokeMethod(dlg, "open");
        ASSERT_TRUE(h.opened(name)) << name;
        h.Shot(QString("empty_%1.png").arg(name));
        QMetaObject::invokeMethod(dlg, "close");
        ASSERT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }, 30000)) << name;
    }
    // The guide on no header rows ends at its first step.
    QMetaObject::invokeMethod(h.find("guideDlg"), "open");
    ASSERT_TRUE(h.opened("guideDlg"));
    h.Click(h.item("footer_Next"));
    ASSERT_TRUE(WaitFor([&] { return !h.find("guideDlg")->property("visible").toBool(); }, 30000));
    // The password dialog opened without a printer sends nothing.
    h.ClearCalls();
    QMetaObject::invokeMethod(h.find("printerPwdDlg"), "open");
    ASSERT_TRUE(h.opened("printerPwdDlg"));
    h.Click(h.item("footer_Ok"));
    EXPECT_TRUE(Cmds(h).isEmpty()) << Str(Cmds(h));
    h.ExpectNoWarnings();
}
