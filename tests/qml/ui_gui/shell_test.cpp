// The main window's reactions to the core: recent files through the file
// menu, prompts, UI commands, the wait dialog and the layer slider.
#include "QmlHarness.h"

#include <QQuickItem>

using namespace qmlharness;

namespace {

QString RecentPath(int i)
{
    // The number is padded to two digits, so 3 gives "/tmp/models/part_03.stl".
    return QString("/tmp/models/part_%1.stl").arg(i, 2, 10, QChar('0'));
}

// Opens the file menu by a click on its title and gives its menu.
QQuickItem* OpenFileMenu(QmlHarness& h)
{
    QQuickItem* bar = h.item("fileMenu");
    // EXPECT, as the function returns a pointer and a fatal assertion needs a void one. Callers
    // wrap the result in ASSERT_TRUE, so null ends their test.
    EXPECT_TRUE(bar);
    if (!bar)
        return nullptr;
    // After Escape the bar still counts its menu as open and takes the
    // next click as the one that closes it: click until the menu shows.
    QObject* menu = h.find("fileMenuMenu");
    // Gives a menu that is still closing up to a second to disappear; otherwise the loop would
    // take it for open and send no click.
    WaitFor([&] { return !menu->property("visible").toBool(); }, 1000);
    // At most three clicks, each with 700 ms to take effect. The visibility is read again before
    // each one, so a menu that has opened isn't closed by another click.
    for (int i = 0; i < 3 && menu && !menu->property("visible").toBool(); ++i) {
        QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, bar->mapToScene(QPointF(40, 20)).toPoint());
        WaitFor([&] { return menu->property("visible").toBool(); }, 700);
    }
    EXPECT_TRUE(h.opened("fileMenuMenu"));
    // The result is the menu's "fileOpen" entry once it is shown, which serves as the sign that
    // the entries can be used.
    return h.shown("fileOpen");
}

// Collects the labels of the visible recent entries in order; entries that are hidden or don't
// exist leave no gap.
QStringList RecentEntryTexts(QmlHarness& h)
{
    QStringList texts;
    // Probes twelve names although ten entries is the limit, so that an eleventh would be noticed.
    for (int i = 0; i < 12; ++i)
        if (QQuickItem* it = h.item(QString("fileRecent%1").arg(i)); it && it->isVisible())
            texts.append(it->property("text").toString());
    return texts;
}

}  // namespace

TEST(RecentFiles, TenNewestKeptMovedToFrontAndOpenedByAClick)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    // The default "Null" lists nothing.
    ASSERT_TRUE(OpenFileMenu(h));
    EXPECT_TRUE(RecentEntryTexts(h).isEmpty());
    QTest::keyClick(h.window, Qt::Key_Escape);

    // One more than the list keeps: part_01, the oldest, has to fall out.
    for (int i = 1; i <= 11; ++i)
        h.Emit("add2RecentFiles", RecentPath(i));
    QStringList expected;
    for (int i = 11; i >= 2; --i)
        expected.append(RecentPath(i));
    // The paths are kept in one string, newest first and joined by "*", here from part_11 down to
    // part_02.
    EXPECT_EQ(h.Eval("appConfig.recentFilePath").toString(), expected.join("*"));

    // Reopening the third moves it to the front without a duplicate.
    h.Emit("add2RecentFiles", RecentPath(9));
    // The expected order becomes 09, 11, 10, 08 and so on down to 02, still ten entries.
    expected.removeAll(RecentPath(9));
    expected.prepend(RecentPath(9));
    EXPECT_EQ(h.Eval("appConfig.recentFilePath").toString(), expected.join("*"));
    // The stored setting is waited for, as it may be written later than the value in memory
    // changes.
    EXPECT_TRUE(WaitFor([&] { return QmlHarness::Setting("recentFilePath").toString() == expected.join("*"); }));

    h.ClearCalls();
    ASSERT_TRUE(OpenFileMenu(h));
    const QStringList texts = RecentEntryTexts(h);
    ASSERT_EQ(texts.size(), 10) << Str(texts);
    // A label is the position counted from one and the file name without its directory.
    EXPECT_EQ(texts[0], "1: part_09.stl");
    EXPECT_EQ(texts[1], "2: part_11.stl");
    h.Shot("ui_file_menu_recent.png");

    // Item names count from zero, so this is the second entry, part_11. With automatic placing at
    // its default the open command is followed by a layout request.
    h.Click(h.item("fileRecent1"));
    EXPECT_EQ(Str(h.rec.lines()), Str({"processCmd:open entity " + RecentPath(11), "transmitCmd:layout"}));
    h.ExpectNoWarnings();
}

