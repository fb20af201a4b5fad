// What the whole program's window does for one input, run under Xvfb:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_window_inputs [model.stl]
//
// The program runs in this process with its real main window (a private
// profile: no guide, not online, a command file named but empty). For one
// model (without an argument the driver runs itself once for each of the
// shared dragon_res3.stl and dragon_res2.stl) it times, counting the
// frames the window draws (scene-graph synchronisation to buffer swap):
//
//   start      start-up until the window is idle
//   open       "open entity <model>" until idle (the command's own time is
//              the document's load)
//   idle       5 s with nothing happening: frames and CPU time
//   move step  a click on the move panel's "5" button
//   scale step a click on the scale panel's "1.2" button
//   slice      "slice" until the layer view is shown and the window idle
//   layer key  the Down key on the layer slider
//   layer set  the slider's upper value set to the middle (what a drag does)
//   idle       5 s again, with the layer view shown
//
// The idle lines also count the GUI thread's wake-ups: its event loop
// going to wait and coming back (and, from the kernel's side, the voluntary
// context switches of the main thread), in all and per second. With
// ORV_BENCH_TRACE set they list the timers that fired, by receiver.
//
// "Idle" is a second without a frame. Each line gives the wall time until
// the last frame, the frames drawn and their summed drawing time, the
// process's CPU time, and the resident and peak memory after the stage.
// With ORV_BENCH_TRACE set every frame of a stage is listed, the idle
// stages are marked for a debugger (bench_trace_on/off), the click's
// press and release are 300 ms apart, and three more stages (the move
// command alone, a model-list refresh alone, a bare repaint) show where
// the frames of an input come from.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "benchutil.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "shell/TGuiApplication.h"

// Empty markers for a debugger's breakpoints (ORV_BENCH_TRACE runs).
extern "C" __attribute__((noinline)) void bench_trace_on() { asm volatile(""); }
extern "C" __attribute__((noinline)) void bench_trace_off() { asm volatile(""); }
extern "C" __attribute__((noinline)) void bench_frame_mark() { asm volatile(""); }

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double CpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// VmRSS and VmHWM of the process in MiB.
void Memory(double& rss, double& peak)
{
    rss = peak = 0;
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.size() < 2) continue;
        if (w[0] == "VmRSS:") rss = w[1].toDouble() / 1024;
        if (w[0] == "VmHWM:") peak = w[1].toDouble() / 1024;
    }
}

// Voluntary context switches of the process's main thread (its thread ID is
// the process ID): each is a wait in which the thread went to sleep.
long MainThreadSwitches()
{
    QFile f("/proc/self/task/" + QString::number(QCoreApplication::applicationPid()) + "/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLong();
    return -1;
}

// Counts the GUI thread's event loop going to wait for events (each wait
// ends in a wake-up); with a trace, the timer events delivered on that
// thread by receiver.
class WakeCounter : public QObject {
public:
    WakeCounter()
    {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] { ++m_wakes; },
                Qt::DirectConnection);
        if (qEnvironmentVariableIsSet("ORV_BENCH_TRACE")) QCoreApplication::instance()->installEventFilter(this);
    }
    void Reset()
    {
        m_wakes = 0;
        m_timers.clear();
    }
    long Wakes() const { return m_wakes; }
    void PrintTimers() const
    {
        for (const auto& t : m_timers) std::printf("    timer %-60s %6ld\n", t.first.c_str(), t.second);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Timer && o->thread() == thread()) {
            QString name = o->metaObject()->className();
            if (!o->objectName().isEmpty()) name += " \"" + o->objectName() + "\"";
            if (QObject* p = o->parent()) name += QString(" in ") + p->metaObject()->className();
            ++m_timers[name.toStdString()];
        }
        return false;
    }

private:
    long m_wakes = 0;
    std::map<std::string, long> m_timers;
};

