// The copy-set dialog in the whole program, as a user reaches it in the
// advanced interface's expert view: the "+" of the material list opens it,
// a name typed at once (no click into the field) and Return go on to "Copy
// From", Ok makes the copy, and the material list shows the new set. At the
// two window sizes users have, one after the other. Then the settings are
// taken with Ok, a model is opened, the last copy is chosen in the top bar
// and Slice makes a print file with it. A whole program runs once per
// process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "toolpath/PrintTask.h"

using namespace qmlharness;

namespace {

bool UseAdvancedProfile(const QString& dir)
{
    return corewindow::UsePrivateProfile(dir, "bAdvanced=1\n");
}

struct Round {
    QSize size;
    QString name;
    QString shown;  // the material list's text after the copy
    bool opened = false, focused = false, fromStep = false;
    QImage nameShot, fromShot;
};

}  // namespace

using CopySet = corewindow::ProfileTest<UseAdvancedProfile>;

TEST_F(CopySet, ANameTypedAtOnceMakesTheCopyAtBothWindowSizes)
{
    std::vector<Round> rounds(2);
    rounds[0].size = {1024, 699};
    rounds[0].name = "Mine PLA";
    rounds[1].size = {1280, 800};
    rounds[1].name = "Mine PLA two";
    const QString key = "Mat Name";

    // The print made with the last copy.
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, 100, 100);
    const QString task = dir.filePath("home/Temp_Task/box.tsk");
    QString chosen;
    scripted::Window::Ending end;
    bool sliceShot = false;

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    enum class Phase { Size, Reveal, Plus, Typed, From, Listed, Taken, Opened, Choose, Chosen, Sliced };
    Phase phase = Phase::Size;
    size_t at = 0;
    bool late = false;
    scripted::Window ui;
    const int code = corewindow::RunWithoutModel([&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        scripted::Poll(ui.root, 100, [&](qint64 ms, const scripted::Stop& stop) {
            late = ms > 240000;
            auto finish = [&] {
                stop();
                end = ui.ending();
                ASSERT_TRUE(input.SayExit());
            };
            if (late) return finish();
            QQuickWindow* w = ui.window;
            if (at >= rounds.size()) {
                QQuickItem* box = corewindow::FindItem(w, "header_E1 Mat");
                QObject* popup = box ? box->property("popup").value<QObject*>() : nullptr;
                switch (phase) {
                case Phase::Taken:
                    // The settings taken with Ok, back at the model list.
                    if (!ui.click("cfg_Ok")) return;
                    phase = Phase::Opened;
                    ui.eval("mainWnd.processCmd('open entity " + QUrl::fromLocalFile(stl).toString() + "')");
                    return;
                case Phase::Opened:
                    if (ui.eval("modelList.count").toInt() != 1 || !ui.idle() || !ui.eval("toolBar.enSlice").toBool() ||
                        !box || !box->isEnabled() || !popup)
                        return;
                    phase = Phase::Choose;
                    scripted::Click(w, box);
                    return;
                case Phase::Choose: {
                    if (!popup->property("opened").toBool()) return;
                    // The last entry is the last copy.
                    const int last = box->property("count").toInt() - 1;
                    for (int i = box->property("highlightedIndex").toInt(); i < last; ++i)
                        QTest::keyClick(w, Qt::Key_Down);
                    QTest::keyClick(w, Qt::Key_Return);
                    phase = Phase::Chosen;
                    return;
                }
                case Phase::Chosen:
                    if (popup->property("visible").toBool()) return;
                    chosen = box->property("displayText").toString();
                    if (!ui.click("toolSlice")) return finish();
                    phase = Phase::Sliced;
                    return;
                case Phase::Sliced:
                    if (!QFileInfo::exists(task) || !ui.idle()) {
                        if (ui.popup("msgDialog", "visible")) return finish();
                        return;
                    }
                    sliceShot = ui.shot("copy_set_core_sliced.png");
                    return finish();
                default:
                    phase = Phase::Taken;
                    return;
                }
            }
            Round& r = rounds[at];
            switch (phase) {
            case Phase::Size:
                w->resize(r.size);
                if (w->width() != r.size.width() || w->height() != r.size.height()) return;
                phase = Phase::Reveal;
                return;
            case Phase::Reveal:
                // The general settings at the material list, in the expert
                // view where lists have their "+".
                ui.eval(QString("mainWnd.showSetting('%1', -1); paramTree.nViewMode = 2; paramTree.reveal('%1')").arg(key));
                phase = Phase::Plus;
                return;
            case Phase::Plus: {
                QQuickItem* plus = corewindow::FindItem(w, "paramSetAdd_" + key);
                if (!plus || plus->width() <= 0) return;
                QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(plus));
                phase = Phase::Typed;
                return;
            }
            case Phase::Typed:
                if (!ui.eval("paramCopyItemDlg.opened").toBool()) return;
                r.opened = true;
                // Typed at once: the keys go wherever the focus is.
                TypeText(w, r.name);
                if (QQuickItem* field = corewindow::FindItem(w, "copyNameField"))
                    r.focused = field->property("text").toString() == r.name;
                r.nameShot = w->grabWindow();
                QTest::keyClick(w, Qt::Key_Return);
                phase = Phase::From;
                return;
            case Phase::From: {
                if (!(ui.eval("paramCopyItemDlg.opened && paramCopyItemDlg.step === 1").toBool())) {
                    // Nothing goes on when the name was lost.
                    if (!ui.eval("paramCopyItemDlg.visible").toBool()) {
                        ++at;
                        phase = Phase::Size;
                    }
                    return;
                }
                r.fromStep = true;
                r.fromShot = w->grabWindow();
                QQuickItem* ok = corewindow::FindItem(w, "footer_Ok");
                if (!ok) return finish();
                QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(ok));
                phase = Phase::Listed;
                return;
            }
            case Phase::Listed: {
                QQuickItem* list = corewindow::FindItem(w, "paramList_" + key);
                if (ui.eval("paramCopyItemDlg.visible").toBool() || !list) return;
                r.shown = list->property("text").toString();
                if (r.shown != r.name && ms < 120000) return;
                ++at;
                phase = Phase::Size;
                return;
            }
            default:
                return;
            }
        });
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(late);

    QDir().mkpath(ORV_SHOTS_DIR);
    for (const Round& r : rounds) {
        const QString tag = QString("%1x%2").arg(r.size.width()).arg(r.size.height());
        SCOPED_TRACE(tag.toStdString());
        EXPECT_TRUE(r.nameShot.save(QString(ORV_SHOTS_DIR) + "/copy_set_core_name_" + tag + ".png"));
        EXPECT_TRUE(r.fromShot.save(QString(ORV_SHOTS_DIR) + "/copy_set_core_from_" + tag + ".png"));
        EXPECT_TRUE(r.opened);
        EXPECT_TRUE(r.focused);
        EXPECT_TRUE(r.fromStep);
        EXPECT_EQ(r.shown, r.name);
    }

    // The print file is made with the copy: its material is the copy, under
    // an ID of the user's materials.
    EXPECT_EQ(chosen, rounds.back().name);
    EXPECT_TRUE(end.messageText.isEmpty()) << end.messageText.toStdString();
    EXPECT_TRUE(sliceShot) << "reached " << int(phase) << ", messages:\n" << Str(end.prompts);
    CPrintTask printed;
    ASSERT_EQ(printed.ReadTaskFile(task.toLocal8Bit().constData(), 1, nullptr, nullptr), 1) << task.toStdString();
    ASSERT_FALSE(printed.m_TaskInfo.Mats.empty());
    EXPECT_EQ(QString::fromUtf8(printed.m_TaskInfo.Mats[0].Name), rounds.back().name);
    EXPECT_GE(printed.m_TaskInfo.Mats[0].nMatID, 0x1FF4000);
    EXPECT_LE(printed.m_TaskInfo.Mats[0].nMatID, 0x8FFFFFF);

    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
