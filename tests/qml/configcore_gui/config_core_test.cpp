// Opening a configuration in the whole program: a configuration saved for
// another printer, chosen in the file dialog that "open config" brings up,
// makes the window show that printer and layer height in the top bar and
// draw that printer's platform; a model standing inside the new printer's
// build area is drawn as inside it. A whole program runs once per process,
// so this test has an executable of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include "CoreWindow.h"
#include "FileDialogDriver.h"
#include "QmlHarness.h"
#include "ScriptedRun.h"
#include "commands/CUIBinder.h"
#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "render/gl/ShaderData.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"
#include "settings/paramtree.h"

using namespace qmlharness;

namespace {

// What the top bar's box of that setting shows.
QString HeaderText(QQuickWindow* window, const QString& key)
{
    QQuickItem* box = corewindow::FindItem(window, "header_" + key);
    return box ? box->property("displayText").toString() : QString("(no box)");
}

}  // namespace

TEST(OpenConfig, AnotherPrintersConfigurationBringsItsPrinterIntoTheWindow)
{
    QTemporaryDir dir;
    const QString folder = QUrl::fromLocalFile(dir.path()).toString();
    ASSERT_TRUE(corewindow::UsePrivateProfile(dir.path(), "bAuotLoad=0\ncurFileFolder=" + folder.toUtf8() + "\n"));

    // The shipped configuration saved for the 350 mm printer at 0.3 mm
    // layers; the window starts on the shipped 220 mm printer at 0.2 mm.
    ParamTree rook;
    ASSERT_GT(rook.ParseFile((QString(ORV_DATA_DIR) + "/default.conf").toStdString()), 0);
    ASSERT_TRUE(rook.SetItemIntValue("Model Name", 13));
    ASSERT_TRUE(rook.SetItemIntValue("Slice Quality", 4));
    ASSERT_EQ(GetStrParam(rook, "Model Name", ""), "OrvRook");
    ASSERT_EQ(rook.WriteToFile(dir.filePath("rook.conf").toStdString()), 0);
    const _BoundBox3 rookArea = MachineBuildSize(rook);
    ASSERT_GT(rookArea.max.x - rookArea.min.x, 300);
    // A model inside the large printer's area, beyond the small one's.
    const QString stl = dir.filePath("far.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, float(rookArea.min.x + 280), float(rookArea.min.y + 280));

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    QString printerBefore, layerBefore, printer, layer, filters;
    QVector3D platMin, platMax, modelMin, modelMax;
    bool dialog = false, platform = false, modelShown = false, shot = false;
    scripted::Window ui;
    const int code = corewindow::RunWithoutModel([&](QQmlApplicationEngine& engine) {
        ASSERT_TRUE(ui.Attach(engine));
        ASSERT_TRUE(scripted::WhenStarted(ui, [&] {
            Spin(500);
            printerBefore = HeaderText(ui.window, "Model Name");
            layerBefore = HeaderText(ui.window, "Slice Quality");

            ui.eval("mainWnd.processCmd('open config')");
            QFileDialog* d = filedialog::Opened();
            dialog = d != nullptr;
            if (d) {
                filters = d->nameFilters().join(";;");
                filedialog::Choose(d, "rook.conf");
            }
            WaitFor([&] { return HeaderText(ui.window, "Model Name") == "OrvRook"; }, 10000);
            printer = HeaderText(ui.window, "Model Name");
            layer = HeaderText(ui.window, "Slice Quality");

            ui.eval("mainWnd.processCmd('open entity " + QUrl::fromLocalFile(stl).toString() + "')");
            modelShown = WaitFor([&] { return ui.eval("modelList.count").toInt() == 1; }, 20000);
            ui.eval("mainWnd.processQueuedCmd('view a')");
            Spin(1000);
            auto* view = dynamic_cast<CDataRender*>(CUIBinder::Instance()->CurRender());
            CDataDoc* doc = CUIBinder::Instance()->CurDoc();
            if (view && doc && !doc->m_Meshes.empty()) {
                if (const ShaderData* plat = view->GetShaderDataByID(ID_PLAT)) {
                    platform = true;
                    platMin = plat->boxMin;
                    platMax = plat->boxMax;
                }
                if (const ShaderData* m = view->GetShaderDataByID(doc->m_Meshes.back().first.m_nEntityID)) {
                    modelMin = m->boxMin;
                    modelMax = m->boxMax;
                }
            }
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = ui.window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/config_core_other_printer.png");
            ASSERT_TRUE(input.SayExit());
        }));
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(printerBefore.toStdString(), "OrvLark3");
    EXPECT_EQ(layerBefore.toStdString(), "0.2mm");
    EXPECT_TRUE(dialog);
    EXPECT_EQ(filters.toStdString(), "Config file(*.conf)");
    // The top bar shows the configuration's printer and layer height.
    EXPECT_EQ(printer.toStdString(), "OrvRook");
    EXPECT_EQ(layer.toStdString(), "0.3mm");
    // The platform drawn is the configuration's printer's.
    ASSERT_TRUE(platform);
    EXPECT_NEAR(platMin.x(), rookArea.min.x, 1e-3);
    EXPECT_NEAR(platMin.y(), rookArea.min.y, 1e-3);
    EXPECT_NEAR(platMax.x(), rookArea.max.x, 1e-3);
    EXPECT_NEAR(platMax.y(), rookArea.max.y, 1e-3);
    // The model stays where its file puts it, inside that platform.
    ASSERT_TRUE(modelShown);
    EXPECT_NEAR(modelMin.x(), rookArea.min.x + 280, 1e-3);
    EXPECT_NEAR(modelMin.y(), rookArea.min.y + 280, 1e-3);
    EXPECT_TRUE(modelMin.x() > platMin.x() && modelMax.x() < platMax.x() && modelMin.y() > platMin.y() &&
                modelMax.y() < platMax.y());
    EXPECT_TRUE(shot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