TEST(RecentFiles, ShortEntriesAreSkippedButCountedAndAutoPlaceOffSendsNoLayout)
{
    // Four entries, of which "Null" and "abc" are too short to be shown. Both settings are written
    // before the harness is built so that loading finds them.
    QmlHarness::SetSetting("recentFilePath", "Null*/data/long_name.orv3*abc*/data/b.stl");
    QmlHarness::SetSetting("bAutoPlace", 0);
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    ASSERT_TRUE(OpenFileMenu(h));
    // The labels keep the positions in the stored list, 2 and 4, although only two entries are
    // visible.
    EXPECT_EQ(Str(RecentEntryTexts(h)), Str({"2: long_name.orv3", "4: b.stl"}));
    h.ClearCalls();
    // Item names count the shown entries, unlike the labels: fileRecent1 is the second visible
    // one, labelled 4.
    h.Click(h.item("fileRecent1"));
    EXPECT_EQ(Str(h.rec.lines()), "processCmd:open entity /data/b.stl");

    // "Clear" empties the list.
    ASSERT_TRUE(OpenFileMenu(h));
    h.Click(h.item("fileClearRecent"));
    EXPECT_EQ(h.Eval("appConfig.recentFilePath").toString(), "");
    ASSERT_TRUE(OpenFileMenu(h));
    EXPECT_TRUE(RecentEntryTexts(h).isEmpty());
    h.ExpectNoWarnings();
}

TEST(FileMenu, EntriesSendTheirCommandsAndToggleSettings)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    struct Case {
        const char* entry;
        QStringList lines;
    } cases[] = {
        {"fileOpen", {"processCmd:open entity"}},
        {"fileSave", {"processCmd:save"}},
        {"fileOpenProject", {"processCmd:open project"}},
        {"fileSaveProject", {"processCmd:save project"}},
        {"fileCalibrate", {"processQueuedCmd:delall", "processQueuedCmd:loadcali", "transmitCmd:layout"}},
    };
    // Comparing all recorded lines checks their order and also that nothing else was sent. The
    // menu is opened anew in each pass because choosing an entry closes it.
    for (const Case& c : cases) {
        h.ClearCalls();
        ASSERT_TRUE(OpenFileMenu(h));
        h.Click(h.item(c.entry));
        EXPECT_EQ(Str(h.rec.lines()), Str(c.lines)) << c.entry;
    }

    ASSERT_TRUE(OpenFileMenu(h));
    h.Click(h.item("fileAutoPlace"));
    // The setting is on by default, so one click turns it to 0.
    EXPECT_EQ(h.Eval("appConfig.bAutoPlace").toInt(), 0);
    ASSERT_TRUE(OpenFileMenu(h));
    h.Click(h.item("fileUnitInch"));
    EXPECT_EQ(h.Eval("appConfig.unit").toString(), "inch");
    // Only the last call counts, since the unit may have been set earlier, while loading.
    EXPECT_EQ(h.paramCalls().filter("setUnit").last(), "setUnit(inch)");

    // The menu is off while an edit mode is active.
    h.paramControl->setProperty("editMode", 1);
    EXPECT_FALSE(h.item("fileMenu")->isEnabled());
    h.Shot("ui_file_menu.png");
    h.ExpectNoWarnings();
}

