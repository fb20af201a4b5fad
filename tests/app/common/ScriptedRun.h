// The whole program driven by a script of steps while its event loop turns:
// each step acts once and then waits until it is done; a step that takes
// longer than its limit (a hang guard, generous for a loaded machine under
// the sanitizers) ends the script, is named and leaves a grab of the
// window under test-shots/ ("timed_out_<step>.png"). Also: a timer that
// polls for tests that do without steps, the program's window as a test
// reaches it (its QML, popups, and the real clicks on menus and buttons),
// and a folder's whole content for before-and-after comparisons.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "CoreWindow.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "document/CDataDoc.h"

namespace scripted {

struct Step {
    QString name;
    std::function<void()> act;
    std::function<bool()> done;
    int limitMs = 180000;
};

// Stops a Poll.
using Stop = std::function<void()>;

// Calls turn on a timer of root every everyMs milliseconds, with the
// milliseconds since the timer was set up, until turn calls stop. A turn
// that spins the event loop (WaitFor, Spin) stops the timer first.
inline void Poll(QObject* root, int everyMs, std::function<void(qint64 ms, const Stop& stop)> turn)
{
    auto* poll = new QTimer(root);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const Stop stop = [poll] { poll->stop(); };
    QObject::connect(poll, &QTimer::timeout, [clock, stop, turn] { turn(clock->elapsed(), stop); });
    poll->start(everyMs);
}

// Runs the steps on a timer of root; then calls finish (which ends the
// program, "exit" on standard input say). The names of steps that ran out
// of time go into failed.
inline void Run(QObject* root, std::vector<Step> steps, std::function<void()> finish, QStringList& failed)
{
    struct State {
        std::vector<Step> steps;
        size_t at = 0;
        bool acted = false;
        QElapsedTimer clock;
    };
    auto st = std::make_shared<State>();
    st->steps = std::move(steps);
    Poll(root, 50, [root, st, finish, &failed](qint64, const Stop& stop) {
        if (st->at >= st->steps.size()) {
            stop();
            finish();
            return;
        }
        const Step& s = st->steps[st->at];
        if (!st->acted) {
            st->acted = true;
            st->clock.start();
            if (s.act) s.act();
            return;
        }
        if (s.done()) {
            ++st->at;
            st->acted = false;
            return;
        }
        if (st->clock.elapsed() > s.limitMs) {
            failed << s.name;
            st->at = st->steps.size();
            // What the window showed then, for the one who reads the failure.
            if (auto* w = qobject_cast<QQuickWindow*>(root)) {
                QDir().mkpath(ORV_SHOTS_DIR);
                QString name = s.name;
                w->grabWindow().save(QString(ORV_SHOTS_DIR) + "/timed_out_" + name.replace(' ', '_') + ".png");
            }
        }
    });
}

// A step that clicks and waits for what the click shows; when nothing
// shows within everyMs, it clicks again, as a user would.
//
// A popup's "opened" is false from the moment its closing transition
// starts, while it is still shown, modal and taking the mouse: a click sent
// as soon as the slicing wait's "opened" turned false lands on the wait's
// dimmed background and is lost, as a user's click on a wait still on the
// screen would be. A step that clicks after a wait should begin only once
// the wait is no longer "visible". "opened" turns true only when the
// opening transition has run; in the layer view under software OpenGL each
// frame may take a good part of a second, so a menu can be on its way for a
// while, and a second click on a menu bar title then closes it again.
inline Step ClickUntil(const QString& name, std::function<void()> click, std::function<bool()> shown,
                       int everyMs = 3000)
{
    auto since = std::make_shared<QElapsedTimer>();
    return Step{name,
                [click, since] {
                    since->start();
                    click();
                },
                [name, click, shown, since, everyMs, clicks = std::make_shared<int>(1)] {
                    if (shown()) {
                        if (*clicks > 1) std::printf("%s: shown after %d clicks\n", qPrintable(name), *clicks);
                        return true;
                    }
                    if (since->elapsed() > everyMs) {
                        since->start();
                        ++*clicks;
                        click();
                    }
                    return false;
                },
                60000};
}

// Every entry below dir, hidden ones included, each file with its bytes and
// each link with its target (never followed); folders end in "/".
inline std::map<QString, QByteArray> Tree(const QString& dir)
{
    std::map<QString, QByteArray> tree;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.isSymLink()) {
            tree[e.fileName() + " ->"] = QFile::encodeName(e.symLinkTarget());
        } else if (e.isDir()) {
            tree[e.fileName() + "/"] = QByteArray();
            for (const auto& sub : Tree(e.filePath())) tree[e.fileName() + "/" + sub.first] = sub.second;
        } else {
            QFile f(e.filePath());
            tree[e.fileName()] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
    }
    return tree;
}

