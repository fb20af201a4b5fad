// A build of the document on a worker thread, as the command processor
// starts it, while the calling thread turns the event loop (taking what the
// build sends it, and calling tick between turns when given).
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "document/CDataDoc.h"

namespace orvtest {

// The build's result, once the worker has ended and what it queued has
// been delivered.
inline int BuildOnWorker(CDataDoc& doc, const std::vector<int>& ids, bool save,
                         const std::function<void()>& tick = nullptr)
{
    std::atomic<bool> done{false};
    int r = 0;
    std::thread worker([&] {
        r = doc.BuildPath(ALGVER_2, ids, save);
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (tick) tick();
        QThread::usleep(200);
    }
    worker.join();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return r;
}

}  // namespace orvtest
