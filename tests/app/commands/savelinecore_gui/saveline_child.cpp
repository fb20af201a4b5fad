// The program's main, for the tests of a command file that saves and quits:
// the whole program with its own user interface from the resources. With
// ORV_TEST_SHOT set, the window is grabbed to that file as the program
// quits. With ORV_TEST_SAY_WINDOW set, standard error gets "Test: window N
// drew" (N its X11 window) after the window's first frame and "Test: window
// not exposed" each time it stops being shown, for a test that hides it.
#include <QCoreApplication>
#include <QEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>
#include <dlfcn.h>

#include "shell/TGuiApplication.h"

namespace {

class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(QQuickWindow* win) : QObject(win), m_pWin(win) {}

protected:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (obj == m_pWin && e->type() == QEvent::Expose) {
            // The window sees the event after the filter; isExposed already
            // tells the new state.
            if (!m_pWin->isExposed()) {
                std::fprintf(stderr, "Test: window not exposed\n");
                std::fflush(stderr);
            }
        }
        return false;
    }

private:
    QQuickWindow* m_pWin;
};

void SayWindow(QQuickWindow* win)
{
    win->installEventFilter(new ExposeWatch(win));
    QObject::connect(win, &QQuickWindow::frameSwapped, win, [win] {
        static bool said = false;
        if (said) return;
        said = true;
        std::fprintf(stderr, "Test: window %llu drew\n", static_cast<unsigned long long>(win->winId()));
        std::fflush(stderr);
    }, Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv)
{
    // Kept mapped, the Mesa driver's own leaks keep their library names and
    // the leak suppressions apply to them.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    const QString shot = qEnvironmentVariable("ORV_TEST_SHOT");
    const bool say = qEnvironmentVariableIsSet("ORV_TEST_SAY_WINDOW");
    return RunOrvApplication(argc, argv, QUrl(QStringLiteral("qrc:///src/main.qml")),
                             [shot, say](QQmlApplicationEngine& engine) {
                                 auto* win = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
                                 if (!win) return;
                                 if (say) SayWindow(win);
                                 if (shot.isEmpty()) return;
                                 QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, win,
                                                  [win, shot] { win->grabWindow().save(shot, "PNG"); });
                             });
}
