// Process set-up for tests of the parameter model and the configuration
// files: an application object, a home folder of the process's own, Qt's
// standard-path test mode, the translation object and a prompt and UI
// command recorder on the hub.
//
// The parameter model is a process-wide singleton that the tests of one
// executable share; the hub (with its documents and renderers) is ended by
// the fixtures that make one, so each of their tests gets a fresh one.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "commands/CUIBinder.h"
#include "models/CModelTree.h"
#include "models/CSupModifier.h"
#include "settings/paramcontrol.h"
#include "util/TLanguage.h"

namespace orvtest {

struct AppEnv {
    // The process's folder; each test's home folder is a fresh one in it.
    QTemporaryDir root;
    int homes = 0;
    QString home;
    std::vector<std::pair<QString, int>> prompts;
    QStringList uiCmds;

    // Prompts with that text (at any level when level is -1).
    int CountPrompt(const QString& text, int level = -1) const
    {
        int n = 0;
        for (const auto& p : prompts)
            if (p.first == text && (level < 0 || p.second == level)) ++n;
        return n;
    }
    bool HasPromptStartingWith(const QString& start) const
    {
        for (const auto& p : prompts)
            if (p.first.startsWith(start)) return true;
        return false;
    }
};

// Makes dir a folder of links to the files of the shipped data folder, so
// that files the program creates there (missing material databases) never
// land in the source tree. Safe against other processes doing the same.
inline void LinkShippedData(const QString& dir)
{
    QFileInfo info(dir);
    if (info.isSymLink()) QFile::remove(dir);
    QDir().mkpath(dir);
    const QDir src(ORV_DATA_DIR);
    for (const QFileInfo& f : src.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        QString target = dir + "/" + f.fileName();
        QFileInfo t(target);
        if (t.exists() && !t.isSymLink()) QFile::remove(target);   // made while the source lacked it
        if (!QFileInfo(target).isSymLink()) QFile::link(f.absoluteFilePath(), target);
    }
}

// Gives HOME a new empty folder.
inline void NewHome(AppEnv& e)
{
    e.home = e.root.path() + QString("/home%1").arg(++e.homes);
    QDir().mkpath(e.home);
    qputenv("HOME", e.home.toUtf8());
}

// Ends what the program makes once per process: the hub with its documents
// and renderers, the support editor, the model list and the parameter
// model. With a new home folder and an empty recorder, the next test starts
// as in a process of its own.
inline void EndProgramState(AppEnv& e)
{
    CUIBinder::ReleaseInstance();
    CSupModifier::ReleaseInstance();
    CModelTree::ReleaseInstance();
    ParamControl::ReleaseInstance();
    // What was deleted later goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    NewHome(e);
    e.prompts.clear();
    e.uiCmds.clear();
}

// After each test of an executable that set up the environment.
class EndsProgramState : public testing::EmptyTestEventListener {
public:
    explicit EndsProgramState(AppEnv& e) : m_Env(e) {}
    void OnTestEnd(const testing::TestInfo&) override { EndProgramState(m_Env); }

private:
    AppEnv& m_Env;
};

// Once per process. The shipped data is reached as "Data" beside the test
// executable, as the program finds it beside its own. Each test starts with
// a fresh program state (EndProgramState).
inline AppEnv& Env()
{
    static AppEnv* env = [] {
        static int argc = 1;
        static char name[] = "orvtest";
        static char* argv[] = {name, nullptr};
        // A test that draws text makes its GUI application first.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        auto* e = new AppEnv;
        NewHome(*e);
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("QuillmarTest");
        QCoreApplication::setApplicationName(QString("orv_pc_%1").arg(::getpid()));
        LinkShippedData(QCoreApplication::applicationDirPath() + "/Data");
        new LangTrans();
        testing::UnitTest::GetInstance()->listeners().Append(new EndsProgramState(*e));
        return e;
    }();
    // The recorder follows the hub: after a test ended it
    // (CUIBinder::ReleaseInstance) the next call wires the fresh one.
    static QPointer<CUIBinder> wired;
    if (!wired) {
        CUIBinder* hub = CUIBinder::Instance();
        // Recorded on the main thread: what a worker thread emits arrives
        // queued, in order, when the test turns the event loop.
        QObject* app = QCoreApplication::instance();
        AppEnv* e = env;
        QObject::connect(hub, &CUIBinder::signal_Prompt, app, [e](QString p, int level) {
            e->prompts.emplace_back(p, level);
        });
        QObject::connect(hub, &CUIBinder::signal_uiCmd, app, [e](QString c) { e->uiCmds << c; });
        wired = hub;
    }
    return *env;
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

}  // namespace orvtest