TEST(Prompts, LevelsClearAndLineLimits)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    // Reads the property at each call, because a list fetched once would be a copy that no longer
    // follows new prompts.
    auto prompts = [&] { return h.root()->property("promptList").toStringList(); };
    QQuickItem* log = h.item("promptLog");
    ASSERT_TRUE(log);

    // The word "clear" at level 0 isn't shown itself; it leaves a list with only the header line.
    h.Emit("receivePrompt", QString("clear"), 0);
    const QString header = "    Operate log:                                ";
    EXPECT_EQ(Str(prompts()), Str({header}));

    h.Emit("receivePrompt", QString("hidden"), 1);
    h.Emit("receivePrompt", QString("plain"), 0);
    h.Emit("receivePrompt", QString("careful"), 2);
    // Level 0 is shown as it is, level 1 is left out and level 2 is set in bold with a sign. Level
    // 3, below, looks like level 2 in the log and opens the message box too.
    EXPECT_EQ(Str(prompts()), Str({header, "plain", QString::fromUtf8(" <b>ⓘ  careful</b>")}));
    EXPECT_FALSE(h.find("msgDialog")->property("visible").toBool());

    h.Emit("receivePrompt", QString("Slicing failed"), 3);
    EXPECT_EQ(prompts().last(), QString::fromUtf8(" <b>ⓘ  Slicing failed</b>"));
    QQuickItem* msg = h.shown("msgText");
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->property("text").toString(), "Slicing failed");
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(h.opened("msgDialog"));
    h.Shot("ui_prompt_message.png");
    h.Click(h.item("msgOk"));
    EXPECT_TRUE(WaitFor([&] { return !h.find("msgDialog")->property("visible").toBool(); }));

    // Six lines by default, twelve after "moreprompt", six after "lessprompt".
    for (int i = 0; i < 20; ++i)
        h.Emit("receivePrompt", QString("line %1").arg(i), 0);
    EXPECT_EQ(prompts().size(), 6);
    EXPECT_EQ(prompts().last(), "line 19");
    h.Emit("uiCmd", QString("moreprompt"));
    for (int i = 20; i < 40; ++i)
        h.Emit("receivePrompt", QString("line %1").arg(i), 0);
    EXPECT_EQ(prompts().size(), 12);
    EXPECT_EQ(prompts().first(), "line 28");
    h.Emit("uiCmd", QString("lessprompt"));
    EXPECT_EQ(h.Eval("appConfig.maxPromptLine").toInt(), 6);
    // The size is checked only after another prompt has arrived, when the list is surely cut to
    // the lowered limit.
    h.Emit("receivePrompt", QString("line 40"), 0);
    EXPECT_EQ(prompts().size(), 6);
    h.Shot("ui_prompt_log.png");

    // Zero lines: empty and hidden.
    h.Emit("uiCmd", QString("hideprompt"));
    h.Emit("receivePrompt", QString("gone"), 0);
    EXPECT_TRUE(prompts().isEmpty());
    EXPECT_FALSE(log->isVisible());
    h.ExpectNoWarnings();
}

