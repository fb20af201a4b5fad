// The print road without a user interface: "serv_print 1" on a selected
// model runs the saving build on its worker, the fixed pause, the job export
// and the job message to a stand-in printer-connection application on a
// private local socket. Prints wall time, CPU time and peak memory from the
// command to the message's arrival, and the time beyond the fixed pause.
//
//   bench_print_road [model.stl] [-c config.conf]
//
// Without a model the shared dragon_res2.stl is used when present; the
// configuration defaults to default.conf of the shipped Data folder. No
// window draws here: thumbnail requests are answered at once.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "settings/ConfigManager.h"
#include "printer/FrameBuffer.h"
#include "printer/PrinterClient.h"
#include "util/TLanguage.h"
#include "appbench.h"
#include "benchutil.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"

namespace {

void Pump()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string model, config;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-c" && i + 1 < argc) {
            config = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::printf("usage: bench_print_road [model.stl] [-c config.conf]\n");
            return a == "-h" || a == "--help" ? 0 : 2;
        } else {
            model = a;
        }
    }
    if (model.empty()) model = bench::ModelPath("dragon_res2.stl");
    if (model.empty()) {
        std::printf("model set not found; pass an STL file\n");
        return 0;
    }
    if (config.empty()) config = std::string(ORV_DATA_DIR) + "/default.conf";

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const QString run = home.path() + "/run";
    QDir().mkpath(run);
    ::chmod(run.toUtf8().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", run.toUtf8());
    QCoreApplication app(argc, argv);
    bench::UseBenchApp("orv_print_road");
    LangTrans lang;

    ParamControl* pc = ParamControl::Instance();
    pc->m_Dirs["Temp_Task"] = home.path() + "/Temp_Task";
    ParamTree& general = pc->CfgManager().GetGeneralConfig();
    {
        ParamTree conf;
        if (conf.ParseFile(config) <= 0) {
            std::printf("cannot read the configuration %s\n", config.c_str());
            return 1;
        }
        general = conf;
    }
    general.SetItemIntValue("Extruder 2", 0);
    general.SetItemIntValue("Extruder 3", 0);

    // The stand-in application: collects frames until the job arrives.
    QLocalServer server;
    if (!server.listen(run + "/ToveLocalServer")) {
        std::fprintf(stderr, "cannot listen in %s\n", run.toUtf8().constData());
        return 1;
    }
    CFrameBuffer frames;
    QString job;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* s = server.nextPendingConnection())
            QObject::connect(s, &QLocalSocket::readyRead, [&, s] {
                frames.AppendBytes(s->readAll());
                for (const QString& f : frames.TakeFrames())
                    if (f.startsWith("serv_print ")) job = f;
            });
    });

    CUIBinder* hub = CUIBinder::Instance();
    CmdProcessor* P = hub->CurProcessor();
    P->InitCmdMap();
    QObject::connect(hub, &CUIBinder::signal_Cmd, P, &CmdProcessor::ProcessCmd, Qt::QueuedConnection);
    // The renderer has no window: it draws no pictures, and the job does not
    // wait for any.
    hub->AddRender(nullptr);
    hub->AddDoc();
    CDataDoc* doc = hub->CurDoc();
    auto* render = dynamic_cast<CDataRender*>(hub->CurRender());
    Pump();

    int id = -1;
    {
        bench::Stage s("load and place " + model);
        if (doc->LoadModel(QString::fromStdString(model)) != 0 || doc->m_Meshes.empty()) {
            std::fprintf(stderr, "loading %s failed\n", model.c_str());
            return 1;
        }
        id = doc->m_Meshes.back().first.m_nEntityID;
        Pump();
        doc->AutoPlace({id}, 0);
        Pump();
        render->SelectEntities(true, {id});
        s.Report();
    }
    const double pauseMs = P->m_nBuildPauseMs;
    bench::Stage s("\"serv_print 1\" to the job message at the application");
    P->ProcessCmd("serv_print 1");
    // Ends with the message, or 2 s after the worker and every job are done
    // without one (a failed build sends none). A turn of the event loop that
    // ran something long (the job export runs on this thread) counts as busy.
    const auto t0 = std::chrono::steady_clock::now();
    auto idleSince = t0;
    double workerEndMs = -1;
    while (job.isEmpty()) {
        const auto before = std::chrono::steady_clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto now = std::chrono::steady_clock::now();
        if (workerEndMs < 0 && P->m_nBuildWorkers == 0)
            workerEndMs = std::chrono::duration<double, std::milli>(now - t0).count();
        if (P->m_nBuildWorkers > 0 || P->Printer()->PendingJobs() > 0 || now - before > std::chrono::milliseconds(100))
            idleSince = now;
        else if (now - idleSince > std::chrono::seconds(2))
            break;
    }
    const double wall = s.Report();
    if (job.isEmpty()) {
        std::fprintf(stderr, "no job message arrived\n");
        return 1;
    }
    std::printf("beyond the fixed %.0f ms pause: %.0f ms (build and task-folder save %.0f ms, job export %.0f ms)\n",
                pauseMs, wall - pauseMs, workerEndMs - pauseMs, wall - workerEndMs);
    std::fprintf(stderr, "job: %s\n", job.toUtf8().constData());
    return 0;
}
