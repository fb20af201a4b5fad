#include "commands/BGServer.h"
#include "util/RegularFile.h"

#include <QFile>

#include <chrono>
#include <iostream>
#include <string>

BGServer* BGServer::m_Instance = nullptr;
std::mutex BGServer::m_Mutex;

namespace {

std::atomic<int> s_runningReaders{0};

// Emits the command through the link; false once the object has left it.
bool PushThroughLink(BGServer::Link& link, const QString& cmd)
{
    std::lock_guard<std::mutex> lock(link.mutex);
    if (!link.target)
        return false;
    link.target->PushCmd(cmd);
    return true;
}

}  // namespace

BGServer::BGServer(QObject* parent) : QObject(parent), m_Link(std::make_shared<Link>())
{
    m_Link->target = this;
}

BGServer::~BGServer()
{
    std::lock_guard<std::mutex> lock(m_Link->mutex);
    m_Link->target = nullptr;
}

BGServer* BGServer::Instance()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Instance)
        m_Instance = new BGServer(nullptr);
    return m_Instance;
}

int BGServer::RunningReaders()
{
    return s_runningReaders.load();
}

void BGServer::StartConsoleThread()
{
    ++s_runningReaders;  // counted from the start, so a caller never misses it
    m_ConsoleThread = std::thread(&BGServer::Thread_ReadConsole, m_Link);
    m_ConsoleThread.detach();
}

void BGServer::StartBatfileThread()
{
    ++s_runningReaders;
    m_bBatfileRunning = true;
    m_BatfileThread = std::thread(&BGServer::Thread_ReadBatFile, m_Link, this);
    m_BatfileThread.detach();
}

void BGServer::PushCmd(const QString& cmd)
{
    emit signal_BGCmd(cmd);
}

void BGServer::SetBatfilePath(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_strBatfilePath = path;
}

void BGServer::Thread_ReadConsole(std::shared_ptr<Link> link)
{
    struct Done {
        ~Done() { --s_runningReaders; }
    } done;
    std::string word;
    while (std::cin >> word) {
        if (!PushThroughLink(*link, QString::fromUtf8(word.data(), static_cast<int>(word.size()))))
            return;  // released: the word is dropped and reading ends
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void BGServer::Thread_ReadBatFile(std::shared_ptr<Link> link, BGServer* self)
{
    struct Done {
        ~Done() { --s_runningReaders; }
    } done;
    // `self` stays valid until this reader acknowledges the stop: the
    // release waits for that while this reader runs. Between two reads the
    // reader sleeps the whole interval, woken early only by a stop request.
    int stop = self->m_nStopState.load();
    while (stop == 0) {
        {
            std::unique_lock<std::mutex> lock(self->m_WakeMutex);
            self->m_Wake.wait_for(lock, std::chrono::milliseconds(self->m_nBatfileInterval),
                                  [self] { return self->m_nStopState.load() != 0; });
        }
        stop = self->m_nStopState.load();
        if (stop != 0)
            break;
        QString path;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            path = self->m_strBatfilePath;
        }
        QFile f(path);
        if (!path.isEmpty() && OpenRegularQFile(f, QIODevice::ReadOnly | QIODevice::Text)) {
            while (!f.atEnd()) {
                QByteArray line = f.readLine();
                const int nul = line.indexOf('\0');
                if (nul >= 0)
                    line.truncate(nul);
                // The line break is no part of the command.
                while (line.endsWith('\n') || line.endsWith('\r'))
                    line.chop(1);
                PushThroughLink(*link, QString::fromUtf8(line));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            f.close();
            // By name: the file was read through a descriptor.
            QFile::remove(path);
        }
        stop = self->m_nStopState.load();
    }
    // Told under the lock: once it is released the object may go.
    std::lock_guard<std::mutex> lock(self->m_WakeMutex);
    self->m_nStopState.store(stop + 1);
    self->m_bBatfileRunning = false;
    self->m_Wake.notify_all();
}

void BGServer::ReleaseInstance()
{
    BGServer* obj;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        obj = m_Instance;
        if (!obj)
            return;
        m_Instance = nullptr;
    }
    int old;
    {
        std::lock_guard<std::mutex> lock(obj->m_WakeMutex);
        old = obj->m_nStopState.fetch_add(1);
    }
    obj->m_Wake.notify_all();
    // Only the command-file reader acknowledges; the request wakes it.
    if (old <= 0) {
        std::unique_lock<std::mutex> lock(obj->m_WakeMutex);
        obj->m_Wake.wait(lock, [obj] { return obj->m_nStopState.load() >= 2 || !obj->m_bBatfileRunning.load(); });
    }
    {
        std::lock_guard<std::mutex> lock(obj->m_Link->mutex);
        obj->m_Link->target = nullptr;
    }
    obj->deleteLater();
}
