// The program's main, for the test of a command file that saves and quits:
// the whole program with its own user interface from the resources.
#include <QUrl>

#include <dlfcn.h>

#include "shell/TGuiApplication.h"

int main(int argc, char** argv)
{
    // Kept mapped, the Mesa driver's own leaks keep their library names and
    // the leak suppressions apply to them.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return RunOrvApplication(argc, argv, QUrl(QStringLiteral("qrc:///src/main.qml")));
}