TEST(MessageBox, SizeFollowsTheText)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    QObject* box = h.find("msgDialog");
    ASSERT_TRUE(box);
    QQuickItem* text = h.item("msgText");
    ASSERT_TRUE(text);

    // Every run of ten letters becomes nine and a blank, so the text stays 500 characters long but
    // has places where it can wrap.
    h.Emit("receivePrompt", QString(500, QChar('w')).replace(QRegExp("w{10}"), "wwwwwwwww "), 3);
    ASSERT_TRUE(h.shown("msgText"));
    EXPECT_EQ(box->property("width").toInt(), 324);
    // Kept for comparison with the height of the short message further down, which has to be more
    // than 50 less.
    const double wrapped = h.Eval("msgDialog.height").toDouble();
    // Shown whole: the bound leaves an ordinary long message alone.
    EXPECT_FALSE(text->property("truncated").toBool());
    ASSERT_TRUE(h.opened("msgDialog"));
    h.Shot("ui_message_long.png");

    // A second message replaces the text of the open box.
    h.Emit("receivePrompt", QString("abc"), 3);
    EXPECT_EQ(text->property("text").toString(), "abc");
    // The width shrinks again with the new text, from 324 to 100, so the box doesn't keep the size
    // of an earlier message.
    EXPECT_EQ(box->property("width").toInt(), 100);
    const double shortHeight = h.Eval("msgDialog.height").toDouble();
    EXPECT_GT(wrapped, shortHeight + 50);
    // Natural height of the text plus 124.
    EXPECT_NEAR(shortHeight - 124, text->property("implicitHeight").toDouble(), 1.0);

    // Texts of 200 KB given to the box itself (a path, a reply, a list of
    // files): the box lays out their ends as the program bounds its own
    // prompts, the path cut in its middle and a long text scrolled inside a
    // box that fits the window, and the window goes on.
    const QString path = "/srv/" + QString("deep/").repeated(40000) + "gone.stl";
    // The repeated part alone makes 200000 characters. What is shown has to keep the words on both
    // sides of the path and the file name, with an ellipsis inside the path.
    h.Emit("receivePrompt", "Can't open file:" + path + " : The file does not exist.", 3);
    QString shown = text->property("text").toString();
    EXPECT_LE(shown.size(), 400);
    EXPECT_TRUE(shown.startsWith("Can't open file:/srv/deep/")) << shown.left(80).toStdString();
    EXPECT_TRUE(shown.endsWith("deep/gone.stl : The file does not exist.")) << shown.right(80).toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Not truncated by the text item: the shortening is done in the string it is given, so all of
    // that string is visible.
    EXPECT_FALSE(text->property("truncated").toBool());
    ASSERT_TRUE(h.opened("msgDialog"));
    h.Shot("ui_message_path.png");

    // Forty characters repeated 5000 times, again 200000. This text isn't one path, so the wider
    // bound of 4000 applies, with beginning and end both kept.
    const QString files = "Damaged files, started with defaults:" +
                          QString(" /home/ann/.config/Quillmar/journal.conf").repeated(5000) + " end.";
    h.Emit("receivePrompt", files, 3);
    shown = text->property("text").toString();
    EXPECT_LE(shown.size(), 4000);
    EXPECT_TRUE(shown.startsWith("Damaged files, started with defaults: /home/ann/")) << shown.left(80).toStdString();
    EXPECT_TRUE(shown.endsWith("journal.conf end.")) << shown.right(80).toStdString();
    EXPECT_FALSE(text->property("truncated").toBool());
    EXPECT_LT(h.Eval("msgDialog.height").toDouble(), h.window->height());
    QQuickItem* scroll = h.item("msgScroll");
    ASSERT_TRUE(scroll);
    // Content taller than its view is what makes the text scroll, while the box itself stays lower
    // than the window and doesn't start above its top edge.
    EXPECT_GT(scroll->property("contentHeight").toDouble(), scroll->height());
    EXPECT_GE(h.Eval("msgDialog.y").toDouble(), 0);
    ASSERT_TRUE(h.opened("msgDialog"));
    h.Shot("ui_message_huge.png");
    // A short text after the huge one shows that the box still takes new messages.
    h.Emit("receivePrompt", QString("abc"), 3);
    EXPECT_EQ(text->property("text").toString(), "abc");
    h.ExpectNoWarnings();
}

