// The application object and the program's start-up.
//
// TGuiApplication adds the two ways of opening files from outside: the
// command-line list after "-m" (paths separated by ";") and the operating
// system's file-open requests. Both become the command line
// "open entity <path>". The document and the command table exist only after
// the 3D view's first synchronisation, so paths that arrive earlier wait for
// the hub's start notice.
#pragma once

#include <QApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QQmlApplicationEngine;

class TGuiApplication : public QApplication {
public:
    TGuiApplication(int& argc, char** argv);

    // Reads the start-up file list and starts the 2000 ms timer that opens
    // it.
    void readAllArgs(int argc, char** argv);
    // The list after "-m" when "-m" is the first argument and a second
    // follows; empty parts are kept. Otherwise empty.
    static QStringList StartupFileList(int argc, char** argv);

    bool event(QEvent* e) override;
};

// Runs "open entity <path>" for each path, in order: at once when the
// document has started and nothing is waiting, else at the start notice.
class StartupOpener : public QObject {
    Q_OBJECT
public:
    // The application's opener, made on first use.
    static StartupOpener* Of(QCoreApplication* app);

    void Open(const QStringList& paths);
    int Pending() const { return m_Pending.size(); }

private slots:
    void DocStarted();

private:
    explicit StartupOpener(QObject* parent);
    void RunPending();

    QStringList m_Pending;
    bool m_bConnected = false;
};

// The body of main: sets the program up, loads the user interface from
// qml and runs the event loop. -1 when the QML yields no root object,
// otherwise the loop's exit code. loaded, when given, sees the engine with
// its root object just before the loop starts.
int RunOrvApplication(int& argc, char** argv, const QUrl& qml,
                      const std::function<void(QQmlApplicationEngine&)>& loaded = nullptr);
