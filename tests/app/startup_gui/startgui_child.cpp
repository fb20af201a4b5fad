// The whole program with the QML file named by ORV_START_QML in place of
// the built-in user interface; its exit code is the start function's.
#include <QUrl>

#include <dlfcn.h>

#include "TGuiApplication.h"

int main(int argc, char** argv)
{
    // The program closes its display on the way out, which unloads the Mesa
    // driver; kept mapped, the driver's own leaks keep their library names
    // and the leak suppressions apply to them.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return RunOrvApplication(argc, argv, QUrl::fromLocalFile(QString::fromUtf8(qgetenv("ORV_START_QML"))));
}
