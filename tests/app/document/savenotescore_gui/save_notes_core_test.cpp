// The whole program telling the user about saves in one message each: a
// project saved onto a folder name without an extension, a project whose
// path is longer than the message box is wide, a G-code file whose path
// holds a double quote (as a slice result and as a print task; each gets
// its preview picture like any other), and a material database export that
// fails. Each message box is grabbed. A whole program runs once per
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
#include "settings/paramcontrol.h"

using namespace qmlharness;

namespace {

// One step of the script: act once, then wait until done; a step that
// takes longer than its limit (a hang guard, generous for a loaded
// machine) fails the run.
struct Step {
    QString name;
    std::function<void()> act;
    std::function<bool()> done;
    int limitMs = 180000;
};

// What the message box showed: its text, whether the text stayed inside
// the box and the box inside the window, and the window with it.
struct Box {
    QString text;
    qreal textWidth = 0;
    qreal roomWidth = 0;
    bool insideWindow = false;
    QImage shot;
};

}  // namespace

using SaveNotes = corewindow::PrivateProfileTest;

TEST_F(SaveNotes, EachSaveIsToldInOneMessageThatFitsTheBox)
{
    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, 100, 100);
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));

    // A folder of the user's where the project is asked to go.
    const QString plain = out + "/plain";
    ASSERT_TRUE(QDir().mkpath(plain));
    QFile mine(plain + "/notes.txt");
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly) && mine.write("the user's notes\n") > 0);
    mine.close();
    // A project folder whose path is 250 characters long, without a blank.
    QString deep = out + "/";
    while (deep.size() < 250) deep += QString("long_folder_name_").left(250 - deep.size());
    ASSERT_EQ(deep.size(), 250);
    // A regular file where the material database export wants a folder.
    const QString notFolder = out + "/not_a_folder";
    QFile nf(notFolder);
    ASSERT_TRUE(nf.open(QIODevice::WriteOnly) && nf.write("x") > 0);
    nf.close();
    const QString quoted = out + "/say \"hi\".gcode";
    const QString quotedTask = out + "/again \"q\".gcode";

    std::map<QString, Box> boxes;
    QStringList failedSteps;
    QString sliceNote;

    QQmlApplicationEngine* engine = nullptr;
    QObject* root = nullptr;
    QQuickWindow* window = nullptr;
    auto eval = [&](const QString& js) { return corewindow::Eval(*engine, root, js); };
    auto command = [&](const QString& line) {
        QMetaObject::invokeMethod(root, "processCmd", Q_ARG(QString, line));
    };
    auto url = [](const QString& path) { return QUrl::fromLocalFile(path).toString(); };
    auto boxOpen = [&] { return eval("msgDialog.opened").toBool(); };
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
    auto prompts = [&] { return eval("promptList.join('\\n')").toString(); };
    // The open message box, kept under the name and closed.
    auto keepBox = [&](const QString& name) {
        QQuickItem* text = corewindow::FindItem(window, "msgText");
        QObject* dlg = eval("msgDialog").value<QObject*>();
        Box b;
        b.text = eval("msgDialog.text").toString();
        if (text) {
            b.textWidth = text->property("contentWidth").toReal();
            b.roomWidth = text->width();
        }
        if (dlg) {
            const qreal x = dlg->property("x").toReal(), w = dlg->property("width").toReal();
            const qreal y = dlg->property("y").toReal(), h = dlg->property("height").toReal();
            b.insideWindow = x >= 0 && y >= 0 && x + w <= window->width() && y + h <= window->height();
        }
        b.shot = window->grabWindow();
        boxes[name] = b;
        clickOk();
    };
    // A command whose message box is awaited, kept and closed.
    auto boxed = [&](const QString& name, std::function<void()> act, int limitMs = 60000) {
        return Step{name, act,
                    [&, name] {
                        if (!boxOpen()) return false;
                        keepBox(name);
                        return true;
                    },
                    limitMs};
    };

    const std::vector<Step> steps{
        {"model", [] {}, [&] { return !doc()->m_Meshes.empty() && idle() && !boxOpen(); }},
        boxed("material export", [&] {
            Materials& db = ParamControl::Instance()->MaterialsOf(0);
            // Something to write even where no shipped database was read.
            if (db.MatList().empty()) {
                CPrintMaterial m;
                m.SetMatNameMFR("Mine", "Me");
                m.ID = 7;
                std::string text;
                m.SaveMatToJsonString(text);
                QFile f(dir.filePath("one.fmd"));
                if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::fromStdString(text).toHex() + "\n");
                f.close();
                db.importMaterials(dir.filePath("one.fmd"), false);
            }
            db.exportMaterials(url(notFolder + "/user.fmd"), false);
        }),
        boxed("project on a plain name", [&] { command("save project " + url(plain)); }),
        boxed("long path", [&] { command("save project " + url(deep)); }),
        // Sliced, and the slice result selected: "save task" saves the
        // selected layer model.
        {"sliced", [&] { command("preview"); },
         [&] {
             return layerModels(CDataDoc::PathLayersEntity) == 1 && idle() &&
                    CUIBinder::Instance()->CurRender()->GetSelectedIDs(T_Layers, true).size() == 1;
         },
         300000},
        // The slice result: its line in the log, once its picture is in.
        {"slice result with a quote", [&] { command("save task " + url(quoted)); },
         [&] {
             if (layerModels(CDataDoc::TaskLayersEntity) != 1 || !idle() ||
                 !prompts().contains("Save task: " + quoted + ". Success!"))
                 return false;
             sliceNote = prompts();
             return true;
         }},
        boxed("print task with a quote", [&] { command("save task " + url(quotedTask)); }),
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
                ++at;
                acted = false;
                if (boxOpen()) clickOk();
            }
        });
        poll->start(50);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(failedSteps.isEmpty()) << Str(failedSteps);

    QDir().mkpath(ORV_SHOTS_DIR);
    for (const auto& b : boxes) {
        QString name = b.first.toLower();
        name.replace(' ', '_');
        EXPECT_TRUE(b.second.shot.save(QString(ORV_SHOTS_DIR) + "/save_notes_" + name + ".png")) << name.toStdString();
        std::printf("%s: %s\n", qPrintable(b.first), qPrintable(b.second.text));
    }

    const std::map<QString, QString> expected = {
        {"material export", "Save " + notFolder + "/user.fmd failed! Not a directory."},
        {"project on a plain name", "SaveProject  " + out + "/plain_1/OrvProject.prj successed!"},
        {"long path", "SaveProject  " + deep + "/OrvProject.prj successed!"},
        {"print task with a quote", "Save " + quotedTask + " successed!"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.first.toStdString());
        if (!boxes.count(e.first)) {
            ADD_FAILURE() << "no message box";
            continue;
        }
        const Box& b = boxes[e.first];
        EXPECT_EQ(b.text.toStdString(), e.second.toStdString());
        // The text wraps inside the box, and the box is inside the window.
        EXPECT_GT(b.roomWidth, 0);
        EXPECT_LE(b.textWidth, b.roomWidth);
        EXPECT_TRUE(b.insideWindow);
    }

    // The project went beside the user's folder, under a name without a
    // trailing dot; the user's folder is as it was.
    EXPECT_TRUE(QFileInfo(out + "/plain_1/OrvProject.prj").isFile());
    EXPECT_FALSE(QFileInfo::exists(out + "/plain_1."));
    EXPECT_EQ(QDir(plain).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"notes.txt"});
    EXPECT_TRUE(QFileInfo(deep + "/OrvProject.prj").isFile());

    // The slice result's save is one line in the log; nothing says a
    // picture is missing.
    EXPECT_TRUE(sliceNote.contains("Save task: " + quoted + ". Success!")) << sliceNote.toStdString();
    EXPECT_FALSE(sliceNote.contains("picture")) << sliceNote.toStdString();
    // Both print files are whole, each with its preview picture, which is
    // written out for a look.
    for (const QString& path : {quoted, quotedTask}) {
        QFile g(path);
        ASSERT_TRUE(g.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray text = g.readAll();
        EXPECT_GT(text.count("\nG1 "), 50) << path.toStdString();
        const QImage picture = corewindow::GCodePicture(text);
        EXPECT_EQ(picture.size(), QSize(480, 480)) << path.toStdString();
        EXPECT_TRUE(picture.save(QString(ORV_SHOTS_DIR) + "/save_notes_picture_" +
                                 (path == quoted ? "slice_result" : "print_task") + ".png"));
    }
    // Nothing was written below the file that is no folder.
    EXPECT_TRUE(QFileInfo(notFolder).isFile());
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
