// A FIFO for the tests of readers that must refuse one, and a guard that
// keeps such a test from hanging when a reader does open it: a watcher
// thread looks for a reader on the FIFO all the time, and lets any that it
// finds go at once by opening and closing the other end (the reader then
// meets the end of the file). The test asks Opened() afterwards: a reader
// that refuses a FIFO never opens it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace orvtest {

class FifoGuard {
public:
    explicit FifoGuard(std::string path) : m_Path(std::move(path))
    {
        ::unlink(m_Path.c_str());
        m_Ok = ::mkfifo(m_Path.c_str(), 0600) == 0;
        if (m_Ok) m_Watcher = std::thread([this] { Watch(); });
    }
    ~FifoGuard()
    {
        m_Stop = true;
        if (m_Watcher.joinable()) m_Watcher.join();
        ::unlink(m_Path.c_str());
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool ok() const { return m_Ok; }
    const std::string& path() const { return m_Path; }
    // Whether a reader opened the FIFO (and was let go by the guard).
    bool Opened() const { return m_Opened.load(); }

private:
    void Watch()
    {
        while (!m_Stop.load()) {
            // Opening the writing end without blocking succeeds only while a
            // reader has the FIFO open, also one still waiting in its open.
            const int fd = ::open(m_Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_Opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string m_Path;
    bool m_Ok = false;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Opened{false};
    std::thread m_Watcher;
};

}  // namespace orvtest
