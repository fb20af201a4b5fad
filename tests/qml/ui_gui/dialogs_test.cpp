// The configuration, parameter and preferences dialogs.
#include "QmlHarness.h"

#include <QQuickItem>

using namespace qmlharness;

namespace {

// Calls a QML function of an object with QVariant arguments.
QVariant Call(QObject* obj, const char* fn, const QVariantList& args = {})
{
    QVariant ret;
    // Slots past the given arguments stay default-built; their null names tell invokeMethod where
    // the list ends. Eight is the limit here, and further arguments are dropped.
    QGenericArgument a[8];
    // Functions declared in QML take and return QVariant, so the type named has to be QVariant
    // whatever the value holds. Q_ARG keeps only a pointer to the element, which is enough as args
    // outlives the call.
    for (int i = 0; i < args.size() && i < 8; ++i)
        a[i] = Q_ARG(QVariant, args[i]);
    // EXPECT and not ASSERT, because a fatal assertion can't return from a function with a result.
    // If no matching function is found, the name is reported and an invalid QVariant goes back to
    // the caller.
    EXPECT_TRUE(QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, ret), a[0], a[1], a[2], a[3], a[4], a[5],
                                          a[6], a[7]))
        << fn;
    return ret;
}

// Replaces the text of a field as a user would: the click focuses it, Ctrl+A selects what it
// holds, and the keys overwrite that. A missing field ends only this helper with a failure; the
// calling test goes on.
void TypeInto(QmlHarness& h, QQuickItem* field, const QString& text)
{
    ASSERT_TRUE(field);
    h.Click(field);
    QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
    TypeText(h.window, text);
}

}  // namespace

