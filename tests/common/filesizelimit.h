// A file-size limit (RLIMIT_FSIZE) for tests of failed saves, for as long
// as the object lives: every write past the limit fails with EFBIG ("File
// too large") instead of raising SIGXFSZ.
//
// The limit holds for every file of the process, the test's own standard
// output and error among them: when they go to a file already longer than
// the limit, a line written meanwhile fails, and a C++ stream that failed
// once writes nothing more until it is cleared. The object flushes both
// before the limit and, once the limit and the signal's handler are back,
// clears the streams' failure, so that the tests after it can still write.
//
//   {
//       orvtest::FileSizeLimit limit(4096);
//       ASSERT_TRUE(limit.ok());
//       ... save and expect the failure ...
//   }   // or limit.Lift()
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <iostream>

namespace orvtest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes)
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (::getrlimit(RLIMIT_FSIZE, &m_Old) != 0) return;
        m_bSaved = true;
        m_bOk = Set(bytes);
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return m_bOk; }
    // Another limit while the object lives.
    bool Set(unsigned long long bytes)
    {
        if (!m_bSaved) return false;
        rlimit small = m_Old;
        small.rlim_cur = rlim_t(bytes);
        if (m_Old.rlim_max != RLIM_INFINITY && small.rlim_cur > m_Old.rlim_max) small.rlim_cur = m_Old.rlim_max;
        return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    // The old limit and handler again, and the streams able to write.
    void Lift()
    {
        if (m_bLifted) return;
        m_bLifted = true;
        if (m_bSaved) ::setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
        std::clearerr(stdout);
        std::clearerr(stderr);
        std::cout.clear();
        std::cerr.clear();
        std::clog.clear();
    }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int) = SIG_DFL;
    bool m_bSaved = false;
    bool m_bOk = false;
    bool m_bLifted = false;
};

}  // namespace orvtest
