// Standard-input command reader: a detached thread reads whitespace-separated
// words from standard input and hands each one, as a command line, to the
// command processor through signal_BGCmd, at most one word every 100 ms.
//
// A second reader reads a command file, one command per line, every
// m_nBatfileInterval ms (sleeping in between); the hub starts it when the
// environment variable ORV3_COMMAND_FILE names the file. Once read, the file
// is taken off its name, and only that file: one renamed onto the name while
// it was read is read in turn, not removed unread. A line whose bytes would
// not reach the file system as they are (not text of the system's encoding,
// UTF-8) is refused with a line of the log, never run under another name.
//
// A word or a line longer than kMaxLineBytes is refused with a line of the
// log ("Command refused: ..."): it is read and dropped past the bound, never
// held whole. So is a command file that is there but is no regular file (a
// FIFO, a device), once until it changes.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class BGServer : public QObject {
    Q_OBJECT
public:
    // The longest command line (or word of standard input) taken, in bytes.
    static constexpr qint64 kMaxLineBytes = 64 * 1024;

    static BGServer* Instance();
    // Stops the readers and schedules the object's deletion on its thread.
    // Words a reader takes afterwards are dropped; it returns without
    // waiting for a reader blocked on standard input.
    static void ReleaseInstance();

    void StartConsoleThread();
    void StartBatfileThread();
    void StartWebsockThread() {}
    void StartLocalThread() {}
    void PushCmd(const QString& cmd);

    void SetBatfilePath(const QString& path);

    // Called on the command-file reader's thread after a file under path
    // has been read and closed, before it is taken off its name; empty for
    // none. Lets a test rename another file onto the name at that moment.
    static void SetAfterReadHook(std::function<void(const QString& path)> hook);

    // Readers (of any instance) whose threads have not ended yet.
    static int RunningReaders();

    // The shared hand-over point between a detached reader and the object:
    // the reader emits only through it, under its lock, and the object
    // leaves it before it goes.
    struct Link {
        std::mutex mutex;
        BGServer* target = nullptr;
    };

signals:
    void signal_BGCmd(QString cmd);

private:
    explicit BGServer(QObject* parent = nullptr);
    ~BGServer() override;

    static void Thread_ReadConsole(std::shared_ptr<Link> link);
    static void Thread_ReadBatFile(std::shared_ptr<Link> link, BGServer* self);

    std::atomic<int> m_nStopState{0};
    std::thread m_ConsoleThread;
    std::thread m_BatfileThread;
    QString m_strBatfilePath;
    int m_nBatfileInterval = 2000;  // ms between two reads of the command file

    std::shared_ptr<Link> m_Link;
    std::atomic<bool> m_bBatfileRunning{false};
    // Wakes the command-file reader for a stop request and its caller for
    // the acknowledgement.
    std::mutex m_WakeMutex;
    std::condition_variable m_Wake;

    static BGServer* m_Instance;
    static std::mutex m_Mutex;
};
