// Slicing from the window on the real core: the wait dialog's bar follows
// the build from an empty start and the dialog closes when the build ends;
// the model list is read while the build runs; Stop cancels the next build.
// Run under ThreadSanitizer (ORV_SANITIZE=thread) this is the race check of
// the build against the model list.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "document/DocContext.h"
#include "util/TLanguage.h"

using namespace qmlharness;

namespace {

// What one build looked like from the window, sampled every 100 ms.
struct BuildSeen {
    QList<int> bar;             // bar values while the dialog was up and the build ran
    bool decreasing = false;    // a value below the one before
    int turnsAfterEnd = -1;     // samples the dialog stayed up after the build ended
    int listReads = 0;          // model lists read while the build ran
    int rowsWhileBusy = -1;     // rows of the last such list
};

// The program's context of the document, which holds a build, once asked
// to, at its first reading of the general configuration (before the model's
// build steps) until the build is cancelled, or for a minute at most.
class HoldingContext : public CDocContext {
public:
    HoldingContext(CDocContext& inner, CDataDoc& doc) : m_Inner(inner), m_Doc(doc) {}
    QString Dir(Folder folder) override { return m_Inner.Dir(folder); }
    ParamTree& GeneralConfig() override
    {
        if (hold && QThread::currentThread() != m_Doc.thread()) {
            held = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (m_Doc.m_nCancel.load() == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_Inner.GeneralConfig();
    }
    bool InchUnits() override { return m_Inner.InchUnits(); }
    int NozzleCount() override { return m_Inner.NozzleCount(); }
    QString PurgeTowerPath() override { return m_Inner.PurgeTowerPath(); }
    void ImportGeneralConfig(const QString& file, const QString& key, const QString& desc) override
    {
        m_Inner.ImportGeneralConfig(file, key, desc);
    }
    TextTranslator& Translator() override { return m_Inner.Translator(); }

    std::atomic<bool> hold{false};
    // A build was held.
    std::atomic<bool> held{false};

    CDocContext& Inner() { return m_Inner; }

private:
    CDocContext& m_Inner;
    CDataDoc& m_Doc;
};

std::string Ints(const QList<int>& l)
{
    QStringList t;
    for (int v : l) t << QString::number(v);
    return t.join(' ').toStdString();
}

}  // namespace

TEST(SliceWait, BarFollowsTheBuildTheDialogClosesWithItAndStopCancels)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("tower.stl");
    // Tall enough that its build spans several reads of the bar.
    corewindow::WriteBoxStl(stl, 60, 60, 150);
    ASSERT_TRUE(corewindow::UseQuietProfile(dir.filePath("config")));

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());

