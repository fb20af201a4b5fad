// The document's whole road without a user interface: loads a model as an
// entity, places it, builds its tool paths on a worker thread while the
// event loop turns (as the command processor does) and saves the slice
// result as G-code, through a renderer that only keeps records. Prints the
// time and peak memory of every stage.
//
//   bench_doc_road [model.stl] [-c config.conf] [-o output.gcode] [--ver 1..3]
//
// Without a model the shared dragon_res2.stl is used when present. The
// configuration defaults to default.conf of the shipped Data folder. Compare
// with bench_slice_driver --ver 2 on the same model (both use the machine's
// hardware threads, or ORV_WORKERS when set).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "recrender.h"
#include "document/CDataDoc.h"
#include "commands/CUIBinder.h"
#include "settings/ConfigManager.h"
#include "util/TLanguage.h"
#include "appbench.h"
#include "benchutil.h"
#include "settings/paramcontrol.h"

namespace {

void Usage()
{
    std::printf("usage: bench_doc_road [model.stl] [-c config.conf] [-o output.gcode] [--ver 1..3]\n");
}

void Pump()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string model, config, output;
    int ver = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-c" || a == "-o" || a == "--ver") && i + 1 >= argc) return Usage(), 2;
        if (a == "-c") {
            config = argv[++i];
        } else if (a == "-o") {
            output = argv[++i];
        } else if (a == "--ver") {
            ver = std::atoi(argv[++i]);
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            Usage();
            return 2;
        } else {
            model = a;
        }
    }
    if (ver < 1 || ver > 3) return Usage(), 2;
    if (model.empty()) model = bench::ModelPath("dragon_res2.stl");
    if (model.empty()) {
        std::printf("model set not found; pass an STL file\n");
        return 0;
    }
    if (config.empty()) config = std::string(ORV_DATA_DIR) + "/default.conf";

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    bench::UseBenchApp("orv_doc_road");
    LangTrans lang;
    if (output.empty()) output = (home.path() + "/road.gcode").toStdString();

    bench::Stage total("whole road");
    ParamControl* pc = ParamControl::Instance();
    ParamTree& general = pc->CfgManager().GetGeneralConfig();
    {
        ParamTree conf;
        if (conf.ParseFile(config) <= 0) {
            std::printf("cannot read the configuration %s\n", config.c_str());
            return 1;
        }
        general = conf;
    }
    // One nozzle: no automatic purge tower.
    general.SetItemIntValue("Extruder 2", 0);
    general.SetItemIntValue("Extruder 3", 0);

    CUIBinder* hub = CUIBinder::Instance();
    hub->AddRender(nullptr, std::make_unique<RecRender>());
    hub->AddDoc();
    CDataDoc* doc = hub->CurDoc();
    Pump();
    // The document mutes std::cout only; the stage lines are printed with
    // the C library.

    int id = -1;
    {
        bench::Stage s("load " + model);
        const int r = doc->LoadModel(QString::fromStdString(model));
        if (r != 0 || doc->m_Meshes.empty()) {
            std::fprintf(stderr, "loading %s failed with %d\n", model.c_str(), r);
            return 1;
        }
        id = doc->m_Meshes.back().first.m_nEntityID;
        Pump();
        doc->AutoPlace({id}, 0);
        Pump();
        s.Report();
    }
    int built = 0;
    {
        bench::Stage s("build (version " + std::to_string(ver) + ") on a worker");
        std::atomic<bool> done{false};
        std::thread worker([&] {
            built = doc->BuildPath(AlgorithmVer(ver), {id}, false);
            done = true;
        });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        worker.join();
        Pump();
        s.Report();
    }
    if (built != 0 || doc->m_LayerModels.empty()) {
        std::fprintf(stderr, "build failed with %d\n", built);
        return 1;
    }
    const int layerID = doc->m_LayerModels.back().first.m_nEntityID;
    int taskID = 0;
    {
        bench::Stage s("plan, print task and G-code");
        taskID = doc->SaveScanPath(QString::fromStdString(output), layerID, id);
        Pump();
        s.Report();
    }
    total.Report();
    if (taskID <= 0) {
        std::fprintf(stderr, "saving %s failed with %d\n", output.c_str(), taskID);
        return 1;
    }
    std::fprintf(stderr, "written: %s (%lld bytes)\n", output.c_str(),
                 static_cast<long long>(QFileInfo(QString::fromStdString(output)).size()));
    return 0;
}