// Drives one dialog object through several openings. Its spin box holds whole numbers in
// hundredths, so 2200 stands for 22.00, while the values passed to setValue and the written
// results are in plain units.
TEST(NumberDialog, RangeStepsTypedCommaAndNextCommand)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    QObject* dlg = h.find("paramInputDlg");
    ASSERT_TRUE(dlg);
    QQuickItem* spin = h.item("paramInputSpin");
    ASSERT_TRUE(spin);

    // A real item with a large maximum is limited to the box's range; the
    // parameter model's open range fits.
    struct Range {
        double min, max;
        int from, to;
    } ranges[] = {{0, 30000000, 0, 2000000000}, {-10000000, 10000000, -1000000000, 1000000000}};
    // In hundredths the first maximum would be 3000000000, beyond a 32-bit int, so the box stops
    // at 2000000000. The second range gives plus and minus 1000000000, which fits unchanged.
    for (const Range& r : ranges) {
        // The fifth argument is the name that appears in the parameter write, and the seventh
        // chooses between the integer and the double call.
        Call(dlg, "setValue", {1.0, r.min, r.max, 0.1, "Layer Height", "Layer", false, QVariant()});
        EXPECT_EQ(spin->property("from").toInt(), r.from);
        EXPECT_EQ(spin->property("to").toInt(), r.to);
    }

    // The step follows the shown value: 20.00 already steps by 2, 19.95 by 1.
    Call(dlg, "setValue", {20.0, 0.0, 1000.0, 0.1, "Speed", "Speed", false, QVariant()});
    QMetaObject::invokeMethod(dlg, "open");
    ASSERT_TRUE(h.opened("paramInputDlg"));
    // From 2000 one press adds 200, giving 22.00.
    QTest::keyClick(h.window, Qt::Key_Up);
    EXPECT_EQ(spin->property("value").toInt(), 2200);
    // The dialog is still open here, so setValue also has to replace the value being shown. From
    // 1995 one press adds 100, giving 20.95.
    Call(dlg, "setValue", {19.95, 0.0, 1000.0, 0.1, "Speed", "Speed", false, QVariant()});
    QTest::keyClick(h.window, Qt::Key_Up);
    EXPECT_EQ(spin->property("value").toInt(), 2095);
    h.Shot("ui_number_dialog.png");

    // "1,5" typed and Return: 1.5, written with two decimals.
    h.ClearCalls();
    // Without selecting first, the typed characters would be added to the number already in the
    // box.
    QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
    TypeText(h.window, "1,5");
    QTest::keyClick(h.window, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }));
    // The filter drops other calls such as reads, and comparing the whole remainder shows that
    // exactly one write was made.
    EXPECT_EQ(Str(h.paramCalls().filter("setItem")), "setItemDoubleValue(Speed,1.50)");

    // Integers write through the integer call.
    h.ClearCalls();
    Call(dlg, "setValue", {3, 1, 10, 1, "Wall Count", "Walls", true, QVariant()});
    QMetaObject::invokeMethod(dlg, "open");
    ASSERT_TRUE(h.opened("paramInputDlg"));
    // One press takes 3 to 4, and the write carries 4 with no decimals.
    QTest::keyClick(h.window, Qt::Key_Up);
    h.Click(h.item("footer_Ok"));
    EXPECT_EQ(Str(h.paramCalls().filter("setItem")), "setItemIntValue(Wall Count,4)");

    // A next command of more than one character replaces the parameter
    // write; a one-letter one does not count; either is cleared on closing.
    struct Next {
        const char* cmd;
        const char* queued;
        const char* written;
    } nexts[] = {{"mx", "mx 2.5", ""}, {"x", "", "setItemDoubleValue(Ignored,2.50)"}};
    for (const Next& n : nexts) {
        // The previous pass may still be closing. Since closing clears the next command, setting a
        // new one before that has finished could lose it.
        ASSERT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }));
        h.ClearCalls();
        Call(dlg, "setValue", {2.5, 0.0, 100.0, 0.1, "Ignored", "Scale", false, QVariant()});
        // Given after setValue and before opening, so that it is in place when Ok is clicked.
        Call(dlg, "setNextCmd", {n.cmd});
        QMetaObject::invokeMethod(dlg, "open");
        ASSERT_TRUE(h.opened("paramInputDlg"));
        h.Click(h.item("footer_Ok"));
        // The queued form is the command, a blank and the value without padding, "mx 2.5", while
        // the parameter write for the same value reads 2.50. In each pass one of the two results
        // has to be empty.
        EXPECT_EQ(Str(h.rec.of("processQueuedCmd")), n.queued) << n.cmd;
        EXPECT_EQ(Str(h.paramCalls().filter("setItem")), n.written) << n.cmd;
        EXPECT_TRUE(WaitFor([&] { return dlg->property("nextCmd").toString().isEmpty(); }));
    }

    // A value typed above the maximum becomes the maximum.
    ASSERT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }));
    h.ClearCalls();
    Call(dlg, "setValue", {5.0, 0.0, 50.0, 0.1, "Fan", "Fan", false, QVariant()});
    QMetaObject::invokeMethod(dlg, "open");
    ASSERT_TRUE(h.opened("paramInputDlg"));
    QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
    TypeText(h.window, "99");
    // 99 would be 9900 in hundredths; the maximum of 50 makes it 5000. No Return is sent, so the
    // limit has to take effect from the typing alone.
    EXPECT_TRUE(WaitFor([&] { return spin->property("value").toInt() == 5000; }, 30000));
    h.ExpectNoWarnings();
}

