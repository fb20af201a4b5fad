// Project descriptions (".prj"), loaded by the document over a renderer
// without a view, in a folder holding the files a project may name (see
// project_files.h). After each input every model is deleted again.
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app_env.h"
#include "document/CDataDoc.h"
#include "project_files.h"
#include "recrender.h"
#include "settings/paramcontrol.h"

namespace {

CDataDoc* g_Doc = nullptr;
RecRender* g_Render = nullptr;
QString g_Folder;

QString MakeDir(const QString& name)
{
    const QString dir = QString::fromStdString(orvfuzz::ScratchDir()) + "/" + name;
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvfuzz::StartApp();
    ParamControl* pc = ParamControl::Instance();
    // What the document writes goes to folders of this process.
    pc->m_Dirs["Data"] = MakeDir("user");
    pc->m_Dirs["Temp_Task"] = MakeDir("Temp_Task");
    pc->m_Dirs["AMF"] = MakeDir("amf");
    pc->m_UserDirs["Model"] = MakeDir("models");
    pc->setUnit("mm");
    g_Folder = MakeDir("project");
    if (!orvfuzz::WriteProjectFolder(g_Folder.toStdString())) {
        std::fprintf(stderr, "cannot write the project folder\n");
        std::abort();
    }
    CUIBinder* hub = CUIBinder::Instance();
    auto render = std::make_unique<RecRender>();
    g_Render = render.get();
    hub->AddRender(nullptr, std::move(render));
    hub->AddDoc();
    g_Doc = hub->CurDoc();
    orvfuzz::Pump();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = g_Folder.toStdString() + "/input.prj";
    orvfuzz::WriteText(path, std::string(reinterpret_cast<const char*>(data), size));
    g_Doc->LoadProject(QString::fromStdString(path));
    orvfuzz::Pump();
    g_Doc->ClearAllEntity();
    orvfuzz::Pump();
    g_Render->ClearLog();
    return 0;
}
