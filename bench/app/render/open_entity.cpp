// "open entity" through the command processor, as the file dialog sends it:
// the model is read, added to the document and its render record built by
// the view's renderer (without a window), until the record holds all of the
// model's triangles. Prints the time and peak memory.
//
//   bench_open_entity [model.stl]
//
// Without a model the shared dragon_res2.stl is used when present.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <string>

#include "document/CDataDoc.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "settings/ConfigManager.h"
#include "render/CRenderBase.h"
#include "util/TLanguage.h"
#include "appbench.h"
#include "benchutil.h"
#include "settings/paramcontrol.h"

int main(int argc, char** argv)
{
    std::string model = argc > 1 ? argv[1] : bench::ModelPath("dragon_res2.stl");
    if (model.empty()) {
        std::printf("model set not found; pass an STL file\n");
        return 0;
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    bench::UseBenchApp("orv_open_entity");
    LangTrans lang;

    ParamTree& general = ParamControl::Instance()->CfgManager().GetGeneralConfig();
    // One nozzle: no automatic purge tower.
    general.SetItemIntValue("Extruder 2", 0);
    general.SetItemIntValue("Extruder 3", 0);

    CUIBinder* hub = CUIBinder::Instance();
    CmdProcessor* P = hub->CurProcessor();
    P->InitCmdMap();
    hub->AddRender(nullptr);
    hub->AddDoc();
    CDataDoc* doc = hub->CurDoc();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    const QString url = QUrl::fromLocalFile(QFileInfo(QString::fromStdString(model)).absoluteFilePath()).toString();
    bench::Stage s("open entity " + model);
    P->ProcessCmd("open entity " + url);
    if (doc->m_Meshes.empty()) {
        std::fprintf(stderr, "loading %s failed\n", model.c_str());
        return 1;
    }
    const CMesh& mesh = doc->m_Meshes.back().first;
    const int id = mesh.m_nEntityID;
    const int want = int(mesh.m_Facets.size()) * 3;
    ShaderData* rec = nullptr;
    while (!(rec = hub->CurRender()->GetShaderDataByID(id)) || rec->DrawCount() < want)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    s.Report();
    std::fprintf(stderr, "facets %zu, record vertices %d\n", mesh.m_Facets.size(), rec->DrawCount());
    return 0;
}