TEST(ConfigManager, CopyDeleteAndChoose)
{
    QmlHarness h;
    // The answers are keyed by the name of the call they reply to and are set before Load, so that
    // even a read made while loading gets them. The two names become the endings of the row items
    // used below, as in configCopy_fine.
    h.SetParamAnswers(R"({"getGenConfigList":[
        {"name":"default","desc":"Factory","bCur":1,"ver":"1.0"},
        {"name":"fine","desc":"Fine layers","bCur":0,"ver":"1.2"}]})");
    ASSERT_TRUE(h.Load());
    // The manager is opened the way the core does it, by a UI command, and not by calling open on
    // the dialog.
    h.Emit("uiCmd", QString("config_manage"));
    ASSERT_TRUE(h.opened("configManageDlg"));
    EXPECT_TRUE(h.paramCalls().contains("getGenConfigList()"));
    h.Shot("ui_config_manager.png");

    // Cleared so that the config_update looked for below can only come from the copy.
    h.ClearCalls();
    h.Click(h.item("configCopy_fine"));
    ASSERT_TRUE(h.opened("configNameDlg"));
    TypeInto(h, h.item("configNameField"), "my fine");
    TypeInto(h, h.item("configCommentField"), "copied");
    h.Shot("ui_config_copy_name.png");
    QQuickItem* ok = nullptr;
    // The name dialog's Ok (the manager has its own "Ok" button without a
    // footer name).
    ok = h.item("footer_Ok");
    h.Click(ok);
    // The arguments are the source, the new name and the comment, in that order.
    EXPECT_TRUE(h.paramCalls().contains("copyConfig(fine,my fine,copied)")) << Str(h.paramCalls());
    EXPECT_TRUE(h.rec.lines().contains("uiCmd:config_update"));

    // The name dialog has to be gone before the next clicks, which are aimed at rows of the
    // manager beneath it.
    ASSERT_TRUE(WaitFor([&] { return !h.find("configNameDlg")->property("visible").toBool(); }));
    h.ClearCalls();
    h.Click(h.item("configDelete_fine"));
    h.Click(h.item("configName_default"));
    // The pattern keeps only the two writing calls, so repeated reads of the list don't disturb
    // the comparison, which also fixes their order: delete first, then choose.
    EXPECT_EQ(Str(h.paramCalls().filter(QRegExp("^(deleteConfig|setGeneralConfig)"))),
              "deleteConfig(fine) | setGeneralConfig(default)");
    // One update for the deletion and one for the choice; the copy's was cleared above.
    EXPECT_EQ(h.rec.lines().filter("uiCmd:config_update").size(), 2);
    h.Click(h.item("configOk"));
    EXPECT_TRUE(WaitFor([&] { return !h.find("configManageDlg")->property("visible").toBool(); }));
    h.ExpectNoWarnings();
}

TEST(Preferences, LanguageNotOfferedBecomesEnglishAndResetActsOnce)
{
    // Stored before the harness is built, so that the program starts with it. The id 2 has no
    // entry in the list, and the test expects both the shown text and the id to fall back, to
    // "English" and 0.
    QmlHarness::SetSetting("nLangId", 2);
    QmlHarness h;
    ASSERT_TRUE(h.Load());

    // Opened from the file menu.
    QQuickItem* bar = h.item("fileMenu");
    ASSERT_TRUE(bar);
    // The point lies inside the menu bar item and is mapped to scene coordinates, which is what a
    // click on the window needs.
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, bar->mapToScene(QPointF(40, 20)).toPoint());
    ASSERT_TRUE(h.opened("fileMenuMenu"));
    h.Click(h.item("filePreferences"));
    ASSERT_TRUE(h.opened("preferencesDlg"));
    EXPECT_EQ(h.item("prefLanguage")->property("currentText").toString(), "English");
    EXPECT_EQ(h.Eval("appConfig.nLangId").toInt(), 0);
    h.Shot("ui_preferences.png");

    // Reset: the second click finds the button disabled.
    h.ClearCalls();
    QQuickItem* reset = h.item("prefReset");
    // The centre is taken once and both clicks are sent there as raw mouse events, so the second
    // one reaches the same spot even though the button is disabled by then.
    const QPoint at = h.Centre(reset);
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, at);
    // Lets the first click be handled before the second is sent; otherwise the disabling would not
    // be what is tested.
    Spin(50);
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, at);
    Spin(50);
    EXPECT_FALSE(reset->isEnabled());
    // One configuration write and one update for two clicks. The config_default command is
    // expected to be absent at this point, since it follows only after a delay.
    EXPECT_EQ(h.paramCalls().filter("setGeneralConfig").size(), 1);
    EXPECT_EQ(h.rec.lines().filter("uiCmd:config_update").size(), 1);
    EXPECT_TRUE(h.rec.lines().filter("uiCmd:config_default").isEmpty());
    EXPECT_EQ(h.Eval("appConfig.speedFrom").toInt(), 10);
    EXPECT_EQ(h.Eval("appConfig.nGuidePage").toInt(), 1);
    // After four more seconds the button still has to be disabled; the wait below then gives it up
    // to thirty seconds to come back. By that time config_default has been sent, and only once.
    Spin(4000);
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return reset->isEnabled(); }, 30000));
    EXPECT_EQ(h.rec.lines().filter("uiCmd:config_default").size(), 1);

    // A language chosen and confirmed is stored with a warning.
    QQuickItem* lang = h.item("prefLanguage");
    h.Click(lang);
    // The reset left the list at its first entry or the fallback did, id 0, so one step down
    // selects id 1, which is stored when Ok is clicked.
    QTest::keyClick(h.window, Qt::Key_Down);
    QTest::keyClick(h.window, Qt::Key_Return);
    Spin(300);
    h.Click(h.item("footer_Ok"));
    EXPECT_EQ(h.Eval("appConfig.nLangId").toInt(), 1);
    EXPECT_TRUE(WaitFor([&] { return h.find("msgDialog")->property("visible").toBool(); }));
    h.ExpectNoWarnings();
}