TEST(UiCommands, QuestionsSettingsAndUnknownWords)
{
    // Stored before loading so that "tove reset" below has a path to remove.
    QmlHarness::SetSetting("tovePath", "file:///opt/tove");
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.ClearCalls();

    // The question of "confirm followMaster": Ok and Cancel.
    h.Emit("uiCmd", QString("confirm followMaster"));
    ASSERT_TRUE(h.shown("footer_Ok"));
    EXPECT_EQ(h.item("inquireMsg")->property("text").toString(), "Transform sub model with main model?");
    h.Shot("ui_inquire.png");
    h.Click(h.item("footer_Ok"));
    h.Emit("uiCmd", QString("confirm followMaster"));
    ASSERT_TRUE(h.shown("footer_Cancel"));
    h.Click(h.item("footer_Cancel"));
    // Both answers send a command here; only its last word differs, 1 for Ok and 0 for Cancel.
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"setmaster -1 10 1", "setmaster -1 10 0"}));

    // The purge-tower question sends only on Ok.
    h.ClearCalls();
    // Cancel is tried first. A single command after both rounds then shows that it came from Ok,
    // with the id taken from the question's command.
    h.Emit("uiCmd", QString("delPurgeTower 1002"));
    ASSERT_TRUE(h.shown("footer_Cancel"));
    h.Click(h.item("footer_Cancel"));
    h.Emit("uiCmd", QString("delPurgeTower 1002"));
    ASSERT_TRUE(h.shown("footer_Ok"));
    h.Click(h.item("footer_Ok"));
    EXPECT_EQ(Str(h.rec.of("processCmd")), "deletePurgeTower 1002");

    h.ClearCalls();
    h.Emit("uiCmd", QString("setmachine"));
    // The word is translated and goes to the queue, not to the direct command call.
    EXPECT_EQ(Str(h.rec.of("processQueuedCmd")), "machine");
    h.Emit("uiCmd", QString("tove reset"));
    EXPECT_EQ(h.Eval("appConfig.tovePath").toString(), "");

    // Unknown words and near misses of the exact words do nothing.
    h.ClearCalls();
    // Extra words after an exact command, a command without its argument and a subcfg with too few
    // numbers.
    for (const char* text : {"", "nonsense", "setmachine now", "tove", "config_ok please", "subcfg 1 2"})
        h.Emit("uiCmd", QString(text));
    Spin(50);
    // The emitted commands are recorded too, so the negative lookahead removes lines starting with
    // "uiCmd:"; whatever remains would be a reaction.
    EXPECT_EQ(Str(h.rec.lines().filter(QRegExp("^(?!uiCmd:)"))), "");
    EXPECT_TRUE(h.paramCalls().isEmpty()) << Str(h.paramCalls());
    h.ExpectNoWarnings();
}

TEST(UiCommands, JsonCommandsAndBadJson)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.ClearCalls();
    // Two adjacent literals form one JSON object. Its lower-case keys arrive in dialog properties
    // of other spelling, such as parentid in parentID.
    h.Emit("uiJsonCmd", QString(R"({"cmd":"purgetower","parentid":1003,"towertype":1,"towersize":12.5,)"
                                R"("towerheight":40,"bfoot":1})"));
    QObject* dlg = h.find("purgeTowerDlg");
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(WaitFor([&] { return dlg->property("visible").toBool(); }));
    EXPECT_EQ(dlg->property("parentID").toInt(), 1003);
    EXPECT_EQ(dlg->property("towerType").toInt(), 1);
    EXPECT_DOUBLE_EQ(dlg->property("towerSize").toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(dlg->property("towerHeight").toDouble(), 40);
    EXPECT_EQ(dlg->property("bFoot").toInt(), 1);
    QMetaObject::invokeMethod(dlg, "close");

    h.Emit("uiJsonCmd", QString(R"({"cmd":"whatever"})"));
    // value(0) gives an empty string when nothing was recorded, so a missing call fails the
    // comparison and doesn't index past the end.
    EXPECT_EQ(h.paramCalls().filter("qml_Debug").value(0), "qml_Debug(Unknow json command)");

    // Broken or foreign JSON is ignored without a warning.
    h.ClearCalls();
    // An unclosed object, valid JSON that isn't an object, an empty or absent cmd and empty text.
    // Unlike the unknown command above, none of these may even produce a qml_Debug call.
    for (const char* text : {"{", "[1]", "null", "12", R"({"cmd":""})", R"({"nocmd":1})", ""})
        h.Emit("uiJsonCmd", QString(text));
    Spin(50);
    EXPECT_TRUE(h.paramCalls().isEmpty()) << Str(h.paramCalls());
    h.ExpectNoWarnings();
}