    BuildSeen seen[2];
    bool timedOut = false, shot = false, taskListed = false, stopClicked = false, buildHeld = false;
    QStringList prompts;

    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        auto eval = [&engine, root](const QString& js) { return corewindow::Eval(engine, root, js); };
        auto* poll = new QTimer(root);
        auto* clock = new QElapsedTimer;
        clock->start();
        auto step = std::make_shared<int>(0);
        auto meshID = std::make_shared<int>(-1);
        auto holder = std::make_shared<std::unique_ptr<HoldingContext>>();
        auto finish = [&, poll, clock, root, holder] {
            if (*holder) {
                buildHeld = (*holder)->held;
                // Nothing builds any more: the document's own context again.
                CUIBinder::Instance()->CurDoc()->SetContext(&(*holder)->Inner());
            }
            poll->stop();
            delete clock;
            prompts = root->property("promptList").toStringList();
            ASSERT_TRUE(input.SayExit());
        };
        QObject::connect(poll, &QTimer::timeout, [=, &input, &seen, &timedOut, &shot, &taskListed, &stopClicked]() {
            CUIBinder* hub = CUIBinder::Instance();
            if (clock->elapsed() > 400000) {
                timedOut = true;
                finish();
                return;
            }
            const bool busy = hub->m_bDocStarted && hub->CurDoc()->IsBusy();
            const bool up = eval("waitDlg.visible").toBool();
            const int build = *step < 4 ? 0 : 1;
            BuildSeen& b = seen[build];
            switch (*step) {
            case 0:
                if (eval("modelList.count").toInt() < 1) return;
                *meshID = eval("modelList.get(0).entityID").toInt();
                // Slices the selected model and writes its print file.
                ASSERT_TRUE(input.Say("slice"));
                ++*step;
                return;
            case 4: {
                // The model again, with its file. The build is held at its
                // start until it is cancelled, so Stop reaches it however
                // long the window takes to open the dialog (drawing the
                // sliced layers, say).
                CDataDoc* doc = hub->CurDoc();
                *holder = std::make_unique<HoldingContext>(doc->Context(), *doc);
                (*holder)->hold = true;
                doc->SetContext(holder->get());
                eval(QString("processCmd('preview 15 %1 1')").arg(*meshID));
                ++*step;
                return;
            }
            case 5:
                // Stop as soon as the dialog stands open.
                if (!up) return;
                if (b.bar.isEmpty()) b.bar << eval("waitDlg.progress").toInt();
                if (!eval("waitDlg.opened").toBool()) return;
                if (QQuickItem* stop = corewindow::FindItem(window, "waitStop")) {
                    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, corewindow::Centre(stop));
                    stopClicked = true;
                }
                ++*step;
                return;
            case 6:
                if (up || hub->CurProcessor()->m_nBuildWorkers > 0) return;
                finish();
                return;
            case 1:
                if (!busy) return;
                ++*step;
                [[fallthrough]];
            case 2: {
                if (busy) {
                    // The list is read as the window would while the build runs.
                    b.rowsWhileBusy = eval("modelTree.getModelList().length").toInt();
                    ++b.listReads;
                    if (up) {
                        const int v = eval("waitDlg.progress").toInt();
                        if (!b.bar.isEmpty() && v < b.bar.last()) b.decreasing = true;
                        b.bar << v;
                        if (build == 0 && !shot && v > 0 && v < 100) {
                            QDir().mkpath(ORV_SHOTS_DIR);
                            shot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/slicewait_progress.png");
                        }
                    }
                    return;
                }
                // The build has ended: count the samples until the dialog goes.
                if (b.turnsAfterEnd < 0) b.turnsAfterEnd = 0;
                if (up && hub->CurProcessor()->m_nBuildWorkers > 0) {
                    ++b.turnsAfterEnd;
                    return;
                }
                if (up) {
                    ++b.turnsAfterEnd;
                    return;
                }
                ++*step;
                return;
            }
            case 3: {
                // The list is read again once the worker has let go: the
                // print task stands in it.
                const QVariantList rows = eval("modelTree.getModelList()").toList();
                for (const QVariant& r : rows)
                    if (r.toMap().value("nModelType").toInt() == 2) taskListed = true;
                if (!taskListed && eval("modelList.count").toInt() < 2) return;
                taskListed = true;
                ++*step;
                return;
            }
            }
        });
        poll->start(100);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(shot);

    // The first build: the bar starts empty, rises through the build and
    // never goes back; the dialog goes with the build.
    const BuildSeen& a = seen[0];
    ASSERT_FALSE(a.bar.isEmpty());
    EXPECT_LT(a.bar.first(), 100) << Ints(a.bar);
    bool between = false;
    for (int v : a.bar) between = between || (v > 0 && v < 100);
    EXPECT_TRUE(between) << Ints(a.bar);
    EXPECT_FALSE(a.decreasing) << Ints(a.bar);
    EXPECT_GE(a.turnsAfterEnd, 0);
    EXPECT_LE(a.turnsAfterEnd, 3);
    EXPECT_GT(a.listReads, 0);
    EXPECT_EQ(a.rowsWhileBusy, 1);
    EXPECT_TRUE(taskListed);

    // The second build's bar starts empty again, not where the first ended;
    // Stop cancels it.
    const BuildSeen& b = seen[1];
    ASSERT_FALSE(b.bar.isEmpty());
    EXPECT_LT(b.bar.first(), 100) << Ints(b.bar);
    EXPECT_TRUE(stopClicked);
    EXPECT_TRUE(buildHeld);
    EXPECT_TRUE(prompts.join("\n").contains("[ -9 ]")) << Str(prompts);
    CUIBinder* hub = CUIBinder::Instance();
    EXPECT_EQ(hub->CurProcessor()->m_nBuildWorkers, 0);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