// "Check Update" asks the web service when one is configured, and says that
// none is otherwise.
TEST(Preferences, CheckUpdateWithoutAWebHostSaysSo)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    // Emptied once and not in each pass: the pass without a host comes first and must leave it
    // empty, so the second pass can expect exactly one entry.
    h.Eval("webController.calls = []");
    for (bool host : {false, true}) {
        SCOPED_TRACE(host);
        h.Eval(QString("webController.serviceHost = %1").arg(host ? "true" : "false"));
        h.Eval("preferencesDlg.open()");
        ASSERT_TRUE(h.opened("preferencesDlg"));
        // Footer buttons are found by their label, so the blank is part of the name.
        h.Click(h.item("footer_Check Update"));
        if (host) {
            EXPECT_EQ(h.Eval("webController.calls.join('|')").toString(), "checkUpdate()");
            EXPECT_FALSE(h.find("msgDialog")->property("visible").toBool());
        } else {
            ASSERT_TRUE(h.opened("msgDialog"));
            EXPECT_EQ(h.item("msgText")->property("text").toString(), "No update server is configured");
            EXPECT_EQ(h.Eval("webController.calls.join('|')").toString(), "");
            h.Shot("ui_check_update_no_host.png");
            // The message is closed before the next pass, which checks that msgDialog is hidden
            // when a host is set.
            h.Click(h.item("msgOk"));
            ASSERT_TRUE(WaitFor([&] { return !h.find("msgDialog")->property("visible").toBool(); }, 30000));
        }
        h.Eval("preferencesDlg.close()");
        ASSERT_TRUE(WaitFor([&] { return !h.find("preferencesDlg")->property("visible").toBool(); }, 30000));
    }
    h.ExpectNoWarnings();
}

// The words after subcfg are the object id, the configuration id, the lowest and highest height
// and the two current heights in millimetres. The handles and the showplane commands count in
// hundredths, so 10 and 20 become 1000 and 2000.
TEST(RangeDialog, SubcfgOpensItWithGaugeAndPlanes)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.ClearCalls();
    h.Emit("uiCmd", QString("subcfg 1005 1 0 30 10 20"));
    ASSERT_TRUE(h.opened("paramRangeDlg"));
    QObject* dlg = h.find("paramRangeDlg");
    EXPECT_EQ(h.item("rangeTitle")->property("text").toString(), "Set config range - ID :1");
    // A span of 30 divided into fives gives six segments.
    EXPECT_DOUBLE_EQ(dlg->property("tickStep").toDouble(), 5);
    EXPECT_EQ(dlg->property("segments").toInt(), 6);
    // In showplane the first word switches the plane on or off, then come the object id, 0 for the
    // lower or 1 for the upper plane, and the height.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "showplane 1 1005 0 1000 | showplane 1 1005 1 2000");
    EXPECT_NEAR(h.item("rangeUpper")->property("value").toInt(), 2000, 0);
    EXPECT_NEAR(h.item("rangeLower")->property("value").toInt(), 1000, 0);
    h.Shot("ui_range_dialog.png");

    // Keys move the handles by half a millimetre and show the plane.
    h.ClearCalls();
    QQuickItem* slider = h.item("rangeSlider");
    // Key events go to the item with the focus, so the slider has to take it first.
    slider->forceActiveFocus();
    // Up raises the upper handle from 2000 to 2050, and Left lowers the lower one from 1000 to
    // 950. Each key sends only the plane it moved.
    QTest::keyClick(h.window, Qt::Key_Up);
    QTest::keyClick(h.window, Qt::Key_Left);
    EXPECT_EQ(Str(h.rec.of("processCmd")), "showplane 1 1005 1 2050 | showplane 1 1005 0 950");
    EXPECT_EQ(h.item("rangeUpper")->property("value").toInt(), 2050);

    h.ClearCalls();
    h.Click(h.item("footer_Ok"));
    EXPECT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }));
    // The range goes out in millimetres, 9.5 and 20.5, and then both planes are switched off at
    // the heights they last had.
    EXPECT_EQ(Str(h.rec.of("processCmd")),
              "subcfgrange 1005 1 9.5 20.5 | showplane 0 1005 0 950 | showplane 0 1005 1 2050");

    // Ranges above 50 mm use tens.
    h.Emit("uiCmd", QString("subcfg 1006 2 0.4 180.2 5 100"));
    ASSERT_TRUE(h.opened("paramRangeDlg"));
    // Nine steps of 20 reach only 180, short of 180.2, so a tenth segment is needed.
    EXPECT_DOUBLE_EQ(dlg->property("tickStep").toDouble(), 20);
    EXPECT_EQ(dlg->property("segments").toInt(), 10);
    h.ExpectNoWarnings();
}

