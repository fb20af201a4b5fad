// A worker that holds the document busy and heeds no cancel, until it is
// released (at the latest when it goes).
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "document/CDataDoc.h"

class BusyWorker {
public:
    explicit BusyWorker(CDataDoc* doc)
        : m_Thread([this, doc] {
              CDataDoc::BusyScope busy(doc);
              m_Held.set_value();
              while (!m_Release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          })
    {
        m_Holding.wait();
    }
    ~BusyWorker() { Release(); }
    void Release()
    {
        m_Release = true;
        if (m_Thread.joinable()) m_Thread.join();
    }

private:
    std::atomic<bool> m_Release{false};
    std::promise<void> m_Held;
    std::future<void> m_Holding = m_Held.get_future();
    std::thread m_Thread;
};