// Start and end of every frame the window draws.
class FrameLog : public QObject {
public:
    explicit FrameLog(QQuickWindow* w)
    {
        connect(w, &QQuickWindow::beforeSynchronizing, this, [this] {
            std::lock_guard<std::mutex> l(m);
            start = Clock::now();
            bench_frame_mark();
        }, Qt::DirectConnection);
        connect(w, &QQuickWindow::frameSwapped, this, [this] {
            std::lock_guard<std::mutex> l(m);
            frames.push_back({start, Clock::now()});
        }, Qt::DirectConnection);
    }
    struct Frame {
        Clock::time_point begin, end;
    };
    size_t Count()
    {
        std::lock_guard<std::mutex> l(m);
        return frames.size();
    }
    std::vector<Frame> Since(size_t n)
    {
        std::lock_guard<std::mutex> l(m);
        return std::vector<Frame>(frames.begin() + std::min(n, frames.size()), frames.end());
    }
    Clock::time_point LastEnd()
    {
        std::lock_guard<std::mutex> l(m);
        return frames.empty() ? Clock::time_point() : frames.back().end;
    }

private:
    std::mutex m;
    Clock::time_point start;
    std::vector<Frame> frames;
};

// Runs the event loop (blocking, no busy wait) for ms.
void Sleep(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until cond holds (checked every 20 ms) or limitMs.
template <typename Cond>
bool Until(Cond cond, int limitMs)
{
    const auto t0 = Clock::now();
    QEventLoop loop;
    QTimer tick;
    bool ok = cond();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ok = cond();
        if (ok || Ms(Clock::now() - t0) > limitMs) loop.quit();
    });
    tick.start(20);
    if (!ok) loop.exec();
    return ok;
}

class Driver {
public:
    Driver(QQmlApplicationEngine& e, QQuickWindow* w) : m_engine(e), m_window(w), m_log(w) {}

    QVariant Eval(const QString& js)
    {
        QObject* root = m_engine.rootObjects().value(0);
        QQmlExpression e(m_engine.contextForObject(root), root, js);
        return e.evaluate();
    }

    // Idle: a second without a frame (and extra, when given, holds).
    template <typename Extra>
    bool WaitIdle(Clock::time_point since, int limitMs, Extra extra)
    {
        return Until(
            [&] {
                const auto last = std::max(since, m_log.LastEnd());
                return Ms(Clock::now() - last) >= 1000 && extra();
            },
            limitMs);
    }
    bool WaitIdle(Clock::time_point since, int limitMs = 60000)
    {
        return WaitIdle(since, limitMs, [] { return true; });
    }

    // Runs action after the window settled, waits for idle and prints the
    // stage's line.
    template <typename Action, typename Extra>
    void Stage(const char* name, Action action, Extra extra, int limitMs = 120000)
    {
        WaitIdle(Clock::now(), 30000);
        const size_t n0 = m_log.Count();
        const double cpu0 = CpuMs();
        const auto t0 = Clock::now();
        const double ownMs = action();
        const bool idle = WaitIdle(t0, limitMs, extra);
        const double cpu = CpuMs() - cpu0;
        Print(name, t0, n0, cpu, ownMs, idle);
    }
    template <typename Action>
    void Stage(const char* name, Action action, int limitMs = 120000)
    {
        Stage(name, action, [] { return true; }, limitMs);
    }

    void Idle(const char* name)
    {
        WaitIdle(Clock::now(), 30000);
        const size_t n0 = m_log.Count();
        const double cpu0 = CpuMs();
        const auto t0 = Clock::now();
        const long switches0 = MainThreadSwitches();
        m_wakes.Reset();
        const bool trace = qEnvironmentVariableIsSet("ORV_BENCH_TRACE");
        if (trace) bench_trace_on();
        Sleep(5000);
        if (trace) bench_trace_off();
        const long wakes = m_wakes.Wakes();
        const long switches = MainThreadSwitches() - switches0;
        const double cpu = CpuMs() - cpu0;
        const double secs = Ms(Clock::now() - t0) / 1000;
        const auto f = m_log.Since(n0);
        double rss, peak;
        Memory(rss, peak);
        std::printf("%-12s 5 s: %3zu frames, cpu %7.1f ms, GUI thread wake-ups %4ld (%5.1f/s), "
                    "main thread switches %4ld (%5.1f/s) | rss %7.1f MiB, peak %7.1f MiB\n",
                    name, f.size(), cpu, wakes, wakes / secs, switches, switches / secs, rss, peak);
        if (qEnvironmentVariableIsSet("ORV_BENCH_TRACE")) m_wakes.PrintTimers();
        std::fflush(stdout);
    }

