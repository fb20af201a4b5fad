// The program's main, for the tests of starts on a profile of their own:
// the whole program with its own user interface from the resources. Once
// the window is loaded, before it draws, it writes "LOADED_HWM <kB>" (the
// peak resident memory so far: the start-up's reading of its folders and
// files, without the drawing) on standard output. With ORV_TEST_SHOT set,
// the window is grabbed to that file once it has drawn its first frame
// (written under another name first and then renamed, so that a file of
// that name is whole).
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <dlfcn.h>

#include <cstdio>
#include <memory>

#include "shell/TGuiApplication.h"

namespace {

// A field of /proc/self/status in kB, -1 when missing.
long long StatusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program closes its display on the way out, which unloads the Mesa
    // driver; kept mapped, the driver's own leaks keep their library names
    // and the leak suppressions apply to them.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    const QString shot = qEnvironmentVariable("ORV_TEST_SHOT");
    return RunOrvApplication(
        argc, argv, QUrl(QStringLiteral("qrc:///src/main.qml")), [shot](QQmlApplicationEngine& engine) {
            std::printf("LOADED_HWM %lld\n", StatusKb("VmHWM"));
            std::fflush(stdout);
            auto* win = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
            if (shot.isEmpty() || !win)
                return;
            auto conn = std::make_shared<QMetaObject::Connection>();
            *conn = QObject::connect(win, &QQuickWindow::frameSwapped, win, [win, shot, conn] {
                QObject::disconnect(*conn);
                QTimer::singleShot(0, win, [win, shot] {
                    const QString part = shot + ".part";
                    if (win->grabWindow().save(part, "PNG"))
                        std::rename(part.toLocal8Bit().constData(), shot.toLocal8Bit().constData());
                });
            });
        });
}
