// The whole program driven by a script of steps while its event loop turns:
// each step acts once and then waits until it is done; a step that takes
// longer than its limit (a hang guard, generous for a loaded machine under
// the sanitizers) ends the script, is named and leaves a grab of the
// window under test-shots/ ("timed_out_<step>.png"). Also: a folder's whole
// content for before-and-after comparisons, and the real clicks on menus
// and buttons of the program's window.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "CoreWindow.h"

namespace scripted {

struct Step {
    QString name;
    std::function<void()> act;
    std::function<bool()> done;
    int limitMs = 180000;
};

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
    auto* st = new State;
    st->steps = std::move(steps);
    auto* poll = new QTimer(root);
    QObject::connect(poll, &QTimer::timeout, [root, st, poll, finish, &failed] {
        if (st->at >= st->steps.size()) {
            poll->stop();
            delete st;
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
    poll->start(50);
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

}  // namespace scripted