    void Print(const char* name, Clock::time_point t0, size_t n0, double cpu, double ownMs, bool idle)
    {
        const auto f = m_log.Since(n0);
        double draw = 0, worst = 0;
        for (const auto& fr : f) {
            const double d = Ms(fr.end - fr.begin);
            draw += d;
            worst = std::max(worst, d);
        }
        const double toLast = f.empty() ? 0 : Ms(f.back().end - t0);
        double rss, peak;
        Memory(rss, peak);
        std::printf("%-12s to last frame %9.1f ms, %3zu frames drawing %8.1f ms (longest %6.1f), "
                    "own call %8.1f ms, cpu %8.1f ms | rss %7.1f MiB, peak %7.1f MiB%s\n",
                    name, toLast, f.size(), draw, worst, ownMs, cpu, rss, peak, idle ? "" : " (not idle)");
        if (qEnvironmentVariableIsSet("ORV_BENCH_TRACE"))
            for (const auto& fr : f)
                std::printf("    frame at %8.1f ms, %7.1f ms long\n", Ms(fr.begin - t0), Ms(fr.end - fr.begin));
        std::fflush(stdout);
    }

    QQuickItem* Item(const QString& name) { return Find(m_window->contentItem(), name); }

    static QQuickItem* Find(QQuickItem* root, const QString& name)
    {
        if (root->objectName() == name && root->isVisible()) return root;
        for (QQuickItem* c : root->childItems())
            if (QQuickItem* f = Find(c, name)) return f;
        return nullptr;
    }

    static QPoint Centre(QQuickItem* item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // Moves the mouse over item and lets hover effects end.
    QPoint Hover(QQuickItem* item, QPointF at = QPointF(-1, -1))
    {
        const QPoint p = at.x() < 0 ? Centre(item) : item->mapToScene(at).toPoint();
        QTest::mouseMove(m_window, p);
        WaitIdle(Clock::now(), 10000);
        return p;
    }

    void Click(const QPoint& p)
    {
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, p);
        if (qEnvironmentVariableIsSet("ORV_BENCH_TRACE")) Sleep(300);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, p);
    }

    double Cmd(const QString& cmd)
    {
        const auto t0 = Clock::now();
        CUIBinder::Instance()->CurProcessor()->ProcessCmd(cmd);
        return Ms(Clock::now() - t0);
    }

    QQmlApplicationEngine& m_engine;
    QQuickWindow* m_window;
    FrameLog m_log;
    WakeCounter m_wakes;
};

