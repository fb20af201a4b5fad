// The copy-set dialog in the whole program, as a user reaches it in the
// advanced interface's expert view: the "+" of the material list opens it,
// a name typed at once (no click into the field) and Return go on to "Copy
// From", Ok makes the copy, and the material list shows the new set. At the
// two window sizes users have, one after the other. A whole program runs
// once per process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"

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

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    enum class Phase { Size, Reveal, Plus, Typed, From, Listed } phase = Phase::Size;
    size_t at = 0;
    bool late = false;
    scripted::Window ui;
    const int code = corewindow::RunWithoutModel([&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        scripted::Poll(ui.root, 100, [&](qint64 ms, const scripted::Stop& stop) {
            late = ms > 180000;
            auto finish = [&] {
                stop();
                ASSERT_TRUE(input.SayExit());
            };
            if (late || at >= rounds.size()) return finish();
            Round& r = rounds[at];
            QQuickWindow* w = ui.window;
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
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