inline QString Names(const std::map<QString, QByteArray>& tree)
{
    QStringList names;
    for (const auto& e : tree) names << e.first;
    return names.join(", ");
}

// A click of the left (or another) button in the middle of the item.
inline bool Click(QQuickWindow* window, QQuickItem* item, Qt::MouseButton b = Qt::LeftButton)
{
    if (!item || !item->isVisible()) return false;
    QTest::mouseClick(window, b, Qt::NoModifier, corewindow::Centre(item));
    return true;
}

// A shown item of the window by object name, or null.
inline QQuickItem* Shown(QQuickWindow* window, const QString& name)
{
    QQuickItem* it = corewindow::FindItem(window, name);
    return it && it->width() > 0 ? it : nullptr;
}

// The program's main window as a test's steps reach it, taken by Attach in
// the callback that corewindow::RunOnModel (or RunWithoutModel) calls once
// the window is loaded.
struct Window {
    QQmlApplicationEngine* engine = nullptr;
    QObject* root = nullptr;
    QQuickWindow* window = nullptr;

    // False when the engine has no main window.
    bool Attach(QQmlApplicationEngine& e)
    {
        engine = &e;
        root = e.rootObjects().value(0);
        window = qobject_cast<QQuickWindow*>(root);
        return window != nullptr;
    }
    // The value of a QML expression in the window's context; the window
    // itself is that evaluation as corewindow::SliceWhenListed and
    // QuietAfterSlice take it.
    QVariant eval(const QString& js) const { return corewindow::Eval(*engine, root, js); }
    QVariant operator()(const QString& js) const { return eval(js); }
    // Whether the popup (any object) of that name is there with the boolean
    // property true.
    bool popup(const char* name, const char* property) const
    {
        QObject* p = root->findChild<QObject*>(name);
        return p && p->property(property).toBool();
    }
    // Opened: shown, its opening transition run (see ClickUntil).
    bool popupOpen(const char* name) const { return popup(name, "opened"); }
    // There and no longer visible: its closing transition run too.
    bool popupGone(const char* name) const
    {
        QObject* p = root->findChild<QObject*>(name);
        return p && !p->property("visible").toBool();
    }
    // A click in the middle of the shown item of that object name; false
    // when none is shown.
    bool click(const char* name) const { return Click(window, Shown(window, name)); }
    // A grab of the window saved as test-shots/name; false when it could
    // not be saved.
    bool shot(const QString& name) const
    {
        QDir().mkpath(ORV_SHOTS_DIR);
        return window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/" + name);
    }
    // No wait on the screen (not even one fading out: see ClickUntil) and
    // nothing working: no build or support worker, the document not busy.
    bool idle() const
    {
        CUIBinder* hub = CUIBinder::Instance();
        return !eval("waitDlg.visible").toBool() && !hub->CurProcessor()->WorkersRunning() &&
               !hub->CurDoc()->IsBusy();
    }
    // Closes every message box that opens within 3 s, each with a click on
    // its OK button, and waits (5 s at the most) for it to go.
    void closeMessageBoxes() const
    {
        while (qmlharness::WaitFor([&] { return eval("msgDialog.opened").toBool(); }, 3000)) {
            if (QQuickItem* ok = corewindow::FindItem(window, "msgOk"))
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(ok));
            qmlharness::WaitFor([&] { return !eval("msgDialog.visible").toBool(); }, 5000);
        }
    }
    // The entity ID of the model list's row of that name; -1 when none.
    int entityID(const QString& name) const
    {
        return eval("(function() { for (var i = 0; i < modelList.count; ++i) if (modelList.get(i).name === '" +
                    name + "') return modelList.get(i).entityID; return -1 })()")
            .toInt();
    }
    // The model list's names, in order.
    QStringList modelNames() const
    {
        return eval("(function() { var l = []; for (var i = 0; i < modelList.count; ++i)"
                    " l.push(modelList.get(i).name); return l })()")
            .toStringList();
    }
    // The lines the warning bar holds (shown or not).
    QStringList warningLines() const
    {
        return eval("warningBar.warnings.map(function(w) { return w.text })").toStringList();
    }
    // What the window shows as a script ends, read before the program is
    // ended: the text of the message box that is up (empty when none) and
    // the prompt log.
    struct Ending {
        QString messageText;
        QStringList prompts;
    };
    Ending ending() const
    {
        Ending e;
        if (popup("msgDialog", "visible")) e.messageText = eval("msgDialog.text").toString();
        e.prompts = eval("promptList").toStringList();
        return e;
    }
    // A click on the menu bar's "File" title, as the dialogs' tests click
    // it; false when the menu bar is not shown.
    bool clickFileMenu() const
    {
        QQuickItem* bar = Shown(window, "fileMenu");
        if (!bar) return false;
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, bar->mapToScene(QPointF(40, 20)).toPoint());
        return true;
    }
};