// Whether item is shown whole inside the dialog's content area (between
// its title and its buttons), at a height that holds its text.
::testing::AssertionResult WholeInsideNow(QQuickItem* item, QQuickItem* dialog)
{
    // Checked first, so that a lookup that found nothing becomes a readable failure and not a
    // crash.
    if (!item || !dialog)
        return ::testing::AssertionFailure() << "missing item";
    // Both rectangles are mapped to the scene, since item and dialog have different parents and
    // their own coordinates can't be compared.
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF d = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
    // Half a pixel is allowed for rounding of the text height. The floor of 20 catches an item
    // that was squeezed flat and whose implicit height is small too.
    if (!item->isVisible() || item->height() < item->implicitHeight() - 0.5 || item->height() < 20 ||
        !d.contains(r))
        return ::testing::AssertionFailure()
               << item->objectName().toStdString() << " at " << r.x() << "," << r.y() << " " << r.width() << "x"
               << r.height() << " (implicit height " << item->implicitHeight() << ") in the content at " << d.x()
               << "," << d.y() << " " << d.width() << "x" << d.height();
    return ::testing::AssertionSuccess();
}

// The same once the dialog's layout has placed the item: until its next
// polish an item just shown has the size of its own content (a label the
// width of its text unwrapped).
::testing::AssertionResult WholeInside(QQuickItem* item, QQuickItem* dialog)
{
    // The outcome of the wait is dropped on purpose: the check is made once more afterwards, so a
    // timeout still reports the geometry that failed.
    WaitFor([&] { return bool(WholeInsideNow(item, dialog)); }, 3000);
    return WholeInsideNow(item, dialog);
}

