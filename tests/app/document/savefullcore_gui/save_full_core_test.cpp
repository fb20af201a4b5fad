// The whole program saving onto a full disk, each save as the file dialog
// answers it: a project saved again, a mesh, the print configuration, the
// slice result as G-code, a print task as a task file and as G-code, and a
// G-code file that fits but whose preview picture no longer does. Each
// failure shows one message box naming the file and the system's reason;
// the window is grabbed with each box open. A whole program runs once per
// process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <vector>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "fulldisk.h"

using namespace qmlharness;

namespace {

// One step of the script: act once, then wait until done; a step that
// takes longer than its limit (a hang guard, generous for a loaded
// machine: a step slices a box in a Debug build) fails the run.
struct Step {
    QString name;
    std::function<void()> act;
    std::function<bool()> done;
    int limitMs = 180000;
};

}  // namespace

using SaveFull = corewindow::PrivateProfileTest;

TEST_F(SaveFull, EverySaveRoadSaysWhichFileAndWhy)
{
    // The full disk; while the program starts and between the failures it
    // has room.
    orvtest::FullDisk disk(16 << 20);
    ASSERT_TRUE(disk.Ready());
    ASSERT_TRUE(disk.FreeAll());
    const QString full = QString::fromStdString(disk.Dir());
    std::printf("full disk: %s\n", disk.Real() ? "tmpfs" : "injected write failures");

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, 100, 100);
    const QString roomy = dir.filePath("home");

    std::map<QString, QString> messages;   // road -> message text
    std::map<QString, QImage> shots;
    QStringList failedSteps;
    qint64 gcodeSize = 0;

    // The window's parts, known once it is loaded; the script below runs
    // on a timer while the program's event loop turns.
    QQmlApplicationEngine* engine = nullptr;
    QObject* root = nullptr;
    QQuickWindow* window = nullptr;
    auto eval = [&](const QString& js) { return corewindow::Eval(*engine, root, js); };
    auto command = [&](const QString& line) {
        QMetaObject::invokeMethod(root, "processCmd", Q_ARG(QString, line));
    };
    auto url = [](const QString& path) { return QUrl::fromLocalFile(path).toString(); };
    auto boxOpen = [&] { return eval("msgDialog.opened").toBool(); };
    auto boxText = [&] { return eval("msgDialog.text").toString(); };
    // Closes the message box with a click on its Ok button.
    auto clickOk = [&] {
        QQuickItem* ok = corewindow::FindItem(window, "msgOk");
        if (ok) QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(ok));
    };
    auto doc = [] { return CUIBinder::Instance()->CurDoc(); };
    auto idle = [&] {
        CUIBinder* hub = CUIBinder::Instance();
        return !eval("waitDlg.opened").toBool() && !hub->CurProcessor()->WorkersRunning() && !doc()->IsBusy();
    };
    auto layerModels = [&](int type) {
        int n = 0;
        for (const auto& l : doc()->m_LayerModels) n += l.second.type == type;
        return n;
    };

    // A save onto the full disk: the message box shows, is grabbed and
    // closed; the disk has room again.
    auto failing = [&](const QString& road, std::function<QString()> line) {
        return Step{road,
                    [&, line] {
                        disk.Refill();
                        command(line());
                    },
                    [&, road] {
                        if (!boxOpen()) return false;
                        disk.FreeAll();
                        messages[road] = boxText();
                        shots[road] = window->grabWindow();
                        clickOk();
                        return true;
                    }};
    };
    // A save with room whose message box is closed.
    auto closing = [&](const QString& name, const QString& line, const QString& expect) {
        return Step{name, [&, line] { command(line); },
                    [&, expect] {
                        if (!boxOpen() || !boxText().contains(expect)) return false;
                        clickOk();
                        return true;
                    }};
    };
    auto line = [](const QString& text) { return [text] { return text; }; };

    const std::vector<Step> steps{
        {"model", [] {}, [&] { return !doc()->m_Meshes.empty() && idle() && !boxOpen(); }},
        closing("project saved", "save project " + url(full + "/proj.prj"), "successed!"),
        failing("project", line("save project " + url(full + "/proj.prj"))),
        failing("mesh",
                [&] {
                    return QString("save %1 ").arg(doc()->m_Meshes.front().first.m_nEntityID) +
                           url(full + "/box.stl");
                }),
        failing("configuration", line("save config " + url(full + "/mine.conf"))),
        // Sliced, and the slice result selected: "save task" saves the
        // selected layer model, and the selection follows the slice.
        {"sliced", [&] { command("preview"); },
         [&] {
             return layerModels(CDataDoc::PathLayersEntity) == 1 && idle() &&
                    CUIBinder::Instance()->CurRender()->GetSelectedIDs(T_Layers, true).size() == 1;
         },
         300000},
        failing("G-code", line("save task " + url(full + "/box.gcode"))),
        // The slice result saved with room becomes a print task.
        {"print task", [&] { command("save task " + url(roomy + "/box.gcode")); },
         [&] {
             if (layerModels(CDataDoc::TaskLayersEntity) != 1 ||
                 !eval("promptList.join('|')").toString().contains("Save task: " + roomy + "/box.gcode. Success!"))
                 return false;
             gcodeSize = QFileInfo(roomy + "/box.gcode").size();
             return true;
         }},
        failing("task", line("save task " + url(full + "/box.tsk"))),
        failing("G-code of a print task", line("save task " + url(full + "/task.gcode"))),
        // Room for the G-code but not for the copy that adds its picture.
        {"picture",
         [&] {
             disk.Free(size_t(gcodeSize * 13 / 10));
             command("save task " + url(full + "/picture.gcode"));
         },
         [&] {
             if (!boxOpen()) return false;
             disk.FreeAll();
             messages["G-code picture"] = boxText();
             shots["G-code picture"] = window->grabWindow();
             clickOk();
             return true;
         }},
    };
    size_t at = 0;
    bool acted = false;
    QElapsedTimer clock;

    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& e) {
        engine = &e;
        root = e.rootObjects().value(0);
        window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        auto* poll = new QTimer(root);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (at >= steps.size()) {
                poll->stop();
                ASSERT_TRUE(input.SayExit());
                return;
            }
            const Step& s = steps[at];
            if (!acted) {
                acted = true;
                clock.start();
                s.act();
                return;
            }
            if (s.done()) {
                ++at;
                acted = false;
                return;
            }
            if (clock.elapsed() > s.limitMs) {
                failedSteps << s.name;
                at = steps.size();
            }
        });
        poll->start(50);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(failedSteps.isEmpty()) << Str(failedSteps);

    QDir().mkpath(ORV_SHOTS_DIR);
    for (const auto& s : shots) {
        QString name = s.first.toLower();
        name.replace(' ', '_').replace('-', '_');
        EXPECT_TRUE(s.second.save(QString(ORV_SHOTS_DIR) + "/save_full_" + name + ".png")) << name.toStdString();
    }
    for (const auto& m : messages) std::printf("%s: %s\n", qPrintable(m.first), qPrintable(m.second));

    const QString nospace = "No space left on device";
    const std::map<QString, QString> expected = {
        {"project", "SaveProject  " + full + "/proj.prj/OrvProject.prj failed! " + nospace +
                        " (writing OrvProject.cfg). The project in " + full + "/proj.prj is unchanged."},
        {"mesh", "Save  " + full + "/box.stl failed! " + nospace + "."},
        {"configuration", "Save " + full + "/mine.conf failed! " + nospace + "."},
        {"G-code", "Save " + full + "/box.gcode failed! " + nospace + "."},
        {"task", "Save " + full + "/box.tsk failed! " + nospace + "."},
        {"G-code of a print task", "Save " + full + "/task.gcode failed! " + nospace + "."},
        {"G-code picture", "Save " + full + "/picture.gcode successed! Its preview picture could not be added: " +
                               nospace + "."},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(messages[e.first], e.second) << e.first.toStdString();
        EXPECT_TRUE(shots.count(e.first)) << e.first.toStdString();
    }
    // The G-code whose picture did not fit is whole and readable.
    QFile g(full + "/picture.gcode");
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray text = g.readAll();
    EXPECT_GT(text.count("\nG1 "), 50);
    EXPECT_EQ(text.count("; thumbnail begin"), 0);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
