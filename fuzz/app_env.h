// The application side for the targets that run application code: one
// application object per process, whose home folder, standard paths and
// runtime folder lie in the process's scratch folder, and the translation
// object and the hub that the application code reaches. The shipped data is
// found as "Data" beside the executable, as the program finds it.
#pragma once

#include <QCoreApplication>
#include <QStandardPaths>

#include <sys/stat.h>

#include "commands/CUIBinder.h"
#include "util/TLanguage.h"
#include "fuzz_util.h"

namespace orvfuzz {

inline void StartApp()
{
    if (QCoreApplication::instance()) return;
    const std::string& dir = ScratchDir();
    // Nothing of the user's own is read or written.
    qputenv("HOME", QByteArray::fromStdString(dir));
    const std::string run = dir + "/run";
    ::mkdir(run.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(run));
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) qunsetenv(v);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "orvfuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    QCoreApplication::setOrganizationName("QuillmarFuzz");
    QCoreApplication::setApplicationName("orvfuzz");
    QCoreApplication::setApplicationVersion("3.3.4");
    new LangTrans();
    CUIBinder::Instance();
}

// Delivers queued calls and deferred deletions.
inline void Pump()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace orvfuzz