TEST(CopySetDialog, WholeAtBothSizesNameTypedAtOnceAndShortNamesSaid)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    QObject* dlg = h.find("paramCopyItemDlg");
    ASSERT_TRUE(dlg);
    // The content item leaves out title and buttons, so it is the area in which fields have to lie
    // whole.
    QQuickItem* dlgItem = qvariant_cast<QQuickItem*>(dlg->property("contentItem"));
    ASSERT_TRUE(dlgItem);

    const QSize sizes[] = {{1024, 699}, {1280, 800}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        const QString tag = QString("%1x%2").arg(size.width()).arg(size.height());
        h.window->resize(size);
        // A resize may take effect later than the call, and geometry measured before then would
        // belong to the old size.
        ASSERT_TRUE(WaitFor([&] { return h.window->width() == size.width() && h.window->height() == size.height(); }));
        h.ClearCalls();

        // The keys typed at once after opening, no click first, go into the
        // shown field; a one-letter name is said in the dialog, which stays.
        Call(dlg, "setValue", {QStringList{"PLA", "PETG"}, 1, "Material"});
        QMetaObject::invokeMethod(dlg, "open");
        ASSERT_TRUE(h.opened("paramCopyItemDlg"));
        QQuickItem* field = h.item("copyNameField");
        ASSERT_TRUE(field);
        EXPECT_TRUE(WaitFor([&] { return field->hasActiveFocus(); }));
        EXPECT_TRUE(WholeInside(field, dlgItem));
        // No select-all before it, so the field has to be empty on opening. A name left from the
        // first size would turn this into "PETG fastX", which is long enough to be accepted.
        TypeText(h.window, "X");
        QTest::keyClick(h.window, Qt::Key_Return);
        QQuickItem* refusal = h.shown("copyNameRefusal");
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->property("text").toString(), "The name needs at least two characters.");
        EXPECT_TRUE(WholeInside(refusal, dlgItem));
        EXPECT_TRUE(WholeInside(field, dlgItem));
        EXPECT_TRUE(dlg->property("visible").toBool());
        EXPECT_EQ(dlg->property("step").toInt(), 0);
        h.Shot("ui_copy_set_short_" + tag + ".png");
        // Ok says it too.
        h.Click(h.item("footer_Ok"));
        EXPECT_TRUE(dlg->property("visible").toBool());
        EXPECT_TRUE(h.paramCalls().filter("copyItemSet").isEmpty());

        // The field keeps the keys: typing on clears the word; a longer
        // name goes to the second step, whose option box is shown whole.
        EXPECT_TRUE(field->hasActiveFocus());
        QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
        TypeText(h.window, "PETG fast");
        EXPECT_TRUE(WaitFor([&] { return !refusal->isVisible(); }));
        EXPECT_EQ(field->property("text").toString(), "PETG fast");
        h.Shot("ui_copy_set_name_" + tag + ".png");
        QTest::keyClick(h.window, Qt::Key_Return);
        // Waits for both, because the step alone could change before the dialog is fully open
        // again and ready for clicks.
        EXPECT_TRUE(WaitFor([&] { return dlg->property("opened").toBool() && dlg->property("step").toInt() == 1; }));
        EXPECT_EQ(dlg->property("title").toString(), "Copy From");
        QQuickItem* box = h.shown("copyOptionBox");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->property("currentText").toString(), "PETG");
        EXPECT_TRUE(WholeInside(box, dlgItem));
        h.Shot("ui_copy_set_from_" + tag + ".png");
        h.Click(h.item("footer_Ok"));
        // Source, new name and the kind passed to setValue, in that order.
        EXPECT_EQ(Str(h.paramCalls().filter("copyItemSet")), "copyItemSet(PETG,PETG fast,Material)");
        EXPECT_TRUE(h.rec.lines().contains("uiCmd:paramtree update"));
        EXPECT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }));
        // Back at the first step after closing; the next size starts from there.
        EXPECT_EQ(dlg->property("step").toInt(), 0);
    }

    // Escape in the first step leaves without a copy, and the next opening
    // starts with an empty field and nothing said.
    h.ClearCalls();
    Call(dlg, "setValue", {QStringList{"PLA"}, 0, "Material"});
    QMetaObject::invokeMethod(dlg, "open");
    ASSERT_TRUE(h.opened("paramCopyItemDlg"));
    TypeText(h.window, "Q");
    QTest::keyClick(h.window, Qt::Key_Return);
    ASSERT_TRUE(h.shown("copyNameRefusal"));
    QTest::keyClick(h.window, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }));
    // The refused "Q" was never confirmed, so this opening shows whether both the text and the
    // message are dropped when the dialog is left by Escape.
    Call(dlg, "setValue", {QStringList{"PLA"}, 0, "Material"});
    QMetaObject::invokeMethod(dlg, "open");
    ASSERT_TRUE(h.opened("paramCopyItemDlg"));
    EXPECT_EQ(h.item("copyNameField")->property("text").toString(), "");
    EXPECT_FALSE(h.item("copyNameRefusal")->isVisible());
    QTest::keyClick(h.window, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return !dlg->property("visible").toBool(); }));
    EXPECT_TRUE(h.paramCalls().filter("copyItemSet").isEmpty());
    h.ExpectNoWarnings();
}
