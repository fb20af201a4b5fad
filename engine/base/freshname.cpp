// Fresh names for the program's own new entries.
#include "base/freshname.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int kTries = 100;

// Atomic, so threads asking at the same moment get different numbers.
std::atomic<unsigned> s_Count{0};

}  // namespace

// With process 1234 and a count of 100007, stem "a" and tail ".x" give "a1234-7.x", since the
// count wraps at 100000.
std::string OwnName(const std::string& stem, const std::string& tail)
{
    return stem + std::to_string(unsigned(getpid())) + "-" + std::to_string(s_Count.fetch_add(1) % 100000u) + tail;
}

// Only a name already taken leads to another try, so `make` must return a negative value and leave
// errno set when it fails. `made` receives the name before the attempt and so holds the last one
// tried, even on failure.
int MakeUnderFreshName(const std::function<std::string()>& nextName,
                       const std::function<int(const std::string& name)>& make, std::string* made)
{
    int result = -1;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::string name = nextName();
        if (made) *made = name;
        result = make(name);
        if (result >= 0 || errno != EEXIST) break;
    }
    return result;
}

int MakeUnderOwnName(const std::string& stem, const std::string& tail,
                     const std::function<int(const std::string& name)>& make, std::string* made)
{
    // The lambda runs once per attempt, so each retry gets a new count.
    return MakeUnderFreshName([&] { return OwnName(stem, tail); }, make, made);
}

bool ProcessRuns(long pid)
{
    // Signal 0 delivers nothing and just checks that the process exists; EPERM means it does but
    // may not be signalled.
    return pid == long(getpid()) || kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