void Run(Driver& d, const QString& model)
{
    CDataDoc* doc = CUIBinder::Instance()->CurDoc();
    d.Stage("start", [] { return 0.0; });
    d.Stage("open", [&] { return d.Cmd("open entity " + model); },
            [&] { return d.Eval("modelList.count").toInt() > 0; });
    if (doc->m_Meshes.empty()) {
        std::fprintf(stderr, "the model did not open\n");
        return;
    }
    d.Idle("idle");

    // Select all and open the move panel.
    d.Cmd("selall");
    auto tool = [&](const char* name) {
        QQuickItem* t = d.Item(QString("tool") + name);
        if (!t) {
            std::fprintf(stderr, "no tool %s\n", name);
            return false;
        }
        d.Click(d.Hover(t));
        d.WaitIdle(Clock::now(), 10000);
        return true;
    };
    auto step = [&](const char* stage, const char* button) {
        QQuickItem* b = d.Item(QString("trans_") + button);
        if (!b) {
            std::fprintf(stderr, "no button %s\n", button);
            return;
        }
        const QPoint p = d.Hover(b);
        d.Stage(stage, [&] {
            d.Click(p);
            return 0.0;
        });
    };
    if (tool("Move")) step("move step", "5");
    if (qEnvironmentVariableIsSet("ORV_BENCH_TRACE")) {
        d.Stage("move cmd", [&] { return d.Cmd("move x 5"); });
        d.Stage("tree only", [&] {
            bench_trace_on();
            d.Eval("updateModelTree()");
            return 0.0;
        });
        bench_trace_off();
        d.Stage("repaint", [&] { return d.Cmd("repaint"); });
    }
    if (tool("Scale")) step("scale step", "1.2");
    tool("Scale");  // closes the panel

    d.Stage("slice", [&] { return d.Cmd("slice"); },
            [&] { return !doc->IsBusy() && !doc->m_LayerModels.empty(); }, 900000);
    if (doc->m_LayerModels.empty()) {
        std::fprintf(stderr, "the slice gave no layer model\n");
        return;
    }
    QQuickItem* slider = d.Item("layerSlider");
    if (!slider) {
        std::fprintf(stderr, "no layer slider\n");
    } else {
        // A hover gives the slider the keyboard focus where hover events
        // are on; here it is given directly.
        d.Hover(slider, QPointF(slider->width() * 0.3, slider->height() / 2));
        slider->forceActiveFocus();
        if (qEnvironmentVariableIsSet("ORV_BENCH_TRACE"))
            std::printf("    slider %s focus %d, %s\n", qPrintable(d.Eval("layerSlider.first.value + ' ' + layerSlider.second.value + ' ' + layerSlider.from + ' ' + layerSlider.to").toString()),
                        slider->hasActiveFocus(), qPrintable(d.Eval("layerSlider.rangeText").toString()));
        d.Stage("layer key", [&] {
            QTest::keyClick(d.m_window, Qt::Key_Down);
            return 0.0;
        });
        // What a drag of the upper handle does, without the pointer.
        d.Stage("layer set", [&] {
            d.Eval("layerSlider.second.value = Math.round((layerSlider.from + layerSlider.to) / 2)");
            return 0.0;
        });
    }
    if (qEnvironmentVariableIsSet("ORV_BENCH_TRACE"))
        std::printf("    slider %s, %s\n", qPrintable(d.Eval("layerSlider.first.value + ' ' + layerSlider.second.value").toString()),
                    qPrintable(d.Eval("layerSlider.rangeText").toString()));
    d.Idle("idle layers");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("no display: run under xvfb-run\n");
        return 0;
    }
    if (argc < 2) {
        // One process per model, so that each has its own peak memory.
        int rc = 0;
        for (const char* name : {"dragon_res3.stl", "dragon_res2.stl"}) {
            const std::string p = bench::ModelPath(name);
            if (p.empty()) continue;
            std::printf("== %s\n", name);
            std::fflush(stdout);
            const std::string cmd = std::string("'") + argv[0] + "' '" + p + "'";
            rc |= std::system(cmd.c_str());
        }
        return rc == 0 ? 0 : 1;
    }
    const QString model = QDir().absoluteFilePath(QString::fromLocal8Bit(argv[1]));

    QTemporaryDir home;
    const QString config = home.filePath(".config");
    QDir().mkpath(config + "/Quillmar");
    {
        QFile conf(config + "/Quillmar/Orv Vavira3.conf");
        if (!conf.open(QIODevice::WriteOnly) || conf.write("[ORV3.config]\nnGuidePage=0\nbOnlineMode=0\n") <= 0) {
            std::fprintf(stderr, "cannot write the profile\n");
            return 1;
        }
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(".local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(".cache").toLocal8Bit());
    qputenv("ORV3_COMMAND_FILE", home.filePath("commands.txt").toLocal8Bit());
    qputenv("LANG", "C.UTF-8");
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "basic");
    std::printf("render loop %s, model %s\n", qgetenv("QSG_RENDER_LOOP").constData(), qPrintable(model));
    std::fflush(stdout);

    QByteArray arg0 = argv[0];
    char* args[] = {arg0.data(), nullptr};
    int n = 1;
    const int code = RunOrvApplication(n, args, QUrl("qrc:///src/main.qml"), [&](QQmlApplicationEngine& engine) {
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window) {
            std::fprintf(stderr, "no main window\n");
            QCoreApplication::exit(1);
            return;
        }
        auto* d = new Driver(engine, window);
        QTimer::singleShot(0, [d, window, model] {
            Until([] { return CUIBinder::Instance()->m_bDocStarted.load(); }, 60000);
            Run(*d, model);
            delete d;
            (void)window;
            QCoreApplication::exit(0);
        });
    });
    return code;
}
