// The whole program in a fresh profile with the window's defaults (the
// simple interface), driven by keys: three rounds of a slice, Ctrl+A and
// Delete (the print task goes, the model it was sliced from is shown
// again), Ctrl+A and Delete (that model goes), and a model opened. Each
// round leaves the one model opened on the bed: Ctrl+A selects every model
// whatever came before it, and only a Ctrl+A right after a Ctrl+A clears
// the selection. Then the scale panel's size fields, given a size no model
// can take (0, and a thousand kilometres), refuse it in a message box and
// leave the model as it was. A whole program runs once per process, so this
// test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMatrix4x4>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <string>
#include <vector>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "commands/CUIBinder.h"
#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "stderrlog.h"

using namespace qmlharness;

using corewindow::WriteCommands;

namespace {

CDataDoc* Doc() { return CUIBinder::Instance()->CurDoc(); }
CDataRender* Render() { return dynamic_cast<CDataRender*>(CUIBinder::Instance()->CurRender()); }

// The selected, visible models and print tasks of the view.
std::vector<int> Selected() { return Render()->GetSelectedIDs(T_Mesh | T_Layers, true); }

// The entity ID of the document's last model, -1 when it has none.
int LastModel()
{
    CDataDoc* doc = Doc();
    return doc->m_Meshes.empty() ? -1 : doc->m_Meshes.back().first.m_nEntityID;
}

// What one round left.
struct Round {
    std::string name;
    std::vector<int> afterTaskKeys;   // selected by the first Ctrl+A after the slice's task went
    size_t models = 0;                // models of the document once a model was opened
    int listed = -1;                  // rows of the model list then
    bool box = false;                 // a message box was up
    bool shot = false;
};

// What a size field did with a size no model can take.
struct FieldTry {
    std::string typed;
    bool box = false;
    QString boxText;
    bool unchanged = false;    // the model's transform and undo history
    QString fieldText;         // the field's text afterwards
    bool shot = false;
};

}  // namespace

using SelectAllThenScale = corewindow::RoadProfileTest;

