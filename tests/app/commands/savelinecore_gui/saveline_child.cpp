// The program's main, for the test of a command file that saves and quits:
// the whole program with its own user interface from the resources. With
// ORV_TEST_SHOT set, the window is grabbed to that file as the program
// quits.
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <dlfcn.h>

#include "shell/TGuiApplication.h"

int main(int argc, char** argv)
{
    // Kept mapped, the Mesa driver's own leaks keep their library names and
    // the leak suppressions apply to them.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    const QString shot = qEnvironmentVariable("ORV_TEST_SHOT");
    return RunOrvApplication(argc, argv, QUrl(QStringLiteral("qrc:///src/main.qml")),
                             [shot](QQmlApplicationEngine& engine) {
                                 auto* win = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
                                 if (shot.isEmpty() || !win) return;
                                 QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, win,
                                                  [win, shot] { win->grabWindow().save(shot, "PNG"); });
                             });
}