// A step that resizes the window and waits for it to be drawn at the new
// size (half a second at it).
inline Step ResizeStep(const Window& ui, const QString& name, QSize size)
{
    auto since = std::make_shared<QElapsedTimer>();
    return Step{name,
                [&ui, since, size] {
                    ui.window->resize(size);
                    since->start();
                },
                [&ui, since, size] { return ui.window->size() == size && since->elapsed() > 500; }};
}

// Runs the whole program on model (with no file to open when model is
// empty) and Run's steps on its window once it is loaded, the window taken
// into ui. Returns the program's exit code.
inline int RunScript(Window& ui, const QString& model, std::vector<Step> steps, std::function<void()> finish,
                     QStringList& failed)
{
    const auto loaded = [&](QQmlApplicationEngine& e) {
        ASSERT_TRUE(ui.Attach(e));
        Run(ui.root, std::move(steps), finish, failed);
    };
    return model.isEmpty() ? corewindow::RunWithoutModel(loaded) : corewindow::RunOnModel(model, loaded);
}

// RunScript on the program started without a model, ended by "exit" on
// its standard input (input, closed then): what the window shows as the
// script ends goes into end, and atEnd, when given, runs just before the
// exit. Returns the program's exit code.
inline int RunThenExit(Window& ui, std::vector<Step> steps, corewindow::StdinPipe& input, Window::Ending& end,
                       QStringList& failed, std::function<void()> atEnd = {})
{
    const int code = RunScript(ui, QString(), std::move(steps), [&] {
        end = ui.ending();
        if (atEnd) atEnd();
        ASSERT_TRUE(input.SayExit());
    }, failed);
    input.Close();
    return code;
}

// RunThenExit for a script that looks at the window in its own steps.
inline int RunThenExit(Window& ui, std::vector<Step> steps, corewindow::StdinPipe& input, QStringList& failed)
{
    Window::Ending end;
    return RunThenExit(ui, std::move(steps), input, end, failed);
}

// Calls then from a timer of the window once its command table exists (the
// start notice "view a" has been sent), or after a minute at the most; the
// timer is stopped first, so then may spin the event loop. False when the
// recorder that sees the notice could not be made.
inline bool WhenStarted(const Window& ui, std::function<void()> then)
{
    QObject* rec = corewindow::AttachRecorder(*ui.engine, ui.root);
    if (!rec) return false;
    auto ticks = std::make_shared<int>(0);
    Poll(ui.root, 200, [rec, ticks, then](qint64, const Stop& stop) {
        if (!rec->property("lines").toStringList().contains("processQueuedCmd:view a") && ++*ticks < 300) return;
        stop();
        then();
    });
    return true;
}

}  // namespace scripted