TEST(WaitDialog, ClosesItselfShowsProgressAndStopsOnce)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    QObject* dlg = h.find("waitDlg");
    ASSERT_TRUE(dlg);
    auto open = [&] { return dlg->property("visible").toBool(); };

    // No stop command, no progress: no Stop button, no progress reads.
    h.ClearCalls();
    // The first argument is the longest time in milliseconds, the last two are the message and the
    // stop command. An empty stop command leaves the button hidden.
    h.Emit("waitOperate", 1200, false, false, QString("Please wait"), QString());
    ASSERT_TRUE(h.shown("waitMsg"));
    EXPECT_EQ(h.item("waitMsg")->property("text").toString(), "Please wait");
    EXPECT_FALSE(h.item("waitStop")->isVisible());
    EXPECT_FALSE(h.item("waitProgress")->isVisible());
    // Escape and clicks outside leave it open.
    QTest::keyClick(h.window, Qt::Key_Escape);
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 600));
    Spin(100);
    EXPECT_TRUE(open());
    // The calls were cleared before opening, so this covers the whole time the dialog has been
    // shown.
    EXPECT_TRUE(h.paramCalls().filter("getProgress").isEmpty());
    // It closes after its maximum time.
    EXPECT_TRUE(WaitFor([&] { return !open(); }, 30000));

    // With progress and a stop command.
    h.paramControl->setProperty("progress", 42);
    h.ClearCalls();
    h.Emit("waitOperate", 60000, true, true, QString(), QString("cancel"));
    ASSERT_TRUE(h.shown("waitStop"));
    // At least two reads show that progress is polled repeatedly and not just once on opening.
    EXPECT_TRUE(WaitFor([&] { return h.paramCalls().filter("getProgress").size() >= 2; }, 30000));
    EXPECT_EQ(h.item("waitProgress")->property("value").toInt(), 42);
    h.Shot("ui_wait_progress.png");
    QQuickItem* stop = h.item("waitStop");
    // Taken before the first click, because the dialog closes on it and the second click has to
    // hit the same place.
    const QPoint at = h.Centre(stop);
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, at);
    Spin(50);
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier, at);
    Spin(50);
    EXPECT_EQ(Str(h.rec.of("processCmd")), "cancel");
    EXPECT_TRUE(WaitFor([&] { return !open(); }));

    // The core's close request.
    h.Emit("waitOperate", 60000, false, false, QString(), QString());
    // The dialog has to be seen open first, or the check after the close request would pass
    // without proving anything.
    EXPECT_TRUE(WaitFor(open));
    // A time of -1 closes the dialog at once, long before the 60000 ms given when it was opened.
    h.Emit("waitOperate", -1, false, false, QString(), QString());
    EXPECT_TRUE(WaitFor([&] { return !open(); }));
    h.ExpectNoWarnings();
}

TEST(LayerSlider, RangeAndHandlesFromTheRenderer)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    QObject* slider = h.find("layerSlider");
    ASSERT_TRUE(slider);
    const double width = slider->property("width").toDouble();
    // The width is a divisor below, so a slider not yet laid out has to stop the test here.
    ASSERT_GT(width, 0);
    h.Emit("setLayerPos", 10, 80, 0, 200);
    // The extra length added to the top of the range and to the upper handle. With a width of 1000
    // it would be 200 / 50 * 1000 / 1000 + 1 = 5, giving a range end of 205 and an upper handle at
    // 85, while the lower handle stays at 10.
    const double block = 200.0 / 50 * 1000 / width + 1;
    EXPECT_NEAR(slider->property("from").toDouble(), 0, 1e-9);
    EXPECT_NEAR(slider->property("to").toDouble(), 200 + block, 1e-6);
    EXPECT_NEAR(h.Eval("layerSlider.first.value").toDouble(), 10, 1e-9);
    EXPECT_NEAR(h.Eval("layerSlider.second.value").toDouble(), 80 + block, 1e-6);
    h.ExpectNoWarnings();
}