TEST_F(SelectAllThenScale, CtrlAAfterADeleteSelectsAndSizeFieldsRefuseWhatNoModelCanTake)
{
    // A 10 mm cube on the platform, clear of its edges.
    const QString box = dir.filePath("cube.stl");
    corewindow::WriteBoxStl(box, 10, 10, 10, 50, 60);
    const QString commands = dir.filePath("commands.txt");
    qputenv("ORV3_COMMAND_FILE", commands.toLocal8Bit());

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    orvtest::StderrLog log(dir.filePath("stderr.txt"));
    ASSERT_TRUE(log.ok());
    scripted::Window ui;

    // A key as the platform delivers it, to the item with the keyboard: the
    // view, which took it at start and keeps it through the road.
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(ui.window, k, m); };
    // The command file read, nothing working, and the model list showing
    // the document's models (while it has no print task).
    auto settled = [&] {
        if (QFileInfo::exists(commands) || !ui.idle()) return false;
        CDataDoc* d = Doc();
        return !d->m_LayerModels.empty() || ui.eval("modelList.count").toInt() == int(d->m_Meshes.size());
    };
    // An opened model has had its whole effect once the view has selected it
    // (through a line of its own) and the list shows it.
    auto openStep = [&](const QString& name) {
        return scripted::Step{name, [&] { WriteCommands(commands, ("open entity " + box + "\n").toUtf8()); },
                              [&] {
                                  if (!settled()) return false;
                                  const int id = LastModel();
                                  return id >= 0 && Render()->IsSelected(id) &&
                                         ui.eval("paramControl.show3D").toBool();
                              }};
    };

    std::vector<Round> rounds;
    std::vector<scripted::Step> steps{openStep("first open")};
    for (int r = 1; r <= 3; ++r) {
        const std::string name = "round" + std::to_string(r);
        steps.push_back({QString::fromStdString(name + " slice"),
                         [&, name] {
                             rounds.push_back({});
                             rounds.back().name = name;
                             WriteCommands(commands, "slice\n");
                         },
                         // The view selects the print task it was handed.
                         [&] {
                             return settled() && Doc()->m_LayerModels.size() == 1 &&
                                    ui.eval("paramControl.show2D").toBool() &&
                                    Render()->IsSelected(Doc()->m_LayerModels.back().first.m_nEntityID);
                         },
                         600000});
        // Ctrl+A and Delete in the layer view: the print task goes, and the
        // model view shows the model it was sliced from.
        steps.push_back({QString::fromStdString(name + " task deleted"),
                         [&] {
                             key(Qt::Key_A, Qt::ControlModifier);
                             key(Qt::Key_Delete);
                         },
                         [&] {
                             return settled() && Doc()->m_LayerModels.empty() &&
                                    ui.eval("paramControl.show3D").toBool();
                         }});
        // Ctrl+A and Delete again: that model goes.
        steps.push_back({QString::fromStdString(name + " model deleted"),
                         [&] {
                             key(Qt::Key_A, Qt::ControlModifier);
                             rounds.back().afterTaskKeys = Selected();
                             key(Qt::Key_Delete);
                         },
                         settled});
        steps.push_back(openStep(QString::fromStdString(name + " open")));
        steps.push_back({QString::fromStdString(name + " look"),
                         [&] {
                             Round& o = rounds.back();
                             o.models = Doc()->m_Meshes.size();
                             o.listed = ui.eval("modelList.count").toInt();
                             o.box = ui.eval("msgDialog.visible").toBool();
                             o.shot = ui.shot(QString::fromStdString("select_scale_" + o.name + ".png"));
                         },
                         [] { return true; }});
    }

    // Ctrl+A twice in a row clears the selection; a third selects again.
    std::vector<std::vector<int>> twice;
    int model = -1;
    steps.push_back({"ctrl+a three times",
                     [&] {
                         model = LastModel();
                         for (int k = 0; k < 3; ++k) {
                             key(Qt::Key_A, Qt::ControlModifier);
                             twice.push_back(Selected());
                         }
                     },
                     // The model list has taken in the last selection.
                     [&] {
                         return settled() &&
                                ui.eval("mainWnd.getModelSelectedCount()").toInt() == int(Selected().size());
                     }});

    // The scale tool's size fields: each try types a size into the X field
    // and presses Return; the box that refuses it is shot and closed.
    std::vector<FieldTry> tries;
    QMatrix4x4 mat;
    size_t undos = 0;
    auto modelState = [&](QMatrix4x4& m, size_t& n) {
        std::lock_guard<std::recursive_mutex> lock(Render()->StateMutex());
        const ShaderData* s = Render()->GetShaderDataByID(model);
        if (!s) return false;
        m = s->TransMat;
        n = s->undoList.size();
        return true;
    };
    steps.push_back(scripted::ClickUntil("scale tool", [&] { ui.click("toolScale"); },
                                         [&] { return scripted::Shown(ui.window, "sizeFieldX") != nullptr; }));
    for (const char* typed : {"0", "1000000000"}) {
        steps.push_back({QString("size field ") + typed,
                         [&, typed] {
                             modelState(mat, undos);
                             QQuickItem* field = scripted::Shown(ui.window, "sizeFieldX");
                             scripted::Click(ui.window, field);
                             key(Qt::Key_A, Qt::ControlModifier);
                             TypeText(ui.window, typed);
                             key(Qt::Key_Return);
                             tries.push_back({});
                             tries.back().typed = typed;
                         },
                         [&] { return ui.popupOpen("msgDialog") || ui.eval("msgDialog.visible").toBool(); }});
        steps.push_back({QString("size field ") + typed + " look",
                         [&, typed] {
                             FieldTry& t = tries.back();
                             t.box = ui.eval("msgDialog.visible").toBool();
                             t.boxText = ui.eval("msgDialog.text").toString();
                             QMatrix4x4 m;
                             size_t n = 0;
                             t.unchanged = modelState(m, n) && m == mat && n == undos;
                             QQuickItem* field = scripted::Shown(ui.window, "sizeFieldX");
                             t.fieldText = field ? field->property("text").toString() : QString("<none>");
                             t.shot = ui.shot(QString("select_scale_field_%1.png").arg(typed));
                             ui.closeMessageBoxes();
                         },
                         [&] { return !ui.eval("msgDialog.visible").toBool(); }});
    }

    QStringList failed;
    const int code = scripted::RunThenExit(ui, steps, input, failed);
    const QStringList logged = log.Lines({"Command refused: ", "Message box: "});
    log.Restore();
    qunsetenv("ORV3_COMMAND_FILE");
    EXPECT_EQ(code, 0);
    // What the rounds left is told even when a later step timed out.
    EXPECT_TRUE(failed.isEmpty()) << Str(failed);

    ASSERT_EQ(rounds.size(), 3u);
    for (const Round& o : rounds) {
        SCOPED_TRACE(o.name);
        // The model the task was sliced from, and only it, was selected.
        EXPECT_EQ(o.afterTaskKeys.size(), 1u);
        EXPECT_EQ(o.models, 1u);
        EXPECT_EQ(o.listed, 1);
        EXPECT_FALSE(o.box);
        EXPECT_TRUE(o.shot);
    }
    ASSERT_TRUE(failed.isEmpty());
    ASSERT_EQ(twice.size(), 3u);
    EXPECT_EQ(twice[0], std::vector<int>{model});
    EXPECT_EQ(twice[1], std::vector<int>{});
    EXPECT_EQ(twice[2], std::vector<int>{model});

    const struct {
        const char* reason;
    } refused[] = {
        {"a size must be above 0 mm"},
        {"cube.stl would be 1e+09 mm on X, over 10000 mm"},
    };
    ASSERT_EQ(tries.size(), std::size(refused));
    // Opening the scale tool sends "scale a setaxis", a handle choice the
    // scale has no handle for: a line that does nothing, and says so.
    QStringList expectedLog{"Command refused: scale: the value setaxis is not a number"};
    for (size_t k = 0; k < tries.size(); ++k) {
        const FieldTry& t = tries[k];
        SCOPED_TRACE(t.typed);
        EXPECT_TRUE(t.box);
        EXPECT_EQ(t.boxText, QString("Scale refused: ") + refused[k].reason);
        EXPECT_TRUE(t.unchanged);
        // The field shows the model's size again.
        EXPECT_EQ(t.fieldText, "10.00");
        EXPECT_TRUE(t.shot);
        expectedLog << QString("Command refused: scaleall2: ") + refused[k].reason;
    }
    // Nothing else refused, and no box from a line, along the whole road.
    EXPECT_EQ(Str(logged), Str(expectedLog));
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
