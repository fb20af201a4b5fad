// The leak check of an AddressSanitizer build, run when the tests are done
// and the process's threads have settled, instead of while the process
// exits: Qt and the GL driver end threads of their own during exit, and a
// thread ending while the checker stops every thread can crash the checker
// ("Tracer caught signal 11"), failing a test program that passed. The check
// runs once; the one at exit is then skipped. It reports what is
// unreachable, so running it before the static destructors finds the same
// leaks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace leakcheck {

// The process's thread count, -1 when unknown.
inline int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

class WhenSettled : public ::testing::Environment {
public:
    void TearDown() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // The same count five times in a row, 50 ms apart (3 s at most).
        int same = 0, last = -2;
        for (int i = 0; i < 60 && same < 5; ++i) {
            const int n = ThreadCount();
            same = n == last ? same + 1 : 0;
            last = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        __lsan_do_leak_check();
#endif
    }
};

inline ::testing::Environment* const kWhenSettled = ::testing::AddGlobalTestEnvironment(new WhenSettled);

}  // namespace leakcheck
