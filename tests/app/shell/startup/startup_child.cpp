// Runs the application object with the arguments it is given, for the
// start-up tests. ORV_STARTUP_CASE chooses what happens:
// - "noroot" / "root": the whole start-up with the QML file named by
//   ORV_STARTUP_QML; the exit code is the start function's.
// - "early": a file-open request at 100 ms, the document and its start
//   notice at 300 ms, another request at 1000 ms, quit at 2600 ms.
// - "late": a request at 100 ms, the notice at 2500 ms, quit at 2800 ms.
// Each step and each "open" line that reaches the command processor is
// printed on a line of its own that begins with "@ ".
#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "shell/TGuiApplication.h"
#include "util/TLanguage.h"

namespace {

void Say(const QString& text)
{
    std::printf("@ %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void At(int ms, std::function<void()> f)
{
    QTimer::singleShot(ms, qApp, std::move(f));
}

void FileOpen(const QString& path)
{
    Say("fileopen " + path);
    QFileOpenEvent e(path);
    QCoreApplication::sendEvent(qApp, &e);
}

// What the first synchronisation of the 3D view does: the renderer (here
// without a window) and the document, whose start sends the notice.
void Notice()
{
    Say("notice");
    CUIBinder* hub = CUIBinder::Instance();
    hub->AddRender(nullptr);
    hub->AddDoc();
}

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = qgetenv("ORV_STARTUP_CASE");
    if (mode == "noroot" || mode == "root")
        return RunOrvApplication(argc, argv, QUrl::fromLocalFile(QString::fromUtf8(qgetenv("ORV_STARTUP_QML"))));

    TGuiApplication app(argc, argv);
    LangTrans lang;
    CmdProcessor* P = CUIBinder::Instance()->CurProcessor();
    P->SetCmdHandler("open", [](const QString& args) { Say("open|" + args); });
    if (mode == "early") {
        At(100, [] { FileOpen("/m/first one.stl"); });
        At(300, Notice);
        At(1000, [] { FileOpen("/m/second.stl"); });
        At(2600, [] { QCoreApplication::quit(); });
    } else {
        At(100, [] { FileOpen("/m/first one.stl"); });
        At(2500, Notice);
        At(2800, [] { QCoreApplication::quit(); });
    }
    return app.exec();
}
